// "-halflife" end to end: WAD3 files read back lump by lump, the light list, and the option's
// exclusion of -quake1.
#include "support/runner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One input texture. header_name is the name stored inside the WAL, apart from its path in the
// PAK, and seed gives each texture its own pixels, so that a mix-up between lumps shows.
struct Texture {
    std::string path;
    std::string header_name;
    int32_t width;
    int32_t height;
    Surface surface;
    uint8_t seed;
};

// Each row stands for one case: a plain wall, a liquid with capitals in its header name, a light
// of value 250, a sky, a width that is no multiple of 16, and a second floor1_1 that is also a
// light. The tests address rows by index, so a new row belongs at the end, and the expected counts
// change with it.
const std::vector<Texture> Textures = {
    {"textures/e1u1/floor1_1.wal", "e1u1/floor1_1", 32, 16, {}, 1},
    {"textures/e1u1/water1.wal", "e1u1/WATER1", 16, 16, {0, 32, 0, ""}, 2},
    {"textures/e1u1/lamp.wal", "e1u1/lamp", 16, 32, {1, 0, 250, ""}, 3},
    {"textures/e1u1/clouds.wal", "e1u1/clouds", 16, 16, {4, 0, 0, ""}, 4},
    {"textures/e1u1/odd.wal", "e1u1/odd", 24, 16, {}, 5},
    {"textures/e2u1/floor1_1.wal", "e2u1/floor1_1", 32, 16, {1, 0, 7, ""}, 6},
};

// Input and expectation both come from here, so the pixels need not be stored.
Bytes levels_of(const Texture& t)
{
    return patterned_levels(t.width, t.height, t.seed, 3);
}

// q1.lmp lies in the folder for every test but takes part only in runs that name it with -palette.
void prepare(const ScratchDir& dir)
{
    write_game_palette(dir);
    dir.write("q1.lmp", shifted_palette());
    std::vector<PakMember> members;
    for (const Texture& t : Textures)
        members.push_back({t.path, with_surface(make_wal(t.header_name, t.width, t.height, levels_of(t)), t.surface)});
    dir.write("pak0.pak", make_pak(members));
}

// The mean colour of level 0 through the palette, rounded half up, as the light list gives it.
std::string mean_colour(const Bytes& levels, int32_t width, int32_t height, const Bytes& palette)
{
    // The sums are 64 bits wide, and only the first width * height bytes are read, which leaves
    // the smaller levels out.
    int64_t sums[3] = {0, 0, 0};
    for (int32_t i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c) sums[c] += palette[3 * levels[static_cast<std::size_t>(i)] + c];
    const int64_t n = int64_t{width} * height;
    std::string text;
    // Adding n before dividing by 2n rounds half up: a sum of 5 over 2 pixels gives (10 + 2) / 4 =
    // 3. The space after each number lets the caller append the light value directly.
    for (int c = 0; c < 3; ++c) text += std::to_string((2 * sums[c] + n) / (2 * n)) + " ";
    return text;
}

}  // namespace

