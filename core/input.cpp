/*
 * Implements the input layer. Before main it fills the name-checksum tables. Logical inputs go
 * through a device's input map to pad bits of its published record. The manager's task refreshes
 * device status, then reads and updates each valid, unsuspended device in list order. CreateDevice
 * hands each new device the current map pointer, so a later SetInputMap leaves existing devices
 * alone. Rumble timing lives in the working record and advances by the game clock's frame time.
 */
#include "core/input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace Inp {

namespace {

// clang-format off
constexpr const char* kButtonNames[kPadBitCount] = {
    "triangle", "circle", "x", "square", "L1", "R1", "L2", "R2", "start", "select", "L3", "R3",
    "left", "right", "up", "down", "system",
    "left_stick_left", "left_stick_right", "left_stick_up", "left_stick_down",
    "right_stick_left", "right_stick_right", "right_stick_up", "right_stick_down",
    "left_stick_x", "left_stick_y", "right_stick_x", "right_stick_y",
};
// clang-format on

constexpr const char* kLogicalNames[4] = {"accept", "cancel", "square", "triangle"};

// Runs before main; the checksum's tables are constant data, so the order of static
// construction does not matter.
struct NameTables {
  NameTables() {
    for (int i = 0; i < kPadBitCount; ++i) {
      BUTTON_MAP[i] = Crc::GenerateCRCFromString(kButtonNames[i]);
      // Only the first four entries differ: INPUT_MAP[0] is the checksum of "accept" while
      // BUTTON_MAP[0] is that of "triangle"; from entry 4 on both tables agree.
      INPUT_MAP[i] = Crc::GenerateCRCFromString(i < 4 ? kLogicalNames[i] : kButtonNames[i]);
    }
  }
};

const NameTables s_name_tables;

// Scan code, plain character, with bit 28 (capitals), with bit 29 (shifted).
struct CharRow {
  uint8_t code;
  char plain;
  char capital;
  char shifted;
};

// Searched linearly, first match wins; letters give a capital for either flag, other keys change
// only with the shift flag.
constexpr CharRow kCharMap[] = {
    {0x1a, '[', '[', '{'}, {0x1b, ']', ']', '}'},   {0x34, '.', '.', '>'}, {0x33, ',', ',', '<'},
    {0x39, ' ', ' ', ' '}, {0x1e, 'a', 'A', 'A'},   {0x30, 'b', 'B', 'B'}, {0x2e, 'c', 'C', 'C'},
    {0x20, 'd', 'D', 'D'}, {0x12, 'e', 'E', 'E'},   {0x21, 'f', 'F', 'F'}, {0x22, 'g', 'G', 'G'},
    {0x23, 'h', 'H', 'H'}, {0x17, 'i', 'I', 'I'},   {0x24, 'j', 'J', 'J'}, {0x25, 'k', 'K', 'K'},
    {0x26, 'l', 'L', 'L'}, {0x32, 'm', 'M', 'M'},   {0x31, 'n', 'N', 'N'}, {0x18, 'o', 'O', 'O'},
    {0x19, 'p', 'P', 'P'}, {0x10, 'q', 'Q', 'Q'},   {0x13, 'r', 'R', 'R'}, {0x1f, 's', 'S', 'S'},
    {0x14, 't', 'T', 'T'}, {0x16, 'u', 'U', 'U'},   {0x2f, 'v', 'V', 'V'}, {0x11, 'w', 'W', 'W'},
    {0x2d, 'x', 'X', 'X'}, {0x15, 'y', 'Y', 'Y'},   {0x2c, 'z', 'Z', 'Z'}, {0x02, '1', '1', '!'},
    {0x03, '2', '2', '@'}, {0x04, '3', '3', '#'},   {0x05, '4', '4', '$'}, {0x06, '5', '5', '%'},
    {0x07, '6', '6', '^'}, {0x08, '7', '7', '&'},   {0x09, '8', '8', '*'}, {0x0a, '9', '9', '('},
    {0x0b, '0', '0', ')'}, {0x0c, '-', '-', '_'},   {0x0d, '=', '=', '+'}, {0x2b, '\\', '\\', '|'},
    {0x35, '/', '/', '?'}, {0x28, '\'', '\'', '"'}, {0x27, ';', ';', ':'}, {0x29, '`', '`', '~'},
};

// Given out for the axes of a device that has none.
constexpr AnalogData kNoAxis{};

}  // namespace

