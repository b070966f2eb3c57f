// Writes the planned WAD2 files from the staging file.
#pragma once

#include "extract/staging.h"
#include "ground/files.h"
#include "ground/settings.h"
#include "names/registry.h"
#include "palette/palette.h"
#include "wad/layout.h"
#include "wad/light_list.h"
#include "wad/plan.h"
#include "wad/recolour.h"

// One staged record: the header and the largest texture's four levels.
inline constexpr std::size_t RecordCapacity = wad::TextureHeaderSize + TexturePixelCapacity;

// Told of every file and texture as it is written (the preview page): a file begun, a texture's
// record as staged (game colours) and as written, a file finished with its size.
struct WadObserver {
    void* context;
    void (*file_started)(void* context, const WadFilePlan& plan);
    void (*texture_read)(void* context, int32_t index, const uint8_t* record);
    void (*texture_written)(void* context, int32_t index, const uint8_t* record);
    void (*file_finished)(void* context, const WadFilePlan& plan, int64_t size);
};

// What the writer works with, all owned by the run.
struct WadOutput {
    const Settings& settings;
    const TextureRegistry& registry;  // the staged records, with their final names
    const OutputLayout& layout;       // the lumps
    const Palette& target_palette;
    Recolourer& recolourer;
    InputStream& staging;        // read once across all files
    const StreamMemory& memory;  // output buffer
    uint8_t* record;             // RecordCapacity bytes each, when textures are written one at
    uint8_t* lump;               // a time: the staged record and a rebuilt lump
    const WadObserver* observer;  // null unless someone watches
    LightList* lights;            // the light list's colours, noted as lumps are made; or null
};

// Claims every planned file as an output of the run (fatal when one would replace a file the
// run reads or another output).
void claim_output_files(RunFiles& files, const WadFilePlan* plans, int file_count);

// Writes the first `file_count` plans in order. Classic runs stream the staging file through
// the output buffer, re-coloured there by the table; when the names were decided after staging,
// when a lump is not its staged record, when re-colouring needs whole levels or another table
// for some textures, or when someone watches, each record is read on its own, made into its
// lump and written.
void write_output_files(WadOutput& output, const WadFilePlan* plans, int file_count);
