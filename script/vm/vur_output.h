#pragma once
// The text output channel: every listed hook receives every line the machine prints.

namespace VUR {

class OutputHook {
 public:
  using Callback = void (*)(const char* text, void* user_data);

  // A hook that is not listed yet.
  OutputHook(Callback callback, void* user_data) : callback_(callback), user_data_(user_data) {}
  OutputHook(const OutputHook&) = delete;
  OutputHook& operator=(const OutputHook&) = delete;
  virtual ~OutputHook() { Remove(); }

  // Unlinks the hook when it is listed; nothing otherwise.
  void Remove();
  bool IsListed() const;

  static OutputHook* output_hook_first;
  static OutputHook* output_hook_last;

 private:
  friend void AddOutputHook(OutputHook& hook);
  friend void Output(const char* text);

  OutputHook* next_ = nullptr;
  Callback callback_;
  void* user_data_;
};

// Lists the hook at the end; a hook already listed moves there, so none is listed twice.
void AddOutputHook(OutputHook& hook);

void Output(const char* text);

// Formats into 2,048 bytes (longer text is cut) and outputs it; with no hook listed it
// does nothing at all.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VUR
