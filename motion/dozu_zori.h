#pragma once
// The library's interface: the flat lm functions through which a client opens the library
// over its own memory, loads classifiers from classifier files in memory, tracks a
// controller's accelerometer one sample at a time, records or classifies its motions, masks
// classes and names them, and closes the library again. Handles are plain pointers the
// client never looks into. No function reports an error: what fails gives a null or
// lmUndeterminedClass result, and a call with a null handle does nothing.
//
// The order the library expects: lmOpenMemoryCallback once; lmUnserializeClassifier per
// file; per gesture lmNewAcc, then lmMaskMove for every class to exclude and
// lmBeginClassify (or lmBeginRecording), lmUpdate per sample, lmEndClassify (or
// lmEndRecording), lmGetMotionClassName and lmClearMasks, lmDeleteAcc; lmDeleteClassifier
// per classifier; lmClose once. Everything runs on the caller's thread, without locks.

#include <cstdint>

#include "motion/lm_types.h"

namespace lm {

class acc;
class lmState;
class motion;
class motionClassifier;

// The library state while the library is open; null while it is closed.
extern lmState* globalState;

}  // namespace lm

extern "C" {

// The most raw samples one recording keeps.
extern const uint32_t lmMaxUpdatesPerRecording;

// Opens the library with a heap over the two functions and prints its banner. Opening it
// again before lmClose halts the program.
void lmOpenMemoryCallback(void* (*allocate)(uint32_t size), void (*release)(void* block));
// Deletes whatever the client left and closes the library; it may be opened again.
void lmClose();

// A tracker for the controller type (the game: 1 nunchuk, 0 remote), or null.
lm::acc* lmNewAcc(int32_t controllerType);
// Refused (the tracker stays) while it records or classifies.
void lmDeleteAcc(lm::acc* tracker);
void lmUpdate(lm::acc* tracker, const lmAccState* sample);

// Records the tracker's following samples into a new motion of no class.
lm::motion* lmBeginRecording(lm::acc* tracker);
void lmEndRecording(lm::acc* tracker);
// Refused (the motion stays) while a tracker records into it.
void lmDeleteMotion(lm::motion* recorded);

// The class's name; null for lmUndeterminedClass or an id the classifier has no name for.
const char* lmGetMotionClassName(lm::motionClassifier* classifier, int16_t classId);
// Excludes a class from recognition until lmClearMasks; an id the classifier has no name for
// is ignored. Masks belong to the classifier: every tracker classifying with it sees them.
void lmMaskMove(lm::motionClassifier* classifier, int16_t classId);
void lmClearMasks(lm::motionClassifier* classifier);

// Classifies the tracker's following samples with the classifier.
void lmBeginClassify(lm::acc* tracker, lm::motionClassifier* classifier);
// The recognised class, or lmUndeterminedClass.
int16_t lmEndClassify(lm::acc* tracker);

// The classifier in a classifier file held in memory (read only during the call), or null
// when the data holds none.
lm::motionClassifier* lmUnserializeClassifier(const void* data, int32_t length);
// Refused (the classifier stays) while a tracker classifies with it.
void lmDeleteClassifier(lm::motionClassifier* classifier);

}  // extern "C"
