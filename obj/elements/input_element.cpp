/*
 * Turns a game pad's state into messages and script answers for an object. A local element gets a
 * Mim input handler that stores the current pad in device_. Each manager Update, or a script's
 * "UpdateInput", calls ReadInput, which first notifies the owner with the raw pad data and then
 * sends the command of each button-map and analog-map entry whose condition holds. Both maps are
 * built from the element's description arrays. Script queries arrive through CallMemberFunction,
 * which dispatches on the name's checksum and uses the row's Unread rule when there is no device.
 */
#include "obj/elements/input_element.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/system_time.h"
#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "script/vm/qelvm_array.h"

namespace Obj {

namespace {

// Every key and member name is compared by checksum, never by text.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// The position of the name in Inp::BUTTON_MAP, or -1.
int find_input(checksum32 name) {
  // The first match wins, so a name listed twice in BUTTON_MAP resolves to the lower index.
  for (int input = 0; input < Inp::kPadBitCount; ++input) {
    if (Inp::BUTTON_MAP[input] == name) return input;
  }
  return -1;
}

// The bound check keeps the shift under 32, which would otherwise be undefined for uint32_t:
// bit_set(0x5, 2) is true and bit_set(bits, 40) is false.
bool bit_set(uint32_t bits, uint32_t input) { return input < 32 && (bits >> input & 1u) != 0; }

// The struct at an array's index, or null.
Qel::HBHandle<Qel::StructInterface> struct_at(const Qel::HBHandle<Qel::ArrayInterface>& array, int index) {
  Qel::Variant entry;
  Qel::HBHandle<Qel::StructInterface> entry_struct;
  // When the index has no value, the empty handle is returned and callers skip the entry.
  if (array->GetValueByIndex(index, entry)) entry.Get(entry_struct);
  return entry_struct;
}

// The array under the key and its entry count; 0 without one.
int array_of(const Qel::HBHandle<Qel::StructInterface>& description, const char* key,
             Qel::HBHandle<Qel::ArrayInterface>& array) {
  if (!Description::Get(description, crc(key), array) || !array) return 0;
  // A missing key or an empty handle gives 0, and a negative entry count is clamped to 0.
  return std::max(array->Entries(), 0);
}

// A freshly made map of `count` entries, each set from its struct (non-structs keep their
// defaults); null for none or when memory is short.
template <class Entry>
Entry* read_map(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, int32_t& count) {
  Qel::HBHandle<Qel::ArrayInterface> array;
  count = array_of(description, key, array);
  // No entries means no allocation, and the map pointer is null.
  if (count == 0) return nullptr;
  Entry* map = Mem::NewArray<Entry>(static_cast<size_t>(count));
  if (map == nullptr) {
    // Resetting the count keeps loops bounded by it from indexing the null map.
    count = 0;
    return nullptr;
  }
  for (int index = 0; index < count; ++index) {
    Qel::HBHandle<Qel::StructInterface> entry = struct_at(array, index);
    // Each entry converts itself through its operator= that takes a struct handle.
    if (entry) map[index] = entry;
  }
  return map;
}

// The analog entry of the input, when the pad data has one for it.
const Inp::AnalogData* present_analog(const Inp::PadData& pad, uint32_t input) {
  if (input >= static_cast<uint32_t>(Inp::kPadBitCount) || pad.analog[input].present == 0) return nullptr;
  return &pad.analog[input];
}

int64_t magnitude_of(const Inp::AnalogData* analog) { return std::abs(static_cast<int64_t>(analog->GetValue(0))); }

float amount_of(const Inp::PadData& pad, uint32_t axis) {
  const Inp::AnalogData* analog = present_analog(pad, axis);
  return analog != nullptr ? analog->GetAmount(0.0f) : 0.0f;
}

// "value" of the params as an integer, 0 without one.
int int_value(const Qel::HBHandle<Qel::StructInterface>& params) {
  int value = 0;
  Description::Get(params, crc("value"), value);
  return value;
}

}  // namespace

// ---- Command map entries ----

ButtonCommandMapEntry& ButtonCommandMapEntry::operator=(const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::HBHandle<Qel::ArrayInterface> combination;
  // Entries beyond kSlots are ignored. Slots that are skipped below keep whatever button and
  // status they had before.
  const int count = std::min(array_of(description, "combination", combination), kSlots);
  for (int slot = 0; slot < count; ++slot) {
    Qel::HBHandle<Qel::StructInterface> button = struct_at(combination, slot);
    checksum32 name = 0;
    if (!Description::GetIdentCRC(button, crc("button"), name)) continue;
    const int input = find_input(name);
    if (input < 0) continue;  // no condition in this slot
    buttons[slot] = static_cast<uint32_t>(input);
    // Cleared before the read, so a slot without "status" does not keep a status from earlier.
    statuses[slot] = 0;
    Description::GetIdentCRC(button, crc("status"), statuses[slot]);
  }
  // When "command" is missing, the previous command is left as it was.
  Description::GetIdentCRC(description, crc("command"), command);
  return *this;
}

bool ButtonCommandMapEntry::IsValidCombination(const Inp::PadData& pad) const {
  // The four checksums are computed once, on the first call.
  static const checksum32 pressed = crc("pressed");
  static const checksum32 released = crc("released");
  static const checksum32 down = crc("down");
  static const checksum32 up = crc("up");
  // All slots must pass, and a slot whose status is none of the four adds no condition. For "down"
  // A plus "pressed" B, the result is true only when A's bit is in buttons and B's bit is in
  // makes.
  for (int slot = 0; slot < kSlots; ++slot) {
    const checksum32 status = statuses[slot];
    const uint32_t button = buttons[slot];
    if (status == pressed && !bit_set(pad.makes, button)) return false;
    if (status == released && !bit_set(pad.breaks, button)) return false;
    if (status == down && !bit_set(pad.buttons, button)) return false;
    if (status == up && bit_set(pad.buttons, button)) return false;
  }
  return true;
}

uint32_t s_analog_crc_to_analog_id(checksum32 name) {
  static const checksum32 names[] = {crc("left_stick_x"), crc("left_stick_y"), crc("right_stick_x"),
                                     crc("right_stick_y")};
  static constexpr uint32_t ids[] = {Inp::kPadLeftStickX, Inp::kPadLeftStickY, Inp::kPadRightStickX,
                                     Inp::kPadRightStickY};
  for (size_t index = 0; index < std::size(names); ++index) {
    if (names[index] == name) return ids[index];
  }
  // Unknown axis names map to 0.
  return 0;
}

AnalogCommandMapEntry& AnalogCommandMapEntry::operator=(const Qel::HBHandle<Qel::StructInterface>& description) {
  checksum32 axis = 0;
  // Each axis changes only when its key is present. The local axis is reused for both reads.
  if (Description::GetIdentCRC(description, crc("axis_1"), axis)) axis_1 = s_analog_crc_to_analog_id(axis);
  if (Description::GetIdentCRC(description, crc("axis_2"), axis)) axis_2 = s_analog_crc_to_analog_id(axis);
  float range[2] = {0.0f, 0.0f};
  // Both bounds are set only when at least two numbers are read; otherwise the range stays as it
  // was.
  if (Description::GetNumbers(description, crc("magnitude_range"), range, 2) > 1) {
    magnitude_min = range[0];
    magnitude_max = range[1];
  }
  Description::GetIdentCRC(description, crc("command"), command);
  return *this;
}

bool AnalogCommandMapEntry::IsValidCombination(const Inp::PadData& pad) const {
  const float x = axis_1 != kNoAxis ? amount_of(pad, axis_1) : 0.0f;
  const float y = axis_2 != kNoAxis ? amount_of(pad, axis_2) : 0.0f;
  // Missing axes count as 0, and the length is clamped to 1. For x=0.9 and y=0.9 the length is
  // about 1.27, so 1.0 is used and a maximum of 1 still accepts a full diagonal. Both bounds are
  // inclusive.
  const float magnitude = std::min(std::sqrt(x * x + y * y), 1.0f);
  return magnitude_min <= magnitude && magnitude <= magnitude_max;
}

// ---- The element ----

const InputElement::MemberFunctionRow InputElement::kMemberFunctions[] = {
    {"InputWasPressed", &InputElement::input_was_pressed, Unread::kFalse},
    {"InputWasReleased", &InputElement::input_was_released, Unread::kFalse},
    {"InputWasHeld", &InputElement::input_was_held, Unread::kFalse},
    {"GetInputValue", &InputElement::get_input_value, Unread::kUnset},
    {"GetNormalizedInputValue", &InputElement::get_normalized_input_value, Unread::kUnset},
    {"InputIsGreaterThan", &InputElement::input_is_greater_than, Unread::kFalse},
    {"InputIsLessThan", &InputElement::input_is_less_than, Unread::kZero},
    {"AbsoluteInputIsGreaterThan", &InputElement::absolute_input_is_greater_than, Unread::kFalse},
    {"AbsoluteInputIsLessThan", &InputElement::absolute_input_is_less_than, Unread::kFalse},
    {"MagnitudeIsGreaterThan", &InputElement::magnitude_is_greater_than, Unread::kFalse},
    {"MagnitudeIsLessThan", &InputElement::magnitude_is_less_than, Unread::kZero},
};

InputElement::~InputElement() {
  // The handler is deleted before the maps, so it cannot run against a half-destroyed element.
  ClearInputHandler();
  Mem::DeleteArray(button_map_);
  Mem::DeleteArray(analog_map_);
}

Element* InputElement::Clone() const {
  InputElement* copy = CloneInPool(*this, kType);
  // If the pool gives no copy, null is returned; otherwise the copy reads the same pad pointer.
  if (copy != nullptr) copy->device_ = device_;
  return copy;
}

void InputElement::Stop() {
  // Without its handler, the element no longer has device_ updated.
  ClearInputHandler();
  Pause();
}

bool InputElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  bool local = false;
  // Only a local element whose "local" is true gets a handler, at priority 0. "device" is optional
  // and defaults to kDefaultDevice.
  if (Description::Get(description, crc("local"), local) && local) {
    int device = kDefaultDevice;
    Description::Get(description, crc("device"), device);
    SetInputHandler(device, &s_handle_gamepad, 0);
  }
  // The maps are read for local and non-local elements alike, and Initialize always succeeds.
  read_command_maps(description);
  return true;
}

