/*
 * Turns the program's arguments into a filled Settings, or ends the run with help, a usage block
 * or an error. parse_settings starts from default_settings and offers each argument to the path,
 * number and flag takers in turn. Those write their fields through a reference and report whether
 * the following argument was consumed as a value. Only after the whole line is read are
 * conflicting options refused and idle ones warned about, so the order of options does not matter
 * for these checks. Errors end in print_usage, which exits the process, so the code behind an
 * error call needs no failure path.
 */
#include "command/command_line.h"

#include "ground/report.h"
#include "ground/workers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts the six characters that isspace accepts in the C locale, but without depending on the
// locale and without isspace's undefined behaviour for negative char values.
bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Being noreturn, this lets number_value go straight on to its return: a refused value cannot
// reach it.
[[noreturn]] void refuse_value(const char* option, const char* value)
{
    std::printf("Error: invalid value for %s: '%s'\n\n", option, value);
    print_usage(ExitFailure);
}

// The path value of a path option; refuses one that does not fit the settings.
const char* path_value(const char* option, const char* value)
{
    // The fields hold MaxPathLength + 1 bytes, the extra one for the terminator, so a path of
    // exactly MaxPathLength characters still passes. A longer one ends the run here, before
    // store_path is called, instead of being used in shortened form.
    if (std::strlen(value) > MaxPathLength) {
        std::printf("Error: filename too long for %s (%d characters at most)\n\n", option,
                    MaxPathLength);
        print_usage(ExitFailure);
    }
    return value;
}

// A path option ("-pak", "-palette", "-wad", "-preview") takes its value, or its default when
// it has none ("-pak" speaks of the "pak filename"). Returns whether the value was used up.
bool take_path(const char* option, const char* value, char (&field)[MaxPathLength + 1],
               const char* default_path)
{
    // Skips the dash, so that one string serves both as the option and as the word in the
    // messages: "-pak" gives "pak filename".
    const char* word = option + 1;
    if (value != nullptr) {
        store_path(field, path_value(option, value));
        std::printf("%s filename set to: '%s'\n", word, field);
        return true;
    }
    // With no value the field is still written, so a default given by naming the option replaces a
    // path set by an earlier use of the same option.
    store_path(field, default_path);
    std::printf("no %s filename given for %s, using default: '%s'\n", word, option, default_path);
    return false;
}

// Ends the run for a number that does not fit 32 bits or is below `lowest`. There is no upper
// bound here; callers that have one cut the result themselves.
int32_t number_value(const char* option, const char* value, int32_t lowest)
{
    int32_t number = 0;
    // A negative number can arrive despite the rule that a value does not start with '-': the
    // quoted argument " -5" starts with a space, is taken as a value, reads as -5 and is refused
    // by the lowest bound. Text without digits reads as 0, which passes for a lowest of 0 and is
    // refused for a lowest of 1.
    if (!read_number(value, &number) || number < lowest) refuse_value(option, value);
    return number;
}

}  // namespace

