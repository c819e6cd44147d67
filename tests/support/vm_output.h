#pragma once
// Captures what the script machine prints: a listed output hook for as long as it lives.

#include <string>
#include <vector>

#include "script/vm/vur_output.h"

namespace Support {

class VmCapturedOutput {
 public:
  VmCapturedOutput() { VUR::AddOutputHook(hook_); }

  const std::vector<std::string>& Texts() const { return texts_; }
  std::string Joined() const;
  void Clear() { texts_.clear(); }

 private:
  static void capture(const char* text, void* self) {
    static_cast<VmCapturedOutput*>(self)->texts_.emplace_back(text);
  }

  std::vector<std::string> texts_;
  VUR::OutputHook hook_{&VmCapturedOutput::capture, this};
};

}  // namespace Support
