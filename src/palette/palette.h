// The game palette (always "Q2pal.lmp") and the target palette of the output.
#pragma once

#include "formats/rgb_palette.h"
#include "ground/settings.h"
#include "input/input.h"

#include <cstdint>

inline constexpr const char* GamePalettePath = "Q2pal.lmp";

// Is the colour a pure gray (red, green and blue all equal)?
bool is_pure_gray(const PaletteEntry& colour);

// Reads the first 768 bytes of a palette file; components a short file does not supply are 0.
// With `pcx_allowed`, a PCX file with a 256-colour palette gives that palette instead. Returns
// false, leaving the palette untouched, when the file cannot be opened as a file; a read that
// fails is fatal.
bool load_palette(const char* path, Palette& palette, bool pcx_allowed);

// The palette stage of the run: loads the game palette ("Q2pal.lmp", or when there is none the
// input's own pics/colormap.pcx) and, when remapping, the target palette (a palette file or a
// PCX file); otherwise the target palette is a copy of the game palette. Missing files are
// fatal. `scratch` is room for reading the input.
void load_palettes(const Settings& settings, Palette& game, Palette& target, EntryBuffer scratch);
