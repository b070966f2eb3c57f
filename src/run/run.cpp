#include "run/run.h"

#include "command/command_line.h"
#include "extract/checksum.h"
#include "extract/image_reader.h"
#include "extract/staging.h"
#include "extract/wal_reader.h"
#include "ground/files.h"
#include "ground/memory.h"
#include "ground/output.h"
#include "ground/report.h"
#include "ground/settings.h"
#include "ground/stream.h"
#include "ground/system.h"
#include "ground/text.h"
#include "ground/workers.h"
#include "input/input.h"
#include "names/final.h"
#include "names/images.h"
#include "names/quake2.h"
#include "names/registry.h"
#include "palette/palette.h"
#include "palette/recolouring.h"
#include "palette/source_palettes.h"
#include "preview/preview.h"
#include "skies/skybox.h"
#include "wad/image_writer.h"
#include "wad/layout.h"
#include "wad/light_list.h"
#include "wad/plan.h"
#include "wad/recolour.h"
#include "wad/wal_writer.h"
#include "wad/writer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// The tables the run keeps from start to end, value-initialised; each stage fills its own.
struct RunState {
    Palette game_palette;
    Palette target_palette;
    SourcePalettes sources;
    bool game_palette_loaded;
    Recolouring recolouring;
    SourceRecolouring source_recolouring;
    bool own_colours;  // some textures are re-coloured from other palettes than Quake II's
    Palette quake1_option;  // with "-quake2", the "-palette" file: Quake 1 textures' palette
    Quake2Names quake2_names;
    ImageNames image_names;
    Ditherer ditherer;
    ChecksumTable checksums;
    TextureRegistry registry;
    GameNames game_names;
    OutputLayout layout;
    WadFilePlan plans[MaxOutputFiles];
    PairMap pairs;
    PairMap light_pairs;
    LightList lights;
    RunFiles files;
    Skyboxes skyboxes;
    Preview preview;
};

// Scratch room, each buffer written before it is read.
struct RunBuffers {
    Texture texture;
    uint8_t columns[MaxTexturePixels];    // level 0 in column order, for the content hash
    uint8_t entry[TextureEntryCapacity];  // an entry of a ZIP or another archive
    InputMemory input;
};

// The preview page watches the writer.
const WadObserver PreviewObserver = {
    nullptr,
    [](void* p, const WadFilePlan& plan) { preview_file_started(*static_cast<Preview*>(p), plan); },
    [](void* p, int32_t slot, int32_t index) {
        return preview_texture_queued(*static_cast<Preview*>(p), slot, index);
    },
    [](void* p, int32_t worker, int32_t slot, int32_t index, const uint8_t* record,
       const uint8_t* lump) {
        preview_texture_made(*static_cast<Preview*>(p), worker, slot, index, record, lump);
    },
    [](void* p, int32_t slot, int32_t index) {
        preview_texture_written(*static_cast<Preview*>(p), slot, index);
    },
    [](void* p, const WadFilePlan& plan, int64_t size) {
        preview_file_finished(*static_cast<Preview*>(p), plan, size);
    },
};

// "--version" answers alone, whatever else the command line holds.
bool answers_version(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("texmill %s\nLicense GPL-3.0-or-later\n", TEXMILL_VERSION);
            std::fflush(stdout);
            return true;
        }
    return false;
}

// The palette stage: both palettes, the re-colouring they call for, and the checksum table.
void prepare_colours(const Settings& settings, RunState& state, RunBuffers& buffers)
{
    start_source_palettes(state.sources);
    // Written for Quake II, every texture ends in its palette.
    const GamePaletteNeed need =
        settings.quake2 ? GamePaletteNeed::Yes : game_palette_wanted(settings.archive_path, buffers.entry, buffers.input);
    state.game_palette_loaded = need != GamePaletteNeed::No;
    // Its line waits for the walk to tell whether the input holds Quake II textures.
    if (need == GamePaletteNeed::Unknown) hold_transcript();
    load_palettes(settings, state.game_palette_loaded, state.game_palette, state.target_palette,
                  {buffers.entry, TextureEntryCapacity}, state.files);
    set_source_palette(state.sources, QuakeTwoPalette, state.game_palette);
    state.checksums = build_checksum_table();
    // For Quake II the target is its own palette; "-palette" names the Quake 1 textures'.
    if (settings.quake2) {
        state.quake1_option = state.target_palette;
        state.target_palette = state.game_palette;
    }
    prepare_recolouring(settings, state.game_palette, state.target_palette, state.ditherer,
                        state.recolouring);
}

