#include "command/command_line.h"

#include "ground/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[noreturn]] void refuse_value(const char* option, const char* value)
{
    std::printf("Error: invalid value for %s: '%s'\n\n", option, value);
    print_usage(ExitFailure);
}

// The path value of a path option; refuses one that does not fit the settings.
const char* path_value(const char* option, const char* value)
{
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
    const char* word = option + 1;
    if (value != nullptr) {
        store_path(field, path_value(option, value));
        std::printf("%s filename set to: '%s'\n", word, field);
        return true;
    }
    store_path(field, default_path);
    std::printf("no %s filename given for %s, using default: '%s'\n", word, option, default_path);
    return false;
}

int32_t number_value(const char* option, const char* value, int32_t lowest)
{
    int32_t number = 0;
    if (!read_number(value, &number) || number < lowest) refuse_value(option, value);
    return number;
}

}  // namespace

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
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

Settings parse_settings(int argc, const char* const* argv)
{
    Settings settings = default_settings();
    if (argc > 1) std::printf("----- Settings -----\n");

    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        // The next argument is this option's value unless it is missing or starts with '-'.
        const bool has_value = i + 1 < argc && argv[i + 1][0] != '-';
        const char* value = has_value ? argv[i + 1] : nullptr;

        if (std::strcmp(option, "-pak") == 0) {
            if (take_path(option, value, settings.archive_path, DefaultArchivePath)) ++i;
        } else if (std::strcmp(option, "-palette") == 0) {
            settings.remap = true;
            if (take_path(option, value, settings.palette_path, DefaultPalettePath)) ++i;
        } else if (std::strcmp(option, "-wad") == 0) {
            if (take_path(option, value, settings.output_path, DefaultOutputPath)) ++i;
        } else if (std::strcmp(option, "-preview") == 0) {
            settings.preview = true;
            if (take_path(option, value, settings.preview_path, DefaultPreviewPath)) ++i;
        } else if (std::strcmp(option, "-brights") == 0) {
            if (has_value) {
                settings.fullbright_count = number_value(option, value, 0);
                std::printf("number of fullbrights set to: %d\n", settings.fullbright_count);
                ++i;
            } else {
                settings.fullbright_count = DefaultFullbrightCount;
                std::printf("no number given for -brights, using default: %d\n",
                            DefaultFullbrightCount);
            }
        } else if (std::strcmp(option, "-split") == 0) {
            if (has_value) {
                int32_t count = number_value(option, value, 1);
                settings.output_file_count = count > MaxOutputFiles ? MaxOutputFiles : count;
                std::printf("wad split into: %d files\n", settings.output_file_count);
                ++i;
            } else {
                settings.output_file_count = DefaultOutputFileCount;
                std::printf("no number given for -split, using default: %d\n",
                            DefaultOutputFileCount);
            }
        } else if (std::strcmp(option, "-nogray") == 0) {
            settings.gray_preference = false;
            std::printf("special processing for pure grays disabled\n");
        } else if (std::strcmp(option, "-dirname") == 0) {
            settings.directory_names = true;
            std::printf("texture dirs included in texture names\n");
        } else if (std::strcmp(option, "-quake1") == 0) {
            settings.quake1 = true;
            std::printf("texture names made for Quake 1\n");
        } else if (std::strcmp(option, "-perceptual") == 0) {
            settings.perceptual = true;
            std::printf("nearest colours chosen by CIEDE2000\n");
        } else if (std::strcmp(option, "-dither") == 0) {
            settings.dither = true;
            std::printf("colours dithered by error diffusion\n");
        } else if (std::strcmp(option, "-?") == 0) {
            print_usage(ExitSuccess);
        } else if (std::strcmp(option, "--help") == 0) {
            print_help();
        } else {
            if (option[0] == '-')
                std::printf("Error: unknown option \"%s\"\n\n", option);
            else
                std::printf("Error: bad command line\n");
            print_usage(ExitFailure);
        }
    }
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

void print_usage(int exit_status)
{
    print_usage_block();
    std::fflush(stdout);
    std::exit(exit_status);
}

void print_help()
{
    print_usage_block();
    std::printf("  -quake1      Quake 1 names: liquids, skies, animations, 15 characters, unique\n"
                "  -perceptual  with -palette: nearest colours by CIEDE2000\n"
                "  -dither      with -palette: re-colour by error diffusion\n"
                "  -preview     [previewfilename] write a page of every texture (preview.html)\n"
                "  --help       print this help\n"
                "  --version    print the version\n");
    std::fflush(stdout);
    std::exit(ExitSuccess);
}
