#pragma once
// The error channel of the support library's managers: a manager that cannot meet a
// request raises an event, and the installed handler chooses how it recovers.

#include "script/vm/xbool.h"

namespace VUR {

class Exception {
 public:
  enum EventType : int {
    Unknown = 0,
    FailedAllocation = 1,  // "Failed to allocate %d bytes"
    OutOfMemory = 2,       // final failure after recovery was tried
    OutOfHandles = 3,
    BufferOverwrite = 4,
    HeapLeak = 5,          // a pass-through heap deleted with allocations outstanding
    IllegalOperation = 6,
    BadMemory = 7,         // a freed block outside its heap
    InconsistentData = 8,
  };
  // Any value other than these fails the request.
  enum Action : int { Grow = 0, Fail = 1, Retry = 2 };

  // The name of an event type; values outside the table count as Unknown.
  static const char* EventName(EventType event);

  virtual EventType Event() const = 0;
  virtual const char* EventName() const = 0;
  virtual const char* Message() const = 0;
  virtual void* UserData() const = 0;
  virtual void SetAction(Action action) = 0;
  virtual int RetryCount() const = 0;
  virtual ~Exception() = default;
  // "Exception:<name>: <message>", cut to the buffer.
  virtual void GetFullMessage(char* buffer, int size) const = 0;
};

class ExceptionObject : public Exception {
 public:
  ExceptionObject(EventType event, const char* message, void* user_data, int retry)
      : event_(event), message_(message), user_data_(user_data), retry_(retry) {}

  EventType Event() const override { return event_; }
  const char* EventName() const override { return Exception::EventName(event_); }
  const char* Message() const override { return message_; }
  void* UserData() const override { return user_data_; }
  void SetAction(Action action) override { action_ = action; }
  int RetryCount() const override { return retry_; }
  void GetFullMessage(char* buffer, int size) const override;

  Action GetAction() const { return action_; }

 private:
  EventType event_;
  Action action_ = Fail;
  const char* message_;
  void* user_data_;
  int retry_;
};

class ExceptionSource {
 public:
  using Handler = void (*)(ExceptionSource* source, VUR::Exception* exception);

  virtual void SetExceptionHandler(Handler handler) { handler_ = handler; }
  virtual void SetExceptionUserData(void* user_data) { user_data_ = user_data; }
  virtual Handler GetExceptionHandler() const { return handler_; }
  virtual void* GetExceptionUserData() const { return user_data_; }
  // Raises an event and returns the action the handler chose; with no handler nothing is
  // formatted and the answer is Fail.
  virtual VUR::Exception::Action Exception(VUR::Exception::EventType event, int retry,
                                           const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  virtual ~ExceptionSource() = default;

 private:
  Handler handler_ = nullptr;
  void* user_data_ = nullptr;
};

}  // namespace VUR
