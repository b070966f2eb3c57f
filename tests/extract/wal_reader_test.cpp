// Archive walk and staging, end to end through the real binary.
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The transcript of a run without arguments that ends normally.
std::string plain_transcript(const std::string& warnings, int textures)
{
    // The warnings must carry their own line ends, since the finished transcript is compared with
    // the output character by character.
    Transcript t;
    t.walk = warnings;
    t.textures = textures;
    return transcript(t);
}

// The name is the one expected in the WAD, which can differ from both the archive path and the
// header name. The seed stands for the pixels: equal size and seed mean equal pixels.
struct Expected {
    std::string name;
    int32_t width;
    int32_t height;
    uint8_t seed;
};

// Checks that quake2.wad holds exactly these textures, byte for byte, and the game palette.
void expect_textures(const ScratchDir& dir, const std::vector<Expected>& textures)
{
    // The palette is the one extra lump and comes last. The count is asserted because the loop
    // indexes the lumps; a failed assertion leaves this helper only, and the calling test goes on.
    WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), textures.size() + 1);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Expected& t = textures[i];
        SCOPED_TRACE("lump " + t.name);
        EXPECT_EQ(wad.lumps[i].name, t.name);
        EXPECT_EQ(wad.lumps[i].data,
                  expected_lump(t.name, t.width, t.height,
                                patterned_levels(t.width, t.height, t.seed)));
    }
    EXPECT_EQ(wad.lumps.back().data, make_palette_file());
}

}  // namespace

TEST(ArchiveRun, ConvertsEveryTextureEntryInDirectoryOrder)
{
    ScratchDir dir;
    write_game_palette(dir);
    // Six textures go in and five come out. The floor1_1 of e2u1 has the pixels of the first one
    // (seed 1) and is dropped, while that of e3u1 has others (seed 5) and gets an underscore. The
    // entry without an extension is converted too, and the two other files are passed over without
    // a warning.
    dir.write("pak0.pak",
              make_pak({
                  wal_member("textures/e1u1/floor1_1.wal", "e1u1/floor1_1", 16, 16, 1),
                  {"readme.txt", Bytes(50, 'r')},
                  wal_member("textures/e1u1/WALL.WAL", "e1u1/wall", 8, 8, 2),
                  wal_member("textures/e2u1/Door.Wal", "e2u1/door", 32, 8, 3),
                  {"pics/colormap.pcx", Bytes(900, 'p')},
                  wal_member("textures/sky/skywal", "sky/skywal", 4, 4, 4),
                  wal_member("textures/e2u1/floor1_1.wal", "e2u1/floor1_1", 16, 16, 1),
                  wal_member("textures/e3u1/floor1_1.wal", "e3u1/floor1_1", 16, 16, 5),
              }));
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(without_seconds(r.output), plain_transcript("", 5));
    EXPECT_EQ(r.exit_status, 0);
    expect_textures(dir, {{"floor1_1", 16, 16, 1},
                          {"wall", 8, 8, 2},
                          {"door", 32, 8, 3},
                          {"skywal", 4, 4, 4},
                          {"floor1_1_", 16, 16, 5}});
    // The complete listing also shows that mips.tmp is gone and that nothing else was left in the
    // folder.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "pak0.pak", "quake2.wad"}));
}

TEST(ArchiveRun, AnEmptyDirectoryGivesAPaletteOnlyFileAndOverwritesAnOldTempFile)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({}));
    // The old temp file is longer than anything this run stages, so bytes left over from it would
    // show in the size of the WAD.
    dir.write("mips.tmp", Bytes(5000, 0xAB));
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(without_seconds(r.output), plain_transcript("Warning: no textures found in pak0.pak\n", 0));
    // 812 bytes are the 12 of the WAD header, the 768 of the palette and one directory entry of
    // 32.
    EXPECT_EQ(dir.read("quake2.wad").size(), 812u);
    EXPECT_FALSE(dir.exists("mips.tmp"));
}

TEST(ArchiveRun, DirectoryLengthsThatAreNoMultipleOf64ReadTheLastEntryInFull)
{
    ScratchDir dir;
    write_game_palette(dir);
    Bytes pak = make_pak({wal_member("a.wal", "a", 8, 8, 1), wal_member("b.wal", "b", 8, 8, 2),
                          wal_member("c.wal", "c", 8, 8, 3)});
    // Offset 8 of the PAK header holds the directory length in bytes, at 64 an entry. 129 is two
    // entries and one byte; the third must still be read whole, so the count rounds up.
    put32(pak, 8, 64 * 2 + 1);
    dir.write("pak0.pak", pak);
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(without_seconds(r.output), plain_transcript("", 3));
    expect_textures(dir, {{"a", 8, 8, 1}, {"b", 8, 8, 2}, {"c", 8, 8, 3}});
}

