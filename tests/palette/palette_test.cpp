/*
 * Checks palette reading at three depths: decoding bytes in memory, loading a named file through a
 * caller's buffer, and whole texmill runs in a scratch folder. The same 768 reference bytes from
 * make_palette_file are wrapped in the different file forms, so a result can be compared byte for
 * byte with what went in. The run tests write their inputs, start the program, then compare its
 * output text, its exit status and the files it leaves. The transcripts also fix an order:
 * Q2pal.lmp is loaded before the palette named by -palette, so an error in the first ends the run
 * before the second is mentioned.
 */
#include "formats/palette_file.h"
#include "palette/palette.h"

#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

TEST(PaletteFile, EveryFormGivesThePalette)
{
    const Bytes rgb = make_palette_file();
    Bytes jasc_without_last_newline = jasc_palette(rgb, "\n");
    // Drops the final newline, so the last colour is ended by the end of the file instead of a
    // line break.
    jasc_without_last_newline.pop_back();
    Bytes gimp_with_comments_between = gimp_palette(rgb, "\r\n");
    const std::string comment = "# a comment\r\n\r\n";
    // Searches backwards from 2000 bytes before the end for a newline. base() of that reverse
    // iterator points just past the newline, so the insertion starts at the beginning of a line
    // and splits no colour. The file must be longer than 2000 bytes for this.
    const auto line_100 = std::find(gimp_with_comments_between.rbegin() + 2000, gimp_with_comments_between.rend(), '\n').base();
    gimp_with_comments_between.insert(line_100, comment.begin(), comment.end());
    struct Row {
        const char* what;
        Bytes file;
    };
    const Row rows[] = {
        {"768 bytes", rgb},
        {"a PCX file", make_pcx(rgb)},
        {"JASC, CRLF", jasc_palette(rgb, "\r\n")},
        {"JASC, LF, no newline at the end", jasc_without_last_newline},
        {"GIMP, LF", gimp_palette(rgb, "\n")},
        {"GIMP, CRLF, comments among the colours", gimp_with_comments_between},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Palette p{};
        // A form that is refused ends the test here, since encoding an undecoded palette would
        // only add a second, misleading failure.
        ASSERT_TRUE(decode_palette_file(row.file.data(), row.file.size(), p));
        uint8_t bytes[768];
        encode_palette(p, bytes);
        // Encoding back to bytes compares all 256 colours with the source at once, including their
        // channel order.
        EXPECT_EQ(Bytes(bytes, bytes + 768), rgb);
    }
}

