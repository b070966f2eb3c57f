// Error diffusion: exact nearest candidates, means that hold, grays that stay gray, no
// fullbrights, no seams, and a result that depends on the level alone.
#include "palette/colour.h"
#include "palette/dither.h"

#include <gtest/gtest.h>

#include <numbers>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// std::mt19937 yields the same sequence with each standard library, and the braces evaluate from
// left to right, so a seed gives the same palette everywhere.
Palette random_palette(uint32_t seed)
{
    std::mt19937 random(seed);
    Palette p;
    for (auto& e : p.entries)
        e = {static_cast<int32_t>(random() % 256), static_cast<int32_t>(random() % 256),
             static_cast<int32_t>(random() % 256)};
    return p;
}

double distance(const LabColour& x, const LabColour& y)
{
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// The output starts as 0xEE (238), which is above 224, so a pixel left unwritten fails the checks
// against fullbrights. One scratch is reused by every call, whatever the size, so a result that
// depended on what an earlier level left there would show when a level is dithered again.
std::vector<uint8_t> dither(Ditherer& d, const std::vector<uint8_t>& level, int32_t width,
                            int32_t height)
{
    std::vector<uint8_t> out(level.size(), 0xEE);
    static const auto scratch = std::make_unique<DitherScratch>();
    dither_level(d, *scratch, level.data(), out.data(), width, height);
    return out;
}

}  // namespace

