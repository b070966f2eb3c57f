// CIEDE2000 against the published test data, sRGB to L*a*b*, and the perceptual remap table.
#include "palette/colour.h"
#include "palette/colour_lanes.h"
#include "palette/reference_colour.h"
#include "palette/remap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The vector units this processor runs: each must give the scalar functions' bits.
std::vector<VectorUnit> units_to_test()
{
    // The units are added from narrowest to widest by comparing against the widest one, so the
    // enumerators must stay in ascending order. A processor that reports Avx512 gets all three
    // units tested, one that reports Baseline only the first.
    std::vector<VectorUnit> units{VectorUnit::Baseline};
    if (widest_vector_unit() >= VectorUnit::Avx2) units.push_back(VectorUnit::Avx2);
    if (widest_vector_unit() >= VectorUnit::Avx512) units.push_back(VectorUnit::Avx512);
    return units;
}

// The name only labels failure messages. The switch has no default, so the return after it catches
// any value outside the three and keeps every path returning a string.
const char* unit_name(VectorUnit unit)
{
    switch (unit) {
    case VectorUnit::Baseline: return "baseline";
    case VectorUnit::Avx2: return "AVX2";
    case VectorUnit::Avx512: return "AVX-512";
    }
    return "";
}

}  // namespace

// Both the reference and the production formula are held to the table, so a failure shows which of
// the two is off. The other tests lean on the reference, which makes this its own check against
// outside numbers.
TEST(Ciede2000, MatchesThe34PublishedPairs)
{
    // Sharma, Wu and Dalal (2005), "The CIEDE2000 color-difference formula", table 1.
    struct Pair {
        LabColour first;
        LabColour second;
        double difference;
    };
    // Rows 9 to 12 differ only in the last b, by 0.0001 a row, yet the result jumps from 7.1792 to
    // 7.2195 between 0.0010 and 0.0011. There the hue difference passes 180 degrees and the mean
    // hue flips to the opposite side. Rounding these inputs would lose the case.
    const Pair pairs[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
        {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    int row = 0;
    for (const Pair& p : pairs) {
        // The counter is raised before it is printed, so the numbers start at 1 and match the rows
        // of the table.
        SCOPED_TRACE("pair " + std::to_string(++row));
        // The table gives four decimals, so half a unit in the last one is the tightest tolerance
        // it supports. Each pair is measured both ways round because the difference must not
        // depend on the order of the colours.
        EXPECT_NEAR(reference_ciede2000(p.first, p.second), p.difference, 0.5e-4);
        EXPECT_NEAR(reference_ciede2000(p.second, p.first), p.difference, 0.5e-4);
        EXPECT_NEAR(ciede2000(p.first, p.second), p.difference, 0.5e-4);
        EXPECT_NEAR(ciede2000(p.second, p.first), p.difference, 0.5e-4);
    }
}

TEST(ColourMaths, AgreesWithLittleCmsAndTheCLibraryOverTheWholeGamut)
{
    // Linear colours over the cube, dark ones included (L*'s linear part), and pairs of them
    // near and far apart.
    uint32_t state = 12345;
    // The state wraps modulo 2^32, and the fixed seed repeats the same sequence in every run. The
    // lowest bits of such a generator have short periods, so 8 are dropped. The 24 left, divided
    // by 2^24, give a value from 0 up to but not including 1.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (int i = 0; i < 20000; ++i) {
        // Every fourth colour is scaled to below 0.01 in each channel, which puts most of them
        // under the knee near 0.0089 where L* turns linear. Unscaled draws would hardly ever land
        // there.
        const double scale = i % 4 == 0 ? 0.01 : 1.0;
        const double r = next() * scale;
        const double g = next() * scale;
        const double b = next() * scale;
        const LabColour x = reference_lab_of_linear(r, g, b);
        const LabColour px = lab_of_linear(r, g, b);
        // The assertions stop at the first mismatch, which keeps a broken conversion from printing
        // thousands of failures.
        ASSERT_NEAR(px.L, x.L, 1e-9);
        ASSERT_NEAR(px.a, x.a, 1e-9);
        ASSERT_NEAR(px.b, x.b, 1e-9);
        // Even rounds shift red by less than 0.02 and green by less than 0.01, odd rounds by up to
        // 1 and 0.5. Red can therefore come close to 2, so the far pairs also reach beyond the
        // cube. The dark colours all fall in even rounds.
        const double near = i % 2 == 0 ? 0.02 : 1.0;
        const LabColour y = reference_lab_of_linear(r + near * next(), g + near * next() * 0.5, b);
        // Both formulas get the same x and y from the reference conversion, so an error here comes
        // from the difference formula and not from lab_of_linear.
        ASSERT_NEAR(ciede2000(x, y), reference_ciede2000(x, y), 1e-9) << i;
    }
    // Gray against gray, and the hue angles where the formula switches.
    for (const auto& [x, y] : std::vector<std::pair<LabColour, LabColour>>{
             {{50, 0, 0}, {60, 0, 0}}, {{50, 0, 0}, {50, 10, 0}}, {{50, 10, 0.0001}, {50, 10, -0.0001}},
             {{50, -10, 1e-9}, {50, -10, -1e-9}}, {{40, 0, 20}, {40, 0, -20}}, {{0, 0, 0}, {100, 0, 0}},
             // Hues nearly opposite, on either side of where the mean hue is taken from angles.
             {{50, 10, 0}, {50, -10, 0.05}}, {{50, 10, 0}, {50, -10, 0.001}}, {{60, 30, 5}, {55, -31, -4.5}}}) {
        // Each pair is also swapped, since the sign of the hue difference then turns round and can
        // take the other branch at the switching angles.
        EXPECT_NEAR(ciede2000(x, y), reference_ciede2000(x, y), 1e-9);
        EXPECT_NEAR(ciede2000(y, x), reference_ciede2000(y, x), 1e-9);
    }
    // The transfer function's power against the C library's, over every component.
    for (int32_t c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        // Components 0 to 10 take the straight part and 11 upwards the power: 10 / 255 is 0.0392
        // and 11 / 255 is 0.0431, on either side of 0.04045.
        const double expected = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        ASSERT_NEAR(linear_light(c), expected, 1e-15) << c;
    }
    // The tolerance scales with the result. For x = 1e-9 the power is about 2.5e-22, so a fixed
    // tolerance such as the 1e-15 above would accept even zero.
    for (const double x : {1e-9, 0.001, 0.25, 0.5, 0.999999, 1.0})
        EXPECT_NEAR(power_2_4(x), std::pow(x, 2.4), 4e-15 * std::pow(x, 2.4)) << x;
}

// White and the middle gray must give a and b of zero, which happens only if the white point
// agrees with the sum of the three primaries. The pure red, green and blue rows then check each
// primary by itself.
TEST(LabOf, ConvertsSrgbWithTheD65White)
{
    struct Row {
        PaletteEntry rgb;
        LabColour lab;  // from the definitions of sRGB (IEC 61966-2-1) and CIE L*a*b*
    };
    const Row rows[] = {
        {{255, 255, 255}, {100.0, 0.0, 0.0}},
        {{0, 0, 0}, {0.0, 0.0, 0.0}},
        {{255, 0, 0}, {53.2408, 80.0925, 67.2032}},
        {{0, 255, 0}, {87.7347, -86.1827, 83.1793}},
        {{0, 0, 255}, {32.2970, 79.1875, -107.8602}},
        {{128, 128, 128}, {53.5850, 0.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rgb.red) + "," + std::to_string(row.rgb.green) + "," +
                     std::to_string(row.rgb.blue));
        const LabColour lab = lab_of(row.rgb);
        EXPECT_NEAR(lab.L, row.lab.L, 2e-3);
        EXPECT_NEAR(lab.a, row.lab.a, 2e-3);
        EXPECT_NEAR(lab.b, row.lab.b, 2e-3);
    }
}

namespace {

// Each entry is first set to the filler and the listed colours then overwrite the start, so list
// positions are palette indices. The list must not be longer than the palette, as the copy has no
// bound of its own.
Palette palette_of(std::initializer_list<PaletteEntry> first, PaletteEntry rest)
{
    Palette p;
    for (auto& e : p.entries) e = rest;
    int i = 0;
    for (const PaletteEntry& e : first) p.entries[i++] = e;
    return p;
}

}  // namespace

TEST(PerceptualRemap, ChoosesByCiede2000WhereSquaredRgbChoosesOtherwise)
{
    // Green (60, 160, 60): (60, 110, 60) is nearer in squared RGB (2500 against 5900), but
    // (110, 190, 110) is nearer by CIEDE2000 (10.52 against 18.76).
    const Palette game = palette_of({{60, 160, 60}, {128, 128, 128}, {10, 20, 30}}, {255, 255, 255});
    // The indices expected below are positions in this list: 3 is the neutral gray, 4 the bluish
    // one, and 5 and 6 are the same colour to force a tie. Inserting a colour shifts them. The
    // magenta filler is far from the three game colours being checked.
    const Palette target = palette_of({{0, 0, 0},
                                       {60, 110, 60},
                                       {110, 190, 110},
                                       {100, 100, 100},
                                       {128, 128, 140},
                                       {10, 20, 30},
                                       {10, 20, 30}},
                                      {255, 0, 255});
    // Both tables are built from the same palettes and options, with no fullbrights, so a
    // different choice can only come from the measure.
    const RemapTable classic = build_remap_table(game, target, 0, true);
    const RemapTable perceptual = build_perceptual_remap_table(game, target, 0, true);
    EXPECT_EQ(classic.index[0], 1);
    EXPECT_EQ(perceptual.index[0], 2);
    // A gray takes a gray with the gray preference, the nearer bluish gray without it.
    EXPECT_EQ(perceptual.index[1], 3);
    // Gray 128 is much closer to (128, 128, 140) than to gray 100, so entry 4 wins once the
    // preference is off. This shows that entry 3 above was chosen for being gray and not for being
    // near.
    EXPECT_EQ(build_perceptual_remap_table(game, target, 0, false).index[1], 4);
    // An exact tie keeps the lower index.
    EXPECT_EQ(perceptual.index[2], 5);
    // Fullbrights are never chosen: with 253 of them only entries 0 to 2 remain.
    const RemapTable few = build_perceptual_remap_table(game, target, 253, true);
    // The loop runs over all game entries, the white filler included, because the limit has to
    // hold for each entry and not only for the three listed colours.
    for (int i = 0; i < PaletteColors; ++i) EXPECT_LE(few.index[i], 2) << i;
    // Entry 2 is the last candidate left, so the choice for the green stays the same and the limit
    // is shown not to cut off one entry too many.
    EXPECT_EQ(few.index[0], 2);
}

TEST(DistantError, IsTheMeanDifferenceOfTheWholeImagesBlurredWithWrapAroundAtTheSampledPixels)
{
    // A plain two-dimensional blur of both images, each pixel from all 49 neighbours, wrapping
    // round: what the windowed measure must equal, tall, wide, square and one pixel thin, over
    // every pixel and over every second pixel of every second line (odd sizes included).
    Palette first{};
    Palette second{};
    for (int i = 0; i < PaletteColors; ++i) {
        // The casts wrap modulo 256, so 40 * 7 = 280 becomes 24. Neighbouring indices thus get
        // quite unlike colours, and reading a wrong pixel or palette entry changes the result
        // visibly.
        first.entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
        second.entries[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(200 - i / 3)};
    }
    const LinearPalette a = linear_palette(first);
    const LinearPalette b = linear_palette(second);
    double weights[7];
    double total = 0;
    // These are the weights of a Gaussian with a deviation of 1 pixel, from 1 in the middle to
    // about 0.011 at distance 3. The sum, about 2.506, is gathered in the same pass and used for
    // normalising later.
    for (int k = -3; k <= 3; ++k) total += weights[k + 3] = std::exp(-k * k / 2.0);
    auto blurred = [&](const std::vector<uint8_t>& image, const LinearPalette& palette, int32_t w, int32_t h,
                       int32_t x, int32_t y, int c) {
        double sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                // The remainder keeps the sign of a negative number, so it is taken twice: for x +
                // dx = -3 and w = 9 it gives -3, then 6. Adding w once without the first remainder
                // would fail on narrow images, as -3 + 1 is still negative for w = 1.
                const int32_t sx = ((x + dx) % w + w) % w;
                const int32_t sy = ((y + dy) % h + h) % h;
                // Dividing by the squared sum makes the 49 products add up to 1, so a flat image
                // keeps its colour. The blur works on the linear palette, before any conversion to
                // L*a*b*.
                sum += weights[dx + 3] * weights[dy + 3] / (total * total) * palette.rgb[image[sy * w + sx]][c];
            }
        return sum;
    };
    // One scratch serves all sizes and steps, so anything left over from a larger image that
    // leaked into a smaller one would show up as a mismatch.
    auto scratch = std::make_unique<BlurScratch>();
    // Several sides are shorter than the 7-pixel window, so one window meets the same pixel more
    // than once: at width 1 all seven columns are column 0.
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{9, 20}, {20, 9}, {16, 16}, {1, 5}, {11, 1}, {3, 2}, {7, 9}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<uint8_t> x(static_cast<std::size_t>(w * h));
        std::vector<uint8_t> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The multipliers are odd, so 256 consecutive pixels hit each index once, and the 16 x
            // 16 images use both palettes in full.
            x[i] = static_cast<uint8_t>(i * 37 + 11);
            y[i] = static_cast<uint8_t>(i * 91 + 5);
        }
        for (const int32_t step : {1, 2}) {
            double expected = 0;
            int32_t places = 0;
            // Only the sampled places are skipped over; the blur at each of them still reads every
            // neighbour. Counting the places handles odd sizes: 7 x 9 at step 2 gives 4 * 5 = 20.
            for (int32_t py = 0; py < h; py += step)
                for (int32_t px = 0; px < w; px += step, ++places)
                    expected += ciede2000(
                        lab_of_linear(blurred(x, a, w, h, px, py, 0), blurred(x, a, w, h, px, py, 1),
                                      blurred(x, a, w, h, px, py, 2)),
                        lab_of_linear(blurred(y, b, w, h, px, py, 0), blurred(y, b, w, h, px, py, 1),
                                      blurred(y, b, w, h, px, py, 2)));
            expected /= places;
            EXPECT_NEAR(mean_distant_error(x.data(), a, y.data(), b, w, h, step, *scratch), expected, 1e-9)
                << step;
        }
    }
    // The same image in the same colours is no difference at all, but other colours are.
    std::vector<uint8_t> image(64);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5);
    // Exact equality is right here, because both sides go through the same arithmetic on the same
    // input and leave no rounding difference.
    EXPECT_EQ(mean_distant_error(image.data(), a, image.data(), a, 8, 8, 1, *scratch), 0.0);
    EXPECT_GT(mean_distant_error(image.data(), a, image.data(), b, 8, 8, 2, *scratch), 1.0);
}

