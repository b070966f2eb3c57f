// Inputs at their edges, end to end: members shorter than their textures, paths written the
// ordinary ways ("./", "\"), a path held twice by one archive of a game folder, reads that fail,
// every read and seek of each kind of input failing in turn, and an input that is not there.
#include "support/archive_writer.h"
#include "support/image_writer.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The names of the texture lumps of a WAD2 file, in order.
std::vector<std::string> lump_names(const Bytes& file)
{
    std::vector<std::string> names;
    for (const WadLump& lump : read_wad(file).lumps)
        if (lump.type == 0x44) names.push_back(lump.name);
    return names;
}

// A PAK whose members' data lie where their entries say, even where an entry claims less than
// its WAL needs: the bytes after it belong to the next member.
Bytes pak_with_lengths(const std::vector<PakMember>& members, const std::vector<int32_t>& lengths)
{
    Bytes pak = make_pak(members);
    const int32_t directory = get32(pak, 4);
    for (std::size_t i = 0; i < lengths.size(); ++i) put32(pak, static_cast<std::size_t>(directory) + 64 * i + 60, lengths[i]);
    return pak;
}

}  // namespace

TEST(EdgeRun, APakMemberIsReadNoFurtherThanItsEntrySays)
{
    // "a" claims 100 bytes (a WAL header and nothing more) and is followed by "b", a whole
    // texture: reading a past its end would make a texture of b's bytes.
    const PakMember a = wal_member("textures/a.wal", "a", 16, 16, 1);
    const PakMember b = wal_member("textures/b.wal", "b", 16, 16, 2);
    const PakMember c = wal_member("textures/c.wal", "c", 16, 16, 3);
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", pak_with_lengths({a, b, c}, {100, static_cast<int32_t>(b.data.size()), 2}));
    RunResult r = run_texmill(dir, {});
    Transcript t;
    t.walk = "Warning: cannot read texture textures/a.wal, skipped\n"
             "Warning: cannot read texture textures/c.wal, skipped\n";
    t.textures = 1;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("b", 16, 16, patterned_levels(16, 16, 2)));
}

TEST(EdgeRun, ArchivePathsAreReadAsTheGameReadsThem)
{
    // Archives made the ordinary way ("tar -C src -czf t.tar.gz .") store "./textures/...";
    // other tools write "\" or a leading "/". The colormap, animations and skyboxes are found
    // all the same, and names and messages drop the prefix.
    Bytes palette = make_palette_file();
    std::reverse(palette.begin(), palette.end());
    std::vector<PakMember> members = {
        {"./pics/colormap.pcx", make_pcx(palette)},
        {"./textures/e1u1/a.wal",
         with_surface(make_wal("", 16, 16, patterned_levels(16, 16, 1)), {0, 0, 0, "e1u1/b"})},
        {"././textures\\e1u1\\b.wal",
         with_surface(make_wal("", 16, 16, patterned_levels(16, 16, 2)), {0, 0, 0, "e1u1/a"})},
        {"/textures/e1u1/c.wal", Bytes(10, 0)},
    };
    const char* const faces[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    Bytes rgb;
    for (int i = 0; i < 4 * 4; ++i) rgb.insert(rgb.end(), {static_cast<uint8_t>(i), 9, 200});
    for (const char* face : faces)
        members.push_back({std::string("./env/box_") + face + ".tga", make_tga(4, 4, rgb, false, 24, false)});
    for (const ArchiveFormat format : {ArchiveFormat::TarGz, ArchiveFormat::DeflatedZip}) {
        SCOPED_TRACE(format == ArchiveFormat::TarGz ? "tar.gz" : "zip");
        ScratchDir dir;
        dir.write("t.pk3", make_archive(members, format));
        RunResult r = run_texmill(dir, {"-pak", "t.pk3", "-quake1", "-skies", "out"});
        Transcript t;
        t.settings = "pak filename set to: 't.pk3'\ntexture names made for Quake 1\n"
                     "skyboxes written under: 'out'\n";
        t.palette = "Q2pal.lmp not found, palette taken from pics/colormap.pcx in t.pk3\n";
        t.walk = "Warning: cannot read texture textures/e1u1/c.wal, skipped\n"
                 "quake 1 names: 0 liquids, 0 skies, 1 animations, 0 names shortened, "
                 "0 names made unique\n";
        t.end = "skyboxes written to out: 1\n";
        t.textures = 2;
        EXPECT_EQ(without_seconds(r.output), transcript(t));
        EXPECT_EQ(r.exit_status, 0);
        const Bytes wad = dir.read("quake2.wad");
        EXPECT_EQ(lump_names(wad), (std::vector<std::string>{"+0a", "+1a"}));
        const WadFile read = read_wad(wad);
        EXPECT_EQ(read.lumps.back().data, palette);
        for (const char* face : faces) EXPECT_TRUE(dir.exists(std::string("out/gfx/env/box_") + face + ".tga"));
    }
}

TEST(EdgeRun, APathHeldTwiceByOneArchiveOfAGameFolderCountsOnce)
{
    // The game finds the first entry of a path in a .pk3; the second is never loaded.
    ScratchDir dir;
    write_game_palette(dir);
    fs::create_directory(dir / "baseq2");
    const PakMember first = wal_member("textures/e1u1/floor.wal", "", 16, 16, 1);
    const PakMember second = wal_member("textures/E1U1/FLOOR.WAL", "", 16, 16, 2);
    ASSERT_TRUE(write_file((dir / "baseq2/pak0.pk3").string(),
                           make_archive({first, second}, ArchiveFormat::DeflatedZip)));
    ASSERT_TRUE(write_file((dir / "baseq2/pak0.pak").string(), make_pak({first, second})));
    RunResult r = run_texmill(dir, {"-pak", "baseq2"});
    Transcript t;
    t.settings = "pak filename set to: 'baseq2'\n";
    t.textures = 1;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    const WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("floor", 16, 16, patterned_levels(16, 16, 1)));
}

