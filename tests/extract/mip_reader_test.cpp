// WAD2, WAD3 and map files as inputs, end to end: built here, converted by the real binary, and
// every file it leaves compared with what the fixture's construction says.
#include "support/archive_writer.h"
#include "support/fixtures.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Copies the bytes out. The range must lie inside the source, as nothing checks it.
Bytes slice(const Bytes& bytes, std::size_t at, std::size_t size)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// A mip record whose levels are stored last to first, the offsets pointing at each.
Bytes mip_with_levels_reversed(const std::string& name, int32_t width, int32_t height, const Bytes& levels)
{
    // Called without levels to get the header alone; the loop below sets the four offsets and
    // appends the pixels. The starts are worked out first because the source holds its levels in
    // the usual order, largest first, while they are appended the other way round.
    Bytes mip = make_mip(name, width, height, {});
    std::size_t starts[4];
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        starts[k] = at;
        at += level_size(width, height, k);
    }
    for (int k = 3; k >= 0; --k) {
        // The offsets follow the 16 byte name and the two sizes, so level k has its own at 24 +
        // 4k. It must be set before the insert, while the record's size is still the place where
        // the level will begin. For 32 x 16 with a 40 byte header, level 3 (8 bytes) lands at 40,
        // level 2 (32) at 48, level 1 (128) at 80 and level 0 at 208.
        put32(mip, 24 + 4 * static_cast<std::size_t>(k), static_cast<int32_t>(mip.size()));
        const Bytes level = slice(levels, starts[k], level_size(width, height, k));
        mip.insert(mip.end(), level.begin(), level.end());
    }
    return mip;
}

// The lines that write the WAD files.
std::string writing_lines(const std::vector<std::string>& wads, bool wad2 = true)
{
    // Only a WAD2 file has a palette lump of its own and so a line for it; in a WAD3 file each
    // texture carries its palette.
    std::string text;
    for (const std::string& wad : wads)
        text += "copying textures from temp file to wad: " + wad + "\n" + (wad2 ? "adding palette to wad\n" : "") +
                "adding entry info to wad\n";
    return text;
}

// Keeps the order of the file, so comparing the lists checks the order of the lumps along with
// their names.
std::vector<std::string> names_of(const WadFile& wad)
{
    std::vector<std::string> names;
    for (const WadLump& lump : wad.lumps) names.push_back(lump.name);
    return names;
}

}  // namespace

TEST(TextureFileRun, AWad2OfOddLayoutGivesEveryLumpBackByteForByte)
{
    ScratchDir dir;  // no Q2pal.lmp: a run on Quake 1 textures alone does not need it
    const Bytes a = patterned_levels(16, 16, 1);
    const Bytes b = patterned_levels(32, 16, 2, 3);
    const Bytes c = patterned_levels(16, 32, 3, 5);
    const Bytes palette = random_palette_file(5);
    const std::vector<WadMember> lumps = {
        {"a", 0x44, make_mip("a", 16, 16, a)},
        {"palette", 0x40, palette},
        {"b_longer_name16", 0x44, mip_with_levels_reversed("b_longer_name16", 32, 16, b)},
        {"conchars", 0x44, Bytes(128 * 128, 7)},  // a picture stored as a texture lump
        {"c", 0x44, make_mip("c", 16, 32, c)},
    };
    // The lumps are given to make_wad with a shuffled order, yet the textures must come out in the
    // order of the list above, with the palette moved behind them.
    dir.write("in.wad", make_wad("WAD2", lumps, {4, 2, 0, 3, 1}, 7));
    const RunResult r = run_texmill(dir, {"-pak", "in.wad"});
    EXPECT_EQ(without_seconds(r.output),
              run_start("pak filename set to: 'in.wad'\n") + "extracting textures to temp file\n" +
                  "Warning: texture in.wad:conchars has unsupported size 117901063x117901063, skipped\n" +
                  writing_lines({"quake2.wad"}) + time_report(3));
    EXPECT_EQ(r.exit_status, 0);
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(names_of(wad), (std::vector<std::string>{"a", "b_longer_name16", "c", "palette"}));
    EXPECT_EQ(wad.lumps[0].data, make_mip("a", 16, 16, a));
    // The input had its levels last to first; the output has them in the usual order, so equality
    // here shows that the reader followed the offsets and did not assume the layout.
    EXPECT_EQ(wad.lumps[1].data, make_mip("b_longer_name16", 32, 16, b));
    EXPECT_EQ(wad.lumps[2].data, make_mip("c", 16, 32, c));
    EXPECT_EQ(wad.lumps[3].data, palette);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.wad", "quake2.wad"}));
}

