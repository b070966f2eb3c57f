// "-perceptual" and "-dither" end to end.
#include "support/runner.h"

#include <gtest/gtest.h>


namespace {

// The name goes into both the member path and the WAL header. The seed fixes the pixels, so each
// run of a test sees the same texture.
PakMember random_wal(const std::string& name, int32_t width, int32_t height, uint32_t seed)
{
    return {"textures/" + name + ".wal", make_wal(name, width, height, random_levels(width, height, seed))};
}

// The settings lines must be in the order in which the program prints them. The texture count is
// fixed, so this fits just the runs that keep both members.
std::string working(const std::string& settings, bool remap)
{
    Transcript t;
    t.settings = settings;
    t.remap = remap;
    t.textures = 2;
    return transcript(t);
}

}  // namespace

TEST(ColourRun, WithoutAPaletteTheOptionsChangeNothing)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({random_wal("a", 64, 64, 1), random_wal("b", 12, 6, 2)}));
    // The baseline goes to a file of its own, so that the second run, which writes quake2.wad,
    // leaves it in place for the comparison.
    ASSERT_EQ(run_texmill(dir, {"-wad", "plain.wad"}).exit_status, 0);
    // -dither is given twice to show that each occurrence prints its settings line, in the order
    // of the arguments, while the warning about it comes once.
    RunResult r = run_texmill(dir, {"-dither", "-perceptual", "-dither"});
    EXPECT_EQ(without_seconds(r.output),
              working("colours dithered by error diffusion\nnearest colours chosen by CIEDE2000\n"
                      "colours dithered by error diffusion\n"
                      "Warning: -dither has no effect without -palette\n"
                      "Warning: -perceptual has no effect without -palette\n",
                      false));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(dir.read("quake2.wad"), dir.read("plain.wad"));
}

TEST(ColourRun, PerceptualChoosesTheNearestColourByCiede2000)
{
    // Every game colour is the green (60, 160, 60): squared RGB takes target entry 1, CIEDE2000
    // entry 2 (see the table test).
    ScratchDir dir;
    Bytes game(768);
    for (int i = 0; i < 256; ++i) {
        // With one colour in all 256 entries the random pixel values do not matter: whatever the
        // index, one target entry is right for the whole texture.
        game[3 * i] = 60;
        game[3 * i + 1] = 160;
        game[3 * i + 2] = 60;
    }
    dir.write("Q2pal.lmp", game);
    // Entries 3 to 255 stay white, which is far from the green (85075 in squared RGB against 2500
    // for entry 1), so they cannot win.
    Bytes target(768, 255);
    const uint8_t first[] = {0, 0, 0, 60, 110, 60, 110, 190, 110};
    std::copy(std::begin(first), std::end(first), target.begin());
    dir.write("p.lmp", target);
    dir.write("pak0.pak", make_pak({random_wal("a", 16, 16, 1), random_wal("b", 12, 6, 2)}));
    for (const bool perceptual : {false, true}) {
        SCOPED_TRACE(perceptual ? "-perceptual" : "classic");
        std::vector<std::string> arguments = {"-palette", "p.lmp"};
        if (perceptual) arguments.push_back("-perceptual");
        RunResult r = run_texmill(dir, arguments);
        EXPECT_EQ(without_seconds(r.output),
                  working(std::string("palette filename set to: 'p.lmp'\n") +
                              (perceptual ? "nearest colours chosen by CIEDE2000\n" : ""),
                          true));
        WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(wad.lumps.size(), 3u);
        for (int t = 0; t < 2; ++t) {
            const Bytes& lump = wad.lumps[t].data;
            const int32_t width = t == 0 ? 16 : 12;
            const int32_t height = t == 0 ? 16 : 6;
            // The pixels start after the 40-byte header: a name of 16 bytes, width and height, and
            // four level offsets.
            std::size_t at = 40;
            for (int k = 0; k < 4; ++k) {
                // Shifting can reach zero: level 3 of 12 x 6 is 1 x 0, so nothing is compared
                // there.
                const std::size_t rectangle = static_cast<std::size_t>(width >> k) * (height >> k);
                for (std::size_t i = 0; i < rectangle; ++i)
                    EXPECT_EQ(lump[at + i], perceptual ? 2 : 1) << "texture " << t << " level " << k;
                // The step is the stored size, which can be larger than the rectangle for 12 x 6;
                // stepping by the rectangle would misplace the levels that follow.
                at += level_size(width, height, k);
            }
        }
    }
}

