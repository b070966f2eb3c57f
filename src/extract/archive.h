// The WAL textures of the input, read one texture at a time.
#pragma once

#include "input/input.h"
#include "ground/settings.h"

#include <cstdint>
#include <cstdio>
#include <functional>

// WAL header: 32-byte name, width, height, four mip offsets, 44 bytes not used here.
inline constexpr int TextureHeaderSize = 100;
inline constexpr int TextureNameSize = 32;
inline constexpr int TextureWidthAt = 32;
inline constexpr int TextureHeightAt = 36;
inline constexpr int TextureMipOffsetsAt = 40;
// The Quake II surface description, which Quake 1 keeps in the name instead.
inline constexpr int TextureAnimationNameAt = 56;  // 32 bytes: the next frame's path
inline constexpr int TextureFlagsAt = 88;
inline constexpr int TextureContentsAt = 92;

inline constexpr int MipLevels = 4;
// Largest texture in pixels (512 x 512); level k holds (width x height) / 4^k bytes.
inline constexpr int32_t MaxTexturePixels = 512 * 512;
inline constexpr int32_t TexturePixelCapacity =
    MaxTexturePixels + MaxTexturePixels / 4 + MaxTexturePixels / 16 + MaxTexturePixels / 64;

// A WAL header and the largest texture's levels: what is read of an entry of a ZIP or another
// archive at most.
inline constexpr std::size_t TextureEntryCapacity =
    std::size_t{TextureHeaderSize} + std::size_t{TexturePixelCapacity};

struct ArchiveEntry {
    char name[MaxEntryPathLength + 1];  // the entry's path, always terminated
};

// The texture in hand. Its four levels lie back to back in `pixels`, level 0 first.
struct Texture {
    char name[TextureNameSize + 1];  // header name, always terminated
    int32_t width;
    int32_t height;
    int32_t mip_offsets[MipLevels];
    int32_t level_sizes[MipLevels];
    char animation_name[TextureNameSize + 1];  // always terminated
    int32_t flags;
    int32_t contents;
    uint8_t pixels[TexturePixelCapacity];
};

// Bytes in mip level `level` of a width x height texture (the product taken in 64 bits).
inline int64_t mip_level_size(int32_t width, int32_t height, int level)
{
    return (int64_t{width} * height) / (int64_t{1} << (2 * level));
}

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
int32_t walk_archive(Input& input, uint8_t* buffer, FolderMemory& folders, Texture& texture,
                     bool multiples_of_16, const TextureVisitor& visit);

// Reads the header and four levels of one entry into `texture`. Returns false, with a
// warning, when the texture cannot be read in full, has a size the buffers cannot hold or,
// with `multiples_of_16`, a side that is not a multiple of 16.
bool read_texture(const EntrySource& source, const char* entry_name, Texture& texture,
                  bool multiples_of_16);