TEST(Dither, TheGridFindsTheNearestCandidate)
{
    const Palette game = random_palette(1);
    const Palette target = random_palette(2);
    for (bool perceptual : {false, true}) {
        SCOPED_TRACE(perceptual ? "CIEDE2000" : "Euclidean");
        auto d = std::make_unique<Ditherer>();
        prepare_ditherer(*d, game, target, 32, true, perceptual);
        std::mt19937 random(3);
        int wrong = 0;
        int far = 0;
        for (int probe = 0; probe < 20000; ++probe) {
            // Working colours stay within the candidates' range in each channel.
            float colour[3];
            for (int c = 0; c < 3; ++c)
                colour[c] = d->low[c] + (d->high[c] - d->low[c]) * static_cast<float>(random() % 10001) / 10000.0f;
            const LabColour c{colour[0], colour[1], colour[2]};
            int best = 0;
            double best_difference = 1e9;
            // The exhaustive search that the grid has to match, over the 224 entries that 32
            // fullbrights leave. The strict comparison keeps the lower index on a tie.
            for (int j = 0; j < 224; ++j) {
                const LabColour t = lab_of(target.entries[j]);
                const double e = perceptual ? ciede2000(c, t) : distance(c, t);
                if (e < best_difference) {
                    best = j;
                    best_difference = e;
                }
            }
            const int found = dither_nearest(*d, false, colour);
            ASSERT_LT(found, 224);
            if (found != best) {
                ++wrong;
                // With CIEDE2000 a cell holds the nearest to its centre: never much worse.
                const LabColour t = lab_of(target.entries[found]);
                const double e = perceptual ? ciede2000(c, t) : distance(c, t);
                if (e > best_difference + 2.0) ++far;
            }
        }
        // With the Euclidean distance the grid must be exact. With CIEDE2000 fewer than 2000 of
        // the 20000 probes may miss the nearest, and none may be more than 2.0 worse than it.
        if (!perceptual) {
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_LT(wrong, 20000 / 10);
        EXPECT_EQ(far, 0);
    }
}

TEST(Dither, AFlatColourBetweenTwoCandidatesMixesToItsMean)
{
    Palette game;
    Palette target;
    for (auto& e : game.entries) e = {128, 96, 64};
    for (auto& e : target.entries) e = {0, 0, 255};
    target.entries[0] = {0, 0, 0};
    target.entries[1] = {100, 75, 50};
    target.entries[2] = {160, 120, 80};
    for (bool perceptual : {false, true}) {
        SCOPED_TRACE(perceptual ? "CIEDE2000" : "Euclidean");
        auto d = std::make_unique<Ditherer>();
        prepare_ditherer(*d, game, target, 0, true, perceptual);
        const std::vector<uint8_t> out = dither(*d, std::vector<uint8_t>(64 * 64, 0), 64, 64);
        // The mean is taken in linear light, where the error is diffused (and the eye averages).
        double mean[3] = {0, 0, 0};
        int counts[3] = {0, 0, 0};
        for (uint8_t p : out) {
            ASSERT_TRUE(p == 1 || p == 2) << int{p};
            ++counts[p];
            const PaletteEntry& c = target.entries[p];
            mean[0] += linear_light(c.red) / out.size();
            mean[1] += linear_light(c.green) / out.size();
            mean[2] += linear_light(c.blue) / out.size();
        }
        EXPECT_GT(counts[1], 64 * 64 / 5);
        EXPECT_GT(counts[2], 64 * 64 / 5);
        EXPECT_LT(distance(lab_of_linear(mean[0], mean[1], mean[2]), lab_of(game.entries[0])), 0.5);
    }
}

TEST(Dither, GrayStaysGrayAndFullbrightsNeverAppear)
{
    // The game palette is a gray ramp; the target has a gray at every eighth entry and tinted
    // grays, nearer to most game grays, in between.
    Palette game;
    Palette target;
    for (int i = 0; i < 256; ++i) {
        // For gray 12 the tinted entry 12 is (15, 12, 9), 3 off in two channels, while the grays 8
        // and 16 are 4 off in all three.
        game.entries[i] = {i, i, i};
        target.entries[i] = i % 8 == 0 ? PaletteEntry{i, i, i}
                                       : PaletteEntry{std::min(i + 3, 255), i, std::max(i - 3, 0)};
    }
    std::vector<uint8_t> level(64 * 32);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>((i * 37 + i / 64 * 11) % 256);
    for (bool perceptual : {false, true}) {
        SCOPED_TRACE(perceptual ? "CIEDE2000" : "Euclidean");
        auto d = std::make_unique<Ditherer>();
        prepare_ditherer(*d, game, target, 32, true, perceptual);
        for (uint8_t p : dither(*d, level, 64, 32)) {
            // Entry numbers divisible by 8 are exactly the grays; even at the clamped ends, as in
            // (4, 1, 0) for entry 1, the others are tinted.
            EXPECT_EQ(p % 8, 0) << "not gray: " << int{p};
            EXPECT_LT(p, 224);
        }
        auto colourful = std::make_unique<Ditherer>();
        prepare_ditherer(*colourful, game, target, 32, false, perceptual);
        int tinted = 0;
        for (uint8_t p : dither(*colourful, level, 64, 32)) {
            tinted += p % 8 != 0;
            EXPECT_LT(p, 224);
        }
        EXPECT_GT(tinted, 0) << "without the gray preference the tinted grays take part";
    }
    // Random colours: no fullbright in any pixel.
    auto d = std::make_unique<Ditherer>();
    prepare_ditherer(*d, random_palette(7), random_palette(8), 32, true, false);
    std::mt19937 random(9);
    std::vector<uint8_t> noise(128 * 128);
    for (auto& p : noise) p = static_cast<uint8_t>(random());
    for (uint8_t p : dither(*d, noise, 128, 128)) EXPECT_LT(p, 224);
}

TEST(Dither, TheResultDependsOnTheLevelAlone)
{
    auto d = std::make_unique<Ditherer>();
    prepare_ditherer(*d, random_palette(4), random_palette(5), 32, true, false);
    std::vector<uint8_t> a(40 * 24);
    std::vector<uint8_t> b(17 * 5);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(255 - i * 3);
    const std::vector<uint8_t> first = dither(*d, a, 40, 24);
    // A level of another size in between changes whatever the ditherer and the shared scratch
    // might carry over; the first level must still come out the same.
    dither(*d, b, 17, 5);
    EXPECT_EQ(dither(*d, a, 40, 24), first);
    auto fresh = std::make_unique<Ditherer>();
    prepare_ditherer(*fresh, random_palette(4), random_palette(5), 32, true, false);
    EXPECT_EQ(dither(*fresh, a, 40, 24), first);
}

TEST(Dither, ASingleCandidateTakesEveryPixel)
{
    // With 255 fullbrights (or more) entry 0 is the one candidate, as in the remap table.
    for (const int32_t fullbrights : {255, 256, 1000}) {
        SCOPED_TRACE(fullbrights);
        for (const bool perceptual : {false, true}) {
            auto d = std::make_unique<Ditherer>();
            prepare_ditherer(*d, random_palette(6), random_palette(7), fullbrights, true, perceptual);
            EXPECT_EQ(d->candidate_count, 1);
            std::vector<uint8_t> noise(32 * 8);
            for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37);
            EXPECT_EQ(dither(*d, noise, 32, 8), std::vector<uint8_t>(noise.size(), 0));
        }
    }
}

