/*
 * Decides for each texture whether it is new, under which WAD name it is kept, and where its lump
 * goes. register_texture picks a name, cuts it to a WAD name and hashes the pixels, then compares
 * both with the accepted textures. Equal name and equal hash make a repeat, which is dropped; an
 * equal name with other pixels may lead to a rename. A new texture fills the next slot across the
 * registry's parallel arrays and is appended to the staging file, so slot order and staging order
 * must stay the same.
 */
#include "extract/registry.h"
#include "ground/report.h"
#include "ground/text.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_usable_header_name(const char* name)
{
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        // The range leaves out the space (0x20) and the delete character (0x7F). The cast makes
        // bytes from 0x80 on compare as 128 to 255 whether or not char is signed.
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

// Length of a name held in a 16-byte field that has no terminator when full.
std::size_t field_length(const char* field)
{
    std::size_t n = 0;
    while (n < wad::LumpNameSize && field[n] != '\0') ++n;
    return n;
}

// The part of a name that duplicates are compared on: the whole name, or with directory names
// its sixth to sixteenth characters, so that e1u1/wall and e2u1/wall are the same name.
struct ComparedPart {
    // Points into the name it was made from and is not terminated, so it is valid only as long as
    // that name and must be used with length.
    const char* start;
    std::size_t length;
};

// With directory names "e1u1/wall" gives "wall", 4 characters long. Names of five characters or
// fewer give an empty part and thus compare equal to each other, which leaves the decision to the
// content hash.
ComparedPart compared_part(const char* name, bool directory_names)
{
    constexpr std::size_t Skip = 5;
    std::size_t length = field_length(name);
    if (!directory_names) return {name, length};
    return length > Skip ? ComparedPart{name + Skip, length - Skip} : ComparedPart{name, 0};
}

bool same_name(const char* stored, const char* working, bool directory_names)
{
    // A stored name of 16 characters has no terminator, so lengths are taken within the field and
    // the bytes compared with memcmp instead of a string function.
    const ComparedPart a = compared_part(stored, directory_names);
    const ComparedPart b = compared_part(working, directory_names);
    return a.length == b.length && std::memcmp(a.start, b.start, a.length) == 0;
}

// A hash of the compared part: names that compare equal have equal keys, so a key that differs
// settles a comparison at once.
uint32_t name_key(const char* name, bool directory_names)
{
    // Must cover exactly the bytes same_name compares; otherwise equal names could get different
    // keys and the duplicate test would miss them.
    const ComparedPart part = compared_part(name, directory_names);
    return fnv1a(part.start, part.length);
}

}  // namespace

void strip_texture_path(const char* entry_name, char (&path)[MaxEntryPathLength + 1])
{
    const char* source = entry_name;
    std::size_t length = std::strlen(entry_name);
    // "textures/e1u1/wall.wal" loses 9 characters in front and 4 behind and becomes "e1u1/wall".
    // The suffix goes before the cut to the maximum length, as the cut could otherwise split it.
    if (starts_with_folded(source, length, "textures/")) {
        source += 9;
        length -= 9;
    }
    if (length >= 4 && starts_with_folded(source + length - 4, 4, ".wal")) length -= 4;
    if (length > MaxEntryPathLength) length = MaxEntryPathLength;
    std::memcpy(path, source, length);
    path[length] = '\0';
}

void choose_texture_name(const char* header_name, const char* entry_name,
                         char (&name)[MaxEntryPathLength + 1])
{
    // Only the entry path is stripped; a usable header name is taken as it stands.
    if (!is_usable_header_name(header_name)) {
        strip_texture_path(entry_name, name);
        return;
    }
    std::size_t length = std::strlen(header_name);
    if (length > MaxEntryPathLength) length = MaxEntryPathLength;
    std::memcpy(name, header_name, length);
    name[length] = '\0';
}

