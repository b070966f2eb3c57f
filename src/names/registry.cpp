#include "names/registry.h"

#include "ground/report.h"
#include "ground/text.h"
#include "names/classic.h"

#include <cassert>
#include <cstring>

namespace {

// Length of a name held in a 16-byte field that has no terminator when full.
std::size_t field_length(const char* field)
{
    return strnlen(field, wad::LumpNameSize);
}

// The part of a name that duplicates are compared on: the whole name, or with directory names
// its sixth to sixteenth characters, so that e1u1/wall and e2u1/wall are the same name.
struct ComparedPart {
    const char* start;
    std::size_t length;
};

ComparedPart compared_part(const char* name, bool directory_names)
{
    constexpr std::size_t Skip = 5;
    std::size_t length = field_length(name);
    if (!directory_names) return {name, length};
    return length > Skip ? ComparedPart{name + Skip, length - Skip} : ComparedPart{name, 0};
}

bool same_name(const char* stored, const char* working, bool directory_names)
{
    const ComparedPart a = compared_part(stored, directory_names);
    const ComparedPart b = compared_part(working, directory_names);
    return a.length == b.length && std::memcmp(a.start, b.start, a.length) == 0;
}

// A hash of the compared part: names that compare equal have equal keys, so a key that differs
// settles a comparison at once.
uint32_t name_key(const char* name, bool directory_names)
{
    const ComparedPart part = compared_part(name, directory_names);
    return fnv1a(part.start, part.length);
}

// The duplicate test: one forward pass over every accepted texture. A texture of the same name
// and pixels makes this one a repeat; one of the same name and other pixels lengthens its
// working name, which counts for the comparisons after it. With directory names, names that
// differ only in their directory are the same for the repeat but keep their names; only the
// same full name is lengthened.
// Returns the first accepted texture that this one repeats, or -1.
int32_t repeats_accepted(const TextureRegistry& registry, const Settings& settings, ContentHash hash,
                         char (&working)[wad::LumpNameSize + 1], uint32_t& key)
{
    const bool directory_names = settings.directory_names;
    int32_t repeat = -1;
    key = name_key(working, directory_names);
    for (int32_t k = 0; k < registry.count; ++k) {
        if (registry.name_keys[k] != key || !same_name(registry.names[k], working, directory_names))
            continue;
        if (registry.hashes[k] == hash) {
            if (repeat < 0) repeat = k;
        }
        else if ((!directory_names || std::strncmp(registry.names[k], working, wad::LumpNameSize) == 0) &&
                 lengthen_repeated_name(working, names_for_a_game(settings)))
            key = name_key(working, directory_names);
    }
    return repeat;
}

// Where a light texture takes fullbrights: in its levels (each within its rectangle), and in the
// far layer it would have as a Quake 1 sky (level 0 resampled to 128 x 128 by nearest pixel).
uint8_t lit_parts(const Recolouring& recolouring, const Texture& texture)
{
    if (!recolouring.light || (texture.header.flags & wal::SurfaceLight) == 0) return 0;
    const bool* fullbright = recolouring.fullbrights.fullbright;
    const int32_t width = texture.header.width;
    const int32_t height = texture.header.height;
    uint8_t parts = 0;
    const uint8_t* level = texture.pixels;
    for (int k = 0; k < MipLevels; ++k) {
        const std::size_t rectangle =
            static_cast<std::size_t>(width >> k) * static_cast<std::size_t>(height >> k);
        for (std::size_t i = 0; i < rectangle && parts == 0; ++i)
            if (fullbright[level[i]]) parts = LitLevels;
        level += texture.level_sizes[k];
    }
    for (int32_t y = 0; y < wad::SkyFarSide && (parts & LitFarLayer) == 0; ++y)
        for (int32_t x = 0; x < wad::SkyFarSide; ++x) {
            const int64_t source = int64_t{y} * height / wad::SkyFarSide * width + int64_t{x} * width / wad::SkyFarSide;
            if (fullbright[texture.pixels[source]]) {
                parts |= LitFarLayer;
                break;
            }
        }
    return parts;
}

// Records an accepted texture in slot `count` and stages it.
void accept(Registration& registration, const ArchiveEntry& entry, const Texture& texture,
            const char* texture_name, const char (&own)[wad::LumpNameSize + 1],
            const char (&working)[wad::LumpNameSize + 1], uint32_t key, ContentHash hash)
{
    TextureRegistry& registry = registration.registry;
    const int32_t slot = registry.count;
    assert(slot < RegistryCapacity);
    wad::LumpEntry& lump = registry.entries[slot];
    lump.data_offset =
        slot == 0 ? 0 : registry.entries[slot - 1].data_offset + registry.entries[slot - 1].size;
    const int64_t size = wad::texture_lump_size(texture.header.width, texture.header.height);
    assert(size <= wad::TextureHeaderSize + TexturePixelCapacity);
    lump.size = static_cast<int32_t>(size);
    lump.stored_size = lump.size;
    registry.widths[slot] = texture.header.width;
    registry.heights[slot] = texture.header.height;
    lump.type = wad::LumpTypeTexture;
    lump.compression = 0;
    lump.filler = 0;
    std::memcpy(lump.name, working, wad::LumpNameSize);
    std::memcpy(registry.names[slot], working, wad::LumpNameSize);
    registry.name_keys[slot] = key;
    registry.hashes[slot] = hash;
    const bool game_names = names_for_a_game(registration.settings);
    if (game_names || registration.settings.preview) {
        // Each kept only where it is used, so that the pages of the others are never touched.
        if (game_names) {
            copy_cut(registry.texture_names[slot], texture_name, MaxEntryPathLength);
            copy_cut(registry.entry_paths[slot], entry.name, MaxEntryPathLength);
            copy_cut(registry.animation_names[slot], texture.header.animation_name,
                     wal::AnimationNameSize);
        }
        if (registration.settings.preview)
            copy_cut(registry.shown_paths[slot], entry.shown, MaxEntryPathLength);
        registry.flags[slot] = texture.header.flags;
        registry.contents[slot] = texture.header.contents;
        registry.values[slot] = texture.header.value;
        registry.lit[slot] = lit_parts(registration.recolouring, texture);
    }
    if (registration.settings.preview) std::memcpy(registry.own_names[slot], own, wad::LumpNameSize);

    stage_texture(registration.staging, registry.names[slot], texture);

    registry.total_size += lump.size;
    registry.count += 1;
}

}  // namespace