// Can `path` name a file to write: not empty, not ending in a separator (a folder's form)?
bool names_a_file(const char* path)
{
    const std::size_t length = std::strlen(path);
    return length > 0 && !is_path_separator(path[length - 1]);
}

// Can `path` name a folder to write into: not empty, and no file that is not a folder?
bool names_a_folder(const char* path)
{
    FileStatus status;
    return path[0] != '\0' && (!status_of_path(path, true, status) || status.folder);
}

// Before any work: the first WAD file the run writes, and the page, must be files it can
// create, and the page no WAD file of the run; the folders written into must be folders.
void check_outputs(const Settings& settings)
{
    if (!settings.quake2 && !settings.images && !names_a_file(settings.output_path))
        fatal("Error: cannot create %s\n", settings.output_path);
    if (settings.preview && !names_a_file(settings.preview_path))
        fatal("Error: cannot create %s\n", settings.preview_path);
    if (settings.skies && !names_a_folder(settings.skies_path)) fatal("Error: cannot create %s\n", settings.skies_path);
    if (settings.quake2 && (wal_archive_of(settings) == WalArchive::None ? !names_a_folder(settings.quake2_path)
                                                                        : !names_a_file(settings.quake2_path)))
        fatal("Error: cannot create %s\n", settings.quake2_path);
    if (settings.images && !names_a_folder(settings.images_path)) fatal("Error: cannot create %s\n", settings.images_path);
    const bool split = settings.output_file_count > 1;
    const auto wad_name = [&](int index, char (&name)[MaxPathLength + 2]) {
        if (split)
            letter_name(settings.output_path, index, name);
        else
            copy_cut(name, settings.output_path, MaxPathLength);
    };
    char name[MaxPathLength + 2];
    wad_name(0, name);
    if (settings.quake2) {
        copy_cut(name, settings.quake2_path, MaxPathLength);
        if (wal_archive_of(settings) == WalArchive::None) name[0] = '\0';  // folders are made as needed
    }
    if (settings.images) name[0] = '\0';
    if (name[0] != '\0' && !output_can_be_created(name)) fatal("Error: cannot create %s\n", name);
    if (!settings.preview) return;
    const char* page = settings.preview_path;
    if (!output_can_be_created(page)) fatal("Error: cannot create %s\n", page);
    for (int i = 0; i < (split ? settings.output_file_count : 1); ++i) {
        wad_name(i, name);
        if (same_file(page, name)) fatal("Error: %s would overwrite an output of this run\n", page);
    }
}

// The images of the input: which are textures, and the palette they are re-coloured into.
struct RunImages {
    ImagePlan plan;
    ImageColours colours;
};

// Before the walk: the input's images and their palette, as the textures written take it:
// WALs the Quake II palette; a WAD2 the "-palette" file, else the Quake II palette beside WALs,
// else the Quake 1 palette (fatal when there is none); a WAD3 a palette of each image's own.
// Null when the input holds no images.
std::unique_ptr<RunImages> plan_run_images(const Settings& settings, RunState& state, RunBuffers& buffers)
{
    auto images = std::make_unique<RunImages>();
    plan_images(settings.archive_path, buffers.entry, buffers.input, images->plan);
    if (!images->plan.any_images && images->plan.passed_over == 0) return nullptr;
    ImageColours& colours = images->colours;
    // "-perceptual" and "-dither" act on images where they act on other textures.
    const bool acting = colour_options_act(settings);
    colours.dither = settings.dither && acting;
    colours.perceptual = settings.perceptual && acting;
    colours.gray_preference = settings.gray_preference;
    colours.game = settings.quake2 ? SourceGame::Quake2 : settings.halflife ? SourceGame::HalfLife : SourceGame::Quake1;
    colours.quake2 = settings.quake2;
    colours.directory_names = settings.directory_names;
    colours.multiples_of_16 = names_for_a_game(settings);
    colours.input_name = input_base_name(settings.archive_path);
    colours.threads = settings.threads;
    if (!images->plan.any_images) return images;
    Palette palette = state.game_palette;
    int32_t fullbrights = settings.fullbright_count;
    colours.palette = QuakeTwoPalette;
    if (settings.quake2) {
        fullbrights = Quake2Fullbrights;
    } else if (settings.remap) {
        palette = state.target_palette;
        uint8_t bytes[PaletteBytes];
        encode_palette(palette, bytes);
        colours.palette = add_source_palette(state.sources, bytes);
    } else if (settings.halflife) {
        colours.own = true;
    } else if (!images->plan.wal_textures) {
        // Said after the walk, where Quake 1 textures' palette is.
        if (!load_quake1_palette(settings, state.target_palette, {buffers.entry, TextureEntryCapacity}, state.files,
                                 palette, true))
            fatal("Error: %s holds images: give their palette with -palette FILE\n", settings.archive_path);
        set_source_palette(state.sources, QuakeOnePalette, palette);
        colours.palette = QuakeOnePalette;
    }
    if (!colours.own) prepare_image_colours(palette, fullbrights, colours);
    return images;
}

