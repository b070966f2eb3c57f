/*
 * Turns the registry's textures into a table of lump sizes and offsets, in one pass in registry
 * order. A sky's new size is settled first, since its lump size and the offsets after it follow
 * from it. plan_output_files then divides these lumps among files, and make_lump rebuilds the
 * textures marked here as resized skies.
 */
#include "wad/layout.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// A Quake 1 engine takes every texture whose name starts with "sky" for a sky.
bool is_sky_name(const char (&name)[wad::LumpNameSize])
{
    return std::strncmp(name, "sky", 3) == 0;
}

}  // namespace

void lay_out_textures(const TextureRegistry& registry, const Settings& settings,
                      const Recolouring& recolouring, OutputLayout& layout)
{
    layout.format = settings.halflife ? wad::Format::Wad3 : wad::Format::Wad2;
    layout.count = registry.count;
    layout.reshaped = layout.format == wad::Format::Wad3;
    int32_t skies_resized = 0;
    int32_t lit = 0;
    int64_t offset = 0;
    for (int32_t t = 0; t < registry.count; ++t) {
        int32_t width = registry.widths[t];
        int32_t height = registry.heights[t];
        // A sky that is already 256 x 128 goes through as an ordinary texture and is not counted
        // as resized.
        const bool sky = settings.quake1 && is_sky_name(registry.entries[t].name) &&
                         (width != wad::SkyWidth || height != wad::SkyHeight);
        if (sky) {
            width = wad::SkyWidth;
            height = wad::SkyHeight;
            skies_resized += 1;
        }
        layout.widths[t] = width;
        layout.heights[t] = height;
        layout.sky_resized[t] = sky;
        layout.light[t] = recolouring.light && (registry.flags[t] & wal::SurfaceLight) != 0;
        // A resized sky is built from its far layer alone, so a different bit decides whether it
        // counts as lit.
        if ((registry.lit[t] & (sky ? LitFarLayer : LitLevels)) != 0) lit += 1;
        const int64_t size = wad::texture_lump_size(width, height) +
                             (layout.format == wad::Format::Wad3 ? wad::PaletteTrailerSize : 0);
        assert(size <= wad::TextureHeaderSize + TexturePixelCapacity + wad::PaletteTrailerSize);
        layout.lump_sizes[t] = static_cast<int32_t>(size);
        // Lumps of 100 and 60 bytes get offsets 0 and 100, and a total of 160.
        layout.offsets[t] = static_cast<int32_t>(offset);
        layout.reshaped = layout.reshaped || sky;
        offset += size;
    }
    layout.total_size = static_cast<int32_t>(offset);
    if (skies_resized > 0) std::printf("skies made 256 x 128: %d\n", skies_resized);
    if (recolouring.light) std::printf("light textures with fullbrights: %d\n", lit);
}
