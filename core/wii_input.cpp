/*
 * Sets up and tears down the platform's input manager and owns a table of one pad per channel.
 * Setup initialises the pad library, opens the motion library with memory from Mem, and makes the
 * manager once. Shutdown closes the library, deletes the listed devices, then deletes the pads
 * left in the table. The pads are all made on the first game pad request and clear their own slot
 * when deleted.
 */
#include "core/wii_input.h"

#include "core/mem.h"
#include "platform/pad.h"

namespace Inp {

namespace {

MotionLibrary* s_motion_library = nullptr;

// One pad per channel, from the first game pad request to shut-down.
WiiGamePad* s_gamepad_devices[WiiManager::kPorts] = {};

// The motion-recognition library's memory: from the allocator current at the request.
void* s_my_lm_alloc(uint32_t size) { return Mem::Alloc(size); }

void s_my_lm_free(void* block) {
  if (block != nullptr) Mem::Free(block);
}

}  // namespace

void SetMotionLibrary(MotionLibrary* library) { s_motion_library = library; }

Manager* Manager::Setup() {
  // A second Setup returns the existing manager and does not initialise again.
  if (g_Manager != nullptr) return g_Manager;
  Plat::Pad::Init();
  Plat::Pad::Reset();
  if (s_motion_library != nullptr)
    s_motion_library->OpenMemoryCallback(&s_my_lm_alloc, &s_my_lm_free);
  g_Manager = new WiiManager;
  if (g_Manager == nullptr && s_motion_library != nullptr) s_motion_library->Close();
  return g_Manager;
}

void Manager::Shutdown() {
  if (g_Manager == nullptr) return;
  if (s_motion_library != nullptr) s_motion_library->Close();
  // Deleting a listed pad runs its destructor, which clears its table slot, so delete_pads skips
  // it.
  for (BaseDevice* device : g_Manager->devices()) {
    device->Unacquire();
    delete device;
  }
  // The pads that were never handed out are in no list.
  WiiManager::delete_pads();
  // Lets the first read under the next manager install the connect callbacks again.
  WiiGamePad::ForgetConnectCallbacks();
  delete g_Manager;
  g_Manager = nullptr;
}

WiiGamePad* WiiManager::GetPad(int port) {
  if (port < 0 || port >= kPorts) return nullptr;
  return s_gamepad_devices[port];
}

void WiiManager::ForgetPad(const WiiGamePad& pad) {
  for (WiiGamePad*& slot : s_gamepad_devices) {
    if (slot == &pad) slot = nullptr;
  }
}

bool WiiManager::make_pads() {
  for (WiiGamePad*& slot : s_gamepad_devices) {
    // Only empty slots are filled, so existing pads keep their state and a deleted one is made
    // again.
    if (slot == nullptr) slot = new WiiGamePad;
    if (slot == nullptr) return false;
  }
  return true;
}

void WiiManager::delete_pads() {
  for (WiiGamePad*& slot : s_gamepad_devices) {
    WiiGamePad* pad = slot;
    slot = nullptr;
    delete pad;
  }
}

BaseDevice* WiiManager::create_gamepad(unsigned char port) {
  if (port >= kPorts) return nullptr;
  if (!make_pads()) return nullptr;
  WiiGamePad* pad = s_gamepad_devices[port];
  // The port is set after Acquire, and SetPort hands the channel the pad's parameters.
  pad->Validate();
  pad->Acquire();
  pad->SetPort(port);
  list_device(*pad);
  return pad;
}

}  // namespace Inp
