// Texture names, content hashes and the registry of accepted textures.
#pragma once

#include "extract/archive.h"
#include "extract/staging.h"
#include "ground/settings.h"

#include <cstdint>

inline constexpr int32_t RegistryCapacity = 2200;
inline constexpr uint8_t LumpTypeTexture = 0x44;  // 'D'
inline constexpr uint8_t LumpTypePalette = 0x40;  // '@'

// One entry of a WAD2 lump directory. In the registry its data offset counts from the start of
// the staging file.
struct LumpEntry {
    int32_t data_offset;
    int32_t stored_size;
    int32_t size;
    uint8_t type;
    uint8_t compression;
    uint16_t filler;
    char name[LumpNameSize];  // zero-padded, no terminator when 16 characters long
};

using ContentHash = uint32_t;

// The textures accepted so far, in acceptance order.
struct TextureRegistry {
    char names[RegistryCapacity][LumpNameSize];
    uint32_t name_keys[RegistryCapacity];  // a hash of the compared part of each name
    ContentHash hashes[RegistryCapacity];
    LumpEntry entries[RegistryCapacity];
    int32_t count;
    int32_t total_size;
    int32_t repeats;  // textures dropped as repeats of accepted ones
    // What the Quake 1 names and the preview are made from, kept only with "-quake1" or
    // "-preview" (untouched otherwise):
    // the texture name (header name or entry path), the archive entry's path, and the surface
    // description of the header.
    char texture_names[RegistryCapacity][MaxEntryPathLength + 1];
    char entry_paths[RegistryCapacity][MaxEntryPathLength + 1];
    char animation_names[RegistryCapacity][TextureNameSize + 1];
    int32_t flags[RegistryCapacity];
    int32_t contents[RegistryCapacity];
};

// The checksum's byte table in slice[0]; slices 1 to 7 let it take eight bytes a step. On
// processors with a carry-less multiply, long runs are folded 64 and 16 bytes a step with the
// fold constants instead.
struct ChecksumTable {
    uint32_t slice[8][256];
    uint64_t fold_by_64[2];  // x^544 and x^480 modulo the polynomial, bit-reflected
    uint64_t fold_by_16[2];  // x^160 and x^96
    bool carryless_multiply;
};

ChecksumTable build_checksum_table();

// Runs the checksum register `c` over `size` bytes in order (no initial or final inversion),
// folding long runs when the table allows it.
uint32_t checksum_bytes(const ChecksumTable& table, uint32_t c, const uint8_t* bytes,
                        std::size_t size);
// The same with the tables alone, eight bytes a step.
uint32_t checksum_bytes_by_table(const ChecksumTable& table, uint32_t c, const uint8_t* bytes,
                                 std::size_t size);

// The checksum of a texture's level 0 taken column by column. `columns` is scratch space of
// MaxTexturePixels bytes.
ContentHash content_hash(const ChecksumTable& table, const Texture& texture, uint8_t* columns);

// The name a texture is known by: its header name when that is usable (not empty, printable
// ASCII without spaces), otherwise its archive path without "textures/" and ".wal".
void choose_texture_name(const char* header_name, const char* entry_name,
                         char (&name)[MaxEntryPathLength + 1]);

// An entry path without a leading "textures/" and a trailing ".wal" (both in any case).
void strip_texture_path(const char* entry_name, char (&path)[MaxEntryPathLength + 1]);

// The working WAD name of a texture name: without directory names, what follows the first
// separator among its first 16 characters; with them, the whole name. Cut to 16 characters.
void derive_name(const char* texture_name, bool directory_names, char (&working)[LumpNameSize + 1]);

// What registering a texture needs, all owned by the run.
struct Extraction {
    const Settings& settings;
    const ChecksumTable& checksums;
    TextureRegistry& registry;
    OutputStream& staging;
    uint8_t* columns;  // MaxTexturePixels bytes of scratch for the content hash
};

// Names one texture, drops it when it repeats an accepted one, and otherwise records it in the
// registry and appends it to the staging file.
void register_texture(Extraction& extraction, const ArchiveEntry& entry, const Texture& texture);
