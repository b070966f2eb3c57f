#include "wad/png.h"

#include "ground/memory.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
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

// libpng's memory: taken in order from the arena and given back all at once, when the next
// image starts.
png_voidp take_memory(png_structp png, png_alloc_size_t size)
{
    auto* arena = static_cast<PngArena*>(png_get_mem_ptr(png));
    constexpr std::size_t Alignment = 16;
    const std::size_t at = (arena->used + Alignment - 1) / Alignment * Alignment;
    if (size > arena->limit || at > arena->limit - size) return nullptr;
    arena->used = at + size;
    // deflate reads some of its tables before it writes them: their pages are made the arena's
    // own first, as the workers run beside each other.
    if (arena->used > arena->prepared) {
        prepare_for_writing(arena->bytes + arena->prepared, arena->used - arena->prepared);
        arena->prepared = arena->used;
    }
    return arena->bytes + at;
}

void give_back_memory(png_structp, png_voidp) {}

// A failure ends the image, which is then not shown: nothing is printed.
[[noreturn]] void fail_quietly(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Whether `Length` bytes (3 or 6) at `a` and at `b` are the same, by loads of 4, 2 and 1 bytes
// and without a branch: whether strings repeat is as good as random in noise.
template <std::size_t Length>
bool same_bytes(const uint8_t* a, const uint8_t* b)
{
    static_assert(Length == 3 || Length == 6);
    uint16_t a2 = 0;
    uint16_t b2 = 0;
    std::memcpy(&a2, a + Length - 2, 2);
    std::memcpy(&b2, b + Length - 2, 2);
    if constexpr (Length == 6) {
        uint32_t a4 = 0;
        uint32_t b4 = 0;
        std::memcpy(&a4, a, 4);
        std::memcpy(&b4, b, 4);
        return ((a4 ^ b4) | uint32_t{static_cast<uint16_t>(a2 ^ b2)}) == 0;
    } else {
        return (uint32_t{static_cast<uint8_t>(a[0] ^ b[0])} | uint32_t{static_cast<uint16_t>(a2 ^ b2)}) == 0;
    }
}

// Does deflate's search for repeated strings find any of `Length` bytes (3 or 6) in the first
// 4 KiB of the image (one in 64 bytes or more)? When it finds none there, as in noise, the image
// is coded by Huffman codes alone: the search would cost two thirds of the time and save
// nothing. Textures of fine grain repeat 3 bytes by chance and seldom 6, and the search saves
// them about 7 %: for the page's images (Deflate::Quick) it is only made where 6 bytes repeat.
template <std::size_t Length>
bool has_repeats(const uint8_t* bytes, std::size_t size)
{
    constexpr std::size_t Probe = 4096;
    constexpr int HashBits = 12;
    constexpr uint16_t None = 0xFFFF;  // beyond every position of the probe
    if (size > Probe) size = Probe;
    if (size < Length) return true;
    uint16_t last[1 << HashBits];
    std::fill(last, last + (1 << HashBits), None);
    std::size_t repeats = 0;
    for (std::size_t i = 0; i + Length <= size; ++i) {
        const uint32_t string = uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16;
        const uint32_t hash = (string * 2654435761u) >> (32 - HashBits);
        const uint16_t before = last[hash];
        // A position never taken is compared with itself, and does not count.
        const std::size_t at = before == None ? i : before;
        repeats += static_cast<std::size_t>((before != None) & same_bytes<Length>(bytes + at, bytes + i));
        // Enough repeats decide it: most textures have them within their first lines.
        if (repeats * 64 >= size) return true;
        last[hash] = static_cast<uint16_t>(i);
    }
    return false;
}

// Writes the image with libpng: `set_up` gives its header and palette, rows of `row_bytes`
// follow. Returns the PNG's size, 0 when it does not fit or libpng fails.
template <typename SetUp>
std::size_t write_png(PngArena& arena, uint8_t* out, std::size_t capacity, const uint8_t* rows,
                      std::size_t row_bytes, int32_t height, Deflate effort, SetUp set_up)
{
    PngSink sink{out, capacity, 0, false};
    assert(arena.limit <= PngArenaSize);
    arena.used = 0;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, fail_quietly,
                                                ignore_warning, &arena, take_memory, give_back_memory);
    if (png == nullptr) return 0;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, write_png_data, flush_png_data);
    // A window of 8 KiB and tables of the next smaller size: libpng and deflate then need about
    // 115 KiB, and textures, whose rows are at most 512 bytes, compress about as well as with
    // more. Level 4 searches far shorter chains than the default 6 for nearly the same size.
    png_set_compression_window_bits(png, 13);
    png_set_compression_mem_level(png, 7);
    png_set_compression_level(png, effort == Deflate::Thorough ? 4 : 2);
    const std::size_t size = row_bytes * static_cast<std::size_t>(height);
    if (effort == Deflate::Thorough ? !has_repeats<3>(rows, size) : !has_repeats<6>(rows, size))
        png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    set_up(png, info);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * row_bytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.overflow ? 0 : sink.used;
}

}  // namespace

std::size_t encode_png(PngArena& arena, uint8_t* out, std::size_t capacity, const uint8_t* pixels,
                       int32_t width, int32_t height, const Palette& palette, bool clear_255, Deflate effort)
{
    return write_png(arena, out, capacity, pixels, static_cast<std::size_t>(width), height, effort,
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
                         if (clear_255) {
                             png_byte alphas[PaletteColors];
                             std::fill(alphas, alphas + PaletteColors, png_byte{255});
                             alphas[PaletteColors - 1] = 0;
                             png_set_tRNS(png, info, alphas, PaletteColors, nullptr);
                         }
                     });
}

std::size_t encode_rgb_png(PngArena& arena, uint8_t* out, std::size_t capacity, const uint8_t* rgb,
                           int32_t width, int32_t height)
{
    return write_png(arena, out, capacity, rgb, std::size_t{3} * static_cast<std::size_t>(width), height, Deflate::Quick,
                     [&](png_structp png, png_infop info) {
                         png_set_IHDR(png, info, static_cast<png_uint_32>(width),
                                      static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                                      PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                                      PNG_FILTER_TYPE_DEFAULT);
                     });
}
