#pragma once
// The territory and language the program runs in, as checksum32 identifiers.

#include "core/crc.h"

namespace Config {

using Territory = checksum32;
using Language = checksum32;

inline constexpr Territory territory_europe = 0xB76CA721;         // "europe"
inline constexpr Territory territory_north_america = 0x5625C216;  // "north_america"

inline constexpr Language language_english = 0xD37CFDFF;      // "english"
inline constexpr Language language_german = 0x5DCBBF5E;       // "german"
inline constexpr Language language_french = 0x508A31A1;       // "french"
inline constexpr Language language_spanish = 0xCBE70ACB;      // "spanish"
inline constexpr Language language_italian = 0xA8469630;      // "italian"
inline constexpr Language language_dutch = 0x57CF9843;        // "dutch"
inline constexpr Language language_jabberwocky = 0xAAEFFB8A;  // "jabberwocky", strings only

// "north_america" until start-up sets "europe".
void SetTerritory(Territory territory);
Territory GetTerritory();

// "english" until start-up stores the console's language.
void SetLanguage(Language language);
// The stored language when `console` is true. Otherwise "english", whatever is stored: the
// content this program ships is chosen in English.
Language GetLanguage(bool console);

}  // namespace Config
