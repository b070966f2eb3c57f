#include "names/quake2.h"

#include "ground/files.h"
#include "ground/text.h"
#include "names/classic.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The light of lava, as Quake II's own lava gives.
constexpr int32_t LavaLight = 700;

bool forbidden(unsigned char c)
{
    return c < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// Lower case, with what Windows forbids in file names as '_'.
std::string file_name_of(const char* text, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += forbidden(c) ? '_' : fold_ascii(static_cast<char>(c));
    }
    return out;
}

// "SET/NAME", or NAME alone for no SET.
std::string set_name(const std::string& set, const std::string& name)
{
    std::string full;
    full.reserve(set.size() + 1 + name.size());
    if (!set.empty()) {
        full.append(set);
        full.push_back('/');
    }
    full.append(name);
    return full;
}

// "textures/SET/NAME.wal" into `out`.
void texture_path(const std::string& full, char (&out)[MaxEntryPathLength + 1])
{
    std::string path("textures/");
    path.append(full);
    path.append(".wal");
    copy_cut(out, path.c_str(), MaxEntryPathLength);
}

uint32_t key_of(const std::string& folded)
{
    return fnv1a(folded.data(), folded.size());
}

std::string folded(const char* name)
{
    return folded_text(name, std::strlen(name));
}

// The slot of the decided name that `name` (folded) is when folded, or the free one for it.
int32_t* find_slot(Quake2Names& q, const std::string& name)
{
    // Linear probing from the masked hash, wrapping at the table's end. `name` must come folded,
    // or names that differ only in case would start at different slots and both be taken as new.
    // Only a match or a free slot ends the loop, so the table must never fill up.
    uint32_t slot = key_of(name) & q.taken_mask;
    for (;;) {
        const int32_t t = q.taken[slot] - 1;
        if (t < 0 || equal_folded(q.names[t], name.c_str())) return &q.taken[slot];
        slot = (slot + 1) & q.taken_mask;
    }
}

// SET and NAME of a WAD's or a map's texture.
void set_and_name(const TextureRegistry& registry, int32_t t, std::string& set, std::string& name)
{
    std::size_t start = 0;
    std::size_t end = 0;
    container_base_name(registry, t, start, end);
    set = file_name_of(registry.entry_paths[t] + start, end - start);
    // A SET leaves room for a NAME of a few characters.
    if (set.size() > Quake2NameLength - 8) set.resize(Quake2NameLength - 8);
    if (set.empty()) set.push_back('_');
    const char* own = registry.texture_names[t];
    if (own[0] == '*' || own[0] == '!') ++own;
    name = file_name_of(own, std::strlen(own));
    if (name.empty()) name.push_back('_');
}

// The SET/NAME of `t`, cut to fit and made unique; counts what it changed.
void decide_name(Quake2Names& q, int32_t t, const std::string& set, std::string name, Quake2Summary& summary)
{
    // One character goes to the '/'. A SET from set_and_name has at most 23 of the 31 characters,
    // which leaves NAME at least 7.
    const std::size_t room = Quake2NameLength - set.size() - 1;
    if (name.size() > room) {
        name.resize(room);
        summary.shortened += 1;
    }
    std::string full = set_name(set, name);
    if (*find_slot(q, folded(full.c_str())) != 0) {
        // Counted once a texture, however many names are tried below.
        summary.made_unique += 1;
        // As WAD names are made unique: '_' added while it fits, then a number in place of the end.
        for (int n = 2;; ++n) {
            // With room for 7, a taken "wall" is tried as "wall_", "wall__" and "wall___". `n` has
            // counted along and is 5 by then, so "wall__5" and "wall__6" follow, still 7 long.
            if (name.size() < room)
                name += '_';
            else {
                std::string suffix("_");
                suffix.append(std::to_string(n));
                name.resize(room - suffix.size());
                name.append(suffix);
            }
            full = set_name(set, name);
            if (*find_slot(q, folded(full.c_str())) == 0) break;
        }
    }
    // The name is stored before its slot is taken, since find_slot compares with `names` through
    // the index in the slot.
    copy_cut(q.names[t], full.c_str(), Quake2NameLength);
    *find_slot(q, folded(q.names[t])) = t + 1;
    texture_path(full, q.paths[t]);
}

// A texture whose path would leave the output folder: it takes no name and is not written.
void leave_out(Quake2Names& q, int32_t t)
{
    q.leaves[t] = true;
    q.names[t][0] = '\0';
    q.paths[t][0] = '\0';
    q.flags[t] = 0;
    q.contents[t] = 0;
    q.values[t] = 0;
}

// The frames of chains made from names: by SET, kind ('0' digits, 'a' letters) and the rest of
// the name, each frame with its place.
using Chains = std::map<std::string, std::vector<std::pair<int, int32_t>>>;

