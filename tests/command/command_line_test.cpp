// The command line, end to end: whole transcripts and exit statuses of the real binary.
#include "support/runner.h"

#include <gtest/gtest.h>

#include "ground/system.h"

#include <algorithm>

namespace {

// The processors this process may run on, at most 64: the default number of threads.
int processors()
{
    // The default thread count is echoed by a bare -threads, so the expectation has to follow the
    // machine: 8 processors give "threads: 8", while 96 give "threads: 64", the same ceiling that
    // "-threads 100" meets in the option table.
    return std::min(processor_count(), 64);
}

// With no entries in the archive a run goes through all its stages without texture output, so a
// transcript differs from the next only in its settings, the warning and the file name.
const Bytes EmptyArchive = make_pak({});

// A directory in which every run completes: both palettes and a few empty archives.
void prepare(const ScratchDir& dir)
{
    // This leaves Q2pal.lmp, the one prepared file not named in this function. The first test
    // compares the directory listing whole, so a file added here has to be added there too.
    write_game_palette(dir);
    // Two palettes, because the option table needs one under the default name for a bare -palette
    // and one under another name for "-palette p.lmp". The two archives below serve -pak in the
    // same way.
    dir.write("palette.lmp", make_palette_file());
    dir.write("p.lmp", make_palette_file());
    dir.write("pak0.pak", EmptyArchive);
    dir.write("x.pak", EmptyArchive);
}

// A completed run of an empty archive.
std::string completed(const std::string& settings, bool remap, const std::string& wad,
                      const std::string& archive = "pak0.pak")
{
    // The archive's name appears in the warning, so a matching transcript also proves which
    // archive was read, not only which one was echoed.
    Transcript t;
    t.settings = settings;
    t.remap = remap;
    t.walk = "Warning: no textures found in " + archive + "\n";
    t.wads = {wad};
    return transcript(t);
}

}  // namespace

TEST(CommandLine, NoArgumentsUsesTheDefaultsWithoutASettingsHeading)
{
    ScratchDir dir;
    prepare(dir);
    RunResult r = run_texmill(dir, {});
    // Completed runs are compared through without_seconds; the tests of runs that stop early
    // compare the output as it stands.
    EXPECT_EQ(without_seconds(r.output), completed("", false, "quake2.wad"));
    EXPECT_EQ(r.exit_status, 0);
    // The listing is exact: the five prepared files and the WAD. A temporary file left behind by
    // the run would fail here.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "p.lmp", "pak0.pak",
                                                     "palette.lmp", "quake2.wad", "x.pak"}));
}

