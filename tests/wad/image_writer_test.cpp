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
    // Turns 768 bytes into 1024, four for each entry, the layout decode_palette_png returns when
    // asked for alpha.
    for (std::size_t i = 0; i < 256; ++i) out.insert(out.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], static_cast<uint8_t>(clear_255 && i == 255 ? 0 : 255)});
    return out;
}

}  // namespace

// Five WALs cover a plain name, a fence, a liquid and two names with a character replaced in the
// file name. The run must give exactly the expected files, and each image must hold the level's
// bytes as palette indices, unchanged.
TEST(ImagesRun, EachTextureIsItsLumpAsAPngWithItsLevelsAndSurface)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes palette = make_palette_file();
    // Each texture has its own seed, so an image written from the wrong texture would not match.
    // The bytes wrap at 256, so a 16 x 16 level 0 uses every index once, 255 included, which
    // matters for the fence.
    const Bytes floor = patterned_levels(32, 16, 1);
    const Bytes fence = patterned_levels(16, 16, 200);
    const Bytes water = patterned_levels(16, 16, 3);
    const Bytes wall = patterned_levels(16, 16, 4);
    const Bytes other_wall = patterned_levels(16, 16, 5);
    // The braces after each WAL are flags, contents, light value and next frame: the floor has
    // flags 1, contents 0, value 300 and a following frame, the water flags 8 and contents 32 with
    // no frame.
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
    // With -images the run makes no WAD and leaves no temporary file behind.
    EXPECT_FALSE(dir.exists("quake2.wad"));
    EXPECT_FALSE(dir.exists("mips.tmp"));
    // Each at its own path below textures/, as Quake II engines look for replacement textures.
    std::vector<std::string> expected;
    // In file names '*' turns into "star_" and '?' into '_', while '{' and the case of letters
    // stay. Five names with five endings make 25 files.
    for (const char* name : {"textures/e1u1/floor", "textures/e1u1/{grate", "textures/e1u1/star_water",
                             "textures/e1u1/wa_ll", "textures/e2u1/WA_LL"})
        for (const char* tail : {".png", ".mip1.png", ".mip2.png", ".mip3.png", ".wal_json"})
            expected.push_back(std::string(name) + tail);
    // files_below returns its list sorted, so this one must be sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(dir / "out"), expected);

    struct Row {
        std::string name;
        int32_t width;
        int32_t height;
        const Bytes* levels;
        bool fence;
    };
    // The rows point at the level bytes built above; only the name with '{' expects entry 255 to
    // be transparent.
    const Row rows[] = {{"textures/e1u1/floor", 32, 16, &floor, false},
                        {"textures/e1u1/{grate", 16, 16, &fence, true},
                        {"textures/e1u1/star_water", 16, 16, &water, false},
                        {"textures/e1u1/wa_ll", 16, 16, &wall, false},
                        {"textures/e2u1/WA_LL", 16, 16, &other_wall, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int k = 0; k < 4; ++k) {
            // Level 0 has the plain ending, the others their number: level 2 of the floor is
            // "floor.mip2.png".
            const std::string file = "out/" + row.name + (k == 0 ? std::string(".png") : ".mip" + std::to_string(k) + ".png");
            const PaletteImage png = decode_palette_png(dir.read(file), true);
            // Each level halves both sides, so the 32 x 16 floor is 4 x 2 at level 3.
            EXPECT_EQ(png.width, static_cast<uint32_t>(row.width >> k));
            EXPECT_EQ(png.height, static_cast<uint32_t>(row.height >> k));
            EXPECT_EQ(png.pixels, level_of(*row.levels, row.width, row.height, k)) << file;
            EXPECT_EQ(png.palette, palette_with_alpha(palette, row.fence)) << file;
        }
    }
    const Bytes json = dir.read("out/textures/e1u1/floor.wal_json");
    // Compared as whole text, so the order of keys, the indentation and the last line end count
    // too.
    EXPECT_EQ(std::string(json.begin(), json.end()),
              "{\n    \"contents\": 0,\n    \"flags\": 1,\n    \"value\": 300,\n    \"animation\": \"e1u1/floor2\"\n}\n");
    const Bytes liquid = dir.read("out/textures/e1u1/star_water.wal_json");
    // A texture without a next frame has no "animation" key at all, not an empty one.
    EXPECT_EQ(std::string(liquid.begin(), liquid.end()), "{\n    \"contents\": 32,\n    \"flags\": 8,\n    \"value\": 0\n}\n");
}

