#pragma once
// The file interfaces the machine reads through, and a file over a block of memory.

#include "script/vm/vur_handle.h"

namespace VUR {

enum SeekMode : unsigned { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };

class FileInterface : public HandleInterface {
 public:
  virtual int Read(void* buffer, int count) = 0;
  virtual int Write(const void* buffer, int count) = 0;
  virtual int Seek(int offset, unsigned mode) = 0;
  virtual void Flush() = 0;
  virtual int Position() const = 0;
  virtual int Size() const = 0;
};

class FileSystemInterface : public HandleInterface {
 public:
  // A null handle when the file cannot be opened.
  virtual Handle<FileInterface> Open(const char* name, unsigned mode) = 0;
};

// A file over caller memory: it never owns or grows the block, and its last release only
// empties it, so it usually lives on its creator's stack.
class RamFile : public FileInterface {
 public:
  RamFile(void* data, int size);

  void Delete() override;
  int Read(void* buffer, int count) override;
  int Write(const void* buffer, int count) override;
  // The position stays inside the file: below the start it stops at 0, past the end at
  // the size.
  int Seek(int offset, unsigned mode) override;
  void Flush() override {}
  int Position() const override { return position_; }
  int Size() const override { return size_; }

 private:
  int movable(int count) const;

  int size_;
  unsigned char* data_;
  int position_ = 0;
};

}  // namespace VUR
