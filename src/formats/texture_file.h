// The files that hold mip textures, told apart by their first four bytes: WAD2 and WAD3 files
// (formats/wad.h), Quake 1 and Half-Life maps (formats/bsp.h).
#pragma once

#include "formats/bsp.h"
#include "formats/wad.h"

#include <cstdint>
#include <cstring>

enum class ContainerKind : uint8_t { None, Wad2, Wad3, Quake1Map, HalfLifeMap };

inline ContainerKind container_kind(const uint8_t (&first)[4])
{
    if (std::memcmp(first, wad::Wad2Identification, 4) == 0) return ContainerKind::Wad2;
    if (std::memcmp(first, wad::Wad3Identification, 4) == 0) return ContainerKind::Wad3;
    switch (bsp::kind_of(first)) {
    case bsp::Kind::Quake1: return ContainerKind::Quake1Map;
    case bsp::Kind::HalfLife: return ContainerKind::HalfLifeMap;
    case bsp::Kind::None: break;
    }
    return ContainerKind::None;
}
