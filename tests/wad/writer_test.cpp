// WAD2 output end to end: every output file is read back and compared with its construction.
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Checks a lump written with the shifted palette: header as staged, each level re-coloured
// within its w_k x h_k rectangle and unchanged beyond it.
void expect_remapped(const Bytes& lump, const std::string& name, int32_t width, int32_t height,
                     const Bytes& source)
{
    // The trace adds the lump's name to failures raised in here, which tells callers' lumps apart
    // when a test checks several in turn.
    SCOPED_TRACE("lump " + name);
    const Bytes unmapped = expected_lump(name, width, height, source);
    // Leaves only this helper on a mismatch, not the calling test. It must come before the loop,
    // which indexes lump[40 + at] without a bounds check.
    ASSERT_EQ(lump.size(), unmapped.size());
    // The 40-byte header is a 16-byte name, width, height and four level offsets. Remapping must
    // leave it alone, so it is compared with the unmapped lump byte for byte.
    EXPECT_EQ(Bytes(lump.begin(), lump.begin() + 40), Bytes(unmapped.begin(), unmapped.begin() + 40));
    // Runs on through all four levels without a reset, because the levels lie back to back in both
    // source and lump; i restarts at 0 for each level.
    std::size_t at = 0;
    int wrong = 0;
    for (int k = 0; k < 4; ++k) {
        // Both sides are shifted separately, so the product can be smaller than the level. For 12
        // x 6 at k = 2 it is 3 * 1 = 3 of 4 bytes, and at k = 3 it is 1 * 0 = 0, which leaves the
        // whole level unmapped.
        const std::size_t rectangle =
            static_cast<std::size_t>(width >> k) * static_cast<std::size_t>(height >> k);
        for (std::size_t i = 0; i < level_size(width, height, k); ++i, ++at) {
            const uint8_t before = source[at];
            const uint8_t after = lump[40 + at];
            // Beyond the rectangle the byte must be untouched. Inside it an index moves by 192
            // modulo 256: 10 becomes 202 and 100 becomes 292 - 256 = 36. Indices 32 to 63 would
            // land on 224 to 255, which the remap must not use, so for them any result below 224
            // is accepted rather than one exact colour.
            bool right = i >= rectangle                 ? after == before
                         : before >= 32 && before < 64 ? after < 224
                                                       : after == static_cast<uint8_t>(before + 192);
            // Every wrong byte is counted but only the first five are printed, which keeps a badly
            // broken large texture from flooding the log.
            if (!right && ++wrong <= 5)
                ADD_FAILURE() << "level " << k << " byte " << i << ": " << int{before} << " -> "
                              << int{after};
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

// The size is 12 bytes of header, 768 of palette and one 32-byte directory entry. Comparing the
// whole file also pins every padding byte.
TEST(WadRun, AnEmptyArchiveGivesThe812BytePaletteFile)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({}));
    ASSERT_EQ(run_texmill(dir, {}).exit_status, 0);
    Bytes expected = {'W', 'A', 'D', '2', 1, 0, 0, 0, 0x0C, 0x03, 0, 0};  // 1 lump, directory 780
    Bytes palette = make_palette_file();
    expected.insert(expected.end(), palette.begin(), palette.end());
    // Offset 12, then the size 768 (0x300) twice, the type byte 0x40, three zero bytes, and the
    // name zero-filled to 16 bytes.
    Bytes entry = {12, 0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0x40, 0, 0, 0,
                   'p', 'a', 'l', 'e', 't', 't', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), entry.begin(), entry.end());
    EXPECT_EQ(dir.read("quake2.wad"), expected);
}

// Each offset is the previous one plus the previous size: 12 + 5480 = 5492, + 21800 = 27292, + 768
// for the palette = 28060, where the directory starts. The 5480 is 4096 + 1024 + 256 + 64 pixels
// plus the 40-byte header.
TEST(WadRun, DirectoryOffsetsFollowTheLumpSizes)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({wal_member("textures/small.wal", "small", 64, 64, 1),
                                    wal_member("textures/large.wal", "large", 128, 128, 2)}));
    ASSERT_EQ(run_texmill(dir, {}).exit_status, 0);
    Bytes file = dir.read("quake2.wad");
    WadFile wad = read_wad(file);
    EXPECT_EQ(wad.lump_count, 3);
    EXPECT_EQ(wad.directory_offset, 28060);
    // An assertion rather than an expectation, since the lines below index three lumps.
    ASSERT_EQ(wad.lumps.size(), 3u);
    EXPECT_EQ(wad.lumps[0].offset, 12);
    EXPECT_EQ(wad.lumps[0].size, 5480);
    EXPECT_EQ(wad.lumps[1].offset, 5492);
    EXPECT_EQ(wad.lumps[1].size, 21800);
    EXPECT_EQ(wad.lumps[2].offset, 27292);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("small", 64, 64, patterned_levels(64, 64, 1)));
    EXPECT_EQ(wad.lumps[1].data, expected_lump("large", 128, 128, patterned_levels(128, 128, 2)));
    // Nothing may follow the directory, which has one 32-byte entry for each of the two textures
    // and the palette.
    EXPECT_EQ(file.size(), 28060u + 3 * 32);
}

