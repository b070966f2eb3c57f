// Images as inputs, end to end: folders of PNG, TGA, JPEG, BMP, GIF and PCX files made in code,
// run through the real binary, and every lump compared with what the images' construction says.
#include "support/fixtures.h"
#include "extract/image_decoder.h"
#include "support/image_writer.h"
#include "support/png_reader.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The colour of entry `index` of make_palette_file.
void put_colour(Bytes& out, int index, int channels, uint8_t alpha = 255)
{
    // Red equals the index, so no two entries share a colour and an exact match can name only one
    // entry. Entry 240, for example, is (240, 15, 120). Red and green sum to 255 in each entry, so
    // plain black is no entry's exact colour.
    out.insert(out.end(), {static_cast<uint8_t>(index), static_cast<uint8_t>(255 - index), static_cast<uint8_t>(index / 2)});
    if (channels == 4) out.push_back(alpha);
}

// A width x height image whose pixel at (x, y) is entry entry_of(x, y) of make_palette_file, in
// 3 or 4 channels, and those entries.
struct PaletteImagePixels {
    // Three or four bytes per pixel, rows from top to bottom, ready to hand to an image writer.
    Bytes samples;
    // One byte per pixel in the same order: what a texture level must hold if the colours were
    // matched exactly.
    Bytes indices;
};

// Calls entry_of once per pixel, row by row, and fills both arrays from the same result, so they
// cannot disagree. The entry must lie in 0 to 255, as it is narrowed to a byte.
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

}  // namespace

