// A PCX image (ZSoft): a 128-byte header, the run-length coded scan lines, and for 8-bit images
// a 256-colour palette at the very end: the byte 0x0C, then 768 bytes of red, green, blue.
#pragma once

#include "formats/rgb_palette.h"

#include <cstddef>
#include <cstdint>

namespace pcx {

inline constexpr uint8_t Manufacturer = 0x0A;  // the first byte of every PCX file
inline constexpr int HeaderSize = 128;
inline constexpr int ManufacturerAt = 0;
inline constexpr int EncodingAt = 2;        // 1: run-length coded
inline constexpr int BitsPerPixelAt = 3;
inline constexpr int XMinAt = 4;            // the window, 16-bit little-endian each
inline constexpr int YMinAt = 6;
inline constexpr int XMaxAt = 8;
inline constexpr int YMaxAt = 10;
inline constexpr int PlanesAt = 65;
inline constexpr int BytesPerLineAt = 66;   // 16-bit little-endian, at least the width
static_assert(BytesPerLineAt + 2 <= HeaderSize);
inline constexpr uint8_t RunLengthEncoding = 1;
// A byte with both high bits set starts a run: its low six bits count the repeats of the next.
inline constexpr uint8_t RunMark = 0xC0;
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

struct Image {
    int32_t width;
    int32_t height;
};

// Decodes an 8-bit, one-plane, run-length coded PCX file of `size` bytes with a 256-colour
// palette into `rgb` (red, green, blue of each pixel, rows from the top), when it is at most
// `max_side` pixels wide and high and `rgb` holds its 3 x width x height bytes. False for
// anything else, and when the coded lines run short of the pixels.
bool decode_image(const uint8_t* bytes, std::size_t size, int32_t max_side, uint8_t* rgb,
                  std::size_t rgb_capacity, Image& image);

// The window's width and height of a run-length coded PCX file; false when `size` holds no header
// of one.
bool decode_size(const uint8_t* bytes, std::size_t size, Image& image);

// Decodes a run-length coded PCX file of 8 bits in one plane with its 256-colour palette (then
// `paletted`: its index of each pixel into `indices`, and `palette`), or of 24 bits in three
// planes (red, green, blue of each pixel into `rgb`, which holds `rgb_capacity` bytes), rows from
// the top, when it holds at most `max_pixels` pixels (what `indices` holds). False for any other
// PCX, and when the coded lines run short of the pixels.
bool decode_pixels(const uint8_t* bytes, std::size_t size, int64_t max_pixels, uint8_t* indices, uint8_t* rgb,
                   std::size_t rgb_capacity, Image& image, bool& paletted, Palette& palette);

}  // namespace pcx