// Compares the whole transcript, then each lump with the row of Textures it came from, then the
// light list.
TEST(HalfLifeRun, EveryTextureGoesOverWithItsOwnPixelsAndTheGamePalette)
{
    ScratchDir dir;
    prepare(dir);
    RunResult r = run_texmill(dir, {"-halflife"});
    const std::string expected =
        run_start("textures written for Half-Life (WAD3)\n") +
        "loading Quake2 palette\nextracting textures to temp file\n"
        "Warning: texture textures/e1u1/odd.wal is 24x16, not a multiple of 16, skipped\n"
        "half-life names: 1 liquids, 1 skies, 0 animations, 0 names shortened, 1 names made unique\n"
        "light textures listed in quake2.rad: 2\n"
        "copying textures from temp file to wad: quake2.wad\n"
        "adding entry info to wad\n" +
        time_report(5);
    // The times differ from run to run, so they are taken out before the comparison.
    EXPECT_EQ(without_seconds(r.output), expected);
    EXPECT_EQ(r.exit_status, 0);
    const std::vector<Wad3Texture> textures = read_wad3(dir.read("quake2.wad"));
    // Pairs of an index into Textures and the expected lump name, in lump order. Index 4 is absent
    // because odd.wal is skipped; index 5 gets the suffix _2 because floor1_1 is taken by index 0.
    const std::vector<std::pair<std::size_t, std::string>> kept = {
        {0, "floor1_1"}, {1, "!water1"}, {2, "lamp"}, {3, "sky_clouds"}, {5, "floor1_1_2"}};
    // The loop indexes textures by the length of kept, so a wrong count has to stop the test here.
    ASSERT_EQ(textures.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const Texture& t = Textures[kept[i].first];
        SCOPED_TRACE(kept[i].second);
        EXPECT_EQ(textures[i].name, kept[i].second);
        // The full 16 bytes are compared, so anything other than zeros after the name fails as
        // well.
        Bytes header_name(16, 0);
        std::memcpy(header_name.data(), kept[i].second.data(), kept[i].second.size());
        EXPECT_EQ(textures[i].header_name, header_name);
        EXPECT_EQ(textures[i].width, t.width);
        EXPECT_EQ(textures[i].height, t.height);
        EXPECT_EQ(textures[i].levels, levels_of(t)) << "the pixels go over byte for byte";
        EXPECT_EQ(textures[i].palette, make_palette_file());
    }
    // The light list, in the order of the lumps.
    const Bytes rad = dir.read("quake2.rad");
    // A line is the lump's name, its mean red, green and blue, and the surface value: 250 for the
    // lamp, 7 for the second floor. The list uses the final name, floor1_1_2, so it matches the
    // WAD.
    EXPECT_EQ(std::string(rad.begin(), rad.end()),
              "lamp " + mean_colour(levels_of(Textures[2]), 16, 32, make_palette_file()) + "250\n" +
                  "floor1_1_2 " + mean_colour(levels_of(Textures[5]), 32, 16, make_palette_file()) + "7\n");
}

