#include "preview/png.h"

#include <png.h>

#include <cstring>

namespace {

struct PngSink {
    uint8_t* bytes;
    std::size_t capacity;
    std::size_t used;
    bool overflow;
};

void write_png_data(png_structp png, png_bytep data, png_size_t size)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (sink->overflow || sink->used + size > sink->capacity) {
        sink->overflow = true;
        return;
    }
    std::memcpy(sink->bytes + sink->used, data, size);
    sink->used += size;
}

void flush_png_data(png_structp) {}

}  // namespace

std::size_t encode_png(uint8_t* out, std::size_t capacity, const uint8_t* pixels, int32_t width,
                       int32_t height, const Palette& palette)
{
    PngSink sink{out, capacity, 0, false};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, write_png_data, flush_png_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[PaletteColors];
    for (int i = 0; i < PaletteColors; ++i)
        colours[i] = {static_cast<png_byte>(palette.entries[i].red),
                      static_cast<png_byte>(palette.entries[i].green),
                      static_cast<png_byte>(palette.entries[i].blue)};
    png_set_PLTE(png, info, colours, PaletteColors);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.overflow ? 0 : sink.used;
}

