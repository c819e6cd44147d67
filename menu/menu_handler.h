#pragma once
// One event of an element bound to one script function.

#include "core/link.h"
#include "core/mem.h"
#include "menu/menu_names.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Menu {

class Handler : public Link::Node<Handler>, public Mem::Allocated {
 public:
  // Answers "selected" with no function; its argument array holds one entry.
  Handler();
  // Lets go of the function and the arguments and leaves its list.
  ~Handler();

  Event GetEvent() const { return m_event; }
  void SetEvent(Event event) { m_event = event; }
  void SetFunction(const Qel::HBHandle<Qel::FunctionInterface>& function) { m_function = function; }
  // The struct becomes the function's only argument.
  void SetParams(const Qel::HBHandle<Qel::StructInterface>& params);

  // Runs the function; the integer its result holds (a number truncated), 0 for anything
  // else and without a function.
  int Handle();

 private:
  Event m_event = Names::kSelected;
  Qel::HBHandle<Qel::FunctionInterface> m_function;
  Qel::HBHandle<Qel::ArrayInterface> m_args;
};

}  // namespace Menu
