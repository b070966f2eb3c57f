/*
 * Expands run-length coded PCX scan lines into colour indices or RGB pixels. Both decoders check
 * the header, the sides and the room for output first, then let run_lines unpack the bytes. It
 * hands each byte with its running position to a lambda, which works out line, column and plane
 * from that position and drops the padding. When the coded bytes run out, the result is false but
 * the pixels decoded so far stay in the output buffer.
 */
#include "formats/pcx.h"

#include "ground/bytes.h"

namespace pcx {

namespace {

// Runs the coded bytes from the header on through `total` decoded bytes, giving each with its
// place to `take`; false when the coded bytes end first.
template <typename Take>
bool run_lines(const uint8_t* at, const uint8_t* end, int64_t total, Take take)
{
    // Kept across iterations, so a run may cross from one scan line or plane into the next.
    uint8_t value = 0;
    int32_t repeats = 0;
    for (int64_t i = 0; i < total; ++i) {
        if (repeats == 0) {
            if (at == end) return false;
            value = *at++;
            repeats = 1;
            // The bytes 0xC3 0x07 give three 7s. A value of 0xC0 or more can't stand alone, so a
            // single 0xFF is coded as 0xC1 0xFF.
            if ((value & RunMark) == RunMark) {
                repeats = value & ~RunMark;
                // A count of 0 must stop here: the decrement below would take it to -1, and no new
                // byte would be read after that.
                if (at == end || repeats == 0) return false;
                value = *at++;
            }
        }
        --repeats;
        take(i, value);
    }
    return true;
}

}  // namespace

bool decode_size(const uint8_t* bytes, std::size_t size, Image& image)
{
    if (size < static_cast<std::size_t>(HeaderSize) || bytes[ManufacturerAt] != Manufacturer ||
        bytes[EncodingAt] != RunLengthEncoding)
        return false;
    // Both edges belong to the window, so 0 to 319 is 320 wide. A maximum below the minimum gives
    // 0 or less, which is still reported as success; decode_pixels refuses it.
    image.width = int32_t{get_le16(bytes + XMaxAt)} - get_le16(bytes + XMinAt) + 1;
    image.height = int32_t{get_le16(bytes + YMaxAt)} - get_le16(bytes + YMinAt) + 1;
    return true;
}

bool decode_pixels(const uint8_t* bytes, std::size_t size, int64_t max_pixels, uint8_t* indices, uint8_t* rgb,
                   std::size_t rgb_capacity, Image& image, bool& paletted, Palette& palette)
{
    if (!decode_size(bytes, size, image) || bytes[BitsPerPixelAt] != 8) return false;
    const int32_t width = image.width;
    const int32_t height = image.height;
    const int32_t line = get_le16(bytes + BytesPerLineAt);
    // The product is taken in 64 bits because each side can reach 65536. A line at least as long
    // as the width is never 0, which the divisions below rely on.
    if (width < 1 || height < 1 || int64_t{width} * height > max_pixels || line < width) return false;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    paletted = bytes[PlanesAt] == 1;
    if (paletted) {
        if (!has_palette(static_cast<int64_t>(size), bytes[ManufacturerAt], bytes + size - PaletteTrailerSize))
            return false;
        palette = trailer_palette(bytes + size - PaletteTrailerSize);
        return run_lines(bytes + HeaderSize, bytes + size - PaletteTrailerSize, int64_t{line} * height,
                         [&](int64_t i, uint8_t value) {
                             const int64_t x = i % line;
                             if (x < width) indices[i / line * width + x] = value;  // else a line's padding
                         });
    }
    if (bytes[PlanesAt] != 3 || 3 * pixels > rgb_capacity) return false;
    // Each scan line holds the line's red, then its green, then its blue, `line` bytes each.
    return run_lines(bytes + HeaderSize, bytes + size, int64_t{line} * 3 * height, [&](int64_t i, uint8_t value) {
        // With a width of 3 and lines of 4 bytes, byte 17 has y 1, plane 1 and x 1, the green of
        // that pixel, at rgb[13].
        const int64_t y = i / (3 * int64_t{line});
        const int64_t plane = i / line % 3;
        const int64_t x = i % line;
        if (x < width) rgb[3 * (y * width + x) + plane] = value;
    });
}

bool decode_image(const uint8_t* bytes, std::size_t size, int32_t max_side, uint8_t* rgb,
                  std::size_t rgb_capacity, Image& image)
{
    // The size test comes first, so the trailer and header reads after it stay inside the file.
    if (size < static_cast<std::size_t>(SmallestWithPalette) ||
        !has_palette(static_cast<int64_t>(size), bytes[ManufacturerAt], bytes + size - PaletteTrailerSize) ||
        bytes[EncodingAt] != RunLengthEncoding || bytes[BitsPerPixelAt] != 8 || bytes[PlanesAt] != 1)
        return false;
    const int32_t width = int32_t{get_le16(bytes + XMaxAt)} - get_le16(bytes + XMinAt) + 1;
    const int32_t height = int32_t{get_le16(bytes + YMaxAt)} - get_le16(bytes + YMinAt) + 1;
    const int32_t line = get_le16(bytes + BytesPerLineAt);
    if (width < 1 || height < 1 || width > max_side || height > max_side || line < width ||
        std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > rgb_capacity)
        return false;
    const Palette palette = trailer_palette(bytes + size - PaletteTrailerSize);

    // The coded lines run from the header to the palette; a run may go on into the next line.
    const bool decoded = run_lines(bytes + HeaderSize, bytes + size - PaletteTrailerSize, int64_t{line} * height,
                                   [&](int64_t i, uint8_t value) {
                                       const int64_t x = i % line;
                                       if (x >= width) return;  // a line's padding
                                       // A byte can't exceed 255, so it always finds one of the
                                       // 256 entries.
                                       const PaletteEntry& c = palette.entries[value];
                                       uint8_t* pixel = rgb + 3 * (i / line * width + x);
                                       pixel[0] = static_cast<uint8_t>(c.red);
                                       pixel[1] = static_cast<uint8_t>(c.green);
                                       pixel[2] = static_cast<uint8_t>(c.blue);
                                   });
    // The caller's image is set only on success, unlike in decode_pixels, which fills it before
    // its other checks.
    if (decoded) image = {width, height};
    return decoded;
}

}  // namespace pcx
