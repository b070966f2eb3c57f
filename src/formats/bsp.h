// A compiled map of Quake 1 (version 29, or the larger "BSP2" and "2PSB" forms) or of Half-Life
// (version 30): a header of the version and 15 lumps (offset, length from the start of the
// file), of which the textures lump holds a count, that many offsets from the lump's start (-1
// for a texture the map does not hold), and at each a mip texture record (formats/wad.h). A
// Half-Life map's texture carries its palette after its levels, as in WAD3, unless its level
// offsets are 0: then its pixels live in a WAD file. Integers are signed 32-bit little-endian.
#pragma once

#include "ground/bytes.h"

#include <cstdint>
#include <cstring>

namespace bsp {

inline constexpr int32_t Quake1Version = 29;
inline constexpr int32_t HalfLifeVersion = 30;
inline constexpr char Bsp2Identification[4] = {'B', 'S', 'P', '2'};
inline constexpr char Bsp2PsbIdentification[4] = {'2', 'P', 'S', 'B'};

inline constexpr int LumpCount = 15;
inline constexpr int VersionAt = 0;
inline constexpr int LumpsAt = 4;
inline constexpr int LumpSize = 8;  // offset, length
inline constexpr int HeaderSize = LumpsAt + LumpCount * LumpSize;
static_assert(HeaderSize == 124);
inline constexpr int TexturesLump = 2;

// The textures lump: a count, then the offsets.
inline constexpr int TextureCountSize = 4;
inline constexpr int TextureOffsetSize = 4;
inline constexpr int32_t TextureNotHeld = -1;

enum class Kind : uint8_t { None, Quake1, HalfLife };

// The kind of map whose first four bytes these are.
inline Kind kind_of(const uint8_t* first)
{
    if (std::memcmp(first, Bsp2Identification, 4) == 0 || std::memcmp(first, Bsp2PsbIdentification, 4) == 0)
        return Kind::Quake1;
    const int32_t version = get_le32(first + VersionAt);
    if (version == Quake1Version) return Kind::Quake1;
    if (version == HalfLifeVersion) return Kind::HalfLife;
    return Kind::None;
}

struct Lump {
    int32_t offset;
    int32_t length;
};

inline Lump decode_lump(const uint8_t (&header)[HeaderSize], int lump)
{
    const uint8_t* at = header + LumpsAt + lump * LumpSize;
    return {get_le32(at), get_le32(at + 4)};
}

}  // namespace bsp
