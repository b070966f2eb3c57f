// "-quake2": WAL files from every kind of input, end to end, each file compared with what the
// fixture's construction says.
#include "support/archive_writer.h"
#include "support/fixtures.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The WAL the program writes: header name SET/NAME, offsets from 100, the surface, the levels.
Bytes expected_wal(const std::string& name, int32_t width, int32_t height, const Bytes& levels,
                   const Surface& surface = {})
{
    // Left out, the surface is zeros with no next frame, so a caller that names none also checks
    // that the program set no flag, contents or value.
    return with_surface(make_wal(name, width, height, levels), surface);
}

}  // namespace

// Runs one WAD of specially named textures through -quake2 and checks the whole transcript, then
// each WAL byte for byte. The rows drive the lumps put in, the files looked for and the surfaces
// expected, so a new row also needs the counts in the transcript changed.
TEST(Quake2Run, NamesGiveSurfacesAsTheTableSays)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes levels = patterned_levels(16, 16, 0);
    Bytes opaque = levels;  // in the game palette itself: copied, whatever the colours
    struct Row {
        std::string name;  // in the WAD
        std::string file;  // its WAL below textures/q1/
        Surface surface;
    };
    // The file column holds the name rules: the leading * goes, capitals become small, and
    // characters such as : and ? become _, so "a:b?c" lands in a_b_c.wal. The first three rows are
    // the 3 liquids of the transcript, sky4 the 1 sky, and clip to skip the 5 tool textures;
    // {grate gets a flag but is in none of the counts.
    const std::vector<Row> rows = {
        {"*lava1", "lava1", {0x9, 8, 700, ""}},
        {"*SLIME0", "slime0", {0x8, 16, 0, ""}},
        {"*04water2", "04water2", {0x8, 32, 0, ""}},
        {"sky4", "sky4", {0x4, 0, 0, ""}},
        {"clip", "clip", {0x80, 0x30000, 0, ""}},
        {"trigger", "trigger", {0x80, 0, 0, ""}},
        {"origin", "origin", {0x80, 0x1000000, 0, ""}},
        {"hint", "hint", {0x180, 0, 0, ""}},
        {"skip", "skip", {0x280, 0, 0, ""}},
        {"{grate", "{grate", {0x2000000, 0, 0, ""}},
        {"wbrick1_5", "wbrick1_5", {}},
        {"a:b?c", "a_b_c", {}},
    };
    // The palette lump holds the game's own colours, so no index needs remapping and the levels
    // can be expected unchanged.
    std::vector<WadMember> lumps = {{"palette", 0x40, make_palette_file()}};
    for (const Row& row : rows) lumps.push_back({row.name, 0x44, make_mip(row.name, 16, 16, levels)});
    dir.write("Q1.wad", make_wad("WAD2", lumps));
    const RunResult r = run_texmill(dir, {"-pak", "Q1.wad", "-quake2", "out"});
    // The output is compared whole, not searched, so an extra warning or a changed count fails
    // here. The seconds are taken out first, as they differ from run to run.
    EXPECT_EQ(without_seconds(r.output),
              run_start("pak filename set to: 'Q1.wad'\ntextures written for Quake II under: 'out'\n") +
                  "loading Quake2 palette\nextracting textures to temp file\n"
                  "quake 2 textures: 3 liquids, 1 skies, 0 animations, 5 tool textures, 0 names shortened, 0 "
                  "names made unique\n"
                  "textures written to out: 12\n" +
                  time_report(12));
    EXPECT_EQ(r.exit_status, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Q1.wad gives the set "q1", in small letters both in the folder and in the header name.
        // The header has the cleaned file name too, not the one from the WAD.
        EXPECT_EQ(dir.read("out/textures/q1/" + row.file + ".wal"),
                  expected_wal("q1/" + row.file, 16, 16, opaque, row.surface));
    }
    // Reading the expected files would not notice one too many; the count does.
    EXPECT_EQ(files_below(dir / "out").size(), rows.size());
}