TEST(EdgeRun, AReadOfTheInputThatFailsEndsTheRun)
{
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    const std::vector<PakMember> members = {wal_member("textures/a.wal", "a", 64, 64, 1),
                                            wal_member("textures/b.wal", "b", 64, 64, 2)};
    struct Row {
        const char* what;
        std::string input;   // as given to -pak
        std::string failing;  // the file whose reads fail
        int from;             // the first read that fails (the first look at the input's names, for
                              // images, takes the kind's and the directory's reads before the walk)
        std::vector<std::string> options;
        std::string error;
        bool walked;  // the walk had begun
    };
    const Row rows[] = {
        {"a PAK, while its kind is told", "pak0.pak", "pak0.pak", 1, {}, "Error: cannot read from pak0.pak\n",
         false},
        {"a PAK, its directory", "pak0.pak", "pak0.pak", 4, {}, "Error: cannot read from pak0.pak\n", true},
        {"a PAK, a texture", "pak0.pak", "pak0.pak", 5, {"-preview", "p.html"},
         "Error: cannot read from pak0.pak (textures/a.wal)\n", true},
        {"a ZIP, while its kind is told", "in.pk3", "in.pk3", 1, {}, "Error: cannot read from in.pk3\n",
         false},
        {"a ZIP, its entries", "in.pk3", "in.pk3", 2, {"-skies", "out"}, "Error: cannot read from in.pk3\n",
         false},
        {"a folder, a texture", "in", "in/textures/b.wal", 1, {}, "Error: cannot read from in/textures/b.wal\n",
         true},
        {"a game folder, its archive", "game", "game/pak1.pak", 9, {},
         "Error: cannot read from game/pak1.pak (textures/a.wal)\n", true},
        {"a game folder, its archive's directory", "game", "game/pak1.pak", 6, {},
         "Error: cannot read from game/pak1.pak\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("pak0.pak", make_pak(members));
        dir.write("in.pk3", make_archive(members, ArchiveFormat::DeflatedZip));
        for (const PakMember& m : members) {
            fs::create_directories((dir / "in" / m.name).parent_path());
            dir.write("in/" + m.name, m.data);
        }
        fs::create_directory(dir / "game");
        dir.write("game/pak1.pak", make_pak(members));
        // Old outputs, which a failed run leaves as they were.
        dir.write("quake2.wad", Bytes{'o', 'l', 'd'});
        dir.write("p.html", Bytes{'o', 'l', 'd'});
        std::vector<std::string> arguments = {"-pak", row.input};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        RunResult r = run_with_failing_reads(dir, row.failing, row.from, arguments);
        std::string settings = "pak filename set to: '" + row.input + "'\n";
        if (!row.options.empty() && row.options[0] == "-preview") settings += "preview filename set to: 'p.html'\n";
        if (!row.options.empty() && row.options[0] == "-skies") settings += "skyboxes written under: 'out'\n";
        const std::string walk = row.walked ? "extracting textures to temp file\n" : "";
        EXPECT_EQ(r.output, run_start(settings) + "loading Quake2 palette\n" + walk + row.error);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(dir.read("quake2.wad"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.read("p.html"), (Bytes{'o', 'l', 'd'}));
        EXPECT_FALSE(dir.exists("out"));
        for (const std::string& name : dir.files()) EXPECT_EQ(name.find(".tmp"), name == "mips.tmp" ? 4u : std::string::npos) << name;
    }
}

TEST(EdgeRun, EveryReadAndSeekOfEachKindOfInputThatFailsEndsTheRunOrChangesNothing)
{
    // Each read and each seek of the input fails in turn, alone: the calls after it succeed,
    // so a reader that took the failure for a short or damaged file would go on and succeed
    // with less. The run either ends with the error before any output is replaced, or the call
    // was one whose failure loses nothing (stdio's own position checks) and the run is the same.
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    const std::vector<PakMember> members = {wal_member("textures/a.wal", "a", 32, 32, 1),
                                            wal_member("textures/b.wal", "b", 64, 64, 2)};
    const Bytes palette = make_palette_file();
    const Bytes png = make_png(16, 16, 2, 8, Bytes(16 * 16 * 3, 0x40));
    const Bytes wad = make_wad("WAD2", {{"a", 0x44, make_mip("a", 32, 32, patterned_levels(32, 32, 1))},
                                        {"b", 0x44, make_mip("b", 16, 16, patterned_levels(16, 16, 3))},
                                        {"palette", 0x40, palette}});
    struct Row {
        const char* what;
        std::string input;    // as given to -pak
        std::string failing;  // the file whose calls fail
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"a ZIP", "in.pk3", "in.pk3", {}},
        {"a compressed tar", "in.tar.gz", "in.tar.gz", {}},
        {"a 7z", "in.7z", "in.7z", {}},
        {"a PAK in a game folder", "game", "game/pak1.pak", {}},
        {"a WAD", "in.wad", "in.wad", {"-palette", "q1.lmp"}},
        {"an image, read again for the page", "img", "img/a.png", {"-palette", "q1.lmp", "-preview", "p.html"}},
        {"a folder's loose WAL", "in", "in/textures/b.wal", {"-preview", "p.html"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("q1.lmp", palette);
        dir.write("in.pk3", make_archive(members, ArchiveFormat::DeflatedZip));
        dir.write("in.tar.gz", make_archive(members, ArchiveFormat::TarGz));
        dir.write("in.7z", make_archive(members, ArchiveFormat::SevenZip));
        fs::create_directories(dir / "game");
        dir.write("game/pak1.pak", make_pak(members));
        dir.write("in.wad", wad);
        fs::create_directories(dir / "img");
        dir.write("img/a.png", png);
        for (const PakMember& m : members) {
            fs::create_directories((dir / "in" / m.name).parent_path());
            dir.write("in/" + m.name, m.data);
        }
        std::vector<std::string> arguments = {"-pak", row.input};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const RunResult whole = run_texmill(dir, arguments);
        ASSERT_EQ(whole.exit_status, 0) << whole.output;
        const Bytes made = dir.read("quake2.wad");
        int failed = 0;
        for (const std::string call : {"read", "lseek"}) {
            const int calls = count_calls(dir, row.failing, arguments, call);
            EXPECT_GT(calls, 0) << call;
            for (int nth = 1; nth <= calls; ++nth) {
                SCOPED_TRACE(call + " " + std::to_string(nth));
                // Old outputs, which a failed run leaves as they were.
                dir.write("quake2.wad", Bytes{'o', 'l', 'd'});
                dir.write("p.html", Bytes{'o', 'l', 'd'});
                const RunResult r = run_with_one_failing_call(dir, row.failing, nth, arguments, call);
                if (r.exit_status == 0) {
                    EXPECT_EQ(without_seconds(r.output), without_seconds(whole.output));
                    EXPECT_EQ(dir.read("quake2.wad"), made);
                    continue;
                }
                ++failed;
                EXPECT_EQ(r.exit_status, 1);
                const std::size_t last = r.output.rfind('\n', r.output.size() - 2);
                EXPECT_EQ(r.output.substr(last + 1, 24 + row.failing.size()),
                          "Error: cannot read from " + row.failing) << r.output;
                EXPECT_EQ(dir.read("quake2.wad"), (Bytes{'o', 'l', 'd'}));
                EXPECT_EQ(dir.read("p.html"), (Bytes{'o', 'l', 'd'}));
                for (const std::string& name : dir.files())
                    EXPECT_EQ(name.find(".tmp"), name == "mips.tmp" ? 4u : std::string::npos) << name;
            }
        }
        EXPECT_GT(failed, 0);
    }
}

TEST(EdgeRun, AMissingInputIsNamedWhenTheGamePaletteIsMissingToo)
{
    ScratchDir dir;
    RunResult r = run_texmill(dir, {"-pak", "typo.pak"});
    EXPECT_EQ(r.output, run_start("pak filename set to: 'typo.pak'\n") +
                            "loading Quake2 palette\nError: cannot access typo.pak\n");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(dir.files().empty());
}
