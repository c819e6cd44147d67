/*
 * Holds the installed finder atomically; Find calls it only when both the finder and the name are
 * non-null.
 */
#include "core/zone_image.h"

#include <atomic>

namespace ZoneImage {

namespace {

std::atomic<Finder> s_finder{nullptr};

}  // namespace

void SetFinder(Finder finder) { s_finder.store(finder); }

Gfx::Image* Find(checksum32 zone, const char* name) {
  const Finder finder = s_finder.load();
  return finder != nullptr && name != nullptr ? finder(zone, name) : nullptr;
}

}  // namespace ZoneImage
