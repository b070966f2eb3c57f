// The promises that rest on the operating system, end to end, on Linux and on Windows alike:
// the staging file's lock, outputs that would replace an input, paths as the system writes
// them, names beyond ASCII, game folders in any case and the transcript's line ends.
#include "ground/files.h"
#include "ground/system.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

const Bytes Levels = patterned_levels(16, 16, 3);
const Bytes OtherLevels = patterned_levels(16, 16, 40);

void write_at(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

Bytes one_texture_pak()
{
    return make_pak({{"textures/a.wal", make_wal("a", 16, 16, Levels)}});
}

// The text with every `folder` in it written "F".
std::string with_folder_as_f(std::string text, const std::string& folder)
{
    for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "F");
    return text;
}

}  // namespace

TEST(SystemRun, ALockHeldByAnotherProcessRefusesTheRunUntilItIsReleased)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", one_texture_pak());
    int held = -1;
    ASSERT_EQ(lock_file(utf8_of(dir / "mips.tmp").c_str(), held), LockOutcome::Held);
    RunResult refused = run_texmill(dir, {});
    EXPECT_EQ(refused.output, run_start("") +
                                  "loading Quake2 palette\n"
                                  "Error: mips.tmp is in use by another run in this folder\n");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_FALSE(dir.exists("quake2.wad"));

    close_descriptor(held);
    RunResult done = run_texmill(dir, {});
    Transcript t;
    t.textures = 1;
    EXPECT_EQ(without_seconds(done.output), transcript(t));
    EXPECT_EQ(done.exit_status, 0);
    EXPECT_EQ(read_wad(dir.read("quake2.wad")).lumps.at(0).data, expected_lump("a", 16, 16, Levels));
    EXPECT_FALSE(dir.exists("mips.tmp"));
}

TEST(SystemRun, TheTranscriptEndsItsLinesAsTheSystemsConsoleProgramsDo)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", one_texture_pak());
    RunResult r = run_texmill(dir, {"-?"});
    EXPECT_EQ(r.output, banner() + "----- Settings -----\n" + usage_block());
    EXPECT_EQ(r.exit_status, 0);
    // On Windows every line ends in CRLF (the runner reads them back as LF); elsewhere in LF.
    EXPECT_EQ(r.crlf, OnWindows);
}

TEST(SystemRun, AnOutputThatNamesAnInputThroughAnotherPathIsRefused)
{
    std::vector<std::string> refused = {"./sub/../pak0.pak", "sub/../pak0.pak/"};
    if (OnWindows) refused.insert(refused.end(), {"PAK0.pak", ".\\Pak0.PAK", "sub\\..\\pak0.pak"});
    for (const std::string& wad : refused) {
        SCOPED_TRACE(wad);
        ScratchDir dir;
        write_game_palette(dir);
        fs::create_directory(dir / "sub");
        dir.write("pak0.pak", one_texture_pak());
        RunResult r = run_texmill(dir, {"-wad", wad});
        const std::string error = "Error: " + wad + " would overwrite an input of this run\n";
        if (wad.back() == '/') {
            // A path that ends in a separator names no file that could be written.
            EXPECT_EQ(r.exit_status, 1);
            continue;
        }
        ASSERT_GE(r.output.size(), error.size());
        EXPECT_EQ(r.output.substr(r.output.size() - error.size()), error);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(dir.read("pak0.pak"), one_texture_pak());
    }
}

TEST(SystemRun, WindowsPathsWithBackslashesDrivesAndMixedSeparators)
{
    if (!OnWindows) GTEST_SKIP() << "'\\' is a character of file names on Linux";
    ScratchDir dir;
    write_game_palette(dir);
    write_at(dir / "in" / "sub" / "set.pak",
             make_pak({{"textures/a.wal", make_wal("a", 16, 16, Levels)},
                       {"textures/b.wal", make_wal("b", 16, 16, OtherLevels)}}));
    fs::create_directory(dir / "out.d");
    // The split letter goes before the extension of the file name, not into "out.d".
    RunResult r = run_texmill(dir, {"-pak", "in\\sub/set.pak", "-wad", "out.d\\x", "-split", "2"});
    Transcript t;
    t.settings = "pak filename set to: 'in\\sub/set.pak'\n"
                 "wad filename set to: 'out.d\\x'\n"
                 "wad split into: 2 files\n";
    t.wads = {"out.d\\xa", "out.d\\xb"};
    t.textures = 2;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    std::vector<Bytes> textures;
    for (const char* file : {"out.d/xa", "out.d/xb"})
        for (const auto& lump : read_wad(dir.read(file)).lumps)
            if (lump.type == 0x44) textures.push_back(lump.data);
    EXPECT_EQ(textures, (std::vector<Bytes>{expected_lump("a", 16, 16, Levels),
                                            expected_lump("b", 16, 16, OtherLevels)}));

    // A whole path with its drive letter, as Explorer gives it.
    const std::string absolute = utf8_of(dir / "in" / "sub" / "set.pak");
    ASSERT_EQ(absolute[1], ':');
    RunResult whole = run_texmill(dir, {"-pak", absolute, "-wad", "..\\" + utf8_of(dir.path().filename()) + "\\w.wad"});
    EXPECT_EQ(whole.exit_status, 0) << whole.output;
    EXPECT_EQ(read_wad(dir.read("w.wad")).lumps.size(), 3u);
}

