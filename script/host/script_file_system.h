#pragma once
// The script machine's files, over the engine's file layer: whatever file system the
// engine's file manager holds (after start-up the archive manager, so script files come
// out of the archives). The file system keeps a list of the files opened through it and
// closes every one still open when it goes.

#include <cstdint>

#include "core/filesys.h"
#include "script/vm/vur_file.h"
#include "script/vm/vur_list.h"

namespace Script {

class FileSystem;

class ScriptFile : public VUR::FileInterface {
 public:
  explicit ScriptFile(File::Stream* stream);

  // Closes and destroys the stream, leaves the file system's list and destroys the file.
  void Delete() override;
  ~ScriptFile() override = default;
  // Both give the count of bytes really moved (0 when the stream fails).
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  // Whence 0 counts from the start, 1 from the current position, anything else from the
  // end; the position afterwards.
  int Seek(int offset, unsigned whence) override;
  void Flush() override {}
  int Position() const override;
  int Size() const override;

 private:
  friend class FileSystem;

  VUR::VoidLink link_{this};
  File::Stream* stream_;
};

class FileSystem : public VUR::FileSystemInterface {
 public:
  // The engine's open mode for the script machine's open flags.
  static uint32_t EngineMode(unsigned flags);

  // Closes every file still open, then destroys the file system.
  void Delete() override;
  ~FileSystem() override = default;
  // A counted handle to the open file, or an empty one when the engine opens nothing.
  VUR::Handle<VUR::FileInterface> Open(const char* path, unsigned flags) override;

  int NumOpenFiles() const { return files_.NumLinks(); }

 private:
  VUR::VoidList files_;
};

}  // namespace Script