void derive_name(const char* texture_name, bool directory_names, char (&working)[wad::LumpNameSize + 1])
{
    const std::size_t length = std::strlen(texture_name);
    const char* start = texture_name;
    if (!directory_names) {
        // The first separator among positions 0 to min(length, 15).
        const std::size_t last = length < 15 ? length : 15;
        // Only the first separator counts: "a/b/c" becomes "b/c". For a short name, i < length
        // ends the search at its last character; for one of 20 characters it ends at position 15.
        for (std::size_t i = 0; i <= last && i < length; ++i)
            if (texture_name[i] == '/' || texture_name[i] == '\\') {
                start = texture_name + i + 1;
                break;
            }
    }
    std::size_t rest = length - static_cast<std::size_t>(start - texture_name);
    std::size_t kept = rest < wad::LumpNameSize ? rest : wad::LumpNameSize;
    // Zeroes all 17 bytes, so the name is terminated and padded. register_texture relies on both
    // when it copies the full 16 bytes and when it puts a '_' over the first zero.
    std::memset(working, 0, sizeof working);
    std::memcpy(working, start, kept);
    if (directory_names && length > wad::LumpNameSize)
        warning("Warning: long name, truncated to: %s\n", working);
}

void register_texture(Extraction& extraction, const ArchiveEntry& entry, const Texture& texture)
{
    TextureRegistry& registry = extraction.registry;
    const bool directory_names = extraction.settings.directory_names;
    const bool quake1 = extraction.settings.quake1;
    const bool keep_sources = quake1 || extraction.settings.preview;

    char texture_name[MaxEntryPathLength + 1];
    choose_texture_name(texture.header.name, entry.name, texture_name);
    char working[wad::LumpNameSize + 1];
    derive_name(texture_name, directory_names, working);
    const ContentHash hash = content_hash(extraction.checksums, texture, extraction.columns);

    // One forward pass over every accepted texture; a rename counts for the comparisons after it.
    bool duplicate = false;
    uint32_t key = name_key(working, directory_names);
    for (int32_t k = 0; k < registry.count; ++k) {
        if (registry.name_keys[k] != key || !same_name(registry.names[k], working, directory_names))
            continue;
        // Suppose "wall" and "wall_" are stored and a new "wall" has the pixels of the second. It
        // differs from the first, becomes "wall_", then matches the second and is dropped; with
        // other pixels it would become "wall__". With directory names nothing is renamed, and both
        // textures are kept.
        if (registry.hashes[k] == hash) {
            duplicate = true;
        } else if (!directory_names) {
            std::size_t length = std::strlen(working);
            if (length >= wad::LumpNameSize) {
                // Quake 1 names are made unique later; this name only serves the test.
                if (!quake1) warning("Warning: cannot rename duplicate name: %s\n", working);
            } else {
                working[length] = '_';
                // The key has to follow the rename, since the later comparisons and the stored
                // slot use it.
                key = name_key(working, directory_names);
            }
        }
    }
    // Comes before the capacity test, so repeats are still counted when the registry is full.
    if (duplicate) {
        registry.repeats += 1;
        return;
    }

    if (registry.count == RegistryCapacity) {
        warning("Warning: texture limit of %d reached, %s skipped\n", RegistryCapacity,
                entry.name);
        return;
    }

    const int32_t slot = registry.count;
    wad::LumpEntry& lump = registry.entries[slot];
    // Lumps lie back to back: sizes 100 and 200 give offsets 0, 100 and 300. This holds only while
    // stage_texture appends lumps of exactly these sizes in slot order.
    lump.data_offset =
        slot == 0 ? 0 : registry.entries[slot - 1].data_offset + registry.entries[slot - 1].size;
    lump.size = static_cast<int32_t>(wad::texture_lump_size(texture.header.width, texture.header.height));
    lump.stored_size = lump.size;
    lump.type = wad::LumpTypeTexture;
    lump.compression = 0;
    lump.filler = 0;
    std::memcpy(lump.name, working, wad::LumpNameSize);
    std::memcpy(registry.names[slot], working, wad::LumpNameSize);
    registry.name_keys[slot] = key;
    registry.hashes[slot] = hash;
    if (keep_sources) {
        // Both are terminated within their fields, which have the same sizes here.
        std::memcpy(registry.texture_names[slot], texture_name, std::strlen(texture_name) + 1);
        std::memcpy(registry.entry_paths[slot], entry.name, std::strlen(entry.name) + 1);
        std::memcpy(registry.animation_names[slot], texture.header.animation_name,
                    std::strlen(texture.header.animation_name) + 1);
        registry.flags[slot] = texture.header.flags;
        registry.contents[slot] = texture.header.contents;
    }

    stage_texture(extraction.staging, registry.names[slot], texture);

    registry.total_size += lump.size;
    // Raised last, so the slot is complete and its texture staged before later duplicate tests
    // look at it.
    registry.count += 1;
}
