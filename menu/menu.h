#pragma once
// The menu system: the root panel "screen" and the tree under it, the focus, the element
// factory, the menu clock, and the tasks and input handlers that drive the tree each frame.
//
// Every frame the game pad (and a keyboard where one exists) turns into at most one menu
// event, offered to the focused element and then to each ancestor until one takes it; a
// taken event masks the pad for the handlers after the menus'. The update task advances
// the clock by the frame time, at most 66 ms, and updates the tree; the render task draws
// it in the 2D pass.
//
// Main thread only.

#include <cstdint>

#include "core/input.h"
#include "core/math.h"
#include "core/mim.h"
#include "core/task.h"
#include "menu/menu_element.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Menu {

class Manager : public Mem::Allocated {
 public:
  using Task = Tsk::Task<Manager>;
  using InputHandler = Mim::Handler<Manager>;

  static constexpr unsigned int kHandlerPriority = 0xbffffffd;
  static constexpr unsigned int kUpdatePriority = 0;
  static constexpr unsigned int kRenderPriority = 1;
  static constexpr uint32_t kMaxFrameTime = 66;

  // Builds g_Manager with the root "screen" of that size; nothing when it exists.
  static void Setup(int width, int height);
  // Destroys the tree, the elements nobody attached, the zone "menu" and g_Manager.
  static void Shutdown();

  // A new element of the type (checksum of its name), or null for a type the factory
  // does not know (no id is used then) or without a manager. A panel goes under the root.
  Element* CreateElement(Element::Type type, checksum32 name);
  // Deletes a live element with its subtree; a focus inside it goes to its parent.
  void DestroyElement(Element* element);
  void HideElement(Element* element);
  void UnhideElement(Element* element);
  void DestroyAllElements();

  Element* GetFocusElement() const { return m_focus; }
  // Null forgets the focus without telling it; a hidden element leaves the focus (true);
  // one that takes no focus answers false.
  bool SetFocus(Element* element);
  bool ElementInFocus(const Element* element) const;
  Element* GetElementByName(checksum32 name) const;
  Element* GetElementById(unsigned int id) const;
  // The live element of that id, or null: whether an element is still there.
  static Element* FindLiveElement(unsigned int id);

  // Offers the event to the focus and up its parents; 1 when one took it (or a dying or
  // destroyed element swallowed it).
  int PropagateEvent(Event event, int data);
  // The root's base size (width, height, 0, 1).
  Math::Vector GetScreenSize() const;
  Element* GetRoot() const { return m_root; }
  Task* GetUpdateTask() const { return m_update_task; }
  // A task that draws the menus, in no list; the caller owns it and scripts may hold it.
  Task* CreateRenderTask();
  void DestroyRenderTask(Task* task);

  bool IsPaused() const { return m_paused; }
  void SetPaused(bool paused) { m_paused = paused; }
  uint32_t GetTime() const { return m_time; }

  // One frame of each input handler's work on the record it reads.
  void HandleGamePad(Inp::GamePad& pad);
  void HandleKeyboard(Inp::KeyboardData& keyboard);
  // One step of the update task at the system time `now` (ms).
  void UpdateMenus(uint32_t now);
  void RenderMenus();

 private:
  Manager();
  ~Manager();

  static void s_handle_gamepad(InputHandler& handler);
  static void s_handle_keyboard(InputHandler& handler);
  static void s_update_task_code(Task& task);
  static void s_render_task_code(Task& task);

  void build_root(int width, int height);
  void create_zones();
  void destroy_unattached_elements();
  // The focus moves to the element last known under that id, when it is still there.
  void refocus_on(Element* element, unsigned int id);

  InputHandler* m_keyboard_handler = nullptr;
  InputHandler* m_gamepad_handler = nullptr;
  Task* m_render_task = nullptr;
  Task* m_update_task = nullptr;
  Element* m_root = nullptr;
  Element* m_focus = nullptr;
  Qel::Handle<Qel::ModuleInterface> m_module;
  unsigned int m_next_id = 0;
  bool m_paused = false;
  uint32_t m_time = 0;
  uint32_t m_last_time = 0;
};

extern Manager* g_Manager;

// The native module "menu"; its rows come with the natives.
extern const Qel::NativeFunctionInfo MenuFunctionTable[];
extern const Qel::ModuleInstaller menu_installer;

}  // namespace Menu
