#include "names/game.h"

#include "ground/report.h"
#include "ground/text.h"
#include "names/classic.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// Room for a name of step one with a liquid's or a sky's prefix ("*slime_" at most).
constexpr std::size_t WorkingCapacity = MaxEntryPathLength + 8;
// An animation's frames are "+k" and a base of at most 13 characters.
constexpr std::size_t BaseLength = GameNameLength - 2;

uint32_t key_of(const char* text)
{
    return fnv1a(text, std::strlen(text));
}

bool starts_with(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A path folded (lower case, '\' as '/') and without "textures/" and ".wal".
void folded_path(const char* path, char (&out)[MaxEntryPathLength + 1])
{
    char folded[MaxEntryPathLength + 1];
    std::size_t n = 0;
    for (; path[n] != '\0' && n < MaxEntryPathLength; ++n)
        folded[n] = path[n] == '\\' ? '/' : fold_ascii(path[n]);
    folded[n] = '\0';
    strip_texture_path(folded, out);
}

enum class Liquid { None, Lava, Slime, Water };

Liquid liquid_of(int32_t flags, int32_t contents)
{
    if (contents & wal::ContentsLava) return Liquid::Lava;
    if (contents & wal::ContentsSlime) return Liquid::Slime;
    if ((contents & wal::ContentsWater) || (flags & wal::SurfaceWarp)) return Liquid::Water;
    return Liquid::None;
}

// Does the plain name have the game's own form already, which it keeps: a Quake 1 liquid or
// animation frame, or in Half-Life a liquid, a frame or a random-tiling group?
bool has_own_form(const char* plain, NameConvention convention)
{
    if (convention == NameConvention::Quake1) return plain[0] == '*' || plain[0] == '+';
    return plain[0] == '!' || plain[0] == '+' || (plain[0] == '-' && plain[1] >= '0' && plain[1] <= '9');
}

// The name of step two: the liquid's or sky's form, unless the name has the game's form already.
void kind_name(const char* plain, Liquid liquid, bool sky, NameConvention convention,
               char (&out)[WorkingCapacity])
{
    const bool own_form = has_own_form(plain, convention);
    const char* prefix = "";
    if (!own_form && liquid == Liquid::Lava && !starts_with(plain, "lava")) prefix = "lava_";
    if (!own_form && liquid == Liquid::Slime && !starts_with(plain, "slime")) prefix = "slime_";
    if (!own_form && liquid == Liquid::Water &&
        (starts_with(plain, "lava") || starts_with(plain, "slime")))
        prefix = "water_";
    if (!own_form && liquid == Liquid::None && sky && !starts_with(plain, "sky")) prefix = "sky_";
    const char* mark = own_form || liquid == Liquid::None ? ""
                       : convention == NameConvention::Quake1 ? "*"
                                                              : "!";
    // The mark, the prefix and as much of the name as fits (snprintf's result, without its
    // cost for every texture).
    std::size_t used = copy_cut(out, mark, sizeof out - 1);
    used += copy_cut(out + used, prefix, sizeof out - 1 - used);
    copy_cut(out + used, plain, sizeof out - 1 - used);
}

// The uniqueness test's set of names decided so far.
int32_t* find_slot(GameNames& q, const char* name)
{
    uint32_t slot = key_of(name) & q.taken_mask;
    for (;;) {
        const int32_t t = q.taken[slot] - 1;
        if (t < 0 || std::strncmp(q.final_names[t], name, wad::LumpNameSize) == 0) return &q.taken[slot];
        slot = (slot + 1) & q.taken_mask;
    }
}

bool is_taken(GameNames& q, const char* name)
{
    return *find_slot(q, name) > 0;
}

void take(GameNames& q, int32_t texture, const char* name)
{
    std::memset(q.final_names[texture], 0, wad::LumpNameSize);
    copy_cut(q.final_names[texture], name, GameNameLength);
    *find_slot(q, q.final_names[texture]) = texture + 1;
}

// `name` cut so that the suffix "_n" fits in `length` characters, then the suffix.
void with_suffix(const char* name, int n, std::size_t length, char (&out)[wad::LumpNameSize])
{
    // "_n" in decimal, written here: it is tried for many names.
    assert(n >= 0);
    char digits[10];
    std::size_t digit_count = 0;
    do {
        digits[digit_count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    char suffix[12];
    std::size_t suffix_length = 0;
    suffix[suffix_length++] = '_';
    while (digit_count > 0) suffix[suffix_length++] = digits[--digit_count];
    suffix[suffix_length] = '\0';
    assert(suffix_length < length && length < sizeof out);
    const std::size_t kept = copy_cut(out, name, length - suffix_length);
    std::memcpy(out + kept, suffix, suffix_length + 1);
}

void frame_name(int k, const char* base, char (&out)[wad::LumpNameSize])
{
    out[0] = '+';
    out[1] = static_cast<char>('0' + k);
    copy_cut(out + 2, base, BaseLength);
}

int animated_frames(const Animation& a)
{
    return a.count < MaxAnimationFrames ? a.count : MaxAnimationFrames;
}

bool frames_free(GameNames& q, const Animation& a, const char* base)
{
    char name[wad::LumpNameSize];
    for (int k = 0; k < animated_frames(a); ++k) {
        frame_name(k, base, name);
        if (is_taken(q, name)) return false;
    }
    return true;
}

// The common beginning of the frames' names without trailing '_' and '-' (frame 0's name when
// that leaves nothing), cut to 13 characters.
void animation_base(const GameNames& q, const Animation& a, char (&base)[BaseLength + 1])
{
    const char* first = q.plain_names[q.frames[a.first]];
    std::size_t common = std::strlen(first);
    for (int32_t f = 1; f < a.count; ++f) {
        const char* other = q.plain_names[q.frames[a.first + f]];
        std::size_t n = 0;
        while (n < common && other[n] == first[n]) ++n;
        common = n;
    }
    while (common > 0 && (first[common - 1] == '_' || first[common - 1] == '-')) --common;
    if (common == 0) common = std::strlen(first);
    if (common > BaseLength) common = BaseLength;
    std::memcpy(base, first, common);
    base[common] = '\0';
}

// Follows the next frames from `start`, stopping before a texture already in a chain and after
// one without a next frame; a chain of two or more frames becomes an animation.
void follow_chain(GameNames& q, int32_t start, int32_t& frames_used)
{
    Animation a{frames_used, 0};
    for (int32_t t = start; t >= 0 && !q.in_chain[t]; t = q.next[t]) {
        q.in_chain[t] = true;
        q.frames[frames_used++] = t;
        a.count += 1;
    }
    if (a.count < 2) {
        frames_used = a.first;
        return;
    }
    for (int32_t f = 0; f < animated_frames(a); ++f) {
        q.animation_of[q.frames[a.first + f]] = q.animation_count;
        q.kinds[q.frames[a.first + f]] = SurfaceKind::AnimationFrame;
    }
    q.animations[q.animation_count++] = a;
}


// Step one and the kinds: each texture's plain name, its kind, and its folded path, which the
// animation links name.
void classify_textures(const TextureRegistry& registry, bool directory_names,
                       NameConvention convention, GameNames& q, GameSummary& summary)
{
    for (int32_t t = 0; t < registry.count; ++t) {
        plain_game_name(registry.texture_names[t], directory_names, convention, q.plain_names[t]);
        const Liquid liquid = liquid_of(registry.flags[t], registry.contents[t]);
        const bool sky_by_name = convention == NameConvention::HalfLife && starts_with(q.plain_names[t], "sky");
        const bool sky = liquid == Liquid::None &&
                         ((registry.flags[t] & wal::SurfaceSky) != 0 || sky_by_name);
        q.kinds[t] = liquid != Liquid::None ? SurfaceKind::Liquid
                     : sky                  ? SurfaceKind::Sky
                                            : SurfaceKind::Plain;
        if (liquid != Liquid::None) summary.liquids += 1;
        if (sky) summary.skies += 1;
        folded_path(registry.entry_paths[t], q.paths[t]);
        q.path_keys[t] = key_of(q.paths[t]);
        q.named_as_next[t] = false;
        q.in_chain[t] = false;
        q.animation_of[t] = -1;
    }
}

// Can the texture take part in an animation? Liquids, skies and names in the game's own form
// cannot.
bool animatable(const GameNames& q, int32_t t)
{
    return q.kinds[t] == SurfaceKind::Plain && !has_own_form(q.plain_names[t], q.convention);
}

// The next frame of each texture that can be animated: the first accepted texture whose path
// is its animation name, when that one can be animated too.
void link_next_frames(const TextureRegistry& registry, GameNames& q)
{
    for (int32_t t = 0; t < registry.count; ++t) {
        q.next[t] = -1;
        if (!animatable(q, t) || registry.animation_names[t][0] == '\0') continue;
        char wanted[MaxEntryPathLength + 1];
        folded_path(registry.animation_names[t], wanted);
        const uint32_t key = key_of(wanted);
        for (int32_t j = 0; j < registry.count; ++j)
            if (q.path_keys[j] == key && std::strcmp(q.paths[j], wanted) == 0) {
                if (animatable(q, j)) q.next[t] = j;
                break;
            }
        if (q.next[t] >= 0) q.named_as_next[q.next[t]] = true;
    }
}

// Chains from the textures that no texture names as its next frame, then the cycles left.
// Returns the number of animations.
int32_t find_animations(GameNames& q, int32_t count)
{
    q.animation_count = 0;
    int32_t frames_used = 0;
    for (int32_t t = 0; t < count; ++t)
        if (animatable(q, t) && !q.named_as_next[t]) follow_chain(q, t, frames_used);
    for (int32_t t = 0; t < count; ++t)
        if (animatable(q, t) && !q.in_chain[t]) follow_chain(q, t, frames_used);
    return q.animation_count;
}

// Names every animated frame of an animation, with one suffix for all when a frame's name is
// taken.
void name_animation(GameNames& q, const Animation& animation, GameSummary& summary)
{
    char base[BaseLength + 1];
    animation_base(q, animation, base);
    if (!frames_free(q, animation, base)) {
        char suffixed[wad::LumpNameSize];
        for (int n = 2;; ++n) {
            with_suffix(base, n, BaseLength, suffixed);
            if (frames_free(q, animation, suffixed)) break;
        }
        copy_cut(base, suffixed, BaseLength);
        summary.made_unique += animated_frames(animation);
    }
    for (int k = 0; k < animated_frames(animation); ++k) {
        char name[wad::LumpNameSize];
        frame_name(k, base, name);
        take(q, q.frames[animation.first + k], name);
    }
}

// Names a texture that is no animated frame: its kind's form, cut, and a suffix when taken.
void name_texture(const TextureRegistry& registry, GameNames& q, int32_t t,
                  GameSummary& summary)
{
    char working[WorkingCapacity];
    const Liquid liquid = liquid_of(registry.flags[t], registry.contents[t]);
    kind_name(q.plain_names[t], liquid, q.kinds[t] == SurfaceKind::Sky, q.convention, working);
    if (std::strlen(working) > GameNameLength) summary.shortened += 1;
    char name[wad::LumpNameSize];
    copy_cut(name, working, GameNameLength);
    if (is_taken(q, name)) {
        char suffixed[wad::LumpNameSize];
        for (int n = 2;; ++n) {
            with_suffix(name, n, GameNameLength, suffixed);
            if (!is_taken(q, suffixed)) break;
        }
        std::memcpy(name, suffixed, wad::LumpNameSize);
        summary.made_unique += 1;
    }
    take(q, t, name);
}

// Final names in acceptance order; an animation's names all at its first frame.
void decide_names(const TextureRegistry& registry, GameNames& q, GameSummary& summary)
{
    bool decided[RegistryCapacity / 2] = {};
    for (int32_t t = 0; t < registry.count; ++t) {
        const int32_t a = q.animation_of[t];
        if (a < 0) {
            name_texture(registry, q, t, summary);
        } else if (!decided[a]) {
            decided[a] = true;
            name_animation(q, q.animations[a], summary);
        }
    }
}

void warn_long_animations(const GameNames& q)
{
    for (int32_t a = 0; a < q.animation_count; ++a) {
        const Animation& animation = q.animations[a];
        for (int32_t f = MaxAnimationFrames; f < animation.count; ++f)
            warning("Warning: animation %s has more than %d frames, %s is not animated\n",
                    q.final_names[q.frames[animation.first]], MaxAnimationFrames,
                    q.final_names[q.frames[animation.first + f]]);
    }
}

}  // namespace

void plain_game_name(const char* texture_name, bool directory_names, NameConvention convention,
                     char (&name)[MaxEntryPathLength + 1])
{
    const char* start = texture_name;
    if (!directory_names) {
        const char* last = nullptr;
        for (const char* p = texture_name; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\') last = p;
        if (last != nullptr && last[1] != '\0') start = last + 1;
    }
    std::size_t n = 0;
    for (const char* p = start; *p != '\0' && n < MaxEntryPathLength; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c == '"' || c < 0x21 || c > 0x7E)
            c = '_';
        c = static_cast<unsigned char>(fold_ascii(static_cast<char>(c)));
        if (convention == NameConvention::HalfLife) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 std::strchr("_-+!{~", c) != nullptr;
            c = n == 0 && c == '*' ? '!' : allowed ? c : '_';
        }
        name[n++] = static_cast<char>(c);
    }
    name[n] = '\0';
}

uint32_t taken_mask_for(int32_t textures)
{
    uint32_t slots = 16;
    while (slots < 2 * static_cast<uint32_t>(textures)) slots *= 2;
    assert(slots <= static_cast<uint32_t>(TakenSlots));
    return slots - 1;
}

GameSummary make_game_names(TextureRegistry& registry, bool directory_names,
                            NameConvention convention, GameNames& q)
{
    GameSummary summary{};
    q.convention = convention;
    q.taken_mask = taken_mask_for(registry.count);
    classify_textures(registry, directory_names, convention, q, summary);
    link_next_frames(registry, q);
    summary.animations = find_animations(q, registry.count);
    decide_names(registry, q, summary);
    for (int32_t t = 0; t < registry.count; ++t) {
        std::memcpy(registry.entries[t].name, q.final_names[t], wad::LumpNameSize);
        // A whole path that did not fit is named as the lump holds it.
        if (directory_names && std::strlen(registry.texture_names[t]) > wad::LumpNameSize)
            warning("Warning: long name, truncated to: %.*s\n", wad::LumpNameSize, q.final_names[t]);
    }
    warn_long_animations(q);
    return summary;
}

void print_game_summary(NameConvention convention, const GameSummary& summary)
{
    std::printf("%s names: %d liquids, %d skies, %d animations, %d names shortened, "
                "%d names made unique\n",
                convention == NameConvention::Quake1 ? "quake 1" : "half-life", summary.liquids,
                summary.skies, summary.animations, summary.shortened, summary.made_unique);
}