// Checks two things a WAL has to carry for Half-Life textures: the next frame's name, which makes
// a ring of each animation, and index 255, which has to mean a hole and nothing else. Both are
// tried by table and with -dither.
TEST(Quake2Run, FramesFormChainsAndFencesKeepTheirHoles)
{
    // A Half-Life WAD in a palette of the game's colours in another order: every colour goes to
    // its own place, 255 stays the holes' alone.
    ScratchDir dir;
    write_game_palette(dir);
    Bytes source = permuted_palette(make_palette_file());
    // Entry 255 starts at byte 765 and becomes 0, 0, 255, pure blue. It is no longer one of the
    // game's colours in another place, so permuted_place cannot predict where an opaque pixel of
    // 255 would go.
    for (std::size_t c = 0; c < 3; ++c) source[3 * 255 + c] = static_cast<uint8_t>(c == 2 ? 255 : 0);
    const Bytes levels = patterned_levels(16, 16, 0);
    Bytes opaque = levels;
    // The textures without holes therefore use 254 in place of 255, which keeps every one of their
    // pixels predictable.
    for (uint8_t& p : opaque) p = p == 255 ? 254 : p;
    std::vector<WadMember> lumps;
    // +1btn comes before +0btn on purpose: the ring has to follow the frame characters, not the
    // order of the lumps. The digits and the letters form separate rings, which makes the 2
    // animations counted below; +0solo has no second frame and is not counted.
    for (const char* name : {"+1btn", "+0btn", "+2btn", "+abtn", "+bbtn", "+0solo"})
        lumps.push_back({name, 0x43, make_mip(name, 16, 16, opaque, &source)});
    // The fence keeps its pixels of 255, unlike the others, as these are the holes under test.
    lumps.push_back({"{FENCE", 0x43, make_mip("{FENCE", 16, 16, levels, &source)});
    dir.write("hl.wad", make_wad("WAD3", lumps));
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "-dither" : "by table");
        // Without this the second pass could read WALs left by the first and pass on them.
        fs::remove_all(dir / "out");
        std::vector<std::string> arguments = {"-pak", "hl.wad", "-quake2", "out", "-perceptual", "-preview", "p.html"};
        if (dither) arguments.push_back("-dither");
        const RunResult r = run_texmill(dir, arguments);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_NE(r.output.find("quake 2 textures: 0 liquids, 0 skies, 2 animations, 0 tool textures"), std::string::npos)
            << r.output;
        const Bytes fence = dir.read("out/textures/hl/{fence.wal");
        // The header is 100 bytes and the levels follow without gaps: 256 + 64 + 16 + 4 = 340
        // pixels for 16 x 16, so 440 bytes.
        ASSERT_EQ(fence.size(), 100 + levels.size());
        // The flags are at 88: 32 bytes of name, 8 of width and height, 16 of offsets and 32 of
        // the next frame's name come before them.
        EXPECT_EQ(get32(fence, 88), 0x2000000);
        // Compares both ways and over all four levels: a hole must stay 255, and an opaque pixel
        // must not become 255, or it would turn into a hole.
        for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(fence[100 + i] == 255, levels[i] == 255) << i;
        // The page shows each WAL as written.
        const Bytes page = dir.read("p.html");
        const std::string text(page.begin(), page.end());
        EXPECT_NE(text.find("<p>hl/+0btn: flags 0x0, contents 0x0, value 0, next frame hl/+1btn</p>"), std::string::npos);
        EXPECT_NE(text.find("<p>hl/{fence: flags 0x2000000, contents 0x0, value 0</p>"), std::string::npos);
        // The exact indices are compared in the pass by table, where each source index has one
        // known place.
        if (dither) continue;
        Bytes placed = opaque;
        for (uint8_t& p : placed) p = static_cast<uint8_t>(permuted_place(p));
        const std::pair<const char*, const char*> chain[] = {
            {"+0btn", "hl/+1btn"}, {"+1btn", "hl/+2btn"}, {"+2btn", "hl/+0btn"},
            {"+abtn", "hl/+bbtn"}, {"+bbtn", "hl/+abtn"}, {"+0solo", ""}};
        // The last frame leads back to the first, +2btn to +0btn and +bbtn to +abtn, and a lone
        // frame has an empty next name. The next name includes the set, as the header name does.
        for (const auto& [name, next] : chain)
            EXPECT_EQ(dir.read(std::string("out/textures/hl/") + name + ".wal"),
                      expected_wal(std::string("hl/") + name, 16, 16, placed, {0, 0, 0, next}))
                << name;
    }
}

