#pragma once
// Checksums of the names the menu tree compares against: justifications, the events the
// menu system sends itself, and the element type names of the manager's factory.

#include "core/crc.h"

namespace Menu {

// checksum32 of "left", "center", "right" (horizontal) or "top", "center", "bottom".
using Justification = checksum32;
// checksum32 of an event name.
using Event = checksum32;

namespace Names {

inline constexpr Justification kLeft = 0x85981897;
inline constexpr Justification kCenter = 0xbf0f14db;
inline constexpr Justification kRight = 0x4b358aeb;
inline constexpr Justification kTop = 0xe126e035;
inline constexpr Justification kBottom = 0x76a08d5b;

inline constexpr Event kFocus = 0x9d3fb516;
inline constexpr Event kUnfocus = 0x4adf0cd3;
inline constexpr Event kSelected = 0x67564079;

inline constexpr checksum32 kScreen = 0x20b39ecf;
inline constexpr checksum32 kPanel = 0x5d522cf0;
inline constexpr checksum32 kPanelChoice = 0xca50d62f;
inline constexpr checksum32 kText = 0xc4745838;
inline constexpr checksum32 kMenu = 0x82fac56c;

}  // namespace Names
}  // namespace Menu
