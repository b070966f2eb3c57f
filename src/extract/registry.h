// Texture names, content hashes and the registry of accepted textures.
#pragma once

#include "extract/checksum.h"
#include "extract/staging.h"
#include "extract/wal_reader.h"
#include "formats/wad.h"
#include "ground/settings.h"

#include <cstdint>

inline constexpr int32_t RegistryCapacity = 2200;

// The textures accepted so far, in acceptance order.
struct TextureRegistry {
    char names[RegistryCapacity][wad::LumpNameSize];
    uint32_t name_keys[RegistryCapacity];  // a hash of the compared part of each name
    ContentHash hashes[RegistryCapacity];
    wad::LumpEntry entries[RegistryCapacity];  // data offsets count from the start of the staging file
    int32_t count;
    int32_t total_size;
    int32_t repeats;  // textures dropped as repeats of accepted ones
    // What the Quake 1 names and the preview are made from, kept only with "-quake1" or
    // "-preview" (untouched otherwise):
    // the texture name (header name or entry path), the archive entry's path, and the surface
    // description of the header.
    char texture_names[RegistryCapacity][MaxEntryPathLength + 1];
    char entry_paths[RegistryCapacity][MaxEntryPathLength + 1];
    char animation_names[RegistryCapacity][wal::AnimationNameSize + 1];
    int32_t flags[RegistryCapacity];
    int32_t contents[RegistryCapacity];
};

// The name a texture is known by: its header name when that is usable (not empty, printable
// ASCII without spaces), otherwise its archive path without "textures/" and ".wal".
void choose_texture_name(const char* header_name, const char* entry_name,
                         char (&name)[MaxEntryPathLength + 1]);

// An entry path without a leading "textures/" and a trailing ".wal" (both in any case).
void strip_texture_path(const char* entry_name, char (&path)[MaxEntryPathLength + 1]);

// The working WAD name of a texture name: without directory names, what follows the first
// separator among its first 16 characters; with them, the whole name. Cut to 16 characters.
void derive_name(const char* texture_name, bool directory_names,
                 char (&working)[wad::LumpNameSize + 1]);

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
