#pragma once
// The platform's input manager: game pads for the console's four remote channels, the
// default input map, and the opening and closing of the motion-recognition library, whose
// memory the input layer provides.

#include <cstdint>

#include "core/input.h"
#include "core/wii_gamepad.h"

namespace Inp {

// The motion-recognition library as the input layer opens it at set-up and closes it at
// shut-down. Until a library is given, neither happens.
class MotionLibrary {
 public:
  using AllocateFunction = void* (*)(uint32_t size);
  using ReleaseFunction = void (*)(void* block);

  virtual ~MotionLibrary() = default;
  // Opens the library with a heap drawing on the two functions; the result is not used.
  virtual int OpenMemoryCallback(AllocateFunction allocate, ReleaseFunction release) = 0;
  virtual void Close() = 0;
};

// The library the next Manager::Setup opens; null for none. Not owned.
void SetMotionLibrary(MotionLibrary* library);

class WiiManager : public Manager {
 public:
  static constexpr int kPorts = Plat::Pad::kChannels;

  WiiManager() = default;
  ~WiiManager() override = default;

  // The pad of a port, made by the first game pad request; null before or for a port
  // outside 0 to 3.
  static WiiGamePad* GetPad(int port);
  // A pad that is being deleted leaves the table of pads.
  static void ForgetPad(const WiiGamePad& pad);

 protected:
  // The pad of the port, validated, acquired, given its port and moved to the end of the
  // device list; the four pads are made on the first call (and a pad deleted since is made
  // again). Null for a port outside 0 to 3.
  BaseDevice* create_gamepad(unsigned char port) override;
  const int* default_map() override { return s_input_map; }

 private:
  friend class Manager;

  // Fills every empty slot of the table of pads; false when memory ran out.
  static bool make_pads();
  static void delete_pads();
};

}  // namespace Inp
