// The preview's images: 8-bit palette PNGs written with libpng into a buffer of the caller's.
#pragma once

#include "formats/rgb_palette.h"

#include <cstddef>
#include <cstdint>

// Encodes width x height palette indices, row by row, with the palette; returns the PNG's size,
// or 0 when it does not fit `capacity` bytes or libpng fails.
std::size_t encode_png(uint8_t* out, std::size_t capacity, const uint8_t* pixels, int32_t width,
                       int32_t height, const Palette& palette);

// The same for width x height pixels of red, green, blue, row by row: an 8-bit RGB PNG.
std::size_t encode_rgb_png(uint8_t* out, std::size_t capacity, const uint8_t* rgb, int32_t width,
                           int32_t height);
