// The images that textures are made and kept in: PNG, JPEG, TGA, BMP, GIF (its first frame) and
// PCX, told by their content, decoded into 8-bit red, green, blue and alpha, rows from the top.
// A paletted image (PNG of palette type, GIF, BMP of 8 bits or fewer, PCX of 8 bits) also gives
// its palette and, for each pixel, the index it stores. No colour profile and no gamma is
// applied: every image is taken as sRGB. Images of up to MaxImagePixels are decoded, whatever
// their sides (a texture of 352 x 528 or 1024 x 256 as well as one of 512 x 512).
#pragma once

#include "formats/image_kind.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t MaxImagePixels = 512 * 512;
inline constexpr int32_t ImagePaletteCapacity = 256;
inline constexpr std::size_t ImageReasonSize = 128;

struct ImageSize {
    int32_t width;
    int32_t height;
};

// The width and height the image's header states, without decoding its pixels; false (with
// the library's reason, when it gives one) when the header cannot be read.
bool image_size(const uint8_t* bytes, std::size_t size, ImageKind kind, ImageSize& image_size,
                char (&reason)[ImageReasonSize]);

// Where an image is decoded to: room for the largest image the program takes.
struct ImageRoom {
    uint8_t rgba[4 * static_cast<std::size_t>(MaxImagePixels)];
    uint8_t indices[MaxImagePixels];  // a paletted image's stored index of each pixel
};

struct DecodedImage {
    ImageKind kind;
    int32_t width;
    int32_t height;
    bool paletted;         // `indices` and `palette` hold the image as it is stored
    int32_t palette_size;  // the palette's entries (a PNG's may be fewer than 256)
    uint8_t palette[ImagePaletteCapacity][4];  // red, green, blue, alpha (tRNS, GIF's transparency)
    bool translucent;      // some pixel's alpha is below 255
};

// Decodes the image into `room`; false, with the reason (the library's, when it gives one), for
// an image that is damaged, of a form no decoder here takes (a CMYK JPEG, a PCX of other
// depths), or of more than MaxImagePixels.
bool decode_image(const uint8_t* bytes, std::size_t size, ImageRoom& room, DecodedImage& image,
                  char (&reason)[ImageReasonSize]);
