#pragma once
// The archive system: the archive format, zones, the WADFiles the archive manager searches
// and the records they hand out, the archive loader, the stream over a record held in
// memory, and the decompressors of compressed archives.

#include "core/wad_decompressor.h"
#include "core/wad_file.h"
#include "core/wad_format.h"
#include "core/wad_loader.h"
#include "core/wad_mem_file.h"
#include "core/wad_zone.h"
#include "core/zlib_decompressor.h"
