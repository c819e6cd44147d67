#pragma once
// Answers a support-library manager's exception events for tests: records each one and
// sets a scripted action, after running an optional reaction (a stand-in for what the
// machine's handler does, such as freeing memory before it asks for a retry).

#include <functional>
#include <string>
#include <vector>

#include "script/vm/vur_exception.h"

namespace Support {

class VmExceptionLog {
 public:
  struct Event {
    int type;
    int retry;
    std::string message;
  };

  void Install(VUR::ExceptionSource& source) {
    source.SetExceptionHandler(&VmExceptionLog::handle);
    source.SetExceptionUserData(this);
  }

  // The action set for every event, unless the reaction returns its own.
  VUR::Exception::Action action = VUR::Exception::Fail;
  std::function<VUR::Exception::Action(const Event&)> reaction;

  const std::vector<Event>& Events() const { return events_; }
  int Count(int type) const {
    int count = 0;
    for (const Event& event : events_) count += event.type == type;
    return count;
  }
  void Clear() { events_.clear(); }

 private:
  static void handle(VUR::ExceptionSource* source, VUR::Exception* exception) {
    auto* log = static_cast<VmExceptionLog*>(source->GetExceptionUserData());
    log->events_.push_back({exception->Event(), exception->RetryCount(), exception->Message()});
    exception->SetAction(log->reaction ? log->reaction(log->events_.back()) : log->action);
  }

  std::vector<Event> events_;
};

}  // namespace Support
