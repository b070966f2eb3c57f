// Test fixtures: WAL textures, PAK archives and palettes built in code, and a WAD2 reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void put32(Bytes& bytes, std::size_t at, int32_t value);
int32_t get32(const Bytes& bytes, std::size_t at);

// Bytes of level k of a width x height texture.
std::size_t level_size(int32_t width, int32_t height, int level);

// The four levels of a texture, back to back: byte i of the whole run is (seed + i * step).
Bytes patterned_levels(int32_t width, int32_t height, uint8_t seed, uint8_t step = 1);

// A WAL file: the 100-byte header (name, size, offsets 100, 100+s0, ...) and the levels.
Bytes make_wal(const std::string& name, int32_t width, int32_t height, const Bytes& levels);

struct PakMember {
    std::string name;  // at most 56 bytes; exactly 56 leaves no terminator
    Bytes data;
};

// A PAK archive: header, the members' data in order, then the directory.
Bytes make_pak(const std::vector<PakMember>& members);

// A palette file of 768 bytes: entry i is (i, 255 - i, i / 2) unless given.
Bytes make_palette_file();
Bytes palette_file_of(const std::vector<uint8_t>& rgb);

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

// A WAD texture lump as the program writes it: 16-byte name, size, offsets 40, 40+s0, ...,
// then the levels.
Bytes expected_lump(const std::string& name, int32_t width, int32_t height, const Bytes& levels);
