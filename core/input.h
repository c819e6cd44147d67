#pragma once
// The input layer: engine devices with a fixed, platform-independent record of their
// state, and the manager that reads them once per frame.
//
// The game pad's record (PadData) has 29 pad bits: the buttons in bits 0 to 24 and the four
// stick axes in bits 25 to 28 (the index of their analog entries). Code asks for logical
// inputs, which an input map translates into pad bits; entries 29 and 30 of a map are bit
// masks for MaskInput, by which a handler hides what it consumed from the handlers after
// it. A device keeps the map that was current when it was created.
//
// Each device keeps two records: the working one that its read fills, and the published
// one that handlers read, copied from the working one at the end of every read.
//
// The platform's manager and pads (core/wii_input.h, core/wii_gamepad.h) fill the records
// from the console's remotes. Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/task.h"

namespace Inp {

enum DeviceType : uint32_t {
  kDeviceMouse = 0,
  kDeviceKeyboard = 1,
  kDeviceGamePad = 2,
};

// Pad bits: the bit numbers of the button words and the indexes of the analog entries.
enum PadBit : int {
  kPadTriangle = 0,
  kPadCircle = 1,
  kPadX = 2,
  kPadSquare = 3,
  kPadL1 = 4,
  kPadR1 = 5,
  kPadL2 = 6,
  kPadR2 = 7,
  kPadStart = 8,
  kPadSelect = 9,
  kPadL3 = 10,
  kPadR3 = 11,
  kPadLeft = 12,
  kPadRight = 13,
  kPadUp = 14,
  kPadDown = 15,
  kPadSystem = 16,
  kPadLeftStickLeft = 17,
  kPadLeftStickRight = 18,
  kPadLeftStickUp = 19,
  kPadLeftStickDown = 20,
  kPadRightStickLeft = 21,
  kPadRightStickRight = 22,
  kPadRightStickUp = 23,
  kPadRightStickDown = 24,
  kPadLeftStickX = 25,
  kPadLeftStickY = 26,
  kPadRightStickX = 27,
  kPadRightStickY = 28,
};

inline constexpr int kPadBitCount = 29;
// Bits 0 to 24 are buttons; bits 25 to 28 are axes.
inline constexpr int kPadButtonCount = 25;

// Logical inputs with names of their own; the others are named like their pad bits.
inline constexpr int kInputAccept = 0;
inline constexpr int kInputCancel = 1;
inline constexpr int kInputSquare = 2;
inline constexpr int kInputTriangle = 3;
// The two mask entries of an input map.
inline constexpr int kInputMaskAll = 29;
inline constexpr int kInputMaskDirections = 30;
inline constexpr int kInputMapSize = 31;

// checksum32 of the name of each pad bit ("triangle", "circle", ... "right_stick_y"), and
// of each logical input ("accept", "cancel", "square", "triangle", then the names of pad
// bits 4 to 28).
extern checksum32 BUTTON_MAP[kPadBitCount];
extern checksum32 INPUT_MAP[kPadBitCount];

// The default input map: logical 0 "accept" is pad bit 2, 1 "cancel" bit 1, 2 "square"
// bit 3, 3 "triangle" bit 0, the others their own bit; entry 29 masks bits 0 to 15 and the
// axes, entry 30 the direction pad and the axes.
extern const int s_input_map[kInputMapSize];

struct DeviceData {
  explicit DeviceData(DeviceType type_) : type(type_) {}

  DeviceType type;
};

// One analog axis, scaled to -1024..1024 (0 at rest).
struct AnalogData {
  // 0 within the dead zone, else the rest of the range rescaled to 0..1024 beyond it.
  int GetValue(int deadzone) const;
  // The value as -1..1, with the dead zone (a fraction of the range) cut out the same way.
  float GetAmount(float deadzone) const;

  uint8_t present = 0;  // 1 while the axis has a source on the current controller
  int32_t value = 0;
};

struct ButtonEvent {
  uint32_t time = 0;  // milliseconds of system time
  uint32_t makes = 0;
  uint32_t breaks = 0;
};

struct PadData : DeviceData {
  static constexpr int kEventCount = 30;

