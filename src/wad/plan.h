// Which consecutive textures of the registry go into which output file.
#pragma once

#include "formats/wad.h"
#include "ground/settings.h"
#include "wad/layout.h"

#include <cstdint>

// What a file holds besides its textures and its directory: the header, and in WAD2 the
// palette lump.
inline int32_t file_overhead(wad::Format format)
{
    return wad::HeaderSize + (format == wad::Format::Wad2 ? wad::PaletteLumpSize : 0);
}

struct WadFilePlan {
    int32_t first_index;       // registry index of the file's first texture
    int32_t texture_count;
    int32_t directory_offset;  // the overhead + the file's lump sizes
    int32_t base_offset;       // lump sizes of all textures in earlier files
    int32_t lump_count;        // the textures, and in WAD2 the palette
    char name[MaxPathLength + 2];  // the output path, with a letter added when split
};

// The output path with the letter 'a' + index before the extension of its file name
// (quake2.wad -> quake2a.wad, x.wad3 -> xa.wad3); a name without one takes the letter at its end
// (out/quake2 -> out/quake2a).
void letter_name(const char* output_path, int index, char (&name)[MaxPathLength + 2]);

// Plans at most settings.output_file_count files of about equal size from the lumps of the
// layout; returns how many.
int plan_output_files(const OutputLayout& layout, const Settings& settings,
                      WadFilePlan (&plans)[MaxOutputFiles]);
