#pragma once
// The root of the machine interface the host holds: the machine's base memory over the
// host's memory source, the version record and banners, the host's exception handler,
// the file system files are opened through, and the one place where errors, warnings and
// script exceptions are formatted, printed and handed to the host.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/vur_file.h"
#include "script/vm/vur_handle.h"
#include "script/vm/vur_memmanager.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace Qel {

class BaseInterface;

class Exception {
 public:
  enum Event : int { Warning = 0, Error = 1, ScriptException = 2 };
  enum Action : int { Continue = 0, Fail = 1, Retry = 2 };

  // "Warning", "Error", "Exception" or, for any other event, "Unknown exception".
  static const char* Label(Event event);

  virtual Event Type() const = 0;
  virtual const char* Filename() const = 0;
  virtual int Line() const = 0;
  virtual int Column() const = 0;
  virtual const char* Message() const = 0;
  virtual void* UserData() const = 0;
  // "<file>(<line>,<column>) : <label> : <message>", the parts there are, cut to the
  // buffer.
  virtual void GetFullMessage(char* buffer, int size) const = 0;
  virtual void Response(Action action) = 0;
  virtual ~Exception() = default;
};

class ExceptionObject : public Exception {
 public:
  ExceptionObject() = default;
  ExceptionObject(Event event, int line, int column, const char* file, const char* message,
                  void* user_data)
      : event_(event), line_(line), column_(column), file_(file), message_(message),
        user_data_(user_data) {}

  Event Type() const override { return event_; }
  const char* Filename() const override { return file_; }
  int Line() const override { return line_; }
  int Column() const override { return column_; }
  const char* Message() const override { return message_; }
  void* UserData() const override { return user_data_; }
  void GetFullMessage(char* buffer, int size) const override;
  void Response(Action action) override { response_ = action; }

  Action GetResponse() const { return response_; }

 private:
  Event event_ = ScriptException;
  Action response_ = Fail;
  int line_ = -1;
  int column_ = -1;
  const char* file_ = nullptr;
  const char* message_ = nullptr;
  void* user_data_ = nullptr;
};

// The machine has no use count of its own; the handle refers to it without counting.
using ExceptionHandler = void (*)(Handle<BaseInterface> machine, Exception* exception);

struct VersionRecord {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t update = 0;
};

// Shared with the derived machine, which holds it and hands its address to the base. It
// must already be constructed then: the base clears and fills it.
struct BaseData {
  xbool initialised = false;
  xbool tracking = false;
  const char* version_banner = nullptr;
  const char* build_banner = nullptr;
  VersionRecord version;
  ExceptionHandler exception_handler = nullptr;
  void* exception_user_data = nullptr;
  VUR::Handle<VUR::FileSystemInterface> file_system;
  VUR::Memory* memory = nullptr;
};

class BaseInterface {
 public:
  // The two values are kept as given (the machine passes 1800 and 0).
  BaseInterface(BaseData* data, VUR::Memory* memory, unsigned first_value, unsigned second_value);
  BaseInterface(const BaseInterface&) = delete;
  BaseInterface& operator=(const BaseInterface&) = delete;

  virtual void Delete() = 0;
  virtual xbool Init() = 0;
  // Formatted into at most 2,048 characters and raised as an error or a warning.
  virtual void ReportError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  virtual void ReportWarning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  virtual ~BaseInterface();

  const char* VersionBanner() const { return data_->version_banner; }
  const char* BuildBanner() const { return data_->build_banner; }
  const VersionRecord& Version() const { return data_->version; }

  void SetExceptionHandler(ExceptionHandler handler) { data_->exception_handler = handler; }
  // Only before Init; afterwards a warning, and the flag stays.
  void TrackMemory(xbool track);
  xbool IsTrackingMemory() const { return data_->tracking; }
  void SetFileSystem(VUR::Handle<VUR::FileSystemInterface>& file_system);
  // A null handle, with an error reported, when no file system is installed.
  VUR::Handle<VUR::FileInterface> Open(const char* name, unsigned mode) const;

  // Prints the full message as one line to the output hooks, then hands the exception
  // to the handler (the data block's when none is given); answers the handler's response.
  Exception::Action HandleException(const char* message, Exception::Event event, int line,
                                    int column, const char* file, ExceptionHandler handler,
                                    void* user_data) const;

  // Every block of it is a tagged block of the host's memory.
  VUR::MemManager& BaseMemory() { return memory_; }
  const VUR::MemManager& BaseMemory() const { return memory_; }
  unsigned FirstValue() const { return first_value_; }
  unsigned SecondValue() const { return second_value_; }

 protected:
  BaseData* data_;

 private:
  unsigned first_value_;
  unsigned second_value_;
  VUR::MemManager memory_;
};

}  // namespace Qel