// Each row compares the whole transcript, so a missing, extra or reordered line fails as surely as
// a wrong one. Messages are expected in the order of the arguments, and a repeated option echoes
// once for each time it is given.
TEST(CommandLine, EveryOptionEchoesItsSetting)
{
    struct Row {
        std::vector<std::string> arguments;
        std::string messages;
        // True in just the rows that give -palette. The rows with -nogray or -brights alone expect
        // false: those options do not turn re-colouring on by themselves.
        bool remap;
        std::string wad;  // the one file an empty archive gives
        std::string archive = "pak0.pak";
    };
    const std::string q2 = "quake2.wad";
    // Splitting puts a letter before the extension even when there is only one file to write. With
    // no textures, "-split 40" is echoed as 26 files but its transcript lists quake2a.wad alone.
    const std::string q2a = "quake2a.wad";
    // Values are treated differently by option: -split is lowered to 26 and -threads to 64, but
    // "-brights 300" is echoed unchanged. "abc" reads as 0, which -brights accepts. An argument
    // that starts with a dash is not taken as a value, so "-palette -nogray" falls back to
    // palette.lmp and still applies -nogray. When an option is repeated the last one counts.
    const Row rows[] = {
        {{"-pak", "x.pak"}, "pak filename set to: 'x.pak'\n", false, q2, "x.pak"},
        {{"-pak"}, "no pak filename given for -pak, using default: 'pak0.pak'\n", false, q2},
        {{"-palette", "p.lmp"}, "palette filename set to: 'p.lmp'\n", true, q2},
        {{"-palette"}, "no palette filename given for -palette, using default: 'palette.lmp'\n",
         true, q2},
        {{"-palette", "-nogray"},
         "no palette filename given for -palette, using default: 'palette.lmp'\n"
         "special processing for pure grays disabled\n",
         true, q2},
        {{"-wad", "out.wad"}, "wad filename set to: 'out.wad'\n", false, "out.wad"},
        {{"-wad"}, "no wad filename given for -wad, using default: 'quake2.wad'\n", false, q2},
        {{"-brights", "10"}, "number of fullbrights set to: 10\n", false, q2},
        {{"-brights", "abc"}, "number of fullbrights set to: 0\n", false, q2},
        {{"-brights", "300"}, "number of fullbrights set to: 300\n", false, q2},
        {{"-brights", " 7"}, "number of fullbrights set to: 7\n", false, q2},
        {{"-brights"}, "no number given for -brights, using default: 32\n", false, q2},
        {{"-split", "2"}, "wad split into: 2 files\n", false, q2a},
        {{"-split", "40"}, "wad split into: 26 files\n", false, q2a},
        {{"-split", "2147483647"}, "wad split into: 26 files\n", false, q2a},
        {{"-split"}, "no number given for -split, using default: 1\n", false, q2},
        {{"-threads", "3"}, "threads: 3\n", false, q2},
        {{"-threads", "100"}, "threads: 64\n", false, q2},
        {{"-threads"}, "threads: " + std::to_string(processors()) + "\n", false, q2},
        {{"-nogray"}, "special processing for pure grays disabled\n", false, q2},
        {{"-dirname"}, "texture dirs included in texture names\n", false, q2},
        {{"-pak", "x.pak", "-pak", "pak0.pak"},
         "pak filename set to: 'x.pak'\npak filename set to: 'pak0.pak'\n", false, q2},
        {{"-split", "3", "-split", "2"}, "wad split into: 3 files\nwad split into: 2 files\n",
         false, q2a},
        {{"-preview", "p.html", "-wad", "-pak"},
         "preview filename set to: 'p.html'\n"
         "no wad filename given for -wad, using default: 'quake2.wad'\n"
         "no pak filename given for -pak, using default: 'pak0.pak'\n",
         false, q2},
        {{"-palette", "p.lmp", "-brights", "0", "-nogray", "-dirname"},
         "palette filename set to: 'p.lmp'\nnumber of fullbrights set to: 0\n"
         "special processing for pure grays disabled\ntexture dirs included in texture names\n",
         true, q2},
    };
    for (const Row& row : rows) {
        std::string joined;
        // The brackets keep spaces and the ends of arguments visible in a failure: [-brights][ 7].
        for (const auto& a : row.arguments) joined += "[" + a + "]";
        SCOPED_TRACE(joined);
        // A new directory for each row, since many rows expect the same quake2.wad: one left by an
        // earlier row would satisfy the check below.
        ScratchDir dir;
        prepare(dir);
        RunResult r = run_texmill(dir, row.arguments);
        EXPECT_EQ(without_seconds(r.output), completed(row.messages, row.remap, row.wad, row.archive));
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(dir.exists(row.wad));
        // The transcript does not check the page itself. This row goes on with -wad and -pak, both
        // without values, and their return to the defaults must leave the page in p.html.
        if (row.arguments[0] == "-preview") {
            EXPECT_TRUE(dir.exists("p.html")) << "an option after -preview changed its file";
        }
    }
}

// Nothing follows -palette here, so there is no next argument to examine, and re-colouring must be
// on all the same. The earlier -wad value has to survive the fallback of another option.
TEST(CommandLine, PaletteAsTheLastArgumentStillRemapsWithTheDefaultPalette)
{
    ScratchDir dir;
    prepare(dir);
    RunResult r = run_texmill(dir, {"-wad", "out.wad", "-palette"});
    EXPECT_EQ(without_seconds(r.output),
              completed("wad filename set to: 'out.wad'\n"
                        "no palette filename given for -palette, using default: 'palette.lmp'\n",
                        true, "out.wad"));
    EXPECT_EQ(r.exit_status, 0);
}

// A bare option does not keep its earlier value: "-wad other.wad" followed by -wad gives
// quake2.wad, and "-split 3" followed by -split gives a single file.
TEST(CommandLine, AnOptionWithoutItsValueReturnsToTheDefault)
{
    ScratchDir dir;
    prepare(dir);
    RunResult r = run_texmill(dir, {"-wad", "other.wad", "-split", "3", "-wad", "-split"});
    EXPECT_EQ(without_seconds(r.output),
              completed("wad filename set to: 'other.wad'\n"
                        "wad split into: 3 files\n"
                        "no wad filename given for -wad, using default: 'quake2.wad'\n"
                        "no number given for -split, using default: 1\n",
                        false, "quake2.wad"));
    EXPECT_TRUE(dir.exists("quake2.wad"));
    // Each absent file stands for one value that was not reset: other.wad for the name,
    // quake2a.wad for the split into 3.
    EXPECT_FALSE(dir.exists("other.wad"));
    EXPECT_FALSE(dir.exists("quake2a.wad"));
}

