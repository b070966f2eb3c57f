// What re-colouring the textures needs, prepared once by the palette stage before the walk:
// nothing without "-palette"; the remap table with it; and with "-dither" the ditherer too.
// With "-quake1" and "-palette", light textures (the WAL's light flag) may also use the
// fullbright colours: a game colour that the remap would send, with one fullbright only, into
// the fullbright range, and whose own L* is at least 50, takes that entry.
#pragma once

#include "ground/settings.h"
#include "palette/dither.h"
#include "palette/palette.h"
#include "palette/remap.h"
#include "palette/source_palettes.h"

enum class RecolourKind { Copy, Table, Dither };

// Re-coloured into the Quake II palette ("-quake2"), textures take every colour but the last,
// which fence textures keep for their holes.
inline constexpr int32_t Quake2Fullbrights = 1;

struct Recolouring {
    RecolourKind kind;
    RemapTable table;      // with Table and Dither
    Ditherer* ditherer;    // with Dither only
    bool light;            // light textures take fullbrights
    FullbrightColours fullbrights;  // when `light`
    RemapTable light_table;         // the table for light textures, when `light`
};

// The least L* (CIE L*a*b*) of a game colour that a light texture shows as a fullbright.
inline constexpr double FullbrightLightness = 50.0;

// Prepares the re-colouring the settings ask for, printing "building color remapping table"
// when there is one; `room` becomes the ditherer when dithering. With "-quake2" the game's own
// textures are copied, and with "-dither" `room` dithers into the game palette. Entry 255 never becomes a
// fullbright (it is the see-through colour of Quake 1's fence textures).
void prepare_recolouring(const Settings& settings, const Palette& game, const Palette& target,
                         Ditherer& room, Recolouring& recolouring);

// How the textures of every palette but Quake II's are re-coloured into the target palette
// (with "-palette"): copied when their palette has the target's colours; otherwise by a table of
// their own, or dithered from their own colours. A fence texture (its name starts with '{')
// keeps colour 255, its holes, and no other colour becomes 255.
struct SourceRecolouring {
    const SourcePalettes* palettes;
    RecolourKind kind;  // Table or Dither, for palettes that are not copied
    bool copy[MaxSourcePalettes];
    uint8_t table[MaxSourcePalettes][PaletteColors];
    uint8_t fence_table[MaxSourcePalettes][PaletteColors];
};

// Prepares the re-colouring of every used palette of `palettes` but Quake II's, printing nothing.
void prepare_source_recolouring(const Settings& settings, const SourcePalettes& palettes,
                                const Palette& target, SourceRecolouring& recolouring);
