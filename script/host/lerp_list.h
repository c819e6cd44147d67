#pragma once
// Key-frame lists built from script data: the values under a struct field and their key
// times, in milliseconds, under the same name followed by "_times". One reader per value
// kind decodes one key's value from the values array.
//
// Keys are built in place through the memory manager, each taking one blackout reference on
// its memory (none outside blackout memory), so whoever owns a list drops one reference per
// key with Mem::Manager::DecBlackoutRef, then frees the key array (Mem::DeleteArray) and
// the list (Mem::Delete), as the particle parameter block and the key-frame modulator do.

#include "core/keyframe_list.h"
#include "core/math.h"
#include "gfx/color.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Script {

// Decodes element `index` of `values` into the key's value; an element of the wrong kind
// leaves the value as it was.
template <class T>
using LerpItemReader = void (*)(Lerp::Item<T>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index);

// Without a times array the list is one key {0, default}, whatever the field holds. With
// one, a key per time: a time that is not an integer reads 0, and a key the values array
// gives no readable value keeps the default. *out is null when memory runs out.
template <class T>
void CreateLerpList(Lerp::KeyframeList<T>** out, const Qel::HBHandle<Qel::StructInterface>& fields,
                    const char* name, const T& default_value, LerpItemReader<T> reader);

// A number.
void ReadFloatCB(Lerp::Item<float>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index);
// An array of up to four numbers r, g, b, a on the scale they are given in; 0, 0, 0, 1 for
// those missing.
void ReadColorCB(Lerp::Item<Gfx::Color>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index);
// The readers of three numbers store w = 1 and read a missing number as 0.
// (x, y, z).
void ReadVectorCB(Lerp::Item<Math::Vector>* item, const Qel::HBHandle<Qel::ArrayInterface>& values, int index);
// Two angles in degrees and a distance: both angles to radians.
void ReadPolarSphericalCB(Lerp::Item<Math::Vector>* item, const Qel::HBHandle<Qel::ArrayInterface>& values,
                          int index);
// An angle in degrees and two lengths: the angle to radians.
void ReadPolarCylindricalCB(Lerp::Item<Math::Vector>* item, const Qel::HBHandle<Qel::ArrayInterface>& values,
                            int index);

extern template void CreateLerpList<float>(Lerp::KeyframeList<float>**, const Qel::HBHandle<Qel::StructInterface>&,
                                           const char*, const float&, LerpItemReader<float>);
extern template void CreateLerpList<Gfx::Color>(Lerp::KeyframeList<Gfx::Color>**,
                                                const Qel::HBHandle<Qel::StructInterface>&, const char*,
                                                const Gfx::Color&, LerpItemReader<Gfx::Color>);
extern template void CreateLerpList<Math::Vector>(Lerp::KeyframeList<Math::Vector>**,
                                                  const Qel::HBHandle<Qel::StructInterface>&, const char*,
                                                  const Math::Vector&, LerpItemReader<Math::Vector>);

}  // namespace Script
