/*
 * Reads the spawn chance and the number to keep from the description, then switches candidates
 * off. All of them go when a networked chance draw fails; otherwise enough go to leave
 * num_selected, picked at random when networked or taken in order from the first. Either way the
 * element then marks itself dying.
 */
#include "obj/elements/random_spawn_control_element.h"

#include <vector>

#include "core/convert.h"
#include "core/random.h"
#include "engine/game_net.h"
#include "obj/description.h"

namespace Obj {

namespace {

constexpr checksum32 kSpawnChance = 0x063E4865;  // "spawn_chance"
constexpr checksum32 kNumSelected = 0xBE4519BF;  // "num_selected"

bool chance_bit_set() {
  return GameNet::g_Manager != nullptr &&
         (GameNet::g_Manager->GetFlags() & RandomSpawnControlElement::kChanceBit) != 0;
}

// A number, or an integer read as one.
float chance_of(const Qel::HBHandle<Qel::StructInterface>& description) {
  float chance = 100.0f;
  int whole = 0;
  // A description without the key keeps 100, and run_logic makes no draw for 100.
  if (!Description::Get(description, kSpawnChance, chance) && Description::Get(description, kSpawnChance, whole)) {
    chance = static_cast<float>(whole);
  }
  return chance;
}

}  // namespace

void RandomSpawnControlElement::run_logic(const Qel::HBHandle<Qel::StructInterface>& params) {
  const float chance = chance_of(GetDescription());
  int selected = 0;
  Description::Get(GetDescription(), kNumSelected, selected);
  Candidates candidates(params);
  const bool networked = chance_bit_set();
  if (networked && chance != 100.0f && !chance_passes(chance)) {
    candidates.DeselectAll();
  } else if (candidates.Count() > selected) {
    // With 5 candidates and num_selected 2, k is 3; a negative num_selected counts as 0, so every
    // candidate goes.
    const int k = candidates.Count() - (selected > 0 ? selected : 0);
    if (networked) {
      deselect_at_random(candidates, k);
    } else {
      for (int index = 0; index < k; ++index) candidates.Deselect(index);
    }
  }
  SetFlags(kDying);
}

// One byte of the no-spawn memory per call; without one (unbound or used up) nothing is
// remembered either way.
bool RandomSpawnControlElement::chance_passes(float chance) {
  auto* refused = static_cast<uint8_t*>(s_memory_pool.Get(1, 4));
  const unsigned int draw = Random::g_GlobalGenerator.GetNumber(1000);
  // With a chance of 25 the draw passes at or below 250; a byte already set refuses whatever the
  // draw.
  if ((refused == nullptr || *refused == 0) && draw <= Convert::ToU32(10.0f * chance)) return true;
  if (refused != nullptr) *refused = 1;
  return false;
}

void RandomSpawnControlElement::deselect_at_random(Candidates& candidates, int k) {
  const int count = candidates.Count();
  std::vector<bool> off(static_cast<size_t>(count), false);
  for (int round = 0; round < k; ++round) {
    // The start is reduced modulo the count and the probe wraps around, so each round switches off
    // exactly one candidate not yet off; k never exceeds the count.
    const auto start = static_cast<int>(Random::g_GlobalGenerator.GetNumber(static_cast<unsigned int>(count)) %
                                        static_cast<unsigned int>(count));
    for (int probe = 0; probe < count; ++probe) {
      const int index = (start + probe) % count;
      if (off[static_cast<size_t>(index)]) continue;
      off[static_cast<size_t>(index)] = true;
      candidates.Deselect(index);
      break;
    }
  }
}

}  // namespace Obj