// With 16 characters the name takes the whole field and leaves no room for a terminating zero, so
// the raw bytes are compared instead of a string. The e1u1/ prefix is not part of the lump name.
TEST(WadRun, ASixteenCharacterNameFillsItsField)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({wal_member("a.wal", "e1u1/abcdefghijklmnop", 8, 8, 1)}));
    ASSERT_EQ(run_texmill(dir, {}).exit_status, 0);
    WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(wad.lumps[0].raw_name, Bytes(std::begin("abcdefghijklmnop"),
                                           std::begin("abcdefghijklmnop") + 16));
    // The name is stored twice, in the directory entry and at the start of the lump, and the two
    // fields must agree.
    EXPECT_EQ(Bytes(wad.lumps[0].data.begin(), wad.lumps[0].data.begin() + 16),
              wad.lumps[0].raw_name);
}

// Where the cuts fall is not pinned here. What counts is that reading the three files in order
// gives t0 to t6 without a gap, a repeat or a swap.
TEST(WadRun, SplitFilesHoldConsecutiveTexturesEachStartingAt12)
{
    ScratchDir dir;
    write_game_palette(dir);
    std::vector<PakMember> members;
    // Heights cycle through 8, 16 and 24, so lump sizes differ and an offset computed from a
    // neighbour's size would show. The seed i gives each texture its own pattern.
    for (int i = 0; i < 7; ++i)
        members.push_back(wal_member("t" + std::to_string(i) + ".wal", "t" + std::to_string(i),
                                     16, 8 + 8 * (i % 3), static_cast<uint8_t>(i)));
    dir.write("pak0.pak", make_pak(members));
    RunResult r = run_texmill(dir, {"-split", "3", "-wad", "out.wad"});
    Transcript t;
    t.settings = "wad split into: 3 files\nwad filename set to: 'out.wad'\n";
    t.wads = {"outa.wad", "outb.wad", "outc.wad"};
    t.textures = 7;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    // Kept across the files on purpose: the second file must continue with the texture after the
    // last one of the first.
    int next = 0;
    for (const char* name : {"outa.wad", "outb.wad", "outc.wad"}) {
        SCOPED_TRACE(name);
        WadFile wad = read_wad(dir.read(name));
        // At least one texture besides the palette, so no file of this split may come out empty.
        ASSERT_GE(wad.lumps.size(), 2u);
        EXPECT_EQ(wad.lumps[0].offset, 12);
        // Stops one short of the end because the last lump of each file is the palette, checked
        // after the loop.
        for (std::size_t j = 0; j + 1 < wad.lumps.size(); ++j, ++next) {
            int32_t height = 8 + 8 * (next % 3);
            EXPECT_EQ(wad.lumps[j].data,
                      expected_lump("t" + std::to_string(next), 16, height,
                                    patterned_levels(16, height, static_cast<uint8_t>(next))));
        }
        EXPECT_EQ(wad.lumps.back().data, make_palette_file());
    }
    // Catches textures missing from the end of the last file, which the loop above cannot notice.
    EXPECT_EQ(next, 7);
}

// Texture a has bytes outside its rectangles: the last byte of level 2 and the only byte of level
// 3 must keep their old values. Texture b is 64 x 64, where each rectangle fills its level and
// every byte is remapped.
TEST(WadRun, RemappingRecoloursEachLevelWithinItsRectangle)
{
    // 12 x 6: level 2 is 3 x 1 in a 4-byte level, level 3 is 1 x 0 in a 1-byte level.
    const int32_t width = 12;
    const int32_t height = 6;
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("new.lmp", shifted_palette());
    dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", width, height, 0, 7),
                                    wal_member("b.wal", "b", 64, 64, 0, 1)}));
    RunResult r = run_texmill(dir, {"-palette", "new.lmp"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 3u);
    // The WAD must carry the palette its pixels now refer to, not the one they were drawn with.
    EXPECT_EQ(wad.lumps[2].data, shifted_palette());

    expect_remapped(wad.lumps[0].data, "a", width, height, patterned_levels(width, height, 0, 7));
    expect_remapped(wad.lumps[1].data, "b", 64, 64, patterned_levels(64, 64, 0, 1));
}