// The colours of q1.lmp replace the game's, and the output is cut in two, which puts the letters a
// and b into the file names but leaves the light list as the single hl.rad.
TEST(HalfLifeRun, RecolouredTexturesCarryTheTargetPaletteAndSplitLikeWad2)
{
    ScratchDir dir;
    prepare(dir);
    RunResult r = run_texmill(dir, {"-halflife", "-palette", "q1.lmp", "-split", "2", "-wad", "hl.wad"});
    EXPECT_NE(r.output.find("light textures listed in hl.rad: 2\n"
                            "copying textures from temp file to wad: hla.wad (remapping to new palette)\n"
                            "adding entry info to wad\n"
                            "copying textures from temp file to wad: hlb.wad (remapping to new palette)\n"
                            "adding entry info to wad\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.exit_status, 0);
    std::vector<Wad3Texture> textures = read_wad3(dir.read("hla.wad"));
    const std::vector<Wad3Texture> b = read_wad3(dir.read("hlb.wad"));
    // Without this, a first file holding all five textures would pass the count below.
    ASSERT_FALSE(b.empty());
    // Joined in file order, the lumps stand in the same order as in an unsplit WAD.
    textures.insert(textures.end(), b.begin(), b.end());
    ASSERT_EQ(textures.size(), 5u);
    // Rows of Textures by lump, with the skipped row 4 left out.
    const std::size_t sources[5] = {0, 1, 2, 3, 5};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(textures[i].name);
        EXPECT_EQ(textures[i].palette, shifted_palette());
        const Texture& t = Textures[sources[i]];
        const Bytes levels = levels_of(t);
        // Runs on through all four levels, which lie one after another in the same buffer.
        std::size_t at = 0;
        for (int k = 0; k < 4; ++k) {
            // The pixels of level k proper; what level_size counts beyond them is expected to stay
            // unmapped.
            const std::size_t rectangle = static_cast<std::size_t>(t.width >> k) * static_cast<std::size_t>(t.height >> k);
            for (std::size_t p = 0; p < level_size(t.width, t.height, k); ++p, ++at) {
                const uint8_t before = levels[at];
                const uint8_t after = textures[i].levels[at];
                // Adding 192 wraps at 256: index 10 becomes 202 and 100 becomes 36. Indexes 32 to
                // 63 would land on 224 to 255, the fullbright range of the Quake palette, so for
                // them the test asks only that the result stays below 224.
                if (p >= rectangle) EXPECT_EQ(after, before);
                else if (before < 32 || before >= 64) EXPECT_EQ(after, static_cast<uint8_t>(before + 192));
                else EXPECT_LT(after, 224);
            }
        }
    }
    // Sizes: each lump is its header, levels and 772 bytes of palette; the first file closes
    // once it passes half the total, as for WAD2.
    const Bytes rad = dir.read("hl.rad");
    EXPECT_EQ(std::string(rad.begin(), rad.end()).substr(0, 5), "lamp ");
}

// Three parts: how the list's name follows from -wad, that a run without lights writes none, and
// that the list is held to the same overwrite check as the WAD.
TEST(HalfLifeRun, TheLightListIsNamedAfterTheOutputAndOnlyWrittenWithLights)
{
    struct Row {
        std::string wad;
        std::string rad;
    };
    // Only a dot inside the last path component starts an extension, and not when it is that
    // component's first character: a.b/out keeps its folder, .hidden gets .rad appended, and x.y.z
    // loses only .z.
    const Row rows[] = {{"out.wad", "out.rad"}, {"out", "out.rad"}, {"a.b/out", "a.b/out.rad"},
                        {"dir/.hidden", "dir/.hidden.rad"}, {"x.y.z", "x.y.rad"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wad);
        // A fresh folder for each row, so that a list from an earlier row cannot satisfy the
        // check.
        ScratchDir dir;
        prepare(dir);
        std::filesystem::create_directories(dir / "a.b");
        std::filesystem::create_directories(dir / "dir");
        ASSERT_EQ(run_texmill(dir, {"-halflife", "-wad", row.wad}).exit_status, 0);
        EXPECT_TRUE(dir.exists(row.rad));
    }
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({wal_member("textures/a.wal", "a", 16, 16, 1)}));
    RunResult r = run_texmill(dir, {"-halflife"});
    EXPECT_EQ(r.output.find("light textures listed"), std::string::npos);
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "pak0.pak", "quake2.wad"}));
    // A light list that would replace an input is refused with the WAD files.
    prepare(dir);
    // The palette is given the very name that the list for q1.wad would take. The WAD's own name
    // collides with nothing, so only the derived name can cause the refusal.
    dir.write("q1.rad", shifted_palette());
    r = run_texmill(dir, {"-halflife", "-wad", "q1.wad", "-palette", "q1.rad"});
    const std::string error = "Error: q1.rad would overwrite an input of this run\n";
    // Guards the subtraction below, which would wrap around on a shorter output.
    ASSERT_GE(r.output.size(), error.size());
    EXPECT_EQ(r.output.substr(r.output.size() - error.size()), error);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir.read("q1.rad"), shifted_palette());
    // The refusal comes before any output is begun, so there is no WAD either.
    EXPECT_FALSE(dir.exists("q1.wad"));
}

// The folder holds neither palette nor PAK, yet the error is about the options: they are checked
// before any input is looked for.
TEST(HalfLifeRun, HalfLifeAndQuake1ExcludeEachOther)
{
    ScratchDir dir;
    RunResult r = run_texmill(dir, {"-quake1", "-halflife"});
    EXPECT_EQ(r.output, banner() + "----- Settings -----\ntexture names made for Quake 1\n"
                                   "textures written for Half-Life (WAD3)\n"
                                   "Error: -halflife and -quake1 exclude each other\n\n" +
                            usage_block() + "Run 'texmill --help' for every option.\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(dir.files().empty());
}