TEST(ColourRun, DitheringKeepsTheLayoutAndNeverUsesFullbrights)
{
    ScratchDir dir;
    dir.write("Q2pal.lmp", random_palette_file(3));
    dir.write("p.lmp", random_palette_file(4));
    const PakMember a = random_wal("a", 64, 64, 1);
    const PakMember b = random_wal("b", 12, 6, 2);  // bytes beyond the level rectangles
    dir.write("pak0.pak", make_pak({a, b}));
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"-perceptual"}, {"-quake1"}}) {
        SCOPED_TRACE(extra.empty() ? "" : extra[0]);
        std::vector<std::string> arguments = {"-palette", "p.lmp", "-dither", "-split", "2"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ASSERT_EQ(run_texmill(dir, arguments).exit_status, 0);
        // -split 2 spreads the textures over two wads. Reading them in order and keeping just the
        // lumps of type 0x44, the textures, restores the order a, b.
        std::vector<WadLump> lumps;
        for (const char* name : {"quake2a.wad", "quake2b.wad"})
            for (const WadLump& lump : read_wad(dir.read(name)).lumps)
                if (lump.type == 0x44) lumps.push_back(lump);
        // With -quake1, b (12 x 6) is skipped.
        ASSERT_EQ(lumps.size(), extra == std::vector<std::string>{"-quake1"} ? 1u : 2u);
        for (std::size_t t = 0; t < lumps.size(); ++t) {
            const PakMember& source = t == 0 ? a : b;
            const int32_t width = t == 0 ? 64 : 12;
            const int32_t height = t == 0 ? 64 : 6;
            // A WAL header is 100 bytes long; the four levels follow it.
            const Bytes levels(source.data.begin() + 100, source.data.end());
            // The lump as it would be without -palette: its sizes, offsets and padding must
            // survive, and its pixels show whether dithering did anything.
            const Bytes staged = expected_lump(t == 0 ? "a" : "b", width, height, levels);
            const Bytes& lump = lumps[t].data;
            ASSERT_EQ(lump.size(), staged.size());
            EXPECT_EQ(Bytes(lump.begin() + 16, lump.begin() + 40), Bytes(staged.begin() + 16, staged.begin() + 40));
            std::size_t at = 40;
            int changed = 0;
            for (int k = 0; k < 4; ++k) {
                const std::size_t rectangle = static_cast<std::size_t>(width >> k) * (height >> k);
                for (std::size_t i = 0; i < level_size(width, height, k); ++i, ++at) {
                    if (i < rectangle) {
                        // The last 32 of the 256 entries are the fullbrights, so 224 is the first
                        // index that may not appear.
                        EXPECT_LT(lump[at], 224) << "a fullbright at level " << k;
                        changed += lump[at] != staged[at];
                    } else {
                        EXPECT_EQ(lump[at], staged[at]) << "beyond the rectangle of level " << k;
                    }
                }
            }
            // Guards against pixels that were merely copied, which the layout checks above would
            // accept.
            EXPECT_GT(changed, 0);
        }
        // The same run again gives the same bytes.
        const Bytes first = dir.read("quake2a.wad");
        ASSERT_EQ(run_texmill(dir, arguments).exit_status, 0);
        EXPECT_EQ(dir.read("quake2a.wad"), first);
    }
}