void InputElement::read_command_maps(const Qel::HBHandle<Qel::StructInterface>& description) {
  // The old maps are freed first, so re-initializing does not leak them; read_map then sets both
  // counts.
  Mem::DeleteArray(button_map_);
  Mem::DeleteArray(analog_map_);
  button_map_ = read_map<ButtonCommandMapEntry>(description, "button_command_map", button_count_);
  analog_map_ = read_map<AnalogCommandMapEntry>(description, "analog_command_map", analog_count_);
}

void InputElement::SetInputHandler(int device, Handler::Code code, unsigned int priority) {
  // Clearing first leaves at most one handler per element.
  ClearInputHandler();
  handler_ = new Handler(priority, device, code, *this);
  if (handler_ != nullptr && Mim::g_Manager != nullptr) Mim::g_Manager->AddHandler(*handler_);
}

void InputElement::ClearInputHandler() {
  delete handler_;
  handler_ = nullptr;
}

// Stores the handler's current game pad each time it runs; ReadInput and the queries read from it.
void InputElement::s_handle_gamepad(Handler& handler) { handler.GetData().device_ = handler.GetGamePad(); }

void InputElement::send(checksum32 message_id) {
  if (GetOwner() == nullptr) return;
  NullGameMessage message(message_id);
  GetOwner()->Notify(message, false);
}

