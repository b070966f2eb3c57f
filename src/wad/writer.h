// Writes the planned WAD2 files from the staging file.
#pragma once

#include "names/registry.h"
#include "extract/staging.h"
#include "palette/dither.h"
#include "palette/palette.h"
#include "palette/remap.h"
#include "wad/plan.h"

// The remap table taken two bytes at a time: pairs[a | b << 8] is map[a] | map[b] << 8.
struct PairMap {
    uint16_t pairs[65536];
};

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

// Buffers and tables the writer works with, allocated once by the run.
struct WadOutput {
    const TextureRegistry& registry;
    const Palette& target_palette;
    const RemapTable* remap;  // null when the pixels are copied unchanged
    InputStream& staging;        // read once across all files
    const StreamMemory& memory;  // output buffer
    PairMap& pair_map;           // the remap table two bytes at a time
    // Classic runs stream the staged bytes through the output buffer; otherwise each record is
    // read on its own into `record` (RecordCapacity bytes), given the name of its lump entry,
    // re-coloured and written.
    bool per_texture;
    uint8_t* record;
    // When dithering (per texture only): the ditherer, and room for one level's game pixels
    // (MaxTexturePixels bytes).
    Ditherer* ditherer;
    uint8_t* level;
    const WadObserver* observer;  // null unless someone watches (per texture only)
};

// Removes a partly written file so that nothing corrupt is left, but never anything that is not
// a plain file (a device such as /dev/full, a pipe, a directory).
void remove_partial_file(const char* name);

// Is `path` the same file as one of the run's inputs (the archive, a palette, the staging file)?
bool names_an_input(const char* path, const Settings& settings);

// Fatal when a planned output file is the same file as one of the run's inputs.
void check_outputs_spare_inputs(const WadFilePlan* plans, int file_count, const Settings& settings);

// Writes the first `file_count` plans in order.
void write_output_files(WadOutput& output, const WadFilePlan* plans, int file_count);

// Writes one file: header, its textures from the staging file, the palette and the directory.
void write_wad_file(WadOutput& output, const WadFilePlan& plan);