// The header has 32 bytes for SET/NAME and its closing zero. A set of 22 and the slash leave 8 for
// the name: 22 + 1 + 8 + 1 = 32.
TEST(Quake2Run, SetAndNameFitTheHeaderAndStayUnique)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes palette = make_palette_file();
    const Bytes one = patterned_levels(16, 16, 1);
    // Other pixels than the first, so that the files read below show which texture got which name.
    const Bytes two = patterned_levels(16, 16, 2);
    // SET has 22 characters: NAME keeps 8.
    dir.write("abcdefghijklmnopqrstuv.wad",
              make_wad("WAD2", {{"palette", 0x40, palette},
                                {"longname_one", 0x44, make_mip("longname_one", 16, 16, one)},
                                {"longname_two", 0x44, make_mip("longname_two", 16, 16, two)}}));
    // -quake2 stands last without a folder, which makes baseq2 the output folder.
    const RunResult r = run_texmill(dir, {"-pak", "abcdefghijklmnopqrstuv.wad", "-quake2"});
    // Both names are cut to "longname", hence 2 shortened; the second then clashes with the first,
    // hence 1 made unique.
    EXPECT_NE(r.output.find("quake 2 textures: 0 liquids, 0 skies, 0 animations, 0 tool textures, 2 names "
                            "shortened, 1 names made unique\ntextures written to baseq2: 2\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(dir.read("baseq2/textures/abcdefghijklmnopqrstuv/longname.wal"),
              expected_wal("abcdefghijklmnopqrstuv/longname", 16, 16, one));
    // The suffix has to fit in the same 8 characters, so the name gives up two more: "longna" and
    // "_2".
    EXPECT_EQ(dir.read("baseq2/textures/abcdefghijklmnopqrstuv/longna_2.wal"),
              expected_wal("abcdefghijklmnopqrstuv/longna_2", 16, 16, two));
}

// WALs from a PAK go out unchanged, surface and next frame included, whether to a folder, a PAK or
// a ZIP. Archives are checked by letting the program unpack them again, so a fault shared by its
// writer and reader would not show in the bytes compared here.
TEST(Quake2Run, APakUnpacksByteForByteAndEveryFormHoldsTheSameFiles)
{
    ScratchDir dir;
    write_game_palette(dir);
    // The two floor1_1 have the same size and pixels but lie in different folders, and both must
    // come out. The text file is no texture and must not. The three WALs come first and in the
    // order of the walls below, as both lists are compared by index.
    const std::vector<PakMember> members = {
        {"textures/e1u1/floor1_1.wal", with_surface(make_wal("e1u1/floor1_1", 64, 32, patterned_levels(64, 32, 1)),
                                                    {0x9, 8, 700, "e1u1/floor1_2"})},
        {"textures/e1u1/floor1_2.wal", make_wal("e1u1/floor1_2", 16, 16, patterned_levels(16, 16, 2))},
        {"textures/e2u1/floor1_1.wal", make_wal("e2u1/floor1_1", 64, 32, patterned_levels(64, 32, 1))},
        {"readme.txt", Bytes(10, 'r')},
    };
    dir.write("pak0.pak", make_pak(members));
    ASSERT_EQ(run_texmill(dir, {"-quake2", "out"}).exit_status, 0);
    const std::vector<std::string> walls = {"textures/e1u1/floor1_1.wal", "textures/e1u1/floor1_2.wal",
                                            "textures/e2u1/floor1_1.wal"};
    EXPECT_EQ(files_below(dir / "out"), walls);
    for (std::size_t i = 0; i < walls.size(); ++i) EXPECT_EQ(dir.read("out/" + walls[i]), members[i].data) << walls[i];
    // The PAK and ZIP forms, read back by the program itself, give the same files.
    for (const char* archive : {"out.pak", "out.pk3"}) {
        SCOPED_TRACE(archive);
        const RunResult r = run_texmill(dir, {"-quake2", archive});
        EXPECT_NE(r.output.find(std::string("textures written to ") + archive + ": 3\n"), std::string::npos) << r.output;
        // Skipping the 4 characters of "out." leaves the extension, so the folders are back_pak
        // and back_pk3 and the passes do not mix.
        const std::string back = std::string("back_") + (archive + 4);
        ASSERT_EQ(run_texmill(dir, {"-pak", archive, "-quake2", back}).exit_status, 0);
        EXPECT_EQ(files_below(dir / back), walls);
        for (std::size_t i = 0; i < walls.size(); ++i) EXPECT_EQ(dir.read(back + "/" + walls[i]), members[i].data);
    }
}