// Files a frame under its chain: "e1m1/+0slip" goes to key "e1m1/0slip" at place 0, "e1m1/+aslip"
// to "e1m1/aslip", also at place 0. It takes the decided name, already lower case and unique, so
// no two frames of a chain have the same place.
void note_frame(Chains& chains, const char* full, int32_t t)
{
    const char* slash = std::strchr(full, '/');
    if (slash == nullptr || slash[1] != '+') return;
    const char c = slash[2];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'a' && c <= 'j';
    // A name that ends after '+' fails the first test, so slash[3] is not read past the
    // terminator.
    if ((!digit && !letter) || slash[3] == '\0') return;
    std::string key(full, static_cast<std::size_t>(slash - full));
    key.push_back('/');
    key.push_back(digit ? '0' : 'a');
    key.append(slash + 3);
    chains[key].push_back({digit ? c - '0' : c - 'a', t});
}

}  // namespace

TextureSurface quake2_surface_of_name(const char* name)
{
    // Liquids and skies as their names say them in Quake 1 and Half-Life; lava gives light.
    const TextureSurface named = surface_of_name(name);
    // Tested before the general return below, which would hand lava back without its light.
    if (named.contents & wal::ContentsLava) return {named.flags | wal::SurfaceLight, named.contents, LavaLight};
    if (named.flags != 0) return named;
    if (equal_folded(name, "clip")) return {wal::SurfaceNoDraw, wal::ContentsPlayerClip | wal::ContentsMonsterClip, 0};
    if (equal_folded(name, "trigger")) return {wal::SurfaceNoDraw, 0, 0};
    if (equal_folded(name, "origin")) return {wal::SurfaceNoDraw, wal::ContentsOrigin, 0};
    if (equal_folded(name, "hint")) return {wal::SurfaceHint | wal::SurfaceNoDraw, 0, 0};
    if (equal_folded(name, "skip")) return {wal::SurfaceSkip | wal::SurfaceNoDraw, 0, 0};
    if (name[0] == '{') return {wal::SurfaceAlphaTest, 0, 0};
    return {0, 0, 0};
}

Quake2Summary make_quake2_names(const TextureRegistry& registry, Quake2Names& q)
{
    Quake2Summary summary{};
    q.taken_mask = taken_mask_for(registry.count);
    Chains chains;
    for (int32_t t = 0; t < registry.count; ++t) {
        q.next[t][0] = '\0';
        q.renamed[t] = false;
        q.leaves[t] = false;
        if (registry.games[t] == SourceGame::Quake2) {
            // Its own path, its own surface and animation. A texture made from an image has its
            // SET/NAME as its path already (a SET named "textures" too).
            char path[MaxEntryPathLength + 1];
            if (registry.from_images[t])
                copy_cut(path, registry.entry_paths[t], MaxEntryPathLength);
            else
                strip_texture_path(registry.entry_paths[t], path);
            std::string set = path;
            std::string name;
            const std::size_t slash = set.rfind('/');
            if (slash == std::string::npos) {
                name = set;
                set = "";
            } else {
                name = set.substr(slash + 1);
                set.resize(slash);
            }
            const std::string full = set_name(set, name);
            if (registry.paths_leave[t] || path_leaves_folder(full.c_str())) {
                leave_out(q, t);
                continue;
            }
            const std::string key = folded(full.c_str());
            if (*find_slot(q, key) == 0 && full.size() <= static_cast<std::size_t>(MaxEntryPathLength - 13)) {
                copy_cut(q.names[t], full.c_str(), wal::NameSize);
                *find_slot(q, key) = t + 1;
                texture_path(full, q.paths[t]);
            } else {
                decide_name(q, t, set.empty() ? std::string("_") : set, name, summary);
                q.renamed[t] = true;
            }
            copy_cut(q.next[t], registry.animation_names[t], wal::AnimationNameSize);
            q.flags[t] = registry.flags[t];
            q.contents[t] = registry.contents[t];
            q.values[t] = registry.values[t];
        } else {
            std::string set;
            std::string name;
            set_and_name(registry, t, set, name);
            if (path_leaves_folder(set_name(set, name).c_str())) {
                leave_out(q, t);
                continue;
            }
            decide_name(q, t, set, name, summary);
            const TextureSurface surface = quake2_surface_of_name(registry.texture_names[t]);
            q.flags[t] = surface.flags;
            q.contents[t] = surface.contents;
            q.values[t] = surface.value;
            note_frame(chains, q.names[t], t);
        }
        if (q.flags[t] & wal::SurfaceWarp) summary.liquids += 1;
        if (q.flags[t] & wal::SurfaceSky) summary.skies += 1;
        if (q.flags[t] & wal::SurfaceNoDraw) summary.tools += 1;
    }
    for (auto& [key, frames] : chains) {
        if (frames.size() < 2) continue;
        std::sort(frames.begin(), frames.end());
        summary.animations += 1;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const int32_t next = frames[(f + 1) % frames.size()].second;
            copy_cut(q.next[frames[f].second], q.names[next], wal::AnimationNameSize);
        }
    }
    return summary;
}

// The counts overlap: a name both cut and given a suffix is in the last two.
void print_quake2_summary(const Quake2Summary& s)
{
    std::printf("quake 2 textures: %d liquids, %d skies, %d animations, %d tool textures, %d names shortened, "
                "%d names made unique\n",
                s.liquids, s.skies, s.animations, s.tools, s.shortened, s.made_unique);
}
