// Writes the accepted textures as 8-bit palette PNG images ("-images FOLDER") instead of WAD
// files: each lump as the WAD files would hold it (re-coloured, renamed, a Quake 1 sky rebuilt)
// becomes FOLDER/PATH.png in the palette the lump carries, index 255 see-through in a texture
// whose name starts with '{'; with "-mips" its levels 1 to 3 become PATH.mip1.png to
// PATH.mip3.png; a Quake II texture's surface goes into PATH.wal_json (ericw-tools' form).
#pragma once

#include "extract/staging.h"
#include "ground/files.h"
#include "ground/settings.h"
#include "names/images.h"
#include "names/registry.h"
#include "palette/source_palettes.h"
#include "wad/layout.h"
#include "wad/recolour.h"
#include "wad/writer.h"

#include <cstdint>
#include <string>

// What the writer works with, all owned by the run.
struct ImageOutput {
    const Settings& settings;
    const TextureRegistry& registry;
    const OutputLayout& layout;
    const ImageNames& names;
    const Recolourer& recolourer;
    const Palette& target_palette;   // the palette a WAD2 file would carry
    const SourcePalettes& palettes;  // the textures' own, which a WAD3 lump keeps without re-colouring
    InputStream& staging;
    const WadObserver* observer;  // the page, told of the images as of one file's lumps; or null
};

// Before anything is written: the first file the writer would write that replaces a file the
// run reads, into `refused`; false when there is none.
bool image_output_replaces_input(const ImageOutput& output, RunFiles& files, std::string& refused);

// Writes every texture in the registry's order (a texture whose path would leave the folder is
// skipped with a warning) and prints "textures written to FOLDER: N". Each file is moved into
// place only when complete: a failure leaves none half written, and the error says how many
// textures were written before it.
void write_image_files(const ImageOutput& output);
