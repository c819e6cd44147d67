#pragma once
// The plain types and values that the library's C interface shares with its classes.

#include <cstdint>

// One acceleration sample as the client passes it, in g (1.0 is gravity).
struct lmAccState {
  float accX;
  float accY;
  float accZ;
};

// The class id of no class: no class was recognised, or a motion that has none.
constexpr int16_t lmUndeterminedClass = -1;

// The record of one motion that a caller building motion-set summaries supplies: laid out
// as a group's record, the motion being a group of one. The grouping reads the motion's
// magnitude (maxGMag), time length (maxGLen), orientation code and impulse code only.
struct lmGroupSummary {
  float maxGMag;
  float minGMag;
  float maxGLen;
  float minGLen;
  int32_t initOrient;   // -1 for none, else 0 to 11
  int32_t initImpulse;  // -1 for none, else 12, 13 or 14
  int32_t numMembers;
};