// A WAL of odd layout, as some tools write them: a header name other than its path, the levels
// in reverse order with bytes between them, and bytes after the last.
Bytes odd_wal(const std::string& name, int32_t width, int32_t height, uint8_t seed)
{
    const Bytes levels = patterned_levels(width, height, seed);
    Bytes wal = make_wal(name, width, height, levels);
    // Keeps the header with its name, size and surface, and drops the levels; the offsets it still
    // holds are replaced below.
    wal.resize(100);
    // The first level stored now begins at 107, so a reader that assumes 100 gets the wrong bytes.
    wal.insert(wal.end(), 7, 0xEE);
    std::size_t starts[4];
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        // Where each level begins in the plain levels: for 32 x 16 at 0, 512, 640 and 672.
        starts[k] = at;
        at += level_size(width, height, k);
    }
    for (int k = 3; k >= 0; --k) {
        // The offset must be taken before the level is appended, while the size of the file is
        // still the place where it will begin. For 32 x 16, level 3 begins at 107, level 2 at 107
        // + 8 + 3 = 118, level 1 at 153 and level 0 at 284.
        put32(wal, 40 + 4 * static_cast<std::size_t>(k), static_cast<int32_t>(wal.size()));
        wal.insert(wal.end(), levels.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                   levels.begin() + static_cast<std::ptrdiff_t>(starts[k] + level_size(width, height, k)));
        // The filler differs by level, from 0xA3 down to 0xA0, so filler that is lost or moved
        // shows in a comparison of bytes.
        wal.insert(wal.end(), 3, static_cast<uint8_t>(0xA0 + k));
    }
    for (const char c : std::string("trailer")) wal.push_back(static_cast<uint8_t>(c));
    return wal;
}

// A WAL whose path is free keeps even a header name that does not match it. One that must be
// renamed has its 32 name bytes rewritten, while its odd layout, filler and trailer stay.
TEST(Quake2Run, WalsAreCopiedAsTheyCameButForTheNameOfOneRenamed)
{
    ScratchDir dir;
    write_game_palette(dir);
    const std::vector<PakMember> members = {
        {"textures/e1u1/floor.wal", odd_wal("old/name", 32, 16, 1)},
        {"textures/e1u1/plain.wal", make_wal("some/other", 16, 16, patterned_levels(16, 16, 2))},
        // Takes the path of floor in another case: its header gets the new SET/NAME.
        {"textures/e1u1/FLOOR.wal", odd_wal("old/name", 16, 16, 3)},
    };
    dir.write("pak0.pak", make_pak(members));
    for (const char* out : {"out", "out.pak", "out.pk3"}) {
        SCOPED_TRACE(out);
        const RunResult r = run_texmill(dir, {"-quake2", out});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_NE(r.output.find("0 names shortened, 1 names made unique\n"), std::string::npos) << r.output;
        std::string folder = out;
        // An archive is unpacked by a second run first, so the checks below read plain files for
        // every form.
        if (folder != "out") {
            folder = std::string("back_") + (out + 4);
            ASSERT_EQ(run_texmill(dir, {"-pak", out, "-quake2", folder}).exit_status, 0);
        }
        // Names that differ in case alone count as the same, since some file systems cannot hold
        // both. The later one gets the _ and keeps its capitals, which sort before small letters
        // in this list.
        EXPECT_EQ(files_below(dir / folder), (std::vector<std::string>{"textures/e1u1/FLOOR_.wal", "textures/e1u1/floor.wal",
                                                                       "textures/e1u1/plain.wal"}));
        EXPECT_EQ(dir.read(folder + "/textures/e1u1/floor.wal"), members[0].data);
        EXPECT_EQ(dir.read(folder + "/textures/e1u1/plain.wal"), members[1].data);
        Bytes renamed = members[2].data;
        // The whole field is cleared, so nothing of the old name may remain behind the new one.
        // The 11 characters copied next are the length of "e1u1/FLOOR_".
        std::fill(renamed.begin(), renamed.begin() + 32, 0);
        for (std::size_t i = 0; i < 11; ++i) renamed[i] = static_cast<uint8_t>("e1u1/FLOOR_"[i]);
        EXPECT_EQ(dir.read(folder + "/textures/e1u1/FLOOR_.wal"), renamed);
    }
}

