#include "support/png_reader.h"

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
    decoded.format = with_alpha ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
    image.width = decoded.width;
    image.height = decoded.height;
    image.pixels.resize(PNG_IMAGE_SIZE(decoded));
    image.palette.resize(PNG_IMAGE_COLORMAP_SIZE(decoded));
    EXPECT_TRUE(png_image_finish_read(&decoded, nullptr, image.pixels.data(), 0, image.palette.data()));
    return image;
}