// The extraction stage: the input walked, each texture named, tested and staged. Returns the
// number of texture entries found.
int32_t extract_textures(const Settings& settings, RunState& state, RunBuffers& buffers,
                         const StreamMemory& memory, StagingLock& lock)
{
    Input input = open_input(settings.archive_path);
    check_staging_path();
    if (same_file(settings.archive_path, StagingPath))
        fatal("Error: %s is the temp file %s\n", settings.archive_path, StagingPath);
    check_outputs(settings);
    const std::unique_ptr<RunImages> images = plan_run_images(settings, state, buffers);
    ImageReadingPointer reading{nullptr, nullptr};
    if (images != nullptr && images->plan.any_images) reading = start_image_reading(images->plan, images->colours);
    lock_staging(lock);
    remove_when_interrupted(StagingPath);
    OutputStream staging;
    create_staging(staging, memory, lock);
    Registration registration{settings, state.checksums, state.recolouring, state.registry, staging,
                              buffers.columns};
    const int32_t found = walk_archive(input, buffers.entry, buffers.input, state.files, state.sources,
                                       buffers.texture, names_for_a_game(settings), settings.quake2,
                                       [&](const ArchiveEntry& entry, const Texture& texture) {
                                           register_texture(registration, entry, texture);
                                       },
                                       reading.get());
    reading.reset();
    close_staging(staging);
    if (images != nullptr) report_passed_over(images->plan);
    // No WAL met (else the line was kept): only Quake 1 and Half-Life textures, if any, and a
    // run of none as it always was.
    int32_t own_games = 0;
    for (int32_t t = 0; t < state.registry.count; ++t) own_games += state.registry.games[t] != SourceGame::Quake2;
    release_transcript(own_games == 0);
    report_skipped_textures(state.registry);
    if (found == 0) warning("Warning: no textures found in %s\n", settings.archive_path);
    RunFiles& files = state.files;
    add_run_input(files, settings.archive_path);
    if (state.game_palette_loaded) add_run_input(files, GamePalettePath);
    if (settings.remap) add_run_input(files, settings.palette_path);
    add_run_input(files, StagingPath);
    return found;
}

// Ends the run before anything is written, without the staging file.
template <typename... Arguments>
[[noreturn]] void end_before_writing(StagingLock& lock, const char* format, Arguments... arguments)
{
    InputStream staged{lock.descriptor};
    remove_staging(staged, lock);
    fatal(format, arguments...);
}

