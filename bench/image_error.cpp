// The colour error of 8-bit textures made from true-colour images: for each image of a folder
// (fences, with their alpha, left out) the texture of its name in a WAD3 file, or the PNG that
// pngquant wrote beside it ("NAME.q.png"), compared pixel by pixel by CIEDE2000, and as seen from
// a distance (both blurred by a Gaussian of one pixel in linear light, wrapping as textures
// tile). Prints both means over every pixel of the images, and the images compared.
//   texmill_image_error IMAGES-FOLDER (WAD3-FILE | --pngquant)
#include "extract/image_decoder.h"
#include "palette/colour.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so callers find out only from
// what they do with the bytes.
Bytes read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian, at any alignment; the caller makes sure that at + 3 lies within the bytes. The
// top byte is cast before its shift because 128 << 24 would not fit the int it is promoted to.
uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Rgb {
    int32_t width = 0;
    int32_t height = 0;
    // Holds 3 * width * height bytes, rows one after another without padding; the loops below
    // index it on that basis.
    std::vector<uint8_t> rgb;  // red, green, blue per pixel
};

// On failure `out` and `translucent` stay as they were. The decoder leaves four bytes per pixel in
// the room, of which the first three are kept; alpha survives only as the flag.
bool decode(const Bytes& file, Rgb& out, bool& translucent)
{
    auto room = std::make_unique<ImageRoom>();
    DecodedImage image{};
    char reason[ImageReasonSize];
    if (!decode_image(file.data(), file.size(), *room, image, reason)) return false;
    out.width = image.width;
    out.height = image.height;
    out.rgb.clear();
    for (int64_t i = 0; i < int64_t{image.width} * image.height; ++i)
        out.rgb.insert(out.rgb.end(), room->rgba + 4 * i, room->rgba + 4 * i + 3);
    translucent = image.translucent;
    return true;
}

// Level 0 of each texture of a WAD3 in its palette's colours, by name.
std::map<std::string, Rgb> wad3_textures(const Bytes& wad)
{
    std::map<std::string, Rgb> textures;
    const uint32_t count = le32(wad, 4);
    const uint32_t directory = le32(wad, 8);
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 32u * i;
        const std::size_t at = le32(wad, entry);
        // One byte more than the 16 of the name field, so that a name filling the field still ends
        // in a zero.
        char name[17] = {};
        std::memcpy(name, &wad[entry + 16], 16);
        Rgb t;
        t.width = static_cast<int32_t>(le32(wad, at + 16));
        t.height = static_cast<int32_t>(le32(wad, at + 20));
        const std::size_t pixels = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
        // The palette follows level 3, which has an eighth of each side and so 1/64 of the pixels,
        // and a two-byte colour count. For 64 x 64 with level 0 at 40, level 3 starts at 40 + 4096
        // + 1024 + 256 = 5416 and the palette at 5416 + 64 + 2 = 5482.
        const std::size_t palette = at + le32(wad, at + 24 + 12) + pixels / 64 + 2;
        const std::size_t level0 = at + le32(wad, at + 24);
        for (std::size_t p = 0; p < pixels; ++p) {
            const uint8_t index = wad[level0 + p];
            t.rgb.insert(t.rgb.end(), {wad[palette + 3 * index], wad[palette + 3 * index + 1], wad[palette + 3 * index + 2]});
        }
        // A later entry of the same name replaces the earlier one.
        textures[name] = t;
    }
    return textures;
}

// The image blurred in linear light, in L*a*b*.
std::vector<LabColour> distant(const Rgb& image)
{
    // The Gaussian is separable: a pass along the rows and one down the columns, of 7 samples
    // each, give the same as 49 samples per pixel.
    constexpr double Weights[7] = {0.00443, 0.05399, 0.24197, 0.39894, 0.24197, 0.05399, 0.00443};
    const int32_t w = image.width;
    const int32_t h = image.height;
    std::vector<double> linear(static_cast<std::size_t>(w * h * 3));
    for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = linear_light(image.rgb[i]);
    std::vector<double> across(linear.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                // Adding w before the remainder keeps the column from going negative: at x = 0 and
                // k = -3 in a row of 64 it is 61, the pixel across the seam.
                for (int k = -3; k <= 3; ++k) sum += Weights[k + 3] * linear[3 * (y * w + (x + k + w) % w) + c];
                across[3 * (y * w + x) + c] = sum;
            }
    std::vector<LabColour> out(static_cast<std::size_t>(w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double v[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c)
                for (int k = -3; k <= 3; ++k) v[c] += Weights[k + 3] * across[3 * (((y + k + h) % h) * w + x) + c];
            out[static_cast<std::size_t>(y * w + x)] = lab_of_linear(v[0], v[1], v[2]);
        }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: texmill_image_error IMAGES-FOLDER (WAD3-FILE | --pngquant)\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const bool pngquant = std::strcmp(argv[2], "--pngquant") == 0;
    std::map<std::string, Rgb> textures;
    if (!pngquant) textures = wad3_textures(read_all(argv[2]));
    double pixel_sum = 0;
    double distant_sum = 0;
    int64_t pixels = 0;
    int images = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The length test comes first, so that size() - 4 cannot wrap below zero and the stem has
        // at least one character. pngquant's results lie in the same folder and must not count as
        // sources.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0 || name.find(".q.png") != std::string::npos)
            continue;
        Rgb source;
        bool translucent = false;
        if (!decode(read_all(entry.path()), source, translucent) || translucent) continue;
        const std::string stem = name.substr(0, name.size() - 4);
        Rgb result;
        if (pngquant) {
            bool ignored = false;
            if (!decode(read_all(folder / (stem + ".q.png")), result, ignored)) continue;
        } else {
            // Names are looked up by their first 15 characters, case included: "metal_panel_large"
            // is sought as "metal_panel_lar".
            const auto found = textures.find(stem.substr(0, 15));
            if (found == textures.end()) continue;
            result = found->second;
        }
        // The loops below use the source's indices for both images, so equal sizes are required,
        // not just equal pixel counts.
        if (result.width != source.width || result.height != source.height) continue;
        for (std::size_t i = 0; i < source.rgb.size(); i += 3) {
            const PaletteEntry a{source.rgb[i], source.rgb[i + 1], source.rgb[i + 2]};
            const PaletteEntry b{result.rgb[i], result.rgb[i + 1], result.rgb[i + 2]};
            pixel_sum += ciede2000(lab_of(a), lab_of(b));
        }
        const std::vector<LabColour> x = distant(source);
        const std::vector<LabColour> y = distant(result);
        for (std::size_t i = 0; i < x.size(); ++i) distant_sum += ciede2000(x[i], y[i]);
        // Counted per pixel, not per image: a 512 x 512 image weighs 16 times as much in both
        // means as one of 128 x 128. Skipped images add to neither the sums nor the counts.
        pixels += static_cast<int64_t>(x.size());
        ++images;
    }
    // Also keeps the divisions below from dividing by zero.
    if (pixels == 0) {
        std::fprintf(stderr, "no images compared\n");
        return 1;
    }
    std::printf("%d images: mean CIEDE2000 per pixel %.3f, from a distance %.3f\n", images, pixel_sum / pixels,
                distant_sum / pixels);
    return 0;
}
