// The table that re-colours game palette indices into target palette indices.
#pragma once

#include "palette/palette.h"

#include <cstdint>

// How many entries of the target palette are candidates (entries 0 to count - 1, the rest are
// fullbrights): at most 256; 1 or less leaves entry 0 alone.
int64_t candidate_count(int32_t fullbright_count);

struct RemapTable {
    int32_t index[PaletteColors];  // target index for each game palette index
};

// For every game colour, the nearest target colour among entries 0 to 255 - fullbright_count.
// With the gray preference a pure gray source only takes entry 0 or a pure gray target. Ties go
// to the closer green, then the closer red, then the brighter colour, else the lower index.
RemapTable build_remap_table(const Palette& game, const Palette& target, int32_t fullbright_count,
                             bool gray_preference);

// The nearest of target entries 0 to count - 1 (1 to 256) to one colour, by the rules of the
// table below: with `gray_only` only entry 0 and pure grays; ties as below.
int nearest_entry(const PaletteEntry& source, bool gray_only, const Palette& target, int64_t count);

// The same by CIEDE2000, the candidates' L*a*b* given (`candidates`, `count` of them); exact ties
// keep the lower index.
struct LabColour;
int nearest_perceptual(const LabColour& lab, bool gray_only, const Palette& target,
                       const LabColour* candidates, int64_t count);

// The same table with the nearest colour by CIEDE2000 (sRGB, D65 white): same candidates and
// gray rule; exact ties keep the lower index.
RemapTable build_perceptual_remap_table(const Palette& game, const Palette& target,
                                        int32_t fullbright_count, bool gray_preference);
