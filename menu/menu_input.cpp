/*
 * Turns one frame of pad or keyboard state into at most one menu event by scanning fixed tables in
 * priority order. Each pad row pairs an input index with an event and is tested through a
 * member-function pointer on the pad, and the first row that holds wins. Named keys are checked
 * before any pending character, which is then sent as a key event with its modifier bits.
 */
#include "menu/menu_input.h"

namespace Menu {
namespace {

struct PadRow {
  int input;
  Event event;
};

using PadTest = bool (Inp::GamePad::*)(int) const;

constexpr PadRow kRepeats[] = {
    {14, 0xbc6b118f}, {15, 0xe3006fc4}, {12, 0x85981897}, {13, 0x4b358aeb},  // up down left right
    {19, 0x1d46fe6b}, {20, 0xe9a707e8}, {17, 0x8f3f70bb}, {18, 0x79e74160},  // analog_...
};
constexpr PadRow kMakes[] = {
    {8, 0x6086aa70}, {9, 0xb40d153f}, {0, 0x67564079}, {1, 0xc00f2e53}, {2, 0x321c9756},
    {3, 0x20689278}, {5, 0x678e7b51}, {7, 0xfe872aeb}, {4, 0x2c2fd30f}, {6, 0xb52682b5},
};
constexpr PadRow kBreaks[] = {
    {0, 0x1e09f75a}, {1, 0xb0048e7c}, {2, 0x7f096973}, {3, 0x81c5be2f},
    {5, 0xf7669475}, {7, 0xceeba8b0}, {4, 0x3eed439b}, {6, 0x07607f5e},
};
constexpr PadRow kHeld[] = {
    {0, 0xa4017a36}, {1, 0x76a2f2b2}, {2, 0xe6d2e2c4}, {3, 0x84f133cc},
    {5, 0xf10005db}, {7, 0x77947775}, {4, 0x35cbe402}, {6, 0xb35f96ac},
};

// Rows are tried in table order, so an earlier row wins when several inputs hold. The event is
// written only on a match.
template <std::size_t N>
bool first_holding(const Inp::GamePad& pad, PadTest test, const PadRow (&rows)[N], Event& event) {
  for (const PadRow& row : rows) {
    if ((pad.*test)(row.input)) {
      event = row.event;
      return true;
    }
  }
  return false;
}

struct KeyRow {
  int key, keypad_key;
  Event event;
};

constexpr KeyRow kKeys[] = {
    {28, 156, 0x67564079},  // Enter: "selected"
    {1, 1, 0xc00f2e53},     // Escape: "backup"
    {205, 77, 0x4b358aeb},  // "right"
    {203, 75, 0x85981897},  // "left"
    {200, 72, 0xbc6b118f},  // "up"
    {208, 80, 0xe3006fc4},  // "down"
    {201, 73, 0x0353b295},  // "pg_up"
    {209, 81, 0x1cf2d875},  // "pg_down"
};

}  // namespace

bool ChoosePadEvent(const Inp::GamePad& pad, Event& event) {
  // Short-circuit evaluation stops at the first table that matches, so an auto-repeating direction
  // outranks any make, break or held button in the same frame.
  return first_holding(pad, &Inp::GamePad::TypomaticMakesTest, kRepeats, event) ||
         first_holding(pad, &Inp::GamePad::MakesTest, kMakes, event) ||
         first_holding(pad, &Inp::GamePad::BreaksTest, kBreaks, event) ||
         first_holding(pad, &Inp::GamePad::ButtonsTest, kHeld, event);
}

bool ChooseKeyEvent(const Inp::KeyboardData& keyboard, Event& event, int& data) {
  for (const KeyRow& row : kKeys) {
    // The main key index or its keypad twin triggers the row. Named keys always carry data 0.
    if (keyboard.pressed[row.key] != 0 || keyboard.pressed[row.keypad_key] != 0) {
      event = row.event;
      data = 0;
      return true;
    }
  }
  if (keyboard.pending_key == Inp::KeyboardData::kNoKey) {
    return false;
  }
  event = kEventKey;
  // The pending key keeps its own bits and gains the flags, for example key 30 with shift down
  // gives 30 | kKeyShiftBit.
  data = keyboard.pending_key | (keyboard.shift != 0 ? kKeyShiftBit : 0) |
         (keyboard.caps_lock != 0 ? kKeyCapsLockBit : 0);
  return true;
}

}  // namespace Menu
