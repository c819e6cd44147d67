/*
 * Wraps a root object graph in an envelope. serialize writes a placeholder length and checksum,
 * the version record with a readable header, and the root into a heap channel, then takes the
 * bytes and patches the first eight with the little-endian length and the checksum of the rest.
 * unserialize reads a caller's buffer back through persist, which checks the envelope and the
 * version before loading the root as owned. It restores the object's own members afterwards, so a
 * buffer held from serialize survives. Version mismatches are warned through static state that
 * every instance shares.
 */
#include "motion/serial.h"

#include <cstring>

#include "core/bytes.h"
#include "motion/checksum.h"
#include "motion/console.h"
#include "motion/heap_serial_ipc.h"
#include "motion/readable_header.h"

namespace lm {
namespace {

// The bytes before the checksummed part: the length and the checksum.
constexpr int32_t envelopeHead = 8;

struct kindWarning {
  const char* kind;
  bool warned;
};

// The version warnings are given once per kind for the whole run, reopening included.
kindWarning s_kind_warnings[] = {{"lmClassifier", false}, {"lmMotionSet", false}};
bool s_warned_without_kind = false;
// Counts every warning line given, the closing once-only lines included.
uint32_t s_version_warnings = 0;

void warn_mismatch(uint32_t run, const char* kind, uint32_t file) {
  ++s_version_warnings;
  if (kind != nullptr) {
    ZiDivu::consoleExceptionUtil::ignoref(
        "VoraDirize runtime version is: r%u but the %s object being loaded is version: r%u.", run,
        kind, file);
  } else {
    ZiDivu::consoleExceptionUtil::ignoref(
        "VoraDirize runtime version is: r%u but the object being loaded is version: r%u.", run,
        file);
  }
}

void warn_once_only() {
  ++s_version_warnings;
  ZiDivu::consoleExceptionUtil::ignoref("This warning won't be repeated.");
}

}  // namespace

uint32_t versionWarningsGiven() { return s_version_warnings; }

bool validateVersionCompatibility(ZiDivu::archive& into, const char* kind,
                                  uint32_t minimumRevision) {
  const uint32_t file = into.getVersion().versionID;
  const uint32_t run = ZiDivu::version::runtimeVersion;
  if (file == run) return true;
  if (kind != nullptr) {
    kindWarning* known = nullptr;
    for (kindWarning& entry : s_kind_warnings) {
      if (std::strcmp(entry.kind, kind) == 0) known = &entry;
    }
    // A kind outside the table is warned on every mismatch; a listed kind is warned once, followed
    // by the once-only line.
    if (known == nullptr || !known->warned) warn_mismatch(run, kind, file);
    if (known != nullptr && !known->warned) {
      known->warned = true;
      warn_once_only();
    }
  } else if (!s_warned_without_kind) {
    s_warned_without_kind = true;
    warn_mismatch(run, nullptr, file);
    warn_once_only();
  }
  // Example: runtime 5, file 3 and minimum 2 give true; when the versions differ, a minimum of 0
  // gives false here, which persist still accepts.
  return minimumRevision != 0 && file >= minimumRevision;
}

serial::serial(uint32_t minimumRevision) : minimumRevision_(minimumRevision) { reset(); }

serial::~serial() { ZiDivu::heapDeleteArray(buffer_); }

void serial::reset() {
  ZiDivu::heapDeleteArray(buffer_);
  buffer_ = nullptr;
  serialSize_ = -1;
  bufferLength_ = -1;
  p_ = nullptr;
  kind_ = nullptr;
}

bool serial::envelope_intact(ZiDivu::archive& into) {
  into.persist("serialSize", serialSize_);
  if (into.failed()) return false;
  // The stored length must match the length the caller passed, and this is checked before the
  // checksum is even read.
  if (serialSize_ != bufferLength_) {
    ZiDivu::consoleExceptionUtil::ignoref(
        "Data load error. Buffer size mismatch. Buffer size = %d but expected size is %d.",
        bufferLength_, serialSize_);
    return false;
  }
  into.persist("checksum", checksum_);
  // A length under eight would leave no checksummed part and make the count below negative.
  if (into.failed() || serialSize_ < envelopeHead) return false;
  const uint32_t computed =
      ZiDivu::ikChecksum(buffer_ + envelopeHead, static_cast<uint32_t>(serialSize_ - envelopeHead));
  if (computed != static_cast<uint32_t>(checksum_)) {
    ZiDivu::consoleExceptionUtil::ignoref("Data load error. Buffer data is corrupted.");
    return false;
  }
  return true;
}

void serial::persist(ZiDivu::archive& into) {
  if (into.isStoring()) {
    // The length and the checksum are patched in once the bytes are complete.
    into.persist("serialSize", serialSize_);
    into.persist("checksum", checksum_);
    readableHeader::archiveVersionData(into, path_);
    into.persistPointer("p", p_);
    return;
  }
  if (!envelope_intact(into)) return;
  // Reading ignores the path; the header comes from the stream.
  readableHeader::archiveVersionData(into, "");
  if (into.failed()) return;
  // A minimum revision of 0 accepts any version, with the warning only.
  if (validateVersionCompatibility(into, kind_, minimumRevision_) || minimumRevision_ == 0) {
    // The caller owns the root: nothing in the graph may own it as well.
    into.persistOwned("p", p_);
  } else {
    ZiDivu::consoleExceptionUtil::ignoref("Unserialize failed due to version incompatability.");
    p_ = nullptr;
  }
}

ZiDivu::persistent* serial::unserialize(const void* buffer, int32_t length, const char* kind) {
  // kind_ stays set after the call; it only picks the warning text.
  kind_ = kind;
  if (buffer == nullptr || length < 0) return nullptr;
  // The members are saved and restored around the load, so a buffer made by serialize, and its
  // root pointer, survive an unserialize on the same object.
  const int32_t kept_size = serialSize_;
  const int32_t kept_length = bufferLength_;
  uint8_t* kept_buffer = buffer_;
  const int32_t kept_checksum = checksum_;
  ZiDivu::persistent* kept_p = p_;

  buffer_ = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer));  // only read
  bufferLength_ = length;
  p_ = nullptr;
  ZiDivu::persistent* result = nullptr;
  {
    ZiDivu::consoleMemoryArchive<ZiDivu::consoleBinaryArchive> in(buffer,
                                                                  static_cast<uint32_t>(length));
    persist(in);
    // A load that fails as it ends is undone whole, the root included.
    if (in.finishLoading()) result = p_;
    serialSize_ = kept_size;
    bufferLength_ = kept_length;
    buffer_ = kept_buffer;
    checksum_ = kept_checksum;
    p_ = kept_p;
  }
  return result;
}

