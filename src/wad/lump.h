// One texture's lump, made from its staged record: named after its lump entry, rebuilt at
// 256 x 128 when it is made a Quake 1 sky, and re-coloured (a light texture with fullbrights).
#pragma once

#include "names/registry.h"
#include "wad/layout.h"
#include "wad/recolour.h"

#include <cstdint>

// Makes the lump of texture `index` from its staged record in `record` (whose pixels it may
// change); returns where its layout.lump_sizes[index] bytes are: `record`, or `out`
// (RecordCapacity bytes) for a rebuilt sky.
uint8_t* make_lump(Recolourer& recolourer, const TextureRegistry& registry,
                   const OutputLayout& layout, int32_t index, uint8_t* record, uint8_t* out);
