// Test fixtures: the archive writer, and a WAD2 reader that checks what it reads.
#pragma once

#include "support/pak_writer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WadLump {
    int32_t offset;
    int32_t stored_size;
    int32_t size;
    uint8_t type;
    uint8_t compression;
    uint16_t filler;
    std::string name;  // the 16-byte field as stored, trailing zeros removed
    Bytes raw_name;    // the 16 bytes as stored
    Bytes data;        // the lump's bytes
};

struct WadFile {
    int32_t lump_count;
    int32_t directory_offset;
    std::vector<WadLump> lumps;
};

// Reads a WAD2 file and fails the current test when any part of it lies outside the file or
// disagrees with the rest.
WadFile read_wad(const Bytes& file);

// A target palette holding the game colours of make_palette_file shifted by 64 places: game
// colour i sits at target index (i + 192) mod 256, so colours 32 to 63 land among the
// fullbrights and must go elsewhere.
Bytes shifted_palette();

// A PCX file whose 256-colour palette is `palette`: a 128-byte header starting 0x0A, some image
// bytes, 0x0C and the palette.
Bytes make_pcx(const Bytes& palette);

// The TGA file the program writes of such pixels: type 2, 24 bits, rows from the bottom, BGR.
Bytes expected_tga(int32_t width, int32_t height, const Bytes& rgb);

// The palette (768 bytes) as a JASC palette file, and as a GIMP palette file with a name, a
// comment and a name for each colour; lines end in `newline`.
Bytes jasc_palette(const Bytes& rgb, const std::string& newline = "\r\n");
Bytes gimp_palette(const Bytes& rgb, const std::string& newline = "\n");

// Reproducible noise: the four levels of a texture, and a palette file.
Bytes random_levels(int32_t width, int32_t height, uint32_t seed);
Bytes random_palette_file(uint32_t seed);

// A texture lump of a WAD3 file, taken apart.
struct Wad3Texture {
    std::string name;  // the directory's name
    Bytes lump;        // the whole lump
    Bytes header_name;  // the lump's own 16-byte name
    int32_t width;
    int32_t height;
    Bytes levels;   // the four levels
    Bytes palette;  // 768 bytes
};

// Reads a WAD3 file and fails the current test when any part of it lies outside the file or
// disagrees with the rest: header, directory at the end, lumps of type 0x43 back to back, each
// a 40-byte header with offsets to its levels, then 256 (16-bit), a palette and two zero bytes.
std::vector<Wad3Texture> read_wad3(const Bytes& file);

// A WAD texture lump as the program writes it: 16-byte name, size, offsets 40, 40+s0, ...,
// then the levels.
Bytes expected_lump(const std::string& name, int32_t width, int32_t height, const Bytes& levels);

// The 256 x 128 Quake 1 sky lump made of a width x height texture: level 0's right half is the
// texture's level 0 sampled at (x * width / 128, y * height / 128), its left half is 0, and
// level k + 1 takes pixel (2x, 2y) of level k. `far` re-colours the far layer's pixels.
Bytes expected_sky_lump(const std::string& name, int32_t width, int32_t height, const Bytes& levels,
                        const std::function<uint8_t(uint8_t)>& far = [](uint8_t p) { return p; });

// A palette of the target's colours in another order: its colour j is target colour
// permuted_place(j), always below the fullbrights (0 to 223), so that the nearest colour is
// exact, by any measure, and dithering passes no error on.
std::size_t permuted_place(std::size_t j);
Bytes permuted_palette(const Bytes& target);
