#pragma once
// How the engine's core finds the few 2D images it draws or saves that live in asset zones:
// the Home icon of the disc-error screen (zone "global") and the save banner's pictures
// (the current zone). The asset manager answers through the finder it installs; without a
// finder there is no image, and the callers do without it.

#include "core/crc.h"

namespace Gfx {
class Image;
}

namespace ZoneImage {

// The current zone: the image is loaded into it when it is not there yet. Any other zone
// (by the checksum of its name) is only searched, by the checksum of the image's name.
inline constexpr checksum32 kCurrentZone = 0;

using Finder = Gfx::Image* (*)(checksum32 zone, const char* name);

// Installs the finder; null removes it.
void SetFinder(Finder finder);
// The image, or null without a finder or when the zone has no such image. The caller takes
// a reference for as long as it uses the image.
Gfx::Image* Find(checksum32 zone, const char* name);

}  // namespace ZoneImage