// Covers how file names become lump names, and how paletted, RGB and RGBA images become palette
// indices. Each image uses only colours of the palette, so the expected indices are known exactly
// and nothing rests on how a nearest colour is chosen.
TEST(ImagesRun, ALibreQuakeFolderGivesTheWadItsNamesAndColoursSay)
{
    ScratchDir dir;
    dir.write("palette.lmp", make_palette_file());
    fs::create_directories(dir / "tex");
    // A paletted fence in the Quake palette, holes at 255 and fullbrights taken ("_fbr").
    Bytes fence;
    // Every third pixel is a hole, and the others run through the fullbright rows: pixel 1 is 225,
    // pixel 2 is 226. Pixel 31 comes to 224 + 31 = 255, so it is a hole as well.
    for (int i = 0; i < 256; ++i) fence.push_back(static_cast<uint8_t>(i % 3 == 0 ? 255 : 224 + i % 32));
    dir.write("tex/{grate_fbr.png", make_png(16, 16, 3, 8, fence, false, make_palette_file()));
    // An RGBA texture in palette colours, one per 8 x 8 block: every level exact.
    const auto blocks = [](int32_t x, int32_t y) { return 10 + x / 8 + 3 * (y / 8); };
    // 32 x 16 gives blocks 10, 11, 12, 13 above 13, 14, 15, 16. A block is 8 pixels wide, so even
    // at level 3 each pixel covers a single colour and no averaging mixes two.
    const PaletteImagePixels wall = palette_pixels(32, 16, 4, blocks);
    dir.write("tex/wall.png", make_png(32, 16, 6, 8, wall.samples));
    const PaletteImagePixels water = palette_pixels(16, 16, 3, blocks);
    dir.write("tex/plus_0water.png", make_png(16, 16, 2, 8, water.samples));
    // A shorter palette that is the Quake palette's start.
    Bytes lava;
    // Indices stay in 0 to 99 because the palette given to this PNG has 300 bytes, which is 100
    // entries of three.
    for (int i = 0; i < 256; ++i) lava.push_back(static_cast<uint8_t>(i % 100));
    const Bytes palette = make_palette_file();
    dir.write("tex/star_lava1.png", make_png(16, 16, 3, 8, lava, false, Bytes(palette.begin(), palette.begin() + 300)));

    // The other marks, and a fence whose holes a tRNS chunk makes (at another index).
    dir.write("tex/#teleport.png", make_png(16, 16, 2, 8, water.samples));
    dir.write("tex/MINU_door.png", make_png(16, 16, 2, 8, water.samples));
    // One alpha value per palette entry. Only entry 7 is clear, so the hole is at an index other
    // than 255 and has to be moved there.
    Bytes clear(256, 255);
    clear[7] = 0;
    Bytes window;
    for (int i = 0; i < 256; ++i) window.push_back(static_cast<uint8_t>(i % 2 == 0 ? 7 : 40));
    dir.write("tex/{window.png", make_png(16, 16, 3, 8, window, false, make_palette_file(), clear));

    RunResult r = run_texmill(dir, {"-pak", "tex", "-wad", "out.wad"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    WadFile wad = read_wad(dir.read("out.wad"));
    // Seven images give eight lumps: the textures come first, then one more lump that is not a
    // texture. Other tests in the default format count the same way, one more than their textures.
    ASSERT_EQ(wad.lumps.size(), 8u);
    // The order follows the source file names by byte value, not the lump names: "#teleport",
    // "MINU_door", "plus_0water", "star_lava1", "wall", then the two that start with a brace. That
    // is why "-door" stands before "+0water".
    EXPECT_EQ(wad.lumps[0].name, "*teleport");
    EXPECT_EQ(wad.lumps[1].name, "-door");
    EXPECT_EQ(wad.lumps[2].name, "+0water");
    EXPECT_EQ(wad.lumps[3].name, "*lava1");
    EXPECT_EQ(wad.lumps[4].name, "wall");
    EXPECT_EQ(wad.lumps[5].name, "{grate");
    EXPECT_EQ(wad.lumps[6].name, "{window");
    Bytes holes;
    // The window's even pixels were entry 7, the clear one, and must come out as 255. The odd
    // pixels keep entry 40.
    for (int i = 0; i < 256; ++i) holes.push_back(static_cast<uint8_t>(i % 2 == 0 ? 255 : 40));
    EXPECT_EQ(level_of(wad.lumps[6].data, 16, 16, 0, 40), holes);
    // Drops "*teleport" and "-door", so the indices below shift by two: 0 is "+0water", 1 is
    // "*lava1", 2 is "wall" and 3 is "{grate". The checks above use the old numbering and must
    // stay before this line.
    wad.lumps.erase(wad.lumps.begin(), wad.lumps.begin() + 2);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(level_of(wad.lumps[2].data, 32, 16, k, 40).size(), level_size(32, 16, k));
    }
    EXPECT_EQ(level_of(wad.lumps[0].data, 16, 16, 0, 40), water.indices);
    EXPECT_EQ(level_of(wad.lumps[1].data, 16, 16, 0, 40), lava);
    EXPECT_EQ(level_of(wad.lumps[2].data, 32, 16, 0, 40), wall.indices);
    // The fence comes back unchanged, fullbright indices included, which the "_fbr" in its file
    // name allows. The suffix itself is gone from the lump name.
    EXPECT_EQ(level_of(wad.lumps[3].data, 16, 16, 0, 40), fence);
}

namespace {

// A folder "in" of images, and palette.lmp (make_palette_file) beside it.
void write_images(const ScratchDir& dir, const std::vector<std::pair<std::string, Bytes>>& files)
{
    // The palette lies beside "in", not inside it, so a run with only "-pak in" finds it and needs
    // no -palette option.
    dir.write("palette.lmp", make_palette_file());
    for (const auto& [name, bytes] : files) {
        // Names may hold folders, such as "textures/e1u1/floor.png", and these must exist before
        // the file is written.
        fs::create_directories((dir / "in" / name).parent_path());
        dir.write("in/" + name, bytes);
    }
}

// An RGB image of palette entries 10 + the block of 8 x 8 it is in.
Bytes block_png(int32_t width, int32_t height)
{
    // Returns only the samples. A test that also needs the expected indices calls palette_pixels
    // with the same formula.
    return make_png(width, height, 2, 8, palette_pixels(width, height, 3, [](int32_t x, int32_t y) {
                                             return 10 + x / 8 + 3 * (y / 8);
                                         }).samples);
}

// Counts each place where part begins. The search resumes one character after the last match, so
// overlapping matches count too: "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ImagesRun, OnlyTheTexturesFolderAndTheFirstImageOfAPathAreRead)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes wall = patterned_levels(16, 16, 1);
    write_images(dir, {{"textures/a.wal", make_wal("a", 16, 16, wall)},
                       {"textures/a.png", block_png(16, 16)},
                       {"textures/b.png", block_png(16, 16)},
                       {"textures/B.jpg", make_jpeg(16, 16, Bytes(16 * 16 * 3, 128), false, false)},
                       {"pics/hud.png", block_png(16, 16)},
                       {"env/sky_rt.tga", make_tga(16, 16, Bytes(16 * 16 * 3, 9), false, 24, false)}});
    RunResult r = run_texmill(dir, {"-pak", "in"});
    Transcript t;
    t.settings = "pak filename set to: 'in'\n";
    t.walk = "Warning: 2 images stand beside a texture of the same name, passed over\n";
    t.textures = 2;
    // Compares the whole output apart from the timings, so an extra or missing line fails the
    // test, not just a wrong warning.
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 3u);
    EXPECT_EQ(wad.lumps[0].name, "a");
    // The lump is built from the WAL's own levels, which proves that the WAL won over the PNG of
    // the same name.
    EXPECT_EQ(wad.lumps[0].data, expected_lump("a", 16, 16, wall));
    EXPECT_EQ(wad.lumps[1].name, "b");
    const PaletteImagePixels b = palette_pixels(16, 16, 3, [](int32_t x, int32_t y) { return 10 + x / 8 + 3 * (y / 8); });
    // These are the block colours of b.png. The plain grey of B.jpg would give a single index
    // everywhere.
    EXPECT_EQ(level_of(wad.lumps[1].data, 16, 16, 0, 40), b.indices);
}

