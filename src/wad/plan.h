// Which consecutive textures of the registry go into which output file.
#pragma once

#include "formats/wad.h"
#include "ground/settings.h"
#include "wad/layout.h"

#include <cstdint>

// Header plus palette lump: what a file holds besides its textures and its directory.
inline constexpr int32_t FileOverhead = wad::HeaderSize + wad::PaletteLumpSize;

struct WadFilePlan {
    int32_t first_index;       // registry index of the file's first texture
    int32_t directory_offset;  // 12 + the file's lump sizes + 768
    int32_t base_offset;       // lump sizes of all textures in earlier files
    int32_t lump_count;        // textures in the file + 1 (the palette)
    char name[MaxPathLength + 2];  // the output path, with a letter added when split
};

// The output path with the letter 'a' + index before its four-character extension
// (quake2.wad -> quake2a.wad); a path shorter than four characters gets the letter at its end.
void letter_name(const char* output_path, int index, char (&name)[MaxPathLength + 2]);

// Plans at most settings.output_file_count files of about equal size from the lumps of the
// layout; returns how many.
int plan_output_files(const OutputLayout& layout, const Settings& settings,
                      WadFilePlan (&plans)[MaxOutputFiles]);