// Paths that climb out with .., in either kind of slash, that start at a root or that name a drive
// are dropped with a warning, while the good texture beside them is still written and the run
// succeeds.
TEST(Quake2Run, PathsThatWouldLeaveTheOutputFolderAreSkippedInEveryForm)
{
    ScratchDir dir;
    write_game_palette(dir);
    // The first is one folder deep and climbs two, the second two deep and climbs three, so each
    // would end one folder above the output.
    const std::vector<std::string> hostile = {"textures/../../escape1.wal", "textures/a/../../../escape2.wal",
                                              "textures\\..\\..\\escape5.wal", "C:/x.wal", "/tmp/x.wal",
                                              "textures/d:/x.wal"};
    std::vector<PakMember> members;
    for (std::size_t i = 0; i < hostile.size(); ++i)
        members.push_back(wal_member(hostile[i], "", 16, 16, static_cast<uint8_t>(i)));
    members.push_back(wal_member("textures/e1u1/ok.wal", "", 16, 16, 9));
    // The output lies three folders down, so a file that climbed out of it would still land inside
    // the scratch folder, where the listing of everything below finds it.
    fs::create_directories(dir / "work/deep/er");
    dir.write("work/deep/er/pak0.pak", make_pak(members));
    std::string warnings;
    // The warnings are expected in the order of the archive's members.
    for (const std::string& path : hostile) warnings += "Warning: path " + path + " leaves the output folder, skipped\n";
    for (const char* out : {"out", "out.pak", "out.zip"}) {
        SCOPED_TRACE(out);
        // An archive pass unpacks into this same folder at its end; left there, those files would
        // appear in the next pass's listing.
        fs::remove_all(dir / "work/deep/er/out");
        const RunResult r = run_texmill(dir, {"-pak", "work/deep/er/pak0.pak", "-quake2", std::string("work/deep/er/") + out});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_NE(r.output.find("0 names made unique\n" + warnings + "textures written to work/deep/er/" + out + ": 1\n"),
                  std::string::npos)
            << r.output;
        // The complete contents of the scratch folder: the palette, the input and the single
        // output. Sorted, because the place of the output's path depends on its form.
        std::vector<std::string> expected = {"Q2pal.lmp", "work/deep/er/pak0.pak"};
        expected.push_back(std::string("work/deep/er/") + (std::string(out) == "out" ? "out/textures/e1u1/ok.wal" : out));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files_below(dir.path()), expected);
        if (std::string(out) == "out") continue;
        // The archive's own entries hold none of the paths.
        ASSERT_EQ(run_texmill(dir, {"-pak", std::string("work/deep/er/") + out, "-quake2", "work/deep/er/out"}).exit_status, 0);
        EXPECT_EQ(files_below(dir / "work/deep/er/out"), (std::vector<std::string>{"textures/e1u1/ok.wal"}));
        // The archive goes too, so that the next pass lists its own output alone.
        fs::remove(dir / "work/deep/er" / out);
    }
}

