// Colour differences as the eye sees them: sRGB colours in CIE L*a*b* (D65 white) and the
// CIEDE2000 difference between two of them. Shared by the perceptual remap table, dithering and
// the figures of colour error.
#pragma once

#include "palette/palette.h"

#include <cstddef>
#include <cstdint>

struct LabColour {
    double L;
    double a;
    double b;
};

// An sRGB colour (components 0 to 255) in CIE L*a*b* relative to the D65 white.
LabColour lab_of(const PaletteEntry& colour);

// An sRGB component (0 to 255) as linear light (0 to 1), and linear sRGB light in L*a*b*.
double linear_light(int32_t component);
LabColour lab_of_linear(double red, double green, double blue);

// lab_of_linear of light of 0 to 1 in floats, through a table of the cube root: within 0.002 of
// it, at a fraction of the cost (dithering converts every pixel it works on).
void approximate_lab_of_linear(const float (&light)[3], float (&lab)[3]);

// The CIEDE2000 difference with kL = kC = kH = 1.
double ciede2000(const LabColour& x, const LabColour& y);

// x to the power 2.4, for 0 <= x <= 1.
double power_2_4(double x);

// The colour maths above is made of + - * / and square roots alone, which IEEE 754 rounds
// exactly: the same results on every system and C library (the C library's powers, cube roots
// and trigonometry differ between them in the last bits). It agrees with Little CMS and the C
// library to about 1e-12.

// The CIEDE2000 difference of each pair of a game colour and a target colour, measured when
// the pair is first met (by any thread: each measures the same value; -1 until then).
struct ColourErrors {
    LabColour game[PaletteColors];
    LabColour target[PaletteColors];
    float error[PaletteColors][PaletteColors];
};

void start_colour_errors(ColourErrors& errors, const Palette& game, const Palette& target);

// The mean CIEDE2000 difference between the game colour and the output colour of `count`
// pixels (game palette indices and target palette indices).
double mean_colour_error(ColourErrors& errors, const uint8_t* game_pixels,
                         const uint8_t* output_pixels, std::size_t count);

// The same for pixels in another palette than the game's, whose colours are `source`: each pair
// of colours measured where it is met (a texture's pixels take few pairs).
double mean_colour_error_from(const LabColour (&source)[PaletteColors], const ColourErrors& errors,
                              const uint8_t* pixels, const uint8_t* output_pixels, std::size_t count);

// The colours of a palette as linear light, for measuring images seen from a distance.
struct LinearPalette {
    double rgb[PaletteColors][3];
};
LinearPalette linear_palette(const Palette& palette);

// Seen from a distance, an image is blurred by a Gaussian of one pixel (seven taps), in linear
// light, wrapping round as textures tile. The blur runs along the longer side over a window of
// lines of the shorter side, which is 512 pixels at the most.
inline constexpr int BlurRadius = 3;
inline constexpr int BlurTaps = 2 * BlurRadius + 1;
inline constexpr int32_t BlurLineCapacity = 512;

// Room for one measure at a time: the window of lines, blurred along themselves, of both images,
// each line as planes of red, green and blue.
struct BlurScratch {
    double lines[2][BlurTaps][3 * BlurLineCapacity];
    int32_t held[2][BlurTaps];  // the line each slot holds
};

// The mean CIEDE2000 difference between two width x height images of palette indices as seen
// from a distance, over the pixels whose column and row are multiples of `step` (every pixel
// for 1; the blurred images change little from one pixel to the next, so every second pixel of
// every second line gives nearly the same mean at a quarter of the cost). min(width, height) is
// at most BlurLineCapacity.
double mean_distant_error(const uint8_t* first, const LinearPalette& first_palette,
                          const uint8_t* second, const LinearPalette& second_palette,
                          int32_t width, int32_t height, int32_t step, BlurScratch& scratch);
// The same between a width x height image of red, green, blue (each pixel 3 bytes) and one of
// palette indices.
double mean_distant_error_of_image(const uint8_t* rgb, const uint8_t* second, const LinearPalette& second_palette,
                                   int32_t width, int32_t height, int32_t step, BlurScratch& scratch);
