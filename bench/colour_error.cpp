// Measures what re-colouring did: for each texture of two WAD files written from the same
// input (one without re-colouring, one with), the CIEDE2000 difference of level 0, per pixel and
// between the two images blurred by a Gaussian of 1 pixel (in linear light, wrapping around as
// textures tile). Prints the means over all pixels.
//   colour_error GAME.wad RECOLOURED.wad
#include "palette/colour.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int32_t get32(const Bytes& b, std::size_t at)
{
    return static_cast<int32_t>(uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 |
                                uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24);
}

struct Level {
    int32_t width;
    int32_t height;
    const uint8_t* pixels;
};

struct Wad {
    Bytes bytes;
    Palette palette;
    std::vector<Level> textures;
};

bool read_wad(const char* path, Wad& wad)
{
    std::ifstream in(path, std::ios::binary);
    wad.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (wad.bytes.size() < 12) return false;
    const int32_t count = get32(wad.bytes, 4);
    const int32_t directory = get32(wad.bytes, 8);
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(directory) + 32 * static_cast<std::size_t>(i);
        const auto offset = static_cast<std::size_t>(get32(wad.bytes, at));
        if (wad.bytes.at(at + 12) == 0x40) {
            for (int c = 0; c < PaletteColors; ++c)
                wad.palette.entries[c] = {wad.bytes.at(offset + 3 * c), wad.bytes.at(offset + 3 * c + 1),
                                          wad.bytes.at(offset + 3 * c + 2)};
        } else {
            const int32_t width = get32(wad.bytes, offset + 16);
            const int32_t height = get32(wad.bytes, offset + 20);
            const auto level = offset + static_cast<std::size_t>(get32(wad.bytes, offset + 24));
            if (level + static_cast<std::size_t>(width) * height > wad.bytes.size()) return false;
            wad.textures.push_back({width, height, wad.bytes.data() + level});
        }
    }
    return true;
}

// The image in linear light, blurred by a Gaussian of 1 pixel with wrap-around.
std::vector<double> blurred(const Level& level, const Palette& palette)
{
    const int32_t w = level.width;
    const int32_t h = level.height;
    std::vector<double> light(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        const PaletteEntry& c = palette.entries[level.pixels[i]];
        light[3 * i] = linear_light(c.red);
        light[3 * i + 1] = linear_light(c.green);
        light[3 * i + 2] = linear_light(c.blue);
    }
    double kernel[7];
    double total = 0;
    for (int k = -3; k <= 3; ++k) total += kernel[k + 3] = std::exp(-k * k / 2.0);
    for (double& k : kernel) k /= total;
    std::vector<double> rows(light.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = -3; k <= 3; ++k)
                    sum += kernel[k + 3] * light[3 * (static_cast<std::size_t>(y) * w + ((x + k) % w + w) % w) + c];
                rows[3 * (static_cast<std::size_t>(y) * w + x) + c] = sum;
            }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = -3; k <= 3; ++k)
                    sum += kernel[k + 3] * rows[3 * (static_cast<std::size_t>(((y + k) % h + h) % h) * w + x) + c];
                light[3 * (static_cast<std::size_t>(y) * w + x) + c] = sum;
            }
    return light;
}

}  // namespace

int main(int argc, char** argv)
{
    Wad game;
    Wad recoloured;
    if (argc != 3 || !read_wad(argv[1], game) || !read_wad(argv[2], recoloured) ||
        game.textures.size() != recoloured.textures.size()) {
        std::fprintf(stderr, "usage: %s GAME.wad RECOLOURED.wad (the same textures)\n", argv[0]);
        return 2;
    }
    double per_pixel = 0;
    double after_blur = 0;
    std::size_t pixels = 0;
    for (std::size_t t = 0; t < game.textures.size(); ++t) {
        const Level& g = game.textures[t];
        const Level& r = recoloured.textures[t];
        const std::size_t n = static_cast<std::size_t>(g.width) * g.height;
        for (std::size_t i = 0; i < n; ++i)
            per_pixel += ciede2000(lab_of(game.palette.entries[g.pixels[i]]),
                                   lab_of(recoloured.palette.entries[r.pixels[i]]));
        const std::vector<double> a = blurred(g, game.palette);
        const std::vector<double> b = blurred(r, recoloured.palette);
        for (std::size_t i = 0; i < n; ++i)
            after_blur += ciede2000(lab_of_linear(a[3 * i], a[3 * i + 1], a[3 * i + 2]),
                                    lab_of_linear(b[3 * i], b[3 * i + 1], b[3 * i + 2]));
        pixels += n;
    }
    std::printf("%zu textures, %zu pixels: per pixel %.2f, blurred %.2f\n", game.textures.size(),
                pixels, per_pixel / pixels, after_blur / pixels);
    return 0;
}
