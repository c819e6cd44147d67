/*
 * Routes input devices to handler tasks. CreateDevice puts a device from the input manager on its
 * server, AddHandler pushes a handler onto its server's stack and copies the server's device
 * pointer into it, and the manager's task walks all six servers each frame. The pointer is copied
 * only when the handler is added, so a handler added before its server's device keeps a null
 * device.
 */
#include "core/mim.h"

namespace Mim {

Manager* g_Manager = nullptr;

Inp::GamePad* BaseHandler::GetGamePad() const { return dynamic_cast<Inp::GamePad*>(device_); }

Server::~Server() { delete device_; }

void Server::service_handlers() {
  if (device_->IsValid()) handlers_.Process();
}

Manager::Manager() : task_(&s_process_handlers, *this, kProcessHandlersPriority) {}

Manager* Manager::Setup() {
  if (g_Manager == nullptr) g_Manager = new Manager;
  return g_Manager;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

void Manager::CreateDevice(Inp::DeviceType type, unsigned char port, bool suspended) {
  if (Inp::g_Manager == nullptr) return;
  int server;
  switch (type) {
    case Inp::kDeviceMouse:
    case Inp::kDeviceKeyboard:
      // Mouse and keyboard each have a single server, so their port is forced to 0.
      server = type == Inp::kDeviceMouse ? kServerMouse : kServerKeyboard;
      port = 0;
      break;
    case Inp::kDeviceGamePad:
      server = GamePadServer(port);
      break;
    default:
      return;
  }
  // Port 4 maps to server 6 and is dropped; the port is unsigned, so no server below 2 comes from
  // a pad.
  if (server >= kServerCount) return;
  Inp::BaseDevice* device = Inp::g_Manager->CreateDevice(type, port);
  if (device == nullptr) return;
  // Only game pads take the suspended flag.
  if (type == Inp::kDeviceGamePad) device->SetSuspended(suspended);
  servers_[server].device_ = device;
}

void Manager::AddHandler(BaseHandler& handler) {
  const int index = handler.GetServerIndex();
  if (index < 0 || index >= kServerCount) return;
  Server& server = servers_[index];
  server.handlers_.AddTask(handler);
  handler.device_ = server.device_;
}

void Manager::s_process_handlers(Task& task) {
  for (Server& server : task.GetData().servers_) {
    // Servers without a device are skipped, and service_handlers further requires the device to be
    // valid.
    if (server.device_ != nullptr) server.service_handlers();
  }
}

}  // namespace Mim
