#pragma once
// How one frame of pad or keyboard state becomes at most one menu event.

#include "core/input.h"
#include "menu/menu_names.h"

namespace Menu {

inline constexpr Event kEventAnalog = 0x58736a3e;
inline constexpr Event kEventKey = 0x756f5456;
// The modifier bits of a "key" event's data, those the input layer's character table reads.
inline constexpr int kKeyShiftBit = Inp::kShiftFlag;
inline constexpr int kKeyCapsLockBit = Inp::kCapitalFlag;

// The first test that holds, in order: auto-repeat of the directions, makes, breaks, held
// buttons. False when none does.
bool ChoosePadEvent(const Inp::GamePad& pad, Event& event);
// Enter, Escape, the arrows and page keys (or their keypad twins), then a pending key with
// its modifier bits as data. False when none is down.
bool ChooseKeyEvent(const Inp::KeyboardData& keyboard, Event& event, int& data);

}  // namespace Menu