// Two textures with different palettes pass without a target palette, because WAD3 output has room
// for one in each lump. The pixels must stay untouched.
TEST(TextureFileRun, AWad3GivesEveryLumpBackWithItsOwnPalette)
{
    ScratchDir dir;
    const Bytes first_palette = random_palette_file(1);
    const Bytes second_palette = random_palette_file(2);
    const Bytes one = make_mip("ONE", 16, 16, patterned_levels(16, 16, 4), &first_palette);
    const Bytes two = make_mip("two", 32, 32, patterned_levels(32, 32, 5), &second_palette);
    dir.write("hl.wad", make_wad("WAD3", {{"two", 0x43, two}, {"ONE", 0x43, one}}, {1, 0}, 3));
    const RunResult r = run_texmill(dir, {"-pak", "hl.wad", "-halflife"});
    EXPECT_EQ(without_seconds(r.output),
              run_start("pak filename set to: 'hl.wad'\ntextures written for Half-Life (WAD3)\n") +
                  "extracting textures to temp file\n"
                  "half-life names: 0 liquids, 0 skies, 0 animations, 0 names shortened, 0 names made unique\n" +
                  writing_lines({"quake2.wad"}, false) + time_report(2));
    EXPECT_EQ(r.exit_status, 0);
    const std::vector<Wad3Texture> textures = read_wad3(dir.read("quake2.wad"));
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].lump, two);
    // Half-Life's names are lower case.
    EXPECT_EQ(textures[1].lump, make_mip("one", 16, 16, patterned_levels(16, 16, 4), &first_palette));
}

