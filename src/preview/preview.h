// The preview page ("-preview"): one self-contained HTML file showing every texture as it went
// in and as it came out, with the run's settings, counts, repeats, renames, output files and
// warnings. It is written while the WAD files are written: each texture's tile is made on a
// worker as its lump is made, and added to the page in the order of the lumps. It needs no
// script.
#pragma once

#include "formats/rgb_palette.h"
#include "ground/output.h"
#include "ground/ring.h"
#include "ground/settings.h"
#include "ground/workers.h"
#include "names/game.h"
#include "names/quake2.h"
#include "names/registry.h"
#include "palette/colour.h"
#include "preview/html.h"
#include "preview/tile.h"
#include "skies/skybox.h"
#include "wad/layout.h"
#include "wad/light_list.h"
#include "wad/plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// The table of largest colour errors at the top of the page.
inline constexpr int TopErrorCount = 20;
inline constexpr std::size_t PreviewBufferSize = std::size_t{256} * 1024;  // large writes are cheaper
// Skybox faces are shown at most this many pixels a side.
inline constexpr int32_t SkyboxThumbnailSide = 128;

struct PreviewFile {
    char name[MaxPathLength + 2];
    int64_t size;
    int32_t lumps;
};

// The tiles in flight take turns in this much room for their text, or in half a megabyte a
// worker where that is more (a tile of a 256 x 256 texture reserves about that, most of it never
// touched), so that the tiles keep every worker busy.
inline constexpr std::size_t TileRingSize = std::size_t{3} << 20;
static_assert(TileRingSize >= TileTextCapacity);
std::size_t tile_ring_size(int32_t workers);

// The room for tiles in flight: libpng's arena and the room of the measure from a distance for
// each worker, and the tiles' ring. Taken once, before the files are written.
struct PreviewRoom {
    std::unique_ptr<PngArena[]> arenas;
    std::unique_ptr<BlurScratch[]> blurs;
    std::unique_ptr<uint8_t[]> tiles;  // tile_ring_size(worker_count) bytes
    int32_t worker_count;
};

PreviewRoom allocate_preview_room(int32_t workers);

struct Preview {
    const Settings* settings;
    const TextureRegistry* registry;
    const LightList* lights;  // with "-halflife" and light textures, filled as the files are written
    TileContext tiles;
    Palette dark;
    int32_t found;  // texture entries in the archive
    std::FILE* file;
    OutputFile output;  // where the page goes until it is complete
    ColourErrors errors;
    LinearPalette game_light;
    LinearPalette target_light;
    TextureError texture_errors[RegistryCapacity];
    PreviewFile files[MaxOutputFiles];
    int32_t file_count;
    PngArena* arenas;
    BlurScratch* blurs;
    int32_t worker_count;
    uint8_t* tile_bytes;
    ByteRing tile_ring;
    HtmlText tile_texts[MaxSlots];  // the tile in each slot of the writer
    std::size_t tile_ends[MaxSlots];
    uint8_t thumbnail[3 * SkyboxThumbnailSide * SkyboxThumbnailSide];
    HtmlText page;
    char buffer[PreviewBufferSize];
};

// Creates the page, with room for `room`'s workers (`palettes`: those of the textures from Quake 1
// and Half-Life; `quake2`: with "-quake2", the WALs' names and surfaces; `images`: with
// "-images", the images' paths, which each tile links); a page that cannot be created is
// reported by close_preview, after the WAD files.
void open_preview(Preview& preview, PreviewRoom& room, const Settings& settings,
                  const TextureRegistry& registry, const OutputLayout& layout,
                  const LightList* lights, const Palette& game, const Palette& target,
                  bool remapped, const GameNames* names, int32_t found, const SourcePalettes* palettes,
                  const Quake2Names* quake2, const ImageNames* images = nullptr);

// What the WAD writer reports. On the writer's thread: a file begun; texture `index` queued in
// `slot` (its tile's room taken; false while the ring has no room for it); texture `index`
// written (its tile joins the page and gives its room back); a file finished with its size. On
// worker `worker`, for the texture in `slot`: its lump made, beside its staged record (game
// colours): the tile is made.
void preview_file_started(Preview& preview, const WadFilePlan& plan);
bool preview_texture_queued(Preview& preview, int32_t slot, int32_t index);
void preview_texture_made(Preview& preview, int32_t worker, int32_t slot, int32_t index,
                          const uint8_t* record, const uint8_t* lump);
void preview_texture_written(Preview& preview, int32_t slot, int32_t index);
void preview_file_finished(Preview& preview, const WadFilePlan& plan, int64_t size);

// Shows each skybox written as a cross of its six faces, read back from the files written.
void preview_skyboxes(Preview& preview, const Skyboxes& skyboxes, FaceBuffers& faces);

// Ends the page with its header; false when it could not be written in full, and then no part
// of it is left.
bool close_preview(Preview& preview);