TEST(DistantError, EveryVectorUnitGivesTheSameBits)
{
    // Palette images and an RGB one, tall and wide, of lines whose places fill no whole lane.
    const LinearPalette a = linear_palette(palette_of({{200, 30, 40}, {20, 180, 60}, {90, 90, 250}}, {255, 255, 0}));
    const LinearPalette b = linear_palette(palette_of({{190, 45, 30}, {35, 160, 80}, {70, 100, 240}}, {250, 240, 10}));
    auto scratch = std::make_unique<BlurScratch>();
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{37, 61}, {300, 19}, {64, 64}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::vector<uint8_t> x(count);
        std::vector<uint8_t> y(count);
        std::vector<uint8_t> rgb(3 * count);
        for (std::size_t i = 0; i < count; ++i) {
            // Adding i / 7 keeps the pattern from repeating every 256 pixels, so lines further
            // down differ from the first ones.
            x[i] = static_cast<uint8_t>((i * 37 + i / 7) % 256);
            y[i] = static_cast<uint8_t>((i * 91 + 5) % 256);
            for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<uint8_t>((i * (c + 3) + c * 50) % 256);
        }
        const bool across = w > h;
        const LinedImage indexed[2] = {{x.data(), &a, w, across}, {y.data(), &b, w, across}};
        // The first image has three bytes per pixel and a null palette, the second stays indexed,
        // so the two ways of reading pixels meet in one measurement. The width is in pixels for
        // both.
        const LinedImage image[2] = {{rgb.data(), nullptr, w, across}, {y.data(), &b, w, across}};
        for (const int32_t step : {1, 2}) {
            // The baseline results are the yardstick. The loop below measures the baseline again,
            // which also shows that the used scratch does not alter a result.
            const double first = distant_error_on(VectorUnit::Baseline, indexed, w, h, step, *scratch);
            const double second = distant_error_on(VectorUnit::Baseline, image, w, h, step, *scratch);
            for (const VectorUnit unit : units_to_test()) {
                const double one = distant_error_on(unit, indexed, w, h, step, *scratch);
                const double other = distant_error_on(unit, image, w, h, step, *scratch);
                // Comparing bytes is stricter than comparing values, which would accept 0.0 for
                // -0.0.
                EXPECT_EQ(std::memcmp(&one, &first, sizeof one), 0) << unit_name(unit) << " " << step;
                EXPECT_EQ(std::memcmp(&other, &second, sizeof other), 0) << unit_name(unit) << " " << step;
            }
        }
    }
}

