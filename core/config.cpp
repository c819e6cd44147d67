/*
 * Keeps the territory and the language in two file-level variables, set at start-up and read back
 * through plain getters.
 */
#include "core/config.h"

namespace Config {

namespace {

Territory s_territory = territory_north_america;
Language s_language = language_english;

}  // namespace

void SetTerritory(Territory territory) { s_territory = territory; }

Territory GetTerritory() { return s_territory; }

void SetLanguage(Language language) { s_language = language; }

Language GetLanguage(bool console) { return console ? s_language : language_english; }

}  // namespace Config