TEST(SystemRun, AGameFolderInUpperCaseLoadsLikeTheGame)
{
    ScratchDir dir;
    write_game_palette(dir);
    // The loose file is held by the PAK too, under its own case: the PAK's version counts.
    write_at(dir / "BASEQ2" / "TEXTURES" / "E1U1" / "A.WAL", make_wal("a", 16, 16, OtherLevels));
    write_at(dir / "BASEQ2" / "PAK0.PAK",
             make_pak({{"textures/e1u1/a.wal", make_wal("a", 16, 16, Levels)},
                       {"textures/e1u1/b.wal", make_wal("b", 16, 16, OtherLevels)}}));
    RunResult r = run_texmill(dir, {"-pak", "BASEQ2"});
    Transcript t;
    t.settings = "pak filename set to: 'BASEQ2'\n";
    t.textures = 2;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    WadFile wad = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(wad.lumps.size(), 3u);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("a", 16, 16, Levels));
    EXPECT_EQ(wad.lumps[1].data, expected_lump("b", 16, 16, OtherLevels));
}

TEST(SystemRun, NamesBeyondAsciiForTheInputThePaletteAndEveryOutput)
{
    // Latin, Cyrillic and Japanese: no single Windows code page holds all three.
    // The same run in a folder named in ASCII is the measure: the same transcript but for the
    // names, the same bytes in every file.
    const std::string named = "J\xC3\xBCrgen \xD0\xAE\xD1\x80\xD0\xB8\xD0\xB9 \xE6\x9D\xB1\xE4\xBA\xAC";
    std::string transcripts[2];
    Bytes wads[2];
    std::string pages[2];
    for (int k = 0; k < 2; ++k) {
        const std::string folder = k == 0 ? named : "plain";
        SCOPED_TRACE(folder);
        ScratchDir dir;
        write_game_palette(dir);
        const fs::path base = dir.path() / path_of_utf8(folder);
        write_at(base / "baseq2" / "pak0.pak", one_texture_pak());
        write_at(base / "q1.lmp", shifted_palette());
        RunResult r = run_texmill(dir, {"-pak", folder + "/baseq2", "-palette", folder + "/q1.lmp", "-wad",
                                        folder + "/out.wad", "-preview", folder + "/page.html"});
        EXPECT_EQ(r.exit_status, 0) << r.output;
        EXPECT_NE(r.output.find("pak filename set to: '" + folder + "/baseq2'\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("copying textures from temp file to wad: " + folder + "/out.wad"),
                  std::string::npos);
        const Bytes page = dir.read(folder + "/page.html");
        transcripts[k] = with_folder_as_f(without_seconds(r.output), folder);
        pages[k] = std::string(page.begin(), page.end());
        wads[k] = dir.read(folder + "/out.wad");
        EXPECT_EQ(read_wad(wads[k]).lumps.size(), 2u);
        EXPECT_FALSE(dir.exists("mips.tmp"));
    }
    EXPECT_EQ(transcripts[0], transcripts[1]);
    EXPECT_EQ(wads[0], wads[1]);
    // The page shows the name's characters.
    const std::string shown = "J&#xFC;rgen &#x42E;&#x440;&#x438;&#x439; &#x6771;&#x4EAC;";
    EXPECT_NE(pages[0].find(shown + "/out.wad"), std::string::npos);
    EXPECT_EQ(with_folder_as_f(pages[0], shown), with_folder_as_f(pages[1], "plain"));
}

TEST(Paths, WhatWouldLeaveAnOutputFolderOnEitherSystem)
{
    const std::pair<const char*, bool> rows[] = {
        {"textures/e1u1/floor.wal", false}, {"textures/a..b/x.wal", false}, {"textures/...", false},
        {"./textures/x.wal", false},        {"textures//x.wal", false},     {"", false},
        {"textures/../x.wal", true},        {"..", true},                    {"textures\\..\\x.wal", true},
        {"/tmp/x.wal", true},               {"\\x.wal", true},               {"C:/x.wal", true},
        {"c:x.wal", true},                  {"textures/D:/x.wal", true},     {"textures/1:/x.wal", false},
    };
    for (const auto& [path, leaves] : rows) EXPECT_EQ(path_leaves_folder(path), leaves) << path;
}
