// The WAL textures of the input, read one texture at a time.
#pragma once

#include "formats/mip.h"
#include "formats/wal.h"
#include "input/input.h"

#include <cstdint>
#include <functional>

// Largest texture in pixels (512 x 512); level k holds (width x height) / 4^k bytes.
inline constexpr int32_t MaxTexturePixels = 512 * 512;
inline constexpr int32_t TexturePixelCapacity =
    MaxTexturePixels + MaxTexturePixels / 4 + MaxTexturePixels / 16 + MaxTexturePixels / 64;

// A WAL header and the largest texture's levels: what is read of an entry of a ZIP or another
// archive at most.
inline constexpr std::size_t TextureEntryCapacity =
    std::size_t{wal::HeaderSize} + std::size_t{TexturePixelCapacity};

struct ArchiveEntry {
    char name[MaxEntryPathLength + 1];   // the entry's path in its archive or folder
    char shown[MaxEntryPathLength + 1];  // how messages name it (formats/input.h)
};

// The texture in hand: its WAL header, and its four levels back to back in `pixels`, level 0
// first.
struct Texture {
    wal::Header header;
    int32_t level_sizes[MipLevels];
    uint8_t pixels[TexturePixelCapacity];
};

// Is a width x height texture one the buffers can hold?
inline bool texture_size_supported(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && int64_t{width} * height <= MaxTexturePixels;
}

// Does the entry name end in "wal", in any case? (The last three characters, no dot needed.)
bool is_texture_entry(const char* name);

using TextureVisitor = std::function<void(const ArchiveEntry&, const Texture&)>;

// Walks the input and hands every texture entry that reads in full, in the input's order, to
// `visit`; prints "extracting textures to temp file" once the input's directory can be read. With
// `multiples_of_16`, textures whose sides are not multiples of 16 are skipped with a warning.
// `buffer` holds TextureEntryCapacity bytes. Returns the number of texture entries found,
// whether or not they could be read.
int32_t walk_archive(Input& input, uint8_t* buffer, InputMemory& memory, RunFiles& files,
                     Texture& texture, bool multiples_of_16, const TextureVisitor& visit);

// Reads the header and four levels of one entry into `texture`. Returns false, with a
// warning, when the texture cannot be read in full, has a size the buffers cannot hold or,
// with `multiples_of_16`, a side that is not a multiple of 16.
bool read_texture(const EntrySource& source, const char* entry_name, Texture& texture,
                  bool multiples_of_16);
