/*
 * Builds sound definitions from script structs. SoundDef::Create reads the definition's fields,
 * read_sets turns each struct of its "Sequence" into a SampleSet, and SampleSet::Create keeps the
 * identifier entries of "Samples" as checksums. A set or definition left with nothing usable is
 * deleted and null is returned. A built definition keeps its live sounds in a list: AddSound files
 * each new sound and clears the limited flag. The next LimitSounds kills the sounds past the limit
 * and sets the flag again, so later calls do nothing until another sound is added.
 */
#include "core/zav_aud_sound_def.h"

#include "core/zav_aud_sound.h"
#include "script/vm/qelvm_array.h"

namespace Zav::Audio {

namespace {

// Keys are the CRC of the field name, and each Create computes its keys once in function-local
// statics.
checksum32 name(const char* text) { return Crc::GenerateCRCFromString(text); }

}  // namespace

// --- Sample sets --------------------------------------------------------------------------

SampleSet::~SampleSet() { Mem::DeleteArray(samples); }

SampleSet* SampleSet::Create(const Fields::Struct& fields) {
  static const checksum32 kSamples = name("Samples");
  static const checksum32 kPlay = name("Play");
  static const checksum32 kLoop = name("Loop");
  static const checksum32 kDelay = name("Delay");
  static const checksum32 kRndDelay = name("RndDelay");
  static const checksum32 kPitch = name("Pitch");
  static const checksum32 kPitchMod = name("PitchMod");
  static const checksum32 kShuffle = name("Shuffle");

  Qel::HBHandle<Qel::ArrayInterface> list;
  if (!Fields::Value(fields, kSamples).Get(list) || !list || list->Entries() <= 0) return nullptr;
  auto* set = new SampleSet;
  if (set == nullptr) return nullptr;
  Fields::Read(fields, kPlay, set->play);
  set->loop = Fields::ReadLoop(fields, kLoop, set->loop);
  Fields::Read(fields, kDelay, set->delay);
  Fields::Read(fields, kRndDelay, set->random_delay);
  Fields::Read(fields, kPitch, set->pitch);
  Fields::Read(fields, kPitchMod, set->pitch_mod);
  bool shuffle = false;
  if (Fields::Read(fields, kShuffle, shuffle)) set->shuffle = shuffle ? 1 : 0;

  const int slots = list->Entries();
  // The array is sized for every entry, but only identifiers are stored, so skipped entries leave
  // unused slots at the end.
  set->samples = Mem::NewArray<checksum32>(static_cast<size_t>(slots));
  if (set->samples != nullptr) {
    for (int i = 0; i < slots; ++i) {
      Qel::Variant element;
      if (!list->GetValueByIndex(i, element) || !element.Is(Qelvm::VType::Ident)) continue;
      set->samples[set->sample_count++] = Fields::IdentChecksum(element);
    }
  }
  if (set->sample_count == 0) {
    delete set;
    return nullptr;
  }
  // With 5 entries of which 3 are identifiers, a "Play" of 4 becomes 3; a play of 0 stays 0.
  if (set->play > set->sample_count) set->play = set->sample_count;
  return set;
}

// --- Definitions --------------------------------------------------------------------------

SoundDef::~SoundDef() {
  for (int32_t i = 0; i < set_count; ++i) delete sets[i];
  Mem::DeleteArray(sets);
  while (!instances.IsEmpty()) instances.GetFirstNode()->Remove();
}

SoundDef* SoundDef::Create(const Fields::Struct& fields, SpacialInfo* default_spacial) {
  static const checksum32 kVolume = name("Volume");
  static const checksum32 kDelay = name("Delay");
  static const checksum32 kRndDelay = name("RndDelay");
  static const checksum32 kPriority = name("Priority");
  static const checksum32 kLimit = name("Limit");
  static const checksum32 kInterrupt = name("Interrupt");
  static const checksum32 kLoop = name("Loop");
  static const checksum32 kSpacialInfo = name("SpacialInfo");

  auto* definition = new SoundDef;
  if (definition == nullptr) return nullptr;
  Fields::Read(fields, kVolume, definition->volume);
  Fields::Read(fields, kDelay, definition->delay);
  Fields::Read(fields, kRndDelay, definition->random_delay);
  Fields::Read(fields, kPriority, definition->priority);
  Fields::Read(fields, kLimit, definition->limit);
  bool interrupt = false;
  if (Fields::Read(fields, kInterrupt, interrupt)) definition->interrupt = interrupt ? 1 : 0;
  definition->loop = Fields::ReadLoop(fields, kLoop, definition->loop);
  // A definition without a set is deleted before its "SpacialInfo" is read.
  if (!definition->read_sets(fields)) {
    delete definition;
    return nullptr;
  }
  Fields::Struct spacial;
  if (Fields::Read(fields, kSpacialInfo, spacial) && spacial) {
    // If SpacialInfo::Create fails, spacial is left null and the default is not used.
    definition->spacial = SpacialInfo::Create(spacial);
  } else {
    definition->spacial = default_spacial;
  }
  return definition;
}

bool SoundDef::read_sets(const Fields::Struct& fields) {
  static const checksum32 kSequence = name("Sequence");
  Qel::HBHandle<Qel::ArrayInterface> sequence;
  if (!Fields::Value(fields, kSequence).Get(sequence) || !sequence || sequence->Entries() <= 0) {
    return false;
  }
  const int slots = sequence->Entries();
  sets = Mem::NewArray<SampleSet*>(static_cast<size_t>(slots));
  if (sets == nullptr) return false;
  for (int i = 0; i < slots; ++i) {
    Qel::Variant element;
    Fields::Struct set_fields;
    // Entries that are not structs, and sets that come back null, are skipped. So sets is
    // compacted, and a set's index need not match its index in the sequence.
    if (!sequence->GetValueByIndex(i, element) || !element.Get(set_fields) || !set_fields) continue;
    SampleSet* set = SampleSet::Create(set_fields);
    if (set != nullptr) sets[set_count++] = set;
  }
  return set_count > 0;
}

void SoundDef::AddSound(Sound& sound) {
  Link::Node<Sound>& node = sound.definition_node_;
  // The node is unlinked before it is filed again, so re-adding a sound moves it instead of
  // linking it twice.
  node.Remove();
  if (interrupt != 0) {
    instances.Prepend(&node);
  } else {
    instances.Append(&node);
  }
  limited = 0;
}

void SoundDef::LimitSounds() {
  if (limit < 1 || limited != 0) return;
  int32_t kept = 0;
  // The first limit sounds in list order survive: with limit 3 and five instances, the fourth and
  // fifth are killed.
  for (Sound* sound : instances) {
    if (kept < limit) {
      ++kept;
    } else {
      sound->kill();
    }
  }
  limited = 1;
}

}  // namespace Zav::Audio
