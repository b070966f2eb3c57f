// The run's settings, read once from the command line and only read afterwards.
#pragma once

#include <cstdint>

// Longest path the settings hold; each path field keeps a terminator after it.
inline constexpr int MaxPathLength = 255;
// Output files are lettered a to z.
inline constexpr int32_t MaxOutputFiles = 26;

inline constexpr const char* DefaultArchivePath = "pak0.pak";
inline constexpr const char* DefaultPalettePath = "palette.lmp";
inline constexpr const char* DefaultOutputPath = "quake2.wad";
inline constexpr const char* DefaultPreviewPath = "preview.html";
inline constexpr int32_t DefaultFullbrightCount = 32;
inline constexpr int32_t DefaultOutputFileCount = 1;

struct Settings {
    char archive_path[MaxPathLength + 1];
    char palette_path[MaxPathLength + 1];
    char output_path[MaxPathLength + 1];
    char preview_path[MaxPathLength + 1];
    int32_t fullbright_count;
    int32_t output_file_count;
    bool remap;            // a new palette is used ("-palette")
    bool gray_preference;  // pure grays map to pure grays (off with "-nogray")
    bool directory_names;  // texture directories stay in the names ("-dirname")
    bool quake1;           // names, liquids, skies and animations for Quake 1 ("-quake1")
    bool perceptual;       // nearest colours by CIEDE2000 ("-perceptual", with "-palette")
    bool dither;           // error diffusion ("-dither", with "-palette")
    bool preview;          // a page of every texture ("-preview")
};

// The settings of a run without arguments.
Settings default_settings();

// Reads a decimal integer the way the command line does: leading white space, one optional
// sign, then digits up to the first non-digit; text without digits reads as 0. Returns false
// when the number does not fit in a signed 32-bit integer.
bool read_number(const char* text, int32_t* value);

// Fills the settings from the arguments after the program name (argc counts the program name),
// printing each setting as it is taken. Bad arguments end the run through the usage block.
Settings parse_settings(int argc, const char* const* argv);

// Prints the usage block and ends the run with the given exit status.
[[noreturn]] void print_usage(int exit_status);

// Prints the usage block and a line for each option it does not show, and ends the run with
// ExitSuccess.
[[noreturn]] void print_help();
