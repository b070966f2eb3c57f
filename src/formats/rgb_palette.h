// A 256-colour palette, and its 768-byte form: red, green, blue of each colour in index order,
// one byte each (Quake's palette.lmp, a WAD2 palette lump, the end of a PCX file).
#pragma once

#include <cstdint>

inline constexpr int PaletteColors = 256;
inline constexpr int PaletteBytes = PaletteColors * 3;

struct PaletteEntry {
    int32_t red;
    int32_t green;
    int32_t blue;
};

struct Palette {
    PaletteEntry entries[PaletteColors];
};

inline Palette decode_palette(const uint8_t* bytes)
{
    Palette palette;
    for (int i = 0; i < PaletteColors; ++i)
        palette.entries[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    return palette;
}

// Each component's low 8 bits.
inline void encode_palette(const Palette& palette, uint8_t (&bytes)[PaletteBytes])
{
    for (int i = 0; i < PaletteColors; ++i) {
        const PaletteEntry& c = palette.entries[i];
        bytes[3 * i] = static_cast<uint8_t>(c.red);
        bytes[3 * i + 1] = static_cast<uint8_t>(c.green);
        bytes[3 * i + 2] = static_cast<uint8_t>(c.blue);
    }
}
