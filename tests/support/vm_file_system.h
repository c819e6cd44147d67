#pragma once
// An in-memory file system for script machine tests: named byte blocks opened as files.
// The test owns the file system object; each opened file lives until its last handle
// goes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/vm/vur_file.h"

namespace Support {

class VmMemoryFileSystem : public VUR::FileSystemInterface {
 public:
  void AddFile(const std::string& name, std::vector<uint8_t> bytes);
  const std::vector<uint8_t>* FileBytes(const std::string& name) const;

  // Files keep their size: writes change bytes in place.
  VUR::Handle<VUR::FileInterface> Open(const char* name, unsigned mode) override;
  // The last release only counts: the test owns the object.
  void Delete() override { ++deletes_; }

  int Deletes() const { return deletes_; }
  int OpenFiles() const { return open_files_; }
  const std::vector<std::string>& OpenRequests() const { return open_requests_; }

 private:
  class File;

  std::map<std::string, std::vector<uint8_t>> files_;
  std::vector<std::string> open_requests_;
  int open_files_ = 0;
  int deletes_ = 0;
};

}  // namespace Support
