#pragma once
// The input element connects its object to a pad. A local element puts an input handler on
// a pad's server; from then on its manager reads the pad for it once a frame: the object
// hears "input_received" with the pad's data, and every entry of the element's button and
// analog command maps whose condition holds sends its command, a message named in the
// description, to the object. Scripts ask the element about single inputs through its
// member functions.
//
// Inputs are named as the pad bits of Inp::BUTTON_MAP ("x", "L1", "left_stick_x", ...):
// the position of the name is the input's bit in the pad data and its analog entry. A
// name the table lacks (a logical name such as "accept") names no input.

#include <cstdint>

#include "core/crc.h"
#include "core/input.h"
#include "core/mim.h"
#include "obj/element.h"
#include "obj/element_manager.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

// A combination of up to four buttons, each with the status it must have, and the message
// sent while the combination holds.
struct ButtonCommandMapEntry {
  static constexpr int kSlots = 4;

  // "combination" (at most four {"button", "status"} structs) and "command".
  ButtonCommandMapEntry& operator=(const Qel::HBHandle<Qel::StructInterface>& description);
  // Every slot meets its status: "pressed", "released", "down" or "up"; a slot with any
  // other status, 0 included, has no condition.
  bool IsValidCombination(const Inp::PadData& pad) const;

  uint32_t buttons[kSlots] = {};
  checksum32 statuses[kSlots] = {};
  checksum32 command = 0;
  // Never filled: every command that holds is sent as a message.
  void (*process)() = nullptr;
};

// One or two stick axes, a range of the stick's magnitude and the message sent while the
// magnitude lies in the range.
struct AnalogCommandMapEntry {
  static constexpr uint32_t kNoAxis = 255;

  // "axis_1", "axis_2" (axis names), "magnitude_range" ([minimum, maximum]) and "command".
  AnalogCommandMapEntry& operator=(const Qel::HBHandle<Qel::StructInterface>& description);
  // minimum <= magnitude <= maximum, the magnitude of the two axes' amounts limited to 1.
  bool IsValidCombination(const Inp::PadData& pad) const;

  uint32_t axis_1 = kNoAxis;
  uint32_t axis_2 = kNoAxis;
  float magnitude_min = 0.0f;
  float magnitude_max = 0.0f;
  checksum32 command = 0;
  void (*process)() = nullptr;
};

// The input number of an axis name: 25 to 28 for the four stick axes, 0 for any other name.
uint32_t s_analog_crc_to_analog_id(checksum32 name);

class InputElement : public Element {
 public:
  using Handler = Mim::Handler<InputElement>;

  static constexpr checksum32 kType = 0x27D7CD28;           // "input"
  static constexpr checksum32 kBaseType = 0xABA93806;       // "input_element"
  static constexpr checksum32 kInputReceived = 0xADE21211;  // "input_received"
  // The input-handler server of the pad on channel 0.
  static constexpr Mim::DeviceID kDefaultDevice = Mim::GamePadServer(0);
  static constexpr float kDefaultHoldTime = 5000.0f;  // milliseconds

  static Element* s_Create() { return new InputElement; }

  InputElement() = default;
  ~InputElement() override;

  // The copy shares the device only: it has no handler and no command maps.
  Element* Clone() const override;
  checksum32 GetBaseName() const override { return kBaseType; }
  checksum32 GetDerivedName() const override { return kType; }
  // Takes the handler out and pauses the element, so nothing reads the pad for it.
  void Stop() override;
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // "local" (with "device"), "button_command_map" and "analog_command_map". Always true.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  // Replaces any handler with a new one on the device's server.
  void SetInputHandler(Mim::DeviceID device, Handler::Code code, unsigned int priority);
  void ClearInputHandler();
  // The handler's code: takes the pad of the handler's server.
  static void s_handle_gamepad(Handler& handler);

  // The object hears "input_received" with the pad data, then every command that holds.
  void ReadInput();
  bool InputIsDown(checksum32 input) const;
  // The pad's record; only with a device.
  const Inp::PadData& GetPadData() const { return device_->GetData(); }

  Inp::GamePad* GetDevice() const { return device_; }
  Handler* GetHandler() const { return handler_; }
  int32_t GetButtonCommandCount() const { return button_count_; }
  int32_t GetAnalogCommandCount() const { return analog_count_; }

 private:
  using MemberFunction = void (InputElement::*)(const Qel::HBHandle<Qel::StructInterface>& params,
                                                Qel::Variant& result) const;
  // What a pad-reading function answers without a device.
  enum class Unread { kFalse, kZero, kUnset };
  struct MemberFunctionRow {
    const char* name;
    MemberFunction call;
    Unread without_device;
  };
  static const MemberFunctionRow kMemberFunctions[];

  void read_command_maps(const Qel::HBHandle<Qel::StructInterface>& description);
  void send(checksum32 message_id);

  // The member functions that read the pad; each runs only with a device.
  void input_was_pressed(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void input_was_released(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void input_was_held(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void get_input_value(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void get_normalized_input_value(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void input_is_greater_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void input_is_less_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void absolute_input_is_greater_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void absolute_input_is_less_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void magnitude_is_greater_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;
  void magnitude_is_less_than(const Qel::HBHandle<Qel::StructInterface>& params, Qel::Variant& result) const;

  // The analog entry of the input named by "button", when the pad data has one.
  const Inp::AnalogData* named_analog(const Qel::HBHandle<Qel::StructInterface>& params) const;
  // The magnitude of the analog values of the inputs named by "axis1" and "axis2".
  float named_magnitude(const Qel::HBHandle<Qel::StructInterface>& params) const;

  Handler* handler_ = nullptr;  // owned
  Inp::GamePad* device_ = nullptr;
  ButtonCommandMapEntry* button_map_ = nullptr;  // owned
  int32_t button_count_ = 0;
  AnalogCommandMapEntry* analog_map_ = nullptr;  // owned
  int32_t analog_count_ = 0;
};

class InputElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 88;
  static constexpr uint32_t kCount = 16;

  InputElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);

  // Reads the pad for every active element that has a device.
  void Update() override;
};

// Registers the type "input" with the element factory: its manager (order 88, a pool of 16
// elements, no category) joins the object manager's update list. False, with nothing kept,
// when the type is registered already.
bool RegisterInputElement();

}  // namespace Obj
