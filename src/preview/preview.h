// The preview page ("-preview"): one self-contained HTML file showing every texture as it went
// in and as it came out, with the run's settings, counts, output files and warnings. It is
// written while the WAD files are written, one texture at a time, and needs no script.
#pragma once

#include "extract/wal_reader.h"
#include "names/registry.h"
#include "palette/colour.h"
#include "palette/palette.h"
#include "names/game.h"
#include "ground/settings.h"
#include "skies/skybox.h"
#include "wad/layout.h"
#include "wad/light_list.h"
#include "wad/plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The table of largest colour errors at the top of the page.
inline constexpr int TopErrorCount = 20;
// Room for one PNG of any texture the program accepts: its raw rows with a filter byte each (the
// most when the texture is one pixel wide), what deflate adds to data that does not compress
// (under 1 in 1000), and the chunks around them.
inline constexpr std::size_t PngRawCapacity = 2 * std::size_t{MaxTexturePixels};
inline constexpr std::size_t PngCapacity = PngRawCapacity + PngRawCapacity / 512 + 8192;
inline constexpr std::size_t PreviewBufferSize = std::size_t{64} * 1024;
// Skybox faces are shown at most this many pixels a side.
inline constexpr int32_t SkyboxThumbnailSide = 128;

struct PreviewFile {
    char name[MaxPathLength + 2];
    int64_t size;
    int32_t lumps;
};

struct Preview {
    const Settings* settings;
    const TextureRegistry* registry;
    const OutputLayout* layout;
    const LightList* lights;  // with "-halflife" and light textures, filled as the files are written
    const Palette* game;
    const Palette* target;
    Palette dark;  // the target palette as a dark room shows it: only the fullbrights glow
    const GameNames* names;  // null without "-quake1"
    bool remapped;
    int32_t found;  // texture entries in the archive
    std::FILE* file;
    bool created;  // the page was created (and so is removed when it fails)
    bool failed;   // the page could not be created or written
    ColourErrors errors;
    double texture_errors[RegistryCapacity];
    PreviewFile files[MaxOutputFiles];
    int32_t file_count;
    uint8_t game_level[MaxTexturePixels];  // level 0 of the texture in hand, as staged
    int32_t game_width;
    int32_t game_height;
    uint8_t png[PngCapacity];
    uint8_t thumbnail[3 * SkyboxThumbnailSide * SkyboxThumbnailSide];
    char buffer[PreviewBufferSize];
};

// Creates the page; a page that cannot be created is reported by close_preview, after the WAD
// files.
void open_preview(Preview& preview, const Settings& settings, const TextureRegistry& registry,
                  const OutputLayout& layout, const LightList* lights, const Palette& game,
                  const Palette& target, bool remapped, const GameNames* names, int32_t found);

// What the WAD writer reports: a file begun, a texture's staged record (game colours) and its
// record as written, a file finished.
void preview_file_started(Preview& preview, const WadFilePlan& plan);
void preview_texture_read(Preview& preview, int32_t index, const uint8_t* record);
void preview_texture_written(Preview& preview, int32_t index, const uint8_t* record);
void preview_file_finished(Preview& preview, const WadFilePlan& plan, int64_t size);

// Shows each skybox written as a cross of its six faces, read back from the files written.
void preview_skyboxes(Preview& preview, const Skyboxes& skyboxes, FaceBuffers& faces);

// Ends the page with its header; false when it could not be written in full, and then no part
// of it is left.
bool close_preview(Preview& preview);
