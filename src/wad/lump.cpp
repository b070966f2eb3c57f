#include "wad/lump.h"

#include <cassert>
#include <cstring>

namespace {

// Level K of a Quake 1 sky into `level`, from its far layer: pixel (x, y) of level K is pixel
// (x * 2^K, y * 2^K) of level 0, which is colour 0 in the left half and pixel
// ((x - w_K / 2) * 2^K, y * 2^K) of the far layer in the right half. Returns the next level.
template <int K>
uint8_t* sky_level(const uint8_t* far, uint8_t* level)
{
    constexpr int32_t Width = wad::SkyWidth >> K;
    constexpr int32_t Half = Width / 2;
    for (int32_t y = 0; y < (wad::SkyHeight >> K); ++y) {
        uint8_t* row = level + y * Width;
        const uint8_t* source = far + (y << K) * wad::SkyFarSide;
        std::memset(row, 0, Half);
        for (int32_t x = 0; x < Half; ++x) row[Half + x] = source[x << K];
    }
    return level + Width * (wad::SkyHeight >> K);
}

// A Quake 1 sky of 256 x 128: the right half (the far layer) is level 0 of the staged texture
// resampled to 128 x 128 by nearest pixel and re-coloured as a tile of its own; the left half
// (the near layer) is colour 0, see-through, whatever the re-colouring; level k + 1 takes
// pixel (2x, 2y) of level k.
void build_sky(const Recolourer& recolourer, const char (&name)[wad::LumpNameSize],
               const uint8_t* staged, int32_t width, int32_t height, bool light, PixelColours colours,
               uint8_t* out)
{
    constexpr int32_t Far = wad::SkyFarSide;
    uint8_t sampled[wad::SkyFarPixels];
    wad::sample_far_layer(staged, width, height, sampled);
    uint8_t tile[wad::SkyFarPixels];
    recolour_level(recolourer, sampled, tile, Far, Far, light, colours);

    uint8_t header[wad::TextureHeaderSize];
    wad::encode_mip_header(wad::mip_header_of(name, wad::SkyWidth, wad::SkyHeight), header);
    std::memcpy(out, header, sizeof header);
    uint8_t* level = out + wad::TextureHeaderSize;
    level = sky_level<0>(tile, level);
    level = sky_level<1>(tile, level);
    level = sky_level<2>(tile, level);
    sky_level<3>(tile, level);
}

}  // namespace

void make_lump(const Recolourer& recolourer, const TextureRegistry& registry,
               const OutputLayout& layout, int32_t index, const uint8_t* record, uint8_t* out)
{
    const wad::LumpEntry& entry = registry.entries[index];
    const wad::MipTexture staged = wad::decode_mip_header(record);
    const bool light = layout.light[index];
    const int32_t palette = registry.palettes[index];
    // A Quake 1 or Half-Life fence texture keeps its holes.
    const PixelColours colours{palette, palette != QuakeTwoPalette && registry.names[index][0] == '{'};
    if (layout.sky_resized[index]) {
        build_sky(recolourer, entry.name, record + wad::TextureHeaderSize, staged.width,
                  staged.height, light, colours, out);
        return;
    }
    assert(layout.widths[index] == staged.width && layout.heights[index] == staged.height);
    if (out != record) std::memcpy(out, record, wad::TextureHeaderSize);
    std::memcpy(out + wad::TextureNameAt, entry.name, wad::LumpNameSize);
    recolour_record(recolourer, record, out, staged.width, staged.height, light, colours);
}