// With one folder as input and output, the texture's target is the very file it was read from. The
// run must end with an error and leave that file as it was.
TEST(Quake2Run, NothingWrittenReplacesAnInput)
{
    ScratchDir dir;
    write_game_palette(dir);
    fs::create_directories(dir / "in/textures/e1u1");
    const Bytes wal = make_wal("e1u1/a", 16, 16, patterned_levels(16, 16, 1));
    dir.write("in/textures/e1u1/a.wal", wal);
    const RunResult r = run_texmill(dir, {"-pak", "in", "-quake2", "in"});
    EXPECT_EQ(r.output, run_start("pak filename set to: 'in'\ntextures written for Quake II under: 'in'\n") +
                            "loading Quake2 palette\nextracting textures to temp file\n"
                            "quake 2 textures: 0 liquids, 0 skies, 0 animations, 0 tool textures, 0 names shortened, "
                            "0 names made unique\n"
                            "Error: in/textures/e1u1/a.wal would overwrite an input of this run\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir.read("in/textures/e1u1/a.wal"), wal);
    // No staging file is left either, unlike after a write that fails partway.
    EXPECT_EQ(files_below(dir.path()), (std::vector<std::string>{"Q2pal.lmp", "in/textures/e1u1/a.wal"}));
}

TEST(Quake2Run, AFailedWriteLeavesTheFilesBeforeItAndNoPartOfItsOwn)
{
    SKIP_ON_WINDOWS("a file size limit");
    ScratchDir dir;
    write_game_palette(dir);
    // Limited below the second WAL's size, the staging file (its lumps 60 bytes smaller in all)
    // fits, and the first WAL. The textures are a WAD's, in the game's own palette: a WAL is
    // staged as it came, and would not fit.
    const Bytes small = patterned_levels(2, 2, 1);
    const Bytes large = patterned_levels(64, 64, 2);
    const Bytes palette = make_palette_file();
    dir.write("hl.wad", make_wad("WAD3", {{"a", 0x43, make_mip("a", 2, 2, small, &palette)},
                                          {"b", 0x43, make_mip("b", 64, 64, large, &palette)}}));
    // The limit is 90 + 5440 = 5530 bytes, and b.wal needs 100 + 5440 = 5540, so it fails only 10
    // bytes short of its end, with most of it possibly on disk.
    const RunResult r = run_texmill(dir, {"-pak", "hl.wad", "-quake2", "out"}, 90 + large.size());
    EXPECT_NE(r.output.find("Error: cannot write to out/textures/hl/b.wal, 1 textures written before it\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.exit_status, 1);
    // The finished a.wal stays and b.wal is gone altogether, not left cut short.
    EXPECT_EQ(files_below(dir / "out"), (std::vector<std::string>{"textures/hl/a.wal"}));
    EXPECT_EQ(dir.read("out/textures/hl/a.wal"), expected_wal("hl/a", 2, 2, small, {0, 0, 0, ""}));
}

// Two kinds of conflict: -quake1 ends the run with the usage text, while options that merely have
// nothing to do are warned of and ignored.
TEST(Quake2Run, OptionsThatQuake2ExcludesOrIdles)
{
    ScratchDir dir;
    write_game_palette(dir);
    // There is no archive in the folder yet, so the error must come from the options alone, before
    // any input is looked for.
    RunResult r = run_texmill(dir, {"-quake2", "-quake1"});
    EXPECT_EQ(r.output, banner() + "----- Settings -----\ntextures written for Quake II under: 'baseq2'\n"
                            "texture names made for Quake 1\nError: -quake2 and -quake1 exclude each other\n\n" +
                            usage_block() + "Run 'texmill --help' for every option.\n");
    EXPECT_EQ(r.exit_status, 1);
    dir.write("pak0.pak", make_pak({wal_member("textures/a.wal", "a", 16, 16, 1)}));
    r = run_texmill(dir, {"-split", "2", "-quake2", "-wad", "x.wad", "-brights", "3", "-dither"});
    EXPECT_EQ(r.exit_status, 0);
    // The three warnings are matched together with the heading that follows them, which also shows
    // that -dither draws none: it does apply to -quake2.
    EXPECT_NE(r.output.find("Warning: -split has no effect with -quake2\nWarning: -wad has no effect with "
                            "-quake2\nWarning: -brights has no effect with -quake2\n----- Working"),
              std::string::npos)
        << r.output;
    // The warning must be true: no WAD is written under the name given.
    EXPECT_FALSE(dir.exists("x.wad"));
}

// A round trip from a Quake 1 WAD to a folder of WALs and back, with the same palette named in
// both runs. It compares names, widths and order, not pixels, as these are re-coloured twice.
TEST(Quake2Run, QuakeOneTexturesGoThereAndBackWithTheirNamesAndSizes)
{
    ScratchDir dir;
    write_game_palette(dir);
    const Bytes quake1 = random_palette_file(3);
    dir.write("q1.lmp", quake1);
    std::vector<WadMember> lumps;
    // A Quake 1 sky of 256 x 128, which -quake1 keeps as it is.
    const std::tuple<const char*, int32_t, int32_t> textures[] = {
        {"*lava1", 16, 16}, {"sky4", 256, 128}, {"wbrick1_5", 64, 64}, {"+0btn", 16, 16}, {"+1btn", 16, 16}};
    for (const auto& [name, width, height] : textures)
        lumps.push_back({name, 0x44, make_mip(name, width, height, random_levels(width, height, 5))});
    dir.write("base.wad", make_wad("WAD2", lumps));
    ASSERT_EQ(run_texmill(dir, {"-pak", "base.wad", "-palette", "q1.lmp", "-quake2", "mod"}).exit_status, 0);
    const RunResult r = run_texmill(dir, {"-pak", "mod", "-quake1", "-palette", "q1.lmp", "-wad", "back.wad"});
    EXPECT_EQ(r.exit_status, 0);
    const WadFile wad = read_wad(dir.read("back.wad"));
    std::vector<std::pair<std::string, int32_t>> got;
    // Type 0x44 picks the textures out of the WAD's other lumps. The width follows the 16 bytes of
    // name in the texture's header.
    for (const WadLump& lump : wad.lumps)
        if (lump.type == 0x44) got.push_back({lump.name, get32(lump.data, 16)});
    // In the order of the WAL files' names: the liquid's is "lava1".
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{
                       {"+0btn", 16}, {"+1btn", 16}, {"*lava1", 16}, {"sky4", 256}, {"wbrick1_5", 64}}));
}
