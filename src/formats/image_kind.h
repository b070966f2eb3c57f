// The kinds of image files textures are kept in, told by their first bytes: PNG, JPEG, TGA,
// BMP, GIF and PCX. The layouts' marks are stated here once, for the decoders too.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ImageKind : uint8_t { None, Png, Jpeg, Tga, Bmp, Gif, Pcx };

namespace image_layout {

inline constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// BMP: "BM", the file header of 14 bytes, then an information header of one of these sizes.
inline constexpr int BmpFileHeaderSize = 14;
inline constexpr int BmpInfoSizeAt = 14;
inline constexpr int BmpBitsAt = 28;
inline constexpr int BmpColoursUsedAt = 46;
inline constexpr int BmpCoreHeaderSize = 12;  // OS/2's, with 16-bit sides and 3-byte palette entries

// GIF: the signature, the logical screen (its width and height from byte 6, then flags whose top
// bit says a global colour table follows, of 2^(1 + low three bits) entries), then blocks.
inline constexpr int GifFlagsAt = 10;
inline constexpr int GifBlocksAt = 13;
inline constexpr uint8_t GifExtension = 0x21;
inline constexpr uint8_t GifImage = 0x2C;
inline constexpr uint8_t GifGraphicControl = 0xF9;

}  // namespace image_layout

// The first bytes that image_kind needs at most to tell every kind.
inline constexpr std::size_t ImageKindBytes = 128;

// The kind of image the bytes are: by PNG's signature, JPEG's start of image, "GIF87a" or
// "GIF89a", "BM" with a header of a size BMP has, PCX's first byte with a version and encoding it
// has; then, as TGA has no mark of its own, a TGA header of a colour-mapped (1, 9), true-colour
// (2, 10) or grey (3, 11) image of a depth such images have. None for anything else.
ImageKind image_kind(const uint8_t* bytes, std::size_t size);

// "PNG", "JPEG", "TGA", "BMP", "GIF", "PCX".
const char* image_kind_name(ImageKind kind);