// Each row is close to an accepted form but breaks one condition: the length, a signature, a count
// or the shape of a colour line. The decoder has to refuse it and leave the caller's palette as it
// was.
TEST(PaletteFile, AnythingElseIsNoPalette)
{
    const Bytes rgb = make_palette_file();
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    auto changed = [](Bytes file, const std::string& from, const std::string& to) {
        std::string t(file.begin(), file.end());
        // Replaces the first match. If the text is not found, find gives npos and replace throws,
        // so a row whose pattern no longer fits the helper's output fails instead of testing an
        // unchanged file. The newlines around a pattern such as "\n10 245 5\n" tie it to a whole
        // line, so it cannot match inside "110 245 5".
        t.replace(t.find(from), from.size(), to);
        return Bytes(t.begin(), t.end());
    };
    Bytes longer = rgb;
    longer.push_back(0);
    Bytes colormap(16385, 7);  // Quake's colormap.lmp
    // Three bytes fewer make one colour fewer: 765 bytes are 255 colours.
    Bytes jasc_255 = jasc_palette(Bytes(rgb.begin(), rgb.end() - 3), "\n");
    Bytes jasc_257 = jasc_palette(rgb, "\n");
    const std::string extra = "1 2 3\n";
    // The extra colour goes after the 256 that the header announces, so the count line still says
    // 256 while the file holds 257.
    jasc_257.insert(jasc_257.end(), extra.begin(), extra.end());
    Bytes gimp_255 = gimp_palette(Bytes(rgb.begin(), rgb.end() - 3));
    Bytes not_pcx = make_pcx(rgb);
    // The marker stands in front of the 768 colour bytes, which puts it 769 bytes from the end.
    // Its PCX value is 0x0C; with 0x0B the rest of the file is unchanged but no longer announces a
    // palette.
    not_pcx[not_pcx.size() - 769] = 0x0B;
    struct Row {
        const char* what;
        Bytes file;
    };
    const Row rows[] = {
        {"empty", {}},
        {"700 bytes", Bytes(700, 1)},
        {"769 bytes", longer},
        {"colormap.lmp", colormap},
        {"a PNG", text("\x89PNG\r\n\x1a\n")},
        {"a PAK", make_pak({{"gfx/palette.lmp", rgb}})},
        {"a PCX file without a palette", not_pcx},
        {"JASC of 255 colours", jasc_255},
        {"JASC of 257 colours", jasc_257},
        {"JASC with 256", changed(jasc_palette(rgb, "\n"), "\n10 245 5\n", "\n256 245 5\n")},
        {"JASC with a sign", changed(jasc_palette(rgb, "\n"), "\n10 245 5\n", "\n+10 245 5\n")},
        {"JASC with a name", changed(jasc_palette(rgb, "\n"), "\n10 245 5\n", "\n10 245 5 x\n")},
        {"JASC, other version", changed(jasc_palette(rgb, "\n"), "0100", "0200")},
        {"JASC, other count", changed(jasc_palette(rgb, "\n"), "\n256\n", "\n255\n")},
        {"GIMP of 255 colours", gimp_255},
        {"GIMP with two components", changed(gimp_palette(rgb), " 10 245   5", " 10 245")},
        {"GIMP without its header", changed(gimp_palette(rgb), "GIMP Palette", "GIMP palette")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Palette p{};
        // A mark to recognise later: a decoder that stored colours before it had checked the whole
        // file would overwrite it.
        p.entries[9].green = 99;
        EXPECT_FALSE(decode_palette_file(row.file.data(), row.file.size(), p));
        EXPECT_EQ(p.entries[9].green, 99) << "the palette changed";
    }
}

TEST(LoadPalette, MissingFilesFoldersAndPcxFilesOfAnySize)
{
    ScratchDir dir;
    // One byte more than PaletteFileCapacity, so a file that is too long can be told from one that
    // just fits.
    auto scratch = std::make_unique<uint8_t[]>(PaletteFileCapacity + 1);
    const EntryBuffer room{scratch.get(), PaletteFileCapacity + 1};
    Palette p;
    // Known colours in every entry, so that the check after the two failed loads can show that the
    // palette was left alone.
    for (auto& e : p.entries) e = {7, 8, 9};
    EXPECT_EQ(load_palette((dir / "missing.lmp").string().c_str(), p, room), PaletteLoad::Missing);
    // A folder can be named where a file is expected; it is reported like a file that does not
    // exist.
    EXPECT_EQ(load_palette(dir.path().string().c_str(), p, room), PaletteLoad::Missing);
    EXPECT_EQ(p.entries[200].green, 8);

    // A PCX file longer than any other palette file: its trailer decides.
    Bytes big(128, 0);
    big[0] = 0x0A;
    // With the 128 bytes before it and the 769 after it, the file is longer than the buffer. The
    // palette can be found only by looking at the end of the file, not at the part that fits.
    big.insert(big.end(), PaletteFileCapacity, 0xC1);
    Bytes trailer = {0x0C};
    const Bytes rgb = make_palette_file();
    trailer.insert(trailer.end(), rgb.begin(), rgb.end());
    big.insert(big.end(), trailer.begin(), trailer.end());
    dir.write("big.pcx", big);
    ASSERT_EQ(load_palette((dir / "big.pcx").string().c_str(), p, room), PaletteLoad::Loaded);
    EXPECT_EQ(p.entries[200].green, 55);
    // The same file without its marker. It still begins like a PCX file, so the start alone must
    // not be enough.
    big[big.size() - 769] = 0;
    dir.write("big.pcx", big);
    EXPECT_EQ(load_palette((dir / "big.pcx").string().c_str(), p, room), PaletteLoad::NotAPalette);
    // Cut to exactly the size of the buffer. The trailer is gone, and the length is one byte over
    // the capacity.
    big.resize(PaletteFileCapacity + 1, 0);
    dir.write("big.lmp", big);
    EXPECT_EQ(load_palette((dir / "big.lmp").string().c_str(), p, room), PaletteLoad::NotAPalette);
}

TEST(PaletteRun, AFileThatIsNoPaletteEndsTheRunBeforeAnythingIsWritten)
{
    const std::string refused =
        " is not a palette (768 bytes of red, green, blue, a PCX file, or a JASC or GIMP palette "
        "of 256 colours)\n";
    // False puts the bad file in the place of the game palette, true in the place of the target
    // palette. The other file is a good one, so the error must name the right file. With a bad
    // game palette the line "loading new palette" must not appear.
    for (const bool target : {false, true}) {
        for (const Bytes& file : {Bytes{}, Bytes(700, 3), Bytes(16385, 7)}) {
            SCOPED_TRACE(std::string(target ? "-palette, " : "Q2pal.lmp, ") + std::to_string(file.size()));
            ScratchDir dir;
            dir.write("pak0.pak", make_pak({wal_member("a.wal", "a", 16, 16, 1)}));
            dir.write("Q2pal.lmp", target ? make_palette_file() : file);
            dir.write("q1.lmp", target ? file : make_palette_file());
            RunResult r = run_texmill(dir, {"-palette", "q1.lmp"});
            EXPECT_EQ(r.output, run_start("palette filename set to: 'q1.lmp'\n") +
                                    "loading Quake2 palette\n" +
                                    (target ? "loading new palette\nError: q1.lmp" : "Error: Q2pal.lmp") +
                                    refused);
            EXPECT_EQ(r.exit_status, 1);
            // Just the three inputs are left: neither a WAD nor a temporary file was created. The
            // expected list is in byte order, with the upper-case name first.
            EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "pak0.pak", "q1.lmp"}));
        }
    }
}