// Level 0 of a 512 x 512 texture alone is 262,144 bytes, or 256 KiB, so these lumps are larger
// than the buffer size that the refill test further down works around.
TEST(WadRun, LargeTexturesConvertWholeThroughHashRemapAndSplit)
{
    const Bytes big = patterned_levels(512, 512, 1);
    Bytes big_changed = big;
    // One changed byte must be enough to make c/big a texture of its own; a comparison that
    // skipped the end of the pixels would drop it as a copy of a/big.
    big_changed[512 * 512 - 1] ^= 0xFF;  // last pixel of the last column
    const Bytes mid = patterned_levels(256, 256, 5);
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("new.lmp", shifted_palette());
    dir.write("pak0.pak", make_pak({{"textures/a/big.wal", make_wal("a/big", 512, 512, big)},
                                    {"textures/b/big.wal", make_wal("b/big", 512, 512, big)},
                                    {"textures/c/big.wal", make_wal("c/big", 512, 512, big_changed)},
                                    {"textures/mid.wal", make_wal("mid", 256, 256, mid)}}));
    RunResult r = run_texmill(dir, {"-palette", "new.lmp", "-split", "2"});
    Transcript t;
    t.settings = "palette filename set to: 'new.lmp'\nwad split into: 2 files\n";
    t.remap = true;
    t.wads = {"quake2a.wad", "quake2b.wad"};
    // Four members give three textures: b/big repeats a/big in name and content and is dropped,
    // while c/big differs and is kept as big_.
    t.textures = 3;
    EXPECT_EQ(without_seconds(r.output), transcript(t));

    // 348,200 bytes per 512 x 512 lump: both go to the first file, which passes half the total.
    WadFile a = read_wad(dir.read("quake2a.wad"));
    // The total is 2 * 348,200 + 87,080 = 783,480 bytes, half of it 391,740. One big lump is still
    // below that, so the second joins it, and mid goes to the next file.
    ASSERT_EQ(a.lumps.size(), 3u);
    EXPECT_EQ(a.lumps[0].size, 348200);
    EXPECT_EQ(a.directory_offset, 12 + 2 * 348200 + 768);
    expect_remapped(a.lumps[0].data, "big", 512, 512, big);
    expect_remapped(a.lumps[1].data, "big_", 512, 512, big_changed);
    WadFile b = read_wad(dir.read("quake2b.wad"));
    ASSERT_EQ(b.lumps.size(), 2u);
    EXPECT_EQ(b.lumps[0].offset, 12);
    expect_remapped(b.lumps[0].data, "mid", 256, 256, mid);
}

// The two floor1_1 textures are identical, so two textures remain, of 1400 bytes each. The first
// reaches exactly half of 2800 without passing it, so the second goes to the same file and the
// other file gets just the palette.
TEST(WadRun, TheTypicalRunReportsEveryStep)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("q1.lmp", shifted_palette());
    dir.write("pak0.pak", make_pak({wal_member("textures/e1u1/floor1_1.wal", "e1u1/floor1_1", 32,
                                               32, 1),
                                    wal_member("textures/e1u1/wall.wal", "e1u1/wall", 32, 32, 2),
                                    wal_member("textures/e1u2/floor1_1.wal", "e1u2/floor1_1", 32,
                                               32, 1)}));
    RunResult r = run_texmill(dir, {"-pak", "pak0.pak", "-palette", "q1.lmp", "-split", "2"});
    // Written out instead of built with transcript(), so this test fixes the wording and order of
    // the steps independently of that helper. The T stands where without_seconds() replaces the
    // elapsed time.
    EXPECT_EQ(without_seconds(r.output),
              banner() + "----- Settings -----\n"
                         "pak filename set to: 'pak0.pak'\n"
                         "palette filename set to: 'q1.lmp'\n"
                         "wad split into: 2 files\n"
                         "----- Working -----\n"
                         "loading Quake2 palette\n"
                         "loading new palette\n"
                         "building color remapping table\n"
                         "extracting textures to temp file\n"
                         "copying textures from temp file to wad: quake2a.wad (remapping to new palette)\n"
                         "adding palette to wad\n"
                         "adding entry info to wad\n"
                         "copying textures from temp file to wad: quake2b.wad (remapping to new palette)\n"
                         "adding palette to wad\n"
                         "adding entry info to wad\n"
                         "----- Time ----\n"
                         "  T seconds elapsed, processed 2 textures\n");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_wad(dir.read("quake2a.wad")).lumps.size(), 3u);  // both textures
    EXPECT_EQ(read_wad(dir.read("quake2b.wad")).lumps.size(), 1u);  // only the palette
    // A successful run removes its staging file; a run that fails while writing leaves it behind,
    // as the next test expects.
    EXPECT_FALSE(dir.exists("mips.tmp"));
}

