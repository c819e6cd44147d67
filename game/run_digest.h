#pragma once
// `--digest FILE`: what a run showed, played and saved, in a few bytes a frame, so that two
// runs compare with `cmp` and a test can pin one. One line a frame,
//   frame N picture XXXXXXXX sound XXXXXXXX input XXXXXXXX
// with the checksums of the external frame buffer shown once the frame is over (that of no
// bytes while the picture is black), of the sound mixed during the frame and of the remote
// samples the game read in it (so a run whose pictures do not answer the remote yet still
// shows what it was given); then, once the
// game has shut down, one line for each save file written,
//   save PATH BYTES XXXXXXXX
// by its path in the internal storage, with its length and checksum.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/crc.h"

namespace Game {

struct FrameChecksums {
  checksum32 picture = Crc::kStart;
  checksum32 sound = Crc::kStart;
  checksum32 input = Crc::kStart;
};

class RunDigest {
 public:
  RunDigest() = default;
  ~RunDigest();
  RunDigest(const RunDigest&) = delete;
  RunDigest& operator=(const RunDigest&) = delete;

  // Makes the file; false, with the reason printed, when it cannot be written.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }

  void AddFrame(uint64_t frame, const FrameChecksums& checksums);
  // A line for each save file written since the storage was mounted.
  void AddSaveFiles();
  // False, with the reason printed, when a line could not be written.
  bool Close();

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

}  // namespace Game