TEST(ArchiveRun, DamagedInputIsSkippedWithAWarningAndTheRestIsKept)
{
    const std::string cut = "Warning: archive directory is cut short, walk stopped\n";
    // Each row builds its archive only when its turn comes. The list of kept textures serves
    // twice: its length is the count in the transcript, and its items are compared with the WAD.
    struct Row {
        const char* what;
        std::function<Bytes()> archive;
        std::string warnings;
        std::vector<Expected> kept;
    };
    auto good = [] { return wal_member("textures/good.wal", "good", 8, 8, 1); };
    // Only the width and height fields, at 32 and 36, are changed; the pixels stay those of an 8x8
    // texture. So the sizes alone must lead to the refusal. 65536 x 65536 is 2^32, which would be
    // 0 in 32 bits and look harmless, and 512 x 513 is one row more than 512 x 512.
    auto sized = [](int32_t width, int32_t height) {
        Bytes wal = make_wal("big", 8, 8, patterned_levels(8, 8, 2));
        put32(wal, 32, width);
        put32(wal, 36, height);
        return PakMember{"textures/big.wal", wal};
    };
    const Row rows[] = {
        {"a directory longer than the file",
         [&] {
             Bytes pak = make_pak({good()});
             // The length claims three entries where the file holds one. The entry that is there
             // is converted before the walk stops with its warning.
             put32(pak, 8, 64 * 3);
             return pak;
         },
         cut, {{"good", 8, 8, 1}}},
        {"a negative directory length", [&] {
             Bytes pak = make_pak({good()});
             // A negative length counts as no entries at all: the run reports no textures, not a
             // directory cut short, and writes a WAD with the palette alone.
             put32(pak, 8, -64);
             return pak;
         },
         "Warning: no textures found in pak0.pak\n", {}},
        {"a directory length of 2^31 - 1",
         [&] {
             Bytes pak = make_pak({good()});
             // The largest 32-bit length: adding 63 to round it up to whole entries would overflow
             // a signed 32-bit sum. The outcome must be the same as for a directory that is merely
             // too long.
             put32(pak, 8, 2147483647);
             return pak;
         },
         cut, {{"good", 8, 8, 1}}},
        {"texture data beyond the end",
         [&] {
             Bytes pak = make_pak({{"textures/lost.wal", Bytes(100, 0)}, good()});
             // The directory offset is at 4 in the PAK header, and an entry keeps its data offset
             // behind 56 bytes of name. This moves the data of the first entry far past the end,
             // while the good entry after it must still convert.
             put32(pak, static_cast<std::size_t>(get32(pak, 4)) + 56, 1 << 30);
             return pak;
         },
         "Warning: cannot read texture textures/lost.wal, skipped\n", {{"good", 8, 8, 1}}},
        {"a header cut short by the end of the file",
         [&] {
             Bytes pak = make_pak({good(), {"textures/short.wal", Bytes(60, 'x')}});
             // Adding 64 steps to the second entry. Its data now starts 50 bytes before the end of
             // the file, so fewer bytes remain than the 100 of a WAL header.
             put32(pak, static_cast<std::size_t>(get32(pak, 4)) + 64 + 56,
                   static_cast<int32_t>(pak.size()) - 50);
             return pak;
         },
         "Warning: cannot read texture textures/short.wal, skipped\n", {{"good", 8, 8, 1}}},
        {"a mip offset outside the file",
         [&] {
             Bytes wal = make_wal("broken", 8, 8, patterned_levels(8, 8, 3));
             // The four level offsets start at 40, so 48 is the third. The first two levels are
             // intact, yet the whole texture is skipped: no texture is written with levels
             // missing.
             put32(wal, 48, 1 << 28);
             return make_pak({{"textures/broken.wal", wal}, good()});
         },
         "Warning: cannot read texture textures/broken.wal, skipped\n", {{"good", 8, 8, 1}}},
        {"a negative mip offset",
         [&] {
             Bytes wal = make_wal("broken", 8, 8, patterned_levels(8, 8, 3));
             // This is the offset of the first level. A check against the end of the file alone
             // would let a negative number through.
             put32(wal, 40, -1000);
             return make_pak({{"textures/broken.wal", wal}, good()});
         },
         "Warning: cannot read texture textures/broken.wal, skipped\n", {{"good", 8, 8, 1}}},
        {"zero width", [&] { return make_pak({sized(0, 8), good()}); },
         "Warning: texture textures/big.wal has unsupported size 0x8, skipped\n",
         {{"good", 8, 8, 1}}},
        {"negative height", [&] { return make_pak({sized(8, -8), good()}); },
         "Warning: texture textures/big.wal has unsupported size 8x-8, skipped\n",
         {{"good", 8, 8, 1}}},
        {"65536 x 65536 wraps in 32 bits", [&] { return make_pak({sized(65536, 65536), good()}); },
         "Warning: texture textures/big.wal has unsupported size 65536x65536, skipped\n",
         {{"good", 8, 8, 1}}},
        {"512 x 513", [&] { return make_pak({sized(512, 513), good()}); },
         "Warning: texture textures/big.wal has unsupported size 512x513, skipped\n",
         {{"good", 8, 8, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("pak0.pak", row.archive());
        RunResult r = run_texmill(dir, {});
        // Damage to single textures or to the directory is only worth a warning: the run still
        // ends with 0 and counts just the textures it kept.
        EXPECT_EQ(without_seconds(r.output),
                  plain_transcript(row.warnings, static_cast<int>(row.kept.size())));
        EXPECT_EQ(r.exit_status, 0);
        expect_textures(dir, row.kept);
        EXPECT_FALSE(dir.exists("mips.tmp"));
    }
}

TEST(ArchiveRun, AFileThatIsNoInputEndsTheRunBeforeTheTempFile)
{
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    // Changes only the directory offset, at 4 in the header, and leaves the length of one entry as
    // it was. Offset 8 falls within the 12 bytes of the header itself.
    auto pak_with = [](int32_t offset) {
        Bytes pak = make_pak({wal_member("a.wal", "a", 8, 8, 1)});
        put32(pak, 4, offset);
        return pak;
    };
    struct Row {
        const char* what;
        Bytes file;
    };
    const Row rows[] = {
        {"a text file", bytes("textures, of course\n")},
        {"an empty file", {}},
        {"a palette", make_palette_file()},
        {"a PAK header cut short", bytes("PACK\x0c\0\0\0")},
        {"a directory beyond the end", pak_with(1 << 30)},
        {"a negative directory offset", pak_with(-64)},
        {"a directory inside the header", pak_with(8)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("in.pak", row.file);
        RunResult r = run_texmill(dir, {"-pak", "in.pak"});
        // The palette line comes before the error, as the input is opened only after that step has
        // been announced.
        EXPECT_EQ(r.output, run_start("pak filename set to: 'in.pak'\n") +
                                "loading Quake2 palette\n"
                                "Error: in.pak is not a PAK, ZIP, PK3, 7z or tar archive, WAD2, WAD3, BSP, nor a folder\n");
        EXPECT_EQ(r.exit_status, 1);
        // The folder holds just what was put there: neither mips.tmp nor a WAD was begun.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "in.pak"}));
    }
    // Without Q2pal.lmp the input is looked at first, for its colormap: the same error.
    ScratchDir dir;
    // No palette is written to this folder, unlike in the rows above.
    dir.write("in.pak", bytes("text"));
    RunResult r = run_texmill(dir, {"-pak", "in.pak"});
    EXPECT_EQ(r.output, run_start("pak filename set to: 'in.pak'\n") +
                            "loading Quake2 palette\n"
                            "Error: in.pak is not a PAK, ZIP, PK3, 7z or tar archive, WAD2, WAD3, BSP, nor a folder\n");
    EXPECT_EQ(r.exit_status, 1);
}

TEST(ArchiveRun, AnInputWithoutTexturesSaysSo)
{
    // The input is kept apart from the function that makes it because its spelling matters: the
    // trailing slash of "in/" must come back unchanged in both the settings line and the warning.
    struct Row {
        const char* what;
        std::string input;
        std::function<void(const ScratchDir&)> make;
    };
    const Row rows[] = {
        {"a PAK of sounds", "sounds.pak",
         [](const ScratchDir& dir) { dir.write("sounds.pak", make_pak({{"sound/a.wav", Bytes(30, 1)}})); }},
        {"an empty folder", "in", [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "in"); }},
        {"a folder of other files", "in/",
         [](const ScratchDir& dir) {
             std::filesystem::create_directories(dir / "in" / "pics");
             dir.write("in/pics/colormap.pcx", Bytes(100, 1));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        row.make(dir);
        RunResult r = run_texmill(dir, {"-pak", row.input});
        Transcript t;
        t.settings = "pak filename set to: '" + row.input + "'\n";
        t.walk = "Warning: no textures found in " + row.input + "\n";
        EXPECT_EQ(without_seconds(r.output), transcript(t));
        EXPECT_EQ(r.exit_status, 0);
        // An input of a known kind without textures is no error, so a WAD with only the palette is
        // written, of the same size as for an empty archive.
        EXPECT_EQ(dir.read("quake2.wad").size(), 812u);
    }
}

TEST(ArchiveRun, LumpSizesDescribeTheStagedBytesWhateverTheArchiveLayout)
{
    // Levels that do not follow the header directly: 20 bytes of padding, and the levels stored
    // in reverse order with the entry's data length far larger than the texture.
    Bytes levels = patterned_levels(16, 16, 7);
    // With no levels given, this is the bare header, whose offsets expect the levels right behind
    // it.
    Bytes padded = make_wal("padded", 16, 16, {});
    padded.insert(padded.end(), 20, 0xEE);
    padded.insert(padded.end(), levels.begin(), levels.end());
    // All four offsets move by the 20 bytes of padding, so they point at the levels again. A
    // reader that took the levels from straight behind the header would pick up 0xEE bytes.
    for (int k = 0; k < 4; ++k) put32(padded, 40 + 4 * k, get32(padded, 40 + 4 * k) + 20);
    // These bytes belong to the entry but to no level. A lump sized by the entry's data length
    // would come out 5000 bytes too long.
    padded.insert(padded.end(), 5000, 0xEE);

    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({{"textures/padded.wal", padded},
                                    wal_member("tiny.wal", "tiny", 8, 8, 9),
                                    {"textures/stub.wal", make_wal("stub", 1, 1, {0x42})}}));
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(r.exit_status, 0);
    WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 4u);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("padded", 16, 16, levels));
    EXPECT_EQ(wad.lumps[1].data, expected_lump("tiny", 8, 8, patterned_levels(8, 8, 9)));
    EXPECT_EQ(wad.lumps[2].data, expected_lump("stub", 1, 1, {0x42}));
    // A miptex header takes 40 bytes, and a 1x1 texture adds one pixel: its smaller levels halve
    // to 0x0 and hold nothing. Hence 41.
    EXPECT_EQ(wad.lumps[2].size, 41);
}

TEST(ArchiveRun, NamesThatFillTheirFieldsAreReadWithinThem)
{
    // 9 + 41 + 6 characters fill the 56-byte name field of the entry, and the 32 of the header
    // name fill its field as well. Neither leaves room for a closing zero, so a reader looking for
    // one would run on into the numbers behind the name.
    std::string entry_name = "textures/" + std::string(41, 'd') + "/x.wal";  // 56 characters
    ASSERT_EQ(entry_name.size(), 56u);
    std::string header_name = "longdir/" + std::string(24, 'n');  // 32 characters
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({wal_member(entry_name, header_name, 8, 8, 1)}));
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(without_seconds(r.output), plain_transcript("", 1));
    // Without its folder the header name is 24 characters long, and the lump keeps the first 16,
    // all that a WAD name can hold.
    expect_textures(dir, {{std::string(16, 'n'), 8, 8, 1}});
}

TEST(ArchiveRun, AnArchiveThatIsTheTempFileIsRefusedUntouched)
{
    // The second spelling names the same file, so comparing the argument with "mips.tmp" as text
    // would not be enough to catch it.
    for (const std::string path : {"mips.tmp", "./mips.tmp"}) {
        SCOPED_TRACE(path);
        ScratchDir dir;
        write_game_palette(dir);
        Bytes pak = make_pak({wal_member("a.wal", "a", 8, 8, 1)});
        dir.write("mips.tmp", pak);
        RunResult r = run_texmill(dir, {"-pak", path});
        EXPECT_EQ(r.output, run_start("pak filename set to: '" + path + "'\n") +
                                "loading Quake2 palette\nError: " + path + " is the temp file mips.tmp\n");
        EXPECT_EQ(r.exit_status, 1);
        // The refusal has to come before the temp file is emptied for staging, or the user's
        // archive would be lost.
        EXPECT_EQ(dir.read("mips.tmp"), pak);
    }
}

TEST(ArchiveRun, AMissingArchiveIsFatal)
{
    // The slash at the end does not make the path count as a folder: both spellings get the same
    // error, each with the path as it was given.
    for (const std::string path : {"missing.pak", "missing/"}) {
        SCOPED_TRACE(path);
        ScratchDir dir;
        write_game_palette(dir);
        RunResult r = run_texmill(dir, {"-pak", path});
        EXPECT_EQ(r.output, run_start("pak filename set to: '" + path + "'\n") +
                                "loading Quake2 palette\nError: cannot access " + path + "\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(dir.exists("mips.tmp"));
    }
}

TEST(ArchiveRun, ATempFileThatIsNoRegularFileEndsTheRunUntouched)
{
    struct Row {
        const char* what;
        std::function<void(const ScratchDir&)> make;
    };
    // Each kind would do its own harm if simply opened for writing: a link would overwrite
    // victim.txt, a dangling link would create the file "nothing", and a fifo could block the run
    // until a reader came.
    const Row rows[] = {
        {"a link to a file", [](const ScratchDir& dir) { std::filesystem::create_symlink("victim.txt", dir / "mips.tmp"); }},
        {"a link to nothing", [](const ScratchDir& dir) { std::filesystem::create_symlink("nothing", dir / "mips.tmp"); }},
        {"a fifo", [](const ScratchDir& dir) { ASSERT_TRUE(make_fifo(dir / "mips.tmp")); }},
        {"a folder", [](const ScratchDir& dir) { std::filesystem::create_directory(dir / "mips.tmp"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Wine makes no links or fifos; a folder is refused there as here.
        if (OnWindows && std::string(row.what) != "a folder") continue;
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 8, 8, 1)}));
        // Written for every row, not just the one that links to it, so that the comparison after
        // the run holds for all of them.
        dir.write("victim.txt", Bytes{'k', 'e', 'e', 'p'});
        row.make(dir);
        RunResult r = run_texmill(dir, {});
        EXPECT_EQ(r.output, run_start("") + "loading Quake2 palette\nError: mips.tmp is not a regular file\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(dir.read("victim.txt"), (Bytes{'k', 'e', 'e', 'p'}));
        EXPECT_FALSE(dir.exists("quake2.wad"));
        EXPECT_FALSE(dir.exists("nothing"));
    }
    // The check comes before the refusal of an input named mips.tmp.
    if (OnWindows) return;
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 8, 8, 1)}));
    // The link leads to a valid archive, so nothing about the input's contents can be the cause of
    // the error.
    std::filesystem::create_symlink("pak0.pak", dir / "mips.tmp");
    RunResult r = run_texmill(dir, {"-pak", "mips.tmp"});
    EXPECT_EQ(r.output, run_start("pak filename set to: 'mips.tmp'\n") +
                            "loading Quake2 palette\nError: mips.tmp is not a regular file\n");
}