// After the walk, the colours of the textures it staged: the Quake 1 palette when some need it;
// without "-palette", the one palette a WAD2 file carries; with it, the re-colouring of every
// other palette than Quake II's.
void settle_colours(const Settings& settings, RunState& state, RunBuffers& buffers, StagingLock& lock)
{
    SourcePalettes& sources = state.sources;
    const TextureRegistry& registry = state.registry;
    for (int32_t t = 0; t < registry.count; ++t) sources.used[registry.palettes[t]] = true;
    if (sources.used[QuakeTwoPalette] && !state.game_palette_loaded)
        end_before_writing(lock, "Error: cannot access %s\n", GamePalettePath);
    if (sources.used[QuakeOnePalette]) {
        Palette quake1;
        if (!load_quake1_palette(settings, settings.quake2 ? state.quake1_option : state.target_palette,
                                 {buffers.entry, TextureEntryCapacity}, state.files, quake1))
            end_before_writing(lock, "Error: %s holds Quake 1 textures: give their palette with -palette FILE\n",
                               settings.archive_path);
        set_source_palette(sources, QuakeOnePalette, quake1);
    }
    if (!settings.remap && !settings.quake2) {
        if (settings.halflife || registry.count == 0) return;
        const int32_t first = registry.palettes[0];
        for (int32_t p = 0; p < sources.count; ++p)
            if (sources.used[p] && !same_colours(sources, p, first))
                end_before_writing(lock,
                                   "Error: the textures of %s come in more than one palette: give -palette "
                                   "FILE to write them in one\n",
                                   settings.archive_path);
        // The page shows the textures as they are staged, in that palette too.
        state.target_palette = source_palette(sources, first);
        state.game_palette = state.target_palette;
        return;
    }
    for (int32_t p = QuakeOnePalette; p < sources.count; ++p) state.own_colours = state.own_colours || sources.used[p];
    if (!state.own_colours) return;
    Settings recolouring = settings;
    if (settings.quake2) recolouring.fullbright_count = Quake2Fullbrights;
    prepare_source_recolouring(recolouring, sources, state.target_palette, state.source_recolouring);
}

// What every output stage re-colours with: the run's tables, and those of other palettes when
// some textures need them.
Recolourer output_recolourer(RunState& state)
{
    return {state.recolouring, state.pairs, state.light_pairs, nullptr,
            state.own_colours ? &state.source_recolouring : nullptr};
}

// After the textures: the skyboxes, the page, and the staging file removed.
void finish_outputs(const Settings& settings, RunState& state, RunBuffers& buffers, FaceBuffers* faces,
                    InputStream& staged, StagingLock& lock)
{
    if (faces != nullptr) {
        write_skyboxes(settings, buffers.input, *faces, state.files, state.skyboxes);
        if (settings.preview) preview_skyboxes(state.preview, state.skyboxes, *faces);
    }
    const bool preview_written = !settings.preview || close_preview(state.preview);
    remove_staging(staged, lock);
    if (!preview_written) fatal("Error: cannot write to %s\n", settings.preview_path);
}

// The output stage for Quake II: the WAL files named, claimed and written.
void write_wal_outputs(const Settings& settings, RunState& state, RunBuffers& buffers,
                       FaceBuffers* faces, StagingLock& lock, int32_t found)
{
    print_quake2_summary(make_quake2_names(state.registry, state.quake2_names));
    RunFiles& files = state.files;
    if (faces != nullptr) find_skyboxes(settings, buffers.input, *faces, files, state.skyboxes);
    const Recolourer recolourer = output_recolourer(state);
    InputStream staged{lock.descriptor};
    WadObserver observer = PreviewObserver;
    observer.context = &state.preview;
    const WalOutput output{settings, state.registry, state.quake2_names, recolourer, staged,
                           settings.preview ? &observer : nullptr};
    std::string refused;
    if (wal_output_replaces_input(output, files, refused))
        end_before_writing(lock, "Error: %s would overwrite an input of this run\n", refused.c_str());
    PreviewRoom room{};
    if (settings.preview) {
        claim_output(files, settings.preview_path);
        lay_out_textures(state.registry, settings, state.recolouring, state.layout);
        room = allocate_preview_room(1);
        open_preview(state.preview, room, settings, state.registry, state.layout, nullptr, state.game_palette,
                     state.target_palette, state.own_colours, nullptr, found, &state.sources,
                     &state.quake2_names);
    }
    write_wal_files(output);
    finish_outputs(settings, state, buffers, faces, staged, lock);
}

