#pragma once
// Registration of the library's storable types with the type registry, so that streams can
// name them: each type's traits are made (which registers them) and one default object is
// made and deleted through them. The library does it when it opens, before any file is read.

namespace lm {

// The classifier variants, the integer matrix and the classifier pair.
void usingLibDynamicWalkPersistables();
// The above, then the metadata, motion data, motions, motion sets and the readable header.
void useAllPersistables();

}  // namespace lm
