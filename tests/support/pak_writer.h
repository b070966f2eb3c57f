// WAL textures, PAK archives and palettes built in code, for the tests, the sample and the
// benchmark.
#pragma once

#include <cstddef>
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

// Level k of the four levels of a width x height texture, back to back from byte `start` of
// `bytes` (40 for a lump or a record, whose header comes first).
Bytes level_of(const Bytes& bytes, int32_t width, int32_t height, int k, std::size_t start = 0);

// A WAL file: the 100-byte header (name, size, offsets 100, 100+s0, ...) and the levels.
Bytes make_wal(const std::string& name, int32_t width, int32_t height, const Bytes& levels);

// The surface description of a WAL header: flags (byte 88), contents (92), light value (96) and
// the next animation frame's path (56).
struct Surface {
    int32_t flags = 0;
    int32_t contents = 0;
    int32_t value = 0;
    std::string next;
};
Bytes with_surface(Bytes wal, const Surface& surface);

struct PakMember {
    std::string name;  // at most 56 bytes; exactly 56 leaves no terminator
    Bytes data;
};

// A member at `path` holding a WAL of patterned levels.
PakMember wal_member(const std::string& path, const std::string& header_name, int32_t width,
                     int32_t height, uint8_t seed, uint8_t step = 1);

// A PAK archive: header, the members' data in order, then the directory.
Bytes make_pak(const std::vector<PakMember>& members);

// Writes `bytes` to `path`, replacing what was there; false when that fails.
bool write_file(const std::string& path, const Bytes& bytes);

// For the generator programs: `write_file`, or the end of the program with a message.
void write_file_or_exit(const std::string& path, const Bytes& bytes);

// For the generator programs: the directory their first argument names, created. Ends the
// program with the usage `usage` unless there are 1 to `most` arguments.
std::string output_directory(int argc, char** argv, int most, const char* usage);

// A PCX header of width x height pixels in `planes` planes of 8 bits, lines of an even number
// of bytes, run-length coded.
Bytes pcx_header(int32_t width, int32_t height, int planes);

// An 8-bit PCX image of width x height palette indices, run-length coded with lines of an even
// number of bytes, and its 256-colour palette.
Bytes make_pcx_image(int32_t width, int32_t height, const Bytes& indices, const Bytes& palette);

// A TGA image of width x height pixels of red, green, blue (rows from the top): type 2, or 10
// run-length coded; 24 or 32 bits (alpha 255); rows from the top or from the bottom.
Bytes make_tga(int32_t width, int32_t height, const Bytes& rgb, bool run_length, int bits, bool top_down);

// A palette file of 768 bytes: entry i is (i, 255 - i, i / 2) unless given.
Bytes make_palette_file();
Bytes palette_file_of(const std::vector<uint8_t>& rgb);


// A mip texture record of WAD files and maps: 16-byte name, size, offsets 40, 40+s0, ... and the
// levels; with a palette (768 bytes), then 256 as 16 bits, the palette and two zero bytes.
Bytes make_mip(const std::string& name, int32_t width, int32_t height, const Bytes& levels,
               const Bytes* palette = nullptr);

// A lump of a WAD2 or WAD3 file.
struct WadMember {
    std::string name;  // at most 16 bytes
    uint8_t type;      // 0x40 palette, 0x43 WAD3 texture, 0x44 WAD2 texture
    Bytes data;
};

// A WAD2 or WAD3 file ("WAD2" or "WAD3" as `identification`): header, the lumps' data in the
// order `data_order` gives (all in directory order when empty), each followed by `gap` bytes
// of 0xEE, then the directory.
Bytes make_wad(const char* identification, const std::vector<WadMember>& lumps,
               const std::vector<std::size_t>& data_order = {}, std::size_t gap = 0);

// A map whose first four bytes are `version` (29, 30, or "BSP2" read as a number), with a
// textures lump (lump 2) of these textures in order, an empty one standing for a texture the
// map does not hold (offset -1); the other lumps are empty.
Bytes make_map(int32_t version, const std::vector<Bytes>& textures);
