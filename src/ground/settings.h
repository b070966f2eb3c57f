// The run's settings, read once from the command line and only read by every later stage.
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
inline constexpr const char* DefaultSkiesPath = "skies";
inline constexpr const char* DefaultQuake2Path = "baseq2";
inline constexpr const char* DefaultImagesPath = "images";
inline constexpr int32_t DefaultFullbrightCount = 32;
inline constexpr int32_t DefaultOutputFileCount = 1;

struct Settings {
    char archive_path[MaxPathLength + 1];
    char palette_path[MaxPathLength + 1];
    char output_path[MaxPathLength + 1];
    char preview_path[MaxPathLength + 1];
    char skies_path[MaxPathLength + 1];
    char quake2_path[MaxPathLength + 1];  // the folder, ZIP or PAK the WAL files go to
    char images_path[MaxPathLength + 1];  // the folder the images go to
    int32_t fullbright_count;
    int32_t output_file_count;
    int32_t threads;       // that make lumps and the page's tiles, 1 to 64 ("-threads")
    bool remap;            // a new palette is used ("-palette")
    bool gray_preference;  // pure grays map to pure grays (off with "-nogray")
    bool directory_names;  // texture directories stay in the names ("-dirname")
    bool quake1;           // names, liquids, skies and animations for Quake 1 ("-quake1")
    bool perceptual;       // nearest colours by CIEDE2000 ("-perceptual", with "-palette")
    bool dither;           // error diffusion ("-dither", with "-palette")
    bool preview;          // a page of every texture ("-preview")
    bool skies;            // the input's skyboxes as TGA files ("-skies")
    bool halflife;         // WAD3 files and names for Half-Life ("-halflife")
    bool quake2;           // WAL files for Quake II instead of WAD files ("-quake2")
    bool images;           // PNG images instead of WAD files ("-images")
    bool mips;             // with "-images", mip levels 1 to 3 as images too ("-mips")
};

// Are the names made for a game's tools ("-quake1" or "-halflife"), after the walk?
inline bool names_for_a_game(const Settings& settings)
{
    return settings.quake1 || settings.halflife;
}

// Do "-perceptual" and "-dither" act: with a new palette ("-palette"), or into WALs ("-quake2")?
inline bool colour_options_act(const Settings& settings)
{
    return settings.remap || settings.quake2;
}

// The settings of a run without arguments (as many threads as the run has processors).
Settings default_settings();

// Copies `path` into a path field, cut to MaxPathLength characters.
void store_path(char (&field)[MaxPathLength + 1], const char* path);