// The input is a folder holding a loose WAL and a WAD3 file, and -images comes without a folder
// name, so the images land in "images". With -dirname and -halflife the sets "e1u1" and "hl" are
// the folders there.
TEST(ImagesRun, DirectoryNamesGiveSetsAndAWadKeepsItsOwnPalettes)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes levels = patterned_levels(16, 16, 7);
    Bytes own = make_palette_file();
    // Reversing all the bytes changes each colour's place and its channel order: entry 0 goes from
    // (0, 255, 0) to (127, 0, 255). The WAD's palette can thus not be mistaken for the game
    // palette.
    std::reverse(own.begin(), own.end());
    // ScratchDir::write opens a file but makes no folders, so they have to be there first.
    fs::create_directories(dir / "in/textures/e1u1");
    dir.write("in/textures/e1u1/a.wal", make_wal("other/header", 16, 16, levels));
    dir.write("in/hl.wad", make_wad("WAD3", {{"!water", 0x43, make_mip("!water", 16, 16, levels, &own)}}));
    RunResult r = run_texmill(dir, {"-pak", "in", "-images", "-dirname", "-halflife", "-preview", "p.html"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    // The WAL is named by its path, not by "other/header" in its header. It gets a .wal_json even
    // though its surface is all zeros; the WAD texture gets none. Without -mips only level 0 is
    // written.
    EXPECT_EQ(files_below(dir / "images"),
              (std::vector<std::string>{"e1u1/a.png", "e1u1/a.wal_json", "hl/!water.png"}));
    // Each tile of the page links its image.
    const Bytes page = dir.read("p.html");
    const std::string text(page.begin(), page.end());
    EXPECT_NE(text.find("<a href=\"images/hl/!water.png\">hl/!water.png</a>"), std::string::npos);
    EXPECT_NE(text.find("<a href=\"images/e1u1/a.png\">e1u1/a.png</a>"), std::string::npos);
    // Without -palette a WAD3 lump keeps each texture's own palette: the image too.
    const PaletteImage water = decode_palette_png(dir.read("images/hl/!water.png"), true);
    // Entry 255 stays opaque here, since the name does not start with '{'.
    EXPECT_EQ(water.palette, palette_with_alpha(own, false));
    EXPECT_EQ(water.pixels, level_of(levels, 16, 16, 0));
    const PaletteImage wal = decode_palette_png(dir.read("images/e1u1/a.png"), true);
    // The WAL brings no palette of its own, so its image carries the game palette from Q2pal.lmp.
    EXPECT_EQ(wal.palette, palette_with_alpha(make_palette_file(), false));
}

// Three runs share one directory: one refused for options that exclude each other, one with idle
// options and a path that climbs out of the output folder, and one with -mips alone.
TEST(ImagesRun, OptionsItExcludesOrIdlesAndPathsThatWouldLeaveIt)
{
    ScratchDir dir;
    write_game_palette(dir);
    RunResult r = run_texmill(dir, {"-images", "-quake2"});
    EXPECT_NE(r.output.find("Error: -quake2 and -images exclude each other\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_status, 1);
    // The first path climbs two folders from "textures". Below deep/er/out it would end up as
    // deep/er/x, outside the output folder but still inside the scratch directory, where the
    // listing further down would show it.
    dir.write("pak0.pak", make_pak({wal_member("textures/../../x.wal", "", 16, 16, 1),
                                    wal_member("textures/e1u1/a.wal", "", 16, 16, 2)}));
    // Only the parents are made here; the run creates "out" itself.
    fs::create_directories(dir / "deep/er");
    r = run_texmill(dir, {"-pak", "pak0.pak", "-wad", "x.wad", "-split", "2", "-brights", "3", "-images",
                          "deep/er/out", "-dirname"});
    // Neither the idle options nor the skipped texture make the run fail.
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("Warning: -wad has no effect with -images\nWarning: -split has no effect with -images\n"
                            "Warning: -brights has no effect with -images\n"),
              std::string::npos)
        << r.output;
    // The skipped texture is not counted, so one of the two is reported.
    EXPECT_NE(r.output.find("Warning: path textures/../../x.wal leaves the output folder, skipped\n"
                            "textures written to deep/er/out: 1\n"),
              std::string::npos)
        << r.output;
    // Lists the whole scratch directory, not just the output folder: this proves that neither an
    // image beside "out" nor an x.wad was written.
    EXPECT_EQ(files_below(dir.path()), (std::vector<std::string>{"Q2pal.lmp", "deep/er/out/textures/e1u1/a.png",
                                                                 "deep/er/out/textures/e1u1/a.wal_json", "pak0.pak"}));
    r = run_texmill(dir, {"-mips"});
    EXPECT_NE(r.output.find("Warning: -mips has no effect without -images\n"), std::string::npos) << r.output;
}

namespace {

// The texture lumps of a WAD2 by name.
std::map<std::string, Bytes> wad2_lumps(const Bytes& file)
{
    // Keyed by name, so two files compare equal whatever the order of their lumps. The type check
    // leaves out the palette lump.
    std::map<std::string, Bytes> lumps;
    for (const WadLump& lump : read_wad(file).lumps)
        if (lump.type == 0x44) lumps[lump.name] = lump.data;
    return lumps;
}

}  // namespace

// Takes a WAD2 out to images and back twice. With all the levels' images each lump must return
// byte for byte; with level 0 alone, only the header and level 0 are compared.
TEST(ImagesRoundTrip, AWadTwoOfOddLayoutComesBackLumpForLump)
{
    ScratchDir dir;
    dir.write("palette.lmp", make_palette_file());
    const std::vector<WadMember> members = {
        {"*water", 0x44, make_mip("*water", 16, 16, patterned_levels(16, 16, 3))},
        {"{fence", 0x44, make_mip("{fence", 32, 16, patterned_levels(32, 16, 200))},
        {"+0anim", 0x44, make_mip("+0anim", 16, 32, patterned_levels(16, 32, 7, 3))},
        {"wall", 0x44, make_mip("wall", 8, 8, patterned_levels(8, 8, 9))},
        // As large as a texture may be, but not 512 on a side.
        {"art1", 0x44, make_mip("art1", 352, 528, patterned_levels(352, 528, 13))},
    };
    // The data lies in the order wall, {fence, art1, *water, +0anim with 5 filler bytes after
    // each, while the directory keeps the members' order. A reader must therefore go by the
    // directory's offsets and sizes.
    dir.write("in.wad", make_wad("WAD2", members, {3, 1, 4, 0, 2}, 5));
    RunResult out = run_texmill(dir, {"-pak", "in.wad", "-images", "edit", "-mips"});
    ASSERT_EQ(out.exit_status, 0) << out.output;
    RunResult back = run_texmill(dir, {"-pak", "edit", "-wad", "back.wad"});
    ASSERT_EQ(back.exit_status, 0) << back.output;
    // The way back must be silent too: a single warning fails the test.
    EXPECT_EQ(back.output.find("Warning"), std::string::npos) << back.output;
    std::map<std::string, Bytes> expected;
    for (const WadMember& m : members) expected[m.name] = m.data;
    EXPECT_EQ(wad2_lumps(dir.read("back.wad")), expected);
    // Without the levels' images the levels are made again, and level 0 is the same.
    ASSERT_EQ(run_texmill(dir, {"-pak", "in.wad", "-images", "plain"}).exit_status, 0);
    ASSERT_EQ(run_texmill(dir, {"-pak", "plain", "-wad", "plain.wad"}).exit_status, 0);
    const std::map<std::string, Bytes> remade = wad2_lumps(dir.read("plain.wad"));
    // Equal counts rule out extra lumps; a lump missing by name makes at() below throw.
    ASSERT_EQ(remade.size(), expected.size());
    for (const auto& [name, lump] : expected) {
        // A lump starts with 40 header bytes, with the width at byte 16 and the height at byte 20.
        // For the 8 x 8 wall the compared part is 40 + 64 = 104 bytes.
        const std::size_t level0 = 40 + static_cast<std::size_t>(get32(lump, 16)) * static_cast<std::size_t>(get32(lump, 20));
        EXPECT_EQ(Bytes(remade.at(name).begin(), remade.at(name).begin() + static_cast<std::ptrdiff_t>(level0)),
                  Bytes(lump.begin(), lump.begin() + static_cast<std::ptrdiff_t>(level0)))
            << name;
    }
}

// Each texture has a palette of its own, so a texture that came back with another's colours would
// show.
TEST(ImagesRoundTrip, AHalfLifeWadWithThreePalettesAndAFenceComesBack)
{
    ScratchDir dir;
    Bytes first = make_palette_file();
    Bytes second = first;
    std::reverse(second.begin(), second.end());
    Bytes third = first;
    // Swaps red and green in each entry: entry 1 goes from (1, 254, 0) to (254, 1, 0).
    for (std::size_t i = 0; i < third.size(); i += 3) std::swap(third[i], third[i + 1]);
    // The first is a fence whose bytes start at 250, so it really uses index 255, the transparent
    // entry in its image. The last steps by 7 instead of 1: 5, 12, 19 and so on.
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
    // Sorted into maps by name, because the rebuilt WAD may hold the textures in another order
    // than the first one.
    std::map<std::string, Bytes> a;
    std::map<std::string, Bytes> b;
    for (const Wad3Texture& t : before) a[t.name] = t.lump;
    for (const Wad3Texture& t : after) b[t.name] = t.lump;
    EXPECT_EQ(b, a);
}

// Two round trips in one directory: a map's textures come back as the lumps of a WAD2, then a
// folder of WALs comes back as the same WALs.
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
    // The map's texture records and the WAD2 lumps have the same layout, so the records built
    // above serve as the expected lumps.
    EXPECT_EQ(wad2_lumps(dir.read("map.wad")), (std::map<std::string, Bytes>{{"brick", brick}, {"sky4", sky}}));

    // The first half ran with palette.lmp alone; the WALs need the game palette.
    write_game_palette(dir);
    // The two lava frames name each other, +0 to +1 and back, so the next frame's path must
    // survive in both. Each header name equals the file's path without "textures/" and ".wal",
    // which lets whole files be compared at the end.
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
    // Byte for byte, the header included: size, offsets, surface and next frame as well as the
    // levels.
    for (const auto& [name, bytes] : wals) EXPECT_EQ(dir.read("back/" + name), bytes) << name;
}

TEST(ImagesRoundTrip, QuakeTwoTexturesGoOutByTheirPathsAndComeBackAsTheyAreUnpacked)
{
    // Headers that name other paths than the WALs' own (one of more than 16 characters, one
    // empty, one with '\', a liquid's), a set named "textures", and a WAD beside them: out as
    // images and back into WALs, each as "-quake2" unpacks the same archive, but for the header's
    // name, which is then the WAL's SET/NAME.
    ScratchDir dir;
    write_game_palette(dir);
    struct Wal {
        std::string path;  // below textures/, without ".wal"
        std::string header;
        int32_t width;
        int32_t height;
        Surface surface;
    };
    // The longest path is 31 characters, so it still fits the 32-byte name of a WAL header with a
    // zero after it.
    const std::vector<Wal> wals = {
        {"e1u1/floor", "other/header", 32, 16, {1, 0, 300, "e1u1/floor2"}},
        {"e1u1/a_rather_long_texture_name", "e1u1/a_rather_long_texture_name", 16, 16, {}},
        {"e2u1/empty", "", 16, 32, {0, 1, 0, ""}},
        {"e2u1/teleport", "dm6.wad\\*teleport", 16, 16, {8, 32, 0, ""}},
        {"textures/tlight12", "tlight12", 16, 16, {1, 0, 800, ""}},
        {"e1u1/water", "e1u1/*water", 16, 16, {8, 32, 0, ""}},
    };
    std::vector<PakMember> members;
    // Seeds run 1, 11, 21 up to 51, so no two textures start with the same byte.
    for (std::size_t i = 0; i < wals.size(); ++i) {
        const Wal& w = wals[i];
        members.push_back({"textures/" + w.path + ".wal",
                           with_surface(make_wal(w.header, w.width, w.height,
                                                 patterned_levels(w.width, w.height, static_cast<uint8_t>(10 * i + 1))),
                                        w.surface)});
    }
    const Bytes palette = make_palette_file();
    // The WAD adds one texture, which goes out under "base/brick" in lower case; its palette lump
    // is not a texture. With the six WALs this makes the 7 that both runs report.
    members.push_back({"gfx/Base.wad", make_wad("WAD2", {{"brick", 0x44, make_mip("brick", 16, 16, patterned_levels(16, 16, 99))},
                                                         {"palette", 0x40, palette}})});
    dir.write("pak0.pak", make_pak(members));

    // This direct unpacking is the reference that the WALs rebuilt from images are compared with.
    ASSERT_EQ(run_texmill(dir, {"-quake2", "unpacked"}).exit_status, 0);
    RunResult out = run_texmill(dir, {"-images", "img", "-mips"});
    ASSERT_EQ(out.exit_status, 0) << out.output;
    EXPECT_NE(out.output.find("textures written to img: 7\n"), std::string::npos) << out.output;
    std::vector<std::string> expected;
    // Seven names with five endings, less the .wal_json of the brick: a WAD texture has no surface
    // description. That leaves 34 files.
    for (const std::string path : {"e1u1/floor", "e1u1/a_rather_long_texture_name", "e2u1/empty", "e2u1/teleport",
                                    "textures/tlight12", "e1u1/water", "base/brick"})
        for (const char* tail : {".png", ".mip1.png", ".mip2.png", ".mip3.png", ".wal_json"})
            if (path != "base/brick" || std::string(tail) != ".wal_json") expected.push_back("textures/" + path + tail);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(dir / "img"), expected);
    // -dirname changes nothing: the paths are the textures' own.
    ASSERT_EQ(run_texmill(dir, {"-images", "named", "-mips", "-dirname"}).exit_status, 0);
    EXPECT_EQ(files_below(dir / "named"), expected);
    // Equal listings are not enough: the contents must agree as well.
    for (const std::string& file : expected) EXPECT_EQ(dir.read("named/" + file), dir.read("img/" + file)) << file;

    RunResult back = run_texmill(dir, {"-pak", "img", "-quake2", "back"});
    ASSERT_EQ(back.exit_status, 0) << back.output;
    EXPECT_NE(back.output.find("textures written to back: 7\n"), std::string::npos) << back.output;
    // The brick is not in this list; on the way back it is checked only through the count of 7.
    for (const Wal& w : wals) {
        SCOPED_TRACE(w.path);
        const std::string file = "textures/" + w.path + ".wal";
        const Bytes before = dir.read("unpacked/" + file);
        const Bytes after = dir.read("back/" + file);
        // Stops here when the file is shorter than a header, because the ranges below reach to
        // byte 100.
        ASSERT_GE(after.size(), 100u);
        // The header's name is the WAL's SET/NAME.
        Bytes name(32, 0);
        std::copy(w.path.begin(), w.path.end(), name.begin());
        EXPECT_EQ(Bytes(after.begin(), after.begin() + 32), name);
        // Size, level offsets, the next frame, flags, contents and value; then the levels.
        EXPECT_EQ(Bytes(after.begin() + 32, after.begin() + 100), Bytes(before.begin() + 32, before.begin() + 100));
        EXPECT_EQ(Bytes(after.begin() + 100, after.end()), Bytes(before.begin() + 100, before.end()));
    }
}