TEST(CommandLine, AnEmptyArchivePathIsAValueAndFailsWhenOpened)
{
    ScratchDir dir;
    // The palette has to be there although the run fails: it is loaded before the archive is
    // opened, and the expected output contains that step.
    prepare(dir);
    RunResult r = run_texmill(dir, {"-pak", ""});
    // The path is echoed and used as given. Only a missing argument brings in pak0.pak, so the run
    // ends at the archive with status 1 instead of reading the prepared default.
    EXPECT_EQ(r.output, run_start("pak filename set to: ''\n") +
                            "loading Quake2 palette\nError: cannot access \n");
    EXPECT_EQ(r.exit_status, 1);
}

// Settings echoed before the bad argument stay in the output, and the first bad argument ends the
// reading: "foo -x" reports the command line, not the unknown option.
TEST(CommandLine, BadArgumentsPrintTheUsageBlockAndStop)
{
    // One character above the limit; the test of a 255-character path below holds the other side
    // of it.
    const std::string long_path(256, 'p');
    struct Row {
        std::vector<std::string> arguments;
        std::string messages;  // up to and including the error line
    };
    // Option names match in full and by case, so -pal and -PAK are unknown. Here 0 is refused, and
    // with it "abc" and "x", which read as 0. 4294967297 would wrap to 1, a valid split, in 32
    // bits, and 2147483648 is one above the largest int32_t. The space in " -3" keeps the dash
    // from coming first, where it would mark an option.
    const Row rows[] = {
        {{"-x"}, "Error: unknown option \"-x\"\n\n"},
        {{"-PAK", "x.pak"}, "Error: unknown option \"-PAK\"\n\n"},
        {{"-pal", "p.lmp"}, "Error: unknown option \"-pal\"\n\n"},
        {{"foo", "-x"}, "Error: bad command line\n"},
        {{"-nogray", "foo"}, "special processing for pure grays disabled\nError: bad command line\n"},
        {{"-split", "0"}, "Error: invalid value for -split: '0'\n\n"},
        {{"-split", "abc"}, "Error: invalid value for -split: 'abc'\n\n"},
        {{"-split", " -3"}, "Error: invalid value for -split: ' -3'\n\n"},
        {{"-split", "4294967297"}, "Error: invalid value for -split: '4294967297'\n\n"},
        {{"-threads", "0"}, "Error: invalid value for -threads: '0'\n\n"},
        {{"-threads", "x"}, "Error: invalid value for -threads: 'x'\n\n"},
        {{"-brights", " -1"}, "Error: invalid value for -brights: ' -1'\n\n"},
        {{"-brights", "2147483648"}, "Error: invalid value for -brights: '2147483648'\n\n"},
        {{"-pak", long_path}, "Error: filename too long for -pak (255 characters at most)\n\n"},
        {{"-palette", long_path},
         "Error: filename too long for -palette (255 characters at most)\n\n"},
        {{"-wad", long_path}, "Error: filename too long for -wad (255 characters at most)\n\n"},
    };
    for (const Row& row : rows) {
        std::string joined;
        // Cut to 20 characters so that the 256-character paths do not flood the trace.
        for (const auto& a : row.arguments) joined += "[" + a.substr(0, 20) + "]";
        SCOPED_TRACE(joined);
        ScratchDir dir;
        prepare(dir);
        RunResult r = run_texmill(dir, row.arguments);
        // The settings heading is expected even when the very first argument is bad and no setting
        // has been echoed.
        EXPECT_EQ(r.output, banner() + "----- Settings -----\n" + row.messages + usage_block() +
                                "Run 'texmill --help' for every option.\n");
        EXPECT_EQ(r.exit_status, 1);
        // The directory is complete, so a run that carried on past the error would succeed and
        // leave its WAD here.
        EXPECT_FALSE(dir.exists("quake2.wad"));
        EXPECT_FALSE(dir.exists("mips.tmp"));
    }
}

// The path is a single name, and on Linux 255 bytes is also the longest name a directory entry can
// have. A temporary name made by lengthening it could not be created there.
TEST(CommandLine, A255CharacterPathIsAccepted)
{
    ScratchDir dir;
    prepare(dir);
    const std::string path(255, 'w');
    RunResult r = run_texmill(dir, {"-wad", path});
    EXPECT_EQ(without_seconds(r.output), completed("wad filename set to: '" + path + "'\n", false, path));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(dir.exists(path));
}

// Arguments are handled from left to right here: the -pak before -? is echoed, the unknown -x
// after it is not reported. No files are prepared, as the run must end before it needs them.
TEST(CommandLine, QuestionMarkPrintsTheUsageAndSucceeds)
{
    ScratchDir dir;
    RunResult r = run_texmill(dir, {"-pak", "x.pak", "-?", "-x"});
    EXPECT_EQ(r.output, banner() + "----- Settings -----\npak filename set to: 'x.pak'\n" +
                            usage_block());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(dir.files().empty());
}