TEST(Dither, TiledTexturesShowNoSeam)
{
    // Smooth textures that tile (sums of waves with whole periods across the texture), in a game
    // palette of 256 colours along a curve, dithered into a coarse palette of 32. The blurred
    // error in linear light, where it is diffused (Gaussian of 1 pixel, wrapping around as the
    // tiles do), in the 2-pixel band along the
    // edges stays within 10 % of the interior's, over 16 such textures. And the same content
    // dithered with the edges in the middle (the texture rolled by half its size) shows no
    // less error in that band: within 5 %.
    Palette game;
    Palette target;
    // Green is worked out from left to right: i = 100 gives 300 % 256 = 44, halved 22, plus 64 is
    // 86. It stays within 64 to 191.
    for (int i = 0; i < 256; ++i) game.entries[i] = {i, (i * 3) % 256 / 2 + 64, 255 - i};
    for (int j = 0; j < 256; ++j) {
        // The 32 colours are the curve's at 4, 12 and so on up to 252, repeated eight times to
        // fill the palette. Which of the equal entries is chosen does not matter, because just
        // their colours are compared.
        const int i = (j % 32) * 8 + 4;
        target.entries[j] = {i, (i * 3) % 256 / 2 + 64, 255 - i};
    }
    auto d = std::make_unique<Ditherer>();
    prepare_ditherer(*d, game, target, 0, false, false);
    LabColour game_lab[256];
    LabColour target_lab[256];
    for (int i = 0; i < 256; ++i) {
        game_lab[i] = lab_of(game.entries[i]);
        target_lab[i] = lab_of(target.entries[i]);
    }
    double kernel[7];
    double total = 0;
    for (int k = -3; k <= 3; ++k) total += kernel[k + 3] = std::exp(-k * k / 2.0);

    std::mt19937 random(5);
    double ratios = 0;
    double seams = 0;
    constexpr int Textures = 16;
    for (int t = 0; t < Textures; ++t) {
        const int W = t % 2 == 0 ? 128 : 64;
        const int H = W;
        double fx[6], fy[6], phase[6];
        for (int k = 0; k < 6; ++k) {
            // Whole numbers from 0 to 4, so that each wave completes its periods at x = W and y =
            // H and the level continues smoothly across its edges.
            fx[k] = random() % 5;
            fy[k] = random() % 5;
            phase[k] = (random() % 1000) / 1000.0 * 2 * std::numbers::pi;
        }
        std::vector<uint8_t> level(W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double v = 127.5;
                // Six waves of height 20 add at most 120 to either side of 127.5, so v stays
                // within 7.5 to 247.5 and the clamp cuts nothing off.
                for (int k = 0; k < 6; ++k)
                    v += 20 * std::sin(2 * std::numbers::pi * (fx[k] * x / W + fy[k] * y / H) + phase[k]);
                level[y * W + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        // The mean blurred error in the band and elsewhere, of the level dithered after rolling
        // it by `roll` pixels both ways (and rolled back).
        auto blurred_error = [&](int roll, double& band, double& interior) {
            std::vector<uint8_t> rolled(W * H);
            // Pixel (x, y) of the rolled level is (x + roll, y + roll) of the texture, so with
            // roll = W / 2 the texture's edges are dithered in the middle of the image.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) rolled[y * W + x] = level[((y + roll) % H) * W + (x + roll) % W];
            const std::vector<uint8_t> out = dither(*d, rolled, W, H);
            std::vector<LabColour> error(W * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // The error goes back to the pixel's place in the texture, so that the band
                    // covers the same content whether or not the level was rolled.
                    const int i = ((y + roll) % H) * W + (x + roll) % W;
                    const LabColour& o = target_lab[out[y * W + x]];
                    const LabColour& g = game_lab[level[i]];
                    error[i] = {o.L - g.L, o.a - g.a, o.b - g.b};
                }
            band = 0;
            interior = 0;
            int band_count = 0;
            int interior_count = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    LabColour sum{0, 0, 0};
                    // The errors are summed with their signs, so the pixel-to-pixel alternation of
                    // dithering largely cancels out and a lasting drift in colour remains. One
                    // added H or W is enough for the wrap, since the reach of 3 is less than
                    // either side.
                    for (int dy = -3; dy <= 3; ++dy)
                        for (int dx = -3; dx <= 3; ++dx) {
                            const LabColour& e = error[((y + dy + H) % H) * W + (x + dx + W) % W];
                            const double w = kernel[dy + 3] * kernel[dx + 3] / (total * total);
                            sum.L += w * e.L;
                            sum.a += w * e.a;
                            sum.b += w * e.b;
                        }
                    const double blurred = std::sqrt(sum.L * sum.L + sum.a * sum.a + sum.b * sum.b);
                    const bool edge = x < 2 || y < 2 || x >= W - 2 || y >= H - 2;
                    (edge ? band : interior) += blurred;
                    ++(edge ? band_count : interior_count);
                }
            band /= band_count;
            interior /= interior_count;
        };
        double band = 0;
        double interior = 0;
        double band_in_middle = 0;
        double unused = 0;
        // First the band dithered at the image edge, then the same band dithered in the middle;
        // the interior of the second run is not needed.
        blurred_error(0, band, interior);
        blurred_error(W / 2, band_in_middle, unused);
        ratios += band / interior;
        seams += band / band_in_middle;
    }
    // The limits hold for the mean over the 16 textures; a single one may exceed them.
    EXPECT_LE(ratios / Textures, 1.10);
    EXPECT_LE(seams / Textures, 1.05);
}

TEST(Dither, LevelsOfOneRowOrOneColumnAsLongAsTheLargestTexture)
{
    auto d = std::make_unique<Ditherer>();
    prepare_ditherer(*d, random_palette(1), random_palette(2), 32, true, false);
    std::vector<uint8_t> level(MaxDitherSide);
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(i * 13);
    // Both shapes have MaxDitherSide pixels, so one level serves both. Each has the largest side
    // in one direction and a single pixel in the other.
    for (const auto& [width, height] : {std::pair{MaxDitherSide, 1}, std::pair{1, MaxDitherSide}}) {
        SCOPED_TRACE(width);
        for (uint8_t p : dither(*d, level, width, height)) ASSERT_LT(p, 224);
    }
}
