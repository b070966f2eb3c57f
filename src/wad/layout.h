// What each accepted texture becomes in the output: its size (with "-quake1" a sky is made
// 256 x 128), the size of its lump in the output's format (a WAD3 lump carries its palette) and
// where it lies among the lumps, and whether it may take fullbrights. Decided after the names,
// before the split plan.
#pragma once

#include "ground/settings.h"
#include "names/registry.h"
#include "palette/recolouring.h"

#include <cstdint>

struct OutputLayout {
    wad::Format format;  // WAD3 with "-halflife"
    int32_t count;
    int32_t widths[RegistryCapacity];
    int32_t heights[RegistryCapacity];
    int32_t lump_sizes[RegistryCapacity];
    int32_t offsets[RegistryCapacity];  // from the first lump, as if all were in one file
    int32_t total_size;
    bool sky_resized[RegistryCapacity];  // a Quake 1 sky rebuilt at 256 x 128
    bool light[RegistryCapacity];        // a light texture that may take fullbrights
    bool reshaped;                       // some lump is not its staged record
};

// Lays out the registry's textures for the settings; with "-quake1" prints how many skies were
// made 256 x 128 (when any was), and with "-palette" too how many light textures took
// fullbrights.
void lay_out_textures(const TextureRegistry& registry, const Settings& settings,
                      const Recolouring& recolouring, OutputLayout& layout);
