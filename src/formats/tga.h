// A Truevision TGA image: an 18-byte header, an optional image identification, then the pixels.
// Skyboxes are read in types 2 (uncompressed true colour) and 10 (run-length coded true colour)
// of 24 or 32 bits, and written in type 2 of 24 bits: rows from the bottom up, each pixel blue,
// green, red.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tga {

inline constexpr int HeaderSize = 18;
inline constexpr int IdLengthAt = 0;
inline constexpr int ColourMapTypeAt = 1;
inline constexpr int ImageTypeAt = 2;
inline constexpr int WidthAt = 12;  // 16-bit little-endian
inline constexpr int HeightAt = 14;
inline constexpr int PixelDepthAt = 16;
inline constexpr int DescriptorAt = 17;
static_assert(DescriptorAt + 1 == HeaderSize);

inline constexpr uint8_t TrueColour = 2;
inline constexpr uint8_t RunLengthTrueColour = 10;

struct Header {
    uint8_t image_type;
    uint8_t colour_map_type;
    uint8_t pixel_depth;
    int32_t width;
    int32_t height;
};

// The header of `size` bytes of a TGA file; false when they are fewer than a header.
bool decode_header(const uint8_t* bytes, std::size_t size, Header& header);

// Is this a true-colour image of 24 or 32 bits, stored plainly or run-length coded, of sides
// from 1 to `max_side`?
bool is_true_colour(const Header& header, int32_t max_side);

// The header of a width x height image of type 2, 24 bits, rows from the bottom up.
void encode_header(int32_t width, int32_t height, uint8_t (&bytes)[HeaderSize]);

}  // namespace tga
