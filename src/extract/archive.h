// The PAK archive and the WAL textures inside it, read one texture at a time.
#pragma once

#include "run/settings.h"

#include <cstdint>
#include <cstdio>
#include <functional>

// PAK header: identifier, directory offset, directory length.
inline constexpr int ArchiveHeaderSize = 12;
inline constexpr int ArchiveDirectoryOffsetAt = 4;
inline constexpr int ArchiveDirectoryLengthAt = 8;
// PAK directory entry: 56-byte name, data offset, data length.
inline constexpr int DirEntrySize = 64;
inline constexpr int EntryNameSize = 56;
inline constexpr int EntryDataOffsetAt = 56;
inline constexpr int EntryDataLengthAt = 60;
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

struct ArchiveEntry {
    char name[EntryNameSize + 1];  // always terminated, even when the field is full
    int32_t data_offset;
    int32_t data_length;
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

// Opens the archive for reading; a path that cannot be opened, or is a directory, is fatal.
std::FILE* open_archive(const Settings& settings);

using TextureVisitor = std::function<void(const ArchiveEntry&, const Texture&)>;

// Reads the header and the directory and hands every texture entry that reads in full, in
// directory order, to `visit`. A cut-short directory ends the walk with a warning. With
// `multiples_of_16`, textures whose sides are not multiples of 16 are skipped with a warning.
void walk_archive(std::FILE* archive, Texture& texture, bool multiples_of_16,
                  const TextureVisitor& visit);

// Reads the header and four levels of one entry into `texture`. Returns false, with a
// warning, when the texture cannot be read in full, has a size the buffers cannot hold or,
// with `multiples_of_16`, a side that is not a multiple of 16.
bool read_texture(std::FILE* archive, const ArchiveEntry& entry, Texture& texture,
                  bool multiples_of_16);
