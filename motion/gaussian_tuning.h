#pragma once
// The pieces of the template classifier's tuning that look at scores alone: how well a
// threshold on the normalised scores of one motion against every array separates one class
// from the others.

#include <cstdint>

namespace lm {

// The normalised score of one array and whether the array is of the class being tuned.
struct scoreClassPair {
  float score;
  bool ownClass;
};

// Orders pairs by ascending score: 0 for equal scores (whatever their flags), -1 when a's
// is smaller, 1 otherwise.
int boolPairGreaterThan(const scoreClassPair& a, const scoreClassPair& b);

// Walks pairs sorted by ascending score while the score is at most threshold, adding one to
// ownCount for each pair of the class and one to otherCount for each other pair (both keep
// what they came in with); result = 100 x (own - other) / total.
void classificationScoreSingleClass(const scoreClassPair* pairs, uint32_t count, int32_t total,
                                    float threshold, float& result, int32_t& otherCount,
                                    int32_t& ownCount);

}  // namespace lm