bool serial::serialize(ZiDivu::persistent* root, const char* path) {
  // Drops any buffer left from an earlier call.
  reset();
  auto* channel = ZiDivu::heapNew<ZiDivu::consoleHeapSerialIPC>();
  ZiDivu::aptr<ZiDivu::serialIPC> shared(channel);
  if (!shared) return false;
  serialSize_ = 0;
  checksum_ = 0;
  path_ = path != nullptr ? path : "";
  p_ = root;
  bool written;
  {
    // The archive is closed and destroyed inside this block before the channel's size is read.
    ZiDivu::consoleBinaryArchive out(shared, true);
    persist(out);
    out.close();
    written = !out.failed();
  }
  p_ = nullptr;
  path_ = "";
  const uint32_t size = channel->size();
  // Below eight bytes there is no envelope, and above INT32_MAX the length cannot be stored.
  if (!written || size < static_cast<uint32_t>(envelopeHead) || size > INT32_MAX) {
    serialSize_ = -1;
    return false;
  }
  // The serial now owns the bytes; reset and the destructor free them.
  buffer_ = channel->takeData();
  serialSize_ = static_cast<int32_t>(size);
  bufferLength_ = serialSize_;
  // The checksum covers every byte after the envelope head, the same span that envelope_intact
  // checks.
  checksum_ = static_cast<int32_t>(
      ZiDivu::ikChecksum(buffer_ + envelopeHead, size - static_cast<uint32_t>(envelopeHead)));
  Bytes::StoreLE32(buffer_, size);
  Bytes::StoreLE32(buffer_ + 4, static_cast<uint32_t>(checksum_));
  return true;
}

}  // namespace lm
