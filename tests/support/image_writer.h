// Images built in code, for the tests and the fuzzers' seeds: PNG and JPEG through libpng and
// libjpeg, TGA, BMP, GIF and PCX byte by byte.
#pragma once

#include "support/pak_writer.h"

#include <cstdint>
#include <vector>

// A PNG of width x height samples, rows from the top, each row `channels` samples of `bits`
// bits a pixel (16-bit samples as two bytes, most significant first), packed as PNG packs them
// below 8 bits; colour type as PNG numbers it (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6
// RGBA). `palette` (red, green, blue each) and `alphas` (tRNS: a palette's alphas, or for grey
// and RGB the 16-bit transparent colour, as PNG stores it) when given.
Bytes make_png(int32_t width, int32_t height, int colour_type, int bits, const Bytes& samples,
               bool interlaced = false, const Bytes& palette = {}, const Bytes& alphas = {});

// A JPEG of red, green, blue pixels (or grey, one byte each, with `grey`), at quality 95 without
// chroma subsampling.
Bytes make_jpeg(int32_t width, int32_t height, const Bytes& pixels, bool grey, bool progressive);

// A TGA of type 1 or 9 (8-bit indices into a colour map of 24-bit entries), 2 or 10 (24 or 32
// bits: blue, green, red, alpha), 3 or 11 (8-bit grey), `pixels` rows from the top in that
// form, stored from the bottom up unless `top_down`, and from the right when `right_to_left`.
Bytes make_tga_image(int type, int32_t width, int32_t height, int bits, const Bytes& pixels, bool top_down,
                     bool right_to_left = false, const Bytes& colour_map = {});

// A BMP of 8 bits (indices into `palette`, red, green, blue each), 24 bits (red, green, blue) or
// 32 bits (red, green, blue, alpha; stored with a version 4 header and its masks), rows from the
// top.
Bytes make_bmp(int32_t width, int32_t height, int bits, const Bytes& pixels, const Bytes& palette = {});

// A GIF89a of one frame of 8-bit indices into `palette` (256 colours), the index `transparent`
// see-through when it is 0 to 255, and a second frame of other pixels that a reader of the first
// never shows.
Bytes make_gif(int32_t width, int32_t height, const Bytes& indices, const Bytes& palette, int transparent = -1);

// A PCX of 24 bits in three planes, of red, green, blue pixels.
Bytes make_pcx_true_colour(int32_t width, int32_t height, const Bytes& rgb);