void InputElement::ReadInput() {
  // Without a device, neither the owner notification nor any command is sent.
  if (device_ == nullptr) return;
  const Inp::PadData& pad = GetPadData();
  if (GetOwner() != nullptr) {
    // The owner sees kInputReceived with the raw pad data before any command message. The
    // const_cast is there because the message takes a non-const pointer.
    UserPointerGameMessage received(kInputReceived, const_cast<Inp::PadData*>(&pad));
    GetOwner()->Notify(received, false);
  }
  for (int32_t index = 0; index < button_count_; ++index) {
    // Entries are checked in map order, and two matching entries with the same command send it
    // twice.
    if (button_map_[index].IsValidCombination(pad)) send(button_map_[index].command);
  }
  for (int32_t index = 0; index < analog_count_; ++index) {
    if (analog_map_[index].IsValidCombination(pad)) send(analog_map_[index].command);
  }
}

bool InputElement::InputIsDown(checksum32 input) const {
  if (device_ == nullptr) return false;
  // A name not found in BUTTON_MAP is reported as not down.
  const int bit = find_input(input);
  return bit >= 0 && bit_set(GetPadData().buttons, static_cast<uint32_t>(bit));
}

bool InputElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                      Qel::Variant& result) {
  checksum32 button = 0;
  if (name == crc("InputIsDown") || name == crc("InputIsUp")) {
    Description::GetIdentCRC(params, crc("button"), button);
    // "InputIsUp" is the negation: it is true when the button is not down, including when there is
    // no device.
    result = InputIsDown(button) == (name == crc("InputIsDown"));
    return true;
  }
  if (name == crc("UpdateInput")) {
    // Lets a script read the pad outside the manager's Update, which sends the messages again.
    ReadInput();
    return true;
  }
  // Without a device, kFalse rows give false, kZero rows give 0 and kUnset rows leave result
  // untouched. A name in no row returns false so the caller can handle it.
  for (const MemberFunctionRow& row : kMemberFunctions) {
    if (name != crc(row.name)) continue;
    if (device_ != nullptr) {
      (this->*row.call)(params, result);
    } else if (row.without_device == Unread::kFalse) {
      result = false;
    } else if (row.without_device == Unread::kZero) {
      result = 0;
    }
    return true;
  }
  return false;
}