  PadData();

  // Zeroes everything from makes to the event index; the rumble fields stay.
  void Clear();
  // Clears the button bits of the mask (0 to 24) in makes, breaks, buttons and typomatic
  // makes, and empties the axes of its bits 25 to 28.
  void MaskInput(int mask);

  uint32_t makes;             // went down in the last read
  uint32_t breaks;            // went up in the last read
  uint32_t buttons;           // held at the last read
  uint32_t previous_buttons;  // held at the read before
  AnalogData analog[kPadBitCount];
  AnalogData previous_analog[kPadBitCount];
  uint32_t typomatic_makes;  // the makes plus the bits that auto-repeated
  // Per button bit the system time of its next repeat; 0 while it is not held.
  uint32_t repeat_deadlines[kPadBitCount];
  ButtonEvent events[kEventCount];  // one per read with a make or a break
  uint8_t event_index;              // where the next event goes
  float rumble_duration;            // seconds
  float rumble_elapsed;             // seconds; -1 while no timed rumble runs
};

// Modifier flags added to a scan code for Manager::GetAsciiCodeFromScanCode.
inline constexpr int kCapitalFlag = 1 << 28;
inline constexpr int kShiftFlag = 1 << 29;

// This platform makes no keyboard; the record is what its readers expect of one. Tables
// are indexed by PC scan code (set 1, extended keys with 0x80 added).
struct KeyboardData : DeviceData {
  static constexpr int kKeyCount = 256;
  static constexpr int kNoKey = -1;

  KeyboardData() : DeviceData(kDeviceKeyboard) {}

  // Empties the three key tables, so no later handler of the frame sees the keys.
  void ClearKeys();

  uint8_t pressed[kKeyCount] = {};   // went down in the last read
  uint8_t held[kKeyCount] = {};      // down at the last read
  uint8_t released[kKeyCount] = {};  // went up in the last read
  int32_t pending_key = kNoKey;      // the scan code of a typed key
  uint8_t shift = 0;
  uint8_t caps_lock = 0;
};

class Manager;

class BaseDevice : public Mem::Allocated {
 public:
  BaseDevice();
  // Leaves the manager's device list.
  virtual ~BaseDevice();
  BaseDevice(const BaseDevice&) = delete;
  BaseDevice& operator=(const BaseDevice&) = delete;

  virtual void Acquire() = 0;
  virtual void Unacquire() = 0;
  virtual void Validate() { valid_ = 1; }
  virtual void Invalidate() { valid_ = 0; }
  virtual bool IsValid() const { return valid_ == 1; }
  virtual void SetPort(unsigned char port) { port_ = port; }

  unsigned char GetPort() const { return port_; }
  // A suspended device is not read by the manager's task.
  bool IsSuspended() const { return suspended_ != 0; }
  void SetSuspended(bool suspended) { suspended_ = suspended ? 1 : 0; }
  // The input map the device was created with; may be null.
  const int* GetInputMap() const { return input_map_; }

 protected:
  // Fills the device's record from the controller.
  virtual void read_data() = 0;
  // Per-frame work after each read.
  virtual void update() {}

  const int* input_map_ = nullptr;

 private:
  friend class Manager;

  Link::Node<BaseDevice> node_{this};
  uint8_t valid_ = 0;
  uint8_t port_ = 0;
  uint8_t suspended_ = 0;
};

// A device over a record type: the published record that handlers read and the working
// record that the read fills and then publishes whole.
template <class T>
class Device : public BaseDevice {
 public:
  T& GetData() { return published_; }
  const T& GetData() const { return published_; }

 protected:
  void publish() { published_ = working_; }

  T published_;
  T working_;
};

class GamePad : public Device<PadData> {
 public:
  GamePad() = default;

  // Whether the pad bit of logical input `input` is set in the published record's makes,
  // breaks, buttons or typomatic makes. False without a map and for the mask entries.
  bool MakesTest(int input) const { return test(published_.makes, input); }
  bool BreaksTest(int input) const { return test(published_.breaks, input); }
  bool ButtonsTest(int input) const { return test(published_.buttons, input); }
  bool TypomaticMakesTest(int input) const { return test(published_.typomatic_makes, input); }