// The output stage for images: the lumps laid out, their paths decided and claimed, and written.
void write_image_outputs(const Settings& settings, RunState& state, RunBuffers& buffers, FaceBuffers* faces,
                         StagingLock& lock, int32_t found)
{
    lay_out_textures(state.registry, settings, state.recolouring, state.layout);
    make_image_names(state.registry, settings, state.image_names);
    RunFiles& files = state.files;
    if (faces != nullptr) find_skyboxes(settings, buffers.input, *faces, files, state.skyboxes);
    const Recolourer recolourer = output_recolourer(state);
    InputStream staged{lock.descriptor};
    WadObserver observer = PreviewObserver;
    observer.context = &state.preview;
    const ImageOutput output{settings,     state.registry,       state.layout, state.image_names,
                             recolourer,   state.target_palette, state.sources, staged,
                             settings.preview ? &observer : nullptr};
    std::string refused;
    if (image_output_replaces_input(output, files, refused))
        end_before_writing(lock, "Error: %s would overwrite an input of this run\n", refused.c_str());
    PreviewRoom room{};
    if (settings.preview) {
        claim_output(files, settings.preview_path);
        room = allocate_preview_room(1);
        open_preview(state.preview, room, settings, state.registry, state.layout, nullptr, state.game_palette,
                     state.target_palette, settings.remap || state.own_colours,
                     names_for_a_game(settings) ? &state.game_names : nullptr, found, &state.sources, nullptr,
                     &state.image_names);
    }
    write_image_files(output);
    finish_outputs(settings, state, buffers, faces, staged, lock);
}

// The output stage: the files planned and claimed, then written with the page, if any, beside.
void write_outputs(const Settings& settings, RunState& state, RunBuffers& buffers,
                   FaceBuffers* faces, const StreamMemory& memory, StagingLock& lock,
                   int32_t found)
{
    lay_out_textures(state.registry, settings, state.recolouring, state.layout);
    RunFiles& files = state.files;
    const bool lights = settings.halflife && plan_light_list(settings, state.registry, files, state.lights);
    if (faces != nullptr) find_skyboxes(settings, buffers.input, *faces, files, state.skyboxes);
    const int file_count = plan_output_files(state.layout, settings, state.plans);
    claim_output_files(files, state.plans, file_count);
    WadObserver observer = PreviewObserver;
    PreviewRoom room{};
    if (settings.preview) {
        claim_output(files, settings.preview_path);
        room = allocate_preview_room(settings.threads);
        open_preview(state.preview, room, settings, state.registry, state.layout,
                     lights ? &state.lights : nullptr, state.game_palette, state.target_palette,
                     settings.remap,
                     names_for_a_game(settings) ? &state.game_names : nullptr, found, &state.sources,
                     nullptr);
        observer.context = &state.preview;
    }

    const Recolourer recolourer = output_recolourer(state);
    InputStream staged{lock.descriptor};
    WadOutput output{settings,   state.registry, state.layout, state.target_palette,
                     recolourer, staged,         memory,
                     settings.preview ? &observer : nullptr, lights ? &state.lights : nullptr,
                     &state.sources};
    write_output_files(output, state.plans, file_count);
    if (lights) write_light_list(state.lights, state.registry);
    finish_outputs(settings, state, buffers, faces, staged, lock);
}

}  // namespace

int run(int argc, const char* const* argv)
{
    const std::time_t start = std::time(nullptr);
    if (answers_version(argc, argv)) return ExitSuccess;
    std::printf("----- Texmill 1.3 by Halvern (Zorp!) -----\n");
    std::printf(" (use command line switch '-?' for options)\n\n");

    const Settings settings = parse_settings(argc, argv);
    std::printf("----- Working -----\n");
    watch_for_interruptions();

    const ZeroedPointer<RunState> state = allocate_zeroed<RunState>();
    const auto buffers = allocate_for_overwrite<RunBuffers>();
    prepare_colours(settings, *state, *buffers);
    // One buffer writes the staging file, and then each output file, into which the staging
    // file is read back.
    const StreamMemory memory = allocate_stream_memory();
    StagingLock lock;
    const int32_t found = extract_textures(settings, *state, *buffers, memory, lock);
    settle_colours(settings, *state, *buffers, lock);
    decide_final_names(state->registry, settings, state->game_names);
    const auto faces = settings.skies ? allocate_for_overwrite<FaceBuffers>() : nullptr;
    if (settings.quake2)
        write_wal_outputs(settings, *state, *buffers, faces.get(), lock, found);
    else if (settings.images)
        write_image_outputs(settings, *state, *buffers, faces.get(), lock, found);
    else
        write_outputs(settings, *state, *buffers, faces.get(), memory, lock, found);

    std::printf("----- Time ----\n");
    const std::time_t end = std::time(nullptr);
    std::printf("  %1.1f seconds elapsed, processed %d textures\n",
                static_cast<double>(end - start), state->registry.count);
    std::fflush(stdout);
    return ExitSuccess;
}
