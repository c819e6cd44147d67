#pragma once
// Static objects that free one lazily made library static when the library closes, so that
// the static is made again after the library opens anew.

namespace ZiDivu {

class cleanupObject {
 public:
  // Links the object at the front of the list.
  cleanupObject();
  // Unlinks it; registered statics stay linked for the whole run.
  virtual ~cleanupObject();
  cleanupObject(const cleanupObject&) = delete;
  cleanupObject& operator=(const cleanupObject&) = delete;

  // Frees the guarded static and clears its pointer; harmless when run twice.
  virtual void cleanup() = 0;
  // Does nothing: naming the object keeps it linked into the program.
  void ref() const {}

  // Runs every registered cleanup, newest first.
  static void cleanupAll();

  static cleanupObject* first;

 private:
  cleanupObject* next_;
};

}  // namespace ZiDivu
