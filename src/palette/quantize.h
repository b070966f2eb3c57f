// True-colour images re-coloured into a texture's palette: into a fixed palette's entries (each
// pixel the nearest colour by the remap table's rules or by CIEDE2000, or dithered by error
// diffusion in linear light), or into a palette of the image's own (its colours as they are when
// they are few enough, otherwise made by libimagequant). Also the image's smaller mip levels,
// made in linear light. Pixels are red, green, blue, alpha, 8 bits each, rows from the top.
#pragma once

#include "palette/colour.h"
#include "palette/dither.h"
#include "palette/palette.h"

#include <cstddef>
#include <cstdint>

// The largest pixel count the functions take (the largest texture), and the widest row: such a
// texture of 8 rows (a side of a texture is a multiple of 8).
inline constexpr int32_t QuantizeMaxPixels = 512 * 512;
inline constexpr int32_t QuantizeMaxSide = QuantizeMaxPixels / 8;

// A fence texture's holes: a pixel of alpha below this is one, and takes entry 255.
inline constexpr int32_t HoleAlpha = 128;
inline constexpr int32_t HoleIndex = 255;

// The palette that pixels are mapped into, and how: ordinary pixels take entries 0 to
// count - 1 (the rest are the fullbrights, or a fence texture's hole colour).
struct QuantizePalette {
    Palette colours;
    LabColour lab[PaletteColors];
    double linear[PaletteColors][3];
    int32_t count;
    bool gray_preference;  // pure gray pixels take entry 0 or pure grays only
    bool perceptual;       // nearest by CIEDE2000, otherwise by the remap table's distance
    // With `perceptual`, when set: dithering's lookup of the same candidates (a grid of L*a*b*
    // cells, each the candidate nearest its centre), shared by every thread; else every
    // candidate is measured.
    Ditherer* lookup;
};

// Prepares `palette` for mapping into `colours`, whose entries 0 to count - 1 (1 to 256) are
// candidates; with `lookup`, prepares it as that lookup too.
void prepare_quantize_palette(const Palette& colours, int32_t count, bool gray_preference, bool perceptual,
                              QuantizePalette& palette, Ditherer* lookup = nullptr);

// Room for mapping one image at a time: the colours met so far and their entries, and the rows of
// error that dithering passes on.
inline constexpr int32_t ColourCacheSlots = 2 * QuantizeMaxPixels;

struct QuantizeScratch {
    uint32_t keys[ColourCacheSlots];  // red | green << 8 | blue << 16 | 1 << 24, or 0 when free
    uint8_t entries[ColourCacheSlots];
    float errors[2][3 * (QuantizeMaxSide + 2)];
};

// Maps a width x height image into `palette`'s candidates, an entry per pixel into `out`. With
// `fence`, a pixel whose alpha is below HoleAlpha takes HoleIndex; otherwise alpha is not used.
// With `dither`, the error of each pixel is diffused (Floyd-Steinberg, in linear light) onto the
// pixels right of it and below it that are not holes.
void map_pixels(const QuantizePalette& palette, const uint8_t* rgba, int32_t width, int32_t height, bool fence,
                bool dither, uint8_t* out, QuantizeScratch& scratch);

// What a palette of an image's own keeps for the game: with `fence` entry 255 is the holes'
// (0, 0, 255) and no pixel else takes it; with `water` entries 3 and 4 are the fog's colour and
// density (water_fog) and pixels may take them as they are.
struct OwnPaletteRules {
    bool fence;
    bool water;
};

// The Half-Life fog of a water texture: the mean colour of its opaque pixels in linear light,
// and a density (entry 4's red, the same in green and blue) of 255 for black, falling with the
// mean colour's luminance Y (linear light, Rec. 709 weights) as 255 * (1 - Y).
struct WaterFog {
    PaletteEntry colour;
    PaletteEntry density;
};
WaterFog water_fog(const uint8_t* rgba, int32_t width, int32_t height, bool fence);

// Makes the image's own palette and maps its pixels into it: its distinct colours, in the order
// they are first met, when they fit (with the entries the rules keep); otherwise a palette made
// by libimagequant and its remapping, dithered (as pngquant's). Entries beyond those made are black. False, with the
// library's reason, when libimagequant fails.
bool make_own_palette(const uint8_t* rgba, int32_t width, int32_t height, const OwnPaletteRules& rules,
                      Palette& palette, uint8_t* out, QuantizeScratch& scratch, char (&reason)[128]);

// Mip level `level` (1 to 3) of a width x height image: each pixel the mean of its block of
// 2^level x 2^level pixels in linear light, back in sRGB. With `fence`, the mean of the block's
// opaque pixels (alpha at least HoleAlpha), and a hole (alpha 0) when fewer than half are;
// every other pixel's alpha is 255. `out` holds (width >> level) x (height >> level) pixels.
void make_mip_level(const uint8_t* rgba, int32_t width, int32_t height, int level, bool fence, uint8_t* out);

// The sRGB component (0 to 255) whose linear light is nearest to `linear` (0 to 1).
uint8_t srgb_of_linear(double linear);
