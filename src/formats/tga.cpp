/*
 * Turns the fixed TGA header into the few fields the skybox code needs and back, and tests whether
 * decoded fields describe a readable image.
 */
#include "formats/tga.h"

#include "ground/bytes.h"

#include <cstring>

namespace tga {

bool decode_header(const uint8_t* bytes, std::size_t size, Header& header)
{
    if (size < static_cast<std::size_t>(HeaderSize)) return false;
    // The 16-bit sides widen without sign, so they come out as 0 to 65535, never negative.
    header = {bytes[ImageTypeAt], bytes[ColourMapTypeAt], bytes[PixelDepthAt],
              get_le16(bytes + WidthAt), get_le16(bytes + HeightAt)};
    return true;
}

bool is_true_colour(const Header& header, int32_t max_side)
{
    return (header.image_type == TrueColour || header.image_type == RunLengthTrueColour) &&
           header.colour_map_type == 0 && (header.pixel_depth == 24 || header.pixel_depth == 32) &&
           header.width >= 1 && header.height >= 1 && header.width <= max_side &&
           header.height <= max_side;
}

void encode_header(int32_t width, int32_t height, uint8_t (&bytes)[HeaderSize])
{
    std::memset(bytes, 0, sizeof bytes);
    bytes[ImageTypeAt] = TrueColour;
    // Only the low 16 bits are kept: a width of 65536 would be stored as 0.
    put_le16(bytes + WidthAt, static_cast<uint16_t>(width));
    put_le16(bytes + HeightAt, static_cast<uint16_t>(height));
    bytes[PixelDepthAt] = 24;
    bytes[DescriptorAt] = 0;  // origin at the bottom left, no alpha
}

}  // namespace tga
