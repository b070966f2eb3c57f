// Writes the planned WAD2 or WAD3 files from the staging file.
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
// The records of the textures in flight, with the lumps made from them, take turns in this
// much room: a few large textures, or many small ones, so that workers stay busy while the
// writer waits for a slow one. Less when each lump takes little time, or when someone watches
// whose own room for each texture bounds the textures in flight too; never less than a quarter.
inline constexpr std::size_t RecordRingSize = std::size_t{4} << 20;
static_assert(RecordRingSize / 4 >= 2 * RecordCapacity + 4096);  // the largest record and its lump

// Told of every file and texture as it is written (the preview page). On the writer's thread:
// a file begun; texture `index` about to go to the workers in `slot` (false when the
// observer has no room for it until the oldest texture in flight is written); texture `index`
// written; a file finished with its size. On worker `worker` (0 to the run's threads - 1),
// while the texture is in `slot` (0 to slots_for_threads - 1): its lump made, beside its record
// as staged (game colours). A slot holds one texture from its queued to its written call.
struct WadObserver {
    void* context;
    void (*file_started)(void* context, const WadFilePlan& plan);
    bool (*texture_queued)(void* context, int32_t slot, int32_t index);
    void (*texture_made)(void* context, int32_t worker, int32_t slot, int32_t index,
                         const uint8_t* record, const uint8_t* lump);
    void (*texture_written)(void* context, int32_t slot, int32_t index);
    void (*file_finished)(void* context, const WadFilePlan& plan, int64_t size);
};

// What the writer works with, all owned by the run.
struct WadOutput {
    const Settings& settings;  // among them the threads that make lumps
    const TextureRegistry& registry;  // the staged records, with their final names
    const OutputLayout& layout;       // the lumps
    const Palette& target_palette;
    const Recolourer& recolourer;  // its tables; the writer gives each worker its own room
    InputStream& staging;          // read once across all files
    const StreamMemory& memory;    // output buffer
    const WadObserver* observer;   // null unless someone watches
    LightList* lights;             // the light list's colours, noted as lumps are made; or null
    const SourcePalettes* palettes;  // the textures' own, which WAD3 lumps carry without re-colouring
};

// Claims every planned file as an output of the run (fatal when one would replace a file the
// run reads or another output).
void claim_output_files(RunFiles& files, const WadFilePlan* plans, int file_count);

// Writes the first `file_count` plans in order. Classic runs stream the staging file through
// the output buffer, re-coloured there by the table; when the names were decided after staging,
// when a lump is not its staged record, when re-colouring needs whole levels or another table
// for some textures, or when someone watches, each record is read on its own and made into its
// lump by the settings' threads, a few textures ahead of the writing, which keeps the order of
// the lumps: the bytes do not depend on the number of threads.
void write_output_files(WadOutput& output, const WadFilePlan* plans, int file_count);
