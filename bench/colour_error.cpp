// Measures what re-colouring did: for each texture of two WAD files written from the same
// input (one without re-colouring, one with), the CIEDE2000 difference of level 0, per pixel and
// between the two images blurred by a Gaussian of 1 pixel (in linear light, wrapping around as
// textures tile). Prints the means over all pixels.
//   colour_error GAME.wad RECOLOURED.wad
#include "palette/colour.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles the bytes in little-endian order whatever the host's own order: 00 01 00 00 gives 256.
// A read beyond the end throws std::out_of_range through at().
int32_t get32(const Bytes& b, std::size_t at)
{
    return static_cast<int32_t>(uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 |
                                uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 3)} << 24);
}

// Borrows its pixels: the pointer leads into the bytes of the Wad that lists this level and dies
// with them.
struct Level {
    int32_t width;
    int32_t height;
    const uint8_t* pixels;
};

// The textures point into bytes, so bytes must not be resized or reassigned once they are listed.
// A copy's textures would still point into the original.
struct Wad {
    Bytes bytes;
    Palette palette;
    std::vector<Level> textures;
};

bool read_wad(const char* path, Wad& wad)
{
    std::ifstream in(path, std::ios::binary);
    wad.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves bytes empty and is refused here too. The 12 bytes hold
    // the count at 4 and the directory's offset at 8.
    if (wad.bytes.size() < 12) return false;
    const int32_t count = get32(wad.bytes, 4);
    const int32_t directory = get32(wad.bytes, 8);
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(directory) + 32 * static_cast<std::size_t>(i);
        const auto offset = static_cast<std::size_t>(get32(wad.bytes, at));
        // Type 0x40 is the palette; a lump of another type is read as a texture.
        if (wad.bytes.at(at + 12) == 0x40) {
            for (int c = 0; c < PaletteColors; ++c)
                wad.palette.entries[c] = {wad.bytes.at(offset + 3 * c), wad.bytes.at(offset + 3 * c + 1),
                                          wad.bytes.at(offset + 3 * c + 2)};
        } else {
            const int32_t width = get32(wad.bytes, offset + 16);
            const int32_t height = get32(wad.bytes, offset + 20);
            // The stored level offset counts from the start of the lump: a lump at 12 with level 0
            // at 40 has its pixels at 52.
            const auto level = offset + static_cast<std::size_t>(get32(wad.bytes, offset + 24));
            // main reads the pixels through a bare pointer, so the end of level 0 has to be
            // checked here.
            if (level + static_cast<std::size_t>(width) * height > wad.bytes.size()) return false;
            wad.textures.push_back({width, height, wad.bytes.data() + level});
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Wad game;
    Wad recoloured;
    // The order matters: argc is tested before argv is used, and both files are read before their
    // counts are compared. Textures are paired by position, not by name.
    if (argc != 3 || !read_wad(argv[1], game) || !read_wad(argv[2], recoloured) ||
        game.textures.size() != recoloured.textures.size()) {
        std::fprintf(stderr, "usage: %s GAME.wad RECOLOURED.wad (the same textures)\n", argv[0]);
        return 2;
    }
    double per_pixel = 0;
    double after_blur = 0;
    std::size_t pixels = 0;
    const LinearPalette game_light = linear_palette(game.palette);
    const LinearPalette recoloured_light = linear_palette(recoloured.palette);
    auto scratch = std::make_unique<BlurScratch>();
    for (std::size_t t = 0; t < game.textures.size(); ++t) {
        const Level& g = game.textures[t];
        const Level& r = recoloured.textures[t];
        const std::size_t n = static_cast<std::size_t>(g.width) * g.height;
        // Each index goes through its own file's palette, so different indices that show the same
        // colour count as no error.
        for (std::size_t i = 0; i < n; ++i)
            per_pixel += ciede2000(lab_of(game.palette.entries[g.pixels[i]]),
                                   lab_of(recoloured.palette.entries[r.pixels[i]]));
        // Multiplying the texture's mean by its pixels makes it a sum again, so large textures
        // weigh more: means of 1 over 100 pixels and 3 over 300 end as 2.5, not 2.
        after_blur += mean_distant_error(g.pixels, game_light, r.pixels, recoloured_light, g.width,
                                         g.height, 1, *scratch) *
                      static_cast<double>(n);
        pixels += n;
    }
    std::printf("%zu textures, %zu pixels: per pixel %.2f, blurred %.2f\n", game.textures.size(),
                pixels, per_pixel / pixels, after_blur / pixels);
    return 0;
}
