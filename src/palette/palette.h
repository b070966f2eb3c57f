// The game palette (always "Q2pal.lmp") and the target palette of the output.
#pragma once

#include "formats/rgb_palette.h"
#include "ground/files.h"
#include "ground/settings.h"
#include "input/input.h"

#include <cstdint>

inline constexpr const char* GamePalettePath = "Q2pal.lmp";

// Is the colour a pure gray (red, green and blue all equal)?
bool is_pure_gray(const PaletteEntry& colour);

enum class PaletteLoad { Loaded, Missing, NotAPalette };

// Reads a palette file in any of its forms (formats/palette_file.h). Missing when it cannot be
// opened as a file, NotAPalette when it is none of the forms; the palette is then untouched. A
// read that fails is fatal. `scratch` holds more than PaletteFileCapacity bytes.
PaletteLoad load_palette(const char* path, Palette& palette, EntryBuffer scratch);

// The palette stage of the run: loads the game palette ("Q2pal.lmp", or when there is none the
// input's own pics/colormap.pcx) when `game_wanted` (the run may hold Quake II textures) and,
// when remapping, the target palette; otherwise the target palette is a copy of the game
// palette. Without the game palette it is the target palette, or all black. A missing file or
// one that is no palette is fatal. `scratch` is room for reading the input; a colormap found in
// a folder counts among the files the run reads.
void load_palettes(const Settings& settings, bool game_wanted, Palette& game, Palette& target,
                   EntryBuffer scratch, RunFiles& files);

// The Quake 1 palette of textures that carry none, when the run has them: the input's own
// gfx/palette.lmp (as pics/colormap.pcx is found), else the "-palette" file (`target`), else
// "palette.lmp" in the working folder, each said in a line (unless `quiet`). False when there is
// none of them.
bool load_quake1_palette(const Settings& settings, const Palette& target, EntryBuffer scratch,
                         RunFiles& files, Palette& palette, bool quiet = false);
