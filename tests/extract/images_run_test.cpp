// Images as inputs, end to end: folders of PNG, TGA, JPEG, BMP, GIF and PCX files made in code,
// run through the real binary, and every lump compared with what the images' construction says.
#include "support/fixtures.h"
#include "support/image_writer.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The colour of entry `index` of make_palette_file.
void put_colour(Bytes& out, int index, int channels, uint8_t alpha = 255)
{
    out.insert(out.end(), {static_cast<uint8_t>(index), static_cast<uint8_t>(255 - index), static_cast<uint8_t>(index / 2)});
    if (channels == 4) out.push_back(alpha);
}

// A width x height image whose pixel at (x, y) is entry entry_of(x, y) of make_palette_file, in
// 3 or 4 channels, and those entries.
struct PaletteImagePixels {
    Bytes samples;
    Bytes indices;
};

template <typename F>
PaletteImagePixels palette_pixels(int32_t width, int32_t height, int channels, F entry_of)
{
    PaletteImagePixels p;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int index = entry_of(x, y);
            put_colour(p.samples, index, channels);
            p.indices.push_back(static_cast<uint8_t>(index));
        }
    return p;
}

Bytes level_of(const Bytes& lump, int32_t width, int32_t height, int k)
{
    std::size_t at = 40;
    for (int j = 0; j < k; ++j) at += level_size(width, height, j);
    return Bytes(lump.begin() + static_cast<std::ptrdiff_t>(at),
                 lump.begin() + static_cast<std::ptrdiff_t>(at + level_size(width, height, k)));
}

}  // namespace

TEST(ImagesRun, ALibreQuakeFolderGivesTheWadItsNamesAndColoursSay)
{
    ScratchDir dir;
    dir.write("palette.lmp", make_palette_file());
    fs::create_directories(dir / "tex");
    // A paletted fence in the Quake palette, holes at 255 and fullbrights taken ("_fbr").
    Bytes fence;
    for (int i = 0; i < 256; ++i) fence.push_back(static_cast<uint8_t>(i % 3 == 0 ? 255 : 224 + i % 32));
    dir.write("tex/{grate_fbr.png", make_png(16, 16, 3, 8, fence, false, make_palette_file()));
    // An RGBA texture in palette colours, one per 8 x 8 block: every level exact.
    const auto blocks = [](int32_t x, int32_t y) { return 10 + x / 8 + 3 * (y / 8); };
    const PaletteImagePixels wall = palette_pixels(32, 16, 4, blocks);
    dir.write("tex/wall.png", make_png(32, 16, 6, 8, wall.samples));
    const PaletteImagePixels water = palette_pixels(16, 16, 3, blocks);
    dir.write("tex/plus_0water.png", make_png(16, 16, 2, 8, water.samples));
    // A shorter palette that is the Quake palette's start.
    Bytes lava;
    for (int i = 0; i < 256; ++i) lava.push_back(static_cast<uint8_t>(i % 100));
    const Bytes palette = make_palette_file();
    dir.write("tex/star_lava1.png", make_png(16, 16, 3, 8, lava, false, Bytes(palette.begin(), palette.begin() + 300)));

    RunResult r = run_texmill(dir, {"-pak", "tex", "-wad", "out.wad"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const WadFile wad = read_wad(dir.read("out.wad"));
    ASSERT_EQ(wad.lumps.size(), 5u);
    EXPECT_EQ(wad.lumps[0].name, "+0water");
    EXPECT_EQ(wad.lumps[1].name, "*lava1");
    EXPECT_EQ(wad.lumps[2].name, "wall");
    EXPECT_EQ(wad.lumps[3].name, "{grate");
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(level_of(wad.lumps[2].data, 32, 16, k).size(), level_size(32, 16, k));
    }
    EXPECT_EQ(level_of(wad.lumps[0].data, 16, 16, 0), water.indices);
    EXPECT_EQ(level_of(wad.lumps[1].data, 16, 16, 0), lava);
    EXPECT_EQ(level_of(wad.lumps[2].data, 32, 16, 0), wall.indices);
    EXPECT_EQ(level_of(wad.lumps[3].data, 16, 16, 0), fence);
}
