// A texture's tile on the preview page: its names, size and kind, its images in the game
// palette and as written, and its colour error. Tiles are made on workers, each into a
// fragment of its own, from tables that every worker only reads (the colour errors are shared
// through atomics), so a tile's bytes do not depend on where or when it was made.
#pragma once

#include "names/game.h"
#include "names/images.h"
#include "names/quake2.h"
#include "names/registry.h"
#include "palette/colour.h"
#include "palette/source_palettes.h"
#include "preview/html.h"
#include "wad/png.h"
#include "wad/layout.h"

#include <cstddef>
#include <cstdint>

// A tile: three images at most (the game colours, as written, a light texture in the dark; for a
// texture made from an image, the image as it came in red, green and blue, and as written) and
// its text.
inline constexpr int TileImageCount = 4;
// Each image takes its base64 and its markup, and room enough that the PNG, encoded in the free
// end of the text, is read ahead of its base64 being written (see put_image).
constexpr std::size_t image_text_room(std::size_t png_room)
{
    return base64_size(png_room) + 3072;
}
inline constexpr std::size_t TileTextCapacity = TileImageCount * image_text_room(PngCapacity) + 4096;

// A re-coloured texture's colour error: the mean CIEDE2000 difference per pixel, and seen from a
// distance (palette/colour.h), over the pixels measured.
struct TextureError {
    double per_pixel;
    double distant;
    int64_t pixels;
};

// What every tile is made from, read only while tiles are made.
struct TileContext {
    const TextureRegistry* registry;
    const OutputLayout* layout;
    const GameNames* names;  // null without a game's names
    const Palette* game;
    const Palette* target;
    const Palette* dark;  // the target palette as a dark room shows it: only the fullbrights glow
    bool remapped;
    ColourErrors* errors;                // with `remapped`
    const LinearPalette* game_light;     // with `remapped`: the palettes as linear light
    const LinearPalette* target_light;
    TextureError* texture_errors;  // each tile writes its own texture's colour error
    const SourcePalettes* palettes;  // the palettes of textures from Quake 1 and Half-Life
    const Quake2Names* quake2;       // with "-quake2": each WAL's name and surface
    const ImageNames* images;        // with "-images": each texture's image, below `images_folder`
    const char* images_folder;
    // Where a texture made from an image finds the image again: the input when it is one file,
    // else (`input_folder`) the file of the shown path in that folder.
    const char* input_path;
    bool input_folder;
};

// The text texture `index`'s tile can take, at most TileTextCapacity bytes: its markup and
// each image's room.
std::size_t tile_text_size(const TileContext& context, int32_t index);

// The bands of a mean CIEDE2000 difference, in order: a figure falls in the first whose
// `most` it does not pass (with `below`, stays under). The page's legend lists them.
struct ColourErrorBand {
    double most;
    bool below;
    const char* range;  // as the legend shows it
    const char* words;
};
inline constexpr ColourErrorBand ColourErrorBands[] = {
    {1.0, true, "under 1", "not visible"},
    {2.0, false, "1 to 2", "visible on close look"},
    {10.0, false, "2 to 10", "visible at a glance"},
    {1e300, false, "over 10", "other colours"},
};

// The game a texture comes from, as the page names it: "Quake II", "Quake 1", "Half-Life".
const char* game_name(SourceGame game);

// The words of the band of a mean CIEDE2000 difference, as the page shows the figure.
const char* colour_error_band(double error);

// Makes texture `index`'s tile into `out` (tile_text_size bytes) from its staged record (game
// colours, or the texture's own palette for one from Quake 1 or Half-Life) and its lump as written (a record: header, then levels), with the worker's arena for
// libpng and room for the measure from a distance. Each image is encoded in the free end of
// `out` before it joins the text in base64.
void make_tile(const TileContext& context, PngArena& arena, BlurScratch& blur, int32_t index,
               const uint8_t* record, const uint8_t* lump, HtmlText& out);
