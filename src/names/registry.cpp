#include "names/registry.h"

#include "ground/report.h"
#include "ground/text.h"
#include "names/classic.h"
#include "names/quake2.h"
#include "names/surfaces.h"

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

// The slot of a key in the name index: the one that holds it, or the free one where it goes.
// The index is at most half full, so a free slot ends every probe.
int32_t key_slot(const TextureRegistry& registry, uint32_t key)
{
    const NameIndex& index = registry.index;
    uint32_t slot = key & (KeySlots - 1);
    while (index.first[slot] != 0 && registry.name_keys[index.first[slot] - 1] != key)
        slot = (slot + 1) & (KeySlots - 1);
    return static_cast<int32_t>(slot);
}

// The first accepted texture of the key after texture `after` (-1: from the first), or -1.
int32_t next_with_key(const TextureRegistry& registry, uint32_t key, int32_t after)
{
    int32_t t = registry.index.first[key_slot(registry, key)] - 1;
    while (t >= 0 && t <= after) t = registry.index.next[t];
    return t;
}

// Adds accepted texture `t`, whose key is recorded, to the index.
void index_name(TextureRegistry& registry, int32_t t)
{
    NameIndex& index = registry.index;
    const int32_t slot = key_slot(registry, registry.name_keys[t]);
    index.next[t] = -1;
    if (index.first[slot] == 0) {
        index.first[slot] = t + 1;
        index.last[t] = t;
    } else {
        const int32_t first = index.first[slot] - 1;
        index.next[index.last[first]] = t;
        index.last[first] = t;
    }
}

// The texture being named: its working name and the key of its compared part.
struct Candidate {
    char (&working)[wad::LumpNameSize + 1];
    uint32_t key;
    bool warned;  // the name could not grow, and that was said
};

bool same_content(const TextureRegistry& registry, int32_t k, const Texture& texture, ContentHash hash)
{
    return registry.hashes[k] == hash && registry.widths[k] == texture.header.width &&
           registry.heights[k] == texture.header.height && registry.palettes[k] == texture.palette;
}

// Lengthens the candidate's name by '_'; false when it has 16 characters, said once.
bool lengthen(Candidate& c, const Settings& settings)
{
    const bool grown =
        lengthen_repeated_name(c.working, names_for_a_game(settings) || settings.quake2 || c.warned);
    if (grown)
        c.key = name_key(c.working, settings.directory_names);
    else
        c.warned = true;
    return grown;
}

// The duplicate test, first one forward pass over the accepted textures: one of the same name,
// size and pixels makes this one a repeat; one of the same name and other pixels lengthens its
// working name, which counts for the comparisons after it. With directory names, names that
// differ only in their directory are the same for the repeat but keep their names; only the
// same full name is lengthened. Then a lengthened name is compared again with every accepted
// texture, first to last, until no accepted texture has it: one of the same content makes it a
// repeat, one of other pixels lengthens it once more.
// Returns the first accepted texture that this one repeats, or -1.
int32_t repeats_accepted(const TextureRegistry& registry, const Settings& settings,
                         const Texture& texture, ContentHash hash, Candidate& c)
{
    const bool directory_names = settings.directory_names;
    int32_t repeat = -1;
    bool lengthened = false;
    for (int32_t k = next_with_key(registry, c.key, -1); k >= 0; k = next_with_key(registry, c.key, k)) {
        if (!same_name(registry.names[k], c.working, directory_names)) continue;
        if (same_content(registry, k, texture, hash)) {
            if (repeat < 0) repeat = k;
        } else if ((!directory_names || std::strncmp(registry.names[k], c.working, wad::LumpNameSize) == 0) &&
                   lengthen(c, settings)) {
            lengthened = true;
        }
    }
    if (repeat >= 0 || !lengthened) return repeat;
    for (int32_t k = next_with_key(registry, c.key, -1); k >= 0; k = next_with_key(registry, c.key, k)) {
        if (std::strncmp(registry.names[k], c.working, wad::LumpNameSize) != 0) continue;
        if (same_content(registry, k, texture, hash)) return k;
        if (!lengthen(c, settings)) return -1;
        k = -1;  // start over with the longer name
    }
    return -1;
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
    uint8_t far[wad::SkyFarPixels];
    wad::sample_far_layer(texture.pixels, width, height, far);
    for (const uint8_t pixel : far)
        if (fullbright[pixel]) return parts | LitFarLayer;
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
    lump.data_offset = slot == 0 ? 0
                                 : registry.entries[slot - 1].data_offset + registry.entries[slot - 1].size +
                                       registry.entry_sizes[slot - 1];
    const int64_t size = wad::texture_lump_size(texture.header.width, texture.header.height);
    assert(size <= wad::TextureHeaderSize + TexturePixelCapacity);
    lump.size = static_cast<int32_t>(size);
    lump.stored_size = lump.size;
    registry.widths[slot] = texture.header.width;
    registry.heights[slot] = texture.header.height;
    registry.games[slot] = texture.game;
    registry.from_images[slot] = texture.from_image;
    registry.palettes[slot] = texture.palette;
    lump.type = wad::LumpTypeTexture;
    lump.compression = 0;
    lump.filler = 0;
    std::memcpy(lump.name, working, wad::LumpNameSize);
    std::memcpy(registry.names[slot], working, wad::LumpNameSize);
    registry.name_keys[slot] = key;
    index_name(registry, slot);
    registry.hashes[slot] = hash;
    const bool game_names = names_for_a_game(registration.settings) || registration.settings.quake2;
    const bool paths = game_names || registration.settings.images;
    if (paths || registration.settings.preview) {
        // Each kept only where it is used, so that the pages of the others are never touched.
        if (paths) {
            registry.container_lengths[slot] = entry.container_length;
            copy_cut(registry.texture_names[slot], texture_name, MaxEntryPathLength);
            copy_cut(registry.entry_paths[slot], entry.name, MaxEntryPathLength);
            copy_cut(registry.animation_names[slot], texture.header.animation_name,
                     wal::AnimationNameSize);
        }
        if (registration.settings.preview || registration.settings.quake2 || registration.settings.images)
            copy_cut(registry.shown_paths[slot], entry.shown, MaxEntryPathLength);
        registry.paths_leave[slot] = entry.path_leaves;
        // A Quake II texture made from an image without a surface file: the surface its name
        // (the last part of its path) gives.
        const char* slash = std::strrchr(texture_name, '/');
        const TextureSurface surface =
            texture.game != SourceGame::Quake2 ? surface_of_name(texture_name)
            : texture.surface_from_name        ? quake2_surface_of_name(slash != nullptr ? slash + 1 : texture_name)
                                               : TextureSurface{texture.header.flags, texture.header.contents, texture.header.value};
        registry.flags[slot] = surface.flags;
        registry.contents[slot] = surface.contents;
        registry.values[slot] = surface.value;
        registry.lit[slot] = lit_parts(registration.recolouring, texture);
    }
    if (registration.settings.preview) std::memcpy(registry.own_names[slot], own, wad::LumpNameSize);

    stage_texture(registration.staging, registry.names[slot], texture);
    registry.entry_sizes[slot] = texture.entry_size;

    registry.total_size += lump.size + texture.entry_size;
    registry.count += 1;
}

}  // namespace

