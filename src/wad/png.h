// 8-bit palette PNGs (textures written as images, the preview's images) and RGB ones (the
// preview's skybox faces), written with libpng into a buffer of the caller's, with libpng's and zlib's working memory taken from a fixed
// arena of the caller's, so that encoding allocates nothing.
#pragma once

#include "extract/wal_reader.h"
#include "formats/rgb_palette.h"

#include <cstddef>
#include <cstdint>

// What libpng and zlib take to write one image: the structures, a row, the compressed data's
// buffer and deflate's window and tables (about 115 KiB with the window and tables encode_png
// chooses).
inline constexpr std::size_t PngArenaSize = std::size_t{160} * 1024;

struct PngArena {
    std::size_t limit;  // the bytes libpng may take: PngArenaSize, or fewer where a test wants
                        // images to fail
    std::size_t used;
    std::size_t prepared;  // the bytes made writable (prepare_for_writing) so far; 0 at first
    alignas(16) uint8_t bytes[PngArenaSize];
};

// The room a PNG of width x height palette indices can take: its raw rows with a filter byte
// each, what deflate adds to data that does not compress (under 1 in 1000), and the chunks
// around them.
constexpr std::size_t png_room(int32_t width, int32_t height)
{
    const std::size_t raw = static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) + 1);
    return raw + raw / 512 + 8192;
}
// The same for an RGB PNG of width x height pixels.
constexpr std::size_t rgb_png_room(int32_t width, int32_t height)
{
    const std::size_t raw = static_cast<std::size_t>(height) * (3 * static_cast<std::size_t>(width) + 1);
    return raw + raw / 512 + 8192;
}
// Room for one PNG of any texture the program accepts: the most when it is one pixel wide.
inline constexpr std::size_t PngCapacity = png_room(1, MaxTexturePixels);
static_assert(png_room(512, 512) <= PngCapacity);

// How hard deflate looks for repeats: Thorough for files that are kept (zlib's level 4, which
// defers each match a step to find a longer one), Quick for the page's images, shown once
// (level 2, which takes the first match, and no search at all in an image that repeats no 6
// bytes in its first 4 KiB: about half the time on textures of fine grain, for pages up to
// 10 % larger).
enum class Deflate : uint8_t { Thorough, Quick };

// Encodes width x height palette indices, row by row, with the palette (index 255 see-through
// by a tRNS chunk with `clear_255`); returns the PNG's size, or 0 when it does not fit `capacity`
// bytes or libpng fails (its arena too small among them).
std::size_t encode_png(PngArena& arena, uint8_t* out, std::size_t capacity, const uint8_t* pixels,
                       int32_t width, int32_t height, const Palette& palette, bool clear_255, Deflate effort);

// The same for width x height pixels of red, green, blue, row by row: an 8-bit RGB PNG, for the
// page (Deflate::Quick).
std::size_t encode_rgb_png(PngArena& arena, uint8_t* out, std::size_t capacity, const uint8_t* rgb,
                           int32_t width, int32_t height);
