// Writes a folder of true-colour texture images made in code, for the benchmark and the Windows
// comparison: sides of 64 to 512 pixels, each image a few octaves of value noise coloured
// along a gradient of its own with fine grain on top, so that it holds thousands of colours as
// painted and photographed textures do; every fifth image has alpha holes and a fence's name.
//   texmill_bench_images DIRECTORY [COUNT]   (default 300 images, into DIRECTORY/images)
#include "support/image_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Value noise in [0, 1) at (x, y) on a grid of `cell` pixels that wraps at the image's sides.
double noise(int32_t x, int32_t y, int32_t cell, int32_t width, int32_t height, uint32_t seed)
{
    const int32_t columns = std::max(1, width / cell);
    const int32_t rows = std::max(1, height / cell);
    const double fx = static_cast<double>(x) / cell;
    const double fy = static_cast<double>(y) / cell;
    const auto x0 = static_cast<int32_t>(fx);
    const auto y0 = static_cast<int32_t>(fy);
    const double tx = fx - x0;
    const double ty = fy - y0;
    const auto at = [&](int32_t gx, int32_t gy) {
        const uint32_t key = static_cast<uint32_t>(gx % columns) * 7919u + static_cast<uint32_t>(gy % rows) * 104729u;
        return (hash(key ^ seed) & 0xFFFF) / 65536.0;
    };
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = output_directory(argc, argv, 2, "DIRECTORY [COUNT]");
    const int count = argc > 2 ? std::atoi(argv[2]) : 300;
    std::filesystem::create_directories(dir / "images");
    constexpr int32_t Sides[] = {64, 128, 256, 512, 128, 256};
    for (int n = 0; n < count; ++n) {
        const uint32_t seed = hash(static_cast<uint32_t>(n) + 1);
        const int32_t width = Sides[seed % 6];
        const int32_t height = Sides[(seed >> 8) % 4];
        const bool fence = n % 5 == 4;
        // The image's gradient: from a dark colour to a light one.
        double low[3];
        double high[3];
        for (int c = 0; c < 3; ++c) {
            low[c] = 20 + (hash(seed + 11 + c) % 90);
            high[c] = 140 + (hash(seed + 23 + c) % 115);
        }
        Bytes pixels;
        pixels.reserve(static_cast<std::size_t>(width * height * 4));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const double v = 0.55 * noise(x, y, 32, width, height, seed) + 0.3 * noise(x, y, 8, width, height, seed * 3) +
                                 0.15 * noise(x, y, 2, width, height, seed * 5);
                const uint32_t grain = hash(static_cast<uint32_t>(y * width + x) ^ seed);
                for (int c = 0; c < 3; ++c) {
                    const double value = low[c] + (high[c] - low[c]) * v + static_cast<double>(grain >> (8 * c) & 15) - 7.5;
                    pixels.push_back(static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value)))));
                }
                if (fence) pixels.push_back(noise(x, y, 16, width, height, seed * 7) < 0.3 ? 0 : 255);
            }
        char name[64];
        std::snprintf(name, sizeof name, "%stex_%04d.png", fence ? "{" : "", n);
        write_file_or_exit((dir / "images" / name).string(), make_png(width, height, fence ? 6 : 2, 8, pixels));
    }
    std::printf("%d images in %s\n", count, (dir / "images").string().c_str());
    return 0;
}