void register_texture(Registration& registration, const ArchiveEntry& entry,
                      const Texture& texture)
{
    TextureRegistry& registry = registration.registry;
    char texture_name[MaxEntryPathLength + 1];
    if (texture.game == SourceGame::Quake2)
        choose_texture_name(texture.header.name, entry.name, texture_name);
    else
        name_for_convention(texture.header.name, registration.settings, texture_name);
    char working[wad::LumpNameSize + 1];
    // Names made later (a game's, or the WAL files') say what they cut themselves.
    const bool names_later = names_for_a_game(registration.settings) || registration.settings.quake2;
    derive_name(texture_name, registration.settings.directory_names, names_later, working);
    const ContentHash hash = content_hash(registration.checksums, texture, registration.columns);

    char own[wad::LumpNameSize + 1];
    std::memcpy(own, working, sizeof own);
    Candidate candidate{working, name_key(working, registration.settings.directory_names), false};
    // Written as WAL files, a Quake II texture keeps its own path: none is another's repeat.
    const bool own_path = registration.settings.quake2 && texture.game == SourceGame::Quake2;
    const int32_t repeated =
        own_path ? -1 : repeats_accepted(registry, registration.settings, texture, hash, candidate);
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
    const bool full = registry.count == RegistryCapacity;
    const int64_t size = wad::texture_lump_size(texture.header.width, texture.header.height) + texture.entry_size;
    if (full || registry.total_size + size > StagedSizeLimit) {
        if (registry.skipped_for_count + registry.skipped_for_size == 0)
            copy_cut(registry.first_skipped, entry.shown, MaxEntryPathLength);
        (full ? registry.skipped_for_count : registry.skipped_for_size) += 1;
        return;
    }
    const uint32_t key = candidate.key;
    accept(registration, entry, texture, texture_name, own, working, key, hash);
}

void container_base_name(const TextureRegistry& registry, int32_t t, std::size_t& start, std::size_t& end)
{
    const char* path = registry.entry_paths[t];
    const auto container = static_cast<std::size_t>(registry.container_lengths[t]);
    start = 0;
    for (std::size_t i = 0; i < container; ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    end = container;
    for (std::size_t i = start; i < container; ++i)
        if (path[i] == '.') end = i;
}

void report_skipped_textures(const TextureRegistry& registry)
{
    if (registry.skipped_for_count > 0)
        warning("Warning: texture limit of %d reached, %d textures skipped\n", RegistryCapacity,
                registry.skipped_for_count);
    if (registry.skipped_for_size > 0)
        warning("Warning: size limit of %d MiB of textures reached, %d textures skipped\n",
                static_cast<int>(StagedSizeLimit >> 20), registry.skipped_for_size);
    if (registry.skipped_for_count + registry.skipped_for_size > 0)
        log_warning_detail("the first texture skipped: %s\n", registry.first_skipped);
}
