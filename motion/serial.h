#pragma once
// The envelope of a classifier file and its reader. A file is one binary archive: its length
// ("serialSize"), a checksum of everything after the first 8 bytes ("checksum"), the
// archive's version record with the readable header ("ver"), then the pointer to the root
// object ("p") with the whole object graph behind it. A file whose length or checksum is
// wrong, or whose revision is older than the reader accepts, gives nothing.

#include <cstdint>

#include "motion/archive.h"
#include "motion/persistent.h"

namespace lm {

class serial {
 public:
  // Accepts files of minimumRevision on (0: any revision).
  explicit serial(uint32_t minimumRevision);
  ~serial();
  serial(const serial&) = delete;
  serial& operator=(const serial&) = delete;

  // Frees the owned buffer and forgets the last file.
  void reset();

  // Reads one file from the caller's memory, which is neither copied nor kept; kind names
  // what is read in the version warnings (may be null). The root object is the caller's;
  // null when the file is refused or its graph does not load.
  ZiDivu::persistent* unserialize(const void* buffer, int32_t length, const char* kind);
  // Writes the file of root, with a readable header naming path, into the owned buffer
  // (getBuffer, getSerialSize). False when the heap gave out.
  bool serialize(ZiDivu::persistent* root, const char* path);

  // The envelope in either direction.
  void persist(ZiDivu::archive& into);

  const uint8_t* getBuffer() const { return buffer_; }
  int32_t getSerialSize() const { return serialSize_; }
  uint32_t getMinimumRevision() const { return minimumRevision_; }

 private:
  // Reading: the stored length must be the buffer's and the checksum must match.
  bool envelope_intact(ZiDivu::archive& into);

  int32_t serialSize_ = -1;
  int32_t bufferLength_ = -1;
  uint8_t* buffer_ = nullptr;  // owned, except while unserialize lends it the caller's
  int32_t checksum_ = 0;
  ZiDivu::persistent* p_ = nullptr;
  const char* kind_ = nullptr;
  const char* path_ = "";  // of the file being written
  uint32_t minimumRevision_;
};

// Whether the archive's data (its version record's revision) may be read by a reader that
// accepts minimumRevision on: true for the running revision; otherwise a warning, once per
// kind of object ("lmClassifier", "lmMotionSet"; a kind outside these warns every time; no
// kind once for the whole run), and true for a revision from minimumRevision on, false for
// an older one or when minimumRevision is 0.
bool validateVersionCompatibility(ZiDivu::archive& into, const char* kind,
                                  uint32_t minimumRevision);

// How many version warnings have been given in the whole run.
uint32_t versionWarningsGiven();

}  // namespace lm