// Each map has three places for textures and holds two, so all rows share the warning and the
// count of 2. They differ in where the palette comes from: Quake 1 maps carry none and take
// palette.lmp without being told to, while the Half-Life textures bring their own.
TEST(TextureFileRun, MapsGiveTheTexturesTheyHoldAndSayWhichLiveElsewhere)
{
    const Bytes quake1 = make_palette_file();
    const Bytes own = random_palette_file(9);
    const Bytes floor = patterned_levels(16, 16, 6);
    const Bytes wall = patterned_levels(32, 16, 7);
    struct Row {
        const char* what;
        Bytes map;
        std::string settings;  // beyond the input
        std::vector<std::string> arguments;
        std::string palette_line;
        Bytes expected_wall;  // the lump of "wall"
        bool wad3;
    };
    Bytes external = make_mip("sky", 16, 16, {});
    // Offsets of zero mark a texture that the map only names, its pixels being in a WAD file. The
    // empty entries in the other two rows stand for a place with no texture at all, and both kinds
    // are counted in the same warning.
    for (int k = 0; k < 4; ++k) put32(external, 24 + 4 * static_cast<std::size_t>(k), 0);
    // The first argument of make_map is the map's version: 29 for Quake 1, 30 for Half-Life, and
    // 0x32505342, which is the letters BSP2 when stored lowest byte first.
    const Row rows[] = {
        {"a Quake 1 map, its palette in palette.lmp",
         make_map(29, {make_mip("floor", 16, 16, floor), {}, make_mip("wall", 32, 16, wall)}), "", {},
         "Quake 1 palette taken from palette.lmp\n", make_mip("wall", 32, 16, wall), false},
        {"a BSP2 map", make_map(0x32505342, {make_mip("floor", 16, 16, floor), {}, make_mip("wall", 32, 16, wall)}),
         "", {}, "Quake 1 palette taken from palette.lmp\n", make_mip("wall", 32, 16, wall), false},
        {"a Half-Life map, one texture in a WAD",
         make_map(30, {make_mip("floor", 16, 16, floor, &own), external, make_mip("wall", 32, 16, wall, &own)}),
         "textures written for Half-Life (WAD3)\n", {"-halflife"}, "", make_mip("wall", 32, 16, wall, &own), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        // Present in every row, so the Half-Life row also shows that the file is neither used nor
        // mentioned when the textures have palettes of their own.
        dir.write("palette.lmp", quake1);
        dir.write("e1m1.bsp", row.map);
        std::vector<std::string> arguments = {"-pak", "e1m1.bsp"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const RunResult r = run_texmill(dir, arguments);
        std::string expected = run_start("pak filename set to: 'e1m1.bsp'\n" + row.settings) +
                               "extracting textures to temp file\n"
                               "Warning: 1 textures of e1m1.bsp are not held in the map, skipped\n" +
                               row.palette_line;
        if (row.wad3)
            expected += "half-life names: 0 liquids, 0 skies, 0 animations, 0 names shortened, 0 names made unique\n";
        expected += writing_lines({"quake2.wad"}, !row.wad3) + time_report(2);
        EXPECT_EQ(without_seconds(r.output), expected);
        EXPECT_EQ(r.exit_status, 0);
        if (row.wad3) {
            const std::vector<Wad3Texture> textures = read_wad3(dir.read("quake2.wad"));
            ASSERT_EQ(textures.size(), 2u);
            // The wall was third in the map and is second here: the texture that was left out
            // leaves no gap.
            EXPECT_EQ(textures[1].lump, row.expected_wall);
        } else {
            const WadFile wad = read_wad(dir.read("quake2.wad"));
            ASSERT_EQ(names_of(wad), (std::vector<std::string>{"floor", "wall", "palette"}));
            EXPECT_EQ(wad.lumps[1].data, row.expected_wall);
            EXPECT_EQ(wad.lumps[2].data, quake1);
        }
    }
}

// A WAD2 file has one palette for all its textures. A WAL in the game palette and a brick in
// another therefore cannot share a file as they are: the first half expects a refusal, the second
// gives a target palette and expects both in it.
TEST(TextureFileRun, TexturesInMoreThanOnePaletteNeedATargetPalette)
{
    const Bytes game = make_palette_file();
    const Bytes quake1 = random_palette_file(3);
    const PakMember wal = wal_member("textures/e1u1/metal.wal", "e1u1/metal", 16, 16, 8);
    const Bytes brick = patterned_levels(16, 16, 9);
    const Bytes wad = make_wad("WAD2", {{"palette", 0x40, quake1}, {"brick", 0x44, make_mip("brick", 16, 16, brick)}});
    {
        ScratchDir dir;
        write_game_palette(dir);
        fs::create_directories(dir / "in/textures/e1u1");
        dir.write("in/textures/e1u1/metal.wal", wal.data);
        dir.write("in/q1.wad", wad);
        const RunResult r = run_texmill(dir, {"-pak", "in"});
        // The refusal comes after extraction, since only then are the palettes of all textures
        // known. The directory listing below shows that neither a WAD nor a temporary file
        // remains.
        EXPECT_EQ(r.output, run_start("pak filename set to: 'in'\n") +
                                "loading Quake2 palette\nextracting textures to temp file\n"
                                "Error: the textures of in come in more than one palette: give -palette FILE "
                                "to write them in one\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "in"}));
    }
    {
        // Into the game palette as the target: the WAL's colours (all below the fullbrights) stay,
        // the brick's go to the same colours in the target.
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("q2.lmp", game);
        Bytes metal(level_size(16, 16, 0) + level_size(16, 16, 1) + level_size(16, 16, 2) + level_size(16, 16, 3));
        // The four levels have 256 + 64 + 16 + 4 = 340 bytes. The values start again at 0 after
        // 199, which stays clear of 224, where the default 32 fullbrights begin.
        for (std::size_t i = 0; i < metal.size(); ++i) metal[i] = static_cast<uint8_t>(i % 200);
        fs::create_directories(dir / "in/textures/e1u1");
        dir.write("in/textures/e1u1/metal.wal", make_wal("e1u1/metal", 16, 16, metal));
        // The brick's palette has the game's colours in other places. Its pixel values must change
        // for the picture to look the same, and permuted_place gives the expected new value of
        // each.
        dir.write("in/q1.wad", make_wad("WAD2", {{"palette", 0x40, permuted_palette(game)},
                                                 {"brick", 0x44, make_mip("brick", 16, 16, brick)}}));
        const RunResult r = run_texmill(dir, {"-pak", "in", "-palette", "q2.lmp"});
        Transcript t;
        t.settings = "pak filename set to: 'in'\npalette filename set to: 'q2.lmp'\n";
        t.remap = true;
        t.textures = 2;
        EXPECT_EQ(without_seconds(r.output), transcript(t));
        EXPECT_EQ(r.exit_status, 0);
        const WadFile wad = read_wad(dir.read("quake2.wad"));
        // The brick comes first because in/q1.wad is read ahead of the textures folder.
        ASSERT_EQ(names_of(wad), (std::vector<std::string>{"brick", "metal", "palette"}));
        Bytes placed = brick;
        for (uint8_t& p : placed) p = static_cast<uint8_t>(permuted_place(p));
        EXPECT_EQ(wad.lumps[0].data, make_mip("brick", 16, 16, placed));
        EXPECT_EQ(wad.lumps[1].data, make_mip("metal", 16, 16, metal));
        EXPECT_EQ(wad.lumps[2].data, game);
    }
}

// The counterpart of the map test above, with no palette.lmp beside the map. The run stops with an
// error and does not fall back to some other palette, and it leaves nothing but the input.
TEST(TextureFileRun, QuakeOneTexturesWithoutAPaletteEndTheRun)
{
    ScratchDir dir;
    dir.write("map.bsp", make_map(29, {make_mip("floor", 16, 16, patterned_levels(16, 16, 1))}));
    const RunResult r = run_texmill(dir, {"-pak", "map.bsp"});
    EXPECT_EQ(r.output, run_start("pak filename set to: 'map.bsp'\n") +
                            "extracting textures to temp file\n"
                            "Error: map.bsp holds Quake 1 textures: give their palette with -palette FILE\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"map.bsp"}));
}

TEST(TextureFileRun, HalfLifeTexturesBecomeQuakeOnesWithTheirHolesKept)
{
    // Into a target palette that holds every colour of the source: by CIEDE2000 the nearest
    // colour is exact, and the result is known pixel by pixel. Dithered, the holes stay.
    const Bytes target = make_palette_file();
    Bytes source = permuted_palette(target);
    // Sets bytes 765 to 767, the last colour, to 0, 0, 255. With no equal in the target, a pixel
    // of this colour could not be predicted, so it may occur only where it means a hole.
    for (std::size_t c = 0; c < 3; ++c) source[3 * 255 + c] = static_cast<uint8_t>(c == 2 ? 255 : 0);
    const Bytes levels = patterned_levels(16, 16, 0);
    Bytes opaque = levels;  // colour 255 of the source, a blue the target lacks, is the holes' alone
    // Moves 255 to 254 for the textures without holes, so that each of their pixels has an exact
    // match in the target.
    for (uint8_t& p : opaque) p = p == 255 ? 254 : p;
    const std::vector<WadMember> lumps = {
        {"{FENCE", 0x43, make_mip("{FENCE", 16, 16, levels, &source)},
        {"!water", 0x43, make_mip("!water", 16, 16, opaque, &source)},
        {"+0lava", 0x43, make_mip("+0lava", 16, 16, opaque, &source)},
    };
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "-dither" : "by table");
        ScratchDir dir;
        dir.write("q1.lmp", target);
        dir.write("hl.wad", make_wad("WAD3", lumps));
        // The palette is needed because each WAD3 texture brings its own, and Quake 1 output has
        // one for all.
        std::vector<std::string> arguments = {"-pak", "hl.wad", "-quake1", "-palette", "q1.lmp", "-perceptual"};
        if (dither) arguments.push_back("-dither");
        const RunResult r = run_texmill(dir, arguments);
        EXPECT_EQ(r.exit_status, 0);
        // Only !water counts as a liquid. The texture +0lava, with the word behind its animation
        // prefix, adds to neither count and keeps its name.
        EXPECT_NE(r.output.find("quake 1 names: 1 liquids, 0 skies, 0 animations, 0 names shortened, 0 names "
                                "made unique\n"),
                  std::string::npos)
            << r.output;
        const WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(names_of(wad), (std::vector<std::string>{"{fence", "*water", "+0lava", "palette"}));
        EXPECT_EQ(wad.lumps[3].data, target);
        // The pixels start after the 40 byte header, and the slice takes in all four levels, as
        // holes must survive in the small ones too.
        const Bytes fence = slice(wad.lumps[0].data, 40, levels.size());
        // Checked in both directions: a hole must stay 255, and no other pixel may become 255, or
        // it would turn into a hole.
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_EQ(fence[i] == 255, levels[i] == 255) << i;
        // Error diffusion makes a pixel depend on its neighbours, so the exact values below are
        // known for the run without it only.
        if (dither) continue;
        Bytes placed = opaque;
        for (uint8_t& p : placed) p = static_cast<uint8_t>(permuted_place(p));
        EXPECT_EQ(wad.lumps[1].data, make_mip("*water", 16, 16, placed));
        EXPECT_EQ(wad.lumps[2].data, make_mip("+0lava", 16, 16, placed));
        // The expected pixels were made from the copy without holes, so the fence needs its 255s
        // put back. This has to follow the two comparisons above, which use the same buffer
        // without holes.
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (levels[i] == 255) placed[i] = 255;
        EXPECT_EQ(wad.lumps[0].data, make_mip("{fence", 16, 16, placed));
    }
}

// No target palette is given, so the pixel values stay as they are. What changes is the first
// letter of the name, from * to !, and the place of the palette, which moves from a lump shared by
// the file into the texture's own.
TEST(TextureFileRun, QuakeOneLiquidsBecomeHalfLifeOnesInTheirOwnPalette)
{
    ScratchDir dir;
    const Bytes quake1 = random_palette_file(4);
    const Bytes levels = patterned_levels(16, 16, 2);
    dir.write("q1.wad", make_wad("WAD2", {{"*lava1", 0x44, make_mip("*lava1", 16, 16, levels)},
                                          {"palette", 0x40, quake1}}));
    const RunResult r = run_texmill(dir, {"-pak", "q1.wad", "-halflife"});
    EXPECT_EQ(r.exit_status, 0);
    const std::vector<Wad3Texture> textures = read_wad3(dir.read("quake2.wad"));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].lump, make_mip("!lava1", 16, 16, levels, &quake1));
}