// There are two kinds of failure. A path that cannot be opened is refused before extraction with
// "cannot create"; a full device opens normally and fails only when data is written, with "cannot
// write to".
TEST(WadRun, OutputsThatCannotBeWrittenAreFatal)
{
    SKIP_ON_WINDOWS("/dev/full");
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::string settings;
        std::string error;
        bool early;  // refused before the work: nothing staged
    };
    const Row rows[] = {
        {"a full device", {"-wad", "/dev/full"}, "wad filename set to: '/dev/full'\n",
         "Error: cannot write to /dev/full\n", false},
        {"a missing directory", {"-wad", "nowhere/out.wad"},
         "wad filename set to: 'nowhere/out.wad'\n", "Error: cannot create nowhere/out.wad\n", true},
        {"a directory", {"-wad", "folder"}, "wad filename set to: 'folder'\n",
         "Error: cannot create folder\n", true},
        {"the first split file in a missing directory", {"-wad", "nowhere/q", "-split", "2"},
         "wad filename set to: 'nowhere/q'\nwad split into: 2 files\n",
         "Error: cannot create nowhere/qa\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        std::filesystem::create_directory(dir / "folder");
        dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 8, 8, 1)}));
        RunResult r = run_texmill(dir, row.arguments);
        // The whole output is compared, so the error must be the last line and no later step may
        // be reported.
        EXPECT_EQ(r.output, run_start(row.settings) + "loading Quake2 palette\n" +
                                (row.early ? "" : "extracting textures to temp file\n") + row.error);
        EXPECT_EQ(r.exit_status, 1);
        // The staged textures stay for inspection; no partial WAD is left.
        std::vector<std::string> left{"Q2pal.lmp", "folder", "mips.tmp", "pak0.pak"};
        // Removes mips.tmp by its position. A name added to the list before it would shift the
        // index.
        if (row.early) left.erase(left.begin() + 2);
        EXPECT_EQ(dir.files(), left);
    }
    // Cleaning up after a failed write must not delete or replace the device node itself.
    struct stat device;
    ASSERT_EQ(stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

// Covers empty paths, directories given where a file is needed, and files given where a folder is
// needed. A trailing slash is refused whether the directory exists (out/) or not (new/), and
// out.pak is refused because a directory already has that name.
TEST(WadRun, OutputPathsThatCannotBeWhatTheyNameAreRefusedBeforeTheWork)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string settings;
        // The path as the message repeats it. For an empty path the message ends right after
        // "cannot create ". With -split, out/ is reported as given, without a letter.
        std::string refused;
    };
    const Row rows[] = {
        {{"-wad", ""}, "wad filename set to: ''\n", ""},
        {{"-wad", "."}, "wad filename set to: '.'\n", "."},
        {{"-wad", "out/"}, "wad filename set to: 'out/'\n", "out/"},
        {{"-wad", "new/"}, "wad filename set to: 'new/'\n", "new/"},
        {{"-wad", "out/", "-split", "2"}, "wad filename set to: 'out/'\nwad split into: 2 files\n", "out/"},
        {{"-preview", ""}, "preview filename set to: ''\n", ""},
        {{"-preview", "out"}, "preview filename set to: 'out'\n", "out"},
        {{"-skies", ""}, "skyboxes written under: ''\n", ""},
        {{"-skies", "pak0.pak"}, "skyboxes written under: 'pak0.pak'\n", "pak0.pak"},
        {{"-quake2", ""}, "textures written for Quake II under: ''\n", ""},
        {{"-quake2", "Q2pal.lmp"}, "textures written for Quake II under: 'Q2pal.lmp'\n", "Q2pal.lmp"},
        {{"-quake2", "out.pak"}, "textures written for Quake II under: 'out.pak'\n", "out.pak"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[0] + " '" + row.arguments[1] + "'");
        ScratchDir dir;
        write_game_palette(dir);
        std::filesystem::create_directory(dir / "out");
        std::filesystem::create_directory(dir / "out.pak");
        dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 8, 8, 1)}));
        RunResult r = run_texmill(dir, row.arguments);
        EXPECT_EQ(r.output, run_start(row.settings) + "loading Quake2 palette\nError: cannot create " + row.refused + "\n");
        EXPECT_EQ(r.exit_status, 1);
        // The same four names as before the run: no staging file, and no new/ directory created
        // along the way.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "out", "out.pak", "pak0.pak"}));
    }
}

