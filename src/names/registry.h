// The registry of accepted textures: each texture that the walk reads is named, compared with
// the textures accepted so far, and dropped as a repeat, or accepted, recorded here and staged.
#pragma once

#include "extract/checksum.h"
#include "extract/staging.h"
#include "extract/wal_reader.h"
#include "formats/wad.h"
#include "ground/settings.h"
#include "palette/recolouring.h"

#include <cstdint>

inline constexpr int32_t RegistryCapacity = 65536;
// Lump sizes, offsets and the total are 32-bit: the staged textures take at most this much, which
// leaves room below 2 GiB for what the output adds (palettes, rebuilt skies).
inline constexpr int64_t StagedSizeLimit = int64_t{1} << 30;
static_assert(StagedSizeLimit + wad::TextureHeaderSize + TexturePixelCapacity + int64_t{TextureEntryCapacity} < INT32_MAX);

// The names accepted so far by the key of their compared part: each key's textures in
// acceptance order, so that the duplicate test meets only the textures that can match.
inline constexpr int32_t KeySlots = 2 * RegistryCapacity;
static_assert((KeySlots & (KeySlots - 1)) == 0);

struct NameIndex {
    int32_t first[KeySlots];         // index + 1 of a key's first texture, 0 for a free slot
    int32_t last[RegistryCapacity];  // for a key's first texture: the key's last texture
    int32_t next[RegistryCapacity];  // the next texture of the same key, or -1
};

// With "-preview", the textures dropped as repeats, as many as the list holds (each with its
// entry as messages show it and the accepted texture it repeats), and the name each accepted
// texture had before a repeat of its name lengthened it.
inline constexpr int32_t RepeatListCapacity = RegistryCapacity;

struct RepeatList {
    char shown_paths[RepeatListCapacity][MaxEntryPathLength + 1];
    int32_t repeated[RepeatListCapacity];  // the accepted texture's index
    int32_t count;
};

// The textures accepted so far, in acceptance order.
struct TextureRegistry {
    // The duplicate test: each texture's working name, a hash of its compared part, and its
    // content hash.
    char names[RegistryCapacity][wad::LumpNameSize];
    uint32_t name_keys[RegistryCapacity];
    ContentHash hashes[RegistryCapacity];
    NameIndex index;  // starts zero, as the run's tables do
    // The output's directory entries, with data offsets from the start of the staging file and
    // the final names (the working names unless a game's names replace them).
    wad::LumpEntry entries[RegistryCapacity];
    // A WAL kept as its entry (Texture::entry) is staged right after its record: its size, or 0.
    int32_t entry_sizes[RegistryCapacity];
    // A WAL whose stored path would leave an output folder (ArchiveEntry::path_leaves).
    bool paths_leave[RegistryCapacity];
    int32_t widths[RegistryCapacity];
    int32_t heights[RegistryCapacity];
    // Each texture's game and palette (an index into the run's SourcePalettes), and whether it
    // was made from an image file.
    SourceGame games[RegistryCapacity];
    bool from_images[RegistryCapacity];
    int32_t palettes[RegistryCapacity];
    int32_t count;
    int32_t total_size;
    int32_t repeats;  // textures dropped as repeats of accepted ones
    // Textures left out because the registry was full (by count or by staged size), and how
    // messages name the first of them.
    int32_t skipped_for_count;
    int32_t skipped_for_size;
    char first_skipped[MaxEntryPathLength + 1];
    // What the game names, the light list, the WAL files and the preview are made from, kept
    // only with "-quake1", "-halflife", "-quake2" or "-preview" (untouched otherwise): for a game's names the texture
    // name (header name or entry path), the entry's path in its archive and the animation's
    // next frame; for the page and the WAL files the path as messages show it; and the surface
    // description of the header.
    char texture_names[RegistryCapacity][MaxEntryPathLength + 1];
    char entry_paths[RegistryCapacity][MaxEntryPathLength + 1];
    char shown_paths[RegistryCapacity][MaxEntryPathLength + 1];
    char animation_names[RegistryCapacity][wal::AnimationNameSize + 1];
    int32_t flags[RegistryCapacity];
    int32_t contents[RegistryCapacity];
    int32_t values[RegistryCapacity];
    int32_t container_lengths[RegistryCapacity];  // of a WAD's or map's path in entry_paths, or 0
    // For a light texture that may use fullbrights: whether a pixel of its levels takes one
    // (LitLevels), and whether one of its 128 x 128 far layer does when it is made a Quake 1
    // sky (LitFarLayer). Zero for every other texture.
    uint8_t lit[RegistryCapacity];
    // Kept only with "-preview": the texture's own working name, before a repeat of its name
    // lengthened it; and the repeats.
    char own_names[RegistryCapacity][wad::LumpNameSize];
    RepeatList repeat_list;
};

inline constexpr uint8_t LitLevels = 1;
inline constexpr uint8_t LitFarLayer = 2;

// What registering a texture needs, all owned by the run.
struct Registration {
    const Settings& settings;
    const ChecksumTable& checksums;
    const Recolouring& recolouring;
    TextureRegistry& registry;
    OutputStream& staging;
    uint8_t* columns;  // MaxTexturePixels bytes of scratch for the content hash
};

// Names one texture, drops it when it repeats an accepted one, and otherwise records it in the
// registry and appends it to the staging file. A WAD or map texture is known by its own name, a
// WAL by its header name or path. A repeat has the same name, width, height, pixels (hash) and
// palette as an accepted texture; a name that other pixels lengthened is unique among the
// accepted names (but for a name of 16 characters, which cannot grow, with a warning).
void register_texture(Registration& registration, const ArchiveEntry& entry,
                      const Texture& texture);

// Where the base name of the file that holds texture `t` (a WAD's or map's) lies in its entry
// path: from `start` to `end`, without the folders before it and the extension after it.
void container_base_name(const TextureRegistry& registry, int32_t t, std::size_t& start, std::size_t& end);

// After the walk: one warning for each limit that left textures out, with the first of them
// named in the warning log.
void report_skipped_textures(const TextureRegistry& registry);
