// One texture's lump, made from its staged record: named after its lump entry, rebuilt at
// 256 x 128 when it is made a Quake 1 sky, and re-coloured (a light texture with fullbrights).
#pragma once

#include "names/registry.h"
#include "wad/layout.h"
#include "wad/recolour.h"

#include <cstdint>

// Makes the lump of texture `index` from its staged record in `record`, which it leaves as it
// is, into `out` (its layout.lump_sizes[index] bytes, not counting a WAD3 palette); or in place
// (`out` is `record`) for a lump that is no rebuilt sky and is not dithered.
void make_lump(const Recolourer& recolourer, const TextureRegistry& registry,
               const OutputLayout& layout, int32_t index, const uint8_t* record, uint8_t* out);
