// The palettes the input's textures come in: Quake II's, Quake 1's, and those that the input
// itself holds (a WAD2's palette lump, each Half-Life texture's own palette), each kept once.
// A texture names its palette by its index here.
#pragma once

#include "formats/rgb_palette.h"

#include <cstdint>

// Index 0 is the Quake II palette and index 1 the Quake 1 palette from outside the textures'
// own files (the input's gfx/palette.lmp, the -palette file or palette.lmp); both are filled
// after the walk, when the run knows which it needs. The palettes the input holds follow.
inline constexpr int32_t QuakeTwoPalette = 0;
inline constexpr int32_t QuakeOnePalette = 1;
inline constexpr int32_t MaxSourcePalettes = 4096;
inline constexpr int32_t SourcePaletteSlots = 2 * MaxSourcePalettes;
static_assert((SourcePaletteSlots & (SourcePaletteSlots - 1)) == 0);

struct SourcePalettes {
    uint8_t colours[MaxSourcePalettes][PaletteBytes];
    bool used[MaxSourcePalettes];  // a texture of the run is in it
    int32_t count;                 // 2 and more once started
    int32_t slots[SourcePaletteSlots];  // index + 1 of an input's palette, 0 for a free slot
};

// Makes the store hold the two outside palettes (their colours still unknown) and no other.
void start_source_palettes(SourcePalettes& palettes);

// The index of a palette the input holds, added when it is new; -1 when the store is full.
int32_t add_source_palette(SourcePalettes& palettes, const uint8_t (&colours)[PaletteBytes]);

// Sets the colours of an outside palette (QuakeTwoPalette or QuakeOnePalette).
void set_source_palette(SourcePalettes& palettes, int32_t index, const Palette& palette);

// The colours of palette `index`.
Palette source_palette(const SourcePalettes& palettes, int32_t index);

// Are two palettes of the store the same colours?
bool same_colours(const SourcePalettes& palettes, int32_t a, int32_t b);
