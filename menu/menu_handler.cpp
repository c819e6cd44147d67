/*
 * Binds a script function to a one-slot argument array that the handler holds. SetParams fills
 * slot 0, and Handle runs the function through the global script manager.
 */
#include "menu/menu_handler.h"

#include "script/host/script_manager.h"
#include "script/vm/qel_variant.h"

namespace Menu {

Handler::Handler() : Link::Node<Handler>(this) {
  // Without a manager the array stays empty, so a later SetParams does nothing.
  if (Script::g_Manager != nullptr) {
    m_args = Script::g_Manager->NewArray(1);
  }
}

Handler::~Handler() {
  m_args.Release();
  m_function.Release();
}

void Handler::SetParams(const Qel::HBHandle<Qel::StructInterface>& params) {
  if (m_args.Get() != nullptr) {
    Qel::Variant value;
    value = params;
    m_args->SetValueByIndex(0, value);
  }
}

int Handler::Handle() {
  if (m_function.Get() == nullptr || Script::g_Manager == nullptr) {
    return 0;
  }
  const Qel::Variant result = Script::g_Manager->ExecuteScript(m_function, m_args);
  int answer = 0;
  return result.Get(answer) ? answer : 0;
}

}  // namespace Menu
