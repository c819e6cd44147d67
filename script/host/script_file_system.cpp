/*
 * Adapts engine file streams to the script machine's file interface. FileSystem::Open translates
 * the machine's open flags into an engine mode, wraps the stream in a ScriptFile and links it into
 * its own list. ScriptFile::Delete unlinks the file again, and FileSystem::Delete deletes the
 * files left on its list.
 */
#include "script/host/script_file_system.h"

#include "core/mem.h"

namespace Script {

namespace {

// The script machine's open flags.
constexpr unsigned kFlagAppend = 0x01;
constexpr unsigned kFlagWrite = 0x08;
constexpr unsigned kFlagCreate = 0x10;

// The engine's open mode bits.
constexpr uint32_t kModeRead = 1;
constexpr uint32_t kModeWrite = 2;
constexpr uint32_t kModeAppend = 4;
constexpr uint32_t kModeCreate = 8;

File::Stream::BaseType base_of(unsigned whence) {
  switch (whence) {
    case 0:
      return File::Stream::kBaseStart;
    case 1:
      return File::Stream::kBaseCurrent;
    // Any other whence, 2 or more, counts from the end.
    default:
      return File::Stream::kBaseEnd;
  }
}

}  // namespace

ScriptFile::ScriptFile(File::Stream* stream) : stream_(stream) {}

void ScriptFile::Delete() {
  stream_->Close();
  delete stream_;
  // The link is removed before Mem::Delete, since it lives inside the object being freed.
  link_.Remove();
  Mem::Delete(this);
}

int ScriptFile::Read(void* buffer, int count) {
  // The element size is 1, so the stream's count is in bytes; a negative count reads as 0.
  const int moved = stream_->Read(static_cast<char*>(buffer), 1, count);
  return moved < 0 ? 0 : moved;
}

int ScriptFile::Write(const void* buffer, int count) {
  const int moved = stream_->Write(static_cast<const char*>(buffer), 1, count);
  return moved < 0 ? 0 : moved;
}

int ScriptFile::Seek(int offset, unsigned whence) {
  return static_cast<int>(stream_->Seek(static_cast<uint32_t>(offset), base_of(whence)));
}

int ScriptFile::Position() const { return static_cast<int>(stream_->Tell()); }

int ScriptFile::Size() const { return static_cast<int>(stream_->GetLength()); }

uint32_t FileSystem::EngineMode(unsigned flags) {
  uint32_t mode = 0;
  if (flags & kFlagCreate) mode += kModeCreate;
  if (flags & kFlagAppend) mode += kModeAppend;
  // Example: write plus create (0x18) gives 8 + 2 = 10. Without the write flag, read is always
  // added, so append alone (0x01) gives 4 + 1 = 5.
  mode += (flags & kFlagWrite) ? kModeWrite : kModeRead;
  return mode;
}

void FileSystem::Delete() {
  while (auto* file = static_cast<ScriptFile*>(files_.Next())) file->Delete();
  Mem::Delete(this);
}

VUR::Handle<VUR::FileInterface> FileSystem::Open(const char* path, unsigned flags) {
  File::System* engine = File::g_Manager != nullptr ? File::g_Manager->GetFileSystem() : nullptr;
  if (engine == nullptr || path == nullptr) return {};
  File::Stream* stream = engine->OpenFile(path, EngineMode(flags));
  if (stream == nullptr) return {};
  ScriptFile* file = Mem::New<ScriptFile>(stream);
  // No ScriptFile owns the stream yet, so it is closed and deleted here.
  if (file == nullptr) {
    stream->Close();
    delete stream;
    return {};
  }
  files_.AddToTail(file->link_);
  return VUR::Handle<VUR::FileInterface>(file);
}

}  // namespace Script
