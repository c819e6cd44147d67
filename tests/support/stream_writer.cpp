/*
 * Converts interleaved 16-bit samples to stream-file bytes, and names to stream paths, by handing
 * them to the tools' stream-file writer.
 */
#include "tests/support/stream_writer.h"

#include "tools/lib/stream_file_writer.h"

namespace Support {

std::vector<uint8_t> StreamFile(const Sys::Audio::Format& format,
                                const std::vector<int16_t>& interleaved) {
  // A zero channel count is taken as mono, so 8 samples give 8 sample times; with two channels
  // they give 4.
  const size_t channels = format.channels != 0 ? format.channels : 1;
  return StreamTool::WriteStreamFile(format, interleaved.data(), interleaved.size() / channels);
}

std::string StreamPath(const std::string& name) { return StreamTool::StreamFilePath(name); }

}  // namespace Support
