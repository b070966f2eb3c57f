#include "palette/palette.h"

#include "support/runner.h"

#include <gtest/gtest.h>

TEST(LoadPalette, ReadsTheFirst768BytesAndPadsShortFilesWithZero)
{
    ScratchDir dir;
    Bytes longer = make_palette_file();
    longer.insert(longer.end(), 100, 0xEE);
    dir.write("long.lmp", longer);
    dir.write("short.lmp", Bytes{1, 2, 3, 4});
    dir.write("empty.lmp", {});

    Palette p;
    ASSERT_TRUE(load_palette((dir / "long.lmp").c_str(), p, false));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p.entries[i].red, i);
        EXPECT_EQ(p.entries[i].green, 255 - i);
        EXPECT_EQ(p.entries[i].blue, i / 2);
    }

    ASSERT_TRUE(load_palette((dir / "short.lmp").c_str(), p, false));
    EXPECT_EQ(p.entries[0].red, 1);
    EXPECT_EQ(p.entries[0].blue, 3);
    EXPECT_EQ(p.entries[1].red, 4);
    EXPECT_EQ(p.entries[1].green, 0);
    EXPECT_EQ(p.entries[255].blue, 0);

    ASSERT_TRUE(load_palette((dir / "empty.lmp").c_str(), p, false));
    for (const auto& e : p.entries) EXPECT_EQ(e.red + e.green + e.blue, 0);
}

TEST(LoadPalette, AMissingFileOrADirectoryFailsAndLeavesThePalette)
{
    ScratchDir dir;
    Palette p;
    for (auto& e : p.entries) e = {7, 8, 9};
    EXPECT_FALSE(load_palette((dir / "missing.lmp").c_str(), p, false));
    EXPECT_FALSE(load_palette(dir.path().c_str(), p, false));
    EXPECT_EQ(p.entries[200].green, 8);
}

TEST(PaletteRun, AMissingPaletteIsFatalAndTheGamePaletteIsReportedFirst)
{
    for (const bool game_palette : {false, true}) {
        SCOPED_TRACE(game_palette ? "target palette missing" : "both missing");
        ScratchDir dir;
        if (game_palette) write_game_palette(dir);
        dir.write("pak0.pak", make_pak({}));
        RunResult r = run_texmill(dir, {"-palette", "missing.lmp"});
        EXPECT_EQ(r.output, run_start("palette filename set to: 'missing.lmp'\n") +
                                "loading Quake2 palette\n" +
                                (game_palette ? "loading new palette\nError: cannot access missing.lmp\n"
                                              : "Error: cannot access Q2pal.lmp\n"));
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(dir.files(), game_palette ? (std::vector<std::string>{"Q2pal.lmp", "pak0.pak"})
                                            : std::vector<std::string>{"pak0.pak"});
    }
}

TEST(PaletteRun, TheOutputCarriesTheTargetPalette)
{
    Bytes longer = make_palette_file();
    longer.insert(longer.end(), 100, 0xEE);
    struct Row {
        const char* what;
        Bytes game;
        Bytes target;  // empty: no "-palette"
        Bytes expected;
    };
    const Row rows[] = {
        {"no -palette: the game palette", make_palette_file(), {}, make_palette_file()},
        {"a longer game palette: its first 768 bytes", longer, {}, make_palette_file()},
        {"an empty game palette: all black", {}, {}, Bytes(768, 0)},
        {"an empty target palette: all black", make_palette_file(), Bytes{}, Bytes(768, 0)},
        {"a longer target palette", Bytes(768, 9), longer, make_palette_file()},
    };
    for (int i = 0; i < 5; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        dir.write("Q2pal.lmp", row.game);
        dir.write("pak0.pak", make_pak({}));
        std::vector<std::string> arguments;
        if (i >= 3) {
            dir.write("new.lmp", row.target);
            arguments = {"-palette", "new.lmp"};
        }
        RunResult r = run_texmill(dir, arguments);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(wad.lumps.size(), 1u);
        EXPECT_EQ(wad.lumps[0].data, row.expected);
    }
}

TEST(PaletteRun, APaletteWhoseReadFailsEndsTheRun)
{
    // Reading a process's own memory at offset 0, which nothing maps, fails with an I/O error.
    struct Row {
        std::vector<std::string> arguments;
        std::string transcript_tail;
    };
    const Row rows[] = {
        {{}, "----- Working -----\nloading Quake2 palette\nError: cannot read from Q2pal.lmp\n"},
        {{"-palette", "mem.lmp"},
         "----- Settings -----\npalette filename set to: 'mem.lmp'\n----- Working -----\n"
         "loading Quake2 palette\nloading new palette\nError: cannot read from mem.lmp\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.empty() ? "game palette" : "target palette");
        ScratchDir dir;
        dir.write("pak0.pak", make_pak({}));
        if (row.arguments.empty())
            std::filesystem::create_symlink("/proc/self/mem", dir / "Q2pal.lmp");
        else
            write_game_palette(dir);
        std::filesystem::create_symlink("/proc/self/mem", dir / "mem.lmp");
        RunResult r = run_texmill(dir, row.arguments);
        EXPECT_EQ(r.output, banner() + row.transcript_tail);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_FALSE(dir.exists("quake2.wad"));
    }
}
