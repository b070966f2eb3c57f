// "-images": textures written as 8-bit palette PNGs, end to end, each file decoded with libpng and
// compared with what the fixture's construction says.
#include "support/fixtures.h"
#include "support/png_reader.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The game palette with an alpha of 255 for each entry, or 0 for entry 255 of a fence.
Bytes palette_with_alpha(const Bytes& rgb, bool clear_255)
{
    Bytes out;
    for (std::size_t i = 0; i < 256; ++i) out.insert(out.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], static_cast<uint8_t>(clear_255 && i == 255 ? 0 : 255)});
    return out;
}

Bytes level(const Bytes& levels, int32_t width, int32_t height, int k)
{
    std::size_t at = 0;
    for (int j = 0; j < k; ++j) at += level_size(width, height, j);
    return Bytes(levels.begin() + static_cast<std::ptrdiff_t>(at),
                 levels.begin() + static_cast<std::ptrdiff_t>(at + level_size(width, height, k)));
}

}  // namespace

TEST(ImagesRun, EachTextureIsItsLumpAsAPngWithItsLevelsAndSurface)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes palette = make_palette_file();
    const Bytes floor = patterned_levels(32, 16, 1);
    const Bytes fence = patterned_levels(16, 16, 200);
    const Bytes water = patterned_levels(16, 16, 3);
    const Bytes wall = patterned_levels(16, 16, 4);
    const Bytes other_wall = patterned_levels(16, 16, 5);
    dir.write("pak0.pak",
              make_pak({{"textures/e1u1/floor.wal", with_surface(make_wal("e1u1/floor", 32, 16, floor), {1, 0, 300, "e1u1/floor2"})},
                        {"textures/e1u1/{grate.wal", make_wal("e1u1/{grate", 16, 16, fence)},
                        {"textures/e1u1/*water.wal", with_surface(make_wal("e1u1/*water", 16, 16, water), {8, 32, 0, ""})},
                        {"textures/e1u1/wa?ll.wal", make_wal("e1u1/wa?ll", 16, 16, wall)},
                        {"textures/e2u1/WA?LL.wal", make_wal("e2u1/WA?LL", 16, 16, other_wall)}}));
    RunResult r = run_texmill(dir, {"-images", "out", "-mips"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("textures written as images under: 'out'\nmip levels 1 to 3 written as images too\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("textures written to out: 5\n"), std::string::npos) << r.output;
    EXPECT_FALSE(dir.exists("quake2.wad"));
    EXPECT_FALSE(dir.exists("mips.tmp"));
    std::vector<std::string> expected;
    for (const char* name : {"floor", "{grate", "star_water", "wa_ll", "WA_LL_"})
        for (const char* tail : {".png", ".mip1.png", ".mip2.png", ".mip3.png", ".wal_json"})
            expected.push_back(std::string(name) + tail);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(dir / "out"), expected);

    struct Row {
        std::string name;
        int32_t width;
        int32_t height;
        const Bytes* levels;
        bool fence;
    };
    const Row rows[] = {{"floor", 32, 16, &floor, false},
                        {"{grate", 16, 16, &fence, true},
                        {"star_water", 16, 16, &water, false},
                        {"wa_ll", 16, 16, &wall, false},
                        {"WA_LL_", 16, 16, &other_wall, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < 4; ++k) {
            const std::string file = "out/" + row.name + (k == 0 ? std::string(".png") : ".mip" + std::to_string(k) + ".png");
            const PaletteImage png = decode_palette_png(dir.read(file), true);
            EXPECT_EQ(png.width, static_cast<uint32_t>(row.width >> k));
            EXPECT_EQ(png.height, static_cast<uint32_t>(row.height >> k));
            EXPECT_EQ(png.pixels, level(*row.levels, row.width, row.height, k)) << file;
            EXPECT_EQ(png.palette, palette_with_alpha(palette, row.fence)) << file;
        }
    }
    const Bytes json = dir.read("out/floor.wal_json");
    EXPECT_EQ(std::string(json.begin(), json.end()),
              "{\n    \"contents\": 0,\n    \"flags\": 1,\n    \"value\": 300,\n    \"animation\": \"e1u1/floor2\"\n}\n");
    const Bytes liquid = dir.read("out/star_water.wal_json");
    EXPECT_EQ(std::string(liquid.begin(), liquid.end()), "{\n    \"contents\": 32,\n    \"flags\": 8,\n    \"value\": 0\n}\n");
}

TEST(ImagesRun, DirectoryNamesGiveSetsAndAWadKeepsItsOwnPalettes)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes levels = patterned_levels(16, 16, 7);
    Bytes own = make_palette_file();
    std::reverse(own.begin(), own.end());
    fs::create_directories(dir / "in/textures/e1u1");
    dir.write("in/textures/e1u1/a.wal", make_wal("other/header", 16, 16, levels));
    dir.write("in/hl.wad", make_wad("WAD3", {{"!water", 0x43, make_mip("!water", 16, 16, levels, &own)}}));
    RunResult r = run_texmill(dir, {"-pak", "in", "-images", "-dirname", "-halflife", "-preview", "p.html"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(files_below(dir / "images"),
              (std::vector<std::string>{"e1u1/a.png", "e1u1/a.wal_json", "hl/!water.png"}));
    // Each tile of the page links its image.
    const Bytes page = dir.read("p.html");
    const std::string text(page.begin(), page.end());
    EXPECT_NE(text.find("<a href=\"images/hl/!water.png\">hl/!water.png</a>"), std::string::npos);
    EXPECT_NE(text.find("<a href=\"images/e1u1/a.png\">e1u1/a.png</a>"), std::string::npos);
    // Without -palette a WAD3 lump keeps each texture's own palette: the image too.
    const PaletteImage water = decode_palette_png(dir.read("images/hl/!water.png"), true);
    EXPECT_EQ(water.palette, palette_with_alpha(own, false));
    EXPECT_EQ(water.pixels, level(levels, 16, 16, 0));
    const PaletteImage wal = decode_palette_png(dir.read("images/e1u1/a.png"), true);
    EXPECT_EQ(wal.palette, palette_with_alpha(make_palette_file(), false));
}

TEST(ImagesRun, OptionsItExcludesOrIdlesAndPathsThatWouldLeaveIt)
{
    ScratchDir dir;
    write_game_palette(dir);
    RunResult r = run_texmill(dir, {"-images", "-quake2"});
    EXPECT_NE(r.output.find("Error: -quake2 and -images exclude each other\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_status, 1);
    dir.write("pak0.pak", make_pak({wal_member("textures/../../x.wal", "", 16, 16, 1),
                                    wal_member("textures/e1u1/a.wal", "", 16, 16, 2)}));
    fs::create_directories(dir / "deep/er");
    r = run_texmill(dir, {"-pak", "pak0.pak", "-wad", "x.wad", "-split", "2", "-brights", "3", "-images",
                          "deep/er/out", "-dirname"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("Warning: -wad has no effect with -images\nWarning: -split has no effect with -images\n"
                            "Warning: -brights has no effect with -images\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Warning: path textures/../../x.wal leaves the output folder, skipped\n"
                            "textures written to deep/er/out: 1\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(files_below(dir.path()), (std::vector<std::string>{"Q2pal.lmp", "deep/er/out/e1u1/a.png",
                                                                 "deep/er/out/e1u1/a.wal_json", "pak0.pak"}));
    r = run_texmill(dir, {"-mips"});
    EXPECT_NE(r.output.find("Warning: -mips has no effect without -images\n"), std::string::npos) << r.output;
}
