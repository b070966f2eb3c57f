#include "run/run.h"

#include "command/command_line.h"
#include "extract/wal_reader.h"
#include "extract/staging.h"
#include "input/input.h"
#include "palette/dither.h"
#include "palette/palette.h"
#include "palette/remap.h"
#include "preview/preview.h"
#include "names/final.h"
#include "names/registry.h"
#include "ground/report.h"
#include "ground/settings.h"
#include "wad/plan.h"
#include "wad/writer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

namespace {

// Everything the run keeps from start to end, allocated once.
struct RunState {
    Palette game_palette;
    Palette target_palette;
    RemapTable remap_table;
    ChecksumTable checksums;
    TextureRegistry registry;
    Texture texture;
    uint8_t columns[MaxTexturePixels];
    WadFilePlan plans[MaxOutputFiles];
    PairMap pair_map;
    Quake1Names quake1_names;
    uint8_t record[RecordCapacity];
    uint8_t entry[TextureEntryCapacity];  // an entry of a ZIP or another archive
    FolderMemory folders;
    Ditherer ditherer;
    uint8_t level[MaxTexturePixels];  // one level's game pixels, when dithering
    Preview preview;
};

// The preview page watches the writer.
const WadObserver PreviewObserver = {
    nullptr,
    [](void* p, const WadFilePlan& plan) { preview_file_started(*static_cast<Preview*>(p), plan); },
    [](void* p, int32_t index, const uint8_t* record) {
        preview_texture_read(*static_cast<Preview*>(p), index, record);
    },
    [](void* p, int32_t index, const uint8_t* record) {
        preview_texture_written(*static_cast<Preview*>(p), index, record);
    },
    [](void* p, const WadFilePlan& plan, int64_t size) {
        preview_file_finished(*static_cast<Preview*>(p), plan, size);
    },
};

bool names_staging_file(const char* path)
{
    std::error_code error;
    return std::filesystem::equivalent(path, StagingPath, error);
}

}  // namespace

int run(int argc, const char* const* argv)
{
    const std::time_t start = std::time(nullptr);
    // "--version" answers alone, whatever else the command line holds.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("texmill %s\n", TEXMILL_VERSION);
            std::fflush(stdout);
            return ExitSuccess;
        }
    std::printf("----- Texmill 1.3 by Halvern (Zorp!) -----\n");
    std::printf(" (use command line switch '-?' for options)\n\n");

    const Settings settings = parse_settings(argc, argv);
    std::printf("----- Working -----\n");

    // Every table is filled before it is read; only the registry's counters start at zero. Not
    // clearing the rest leaves the pages of unused capacity untouched.
    auto state = std::make_unique_for_overwrite<RunState>();
    state->registry.count = 0;
    state->registry.total_size = 0;
    state->registry.repeats = 0;
    keep_warning_log(settings.preview);
    load_palettes(settings, state->game_palette, state->target_palette,
                  {state->entry, TextureEntryCapacity});
    const bool dither = settings.remap && settings.dither;
    if (settings.remap) {
        std::printf("building color remapping table\n");
        state->remap_table =
            settings.perceptual
                ? build_perceptual_remap_table(state->game_palette, state->target_palette,
                                               settings.fullbright_count, settings.gray_preference)
                : build_remap_table(state->game_palette, state->target_palette,
                                    settings.fullbright_count, settings.gray_preference);
        if (dither)
            prepare_ditherer(state->ditherer, state->game_palette, state->target_palette,
                             settings.fullbright_count, settings.gray_preference,
                             settings.perceptual);
    }
    state->checksums = build_checksum_table();

    // One buffer writes the staging file, and then each output file, into which the staging
    // file is read back.
    const StreamMemory write_memory = allocate_stream_memory();

    Input input = open_input(settings.archive_path);
    if (names_staging_file(settings.archive_path))
        fatal("Error: %s is the temp file %s\n", settings.archive_path, StagingPath);
    StagingLock lock;
    lock_staging(lock);
    OutputStream staging;
    create_staging(staging, write_memory);
    Registration registration{settings, state->checksums, state->registry, staging, state->columns};
    const int32_t found = walk_archive(input, state->entry, state->folders, state->texture,
                                       settings.quake1,
                                       [&](const ArchiveEntry& entry, const Texture& texture) {
                                           register_texture(registration, entry, texture);
                                       });
    close_staging(staging);
    decide_final_names(state->registry, settings, state->quake1_names);

    const int file_count = plan_output_files(state->registry, settings, state->plans);
    check_outputs_spare_inputs(state->plans, file_count, settings);
    WadObserver observer = PreviewObserver;
    if (settings.preview) {
        check_preview_spares_files(settings, state->plans, file_count);
        open_preview(state->preview, settings, state->registry, state->game_palette,
                     state->target_palette, settings.remap,
                     settings.quake1 ? &state->quake1_names : nullptr, found);
        observer.context = &state->preview;
    }
    InputStream staged;
    WadOutput output{state->registry, state->target_palette,
                     settings.remap ? &state->remap_table : nullptr, staged, write_memory,
                     state->pair_map, settings.quake1 || dither || settings.preview,
                     state->record, dither ? &state->ditherer : nullptr, state->level,
                     settings.preview ? &observer : nullptr};
    write_output_files(output, state->plans, file_count);
    const bool preview_written = !settings.preview || close_preview(state->preview);
    remove_staging(staged, lock);
    if (!preview_written) fatal("Error: cannot write to %s\n", settings.preview_path);

    std::printf("----- Time ----\n");
    const std::time_t end = std::time(nullptr);
    std::printf("  %1.1f seconds elapsed, processed %d textures\n",
                static_cast<double>(end - start), state->registry.count);
    std::fflush(stdout);
    return ExitSuccess;
}
