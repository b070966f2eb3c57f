#include "names/images.h"

#include "extract/image_plan.h"
#include "ground/files.h"
#include "ground/text.h"
#include "names/classic.h"

#include <cstring>

namespace {

bool forbidden(unsigned char c)
{
    return c < 0x20 || std::strchr("\\:?\"<>|", c) != nullptr;
}

// The slot of the decided path that `path` is without regard to case, or the free one for it.
int32_t* find_slot(ImageNames& names, const char* path)
{
    char key[MaxEntryPathLength + 1];
    std::size_t length = 0;
    for (; path[length] != '\0'; ++length) key[length] = fold_ascii(path[length]);
    uint32_t slot = fnv1a(key, length) & names.taken_mask;
    for (;;) {
        const int32_t t = names.taken[slot] - 1;
        if (t < 0 || equal_folded(names.paths[t], path)) return &names.taken[slot];
        slot = (slot + 1) & names.taken_mask;
    }
}

// Appends `text` to the path of `used` bytes; false when it does not fit.
bool append(char (&path)[MaxEntryPathLength + 1], std::size_t& used, const char* text, std::size_t length)
{
    if (length > MaxEntryPathLength - used) return false;
    std::memcpy(path + used, text, length);
    used += length;
    path[used] = '\0';
    return true;
}

// Appends a name as a file name; false when it does not fit.
bool append_name(char (&path)[MaxEntryPathLength + 1], std::size_t& used, const char* name, std::size_t length)
{
    char file[MaxEntryPathLength + 1];
    const std::size_t made = image_file_name(name, length, file, sizeof file);
    return made < sizeof file && append(path, used, file, made);
}

// The base name of the file that holds a WAD's or map's texture (in lower case with `lower`, as
// WAL files are placed), then '/'.
bool append_container_set(const TextureRegistry& registry, int32_t t, bool lower,
                          char (&path)[MaxEntryPathLength + 1], std::size_t& used)
{
    std::size_t start = 0;
    std::size_t end = 0;
    container_base_name(registry, t, start, end);
    const std::size_t before = used;
    if (!append_name(path, used, registry.entry_paths[t] + start, end - start)) return false;
    if (lower)
        for (std::size_t i = before; i < used; ++i) path[i] = fold_ascii(path[i]);
    if (used == before && !append(path, used, "_", 1)) return false;
    return append(path, used, "/", 1);
}

// A Quake II texture's own path below "textures/" (its SET/NAME, "_" when it has none); false
// when the archive stores it as one that would leave a folder, or it does not fit.
bool append_own_path(const TextureRegistry& registry, int32_t t, char (&path)[MaxEntryPathLength + 1],
                     std::size_t& used)
{
    if (registry.paths_leave[t]) return false;
    char own[MaxEntryPathLength + 1];
    strip_texture_path(registry.entry_paths[t], own);
    if (own[0] == '\0') return append(path, used, "_", 1);
    return append_name(path, used, own, std::strlen(own));
}

// Are the images laid out as Quake II engines look for replacement textures, below
// "textures/"? When the run holds Quake II textures and makes no other game's names.
bool quake2_layout(const TextureRegistry& registry, const Settings& settings)
{
    if (names_for_a_game(settings)) return false;
    for (int32_t t = 0; t < registry.count; ++t)
        if (registry.games[t] == SourceGame::Quake2) return true;
    return false;
}

// Texture `t`'s path in Quake II's layout: "textures/SET/NAME". A Quake II texture's SET/NAME is
// its own path (whatever its header says); a WAD's or map's texture goes into the SET of its
// file's base name; an image into its own path below the input's "textures" folder (or the
// input), the input's base name as its SET when it has none.
bool quake2_image_path(const TextureRegistry& registry, int32_t t, const std::string& input_set,
                       char (&path)[MaxEntryPathLength + 1], std::size_t& used)
{
    if (!append(path, used, "textures/", 9)) return false;
    if (registry.games[t] == SourceGame::Quake2) return append_own_path(registry, t, path, used);
    if (registry.container_lengths[t] > 0) {
        const char* lump = registry.entries[t].name;
        return append_container_set(registry, t, true, path, used) &&
               append_name(path, used, lump, strnlen(lump, wad::LumpNameSize));
    }
    bool all_colours = false;
    std::string own = image_texture_name(registry.entry_paths[t], false, all_colours);
    if (all_colours) own += "_fbr";  // kept, so that it comes back as it went
    if (own.find('/') == std::string::npos) own = input_set + "/" + own;
    return append_name(path, used, own.c_str(), own.size());
}

}  // namespace

std::size_t image_file_name(const char* name, std::size_t length, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 < capacity) out[used] = c;
        ++used;
    };
    for (std::size_t i = 0; i < length && name[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '*') {
            for (const char s : {'s', 't', 'a', 'r', '_'}) put(s);
        } else {
            put(forbidden(c) ? '_' : static_cast<char>(c));
        }
    }
    if (capacity > 0) out[used < capacity ? used : capacity - 1] = '\0';
    return used;
}

void make_image_names(const TextureRegistry& registry, const Settings& settings, ImageNames& names)
{
    names.taken_mask = taken_mask_for(registry.count);
    names.made_unique = 0;
    const bool quake2 = quake2_layout(registry, settings);
    const std::string input_set = input_base_name(settings.archive_path);
    for (int32_t t = 0; t < registry.count; ++t) {
        char path[MaxEntryPathLength + 1] = {};
        std::size_t used = 0;
        bool fits = true;
        if (quake2) {
            fits = quake2_image_path(registry, t, input_set, path, used);
        } else if (settings.directory_names && registry.games[t] == SourceGame::Quake2) {
            fits = append_own_path(registry, t, path, used);
        } else {
            if (settings.directory_names && registry.container_lengths[t] > 0)
                fits = append_container_set(registry, t, false, path, used);
            // The lump's name, as the WAD files would hold it.
            const char* lump = registry.entries[t].name;
            fits = fits && append_name(path, used, lump, strnlen(lump, wad::LumpNameSize));
        }
        if (fits && used == 0) fits = append(path, used, "_", 1);
        // As WAL names are made unique: '_' added until no decided path has it, in any case.
        bool unique = true;
        while (fits && *find_slot(names, path) != 0) {
            unique = false;
            fits = append(path, used, "_", 1);
        }
        names.leaves[t] = !fits || path_leaves_folder(path);  // too long a path counts as leaving
        if (names.leaves[t]) {
            names.paths[t][0] = '\0';
            continue;
        }
        if (!unique) names.made_unique += 1;
        std::memcpy(names.paths[t], path, used + 1);
        *find_slot(names, names.paths[t]) = t + 1;
    }
}
