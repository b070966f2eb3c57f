/*
 * Encodes palette and RGB images as PNGs in memory. One template takes libpng through a whole
 * image, and the two public functions differ in the header they set and the bytes in a row. libpng
 * hands its output in pieces to a callback that copies them into the caller's buffer and notes
 * when one does not fit. No state is kept between calls.
 */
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

// Once a piece does not fit, later ones are dropped too, even small ones: with room for 100 bytes
// and 90 used, a piece of 12 sets overflow and a following 4 are not copied, so the output has no
// gap. libpng is not told and runs on to its end.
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

// libpng's default flush would treat the sink as a FILE, so an empty one takes its place.
void flush_png_data(png_structp) {}

// Writes the image with libpng: `set_up` gives its header and palette, rows of `row_bytes`
// follow. Returns the PNG's size, 0 when it does not fit or libpng fails.
template <typename SetUp>
std::size_t write_png(uint8_t* out, std::size_t capacity, const uint8_t* rows, std::size_t row_bytes,
                      int32_t height, SetUp set_up)
{
    PngSink sink{out, capacity, 0, false};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, with setjmp then returning non-zero. The jump
    // skips destructors, so nothing below, set_up included, may own an object that needs one.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, write_png_data, flush_png_data);
    set_up(png, info);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * row_bytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.overflow ? 0 : sink.used;
}

}  // namespace

std::size_t encode_png(uint8_t* out, std::size_t capacity, const uint8_t* pixels, int32_t width,
                       int32_t height, const Palette& palette)
{
    return write_png(out, capacity, pixels, static_cast<std::size_t>(width), height,
                     [&](png_structp png, png_infop info) {
                         png_set_IHDR(png, info, static_cast<png_uint_32>(width),
                                      static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
                                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                                      PNG_FILTER_TYPE_DEFAULT);
                         png_color colours[PaletteColors];
                         for (int i = 0; i < PaletteColors; ++i)
                             colours[i] = {static_cast<png_byte>(palette.entries[i].red),
                                           static_cast<png_byte>(palette.entries[i].green),
                                           static_cast<png_byte>(palette.entries[i].blue)};
                         png_set_PLTE(png, info, colours, PaletteColors);
                     });
}

std::size_t encode_rgb_png(uint8_t* out, std::size_t capacity, const uint8_t* rgb, int32_t width,
                           int32_t height)
{
    // Three bytes a pixel, rows not padded: a width of 5 makes rows of 15 bytes.
    return write_png(out, capacity, rgb, std::size_t{3} * static_cast<std::size_t>(width), height,
                     [&](png_structp png, png_infop info) {
                         png_set_IHDR(png, info, static_cast<png_uint_32>(width),
                                      static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                                      PNG_FILTER_TYPE_DEFAULT);
                     });
}