TEST(Ciede2000, ManyAtOnceGiveEachPairsOwnBits)
{
    // Random colours over the range blurred sRGB reaches, grays (no hue), equal pairs, hues
    // nearly opposite, and an odd count so that the last pair is measured alone.
    std::vector<LabColour> x;
    std::vector<LabColour> y;
    uint32_t state = 12345;
    auto next = [&state](double low, double high) {
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<double>(state >> 8) / 16777216.0;
    };
    for (int i = 0; i < 20001; ++i) {
        // Braces evaluate their values from left to right, so the draws go to L, a and b in that
        // order with any compiler. All six are drawn before the switch, so the special cases do
        // not disturb the sequence.
        LabColour a{next(0, 100), next(-90, 100), next(-110, 95)};
        LabColour b{next(0, 100), next(-90, 100), next(-110, 95)};
        // Three of every seven pairs stay random. The others mix into the same run, so ordinary
        // and special colours sit side by side in one vector and each lane has to take its own
        // branch.
        switch (i % 7) {
        case 1: a.a = a.b = 0.0; break;
        case 2: b = a; break;
        case 3: b = {a.L, -a.a, -a.b + 1e-9}; break;
        case 4: a.a = b.a = 0.0; a.b = b.b = 0.0; break;
        default: break;
        }
        x.push_back(a);
        y.push_back(b);
    }
    for (const VectorUnit unit : units_to_test()) {
        SCOPED_TRACE(unit_name(unit));
        std::vector<double> many(x.size());
        ciede2000_many_on(unit, x.data(), y.data(), many.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The scalar function is the standard for every unit, the baseline included, since
            // callers may measure a pair either way and must get the same answer.
            const double one = ciede2000(x[i], y[i]);
            ASSERT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << i << ": " << one << " " << many[i];
        }
    }
}