TEST(ArchiveRun, UnusableHeaderNamesTakeTheArchivePath)
{
    ScratchDir dir;
    write_game_palette(dir);
    // Where the header name is empty or unusable, the file name in the archive path takes its
    // place, without extension and with its case kept: Grate. A usable header name wins, so
    // named.wal gives kept_name. The two later floors show the order of the rules: other pixels
    // get an underscore, and equal pixels are dropped, which leaves six of seven.
    dir.write("pak0.pak",
              make_pak({
                  wal_member("textures/e1u1/floor.wal", "", 8, 8, 1),
                  wal_member("textures/e2u1/wall.wal", "", 8, 8, 2),
                  wal_member("textures/e2u1/floor.wal", "", 8, 8, 3),  // other pixels
                  wal_member("textures/e3u1/floor.wal", "", 8, 8, 1),  // a repeat of the first
                  wal_member("textures/ogro/skin.wal", "c:\\mes documents\\textures\\ogro", 8, 8, 4),
                  wal_member("textures/misc/Grate.WAL", "tab\tname", 8, 8, 5),
                  wal_member("textures/e1u1/named.wal", "e1u1/kept_name", 8, 8, 6),
              }));
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(without_seconds(r.output), plain_transcript("", 6));
    expect_textures(dir, {{"floor", 8, 8, 1},
                          {"wall", 8, 8, 2},
                          {"floor_", 8, 8, 3},
                          {"skin", 8, 8, 4},
                          {"Grate", 8, 8, 5},
                          {"kept_name", 8, 8, 6}});

    // The second run replaces the WAD of the first. With folders in the names the two different
    // floors no longer clash, so the underscore goes. The copy in e3u1 is still left out, although
    // its full name would be unique: a repeat is not judged by the full name.
    r = run_texmill(dir, {"-dirname"});
    EXPECT_EQ(r.exit_status, 0);
    expect_textures(dir, {{"e1u1/floor", 8, 8, 1},
                          {"e2u1/wall", 8, 8, 2},
                          {"e2u1/floor", 8, 8, 3},
                          {"ogro/skin", 8, 8, 4},
                          {"misc/Grate", 8, 8, 5},
                          {"e1u1/kept_name", 8, 8, 6}});
}