checksum32 BUTTON_MAP[kPadBitCount];
checksum32 INPUT_MAP[kPadBitCount];

// clang-format off
const int s_input_map[kInputMapSize] = {
    kPadX, kPadCircle, kPadSquare, kPadTriangle,  // accept, cancel, square, triangle
    4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,  // the others: each its own bit
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
    0x1E00FFFF,  // bits 0 to 15 and the axes
    0x1E00F000,  // the direction pad and the axes
};
// clang-format on

Manager* g_Manager = nullptr;

// ---- AnalogData ----

int AnalogData::GetValue(int deadzone) const {
  // Taking the magnitude in 64 bits keeps INT32_MIN representable.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
  if (magnitude <= deadzone) return 0;
  const int64_t range = 1024 - static_cast<int64_t>(deadzone);
  if (range <= 0) return 0;  // a dead zone of the whole range
  // With dead zone 128 and value -600: magnitude 600, range 896, (472 * 1024) / 896 = 539,
  // returned as -539.
  const int64_t scaled = (magnitude - deadzone) * 1024 / range;
  return static_cast<int>(value < 0 ? -scaled : scaled);
}

float AnalogData::GetAmount(float deadzone) const {
  // GetValue(0) returns the raw value, so amount is simply value / 1024.
  const float amount = static_cast<float>(GetValue(0)) * (1.0f / 1024.0f);
  if (std::abs(amount) <= deadzone) return 0.0f;
  // A negative dead zone also lands here, since no magnitude is at or below it.
  if (deadzone < 0.000001f) return amount;
  // With dead zone 0.25, amount 0.5 becomes 0.25 / 0.75 = 0.333.
  if (amount > 0.0f) return (amount - deadzone) / (1.0f - deadzone);
  return (amount + deadzone) / (1.0f - deadzone);
}

// ---- PadData ----

PadData::PadData() : DeviceData(kDeviceGamePad) {
  // Clear leaves the rumble fields, so they are set here; elapsed -1 means no timed rumble runs.
  Clear();
  rumble_duration = 0.0f;
  rumble_elapsed = -1.0f;
}

void KeyboardData::ClearKeys() {
  // pending_key, shift and caps_lock are left as they are.
  std::fill(std::begin(pressed), std::end(pressed), 0);
  std::fill(std::begin(held), std::end(held), 0);
  std::fill(std::begin(released), std::end(released), 0);
}

void PadData::Clear() {
  makes = 0;
  breaks = 0;
  buttons = 0;
  previous_buttons = 0;
  for (AnalogData& entry : analog) entry = {};
  for (AnalogData& entry : previous_analog) entry = {};
  typomatic_makes = 0;
  for (uint32_t& deadline : repeat_deadlines) deadline = 0;
  for (ButtonEvent& event : events) event = {};
  event_index = 0;
}

void PadData::MaskInput(int mask) {
  const uint32_t bits = static_cast<uint32_t>(mask);
  // Bits 0 to 24 touch the button words; mask 0x1E00F000 clears bits 12 to 15 there and empties
  // axes 25 to 28.
  const uint32_t buttons_masked = bits & ((1u << kPadButtonCount) - 1);
  makes &= ~buttons_masked;
  breaks &= ~buttons_masked;
  buttons &= ~buttons_masked;
  typomatic_makes &= ~buttons_masked;
  for (int bit = kPadButtonCount; bit < kPadBitCount; ++bit) {
    // previous_buttons and previous_analog keep their values.
    if (bits & (1u << bit)) analog[bit] = {};
  }
}

