/*
 * Stores named byte blocks and opens them as RAM files over the stored bytes. Each file adds to
 * open_files_ while it exists, and every open request is logged, whether or not it is found.
 */
#include "tests/support/vm_file_system.h"

namespace Support {

// A file over the stored bytes that deletes itself with its last handle.
class VmMemoryFileSystem::File : public VUR::RamFile {
 public:
  File(VmMemoryFileSystem& owner, std::vector<uint8_t>& bytes)
      : VUR::RamFile(bytes.data(), static_cast<int>(bytes.size())), owner_(owner) {
    ++owner_.open_files_;
  }
  ~File() override { --owner_.open_files_; }

  // The object frees itself here, so its destructor takes it off the open count.
  void Delete() override { delete this; }

 private:
  VmMemoryFileSystem& owner_;
};

void VmMemoryFileSystem::AddFile(const std::string& name, std::vector<uint8_t> bytes) {
  // Adding a name that is already present replaces its bytes.
  files_[name] = std::move(bytes);
}

const std::vector<uint8_t>* VmMemoryFileSystem::FileBytes(const std::string& name) const {
  auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

VUR::Handle<VUR::FileInterface> VmMemoryFileSystem::Open(const char* name, unsigned) {
  // A null name is logged as an empty string and opens nothing.
  open_requests_.emplace_back(name ? name : "");
  auto found = name ? files_.find(name) : files_.end();
  // An unknown name gives an empty handle, and the open count does not change.
  if (found == files_.end()) return {};
  return VUR::Handle<VUR::FileInterface>(new File(*this, found->second));
}

}  // namespace Support
