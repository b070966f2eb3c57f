/*
 * Turns palette colours into linear light and L*a*b*, and averages the CIEDE2000 difference
 * between images pixel by pixel or as seen from a distance. The pixel means look up one error per
 * pair of palette indices: one keeps them in a table that threads may share, the other in a small
 * cache of its own. The distant means only describe the two images and leave the blur and the
 * measuring to the widest vector unit the processor has. start_colour_errors has to run before a
 * ColourErrors is used.
 */
#include "palette/colour.h"

#include "palette/colour_lanes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>

double linear_light(int32_t component)
{
    // IEC 61966-2-1: the sRGB transfer function, for each component once.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (int32_t i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            // The straight part covers components 0 to 10 (10 / 255 = 0.0392); 11 (0.0431) is the
            // first to take the power.
            values[static_cast<std::size_t>(i)] = c <= 0.04045 ? c / 12.92 : power_2_4((c + 0.055) / 1.055);
        }
        return values;
    }();
    assert(component >= 0 && component <= 255);
    return table[static_cast<std::size_t>(component)];
}

LabColour lab_of(const PaletteEntry& colour)
{
    return lab_of_linear(linear_light(colour.red), linear_light(colour.green),
                         linear_light(colour.blue));
}

void start_colour_errors(ColourErrors& errors, const Palette& game, const Palette& target)
{
    for (int i = 0; i < PaletteColors; ++i) {
        errors.game[i] = lab_of(game.entries[i]);
        errors.target[i] = lab_of(target.entries[i]);
    }
    // A difference is never negative, so -1 cannot be mistaken for a measured one.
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
        // Threads may meet the same pair at once. Relaxed order is enough, since each entry stands
        // alone and a second measurement stores the same value.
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

double mean_colour_error_from(const LabColour (&source)[PaletteColors], const ColourErrors& errors,
                              const uint8_t* pixels, const uint8_t* output_pixels, std::size_t count)
{
    if (count == 0) return 0.0;
    // The last output colour met for each source colour, and its error.
    int32_t last[PaletteColors];
    double error[PaletteColors];
    // No output index is -1, so the first pixel of each source colour is measured.
    for (int32_t& o : last) o = -1;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t g = pixels[i];
        const uint8_t o = output_pixels[i];
        if (last[g] != o) {
            // Rounded to float as in the shared table, so that equal pairs weigh the same in both
            // means.
            error[g] = static_cast<float>(ciede2000(source[g], errors.target[o]));
            last[g] = o;
        }
        sum += error[g];
    }
    return sum / static_cast<double>(count);
}

LinearPalette linear_palette(const Palette& palette)
{
    LinearPalette linear;
    for (int i = 0; i < PaletteColors; ++i) {
        linear.rgb[i][0] = linear_light(palette.entries[i].red);
        linear.rgb[i][1] = linear_light(palette.entries[i].green);
        linear.rgb[i][2] = linear_light(palette.entries[i].blue);
    }
    return linear;
}

double mean_distant_error(const uint8_t* first, const LinearPalette& first_palette,
                          const uint8_t* second, const LinearPalette& second_palette,
                          int32_t width, int32_t height, int32_t step, BlurScratch& scratch)
{
    // Lines run along the shorter side: 1024 x 256 is taken as 1024 columns of 256 pixels, which
    // fit BlurLineCapacity.
    const bool across = width > height;
    const LinedImage images[2] = {{first, &first_palette, width, across}, {second, &second_palette, width, across}};
    return distant_error_on(widest_vector_unit(), images, width, height, step, scratch);
}

double mean_distant_error_of_image(const uint8_t* rgb, const uint8_t* second, const LinearPalette& second_palette,
                                   int32_t width, int32_t height, int32_t step, BlurScratch& scratch)
{
    const bool across = width > height;
    // A null palette marks pixels of three bytes, converted by linear_light as they are read.
    const LinedImage images[2] = {{rgb, nullptr, width, across}, {second, &second_palette, width, across}};
    return distant_error_on(widest_vector_unit(), images, width, height, step, scratch);
}
