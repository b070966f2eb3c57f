// "-images": textures written as 8-bit palette PNGs, end to end, each file decoded with libpng and
// compared with what the fixture's construction says.
#include "support/fixtures.h"
#include "support/png_reader.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
            EXPECT_EQ(png.pixels, level_of(*row.levels, row.width, row.height, k)) << file;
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
    EXPECT_EQ(water.pixels, level_of(levels, 16, 16, 0));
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

namespace {

// The texture lumps of a WAD2 by name.
std::map<std::string, Bytes> wad2_lumps(const Bytes& file)
{
    std::map<std::string, Bytes> lumps;
    for (const WadLump& lump : read_wad(file).lumps)
        if (lump.type == 0x44) lumps[lump.name] = lump.data;
    return lumps;
}

}  // namespace

TEST(ImagesRoundTrip, AWadTwoOfOddLayoutComesBackLumpForLump)
{
    ScratchDir dir;
    dir.write("palette.lmp", make_palette_file());
    const std::vector<WadMember> members = {
        {"*water", 0x44, make_mip("*water", 16, 16, patterned_levels(16, 16, 3))},
        {"{fence", 0x44, make_mip("{fence", 32, 16, patterned_levels(32, 16, 200))},
        {"+0anim", 0x44, make_mip("+0anim", 16, 32, patterned_levels(16, 32, 7, 3))},
        {"wall", 0x44, make_mip("wall", 8, 8, patterned_levels(8, 8, 9))},
    };
    dir.write("in.wad", make_wad("WAD2", members, {3, 1, 0, 2}, 5));
    RunResult out = run_texmill(dir, {"-pak", "in.wad", "-images", "edit", "-mips"});
    ASSERT_EQ(out.exit_status, 0) << out.output;
    RunResult back = run_texmill(dir, {"-pak", "edit", "-wad", "back.wad"});
    ASSERT_EQ(back.exit_status, 0) << back.output;
    EXPECT_EQ(back.output.find("Warning"), std::string::npos) << back.output;
    std::map<std::string, Bytes> expected;
    for (const WadMember& m : members) expected[m.name] = m.data;
    EXPECT_EQ(wad2_lumps(dir.read("back.wad")), expected);
    // Without the levels' images the levels are made again, and level 0 is the same.
    ASSERT_EQ(run_texmill(dir, {"-pak", "in.wad", "-images", "plain"}).exit_status, 0);
    ASSERT_EQ(run_texmill(dir, {"-pak", "plain", "-wad", "plain.wad"}).exit_status, 0);
    const std::map<std::string, Bytes> remade = wad2_lumps(dir.read("plain.wad"));
    ASSERT_EQ(remade.size(), expected.size());
    for (const auto& [name, lump] : expected) {
        const std::size_t level0 = 40 + static_cast<std::size_t>(get32(lump, 16)) * static_cast<std::size_t>(get32(lump, 20));
        EXPECT_EQ(Bytes(remade.at(name).begin(), remade.at(name).begin() + static_cast<std::ptrdiff_t>(level0)),
                  Bytes(lump.begin(), lump.begin() + static_cast<std::ptrdiff_t>(level0)))
            << name;
    }
}

TEST(ImagesRoundTrip, AHalfLifeWadWithThreePalettesAndAFenceComesBack)
{
    ScratchDir dir;
    Bytes first = make_palette_file();
    Bytes second = first;
    std::reverse(second.begin(), second.end());
    Bytes third = first;
    for (std::size_t i = 0; i < third.size(); i += 3) std::swap(third[i], third[i + 1]);
    const std::vector<WadMember> members = {
        {"{grate", 0x43, make_mip("{grate", 16, 16, patterned_levels(16, 16, 250), &first)},
        {"!slime", 0x43, make_mip("!slime", 32, 16, patterned_levels(32, 16, 4), &second)},
        {"crate", 0x43, make_mip("crate", 16, 16, patterned_levels(16, 16, 5, 7), &third)},
    };
    dir.write("hl.wad", make_wad("WAD3", members));
    RunResult out = run_texmill(dir, {"-pak", "hl.wad", "-images", "edit", "-mips", "-halflife"});
    ASSERT_EQ(out.exit_status, 0) << out.output;
    RunResult back = run_texmill(dir, {"-pak", "edit", "-wad", "back.wad", "-halflife"});
    ASSERT_EQ(back.exit_status, 0) << back.output;
    const std::vector<Wad3Texture> before = read_wad3(dir.read("hl.wad"));
    const std::vector<Wad3Texture> after = read_wad3(dir.read("back.wad"));
    std::map<std::string, Bytes> a;
    std::map<std::string, Bytes> b;
    for (const Wad3Texture& t : before) a[t.name] = t.lump;
    for (const Wad3Texture& t : after) b[t.name] = t.lump;
    EXPECT_EQ(b, a);
}

TEST(ImagesRoundTrip, AMapsTexturesAndAFolderOfWalsComeBack)
{
    ScratchDir dir;
    dir.write("palette.lmp", make_palette_file());
    const Bytes brick = make_mip("brick", 16, 16, patterned_levels(16, 16, 11));
    const Bytes sky = make_mip("sky4", 32, 16, patterned_levels(32, 16, 12));
    dir.write("e1m1.bsp", make_map(29, {brick, sky}));
    ASSERT_EQ(run_texmill(dir, {"-pak", "e1m1.bsp", "-images", "map", "-mips"}).exit_status, 0);
    RunResult map = run_texmill(dir, {"-pak", "map", "-wad", "map.wad"});
    ASSERT_EQ(map.exit_status, 0) << map.output;
    EXPECT_EQ(wad2_lumps(dir.read("map.wad")), (std::map<std::string, Bytes>{{"brick", brick}, {"sky4", sky}}));

    write_game_palette(dir);
    const std::vector<std::pair<std::string, Bytes>> wals = {
        {"textures/e1u1/+0lava.wal", with_surface(make_wal("e1u1/+0lava", 16, 16, patterned_levels(16, 16, 1)), {8, 8, 0, "e1u1/+1lava"})},
        {"textures/e1u1/+1lava.wal", with_surface(make_wal("e1u1/+1lava", 16, 16, patterned_levels(16, 16, 2)), {8, 8, 0, "e1u1/+0lava"})},
        {"textures/e1u1/light.wal", with_surface(make_wal("e1u1/light", 32, 16, patterned_levels(32, 16, 3)), {1, 0, 500, ""})},
    };
    for (const auto& [name, bytes] : wals) {
        fs::create_directories((dir / "walls" / name).parent_path());
        dir.write("walls/" + name, bytes);
    }
    RunResult out = run_texmill(dir, {"-pak", "walls", "-images", "edit", "-mips", "-dirname"});
    ASSERT_EQ(out.exit_status, 0) << out.output;
    RunResult back = run_texmill(dir, {"-pak", "edit", "-quake2", "back"});
    ASSERT_EQ(back.exit_status, 0) << back.output;
    for (const auto& [name, bytes] : wals) EXPECT_EQ(dir.read("back/" + name), bytes) << name;
}