void register_texture(Registration& registration, const ArchiveEntry& entry,
                      const Texture& texture)
{
    TextureRegistry& registry = registration.registry;
    char texture_name[MaxEntryPathLength + 1];
    choose_texture_name(texture.header.name, entry.name, texture_name);
    char working[wad::LumpNameSize + 1];
    derive_name(texture_name, registration.settings.directory_names, working);
    const ContentHash hash = content_hash(registration.checksums, texture, registration.columns);

    char own[wad::LumpNameSize + 1];
    std::memcpy(own, working, sizeof own);
    uint32_t key = 0;
    const int32_t repeated = repeats_accepted(registry, registration.settings, hash, working, key);
    if (repeated >= 0) {
        registry.repeats += 1;
        RepeatList& list = registry.repeat_list;
        if (registration.settings.preview && list.count < RepeatListCapacity) {
            copy_cut(list.shown_paths[list.count], entry.shown, MaxEntryPathLength);
            list.repeated[list.count] = repeated;
            list.count += 1;
        }
        return;
    }
    if (registry.count == RegistryCapacity) {
        warning("Warning: texture limit of %d reached, %s skipped\n", RegistryCapacity,
                entry.shown);
        return;
    }
    accept(registration, entry, texture, texture_name, own, working, key, hash);
}