// Each row is one image size with its options, run on its own. The rows sit on both sides of each
// limit: 24 is a multiple of 8 but not of 16, and 20 is neither. 1024 x 256 is exactly 262144
// pixels and is taken, while 1024 x 264 is 270336 and is not.
TEST(ImagesRun, SizesAreTakenAsTheGamesTakeThem)
{
    struct Row {
        const char* what;
        int32_t width;
        int32_t height;
        std::vector<std::string> options;
        std::string warning;  // empty: taken
    };
    const Row rows[] = {
        {"8 x 8", 8, 8, {}, ""},
        {"24 x 16", 24, 16, {}, ""},
        {"24 x 16 for Quake 1", 24, 16, {"-quake1"}, "Warning: texture t.png is 24x16, not a multiple of 16, skipped\n"},
        {"20 x 16", 20, 16, {}, "Warning: texture t.png is 20x16, not a multiple of 8, skipped\n"},
        // Any sides, up to the pixels of 512 x 512.
        {"520 x 8", 520, 8, {}, ""},
        {"352 x 528 for Half-Life", 352, 528, {"-halflife"}, ""},
        {"1024 x 256", 1024, 256, {}, ""},
        {"1024 x 264", 1024, 264, {}, "Warning: image t.png is 1024x264, more than 262144 pixels, skipped\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row, so that a quake2.wad left by an earlier row cannot satisfy
        // this one.
        ScratchDir dir;
        write_images(dir, {{"t.png", make_png(row.width, row.height, 2, 8,
                                              Bytes(static_cast<std::size_t>(row.width * row.height * 3), 40))}});
        std::vector<std::string> arguments = {"-pak", "in"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        RunResult r = run_texmill(dir, arguments);
        // A skipped image is only a warning: the run still ends with status 0.
        EXPECT_EQ(r.exit_status, 0) << r.output;
        if (row.warning.empty()) {
            EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
            const Bytes wad = dir.read("quake2.wad");
            // A Half-Life WAD needs its own reader and holds just the texture, so one lump is
            // expected. The default format holds the texture and one lump more.
            if (std::find(row.options.begin(), row.options.end(), "-halflife") != row.options.end())
                EXPECT_EQ(read_wad3(wad).size(), 1u);
            else
                EXPECT_EQ(read_wad(wad).lumps.size(), 2u);
        } else {
            EXPECT_NE(r.output.find(row.warning), std::string::npos) << r.output;
        }
    }
}

// Two files that cannot be decoded and one that can, in one folder: the bad ones are skipped with
// a warning each, and the good one must still reach the WAD.
TEST(ImagesRun, DamagedAndSeeThroughImagesAreTold)
{
    ScratchDir dir;
    const Bytes good = block_png(16, 16);
    Bytes clear_corner = palette_pixels(16, 16, 4, [](int32_t, int32_t) { return 20; }).samples;
    // Byte 3 is the alpha of the top-left pixel. Its colour stays that of entry 20.
    clear_corner[3] = 0;
    write_images(dir, {{"cut.png", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
                       {"text.png", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
                       {"window.png", make_png(16, 16, 6, 8, clear_corner)}});
    RunResult r = run_texmill(dir, {"-pak", "in"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // The match stops at the opening bracket, as the decoder's reason for a cut PNG is not fixed
    // here. For text.png the whole reason is checked.
    EXPECT_NE(r.output.find("Warning: cannot read image cut.png, skipped ("), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Warning: cannot read image text.png, skipped (not an image of a known kind)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Warning: image window.png has transparent pixels, but its name does not start with {\n"),
              std::string::npos)
        << r.output;
    // The see-through pixel is its colour, as alpha means nothing there.
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 2u);
    // All 256 pixels are entry 20, the clear corner too. Without a leading brace in the name no
    // hole is made.
    EXPECT_EQ(level_of(wad.lumps[0].data, 16, 16, 0, 40), Bytes(256, 20));
}

TEST(ImagesRun, EveryKindOfImageKeepsItsPaletteColours)
{
    // Each image holds entries 10 + x + 16 y of the palette: read exactly, whatever the kind.
    const auto entry = [](int32_t x, int32_t y) { return (10 + x + 16 * y) % 220; };
    // The remainder by 220 keeps each entry below 224, where the fullbrights begin. The last
    // pixel, (15, 15), comes to 265 and so becomes entry 45; the first to wrap is (2, 13), from
    // 220 to 0.
    const PaletteImagePixels rgb = palette_pixels(16, 16, 3, entry);
    const PaletteImagePixels rgba = palette_pixels(16, 16, 4, entry);
    Bytes bgr;
    // The TGA writer is given samples as the file stores them, blue first, so red and blue are
    // swapped here. The BMP and PCX writers get the plain RGB samples.
    for (std::size_t i = 0; i < rgb.samples.size(); i += 3) bgr.insert(bgr.end(), {rgb.samples[i + 2], rgb.samples[i + 1], rgb.samples[i]});
    const Bytes palette = make_palette_file();
    // The leading letters keep the file names sorted in the order of this list. The loop below
    // relies on that when it pairs lump i with image i, so a new kind needs the next letter.
    const std::vector<std::pair<std::string, Bytes>> images = {
        {"a_png_rgb.png", make_png(16, 16, 2, 8, rgb.samples)},
        {"b_png_rgba_il.png", make_png(16, 16, 6, 8, rgba.samples, true)},
        {"c_png_palette.png", make_png(16, 16, 3, 8, rgb.indices, false, palette)},
        {"d_tga_2.tga", make_tga_image(2, 16, 16, 24, bgr, false)},
        {"e_tga_10.tga", make_tga_image(10, 16, 16, 24, bgr, true, true)},
        {"f_tga_1.tga", make_tga_image(1, 16, 16, 8, rgb.indices, false, false, palette)},
        {"g_bmp_24.bmp", make_bmp(16, 16, 24, rgb.samples)},
        {"h_bmp_8.bmp", make_bmp(16, 16, 8, rgb.indices, palette)},
        {"i_gif.gif", make_gif(16, 16, rgb.indices, palette)},
        {"j_pcx.pcx", make_pcx_image(16, 16, rgb.indices, palette)},
        {"k_pcx_24.pcx", make_pcx_true_colour(16, 16, rgb.samples)},
    };
    ScratchDir dir;
    write_images(dir, images);
    RunResult r = run_texmill(dir, {"-pak", "in"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), images.size() + 1);
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i].first);
        EXPECT_EQ(wad.lumps[i].name, images[i].first.substr(0, images[i].first.find('.')));
        EXPECT_EQ(level_of(wad.lumps[i].data, 16, 16, 0, 40), rgb.indices);
    }
}

// In this format a texture carries its own palette, so the test checks indices and palette
// together. It covers three cases: few enough colours to keep all of them, a fence with holes, and
// water with its fog entries.
TEST(ImagesRun, AHalfLifeWadGivesEachImageItsOwnColours)
{
    // 200 colours, each met first in this order: the palette holds exactly them.
    Bytes many;
    Bytes indices;
    for (int i = 0; i < 256; ++i) {
        // The first channel is the colour's number, so all 200 differ. Number 100 is (100, 44,
        // 155), since 300 wraps to 44. Pixels 200 to 255 repeat colours 0 to 55 and must add no
        // entries.
        const int c = i % 200;
        many.insert(many.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(3 * c % 256), static_cast<uint8_t>(255 - c)});
        indices.push_back(static_cast<uint8_t>(c));
    }
    // A fence: holes where alpha is below 128, the rest two colours.
    Bytes fence;
    Bytes fence_indices;
    // The pattern repeats every four pixels: a hole, a red one, then two of the other colour. As
    // 16 is a multiple of four, all rows are alike, which the level 1 check below depends on.
    for (int i = 0; i < 256; ++i) {
        const bool hole = i % 4 == 0;
        const bool red = i % 4 == 1;
        fence.insert(fence.end(), {static_cast<uint8_t>(red ? 200 : 10), 20, 30, static_cast<uint8_t>(hole ? 100 : 200)});
        fence_indices.push_back(static_cast<uint8_t>(hole ? 255 : red ? 0 : 1));  // red is met first
    }
    // Water half black, half white: its fog is the mean in linear light, (188, 188, 188), and
    // the density 255 * (1 - 0.5), 128.
    Bytes water;
    for (int i = 0; i < 256; ++i) water.insert(water.end(), 3, static_cast<uint8_t>(i < 128 ? 0 : 255));
    ScratchDir dir;
    write_images(dir, {{"many.png", make_png(16, 16, 2, 8, many)},
                       {"{fence.png", make_png(16, 16, 6, 8, fence)},
                       {"!water.png", make_png(16, 16, 2, 8, water)}});
    RunResult r = run_texmill(dir, {"-pak", "in", "-halflife"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const std::vector<Wad3Texture> lumps = read_wad3(dir.read("quake2.wad"));
    ASSERT_EQ(lumps.size(), 3u);
    EXPECT_EQ(lumps[0].name, "!water");
    const Bytes water_level = Bytes(lumps[0].levels.begin(), lumps[0].levels.begin() + 256);
    // Bytes 9 to 14 are palette entries 3 and 4: the fog colour, then the density repeated in all
    // three channels.
    EXPECT_EQ(Bytes(lumps[0].palette.begin() + 9, lumps[0].palette.begin() + 15), (Bytes{188, 188, 188, 128, 128, 128}));
    for (int i = 0; i < 256; ++i) {
        const uint8_t p = water_level[static_cast<std::size_t>(i)];
        // Where black and white land in the palette is not fixed, so each pixel is looked up
        // through it. Red alone is enough to tell the two apart.
        EXPECT_EQ(lumps[0].palette[3 * p], i < 128 ? 0 : 255);
    }
    EXPECT_EQ(lumps[1].name, "many");
    EXPECT_EQ(Bytes(lumps[1].levels.begin(), lumps[1].levels.begin() + 256), indices);
    // 200 colours of three bytes are 600 bytes, in the order in which the pixels first show them.
    EXPECT_EQ(Bytes(lumps[1].palette.begin(), lumps[1].palette.begin() + 600), Bytes(many.begin(), many.begin() + 600));
    EXPECT_EQ(lumps[2].name, "{fence");
    EXPECT_EQ(Bytes(lumps[2].levels.begin(), lumps[2].levels.begin() + 256), fence_indices);
    EXPECT_EQ(Bytes(lumps[2].palette.begin(), lumps[2].palette.begin() + 6), (Bytes{200, 20, 30, 10, 20, 30}));
    // The last entry, 255, is the index of the holes and must be pure blue.
    EXPECT_EQ(Bytes(lumps[2].palette.end() - 3, lumps[2].palette.end()), (Bytes{0, 0, 255}));
    // Level 1 of the fence: a 2 x 2 block of two holes and two red pixels is half opaque, red;
    // the next is all of the other colour.
    Bytes level1;
    for (int i = 0; i < 64; ++i) level1.push_back(static_cast<uint8_t>(i % 2));
    // Level 1 is 8 x 8 and follows the 256 bytes of level 0, so it takes bytes 256 to 319.
    EXPECT_EQ(Bytes(lumps[2].levels.begin() + 256, lumps[2].levels.begin() + 320), level1);
}

// Noise has far more colours than a palette can hold, so both paths must reduce them: -halflife by
// making a palette for each image, -dither by spreading the error over a given one. The files must
// be identical byte for byte with one thread and with seven.
TEST(ImagesRun, ManyColoursAreQuantizedTheSameForAnyThreadCount)
{
    Bytes noise;
    uint32_t state = 12345;
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        // A simple generator with a fixed start. Unsigned 32-bit arithmetic wraps the same way
        // everywhere, so the image is the same on each run and platform.
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<uint8_t>(state >> 16));
    }
    ScratchDir dir;
    write_images(dir, {{"a.png", make_png(64, 64, 2, 8, noise)}, {"b.png", make_png(32, 32, 2, 8, Bytes(noise.begin(), noise.begin() + 32 * 32 * 3))}});
    Bytes first;
    for (const char* threads : {"1", "7"}) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::string(threads) + (dither ? " -dither" : " -halflife"));
            std::vector<std::string> arguments = {"-pak", "in", "-threads", threads, "-wad", dither ? "dither.wad" : "hl.wad"};
            if (dither) arguments.insert(arguments.end(), {"-palette", "palette.lmp", "-dither"});
            else arguments.push_back("-halflife");
            RunResult r = run_texmill(dir, arguments);
            EXPECT_EQ(r.exit_status, 0) << r.output;
        }
        // Read inside the loop because the next thread count writes to the same two file names.
        Bytes both = dir.read("hl.wad");
        const Bytes dithered = dir.read("dither.wad");
        both.insert(both.end(), dithered.begin(), dithered.end());
        // The one-thread pass sets the reference and compares equal to itself. The real comparison
        // happens in the seven-thread pass.
        if (first.empty()) first = both;
        EXPECT_EQ(both, first);
    }
    const std::vector<Wad3Texture> lumps = read_wad3(dir.read("hl.wad"));
    // Guards against the runs agreeing on a file that lacks the textures.
    ASSERT_EQ(lumps.size(), 2u);
}

