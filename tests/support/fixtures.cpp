/*
 * Makes the inputs of the tests, computes the lumps and images they expect, and takes WAD2 and
 * WAD3 files apart. The readers check the layout with gtest expectations while they walk the
 * directory, and return early with what they have so far when an offset or size would lead them
 * outside the file. The expected lumps are put together byte by byte here, with the sky lump built
 * on the general one. Seeds and fixed formulas make the generated data the same in each run.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

WadFile read_wad(const Bytes& file)
{
    WadFile wad{};
    EXPECT_GE(file.size(), 12u) << "no room for a WAD2 header";
    // An EXPECT only records the failure and goes on, so each condition that later reads depend on
    // is tested again with a return.
    if (file.size() < 12) return wad;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WAD2");
    wad.lump_count = get32(file, 4);
    wad.directory_offset = get32(file, 8);
    EXPECT_GE(wad.lump_count, 1);
    // The sums are made in 64 bits, so a damaged offset or count cannot overflow them. With 3
    // lumps and 2000 bytes of data the directory starts at 2012 and the file ends at 2012 + 96 =
    // 2108.
    EXPECT_EQ(int64_t{wad.directory_offset} + int64_t{wad.lump_count} * 32,
              static_cast<int64_t>(file.size()))
        << "the directory must end the file";
    if (wad.lump_count < 1 || int64_t{wad.directory_offset} + int64_t{wad.lump_count} * 32 !=
                                  static_cast<int64_t>(file.size()))
        return wad;
    int64_t expected_offset = 12;
    for (int32_t i = 0; i < wad.lump_count; ++i) {
        std::size_t at = static_cast<std::size_t>(wad.directory_offset) + 32 * i;
        WadLump lump;
        lump.offset = get32(file, at);
        lump.stored_size = get32(file, at + 4);
        lump.size = get32(file, at + 8);
        lump.type = file[at + 12];
        lump.compression = file[at + 13];
        lump.filler = static_cast<uint16_t>(file[at + 14] | file[at + 15] << 8);
        lump.raw_name.assign(file.begin() + at + 16, file.begin() + at + 32);
        // A name of 16 characters fills the field and has no terminating zero, so the search is
        // bounded by the field as well. After a shorter name, the rest must be zeros.
        std::size_t n = 0;
        while (n < 16 && lump.raw_name[n] != 0) ++n;
        lump.name.assign(lump.raw_name.begin(), lump.raw_name.begin() + n);
        for (std::size_t z = n; z < 16; ++z) EXPECT_EQ(lump.raw_name[z], 0) << "name padding";
        // Lumps lie back to back between the header and the directory.
        EXPECT_EQ(lump.offset, expected_offset) << "lump " << i;
        EXPECT_EQ(lump.stored_size, lump.size);
        EXPECT_GE(lump.size, 0);
        // Stops before the copy below could reach into the directory or beyond the file.
        if (lump.offset != expected_offset || lump.size < 0 ||
            int64_t{lump.offset} + lump.size > wad.directory_offset)
            return wad;
        lump.data.assign(file.begin() + lump.offset, file.begin() + lump.offset + lump.size);
        expected_offset += lump.size;
        wad.lumps.push_back(lump);
    }
    EXPECT_EQ(expected_offset, wad.directory_offset);
    // There is a last lump here: the count was found to be at least 1, and the loop returns early
    // unless it stored each one. The palette must come last, and the check below therefore leaves
    // it out.
    const WadLump& palette = wad.lumps.back();
    EXPECT_EQ(palette.name, "palette");
    EXPECT_EQ(palette.type, 0x40);
    EXPECT_EQ(palette.size, 768);
    for (std::size_t i = 0; i + 1 < wad.lumps.size(); ++i) EXPECT_EQ(wad.lumps[i].type, 0x44);
    return wad;
}

// A file of 128 + 300 + 1 + 768 = 1197 bytes for a palette of 768. The marker 0x0C lands at 428,
// which is 769 bytes before the end, where the palette of a PCX file is looked for. The image size
// in the header stays 0, so this serves as a palette source and not as a picture.
Bytes make_pcx(const Bytes& palette)
{
    Bytes pcx(128, 0);
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx.insert(pcx.end(), 300, 0xC1);
    pcx.push_back(0x0C);
    pcx.insert(pcx.end(), palette.begin(), palette.end());
    return pcx;
}

// Takes rows from the top in RGB and gives an uncompressed TGA with rows from the bottom in BGR;
// the last header byte stays 0, which stands for that row order. Sizes are stored low byte first:
// a width of 300 becomes 44 and 1.
Bytes expected_tga(int32_t width, int32_t height, const Bytes& rgb)
{
    Bytes tga(18, 0);
    tga[2] = 2;
    tga[12] = static_cast<uint8_t>(width & 0xFF);
    tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height & 0xFF);
    tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = 24;
    for (int32_t y = height - 1; y >= 0; --y)
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t at = 3 * static_cast<std::size_t>(y * width + x);
            tga.insert(tga.end(), {rgb[at + 2], rgb[at + 1], rgb[at]});
        }
    return tga;
}

Bytes jasc_palette(const Bytes& rgb, const std::string& newline)
{
    std::string text = "JASC-PAL" + newline + "0100" + newline + "256" + newline;
    // Stops before an incomplete triple at the end. The heading says 256 whatever the length of
    // rgb, so a valid file needs 768 bytes.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        text += std::to_string(rgb[i]) + " " + std::to_string(rgb[i + 1]) + " " +
                std::to_string(rgb[i + 2]) + newline;
    return Bytes(text.begin(), text.end());
}

Bytes gimp_palette(const Bytes& rgb, const std::string& newline)
{
    std::string text = "GIMP Palette" + newline + "Name: test" + newline + "Columns: 16" + newline +
                       "#" + newline;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        char line[64];
        std::snprintf(line, sizeof line, "%3d %3d %3d\tcolour %zu", rgb[i], rgb[i + 1], rgb[i + 2], i / 3);
        text += line + newline;
    }
    return Bytes(text.begin(), text.end());
}

// Target colour j is game colour (j + 64) % 256, so target colour 200 is game colour 8. Both
// palettes hold the same colours, so a perfect match exists for every one.
Bytes shifted_palette()
{
    const Bytes game = make_palette_file();
    Bytes target(768);
    for (int j = 0; j < 256; ++j)
        for (int c = 0; c < 3; ++c) target[3 * j + c] = game[3 * ((j + 64) % 256) + c];
    return target;
}

Bytes random_levels(int32_t width, int32_t height, uint32_t seed)
{
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on each platform.
    // The cast keeps the low 8 bits of each number.
    std::mt19937 random(seed);
    Bytes levels(level_size(width, height, 0) + level_size(width, height, 1) +
                 level_size(width, height, 2) + level_size(width, height, 3));
    for (auto& b : levels) b = static_cast<uint8_t>(random());
    return levels;
}

Bytes random_palette_file(uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes p(768);
    for (auto& b : p) b = static_cast<uint8_t>(random());
    return p;
}

// The sky is a 256 x 128 lump whose left half stays 0 and whose right half is the source scaled to
// 128 x 128, each pixel passed through far.
Bytes expected_sky_lump(const std::string& name, int32_t width, int32_t height, const Bytes& levels,
                        const std::function<uint8_t(uint8_t)>& far)
{
    std::vector<Bytes> level(4);
    level[0].assign(256 * 128, 0);
    // Nearest pixel, rounded down: with a source 64 wide, column 5 reads 5 * 64 / 128 = 2. The row
    // is divided by 128 before it is multiplied by the width, otherwise the index would land in
    // the middle of a row.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            level[0][y * 256 + 128 + x] = far(levels.at(static_cast<std::size_t>(y * height / 128 * width + x * width / 128)));
    // Each smaller level keeps the top left pixel of every 2 x 2 block above it. In level 1,
    // column 3 of row 2 reads 2 * 2 * 256 + 6 = 1030 in level 0.
    for (int k = 1; k < 4; ++k) {
        const int w = 256 >> k;
        const int h = 128 >> k;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) level[k].push_back(level[k - 1][2 * y * (2 * w) + 2 * x]);
    }
    Bytes all;
    for (const Bytes& l : level) all.insert(all.end(), l.begin(), l.end());
    return expected_lump(name, 256, 128, all);
}

std::vector<Wad3Texture> read_wad3(const Bytes& file)
{
    std::vector<Wad3Texture> textures;
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12) return textures;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WAD3");
    const int32_t count = get32(file, 4);
    const int32_t directory = get32(file, 8);
    EXPECT_EQ(int64_t{directory} + int64_t{count} * 32, static_cast<int64_t>(file.size()))
        << "the directory must end the file";
    // Unlike read_wad, this accepts a count of 0 and then returns no textures.
    if (count < 0 || int64_t{directory} + int64_t{count} * 32 != static_cast<int64_t>(file.size()))
        return textures;
    int64_t expected_offset = 12;
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(directory) + 32 * static_cast<std::size_t>(i);
        const int32_t offset = get32(file, at);
        const int32_t size = get32(file, at + 8);
        EXPECT_EQ(offset, expected_offset) << "lump " << i;
        EXPECT_EQ(get32(file, at + 4), size);
        EXPECT_EQ(file[at + 12], 0x43);
        EXPECT_EQ(file[at + 13], 0);
        EXPECT_EQ(file[at + 14] | file[at + 15], 0);
        // 40 bytes of header and 772 of trailer are the least a lump can have: the trailer is 2
        // bytes of colour count, 768 of palette and 2 of padding.
        if (offset != expected_offset || size < 40 + 772 || int64_t{offset} + size > directory) return textures;
        Wad3Texture t;
        std::size_t n = 0;
        while (n < 16 && file[at + 16 + n] != 0) ++n;
        t.name.assign(file.begin() + at + 16, file.begin() + at + 16 + n);
        for (std::size_t z = n; z < 16; ++z) EXPECT_EQ(file[at + 16 + z], 0) << "name padding";
        t.lump.assign(file.begin() + offset, file.begin() + offset + size);
        t.header_name.assign(t.lump.begin(), t.lump.begin() + 16);
        t.width = get32(t.lump, 16);
        t.height = get32(t.lump, 20);
        // The levels follow the header without gaps. For 16 x 16 they start at 40, 296, 360 and
        // 376, and the lump takes 40 + 340 + 772 = 1152 bytes.
        std::size_t levels = 0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(get32(t.lump, 24 + 4 * k), static_cast<int32_t>(40 + levels)) << "level " << k;
            levels += level_size(t.width, t.height, k);
        }
        EXPECT_EQ(static_cast<std::size_t>(size), 40 + levels + 772);
        // The copies below rely on this exact size; otherwise a wrong width or height would send
        // them past the end of the lump.
        if (static_cast<std::size_t>(size) != 40 + levels + 772) return textures;
        t.levels.assign(t.lump.begin() + 40, t.lump.begin() + 40 + static_cast<std::ptrdiff_t>(levels));
        const std::size_t trailer = 40 + levels;
        EXPECT_EQ(t.lump[trailer] | t.lump[trailer + 1] << 8, 256) << "the colour count";
        t.palette.assign(t.lump.begin() + static_cast<std::ptrdiff_t>(trailer + 2),
                         t.lump.begin() + static_cast<std::ptrdiff_t>(trailer + 770));
        EXPECT_EQ(t.lump[trailer + 770] | t.lump[trailer + 771], 0) << "the padding";
        textures.push_back(t);
        expected_offset += size;
    }
    EXPECT_EQ(expected_offset, directory);
    return textures;
}

// The name is cut at 16 bytes and padded with the zeros already there. The offsets come from the
// width and height alone, so levels must hold the four levels back to back in just those sizes;
// this is not checked.
Bytes expected_lump(const std::string& name, int32_t width, int32_t height, const Bytes& levels)
{
    Bytes lump(40, 0);
    std::memcpy(lump.data(), name.data(), std::min<std::size_t>(name.size(), 16));
    put32(lump, 16, width);
    put32(lump, 20, height);
    int32_t offset = 40;
    for (int k = 0; k < 4; ++k) {
        put32(lump, 24 + 4 * k, offset);
        offset += static_cast<int32_t>(level_size(width, height, k));
    }
    lump.insert(lump.end(), levels.begin(), levels.end());
    return lump;
}

// The result lies between 0 and 223, so the last 32 colours are never chosen. For j = 40 it is 283
// % 224 = 59.
std::size_t permuted_place(std::size_t j)
{
    return (j * 7 + 3) % 224;
}

// Colour j is the target's colour at permuted_place(j), so colour 0 is target colour 3. A test can
// thus tell from an index here which target colour it shows.
Bytes permuted_palette(const Bytes& target)
{
    Bytes palette(768);
    for (std::size_t j = 0; j < 256; ++j)
        for (std::size_t c = 0; c < 3; ++c) palette[3 * j + c] = target[3 * permuted_place(j) + c];
    return palette;
}
