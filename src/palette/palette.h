// The game palette (always "Q2pal.lmp") and the target palette of the output.
#pragma once

#include "run/settings.h"

#include <cstdint>

inline constexpr int PaletteColors = 256;
// A palette file: 256 entries of red, green, blue, one byte each; nothing before or after.
inline constexpr int PaletteFileSize = PaletteColors * 3;
inline constexpr const char* GamePalettePath = "Q2pal.lmp";

struct PaletteEntry {
    int32_t red;
    int32_t green;
    int32_t blue;
};

struct Palette {
    PaletteEntry entries[PaletteColors];
};

// Reads the first 768 bytes of a palette file; components a short file does not supply are 0.
// Returns false, leaving the palette untouched, when the file cannot be opened as a file; a read
// that fails is fatal.
bool load_palette(const char* path, Palette& palette);

// The palette stage of the run: loads the game palette and, when remapping, the target palette;
// otherwise the target palette is a copy of the game palette. Missing files are fatal.
void load_palettes(const Settings& settings, Palette& game, Palette& target);
