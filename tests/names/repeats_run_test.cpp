// Repeats and renames end to end: a repeat is the same name, size and pixels; a rename never
// gives two lumps one name.
#include "support/runner.h"

#include <gtest/gtest.h>

namespace {

// The length is the sum of level_size over levels 0 to 3, the four levels that a WAL file and a
// wad lump both hold, so the result serves as input to make_wal and as the pixels of
// expected_lump.
Bytes solid(int32_t width, int32_t height, uint8_t colour)
{
    std::size_t size = 0;
    for (int k = 0; k < 4; ++k) size += level_size(width, height, k);
    return Bytes(size, colour);
}

}  // namespace

TEST(RepeatRun, SameNameAndPixelsInAnotherSizeIsRenamedNotDropped)
{
    // Every pixel 7 in both: the same bytes, the same hash, but 64 x 64 against 32 x 128.
    ScratchDir dir;
    write_game_palette(dir);
    // The header names are empty, so the lump names have to come from the paths: all three members
    // ask for black.
    dir.write("pak0.pak", make_pak({{"textures/e1u1/black.wal", make_wal("", 64, 64, solid(64, 64, 7))},
                                    {"textures/e2u1/black.wal", make_wal("", 32, 128, solid(32, 128, 7))},
                                    {"textures/e3u1/black.wal", make_wal("", 32, 128, solid(32, 128, 7))}}));
    RunResult r = run_texmill(dir, {});
    Transcript t;
    // Three members give two textures: the third equals the second in name, size and pixels and is
    // dropped, while the second differs from the first in size and stays.
    t.textures = 2;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    // The last lump is not a texture, hence one more than t.textures.
    ASSERT_EQ(wad.lumps.size(), 3u);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("black", 64, 64, solid(64, 64, 7)));
    EXPECT_EQ(wad.lumps[1].data, expected_lump("black_", 32, 128, solid(32, 128, 7)));
}

TEST(RepeatRun, RenamesAreUniqueAndARenamedRepeatIsDropped)
{
    // Header names in archive order: wall_ (pixels A), wall (B), wall (C), wall (A).
    ScratchDir dir;
    write_game_palette(dir);
    // The third member finds wall and wall_ taken by other pixels and becomes wall__. The fourth
    // finds wall taken by pixels B, moves on to wall_, meets its own pixels A there at the same
    // size and is dropped.
    dir.write("pak0.pak", make_pak({wal_member("textures/x/1.wal", "x/wall_", 16, 16, 1),
                                    wal_member("textures/x/2.wal", "x/wall", 16, 16, 2),
                                    wal_member("textures/x/3.wal", "x/wall", 16, 16, 3),
                                    wal_member("textures/x/4.wal", "x/wall", 16, 16, 1)}));
    for (const bool directory_names : {false, true}) {
        SCOPED_TRACE(directory_names ? "-dirname" : "");
        RunResult r = run_texmill(dir, directory_names ? std::vector<std::string>{"-dirname"}
                                                       : std::vector<std::string>{});
        Transcript t;
        t.settings = directory_names ? "texture dirs included in texture names\n" : "";
        t.textures = 3;
        EXPECT_EQ(without_seconds(r.output), transcript(t));
        const std::string prefix = directory_names ? "x/" : "";
        // Both passes write the same quake2.wad, so it is read before the next run replaces it.
        const WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(wad.lumps.size(), 4u);
        const char* const names[3] = {"wall_", "wall", "wall__"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(wad.lumps[i].data,
                      expected_lump(prefix + names[i], 16, 16, patterned_levels(16, 16, static_cast<uint8_t>(i + 1))));
    }
}

TEST(RepeatRun, BeyondTheTextureLimitOneLineSaysHowManyWereLeftOut)
{
    constexpr int Count = 70000;
    std::vector<PakMember> members;
    members.reserve(Count);
    // The pixel value wraps every 256 members, so many textures share their pixels; their distinct
    // names keep them from counting as repeats, and all 70000 compete for the 65536 places.
    for (int i = 0; i < Count; ++i)
        members.push_back(wal_member("textures/t" + std::to_string(i) + ".wal", "t" + std::to_string(i), 1, 1,
                                     static_cast<uint8_t>(i)));
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak(members));
    RunResult r = run_texmill(dir, {"-preview", "p.html"});
    Transcript t;
    t.settings = "preview filename set to: 'p.html'\n";
    t.walk = "Warning: texture limit of 65536 reached, 4464 textures skipped\n";
    t.textures = 65536;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 65537u);
    // Members are taken in archive order, so the last one kept is t65535 and the first one left
    // out is t65536; 70000 - 65536 = 4464 are skipped.
    EXPECT_EQ(wad.lumps[65535].name, "t65535");
    const Bytes page = dir.read("p.html");
    EXPECT_NE(std::string(page.begin(), page.end())
                  .find("Warning: texture limit of 65536 reached, 4464 textures skipped\n"
                        "the first texture skipped: textures/t65536.wal\n"),
              std::string::npos);
}
