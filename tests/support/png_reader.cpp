/*
 * Decodes PNG bytes and base64 text so tests can compare them with bytes they built. libpng's
 * simplified interface is called in two steps, a header read and then a pixel read. A problem is
 * recorded as a test failure, not thrown, so callers go on with what was decoded.
 */
#include "support/png_reader.h"

#include <cstring>

#include <gtest/gtest.h>
#include <png.h>

PaletteImage decode_palette_png(const Bytes& png, bool with_alpha)
{
    PaletteImage image;
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&decoded, png.data(), png.size())) {
        ADD_FAILURE() << "not a PNG";
        return image;
    }
    EXPECT_TRUE(decoded.format & PNG_FORMAT_FLAG_COLORMAP);
    EXPECT_EQ(decoded.colormap_entries, 256u);
    // Must come before the sizes, which libpng's macros work out from the format: one byte a
    // pixel, and 256 entries of 3 or 4 bytes.
    decoded.format = with_alpha ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
    image.width = decoded.width;
    image.height = decoded.height;
    image.pixels.resize(PNG_IMAGE_SIZE(decoded));
    image.palette.resize(PNG_IMAGE_COLORMAP_SIZE(decoded));
    EXPECT_TRUE(png_image_finish_read(&decoded, nullptr, image.pixels.data(), 0, image.palette.data()));
    return image;
}

Bytes from_base64(const std::string& text)
{
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        bits = bits << 6 | static_cast<uint32_t>(at - digits);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two digits left hold 12 bits, one byte and 4 spare; three hold 18, two bytes and 2 spare.
    if (count == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return out;
}
