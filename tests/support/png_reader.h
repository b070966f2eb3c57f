// PNG images read back with libpng, for the tests.
#pragma once

#include "support/pak_writer.h"

#include <cstdint>
#include <string>

// An 8-bit palette PNG as libpng reads it: its indices as stored and its 256 colours, red, green,
// blue each, and alpha too with `with_alpha`. A test failure for anything else.
struct PaletteImage {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes palette;
    Bytes pixels;
};
PaletteImage decode_palette_png(const Bytes& png, bool with_alpha);

// The bytes of base64 text (the page's images), up to its end or padding.
Bytes from_base64(const std::string& text);
