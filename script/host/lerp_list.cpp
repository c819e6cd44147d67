/*
 * Turns a struct field and its companion times array into a heap-built key-frame list.
 * CreateLerpList sizes the list from the times array, fills every key with the default and stamps
 * each key's time. It then hands each key to a reader callback that decodes its value from the
 * values array. The three-number readers share read_triple, and the polar ones convert their
 * angles from degrees to radians afterwards.
 */
#include "script/host/lerp_list.h"

#include "core/crc.h"
#include "core/mem.h"
#include "obj/script_args.h"
#include "script/vm/qel_variant.h"

namespace Script {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

// An empty handle unless `fields` is set and holds `key`; the handle is then whatever the value
// gives when read as an array.
Qel::HBHandle<Qel::ArrayInterface> array_field(const Qel::HBHandle<Qel::StructInterface>& fields,
                                               checksum32 key) {
  Qel::HBHandle<Qel::ArrayInterface> array;
  Qel::Variant value;
  if (fields && fields->GetValueByKeyCRC(key, value)) value.Get(array);
  return array;
}

// The key's time when the element is an integer, else 0.
uint32_t key_time(const Qel::HBHandle<Qel::ArrayInterface>& times, int index) {
  Qel::Variant value;
  int time = 0;
  // The Is check keeps a float time from being cut to an integer: 1.5 reads 0, not 1.
  if (!times->GetValueByIndex(index, value) || !value.Is(Qelvm::VType::Integer) || !value.Get(time)) return 0;
  return static_cast<uint32_t>(time);
}

// Each key is built in place, which takes its blackout reference.
template <class T>
Lerp::KeyframeList<T>* new_list(uint32_t count, const T& default_value) {
  auto* list = Mem::New<Lerp::KeyframeList<T>>();
  if (list == nullptr) return nullptr;
  list->count = count;
  list->items = Mem::NewArray<Lerp::Item<T>>(count);
  // The half-built list is freed so that the caller sees only null.
  if (list->items == nullptr) {
    Mem::Delete(list);
    return nullptr;
  }
  // Every key starts as time 0 holding the default, so a key that no reader fills still holds a
  // usable value.
  for (uint32_t i = 0; i < count; ++i) new (&list->items[i], Mem::g_Manager) Lerp::Item<T>{0, default_value};
  return list;
}

// Element `index` as up to three numbers, the missing ones 0, with w = 1; false when it is
// no array.
bool read_triple(const Qel::HBHandle<Qel::ArrayInterface>& values, int index, Math::Vector& out) {
  Qel::Variant element;
  Math::Vector triple(0.0f, 0.0f, 0.0f, 1.0f);
  if (!values->GetValueByIndex(index, element) || !Obj::ScriptArgs::VectorOf(element, triple, 3)) return false;
  out = triple;
  return true;
}

}  // namespace

template <class T>
void CreateLerpList(Lerp::KeyframeList<T>** out, const Qel::HBHandle<Qel::StructInterface>& fields,
                    const char* name, const T& default_value, LerpItemReader<T> reader) {
  const checksum32 key = Crc::GenerateCRCFromString(name);
  // The times field's checksum is carried on from the name's checksum over "_times", so the name
  // "value" finds "value_times".
  const Qel::HBHandle<Qel::ArrayInterface> times = array_field(fields, Crc::GenerateCRCFromString("_times", key));
  const int count = times ? times->Entries() : 0;
  if (count <= 0) {
    *out = new_list<T>(1, default_value);
    return;
  }
  Lerp::KeyframeList<T>* list = new_list<T>(static_cast<uint32_t>(count), default_value);
  *out = list;
  if (list == nullptr) return;
  // Times are set before the values array is looked at, so a missing values array still gives
  // timed keys holding the default.
  for (int i = 0; i < count; ++i) list->items[i].time = key_time(times, i);
  const Qel::HBHandle<Qel::ArrayInterface> values = array_field(fields, key);
  if (!values || reader == nullptr) return;
  // A values array shorter than the times leaves the keys past its end at the default, since their
  // index reads nothing.
  for (int i = 0; i < count; ++i) reader(&list->items[i], values, i);
}

// Only these three value kinds are built; the header declares them extern.
template void CreateLerpList<float>(Lerp::KeyframeList<float>**, const Qel::HBHandle<Qel::StructInterface>&,
                                    const char*, const float&, LerpItemReader<float>);
template void CreateLerpList<Gfx::Color>(Lerp::KeyframeList<Gfx::Color>**, const Qel::HBHandle<Qel::StructInterface>&,
                                         const char*, const Gfx::Color&, LerpItemReader<Gfx::Color>);
template void CreateLerpList<Math::Vector>(Lerp::KeyframeList<Math::Vector>**,
                                           const Qel::HBHandle<Qel::StructInterface>&, const char*,
                                           const Math::Vector&, LerpItemReader<Math::Vector>);

void ReadFloatCB(Lerp::Item<float>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index) {
  Qel::Variant element;
  float number = 0.0f;
  if (values->GetValueByIndex(index, element) && element.Get(number)) item->value = number;
}

void ReadColorCB(Lerp::Item<Gfx::Color>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index) {
  Qel::Variant element;
  Math::Vector rgba(0.0f, 0.0f, 0.0f, 1.0f);
  if (!values->GetValueByIndex(index, element) || !Obj::ScriptArgs::VectorOf(element, rgba, 4)) return;
  // The key's color changes only once the whole element has read.
  item->value = Gfx::Color{rgba.x, rgba.y, rgba.z, rgba.w};
}

void ReadVectorCB(Lerp::Item<Math::Vector>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index) {
  read_triple(values, index, item->value);
}

void ReadPolarSphericalCB(Lerp::Item<Math::Vector>* item, const Qel::HBHandle<Qel::ArrayInterface>& values,
                          int index) {
  if (!read_triple(values, index, item->value)) return;
  // Example: [90, 180, 5] becomes about (1.5708, 3.1416, 5, 1); the distance is left as read.
  item->value.x *= kRadiansPerDegree;
  item->value.y *= kRadiansPerDegree;
}

void ReadPolarCylindricalCB(Lerp::Item<Math::Vector>* item, const Qel::HBHandle<Qel::ArrayInterface>& values,
                            int index) {
  // Example: [45, 2, 3] becomes about (0.7854, 2, 3, 1).
  if (read_triple(values, index, item->value)) item->value.x *= kRadiansPerDegree;
}

}  // namespace Script
