/*
 * Implements the base machine interface, where reports, file-open failures and memory-manager
 * errors all funnel into HandleException: it formats an ExceptionObject into one line, prints it
 * to the output hooks and hands the exception to the host's handler. State lives in the BaseData
 * block that the constructor clears and fills, so nothing may read the block before construction.
 */
#include "script/vm/qel_base_interface.h"

#include <cstdarg>
#include <cstdio>

#include "script/vm/vur_exception.h"
#include "script/vm/vur_output.h"
#include "script/vm/vur_string.h"

namespace Qel {

namespace {

// 2,048 characters plus the terminator, used for both the formatted report and the full message,
// so prefixing the file, position and label can cut off the tail of a long report.
constexpr int kMessageBuffer = 2049;

constexpr const char* kVersionBanner = "Qel Version 0.6.0";
constexpr const char* kBuildBanner = "Built " __DATE__;

// Whatever the host's memory cannot meet is an error, and the request fails at once.
void s_base_memory_exception(VUR::ExceptionSource*, VUR::Exception* exception) {
  // The user data is the interface itself, set in the constructor; the error carries no position
  // or file and goes to the data block's handler.
  const auto* base = static_cast<const BaseInterface*>(exception->UserData());
  base->HandleException(exception->Message(), Exception::Error, -1, -1, nullptr, nullptr,
                        nullptr);
}

}  // namespace

const char* Exception::Label(Event event) {
  switch (event) {
    case Warning: return "Warning";
    case Error: return "Error";
    case ScriptException: return "Exception";
  }
  // Reached only for a value outside the three enumerators.
  return "Unknown exception";
}

void ExceptionObject::GetFullMessage(char* buffer, int size) const {
  if (!buffer || size <= 0) return;
  buffer[0] = '\0';
  if (file_) {
    VUR::StrCat(buffer, file_, size);
    if (line_ != -1) {
      char position[32];
      std::snprintf(position, sizeof(position), "(%d,%d)", line_, column_);
      VUR::StrCat(buffer, position, size);
    }
  }
  // Written even without a file, so such text starts with " : ".
  VUR::StrCat(buffer, " : ", size);
  VUR::StrCat(buffer, Label(event_), size);
  VUR::StrCat(buffer, " : ", size);
  if (message_) VUR::StrCat(buffer, message_, size);
}

BaseInterface::BaseInterface(BaseData* data, VUR::Memory* memory, unsigned first_value,
                             unsigned second_value)
    : data_(data), first_value_(first_value), second_value_(second_value) {
  *data_ = BaseData{};
  data_->version_banner = kVersionBanner;
  data_->build_banner = kBuildBanner;
  data_->version = VersionRecord{0, 6, 0};
  data_->memory = memory;
  // Handler and user data are set before AddHeap, so any error the manager raises from then on
  // already reaches s_base_memory_exception with a usable pointer.
  memory_.SetExceptionHandler(s_base_memory_exception);
  memory_.SetExceptionUserData(this);
  memory_.AddHeap(memory, 0, 0);
}

BaseInterface::~BaseInterface() { data_->file_system.Release(); }

void BaseInterface::ReportError(const char* format, ...) const {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(message, sizeof(message), format, args) < 0) message[0] = '\0';
  va_end(args);
  HandleException(message, Exception::Error, -1, -1, nullptr, nullptr, nullptr);
}

void BaseInterface::ReportWarning(const char* format, ...) const {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(message, sizeof(message), format, args) < 0) message[0] = '\0';
  va_end(args);
  HandleException(message, Exception::Warning, -1, -1, nullptr, nullptr, nullptr);
}

void BaseInterface::TrackMemory(xbool track) {
  if (data_->initialised) {
    ReportWarning("Cannot change memory tracking option after Init() has been called\n");
    return;
  }
  data_->tracking = track;
}

void BaseInterface::SetFileSystem(VUR::Handle<VUR::FileSystemInterface>& file_system) {
  data_->file_system = file_system;
}

VUR::Handle<VUR::FileInterface> BaseInterface::Open(const char* name, unsigned mode) const {
  if (!data_->file_system) {
    ReportError("No file system installed - cannot open file '%s'", name ? name : "");
    return {};
  }
  return data_->file_system->Open(name, mode);
}

Exception::Action BaseInterface::HandleException(const char* message, Exception::Event event,
                                                 int line, int column, const char* file,
                                                 ExceptionHandler handler,
                                                 void* user_data) const {
  // When the default handler is taken, the data block's user data replaces the caller's as well.
  if (!handler) {
    handler = data_->exception_handler;
    user_data = data_->exception_user_data;
  }
  ExceptionObject exception(event, line, column, file, message, user_data);
  char text[kMessageBuffer];
  exception.GetFullMessage(text, sizeof(text));
  VUR::StrCat(text, "\n", sizeof(text));
  VUR::Output(text);
  // Handle<BaseInterface> counts nothing here; if no handler calls Response, the answer stays
  // Fail.
  if (handler) handler(Handle<BaseInterface>(const_cast<BaseInterface*>(this)), &exception);
  return exception.GetResponse();
}

}  // namespace Qel
