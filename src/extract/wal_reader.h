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

// A WAD or map inside a ZIP or another archive is read whole, up to this size; a larger one is
// skipped with a warning.
inline constexpr int64_t MaxContainerEntrySize = int64_t{256} << 20;

struct ArchiveEntry {
    char name[MaxEntryPathLength + 1];   // the entry's path in its archive or folder
    char shown[MaxEntryPathLength + 1];  // how messages name it (formats/input.h)
    // For a texture of a WAD or map ("FILE:NAME"), the length of the file's part of `name`;
    // 0 for a WAL.
    int32_t container_length;
    // A WAL whose path, as its archive stores it, would leave an output folder it is written
    // below (path_leaves_folder).
    bool path_leaves;
};

// The game a texture comes from, which its palette and the meaning of its name follow.
enum class SourceGame : uint8_t { Quake2, Quake1, HalfLife };

// The texture in hand: its WAL header (for a WAD or map texture its name, size and level offsets,
// the rest zero), its game and palette (an index into the run's SourcePalettes), and its four
// levels back to back in `pixels`, level 0 first. A walk that keeps entries also gives a WAL's
// whole entry as it is stored, `entry_size` bytes at `entry` (null when not kept). A Quake II
// texture made from an image without a surface description takes its surface from its name
// (`surface_from_name`). A texture made from an image file says so (`from_image`).
struct Texture {
    wal::Header header;
    int32_t level_sizes[MipLevels];
    SourceGame game;
    int32_t palette;
    const uint8_t* entry;
    int32_t entry_size;
    bool surface_from_name;
    bool from_image;
    uint8_t pixels[TexturePixelCapacity];
};

// Is a width x height texture one the buffers can hold?
inline bool texture_size_supported(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && int64_t{width} * height <= MaxTexturePixels;
}

// Does the entry name end in "wal", in any case? (The last three characters, no dot needed.)
bool is_texture_entry(const char* name);

// Does the run need the Quake II palette, before its walk? Not for an input named as a file of
// textures (ending in ".wad" or ".bsp", in any case) that is one. With "Q2pal.lmp" at hand, the
// walk tells (Unknown): a WAL entry, or the lack of WADs and maps too, says yes. Without it the
// input is looked at quietly, by its names alone: WAL entries, or neither WALs nor WADs and
// maps, need it as they always did.
enum class GamePaletteNeed : uint8_t { No, Yes, Unknown };
GamePaletteNeed game_palette_wanted(const char* input_path, uint8_t* buffer, InputMemory& memory);

using TextureVisitor = std::function<void(const ArchiveEntry&, const Texture&)>;

// Walks the input and hands every texture that reads in full, in the input's order, to `visit`:
// each WAL entry, and each texture of a WAD or map entry (extract/mip_reader.h), whose palettes
// go into `palettes`; prints "extracting textures to temp file" once the input's directory can be
// read. With `multiples_of_16`, textures whose sides are not multiples of 16 are skipped with a
// warning. With `keep_entries`, each WAL read comes with its whole entry (Texture::entry) when
// that fits TextureEntryCapacity bytes; a longer one is read as its header and levels alone,
// with a warning. With `images`, the image textures of its plan (and an input that is one image)
// are read too (extract/image_reader.h), in their place in the order. `buffer` holds
// TextureEntryCapacity bytes. Returns the number of textures found, whether or not they could be
// read.
struct SourcePalettes;
struct ImageReading;
int32_t walk_archive(Input& input, uint8_t* buffer, InputMemory& memory, RunFiles& files,
                     SourcePalettes& palettes, Texture& texture, bool multiples_of_16, bool keep_entries,
                     const TextureVisitor& visit, ImageReading* images = nullptr);

// Reads the four levels of `texture`, whose header names their offsets within the entry, each
// level_sizes[k] bytes long. False, with a warning naming the texture, when one cannot be read in
// full.
bool read_levels(const EntrySource& source, const char* shown, Texture& texture);

// Is a width x height texture one the run takes? False with a warning naming it when its size is
// one the buffers cannot hold or, with `multiples_of_16`, a side is not a multiple of 16.
bool texture_size_taken(const char* shown, int32_t width, int32_t height, bool multiples_of_16);

// Reads the header and four levels of one entry into `texture`. Returns false, with a
// warning, when the texture cannot be read in full, has a size the buffers cannot hold or,
// with `multiples_of_16`, a side that is not a multiple of 16.
bool read_texture(const EntrySource& source, const char* entry_name, Texture& texture,
                  bool multiples_of_16);