TEST(LabOfLinear, ManyAtOnceGiveEachColoursOwnBits)
{
    std::vector<double> rgb;
    uint32_t state = 777;
    for (int i = 0; i < 3 * 10001; ++i) {
        state = state * 1664525u + 1013904223u;
        const double v = static_cast<double>(state >> 8) / 16777216.0;
        // The index counts channels, not colours. The first matching rule wins, so 143 gives 0.0
        // and 65 gives 1.0. As 11, 13 and 5 are not multiples of 3, the special values move
        // through red, green and blue.
        rgb.push_back(i % 11 == 0 ? 0.0 : i % 13 == 0 ? 1.0 : i % 5 == 0 ? v * 0.01 : v);  // dark ones below f's knee
    }
    // The count of 10001 is odd, so a remainder is left over for any even number of lanes.
    const std::size_t count = rgb.size() / 3;
    for (const VectorUnit unit : units_to_test()) {
        SCOPED_TRACE(unit_name(unit));
        std::vector<LabColour> many(count);
        lab_of_linear_many_on(unit, rgb.data(), many.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const LabColour one = lab_of_linear(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            // The whole struct is compared as bytes, which works only while LabColour has no
            // padding between or after its fields.
            ASSERT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << i;
        }
    }
}

TEST(LabOfLinear, TheApproximationForDitheringIsWithinTwoThousandths)
{
    // Over the cube of light in steps of 1/64, and at the ends of each channel.
    double worst = 0.0;
    for (int r = 0; r <= 64; ++r)
        for (int g = 0; g <= 64; ++g)
            for (int b = 0; b <= 64; ++b) {
                // Multiples of 1/64 are exact in float, so the exact conversion gets the very same
                // light and the measured error is that of the approximation alone.
                const float light[3] = {r / 64.0f, g / 64.0f, b / 64.0f};
                float approximate[3];
                approximate_lab_of_linear(light, approximate);
                const LabColour exact = lab_of_linear(light[0], light[1], light[2]);
                // The float results are subtracted from doubles, so all four values are doubles,
                // as the list form of std::max needs a single type. One running maximum covers all
                // three channels of the 65^3 = 274625 colours.
                worst = std::max({worst, std::abs(approximate[0] - exact.L), std::abs(approximate[1] - exact.a),
                                  std::abs(approximate[2] - exact.b)});
            }
    EXPECT_LT(worst, 0.002);
}
