/*
 * Implements the flat C entry points over one global library state. lmOpenMemoryCallback builds
 * the library heap in place in a static buffer over the client's allocate and release pair, then
 * makes the state on that heap. Every other call first checks that state or its handle and does
 * nothing, or returns null or lmUndeterminedClass, when either is missing. Trackers, motions and
 * classifiers are made and deleted through the state. lmUnserializeClassifier reads a classifier
 * file, keeps the object only if it is a motionClassifier the state accepts, and deletes it
 * otherwise.
 */
#include "motion/dozu_zori.h"

#include <new>

#include "motion/acc.h"
#include "motion/cleanup.h"
#include "motion/console.h"
#include "motion/heap.h"
#include "motion/lm_state.h"
#include "motion/motion.h"
#include "motion/motion_classifier.h"
#include "motion/persistables.h"
#include "motion/serial.h"
#include "motion/splash.h"
#include "motion/version.h"

namespace lm {

lmState* globalState = nullptr;

namespace {

// The library heap lives here, never on a heap of its own.
alignas(ZiDivu::genericmm) unsigned char lmHeapImage[sizeof(ZiDivu::genericmm)];

// Classifier files older than this are refused.
constexpr uint32_t oldestClassifierRevision = 36696;

}  // namespace
}  // namespace lm

extern "C" {

// The C constant takes its value from the motion class's element limit, so clients and the
// recorder share one bound.
const uint32_t lmMaxUpdatesPerRecording = lm::motion::maxMotionElements;

void lmOpenMemoryCallback(void* (*allocate)(uint32_t size), void (*release)(void* block)) {
  if (ZiDivu::__defaultHeap != nullptr) {
    ZiDivu::raiseError("dozuZori", 93, "Internal error: Heap already set");
  }
  // With either callback null, nothing is built: globalState stays null, so every later call is
  // refused.
  if (allocate == nullptr || release == nullptr) return;
  // The heap object is built in the static buffer rather than in client memory; a later open
  // builds it again over the same bytes.
  ZiDivu::__defaultHeap = ::new (lm::lmHeapImage) ZiDivu::genericmm(4, allocate, release);
  // heapNew allocates through __defaultHeap, so the state can only be made after the line above
  // has set it.
  lm::globalState = ZiDivu::heapNew<lm::lmState>();
  if (lm::globalState == nullptr) {
    // The client gave no memory: the library stays closed.
    ZiDivu::__defaultHeap = nullptr;
    return;
  }
  // Records callback mode so that lmClose knows to drop the heap pointer it set here.
  lm::globalState->setMemoryCallbackMode(true);
  lm::splash::print("zedID", "***", &ZiDivu::ikPrintF);
  ZiDivu::ikPrintF("%s\n", lm::splash::getLibraryVersionString());
  // Runs at open, before any classifier file can be read through lmUnserializeClassifier.
  lm::useAllPersistables();
  ZiDivu::version::runtimeVersion = static_cast<uint32_t>(lm::splash::getLibrarySrcRevisionInt());
}

void lmClose() {
  if (lm::globalState == nullptr) return;
  // The lazily made statics first: they are made anew after the next open.
  ZiDivu::cleanupObject::cleanupAll();
  // Read before the state is deleted, because the flag lives in the state.
  const bool callback_mode = lm::globalState->isInMemoryCallbackMode();
  ZiDivu::heapDelete(lm::globalState);
  lm::globalState = nullptr;
  // Only a callback-mode open clears the heap pointer; this is what lets lmOpenMemoryCallback run
  // again without its heap check firing.
  if (callback_mode) ZiDivu::__defaultHeap = nullptr;
}

lm::acc* lmNewAcc(int32_t controllerType) {
  return lm::globalState != nullptr ? lm::globalState->newAcc(controllerType) : nullptr;
}

void lmDeleteAcc(lm::acc* tracker) {
  if (lm::globalState != nullptr) lm::globalState->deleteAcc(tracker);
}

void lmUpdate(lm::acc* tracker, const lmAccState* sample) {
  if (tracker != nullptr && sample != nullptr) tracker->update(*sample);
}

lm::motion* lmBeginRecording(lm::acc* tracker) {
  if (tracker == nullptr || lm::globalState == nullptr) return nullptr;
  lm::motion* recorded = lm::globalState->newMotion("");
  if (recorded == nullptr) return nullptr;
  // The new motion takes the tracker's controller type, so a recording always carries the
  // controller it came from.
  recorded->setControllerType(tracker->getControllerType());
  tracker->startRecording(recorded);
  return recorded;
}

void lmEndRecording(lm::acc* tracker) {
  if (tracker != nullptr) tracker->stopRecording();
}

void lmDeleteMotion(lm::motion* recorded) {
  if (lm::globalState != nullptr) lm::globalState->deleteMotion(recorded);
}

const char* lmGetMotionClassName(lm::motionClassifier* classifier, int16_t classId) {
  // lmUndeterminedClass is refused before the classifier is consulted, so it never reaches
  // getName.
  if (classId == lmUndeterminedClass || classifier == nullptr) return nullptr;
  const lm::nameMap* names = classifier->getLabelNames();
  return names != nullptr ? names->getName(classId) : nullptr;
}

void lmMaskMove(lm::motionClassifier* classifier, int16_t classId) {
  if (classifier == nullptr) return;
  // Ids outside 0 to count-1 are reported through ignoref and dropped: with 5 classes, both -1 and
  // 5 are refused.
  if (classId < 0 || classId >= classifier->getClassCount()) {
    ZiDivu::consoleExceptionUtil::ignoref("Invalid classID passed to lmMaskMove().");
    return;
  }
  classifier->maskMotionClass(classId);
}

void lmClearMasks(lm::motionClassifier* classifier) {
  if (classifier != nullptr) classifier->resetMoveMask();
}

void lmBeginClassify(lm::acc* tracker, lm::motionClassifier* classifier) {
  if (tracker != nullptr) tracker->beginClassify(classifier);
}

int16_t lmEndClassify(lm::acc* tracker) {
  return tracker != nullptr ? tracker->endClassify() : lmUndeterminedClass;
}

lm::motionClassifier* lmUnserializeClassifier(const void* data, int32_t length) {
  if (lm::globalState == nullptr) return nullptr;
  // Files older than the oldest accepted revision are refused by this envelope.
  lm::serial envelope(lm::oldestClassifierRevision);
  ZiDivu::persistent* loaded = envelope.unserialize(data, length, nullptr);
  if (loaded == nullptr) return nullptr;
  // The stream may hold any persistent type, so the result is checked before it is handed out as a
  // classifier.
  auto* classifier = dynamic_cast<lm::motionClassifier*>(loaded);
  if (classifier == nullptr) {
    ZiDivu::consoleExceptionUtil::ignoref("Buffer does not contain a lmClassifier.");
    // Nothing else refers to the loaded object, so it is deleted here rather than left on the
    // heap.
    ZiDivu::heapDelete(loaded);
    return nullptr;
  }
  // A classifier the state refuses is deleted at once, so the client never holds one the state
  // does not know of.
  if (!lm::globalState->declareClassifier(classifier)) {
    ZiDivu::heapDelete(classifier);
    return nullptr;
  }
  return classifier;
}

void lmDeleteClassifier(lm::motionClassifier* classifier) {
  if (lm::globalState != nullptr) lm::globalState->deleteClassifier(classifier);
}

}  // extern "C"
