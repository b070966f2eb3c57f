#include "palette/colour.h"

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

double mean_colour_error_from(const LabColour (&source)[PaletteColors], const ColourErrors& errors,
                              const uint8_t* pixels, const uint8_t* output_pixels, std::size_t count)
{
    if (count == 0) return 0.0;
    // The last output colour met for each source colour, and its error.
    int32_t last[PaletteColors];
    double error[PaletteColors];
    for (int32_t& o : last) o = -1;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t g = pixels[i];
        const uint8_t o = output_pixels[i];
        if (last[g] != o) {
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

namespace {

// exp(-k * k / 2) for k = 0 to 3, divided by their sum over -3 to 3.
constexpr double Unweighted[BlurRadius + 1] = {1.0, 0.60653065971263342, 0.1353352832366127,
                                               0.011108996538242306};
constexpr double KernelSum = Unweighted[0] + 2 * (Unweighted[1] + Unweighted[2] + Unweighted[3]);
constexpr double Kernel[BlurTaps] = {Unweighted[3] / KernelSum, Unweighted[2] / KernelSum,
                                     Unweighted[1] / KernelSum, Unweighted[0] / KernelSum,
                                     Unweighted[1] / KernelSum, Unweighted[2] / KernelSum,
                                     Unweighted[3] / KernelSum};

// The kernel's sum around `centre`, whose neighbours are `stride` apart: the kernel is
// symmetric, so each pair of neighbours is added before it is weighted.
inline double symmetric_blur(const double* centre, std::ptrdiff_t stride)
{
    return Kernel[BlurRadius] * centre[0] + Kernel[BlurRadius + 1] * (centre[-stride] + centre[stride]) +
           Kernel[BlurRadius + 2] * (centre[-2 * stride] + centre[2 * stride]) +
           Kernel[BlurRadius + 3] * (centre[-3 * stride] + centre[3 * stride]);
}

// One image, read along lines of the shorter side: palette indices, or with no palette red,
// green, blue of each pixel.
struct LinedImage {
    const uint8_t* pixels;
    const LinearPalette* palette;
    int32_t width;
    bool across;  // lines are columns (the image is wider than tall)
};

// Line `line` of the image blurred along itself at every `step`th place, the places one after
// another (red, green, blue each), in scratch slot `slot`, unless that slot holds it already.
const double* blurred_line(const LinedImage& image, int32_t line, int slot, int32_t length, int32_t step,
                           double (&slots)[BlurTaps][3 * BlurLineCapacity], int32_t (&held)[BlurTaps])
{
    double* out = slots[slot];
    if (held[slot] == line) return out;
    held[slot] = line;
    // The line's colours, with BlurRadius more at each end, wrapping round.
    const auto width = static_cast<std::size_t>(image.width);
    const uint8_t* first = image.across ? image.pixels + line : image.pixels + static_cast<std::size_t>(line) * width;
    const std::size_t stride = image.across ? width : 1;
    double rgb[3 * (BlurLineCapacity + 2 * BlurRadius)];
    double* middle = rgb + 3 * BlurRadius;
    if (image.palette != nullptr) {
        for (int32_t at = 0; at < length; ++at) {
            const double* colour = image.palette->rgb[first[static_cast<std::size_t>(at) * stride]];
            middle[3 * at] = colour[0];
            middle[3 * at + 1] = colour[1];
            middle[3 * at + 2] = colour[2];
        }
    } else {
        const uint8_t* rgb = image.across ? image.pixels + 3 * static_cast<std::size_t>(line)
                                          : image.pixels + 3 * static_cast<std::size_t>(line) * width;
        for (int32_t at = 0; at < length; ++at)
            for (int c = 0; c < 3; ++c) middle[3 * at + c] = linear_light(rgb[3 * static_cast<std::size_t>(at) * stride + c]);
    }
    for (int32_t k = 1; k <= BlurRadius; ++k) {
        const int32_t before = ((-k % length) + length) % length;
        const int32_t after = (length - 1 + k) % length;
        std::memcpy(middle - 3 * k, middle + 3 * before, 3 * sizeof(double));
        std::memcpy(middle + 3 * (length - 1 + k), middle + 3 * after, 3 * sizeof(double));
    }
    for (int32_t at = 0, place = 0; at < length; at += step, ++place) {
        const double* around = middle + 3 * at;
        for (int c = 0; c < 3; ++c) out[3 * place + c] = symmetric_blur(around + c, 3);
    }
    return out;
}

}  // namespace

namespace {

double distant_error_of(const LinedImage (&images)[2], int32_t width, int32_t height, int32_t step,
                        BlurScratch& scratch)
{
    const int32_t length = std::min(width, height);  // of a line
    const int32_t lines = std::max(width, height);
    assert(length >= 1 && length <= BlurLineCapacity);
    assert(step >= 1);
    for (auto& held : scratch.held) std::fill(std::begin(held), std::end(held), -1);
    double total = 0.0;
    for (int32_t line = 0; line < lines; line += step) {
        // The window of lines blurred along themselves, then blurred across at each place.
        const double* rows[2][BlurTaps];
        for (int i = 0; i < 2; ++i)
            for (int k = -BlurRadius; k <= BlurRadius; ++k) {
                // Slots go by the line's place before wrapping round, so that the window's seven
                // lines never share one, and the next window finds the lines it shares with this.
                const int slot = ((line + k) % BlurTaps + BlurTaps) % BlurTaps;
                const int32_t source = ((line + k) % lines + lines) % lines;
                rows[i][k + BlurRadius] =
                    blurred_line(images[i], source, slot, length, step, scratch.lines[i], scratch.held[i]);
            }
        // The window blurred across, value by value (a loop the compiler makes into vector
        // steps), then the colours of the line's places, then their differences: each loop's
        // steps are independent of one another, so that the processor overlaps them.
        const int32_t count = (length + step - 1) / step;
        LabColour colours[2][BlurLineCapacity];
        for (int i = 0; i < 2; ++i) {
            const double* const* r = rows[i];
            double blurred[3 * BlurLineCapacity];
            for (int32_t v = 0; v < 3 * count; ++v)
                blurred[v] = Kernel[BlurRadius] * r[3][v] + Kernel[BlurRadius + 1] * (r[2][v] + r[4][v]) +
                             Kernel[BlurRadius + 2] * (r[1][v] + r[5][v]) +
                             Kernel[BlurRadius + 3] * (r[0][v] + r[6][v]);
            lab_of_linear_many(blurred, colours[i], static_cast<std::size_t>(count));
        }
        double differences[BlurLineCapacity];
        ciede2000_many(colours[0], colours[1], differences, static_cast<std::size_t>(count));
        for (int32_t j = 0; j < count; ++j) total += differences[j];
    }
    const int64_t places = int64_t{(lines + step - 1) / step} * ((length + step - 1) / step);
    return total / static_cast<double>(places);
}

}  // namespace

double mean_distant_error(const uint8_t* first, const LinearPalette& first_palette,
                          const uint8_t* second, const LinearPalette& second_palette,
                          int32_t width, int32_t height, int32_t step, BlurScratch& scratch)
{
    const bool across = width > height;
    const LinedImage images[2] = {{first, &first_palette, width, across}, {second, &second_palette, width, across}};
    return distant_error_of(images, width, height, step, scratch);
}

double mean_distant_error_of_image(const uint8_t* rgb, const uint8_t* second, const LinearPalette& second_palette,
                                   int32_t width, int32_t height, int32_t step, BlurScratch& scratch)
{
    const bool across = width > height;
    const LinedImage images[2] = {{rgb, nullptr, width, across}, {second, &second_palette, width, across}};
    return distant_error_of(images, width, height, step, scratch);
}
