// A PCX image (ZSoft): a 128-byte header, the run-length coded scan lines, and for 8-bit images
// a 256-colour palette at the very end: the byte 0x0C, then 768 bytes of red, green, blue.
#pragma once

#include "formats/rgb_palette.h"

#include <cstdint>

namespace pcx {

inline constexpr uint8_t Manufacturer = 0x0A;  // the first byte of every PCX file
inline constexpr int HeaderSize = 128;
inline constexpr uint8_t PaletteMarker = 0x0C;
// The trailer: the marker and the palette, the last bytes of the file.
inline constexpr int PaletteTrailerSize = 1 + PaletteBytes;
// The smallest file with a header and a palette trailer.
inline constexpr int64_t SmallestWithPalette = HeaderSize + PaletteTrailerSize;
static_assert(SmallestWithPalette == 897);

// Is a file of `size` bytes whose first byte is `first` and whose last PaletteTrailerSize bytes
// are `trailer` a PCX file with a 256-colour palette?
inline bool has_palette(int64_t size, uint8_t first, const uint8_t* trailer)
{
    return size >= SmallestWithPalette && first == Manufacturer && trailer[0] == PaletteMarker;
}

// The palette of a trailer for which has_palette holds.
inline Palette trailer_palette(const uint8_t* trailer)
{
    return decode_palette(trailer + 1);
}

}  // namespace pcx
