#include "palette/colour.h"

#include <lcms2.h>

#include <atomic>
#include <cmath>

namespace {

// IEC 61966-2-1: the matrix from linear sRGB to CIE XYZ (D65).
constexpr double ToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                {0.2126729, 0.7151522, 0.0721750},
                                {0.0193339, 0.1191920, 0.9503041}};

// The D65 white of the matrix: the XYZ of sRGB white.
constexpr cmsCIEXYZ D65White = {ToXyz[0][0] + ToXyz[0][1] + ToXyz[0][2],
                                ToXyz[1][0] + ToXyz[1][1] + ToXyz[1][2],
                                ToXyz[2][0] + ToXyz[2][1] + ToXyz[2][2]};

cmsCIELab to_cms(const LabColour& c)
{
    return {c.L, c.a, c.b};
}

}  // namespace

double linear_light(int32_t component)
{
    // IEC 61966-2-1: the sRGB transfer function.
    const double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

LabColour lab_of(const PaletteEntry& colour)
{
    return lab_of_linear(linear_light(colour.red), linear_light(colour.green),
                         linear_light(colour.blue));
}

LabColour lab_of_linear(double r, double g, double b)
{
    const cmsCIEXYZ xyz = {ToXyz[0][0] * r + ToXyz[0][1] * g + ToXyz[0][2] * b,
                           ToXyz[1][0] * r + ToXyz[1][1] * g + ToXyz[1][2] * b,
                           ToXyz[2][0] * r + ToXyz[2][1] * g + ToXyz[2][2] * b};
    cmsCIELab lab;
    cmsXYZ2Lab(&D65White, &lab, &xyz);
    return {lab.L, lab.a, lab.b};
}

double ciede2000(const LabColour& x, const LabColour& y)
{
    const cmsCIELab a = to_cms(x);
    const cmsCIELab b = to_cms(y);
    return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
}

void start_colour_errors(ColourErrors& errors, const Palette& game, const Palette& target)
{
    for (int i = 0; i < PaletteColors; ++i) {
        errors.game[i] = lab_of(game.entries[i]);
        errors.target[i] = lab_of(target.entries[i]);
    }
    for (auto& row : errors.error)
        for (float& error : row) error = -1.0f;
}

double mean_colour_error(ColourErrors& errors, const uint8_t* game_pixels,
                         const uint8_t* output_pixels, std::size_t count)
{
    if (count == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t g = game_pixels[i];
        const uint8_t o = output_pixels[i];
        std::atomic_ref<float> known(errors.error[g][o]);
        float error = known.load(std::memory_order_relaxed);
        if (error < 0.0f) {
            error = static_cast<float>(ciede2000(errors.game[g], errors.target[o]));
            known.store(error, std::memory_order_relaxed);
        }
        sum += error;
    }
    return sum / static_cast<double>(count);
}