TEST(PaletteRun, AMissingPaletteIsFatalAndTheGamePaletteIsReportedFirst)
{
    for (const bool game_palette : {false, true}) {
        SCOPED_TRACE(game_palette ? "target palette missing" : "both missing");
        ScratchDir dir;
        if (game_palette) write_game_palette(dir);
        // An empty archive is enough, because the run has to stop at the palettes.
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
    const Bytes rgb = make_palette_file();
    struct Row {
        const char* what;
        Bytes game;
        Bytes target;  // empty: no "-palette"
    };
    const Row rows[] = {
        {"no -palette: the game palette", rgb, {}},
        {"a PCX game palette", make_pcx(rgb), {}},
        {"a 768-byte target palette", Bytes(768, 9), rgb},
        {"a JASC target palette", Bytes(768, 9), jasc_palette(rgb)},
        {"a GIMP target palette", Bytes(768, 9), gimp_palette(rgb)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        dir.write("Q2pal.lmp", row.game);
        dir.write("pak0.pak", make_pak({}));
        std::vector<std::string> arguments;
        // An empty target leaves the arguments empty too, and the game palette itself must then
        // reach the WAD.
        if (!row.target.empty()) {
            dir.write("new.lmp", row.target);
            arguments = {"-palette", "new.lmp"};
        }
        RunResult r = run_texmill(dir, arguments);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        WadFile wad = read_wad(dir.read("quake2.wad"));
        // The archive holds no textures, so the palette is the one lump in the WAD and sits at
        // index 0.
        ASSERT_EQ(wad.lumps.size(), 1u);
        EXPECT_EQ(wad.lumps[0].data, rgb);
    }
}

TEST(PaletteRun, APaletteWhoseReadFailsEndsTheRun)
{
    SKIP_ON_WINDOWS("/proc/self/mem");
    // Reading a process's own memory at offset 0, which nothing maps, fails with an I/O error.
    struct Row {
        std::vector<std::string> arguments;
        std::string transcript_tail;
    };
    // The transcripts start from banner() and spell out their own sections, because a run without
    // arguments prints no "Settings" heading.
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
        // Without arguments the unreadable link stands in for the game palette. Otherwise the game
        // palette is good, so the run gets as far as mem.lmp.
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

TEST(PaletteRun, AQuake1PakOrGameFolderGivesItsGfxPalette)
{
    // Quake 1's palette lives in id1/pak0.pak as gfx/palette.lmp; a later pak1.pak's version
    // wins in the game folder, and a loose file counts when no archive holds one.
    const Bytes palette = make_palette_file();
    // The reversed bytes make a second palette, which shows from the output which of two archives
    // was used.
    Bytes other = palette;
    std::reverse(other.begin(), other.end());
    struct Row {
        const char* what;
        std::string argument;
        std::string ending;   // after "loading new palette"
        Bytes carried;        // the output's palette, when the run completes
    };
    const Row rows[] = {
        {"a PAK", "id1/pak0.pak",
         "palette taken from gfx/palette.lmp in id1/pak0.pak\nbuilding color remapping table\n", palette},
        {"a game folder", "id1",
         "palette taken from gfx/palette.lmp in id1\nbuilding color remapping table\n", other},
        {"a folder of loose files", "loose",
         "palette taken from gfx/palette.lmp in loose\nbuilding color remapping table\n", palette},
        {"a PAK without one", "id1/pak2.pak",
         "Error: id1/pak2.pak is not a palette (768 bytes of red, green, blue, a PCX file, or a JASC or "
         "GIMP palette of 256 colours)\n", {}},
        {"a folder without one", "empty", "Error: cannot access empty\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("pak0.pak", make_pak({}));
        std::filesystem::create_directories(dir / "id1");
        std::filesystem::create_directories(dir / "loose/gfx");
        std::filesystem::create_directories(dir / "empty");
        dir.write("id1/pak0.pak", make_pak({{"maps/start.bsp", Bytes(40, 1)}, {"gfx/palette.lmp", palette}}));
        // The upper-case name must match as well. For the argument "id1" this archive beats
        // pak0.pak, and the message still gives the name in lower case.
        dir.write("id1/pak1.pak", make_pak({{"GFX/PALETTE.LMP", other}}));
        // An archive with a higher number but no palette: named directly it is refused, and inside
        // the folder it must not keep pak1.pak's palette from being found.
        dir.write("id1/pak2.pak", make_pak({{"gfx/colormap.lmp", Bytes(16385, 0)}}));
        dir.write("loose/gfx/palette.lmp", palette);
        RunResult r = run_texmill(dir, {"-palette", row.argument});
        const std::string start = run_start("palette filename set to: '" + row.argument + "'\n") +
                                  "loading Quake2 palette\nloading new palette\n";
        // An empty palette marks a row whose run must fail. The whole output is compared then, as
        // the error is its last line.
        if (row.carried.empty()) {
            EXPECT_EQ(r.output, start + row.ending);
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_FALSE(dir.exists("quake2.wad"));
            continue;
        }
        // A run that completes prints more after this point, so just the beginning is compared.
        EXPECT_EQ(r.output.substr(0, start.size() + row.ending.size()), start + row.ending);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(read_wad(dir.read("quake2.wad")).lumps.at(0).data, row.carried);
    }
}