TEST(WadRun, AFailureInTheSecondFileOfASplitLeavesTheFirstComplete)
{
    SKIP_ON_WINDOWS("/dev/full");
    // quake2b.wad is a link to a full device: writing the second file fails, the first stays
    // whole, the link is not removed.
    ScratchDir dir;
    write_game_palette(dir);
    // Texture a takes 5480 of the 5860 bytes, well over half, so it fills the first file alone and
    // b is left for the second.
    dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 64, 64, 1), wal_member("b.wal", "b", 16, 16, 2)}));
    // The link opens without trouble, so the check before the work passes and the failure comes
    // only after quake2a.wad is finished.
    std::filesystem::create_symlink("/dev/full", dir / "quake2b.wad");
    RunResult r = run_texmill(dir, {"-split", "2"});
    EXPECT_EQ(r.output, run_start("wad split into: 2 files\n") +
                            "loading Quake2 palette\nextracting textures to temp file\n"
                            "copying textures from temp file to wad: quake2a.wad\n"
                            "adding palette to wad\nadding entry info to wad\n"
                            "Error: cannot write to quake2b.wad\n");
    EXPECT_EQ(r.exit_status, 1);
    WadFile a = read_wad(dir.read("quake2a.wad"));
    ASSERT_EQ(a.lumps.size(), 2u);
    EXPECT_EQ(a.lumps[0].data, expected_lump("a", 64, 64, patterned_levels(64, 64, 1)));
    // is_symlink looks at the link itself, not its target, so this fails if the link was removed
    // or replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "quake2b.wad"));
}

// The refusal has to come before any output is opened for writing, since opening would already
// truncate the input.
TEST(WadRun, AnOutputThatWouldOverwriteAnInputIsRefused)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string refused;
    };
    // ./Q2pal.lmp must be recognised although it is spelled differently from the palette's own
    // name. new.lmp is an input only because -palette names it, and mips.tmp is the run's own
    // staging file. In the last row the clash is with setb.wad, a name that exists only once the
    // split letter is added.
    const Row rows[] = {
        {{"-wad", "pak0.pak"}, "pak0.pak"},
        {{"-wad", "./Q2pal.lmp"}, "./Q2pal.lmp"},
        {{"-palette", "new.lmp", "-wad", "new.lmp"}, "new.lmp"},
        {{"-wad", "mips.tmp"}, "mips.tmp"},
        {{"-pak", "setb.wad", "-wad", "set.wad", "-split", "2"}, "setb.wad"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("new.lmp", shifted_palette());
        Bytes pak = make_pak({wal_member("a.wal", "a", 8, 8, 1), wal_member("b.wal", "b", 64, 64, 2)});
        dir.write("pak0.pak", pak);
        dir.write("setb.wad", pak);
        RunResult r = run_texmill(dir, row.arguments);
        EXPECT_EQ(r.exit_status, 1);
        const std::string error = "Error: " + row.refused + " would overwrite an input of this run\n";
        // Keeps the subtraction below from wrapping when the output is shorter than the message.
        ASSERT_GE(r.output.size(), error.size());
        // Only the end is compared, because the settings printed before it differ from row to row.
        EXPECT_EQ(r.output.substr(r.output.size() - error.size()), error);
        EXPECT_EQ(r.output.find("copying"), std::string::npos);
        EXPECT_EQ(dir.read("pak0.pak"), pak);
        EXPECT_EQ(dir.read("setb.wad"), pak);
        EXPECT_EQ(dir.read("Q2pal.lmp"), make_palette_file());
        EXPECT_EQ(dir.read("new.lmp"), shifted_palette());
        // For the split row, the names of all files must be checked before the first is written;
        // otherwise seta.wad would exist by the time setb.wad is refused.
        EXPECT_FALSE(dir.exists("seta.wad"));
    }
}