// With -quake2 the textures are written as WAL files under their own paths, and a .wal_json file
// beside an image supplies the surface fields.
TEST(ImagesRun, QuakeTwoTexturesTakeTheirPathsAndSurfaceFiles)
{
    ScratchDir dir;
    write_game_palette(dir);
    const PaletteImagePixels floor = palette_pixels(16, 16, 3, [](int32_t x, int32_t y) { return 10 + x / 8 + 3 * (y / 8); });
    const std::string json = "{ \"contents\": \"WATER\", \"flags\": [\"LIGHT\", 16], \"value\": 300,\n"
                             "  \"animation\": \"e1u1/floor2\", \"color\": [1, 2, 3] }\n";
    write_images(dir, {{"textures/e1u1/floor.png", make_png(16, 16, 2, 8, floor.samples)},
                       {"textures/e1u1/floor.wal_json", Bytes(json.begin(), json.end())}});
    // The name climbs out of "in", so the file lands in "loose" beside it. The call above has
    // already created "in", through which this path passes.
    write_images(dir, {{"../loose/top.png", make_png(16, 16, 2, 8, floor.samples)}});
    RunResult r = run_texmill(dir, {"-pak", "in", "-quake2", "out"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes wal = dir.read("out/textures/e1u1/floor.wal");
    // The header fields read below end at byte 99, so a shorter file must stop the test here.
    ASSERT_GE(wal.size(), 100u);
    // Both names are read up to their zero byte: the texture's at offset 0, the next animation
    // frame's at 56.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wal.data())), "e1u1/floor");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wal.data() + 56)), "e1u1/floor2");
    // Puts four bytes together with the lowest first: 300 is stored as 44, 1, 0, 0, and 44 + 256
    // gives it back.
    const auto le32 = [&](std::size_t at) { return wal[at] | wal[at + 1] << 8 | wal[at + 2] << 16 | wal[at + 3] << 24; };
    // LIGHT is 1 and the plain number 16 is 0x10. Names and numbers in the list are joined into
    // one value.
    EXPECT_EQ(le32(88), 0x11);  // flags
    EXPECT_EQ(le32(92), 0x20);  // contents
    EXPECT_EQ(le32(96), 300);   // value
    EXPECT_EQ(Bytes(wal.begin() + 100, wal.begin() + 356), floor.indices);
    // An image at the top of an input: SET is the input's name.
    RunResult top = run_texmill(dir, {"-pak", "loose", "-quake2", "out2"});
    EXPECT_EQ(top.exit_status, 0) << top.output;
    EXPECT_TRUE(dir.exists("out2/textures/loose/top.wal")) << top.output;
}

TEST(ImagesRun, ImagesOfTheMipLevelsBesideATextureAreItsLevels)
{
    ScratchDir dir;
    Bytes level1;
    // Entries 100 to 163 are far from the 10 to 14 of wall.png, so this level cannot come from
    // shrinking the wall.
    for (int i = 0; i < 64; ++i) level1.push_back(static_cast<uint8_t>(100 + i));
    write_images(dir, {{"wall.png", block_png(16, 16)},
                       {"wall.mip1.png", make_png(8, 8, 3, 8, level1, false, make_palette_file())},
                       {"wall.mip2.png", block_png(8, 8)}});  // not of level 2's size: made again
    RunResult r = run_texmill(dir, {"-pak", "in"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    // One texture and the extra lump: the .mip1 and .mip2 images do not become textures
    // themselves.
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(level_of(wad.lumps[0].data, 16, 16, 1, 40), level1);
    // Level 2 must be 4 x 4, and the 8 x 8 image given for it is refused. The expected entries are
    // the four blocks of wall.png, so the level is made from the full image and not from the
    // supplied level 1, which would give entries of 100 and up.
    EXPECT_EQ(level_of(wad.lumps[0].data, 16, 16, 2, 40),
              (Bytes{10, 10, 11, 11, 10, 10, 11, 11, 13, 13, 14, 14, 13, 13, 14, 14}));
}

TEST(ImagesRun, OneImageIsAnInputAndImagesAloneNeedTheirPalette)
{
    ScratchDir dir;
    dir.write("t.png", block_png(16, 16));
    RunResult none = run_texmill(dir, {"-pak", "t.png"});
    // The full output is compared, so the run must stop at this error and print nothing after it.
    EXPECT_EQ(none.output, run_start("pak filename set to: 't.png'\n") +
                               "Error: t.png holds images: give their palette with -palette FILE\n");
    EXPECT_EQ(none.exit_status, 1);
    // The failed run leaves nothing behind: the input is still the only file.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"t.png"}));
    // Written only now, so that the first run had no palette at all.
    dir.write("palette.lmp", make_palette_file());
    RunResult r = run_texmill(dir, {"-pak", "t.png", "-palette", "palette.lmp"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(wad.lumps[0].name, "t");
    EXPECT_EQ(count_of(r.output, "Warning"), 0) << r.output;
}

TEST(ImagesRun, AGlowMapLightsItsPixelsWithFullbrightsAndIsNoTextureOfItsOwn)
{
    // Black where the glow map's top-left 8 x 8 block holds entry 240's colour (240, 15, 120):
    // the sum is that fullbright. Elsewhere the glow is black, and no pixel takes a fullbright.
    Bytes image;
    Bytes glow;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const bool lit = x < 8 && y < 8;
            image.insert(image.end(), {0, 0, 0});
            if (lit)
                glow.insert(glow.end(), {240, 15, 120});
            else
                glow.insert(glow.end(), {0, 0, 0});
        }
    ScratchDir dir;
    write_images(dir, {{"lamp.png", make_png(16, 16, 2, 8, image)}, {"lamp_glow.png", make_png(16, 16, 2, 8, glow)}});
    RunResult r = run_texmill(dir, {"-pak", "in"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    // One texture and the extra lump, so lamp_glow.png added none of its own.
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(wad.lumps[0].name, "lamp");
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Bytes level = level_of(wad.lumps[0].data, 16, 16, k, 40);
        // Sides are 16, 8, 4 and 2, and the lit quarter shrinks with them. At level 3 it is the
        // single pixel (0, 0).
        const int32_t side = 16 >> k;
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const uint8_t p = level[static_cast<std::size_t>(y * side + x)];
                if (x < side / 2 && y < side / 2)
                    EXPECT_EQ(p, 240);
                else
                    EXPECT_LT(p, 224);
            }
    }
}

// Reads the preview page as text for its counts and error figures, then decodes the first embedded
// picture to prove that it is the source image and not the converted texture.
TEST(ImagesRun, ThePageShowsEachImageAsItCameAndMeasuresTheTextureAgainstIt)
{
    // A wall in palette colours (no error), and a fence whose corner is a hole.
    const PaletteImagePixels wall = palette_pixels(16, 16, 3, [](int32_t x, int32_t y) { return 10 + x / 8 + 3 * (y / 8); });
    PaletteImagePixels fence = palette_pixels(16, 16, 4, [](int32_t, int32_t) { return 30; });
    fence.samples[3] = 0;
    ScratchDir dir;
    write_images(dir, {{"wall.png", make_png(16, 16, 2, 8, wall.samples)}, {"{fence.png", make_png(16, 16, 6, 8, fence.samples)}});
    RunResult r = run_texmill(dir, {"-pak", "in", "-preview", "p.html"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes bytes = dir.read("p.html");
    const std::string page(bytes.begin(), bytes.end());
    EXPECT_NE(page.find("<tr><th>of them made from images</th><td class=\"number\">2</td></tr>"), std::string::npos);
    EXPECT_EQ(count_of(page, "<figcaption>image as it came</figcaption>"), 2);
    // Both textures must report zero error. The fence does too, so its hole is not counted as a
    // wrong colour.
    EXPECT_EQ(count_of(page, "mean colour error against the image 0.00 per pixel (not visible), 0.00 from a distance "
                             "(not visible)"),
              2);
    // The first image of the page is the wall as it came, in red, green and blue.
    const std::string marker = "src=\"data:image/png;base64,";
    // Points just past the marker, where the base64 text begins. It ends at the quote that closes
    // the attribute. The wall comes first because "w" sorts before the brace.
    const std::size_t at = page.find(marker) + marker.size();
    const Bytes png = from_base64(page.substr(at, page.find('"', at) - at));
    // The decoded pixels are read from this object's rgba array, so it must live until the
    // comparison below.
    auto room = std::make_unique<ImageRoom>();
    DecodedImage image{};
    char reason[ImageReasonSize];
    ASSERT_TRUE(decode_image(png.data(), png.size(), *room, image, reason)) << reason;
    Bytes rgba;
    // The wall has three channels and the decoder gives four, so an opaque alpha is added to each
    // pixel: 256 pixels make 1024 bytes.
    for (std::size_t i = 0; i < wall.samples.size(); i += 3)
        rgba.insert(rgba.end(), {wall.samples[i], wall.samples[i + 1], wall.samples[i + 2], 255});
    EXPECT_EQ(Bytes(room->rgba, room->rgba + 4 * 256), rgba);
}