// ---- Member functions that read the pad ----

namespace {

int named_input(const Qel::HBHandle<Qel::StructInterface>& params, const char* key) {
  checksum32 name = 0;
  // Gives -1 when the key is missing or the name is not in BUTTON_MAP.
  if (!Description::GetIdentCRC(params, crc(key), name)) return -1;
  return find_input(name);
}

bool named_bit_set(const Qel::HBHandle<Qel::StructInterface>& params, uint32_t bits) {
  const int input = named_input(params, "button");
  return input >= 0 && bit_set(bits, static_cast<uint32_t>(input));
}

}  // namespace

const Inp::AnalogData* InputElement::named_analog(const Qel::HBHandle<Qel::StructInterface>& params) const {
  const int input = named_input(params, "button");
  // Null when the name is missing or unmapped, or when the pad has no analog data for that input.
  return input >= 0 ? present_analog(GetPadData(), static_cast<uint32_t>(input)) : nullptr;
}

float InputElement::named_magnitude(const Qel::HBHandle<Qel::StructInterface>& params) const {
  checksum32 axes[2] = {0, 0};
  const bool named[2] = {Description::GetIdentCRC(params, crc("axis1"), axes[0]),
                         Description::GetIdentCRC(params, crc("axis2"), axes[1])};
  float sum = 0.0f;
  // Each input is counted once, even when axis1 and axis2 name the same one. Raw values are used,
  // not normalized amounts: 300 and 400 give 500.
  for (int input = 0; input < Inp::kPadBitCount; ++input) {
    const checksum32 name = Inp::BUTTON_MAP[input];
    if (!((named[0] && name == axes[0]) || (named[1] && name == axes[1]))) continue;
    const Inp::AnalogData* analog = present_analog(GetPadData(), static_cast<uint32_t>(input));
    if (analog == nullptr) continue;
    const float value = static_cast<float>(analog->GetValue(0));
    sum += value * value;
  }
  return std::sqrt(sum);
}

