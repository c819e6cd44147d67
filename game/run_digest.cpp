/*
 * Writes the run digest as text lines through stdio. Open creates the file and keeps its path for
 * later error messages, AddFrame appends one line a frame, AddSaveFiles appends one line for each
 * storage path the test hook reports as written, and Close checks the stream before closing it.
 * Each Add call does nothing while no file is open, so a run without a digest can call them
 * anyway. Save files are checksummed by reading them back through the internal storage in blocks.
 */
#include "game/run_digest.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/nand.h"

namespace Game {

namespace {

// The file's length and checksum, read through the internal storage; false when it is gone.
bool checksum_save_file(const std::string& path, uint64_t& length, checksum32& checksum) {
  Plat::Nand::FileInfo info;
  if (Plat::Nand::Open(path.c_str(), &info, Plat::Nand::kAccessRead) != Plat::Nand::kResultOk) return false;
  length = 0;
  checksum = Crc::kStart;
  std::vector<uint8_t> block(64 * 1024);
  int32_t got;
  // Reads until Read returns zero or less, with the checksum chained across blocks: a 100,000-byte
  // file goes in as 65,536 bytes, then 34,464.
  while ((got = Plat::Nand::Read(&info, block.data(), static_cast<uint32_t>(block.size()))) > 0) {
    checksum = Crc::GenerateCRCFromBytes(block.data(), static_cast<size_t>(got), checksum);
    length += static_cast<uint64_t>(got);
  }
  Plat::Nand::Close(&info);
  // A negative last read makes this false, and the caller then skips the file as if it were gone.
  return got == 0;
}

}  // namespace

RunDigest::~RunDigest() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RunDigest::Open(const std::string& path) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    std::fprintf(stderr, "ruko: --digest %s: cannot be written (%s)\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void RunDigest::AddFrame(uint64_t frame, const FrameChecksums& checksums) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "frame %llu picture %08x sound %08x input %08x\n", static_cast<unsigned long long>(frame),
               checksums.picture, checksums.sound, checksums.input);
}

void RunDigest::AddSaveFiles() {
  if (file_ == nullptr) return;
  for (const std::string& path : Plat::Test::TakeNandWrites()) {
    uint64_t length = 0;
    checksum32 checksum = 0;
    if (!checksum_save_file(path, length, checksum)) continue;  // written, then deleted or moved away
    std::fprintf(file_, "save %s %llu %08x\n", path.c_str(), static_cast<unsigned long long>(length), checksum);
  }
}

bool RunDigest::Close() {
  if (file_ == nullptr) return true;
  // The error flag is read before fclose, since it cannot be read once the stream is closed.
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (written && closed) return true;
  std::fprintf(stderr, "ruko: --digest %s: cannot be written\n", path_.c_str());
  return false;
}

}  // namespace Game
