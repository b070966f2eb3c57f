// A Quake II WAL texture: a 100-byte header, then the four mip levels wherever its offsets
// point (formats/mip.h). Integers are signed 32-bit little-endian.
#pragma once

#include "formats/mip.h"
#include "ground/bytes.h"

#include <cstdint>
#include <cstring>

namespace wal {

inline constexpr int HeaderSize = 100;
inline constexpr int NameAt = 0;
inline constexpr int NameSize = 32;  // zero-padded, not terminated when it fills the field
inline constexpr int WidthAt = 32;
inline constexpr int HeightAt = 36;
inline constexpr int MipOffsetsAt = 40;  // four offsets from the start of the texture
// The surface description, which Quake 1 keeps in the name instead.
inline constexpr int AnimationNameAt = 56;  // the next frame's path
inline constexpr int AnimationNameSize = 32;
inline constexpr int FlagsAt = 88;
inline constexpr int ContentsAt = 92;
inline constexpr int ValueAt = 96;  // the light value of a light surface
static_assert(NameAt + NameSize == WidthAt);
static_assert(MipOffsetsAt + 4 * MipLevels == AnimationNameAt);
static_assert(AnimationNameAt + AnimationNameSize == FlagsAt);
static_assert(ValueAt + 4 == HeaderSize);

// Surface flags.
inline constexpr int32_t SurfaceLight = 1;
inline constexpr int32_t SurfaceSky = 4;
inline constexpr int32_t SurfaceWarp = 8;
inline constexpr int32_t SurfaceNoDraw = 0x80;
inline constexpr int32_t SurfaceHint = 0x100;
inline constexpr int32_t SurfaceSkip = 0x200;
inline constexpr int32_t SurfaceAlphaTest = 0x2000000;  // the re-release's
// Contents.
inline constexpr int32_t ContentsLava = 8;
inline constexpr int32_t ContentsSlime = 16;
inline constexpr int32_t ContentsWater = 32;
inline constexpr int32_t ContentsPlayerClip = 0x10000;
inline constexpr int32_t ContentsMonsterClip = 0x20000;
inline constexpr int32_t ContentsOrigin = 0x1000000;

struct Header {
    char name[NameSize + 1];  // always terminated
    int32_t width;
    int32_t height;
    int32_t mip_offsets[MipLevels];
    char animation_name[AnimationNameSize + 1];  // always terminated
    int32_t flags;
    int32_t contents;
    int32_t value;
};

inline Header decode_header(const uint8_t (&bytes)[HeaderSize])
{
    Header header;
    copy_name_field(header.name, bytes + NameAt);
    header.width = get_le32(bytes + WidthAt);
    header.height = get_le32(bytes + HeightAt);
    for (int k = 0; k < MipLevels; ++k) header.mip_offsets[k] = get_le32(bytes + MipOffsetsAt + 4 * k);
    copy_name_field(header.animation_name, bytes + AnimationNameAt);
    header.flags = get_le32(bytes + FlagsAt);
    header.contents = get_le32(bytes + ContentsAt);
    header.value = get_le32(bytes + ValueAt);
    return header;
}

// The header's bytes: names zero-padded (a name of 32 bytes keeps no terminator).
inline void encode_header(const Header& header, uint8_t (&bytes)[HeaderSize])
{
    std::memset(bytes, 0, HeaderSize);
    std::memcpy(bytes + NameAt, header.name, strnlen(header.name, NameSize));
    put_le32(bytes + WidthAt, header.width);
    put_le32(bytes + HeightAt, header.height);
    for (int k = 0; k < MipLevels; ++k) put_le32(bytes + MipOffsetsAt + 4 * k, header.mip_offsets[k]);
    std::memcpy(bytes + AnimationNameAt, header.animation_name, strnlen(header.animation_name, AnimationNameSize));
    put_le32(bytes + FlagsAt, header.flags);
    put_le32(bytes + ContentsAt, header.contents);
    put_le32(bytes + ValueAt, header.value);
}

}  // namespace wal