  // The published analog entry of the input's pad bit. A device without a map, or an input
  // that names no pad bit, gives an entry that is absent and at rest.
  const AnalogData* GetAnalog(int input) const;
  // Masks the published record with map entry `input` (29 or 30); nothing without a map.
  void MaskInput(int input);

  // Starts a rumble of `seconds` (0: until StopRumble); false when the controller cannot.
  bool Rumble(float strength, float seconds);
  void StopRumble();
  void SetDistParam(float play_radius, float sensitivity) {
    set_dist_param(play_radius, sensitivity);
  }

  virtual bool IsRumbleEnabled() const { return false; }

  // The remote's orientation (its translation row: the filtered pointer in pixels) and the
  // nunchuk's.
  const Math::Matrix& GetRemoteOrientation() const { return remote_orientation_; }
  const Math::Matrix& GetNunchukOrientation() const { return nunchuk_orientation_; }

 protected:
  // The rumble timer: stops a timed rumble once the game time since it started reaches
  // its duration.
  void update() override;

  virtual void rumble_start(float /*strength*/) {}
  virtual void rumble_stop() {}
  virtual void set_dist_param(float /*play_radius*/, float /*sensitivity*/) {}

  Math::Matrix remote_orientation_;
  Math::Matrix nunchuk_orientation_;

 private:
  // The map entry of a logical input, or -1 without a map or for an input outside it.
  int map_entry(int input) const;
  bool test(uint32_t bits, int input) const;
};

// Where the rumble timer reads the game time of a frame, in seconds.
using FrameTimeSource = float (*)();

class Manager : public Mem::Allocated {
 public:
  using Task = Tsk::Task<Manager>;

  // The platform's: opens the motion-recognition library and creates the manager in
  // g_Manager, or returns the one that exists; null when it cannot be made.
  static Manager* Setup();
  // The platform's: closes the motion-recognition library, deletes every device of the
  // list (and the platform's other devices) and the manager.
  static void Shutdown();

  virtual ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // A device of the type for the port, with the current input map; null for a type the
  // platform does not make.
  BaseDevice* CreateDevice(DeviceType type, unsigned char port);
  // Null selects the platform's default map. Devices keep the map they were made with.
  void SetInputMap(const int* map);
  const int* GetInputMap() const { return input_map_; }

  // The system task (priority 0xFFFFFFFF) that reads the devices each frame.
  Task& GetProcessDevicesTask() { return task_; }

  // The character of a scan code: bit 29 set gives the shifted one, else bit 28 the
  // capital, else the plain one; '?' for a code not in the table.
  static int GetAsciiCodeFromScanCode(int code);

  // The game clock's frame time, read by the rumble timers; none (time stands still)
  // until the game clock sets itself.
  static void SetFrameTimeSource(FrameTimeSource source) { s_frame_time = source; }
  static float GetFrameTime() { return s_frame_time ? s_frame_time() : 0.0f; }

  // The screen region the pointer lives in: {width, height, 0, 1} in pixels.
  static inline Math::Vector s_region{640.0f, 480.0f, 0.0f, 1.0f};

 protected:
  static constexpr unsigned int kProcessDevicesPriority = 0xFFFFFFFF;

  Manager();

  // The devices in order of creation.
  Link::List<BaseDevice>& devices() { return devices_; }
  // Appends the device at the end of the list, leaving any list it was in.
  void list_device(BaseDevice& device) { devices_.Append(&device.node_); }

  virtual void update_device_status() {}
  virtual BaseDevice* create_mouse() { return nullptr; }
  virtual BaseDevice* create_keyboard() { return nullptr; }
  virtual BaseDevice* create_gamepad(unsigned char /*port*/) { return nullptr; }
  virtual const int* default_map() { return nullptr; }

 private:
  static void s_process_devices(Task& task);

  static inline FrameTimeSource s_frame_time = nullptr;

  Task task_;
  Link::List<BaseDevice> devices_;
  const int* input_map_ = nullptr;
};

extern Manager* g_Manager;

}  // namespace Inp
