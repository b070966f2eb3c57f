// The four mip levels that WAL textures and WAD texture lumps both carry: level k of a
// width x height texture holds (width x height) / 4^k bytes of colour indices, row by row.
#pragma once

#include <cstdint>

inline constexpr int MipLevels = 4;

// Bytes in level `level` of a width x height texture (the product taken in 64 bits).
inline int64_t mip_level_size(int32_t width, int32_t height, int level)
{
    return (int64_t{width} * height) / (int64_t{1} << (2 * level));
}

// Bytes in all four levels.
inline int64_t mip_levels_size(int32_t width, int32_t height)
{
    int64_t size = 0;
    for (int k = 0; k < MipLevels; ++k) size += mip_level_size(width, height, k);
    return size;
}