void InputElement::input_was_pressed(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const {
  result = named_bit_set(params, GetPadData().makes);
}

void InputElement::input_was_released(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const {
  result = named_bit_set(params, GetPadData().breaks);
}

// Held for at least "hold_time" milliseconds: the newest event of the pad's history that
// has the input going down is at least that old, and the input is still down.
void InputElement::input_was_held(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const {
  float hold_time = kDefaultHoldTime;
  Description::Get(params, crc("hold_time"), hold_time);
  const Inp::PadData& pad = GetPadData();
  const int input = named_input(params, "button");
  bool held = false;
  // Only an input that is still down can count as held.
  if (input >= 0 && bit_set(pad.buttons, static_cast<uint32_t>(input))) {
    constexpr int count = Inp::PadData::kEventCount;
    for (int back = 1; back <= count; ++back) {
      // The walk starts at the slot just before event_index and goes backwards: with 8 events and
      // event_index 2, it reads 1, 0, 7, 6 and so on. Adding count keeps the operand of %
      // non-negative.
      const Inp::ButtonEvent& event = pad.events[(pad.event_index + count - back) % count];
      if (!bit_set(event.makes, static_cast<uint32_t>(input))) continue;
      // The newest event in which the input goes down decides the result. If the history has no
      // such event, held stays false.
      held = static_cast<float>(Tmr::GetSystemTime() - event.time) >= hold_time;
      break;
    }
  }
  result = held;
}

void InputElement::get_input_value(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const {
  // With no analog data, result is left as it was.
  if (const Inp::AnalogData* analog = named_analog(params)) result = analog->GetValue(0);
}

void InputElement::get_normalized_input_value(const Qel::HBHandle<Qel::StructInterface>& params,
                                              Qel::Variant& result) const {
  const Inp::AnalogData* analog = named_analog(params);
  // A raw value of 512 gives 0.5.
  result = analog != nullptr ? static_cast<float>(analog->GetValue(0)) / 1024.0f : 0.0f;
}

void InputElement::input_is_greater_than(const Qel::HBHandle<Qel::StructInterface>& params,
                                         Qel::Variant& result) const {
  const Inp::AnalogData* analog = named_analog(params);
  // A missing "value" compares against 0.
  result = analog != nullptr && analog->GetValue(0) > int_value(params);
}

void InputElement::input_is_less_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const {
  const Inp::AnalogData* analog = named_analog(params);
  // Gives the integer 1 or 0 rather than a bool, matching this row's kZero fallback.
  result = analog != nullptr && analog->GetValue(0) < int_value(params) ? 1 : 0;
}

void InputElement::absolute_input_is_greater_than(const Qel::HBHandle<Qel::StructInterface>& params,
                                                  Qel::Variant& result) const {
  const Inp::AnalogData* analog = named_analog(params);
  // Taking the magnitudes in int64_t means the absolute value of the most negative int cannot
  // overflow. A value of -300 against 200 is true.
  result = analog != nullptr && magnitude_of(analog) > std::abs(static_cast<int64_t>(int_value(params)));
}

void InputElement::absolute_input_is_less_than(const Qel::HBHandle<Qel::StructInterface>& params,
                                               Qel::Variant& result) const {
  const Inp::AnalogData* analog = named_analog(params);
  result = analog != nullptr && magnitude_of(analog) < std::abs(static_cast<int64_t>(int_value(params)));
}

void InputElement::magnitude_is_greater_than(const Qel::HBHandle<Qel::StructInterface>& params,
                                             Qel::Variant& result) const {
  float value = 0.0f;
  Description::Get(params, crc("value"), value);
  // The sign of "value" is ignored, so -2 and 2 give the same test.
  result = named_magnitude(params) > std::abs(value);
}

void InputElement::magnitude_is_less_than(const Qel::HBHandle<Qel::StructInterface>& params,
                                          Qel::Variant& result) const {
  float value = 0.0f;
  Description::Get(params, crc("value"), value);
  result = named_magnitude(params) < std::abs(value) ? 1 : 0;
}

// ---- The manager ----

InputElementManager::InputElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(name, size, "InputElement");
  Initialize();
}

void InputElementManager::Update() {
  // Every active element reads its pad once per update, in pool order.
  ForEachActive<InputElement>([](InputElement& element) { element.ReadInput(); });
}

bool RegisterInputElement() {
  // Returns false when there is no element factory; otherwise returns the result of the
  // registration.
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"input", &InputElement::s_Create, &CreateManager<InputElementManager>,
                                     InputElementManager::kOrder, sizeof(InputElement), InputElementManager::kCount,
                                     nullptr});
}

}  // namespace Obj
