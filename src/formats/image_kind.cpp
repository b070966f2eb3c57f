/*
 * Tries one format after another on the leading bytes and returns at the first match, so the order
 * of the tests settles any overlap. Each test checks the size before it reads, and a short or
 * empty buffer falls through to None. The TGA test goes by plausible header fields alone, so it
 * runs after the formats that have a mark.
 */
#include "formats/image_kind.h"

#include "formats/pcx.h"
#include "formats/tga.h"
#include "ground/bytes.h"

#include <cstring>

using namespace image_layout;

namespace {

bool tga_header_of_an_image(const uint8_t* bytes, std::size_t size)
{
    tga::Header header{};
    if (!tga::decode_header(bytes, size, header)) return false;
    const uint8_t type = header.image_type;
    // In each pair the second type is the run-length coded form of the first.
    const bool mapped = type == 1 || type == 9;
    const bool true_colour = type == 2 || type == 10;
    const bool grey = type == 3 || type == 11;
    if (!mapped && !true_colour && !grey) return false;
    // A true-colour or grey image may still carry a colour map, but a mapped one must.
    if (header.colour_map_type > 1 || (mapped && header.colour_map_type != 1)) return false;
    const uint8_t depth = header.pixel_depth;
    if (mapped && depth != 8 && depth != 16) return false;
    if (true_colour && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
    if (grey && depth != 8 && depth != 16) return false;
    return header.width > 0 && header.height > 0;
}

}  // namespace

ImageKind image_kind(const uint8_t* bytes, std::size_t size)
{
    if (size >= sizeof PngSignature && std::memcmp(bytes, PngSignature, sizeof PngSignature) == 0)
        return ImageKind::Png;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return ImageKind::Jpeg;
    if (size >= GifBlocksAt && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return ImageKind::Gif;
    // The 4 extra bytes are the information header's size field, read next.
    if (size >= BmpFileHeaderSize + 4 && bytes[0] == 'B' && bytes[1] == 'M') {
        const uint32_t info = get_le32(bytes + BmpInfoSizeAt);
        // Two letters are weak evidence, as plain text can start with "BM", so the size must fit
        // too.
        if (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124)
            return ImageKind::Bmp;
    }
    if (size >= pcx::HeaderSize && bytes[pcx::ManufacturerAt] == pcx::Manufacturer && bytes[1] <= 5 &&
        bytes[pcx::EncodingAt] == pcx::RunLengthEncoding)
        return ImageKind::Pcx;
    if (tga_header_of_an_image(bytes, size)) return ImageKind::Tga;
    return ImageKind::None;
}

const char* image_kind_name(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Png: return "PNG";
    case ImageKind::Jpeg: return "JPEG";
    case ImageKind::Tga: return "TGA";
    case ImageKind::Bmp: return "BMP";
    case ImageKind::Gif: return "GIF";
    case ImageKind::Pcx: return "PCX";
    case ImageKind::None: break;
    }
    // Reached for None and for a value outside the enumeration.
    return "no image";
}

