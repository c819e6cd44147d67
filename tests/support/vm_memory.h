#pragma once
// A memory source for script machine tests: malloc behind the memory-source interface,
// with a byte limit, injected failures and a record of every request.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "script/vm/vur_memory.h"

namespace Support {

class VmMallocMemory : public VUR::Memory {
 public:
  struct Request {
    unsigned size;
    unsigned flags;
    bool served;
  };

  explicit VmMallocMemory(size_t limit = SIZE_MAX) : limit_(limit) {}
  VmMallocMemory(const VmMallocMemory&) = delete;
  VmMallocMemory& operator=(const VmMallocMemory&) = delete;
  // Blocks still out are freed here; tests check BlocksInUse before that.
  ~VmMallocMemory() override;

  void* Allocate(unsigned size, unsigned flags) override;
  xbool Free(void* block) override;
  xbool Owns(const void* block) const override;
  unsigned MemSize(const void* block) const override;

  // Requests that would take the bytes in use past the limit fail.
  void SetLimit(size_t limit) { limit_ = limit; }
  // The next count requests fail whatever the limit.
  void FailNext(int count) { fail_next_ = count; }

  size_t BytesInUse() const { return bytes_in_use_; }
  size_t BlocksInUse() const { return blocks_.size(); }
  int FreeCalls() const { return free_calls_; }
  const std::vector<Request>& Requests() const { return requests_; }

 private:
  size_t limit_;
  int fail_next_ = 0;
  size_t bytes_in_use_ = 0;
  int free_calls_ = 0;
  std::map<const void*, unsigned> blocks_;
  std::vector<Request> requests_;
};

}  // namespace Support