// ---- BaseDevice ----

BaseDevice::BaseDevice() = default;

BaseDevice::~BaseDevice() = default;  // the node unlinks itself

// ---- GamePad ----

int GamePad::map_entry(int input) const {
  if (input_map_ == nullptr || input < 0 || input >= kInputMapSize) return -1;
  return input_map_[input];
}

bool GamePad::test(uint32_t bits, int input) const {
  const int bit = map_entry(input);
  // Mask entries lie above bit 31, so they give false here instead of an out-of-range shift.
  if (bit < 0 || bit >= 32) return false;
  return (bits >> bit & 1u) != 0;
}

const AnalogData* GamePad::GetAnalog(int input) const {
  const int bit = map_entry(input);
  // The static kNoAxis means callers always get a non-null entry to read.
  if (bit < 0 || bit >= kPadBitCount) return &kNoAxis;
  return &published_.analog[bit];
}

void GamePad::MaskInput(int input) {
  if (input_map_ == nullptr || input < 0 || input >= kInputMapSize) return;
  // The entry is applied as a bit mask, not a bit number; entries 29 and 30 hold the masks.
  published_.MaskInput(input_map_[input]);
}

bool GamePad::Rumble(float strength, float seconds) {
  if (!IsRumbleEnabled()) return false;
  // The timer state goes into the working record, which the read publishes; update advances it.
  working_.rumble_duration = seconds;
  working_.rumble_elapsed = 0.0f;
  rumble_start(strength);
  return true;
}

void GamePad::StopRumble() {
  working_.rumble_elapsed = -1.0f;
  rumble_stop();
}

void GamePad::update() {
  // Zero duration leaves the rumble running untimed; the negated compare also treats NaN that way.
  if (working_.rumble_elapsed < 0.0f || !(working_.rumble_duration > 0.0f)) return;
  working_.rumble_elapsed += Manager::GetFrameTime();
  // With 1/60 s frames and a 0.5 s rumble, this stops it on the update whose total first reaches
  // 0.5, about the 30th.
  if (working_.rumble_elapsed >= working_.rumble_duration) StopRumble();
}

// ---- Manager ----

Manager::Manager() : task_(&s_process_devices, *this, kProcessDevicesPriority) {}

Manager::~Manager() = default;  // the list head detaches itself; the devices stay

BaseDevice* Manager::CreateDevice(DeviceType type, unsigned char port) {
  BaseDevice* device = nullptr;
  // A type outside the three leaves device null, as does a creator the platform does not override.
  switch (type) {
    case kDeviceMouse:
      device = create_mouse();
      break;
    case kDeviceKeyboard:
      device = create_keyboard();
      break;
    case kDeviceGamePad:
      device = create_gamepad(port);
      break;
  }
  if (device != nullptr) device->input_map_ = input_map_;
  return device;
}

// The base default_map returns null, so without a platform default the manager has no map and
// tests return false.
void Manager::SetInputMap(const int* map) { input_map_ = map != nullptr ? map : default_map(); }

int Manager::GetAsciiCodeFromScanCode(int code) {
  // Both flags are stripped before matching; 0x1e with kShiftFlag gives 'A', and shift wins when
  // both flags are set.
  const int bare = code & ~(kCapitalFlag | kShiftFlag);
  for (const CharRow& row : kCharMap) {
    if (row.code != bare) continue;
    if (code & kShiftFlag) return row.shifted;
    if (code & kCapitalFlag) return row.capital;
    return row.plain;
  }
  return '?';
}

void Manager::s_process_devices(Task& task) {
  Manager& manager = task.GetData();
  // Runs first, so validity and suspension are judged by this frame's status.
  manager.update_device_status();
  for (BaseDevice* device : manager.devices_) {
    if (!device->IsValid() || device->IsSuspended()) continue;
    // update runs only after a read, so a skipped device's rumble timer does not advance.
    device->read_data();
    device->update();
  }
}

}  // namespace Inp