// Writes `value` only on success; on overflow the caller's variable keeps what it held. `text`
// must be a terminated string, since the terminator is what stops both scans.
bool read_number(const char* text, int32_t* value)
{
    const char* p = text;
    while (is_white_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate the magnitude in 64 bits and stop as soon as it cannot fit any more.
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    // The magnitude is kept positive and the sign applied at the end, which is why the limit is
    // one higher for negative numbers: "-2147483648" reaches 2147483648, equals its limit and is
    // negated in 64 bits before the cast, while the same digits without a sign are refused.
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Checking after each digit keeps the sum small: it is at most 2147483648 before a step,
        // so at most 21474836489 after it, far inside 64 bits however many digits follow.
        if (magnitude > limit) return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

namespace {

// The path options; false for another option. `used` tells whether the value was taken.
bool take_path_option(Settings& settings, const char* option, const char* value, bool& used)
{
    if (std::strcmp(option, "-pak") == 0) {
        used = take_path(option, value, settings.archive_path, DefaultArchivePath);
    } else if (std::strcmp(option, "-palette") == 0) {
        // Naming the option is what switches re-colouring on, with or without a path, so the
        // switch is set apart from the path.
        settings.remap = true;
        used = take_path(option, value, settings.palette_path, DefaultPalettePath);
    } else if (std::strcmp(option, "-wad") == 0) {
        used = take_path(option, value, settings.output_path, DefaultOutputPath);
    } else if (std::strcmp(option, "-preview") == 0) {
        settings.preview = true;
        used = take_path(option, value, settings.preview_path, DefaultPreviewPath);
    } else if (std::strcmp(option, "-quake2") == 0) {
        settings.quake2 = true;
        // Settled before the path is stored, because the next line picks between the checked value
        // and the default by it.
        used = value != nullptr;
        store_path(settings.quake2_path, used ? path_value(option, value) : DefaultQuake2Path);
        std::printf("textures written for Quake II under: '%s'\n", settings.quake2_path);
    } else if (std::strcmp(option, "-images") == 0) {
        settings.images = true;
        used = value != nullptr;
        store_path(settings.images_path, used ? path_value(option, value) : DefaultImagesPath);
        std::printf("textures written as images under: '%s'\n", settings.images_path);
    } else if (std::strcmp(option, "-skies") == 0) {
        settings.skies = true;
        used = value != nullptr;
        store_path(settings.skies_path, used ? path_value(option, value) : DefaultSkiesPath);
        std::printf("skyboxes written under: '%s'\n", settings.skies_path);
    } else {
        return false;
    }
    return true;
}

// The number options; false for another option.
bool take_number_option(Settings& settings, const char* option, const char* value, bool& used)
{
    // Set even when the option turns out not to be a number option; the caller looks at `used`
    // only after a taker has returned true.
    used = value != nullptr;
    if (std::strcmp(option, "-brights") == 0) {
        settings.fullbright_count = used ? number_value(option, value, 0) : DefaultFullbrightCount;
        if (used)
            std::printf("number of fullbrights set to: %d\n", settings.fullbright_count);
        else
            std::printf("no number given for -brights, using default: %d\n", DefaultFullbrightCount);
    } else if (std::strcmp(option, "-split") == 0) {
        const int32_t count = used ? number_value(option, value, 1) : DefaultOutputFileCount;
        // A count that is too high is lowered to the maximum rather than refused, and the message
        // below shows the lowered count. A count below 1 has already ended the run in
        // number_value.
        settings.output_file_count = count > MaxOutputFiles ? MaxOutputFiles : count;
        if (used)
            std::printf("wad split into: %d files\n", settings.output_file_count);
        else
            std::printf("no number given for -split, using default: %d\n", DefaultOutputFileCount);
    } else if (std::strcmp(option, "-threads") == 0) {
        // The processor count is asked for only when "-threads" comes without a number, and it
        // goes through the same cap as a number from the user.
        const int32_t count = used ? number_value(option, value, 1) : available_processors();
        settings.threads = count > MaxThreads ? MaxThreads : count;
        std::printf("threads: %d\n", settings.threads);
    } else {
        return false;
    }
    return true;
}

// The options without a value; false for another option.
bool take_flag(Settings& settings, const char* option)
{
    // One row per option: the matching row's value is stored in the bool member it points to. A
    // new flag needs only a row here and a line in the help.
    struct Flag {
        const char* option;
        bool Settings::*field;
        // Needed because "-nogray" turns a setting off, while the other rows turn theirs on.
        bool value;
        const char* message;
    };
    static constexpr Flag Flags[] = {
        {"-nogray", &Settings::gray_preference, false, "special processing for pure grays disabled"},
        {"-dirname", &Settings::directory_names, true, "texture dirs included in texture names"},
        {"-quake1", &Settings::quake1, true, "texture names made for Quake 1"},
        {"-perceptual", &Settings::perceptual, true, "nearest colours chosen by CIEDE2000"},
        {"-dither", &Settings::dither, true, "colours dithered by error diffusion"},
        {"-halflife", &Settings::halflife, true, "textures written for Half-Life (WAD3)"},
        {"-mips", &Settings::mips, true, "mip levels 1 to 3 written as images too"},
    };
    for (const Flag& flag : Flags)
        if (std::strcmp(option, flag.option) == 0) {
            // The member access binds tighter than the pointer-to-member operator, so this reads
            // as settings.*(flag.field).
            settings.*flag.field = flag.value;
            std::printf("%s\n", flag.message);
            return true;
        }
    return false;
}

bool is_help(const char* argument)
{
    return std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "-help") == 0 ||
           std::strcmp(argument, "--help") == 0;
}

// Options that act only with "-palette", when it is not given, and those that "-quake2" makes
// idle: a warning for each, in the order they first came. With "-quake2", "-perceptual" and
// "-dither" act without "-palette" (into the Quake II palette).
void warn_ineffective_options(const Settings& settings, int argc, const char* const* argv)
{
    struct Idle {
        const char* option;
        bool idle;  // until warned of
        const char* warning;
    };
    // "-quake2" counts as having a palette, which keeps the first two rows quiet when it is given.
    const bool no_palette = !settings.remap && !settings.quake2;
    // A row starts idle only if its condition holds, and the scan clears it after its warning, so
    // a repeated option is warned of once. "-wad", "-split" and "-brights" have two rows each, but
    // at most one can be idle: parse_settings has already refused "-quake2" together with
    // "-images".
    Idle options[] = {
        {"-perceptual", no_palette, "Warning: %s has no effect without -palette\n"},
        {"-dither", no_palette, "Warning: %s has no effect without -palette\n"},
        {"-wad", settings.quake2, "Warning: %s has no effect with -quake2\n"},
        {"-split", settings.quake2, "Warning: %s has no effect with -quake2\n"},
        {"-brights", settings.quake2, "Warning: %s has no effect with -quake2\n"},
        {"-wad", settings.images, "Warning: %s has no effect with -images\n"},
        {"-split", settings.images, "Warning: %s has no effect with -images\n"},
        {"-brights", settings.images, "Warning: %s has no effect with -images\n"},
        {"-mips", !settings.images, "Warning: %s has no effect without -images\n"},
    };
    // Walking the arguments on the outside gives the warnings in command line order. Values are
    // compared too, but cannot match: they do not start with '-', and the names in the table do.
    for (int i = 1; i < argc; ++i)
        for (Idle& o : options)
            if (o.idle && std::strcmp(argv[i], o.option) == 0) {
                warning(o.warning, o.option);
                o.idle = false;
            }
}

}  // namespace

Settings parse_settings(int argc, const char* const* argv)
{
    // Help is looked for in a pass of its own, so it wins even when a bad argument stands before
    // it, and no setting is printed first.
    for (int i = 1; i < argc; ++i)
        if (is_help(argv[i])) print_help();
    Settings settings = default_settings();
    if (argc > 1) std::printf("----- Settings -----\n");

    for (int i = 1; i < argc; ++i) {
        // For "-palette -wad out.wad", "-palette" sees "-wad", gets no value and falls back to its
        // default; the next round then takes "-wad" with out.wad.
        const char* option = argv[i];
        // The next argument is this option's value unless it is missing or starts with '-'.
        const char* value = i + 1 < argc && argv[i + 1][0] != '-' ? argv[i + 1] : nullptr;
        bool used = false;
        if (take_path_option(settings, option, value, used) ||
            take_number_option(settings, option, value, used)) {
            // Steps over the consumed value, which would otherwise be read as an option in the
            // next round.
            if (used) ++i;
        } else if (std::strcmp(option, "-?") == 0) {
            // Unlike the help options, this acts only when the loop reaches it, so a bad argument
            // before it is reported instead.
            print_usage(ExitSuccess);
        } else if (!take_flag(settings, option)) {
            // A word without a dash gets here when no option took it, for instance "x" in "-mips
            // x", as flags leave the next argument alone.
            if (option[0] == '-')
                std::printf("Error: unknown option \"%s\"\n\n", option);
            else
                std::printf("Error: bad command line\n");
            print_usage(ExitFailure);
        }
    }
    if (settings.halflife && settings.quake1) {
        std::printf("Error: -halflife and -quake1 exclude each other\n\n");
        print_usage(ExitFailure);
    }
    // The message names just one partner, the first that is set in the order tested. "-quake1"
    // with "-halflife" cannot occur here, since the check above has ended that run.
    if (settings.quake2 && (settings.quake1 || settings.halflife || settings.images)) {
        std::printf("Error: -quake2 and %s exclude each other\n\n",
                    settings.quake1 ? "-quake1" : settings.halflife ? "-halflife" : "-images");
        print_usage(ExitFailure);
    }
    // Comes before the warnings about idle options, so that the choice is already made when they
    // are raised.
    keep_warning_log(settings.preview);
    warn_ineffective_options(settings, argc, argv);
    // Images keep the fullbrights as WAD files do by default: "-brights" is idle with them.
    if (settings.images) settings.fullbright_count = DefaultFullbrightCount;
    return settings;
}

namespace {

void print_usage_block()
{
    std::printf("Usage: TEXMILL.EXE [-pak pakfilename] [-palette palettefilename]\n"
                "                   [-wad wadfilename] [-brights #fullbrights]\n"
                "                   [-split #wads] [-dirname] [-nogray] [-?]\n\n");
}

}  // namespace

// Shared by "-?" and the error paths. The hint about the full help is left out on success, and
// std::exit means that destructors of the callers' local objects do not run.
void print_usage(int exit_status)
{
    print_usage_block();
    if (exit_status != ExitSuccess) std::printf("Run 'texmill --help' for every option.\n");
    std::fflush(stdout);
    std::exit(exit_status);
}

void print_help()
{
    print_usage_block();
    // The text is itself the printf format, so a percent sign added to it has to be doubled.
    std::printf(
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
        "  --version        print the version\n");
    std::fflush(stdout);
    std::exit(ExitSuccess);
}