// A 40-byte header tells the remapper how large the next record is. If one cut in half by a refill
// were misread, that lump and those after it would be remapped at the wrong places.
TEST(WadRun, RemappingFollowsRecordsAcrossBufferRefills)
{
    // Lumps of 5480 (64 x 64), 42 (2 x 1) and 41 (1 x 1) bytes put the next header 20 bytes
    // before the 256 KiB mark, so it arrives in two reads: 47 * 5480 + 13 * 42 + 98 * 41 =
    // 262124 = 262144 - 20.
    struct Shape {
        int32_t width, height;
        int count;
    };
    const Shape shapes[] = {{64, 64, 47}, {2, 1, 13}, {1, 1, 98}, {16, 16, 3}};
    std::vector<PakMember> members;
    // Sizes by lump index, so the final loop can rebuild each expected texture without repeating
    // the shape table.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int n = 0;
    for (const Shape& shape : shapes)
        for (int i = 0; i < shape.count; ++i, ++n) {
            members.push_back(wal_member("t" + std::to_string(n) + ".wal", "t" + std::to_string(n),
                                         shape.width, shape.height, static_cast<uint8_t>(n)));
            sizes.emplace_back(shape.width, shape.height);
        }
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("new.lmp", shifted_palette());
    dir.write("pak0.pak", make_pak(members));
    RunResult r = run_texmill(dir, {"-palette", "new.lmp"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    WadFile wad = read_wad(dir.read("quake2.wad"));
    // One lump per member plus the palette, 161 + 1 = 162.
    ASSERT_EQ(wad.lumps.size(), sizes.size() + 1);
    // Confirms the layout the test depends on: 47 + 13 + 98 = 158 lumps come first, so lump 158 is
    // the one whose header is split 20 and 20. The extra 12 is the WAD header, which the staged
    // data does not have.
    EXPECT_EQ(wad.lumps[158].offset, 12 + 262124);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        expect_remapped(wad.lumps[i].data, "t" + std::to_string(i), sizes[i].first, sizes[i].second,
                        patterned_levels(sizes[i].first, sizes[i].second, static_cast<uint8_t>(i)));
}

// Without an extension the letter goes at the end. The dot in my.dir belongs to the folder and
// must not count, and .wad3 shows that the extension may be longer than three letters.
TEST(WadRun, SplitFilesTakeTheirLetterBeforeTheExtensionOfTheFileName)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string settings;
        std::vector<std::string> files;  // the outputs, in order
    };
    const Row rows[] = {
        {{"-wad", "out/quake2"}, "wad filename set to: 'out/quake2'\n", {"out/quake2a", "out/quake2b"}},
        {{"-wad", "out/q"}, "wad filename set to: 'out/q'\n", {"out/qa", "out/qb"}},
        {{"-wad", "my.dir/tex"}, "wad filename set to: 'my.dir/tex'\n", {"my.dir/texa", "my.dir/texb"}},
        {{"-wad", "x.wad3", "-halflife"}, "wad filename set to: 'x.wad3'\ntexture names made for Half-Life\n",
         {"xa.wad3", "xb.wad3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.files[0]);
        ScratchDir dir;
        write_game_palette(dir);
        // oaut is what out/q turns into if the letter is put four characters from the end, as for
        // a three-letter extension: o + a + ut/q. With the folder present such a mistake would
        // write there without an error, so it is checked to be empty afterwards.
        for (const char* folder : {"out", "oaut", "my.dir"}) std::filesystem::create_directory(dir / folder);
        dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 64, 64, 1), wal_member("b.wal", "b", 64, 64, 2)}));
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"-split", "2"});
        RunResult r = run_texmill(dir, arguments);
        EXPECT_EQ(r.exit_status, 0);
        for (const std::string& file : row.files) {
            // The newline straight after the name makes sure that nothing follows it.
            EXPECT_NE(r.output.find("copying textures from temp file to wad: " + file + "\n"), std::string::npos);
            EXPECT_TRUE(dir.exists(file));
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir / "oaut"));
        std::vector<std::string> top = {"Q2pal.lmp", "my.dir", "oaut", "out", "pak0.pak"};
        // Outputs inside a folder do not show up in the top-level listing, so only names without a
        // slash are added to it.
        for (const std::string& file : row.files)
            if (file.find('/') == std::string::npos) top.push_back(file);
        std::sort(top.begin(), top.end());
        EXPECT_EQ(dir.files(), top);
    }
}
