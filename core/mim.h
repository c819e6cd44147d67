#pragma once
// Input-handler servers: they connect the input devices to the code that reacts to them.
// Each device gets a server holding the device and a stack of handler tasks; once per
// frame, after the devices were read, a system task runs every server's handlers in
// descending priority. A handler reads its device's published record and may mask the
// input it consumed (Inp::GamePad::MaskInput) so that the handlers after it do not see it.
//
// Servers by index: 0 the mouse, 1 the keyboard, 2 to 5 the game pads of ports 0 to 3.
// Handlers belong to their owners (screens, managers, elements), which add them when they
// start and take them out (Tsk::BaseTask::Remove, or by deleting them) when they stop.
//
// Main thread only.

#include <cstdint>

#include "core/input.h"
#include "core/mem.h"
#include "core/task.h"

namespace Mim {

// A device by the index of the server that holds it (0 the mouse, 1 the keyboard, 2 to 5
// the pads of ports 0 to 3).
using DeviceID = int;

inline constexpr int kServerMouse = 0;
inline constexpr int kServerKeyboard = 1;
// The server of the game pad of a port.
inline constexpr int GamePadServer(int port) { return port + 2; }
inline constexpr int kServerCount = 6;

class BaseHandler : public Tsk::BaseTask {
 public:
  BaseHandler(unsigned int priority, int server_index)
      : Tsk::BaseTask(priority), server_index_(server_index) {}

  // The device of the handler's server, once added; null before, or when the server has
  // none.
  Inp::BaseDevice* GetDevice() const { return device_; }
  // The game pad, when the device is one.
  Inp::GamePad* GetGamePad() const;
  int GetServerIndex() const { return server_index_; }

 private:
  friend class Manager;

  Inp::BaseDevice* device_ = nullptr;
  int server_index_;
};

// A handler whose code is a function of its owner class (by convention the owner's static
// s_handle_gamepad), reaching the owner through the handler.
template <class T>
class Handler : public BaseHandler {
 public:
  using Code = void (*)(Handler& handler);

  Handler(unsigned int priority, int server_index, Code code, T& data)
      : BaseHandler(priority, server_index), code_(code), data_(&data) {}

  void vCall() override { code_(*this); }
  CodeAddress GetCode() const override { return nullptr; }
  T& GetData() const { return *data_; }

 private:
  Code code_;
  T* data_;
};

class Server {
 public:
  Server() = default;
  // Deletes the device (it leaves the input manager's list), then the handler stack.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  friend class Manager;

  // Runs the handlers when the device is valid.
  void service_handlers();

  Inp::BaseDevice* device_ = nullptr;
  Tsk::Stack handlers_;
};

class Manager : public Mem::Allocated {
 public:
  using Task = Tsk::Task<Manager>;

  // Creates the manager in g_Manager, all servers empty, or returns the one that exists;
  // null when it cannot be made.
  static Manager* Setup();
  // Deletes the manager: its task, then the servers with their devices.
  static void Shutdown();

  // A device of the type for its server: the mouse (server 0), the keyboard (1), or the
  // game pad of the port (port + 2), suspended or not. Types the platform does not make
  // leave the server empty; so does a port outside 0 to 3.
  void CreateDevice(Inp::DeviceType type, unsigned char port, bool suspended);
  // Puts the handler on its server's stack and gives it the server's device. A handler
  // naming no server is left out.
  void AddHandler(BaseHandler& handler);

  // The system task (priority 0xFFFFFFFE, after the input devices' task) that runs the
  // handlers each frame.
  Task& GetProcessHandlersTask() { return task_; }

 private:
  static constexpr unsigned int kProcessHandlersPriority = 0xFFFFFFFE;

  Manager();
  ~Manager() = default;  // the task goes first, then the servers

  static void s_process_handlers(Task& task);

  Server servers_[kServerCount];
  Task task_;
};

extern Manager* g_Manager;

}  // namespace Mim