TEST(CommandLine, VersionPrintsTheVersionAlone)
{
    // Unlike -?, --version suppresses what stands before it as well: the second list expects no
    // banner, no heading and no echo of -pak, so the option has to be found before anything is
    // printed.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--version"}, {"-pak", "x.pak", "--version"}, {"--version", "-x"}}) {
        // The lists have 1, 3 and 2 arguments, so the count alone tells them apart in a failure.
        SCOPED_TRACE(arguments.size());
        ScratchDir dir;
        RunResult r = run_texmill(dir, arguments);
        EXPECT_EQ(r.output, "texmill 1.3\nLicense GPL-3.0-or-later\n");
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(dir.files().empty());
    }
}

TEST(CommandLine, HelpListsEveryOptionWhereverItStands)
{
    // The text is compared byte for byte, line breaks included. The defaults it names also appear
    // in the messages of the option table above, so a changed default has to be changed in both.
    const std::string help =
        "Options:\n"
        "  -pak PATH        the input (default pak0.pak): a PAK archive, a ZIP or .pk3, a 7z or\n"
        "                   tar archive, or a folder; a game folder such as baseq2 is read with\n"
        "                   its pak0.pak to pak9.pak and .pk3 files, as the game loads them;\n"
        "                   a WAD2 or WAD3 file or a Quake 1 or Half-Life map, alone or inside\n"
        "                   any of these, gives its textures in their own palettes\n"
        "  -palette [PATH]  re-colour into this palette (default palette.lmp): 768 bytes of red,\n"
        "                   green, blue, a PCX file, or a JASC or GIMP palette; without it the\n"
        "                   textures keep the game palette (Q2pal.lmp, or pics/colormap.pcx of\n"
        "                   the input); with -quake2, the palette of Quake 1 textures\n"
        "  -wad [PATH]      the output file (default quake2.wad); split files take a letter\n"
        "                   before its extension: quake2a.wad, quake2b.wad, ...\n"
        "  -brights [N]     with -palette: keep the top N colours, the fullbrights, out of the\n"
        "                   textures (default 32)\n"
        "  -split [N]       write up to N files of about equal size, 1 to 26 (default 1)\n"
        "  -dirname         keep each texture's directory in its name (default: the name alone)\n"
        "  -nogray          with -palette: let pure grays take any colour (default: grays\n"
        "                   stay gray)\n"
        "  -quake1          names for Quake 1: liquids, skies, animations, 15 characters, unique;\n"
        "                   textures whose sides are not multiples of 16 are left out; skies\n"
        "                   made 256 x 128; with -palette, light textures take fullbrights\n"
        "  -halflife        WAD3 files for Half-Life: every texture with its own palette (the\n"
        "                   game's, lossless, or with -palette the new one), names for\n"
        "                   Half-Life, and a .rad list of the light textures beside them\n"
        "  -perceptual      with -palette: the nearest colours by CIEDE2000 (default: by squared\n"
        "                   RGB)\n"
        "  -dither          with -palette: re-colour by error diffusion (default: each pixel to\n"
        "                   its nearest colour)\n"
        "  -preview [PATH]  write a page of every texture before and after (default\n"
        "                   preview.html)\n"
        "  -threads [N]     work on textures in N threads, 1 to 64 (default: as many as the\n"
        "                   processors the run may use); the output is the same for any N\n"
        "  -quake2 [FOLDER] WAL files for Quake II instead of WAD files: FOLDER/textures/SET/\n"
        "                   NAME.wal (default baseq2), or one .pk3, .zip or .pak file; textures\n"
        "                   re-coloured into the Quake II palette, surfaces from their names\n"
        "  -images [FOLDER] 8-bit PNG images instead of WAD files: FOLDER/NAME.png (default\n"
        "                   images), with -dirname FOLDER/SET/NAME.png, each in the palette its\n"
        "                   lump would carry; a Quake II texture's surface in NAME.wal_json\n"
        "  -mips            with -images: mip levels 1 to 3 too, as NAME.mip1.png to NAME.mip3.png\n"
        "  -skies [FOLDER]  write the input's skyboxes (env/NAME + rt, bk, lf, ft, up, dn) as\n"
        "                   FOLDER/gfx/env/NAMErt.tga and so on (default skies)\n"
        "  -?               print the usage\n"
        "  -h, -help, --help  print this help\n"
        "  --version        print the version\n";
    // The last two lists show that help wins from any position: -dirname before it is not echoed,
    // and even the unknown -x before -h gives no error and exit status 0.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"-help"}, {"-dirname", "--help", "-x"}, {"-x", "-h"}}) {
        SCOPED_TRACE(arguments.size());
        ScratchDir dir;
        RunResult r = run_texmill(dir, arguments);
        EXPECT_EQ(r.output, banner() + usage_block() + help);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_TRUE(dir.files().empty());
    }
}