// The maps hold four textures between them, and the floor is in both with the same pixels, so
// three are written, in the order in which they are first met. The sky is already 256 x 128, the
// size that Quake 1 skies are made to, so it must come through unchanged.
TEST(TextureFileRun, AQuakeOneGameFolderGivesEveryTextureOfItsMapsOnce)
{
    const Bytes quake1 = random_palette_file(7);
    const Bytes floor = patterned_levels(16, 16, 1);
    const Bytes wall = patterned_levels(32, 32, 2);
    const Bytes sky = patterned_levels(256, 128, 3);
    const Bytes e1m1 = make_map(29, {make_mip("floor", 16, 16, floor), make_mip("sky1", 256, 128, sky)});
    const Bytes e1m2 = make_map(29, {make_mip("wall", 32, 32, wall), make_mip("floor", 16, 16, floor)});
    const std::vector<PakMember> members = {
        {"gfx/palette.lmp", quake1}, {"maps/e1m1.bsp", e1m1}, {"maps/e1m2.bsp", e1m2}};
    struct Row {
        const char* what;
        std::string input;
        // For a folder this is the folder's own name, even though the palette lies inside its
        // pak0.pak.
        std::string holder;  // of gfx/palette.lmp, as the line names it
        bool game_palette;   // Q2pal.lmp at hand, which the run has no need of
    };
    const Row rows[] = {{"a game folder", "id1", "id1", false},
                        {"a .pk3", "maps.pk3", "maps.pk3", false},
                        {"a game folder, Q2pal.lmp at hand", "id1", "id1", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        // The expected text is the same with or without this file, so loading it, which would
        // print a line, fails the row.
        if (row.game_palette) write_game_palette(dir);
        fs::create_directory(dir / "id1");
        dir.write("id1/pak0.pak", make_pak(members));
        // Both inputs are made for every row, and the row's argument picks the one that is read.
        dir.write("maps.pk3", make_archive(members, ArchiveFormat::DeflatedZip));
        const RunResult r = run_texmill(dir, {"-pak", row.input, "-quake1"});
        EXPECT_EQ(without_seconds(r.output),
                  run_start("pak filename set to: '" + row.input + "'\ntexture names made for Quake 1\n") +
                      "extracting textures to temp file\n"
                      "Quake 1 palette taken from gfx/palette.lmp in " + row.holder + "\n"
                      "quake 1 names: 0 liquids, 1 skies, 0 animations, 0 names shortened, 0 names made unique\n" +
                      writing_lines({"quake2.wad"}) + time_report(3));
        EXPECT_EQ(r.exit_status, 0);
        const WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(names_of(wad), (std::vector<std::string>{"floor", "sky1", "wall", "palette"}));
        EXPECT_EQ(wad.lumps[1].data, make_mip("sky1", 256, 128, sky));
        EXPECT_EQ(wad.lumps[3].data, quake1);
    }
}

// Damage to one texture must not cost the others: each row expects one warning, the first texture
// written and a successful exit. Both textures share a palette, so the WAD2 output needs no target
// palette.
TEST(TextureFileRun, DamagedFilesKeepTheirReadableTextures)
{
    const Bytes levels = patterned_levels(16, 16, 1);
    const Bytes palette = random_palette_file(6);
    Bytes wad = make_wad("WAD3", {{"one", 0x43, make_mip("one", 16, 16, levels, &palette)},
                                  {"two", 0x43, make_mip("two", 16, 16, levels, &palette)}});
    // The second directory entry cut short.
    const Bytes cut = slice(wad, 0, wad.size() - 20);
    // A lump that points outside the file.
    Bytes outside = wad;
    // The directory's position is at byte 8 of the header, and its second entry is 32 bytes
    // further on. That entry begins with the lump's position, which now points to 1 << 30, far
    // beyond this small file.
    put32(outside, get32(outside, 8) + 32, 1 << 30);
    struct Row {
        const char* what;
        Bytes file;
        std::string warning;
    };
    const Row rows[] = {
        {"a directory cut short", cut, "Warning: directory of hl.wad is cut short, walk stopped\n"},
        {"a lump outside the file", outside, "Warning: cannot read texture hl.wad:two, skipped\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        dir.write("hl.wad", row.file);
        const RunResult r = run_texmill(dir, {"-pak", "hl.wad"});
        EXPECT_EQ(without_seconds(r.output), run_start("pak filename set to: 'hl.wad'\n") +
                                                 "extracting textures to temp file\n" + row.warning +
                                                 writing_lines({"quake2.wad"}) + time_report(1));
        EXPECT_EQ(r.exit_status, 0);
        const WadFile out = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(names_of(out), (std::vector<std::string>{"one", "palette"}));
        // Built without a palette: in WAD2 output the texture's own palette leaves the lump and
        // becomes the palette lump checked next.
        EXPECT_EQ(out.lumps[0].data, make_mip("one", 16, 16, levels));
        EXPECT_EQ(out.lumps[1].data, palette);
    }
}

// Puts a Quake II and a Half-Life texture in one folder, which is why a target palette is given.
// The page must name each texture's file, game and size, and tell a palette of its own from the
// game's.
TEST(TextureFileRun, ThePageShowsEachTextureInItsOwnPaletteWithItsGameAndFile)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes own = random_palette_file(8);
    fs::create_directories(dir / "in/textures");
    dir.write("in/textures/metal.wal", make_wal("metal", 16, 16, patterned_levels(16, 16, 1)));
    dir.write("in/hl.wad", make_wad("WAD3", {{"one", 0x43, make_mip("one", 16, 16, patterned_levels(16, 16, 2), &own)}}));
    dir.write("q1.lmp", random_palette_file(9));
    const RunResult r = run_texmill(dir, {"-pak", "in", "-palette", "q1.lmp", "-preview", "p.html"});
    EXPECT_EQ(r.exit_status, 0) << r.output;
    const Bytes page = dir.read("p.html");
    const std::string text(page.begin(), page.end());
    // Only these pieces are searched for, so the rest of the page can change freely, but the tags
    // and spacing inside each piece must match exactly.
    for (const char* part : {"<h3>one</h3><p>hl.wad:one</p><p>Half-Life, 16 x 16</p>",
                             "<h3>metal</h3><p>textures/metal.wal</p><p>Quake II, 16 x 16</p>",
                             "<figcaption>own palette</figcaption>", "<figcaption>game palette</figcaption>",
                             "<tr><th>of them Quake II textures</th><td class=\"number\">1</td></tr>",
                             "<tr><th>of them Half-Life textures</th><td class=\"number\">1</td></tr>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}
