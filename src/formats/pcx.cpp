/*
 * Unpacks a run-length coded PCX image into RGB bytes in one pass. The format, window and output
 * room are checked first, then each coded value is looked up in the palette from the file's
 * trailer. `rgb` may be partly written when decoding fails, while `image` is set only on success.
 */
#include "formats/pcx.h"

#include "ground/bytes.h"

namespace pcx {

bool decode_image(const uint8_t* bytes, std::size_t size, int32_t max_side, uint8_t* rgb,
                  std::size_t rgb_capacity, Image& image)
{
    // The size test must come first: it keeps the header and trailer reads inside the file.
    if (size < static_cast<std::size_t>(SmallestWithPalette) ||
        !has_palette(static_cast<int64_t>(size), bytes[ManufacturerAt], bytes + size - PaletteTrailerSize) ||
        bytes[EncodingAt] != RunLengthEncoding || bytes[BitsPerPixelAt] != 8 || bytes[PlanesAt] != 1)
        return false;
    // Both window bounds are inclusive: 0 to 319 is 320 pixels.
    const int32_t width = int32_t{get_le16(bytes + XMaxAt)} - get_le16(bytes + XMinAt) + 1;
    const int32_t height = int32_t{get_le16(bytes + YMaxAt)} - get_le16(bytes + YMinAt) + 1;
    const int32_t line = get_le16(bytes + BytesPerLineAt);
    // A line at least as wide as the image is also never 0, which the division by `line` below
    // relies on.
    if (width < 1 || height < 1 || width > max_side || height > max_side || line < width ||
        std::size_t{3} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > rgb_capacity)
        return false;
    const Palette palette = trailer_palette(bytes + size - PaletteTrailerSize);

    // The coded lines run from the header to the palette; a run may go on into the next line.
    const uint8_t* at = bytes + HeaderSize;
    const uint8_t* end = bytes + size - PaletteTrailerSize;
    const int64_t total = int64_t{line} * height;
    uint8_t value = 0;
    int32_t repeats = 0;
    for (int64_t i = 0; i < total; ++i) {
        if (repeats == 0) {
            if (at == end) return false;
            value = *at++;
            repeats = 1;
            // Bytes C3 05 give value 5 three times, while 41 stands for itself once. A zero count
            // is refused, as `repeats` would go negative and no further byte would be read.
            if ((value & RunMark) == RunMark) {
                repeats = value & ~RunMark;
                if (at == end || repeats == 0) return false;
                value = *at++;
            }
        }
        --repeats;
        const int64_t x = i % line;
        if (x >= width) continue;  // a line's padding
        const PaletteEntry& c = palette.entries[value];
        uint8_t* pixel = rgb + 3 * (i / line * width + x);
        pixel[0] = static_cast<uint8_t>(c.red);
        pixel[1] = static_cast<uint8_t>(c.green);
        pixel[2] = static_cast<uint8_t>(c.blue);
    }
    image = {width, height};
    return true;
}

}  // namespace pcx
