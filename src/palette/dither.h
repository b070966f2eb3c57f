// Re-colouring by Floyd-Steinberg error diffusion in linear light, each pixel taking the
// candidate nearest in CIE L*a*b* to the light it has with the error it receives: every level of
// a texture is dithered on its own from its game pixels, as the texture tiles, so that no seam
// shows. (The eye, and the measure from a distance, average light: half black and half white is
// L* 76, not 50.)
#pragma once

#include "palette/palette.h"

#include <cstdint>

// The last rows of a level, dithered first and dropped, so that its first rows receive error
// from above as in the tiled texture; and the step from one row's first column to the next's.
inline constexpr int DitherLeadRows = 4;
inline constexpr int DitherStartStride = 37;
// A level's side can be as long as the largest texture's pixel count (512 x 512), when the
// texture is one pixel high or wide.
inline constexpr int32_t MaxDitherSide = 512 * 512;

// The nearest-candidate lookup: a grid of L*a*b* cells 2 units wide over the candidates' range,
// each filled when first met with the candidates that can be nearest in it (by Euclidean
// distance; with CIEDE2000, the one nearest to the cell's centre). A cell holds up to three
// candidates itself, packed a byte each; a longer list is kept in `lists`. One ditherer serves
// every thread at once (cells and lists are taken through atomics); each thread dithers with a
// DitherScratch of its own, and the result depends on the colours alone.
inline constexpr float DitherCellSize = 2.0f;  // wider only for a range 8-bit sRGB cannot have
inline constexpr int32_t DitherCellCapacity = 52 * 94 * 104;  // the sRGB gamut's range
inline constexpr int32_t DitherListCapacity = 1 << 20;

struct DitherCells {
    uint32_t cell[DitherCellCapacity];
};

// The colours dithering starts from: a palette's as linear light, and its pure grays.
struct DitherSource {
    float linear[PaletteColors][3];  // red, green, blue, 0 to 1
    bool gray[PaletteColors];        // pure grays, with the gray preference
};

struct Ditherer {
    bool perceptual;       // nearest by CIEDE2000, otherwise by Euclidean distance
    bool gray_preference;  // gray game colours take gray candidates only
    int32_t candidate_count;
    float candidate[PaletteColors][3];  // L*a*b*
    double candidate_lab[PaletteColors][3];
    float candidate_linear[PaletteColors][3];
    bool candidate_gray[PaletteColors];
    int32_t by_lightness[PaletteColors];  // candidate indices in order of L*, then of index
    DitherSource game;  // the game palette's colours
    float low[3];   // the candidates' range in each channel, which bounds the working colour
    float high[3];
    float cell_size;
    float cell_inverse;
    int32_t dims[3];
    DitherCells all;
    DitherCells grays;
    uint8_t lists[DitherListCapacity];  // each list: its length, then candidate indices
    int32_t lists_used;
};

// The rows of error that dithering one level passes on: room for the longest side; and the
// colours of the last palette other than the game's dithered from (its index, or -1).
struct DitherScratch {
    float errors[2][MaxDitherSide * 3];
    float row_carry[MaxDitherSide][3];  // what each row's last pixel passes ahead
    DitherSource source;
    int32_t source_palette;
};

// Prepares dithering into the candidates of the target palette (entries 0 to 255 - fullbright
// count, as for the remap table).
void prepare_ditherer(Ditherer& ditherer, const Palette& game, const Palette& target,
                      int32_t fullbright_count, bool gray_preference, bool perceptual);

// The candidate the lookup finds for a working colour (L*, a*, b*), with gray candidates only
// when `gray_only`.
int dither_nearest(Ditherer& ditherer, bool gray_only, const float (&colour)[3]);

// The game colours that a light texture shows as fullbrights: each such pixel takes its entry
// and passes no error on.
struct FullbrightColours {
    bool fullbright[PaletteColors];
    uint8_t index[PaletteColors];
};

// The colours of a palette as dithering starts from them (after the ditherer's gray preference
// is set).
void prepare_dither_source(const Ditherer& ditherer, const Palette& palette, DitherSource& source);

// Dithers one width x height level of game palette indices (or of the palette of `colours`)
// into target palette indices, with `fullbrights` (null: none) for a light texture: each
// colour marked there keeps its entry. `source` and `output` do not overlap; sides are 1 to
// MaxDitherSide.
void dither_level(Ditherer& ditherer, DitherScratch& scratch, const uint8_t* source,
                  uint8_t* output, int32_t width, int32_t height,
                  const FullbrightColours* fullbrights = nullptr, const DitherSource* colours = nullptr);
