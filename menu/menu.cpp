/*
 * Runs the single menu Manager. Setup builds it, registers its input handlers and tasks, and
 * creates the root panel, the script module and the menu zones; Shutdown tears these down. Element
 * pointers are treated as possibly stale after any call that runs element code. Such a call
 * records the element's id first, and afterwards asks LiveElements whether that id still maps to
 * the same address before going on. Focus changes, event propagation and destruction all follow
 * this pattern, so a handler that destroys elements ends the walk instead of reading freed memory.
 */
#include "menu/menu.h"

#include "core/mainloop.h"
#include "core/system_time.h"
#include "engine/assetman.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "menu/live_elements.h"
#include "menu/menu_container.h"
#include "menu/menu_factory.h"
#include "menu/menu_input.h"
#include "menu/menu_report.h"
#include "obj/manager.h"
#include "obj/partition.h"
#include "script/host/gfx_module.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"

namespace Menu {

Manager* g_Manager = nullptr;

const Qel::NativeFunctionInfo MenuFunctionTable[] = {
    {nullptr, nullptr, 0},
};
const Qel::ModuleInstaller menu_installer("menu", MenuFunctionTable, "menu");

namespace {

// Flag bytes of the zone "menu" in the asset manager, the partition system and the object
// manager.
constexpr uint8_t kAssetZoneFlags = 2;
constexpr uint8_t kPartitionZoneFlags = 3;
constexpr uint8_t kObjectZoneFlags = 1;

Math::Vector screen_size_of_the_menus() { return g_Manager->GetScreenSize(); }

Qel::MachineInterface* machine() {
  return Script::g_Manager == nullptr ? nullptr : Script::g_Manager->GetMachine();
}

}  // namespace

// The tasks are registered with the graphics and main-loop managers here. The input handlers are
// only built here; Setup adds them to the input manager.
Manager::Manager()
    : m_keyboard_handler(new InputHandler(kHandlerPriority, Mim::kServerKeyboard, &s_handle_keyboard, *this)),
      m_gamepad_handler(new InputHandler(kHandlerPriority, Mim::GamePadServer(0), &s_handle_gamepad, *this)),
      m_render_task(CreateRenderTask()),
      m_update_task(new Task(&s_update_task_code, *this, kUpdatePriority)) {
  if (m_render_task != nullptr && Gfx::g_Manager3D != nullptr) {
    Gfx::g_Manager3D->AddRenderTask(*m_render_task);
  }
  if (m_update_task != nullptr && Mlp::g_Manager != nullptr) {
    Mlp::g_Manager->AddLogicTask(*m_update_task);
  }
}

Manager::~Manager() {
  // The render task leaves the host-object registry through DestroyRenderTask before it is
  // deleted. The module handle is released last.
  DestroyRenderTask(m_render_task);
  delete m_update_task;
  delete m_gamepad_handler;
  delete m_keyboard_handler;
  m_module.Release();
}

void Manager::Setup(int width, int height) {
  if (g_Manager != nullptr) {
    return;
  }
  // g_Manager must be set before build_root. The root panel's constructor builds its title and
  // footer through g_Manager.
  g_Manager = new Manager();
  if (g_Manager == nullptr) {
    return;
  }
  if (Mim::g_Manager != nullptr) {
    if (g_Manager->m_keyboard_handler != nullptr) Mim::g_Manager->AddHandler(*g_Manager->m_keyboard_handler);
    if (g_Manager->m_gamepad_handler != nullptr) Mim::g_Manager->AddHandler(*g_Manager->m_gamepad_handler);
  }
  g_Manager->build_root(width, height);
  if (Qel::MachineInterface* script_machine = machine()) {
    script_machine->RegisterModule(&menu_installer);
    // The module is loaded only when a script machine exists. A null handle skips binding the
    // natives.
    g_Manager->m_module = Script::g_Manager->LoadModule(menu_installer.name, Qel::Handle<Qel::ThreadInterface>());
    if (g_Manager->m_module) {
      g_Manager->m_module->BindNativeFunctions(MenuFunctionTable);
    }
  }
  g_Manager->create_zones();
  // Scripts ask for the screen size through this callback, which reads g_Manager. Shutdown clears
  // the callback before the tree is destroyed.
  Script::SetMenuScreenSizeSource(&screen_size_of_the_menus);
}

void Manager::build_root(int width, int height) {
  // m_root is still null during this call, so CreateElement does not try to add the root panel
  // under itself. The focus starts at the root, or at null if the root could not be made.
  m_root = CreateElement(Names::kPanel, Names::kScreen);
  if (m_root != nullptr) {
    m_root->SetBaseDimensions(static_cast<float>(width), static_cast<float>(height));
    m_root->SetJustification(Names::kLeft, Names::kTop);
  }
  m_focus = m_root;
}

void Manager::create_zones() {
  if (Asset::g_Manager != nullptr) Asset::g_Manager->CreateNewZone(Names::kMenu, kAssetZoneFlags);
  if (Obj::g_PartitionSystem != nullptr) Obj::g_PartitionSystem->CreateNewZone(Names::kMenu, kPartitionZoneFlags);
  if (Obj::g_Manager != nullptr) Obj::g_Manager->CreateNewZone(Names::kMenu, kObjectZoneFlags);
}

void Manager::Shutdown() {
  Manager* manager = g_Manager;
  if (manager == nullptr) {
    return;
  }
  // The run summary is recorded while the tree still exists.
  RecordRunSummary(*manager);
  Script::SetMenuScreenSizeSource(nullptr);
  // Destroying the root takes its subtree with it. Whatever is still live afterwards was never
  // attached, and is swept by the next call.
  manager->DestroyElement(manager->m_root);
  manager->m_root = nullptr;
  manager->destroy_unattached_elements();
  manager->m_focus = nullptr;
  if (Asset::g_Manager != nullptr) Asset::g_Manager->DestroyZone(Names::kMenu);
  if (Obj::g_Manager != nullptr) Obj::g_Manager->DestroyZone(Names::kMenu);
  manager->m_module.Release();
  if (Qel::MachineInterface* script_machine = machine()) {
    script_machine->UnregisterModule(&menu_installer);
  }
  // g_Manager is cleared before the delete, so the destructor runs with no global manager.
  g_Manager = nullptr;
  delete manager;
}

// Newest first, so a container goes before the title and footer it destroys itself.
void Manager::destroy_unattached_elements() {
  for (unsigned int id : LiveElements::IdsNewestFirst()) {
    // Find is used rather than a stored pointer. Destroying a container earlier in the list may
    // already have removed this id; Find then returns null, which DestroyElement ignores.
    DestroyElement(LiveElements::Find(id));
  }
}

Element* Manager::CreateElement(Element::Type type, checksum32 name) {
  Element* element = ConstructElement(type);
  if (element == nullptr) {
    return nullptr;
  }
  // Only panels are attached automatically, and only once a root exists. Elements of other types
  // stay unattached until a container adds them.
  if (type == Names::kPanel && m_root != nullptr) {
    static_cast<Container*>(m_root)->AddChild(element);
  }
  // The id is assigned after construction, so elements made inside the constructor take lower ids
  // than their owner. For example, a panel built when m_next_id is 5 gives its title 5, its footer
  // 6 and itself 7.
  element->SetIdentity(name, m_next_id++);
  return element;
}

Element* Manager::FindLiveElement(unsigned int id) { return LiveElements::Find(id); }

void Manager::refocus_on(Element* element, unsigned int id) {
  SetFocus(nullptr);
  // The parent may have gone together with the element. It is focused only if its id still maps to
  // that address.
  if (element != nullptr && LiveElements::Find(id) == element) {
    SetFocus(element);
  }
}

void Manager::DestroyElement(Element* element) {
  // IsLive checks the address without reading through it, so a stale or repeated pointer is
  // ignored.
  if (element == nullptr || !LiveElements::IsLive(element)) {
    return;
  }
  // The element is marked dying first, so event walks and focus tests that run during its teardown
  // treat it as gone.
  element->SetState(Element::kDying);
  const bool in_focus = ElementInFocus(element);
  Element* parent = element->GetParent();
  // The focus state and the parent's id are captured before the delete, because neither can be
  // read from the element afterwards.
  const unsigned int parent_id = parent == nullptr ? 0 : parent->GetId();
  if (element == m_root) {
    m_root = nullptr;
  }
  // The element leaves the registry before it is deleted, so lookups made from its destructor no
  // longer find it.
  LiveElements::Forget(element);
  delete element;
  if (in_focus) {
    refocus_on(parent, parent_id);
  }
}

void Manager::HideElement(Element* element) {
  if (element == nullptr) {
    return;
  }
  const bool in_focus = ElementInFocus(element);
  element->Hide();
  if (in_focus) {
    Element* parent = element->GetParent();
    refocus_on(parent, parent == nullptr ? 0 : parent->GetId());
  }
}

void Manager::UnhideElement(Element* element) {
  if (element == nullptr) {
    return;
  }
  element->Unhide();
  // Unhiding takes the focus only when something in the element's tree can hold it.
  if (element->TreeAcceptsFocus()) {
    SetFocus(element);
  }
}

void Manager::DestroyAllElements() {
  if (m_root != nullptr) {
    static_cast<Container*>(m_root)->DestroyChildren();
  }
}

bool Manager::SetFocus(Element* element) {
  if (element == nullptr) {
    m_focus = nullptr;
    return true;
  }
  // Asking for the current focus, or for a hidden element, reports success and changes nothing.
  if (element == m_focus || element->IsHidden()) {
    return true;
  }
  if (!element->TreeAcceptsFocus()) {
    return false;
  }
  // The handlers run below may destroy elements; neither pointer is kept once gone.
  const unsigned int id = element->GetId();
  // The old focus is told first. Its handler may destroy the new target, which the id check below
  // catches.
  if (m_focus != nullptr) {
    m_focus->RemoveFocus();
  }
  if (LiveElements::Find(id) != element) {
    // When the target has gone, the old focus is kept only if it too still exists.
    m_focus = LiveElements::IsLive(m_focus) ? m_focus : nullptr;
    return false;
  }
  // The element may hand the focus down, for example a container to its first focusable child. So
  // m_focus becomes whatever it returns, or null if that element is no longer live.
  Element* taken = element->SetFocus();
  m_focus = LiveElements::IsLive(taken) ? taken : nullptr;
  return true;
}

bool Manager::ElementInFocus(const Element* element) const {
  if (m_focus == nullptr) {
    return false;
  }
  return m_focus == element || m_focus->IsChildOf(element);
}

Element* Manager::GetElementByName(checksum32 name) const {
  return m_root == nullptr ? nullptr : m_root->GetElementByName(name);
}

Element* Manager::GetElementById(unsigned int id) const {
  return m_root == nullptr ? nullptr : m_root->GetElementById(id);
}

int Manager::PropagateEvent(Event event, int data) {
  for (Element* element = m_focus; element != nullptr;) {
    // An element marked dying swallows the event, so no element above it sees the event while it
    // is being destroyed.
    if (element->IsDying()) {
      return kResultTaken;
    }
    const unsigned int id = element->GetId();
    if (element->HandleEvent(event, Qel::HBHandle<Qel::StructInterface>(), data) == kResultTaken) {
      return kResultTaken;
    }
    // A handler destroyed the element: the tree changed under the walk, which ends here.
    if (LiveElements::Find(id) != element) {
      return kResultTaken;
    }
    // Otherwise the event climbs to the parent. Passing the root, whose parent is null, returns 0,
    // meaning not taken.
    element = element->GetParent();
  }
  return 0;
}

Math::Vector Manager::GetScreenSize() const {
  if (m_root == nullptr) {
    return {0.0f, 0.0f, 0.0f, 1.0f};
  }
  const Math::Vector& size = m_root->GetBaseDimensions();
  return {size.x, size.y, 0.0f, 1.0f};
}

Manager::Task* Manager::CreateRenderTask() {
  Task* task = new Task(&s_render_task_code, *this, kRenderPriority);
  if (task != nullptr) {
    // The task is entered in the host-object registry so scripts can hold it.
    Script::HostObjects::Enter(Script::HostObjectKind::MenuRenderTask, task);
  }
  return task;
}

void Manager::DestroyRenderTask(Task* task) {
  if (task == nullptr) {
    return;
  }
  Script::HostObjects::Remove(task);
  delete task;
}

void Manager::HandleGamePad(Inp::GamePad& pad) {
  Event event = 0;
  // A taken pad event masks all of the pad's input from later handlers. The analog event is
  // offered every frame regardless, and taking it masks only the directions.
  if (ChoosePadEvent(pad, event) && PropagateEvent(event, 0) == kResultTaken) {
    pad.MaskInput(Inp::kInputMaskAll);
  }
  if (PropagateEvent(kEventAnalog, 0) == kResultTaken) {
    pad.MaskInput(Inp::kInputMaskDirections);
  }
}

void Manager::HandleKeyboard(Inp::KeyboardData& keyboard) {
  Event event = 0;
  int data = 0;
  // A taken key event clears the keyboard's keys.
  if (ChooseKeyEvent(keyboard, event, data) && PropagateEvent(event, data) == kResultTaken) {
    keyboard.ClearKeys();
  }
}

void Manager::s_handle_gamepad(InputHandler& handler) {
  if (Inp::GamePad* pad = handler.GetGamePad()) {
    handler.GetData().HandleGamePad(*pad);
  }
}

// Only a keyboard sits on the keyboard's server.
void Manager::s_handle_keyboard(InputHandler& handler) {
  if (Inp::BaseDevice* device = handler.GetDevice()) {
    handler.GetData().HandleKeyboard(static_cast<Inp::Device<Inp::KeyboardData>*>(device)->GetData());
  }
}

void Manager::UpdateMenus(uint32_t now) {
  if (!m_paused) {
    // Unsigned subtraction keeps the elapsed time right when the system time wraps. For example, a
    // last time of 0xFFFFFFF0 and a now of 0x10 give 32.
    const uint32_t elapsed = now - m_last_time;
    // Each frame adds at most kMaxFrameTime, so a 500 ms stall advances the clock by only 66.
    m_time += elapsed < kMaxFrameTime ? elapsed : kMaxFrameTime;
    if (m_root != nullptr) {
      m_root->Update();
    }
  }
  // The last time moves on even while paused, so unpausing does not add the paused span to the
  // clock.
  m_last_time = now;
}

void Manager::RenderMenus() {
  if (Gfx::g_Manager2D != nullptr) Gfx::g_Manager2D->PreRender2D();
  if (m_root != nullptr) {
    const Math::Vector corner(0.0f, 0.0f, 0.0f, 1.0f);
    m_root->Render(corner, corner);
  }
  if (Gfx::g_Manager2D != nullptr) Gfx::g_Manager2D->PostRender2D();
}

void Manager::s_update_task_code(Task& task) { task.GetData().UpdateMenus(Tmr::GetSystemTime()); }

void Manager::s_render_task_code(Task& task) { task.GetData().RenderMenus(); }

}  // namespace Menu
