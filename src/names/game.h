// Names for a game's tools: Quake 1 ("-quake1") and Half-Life ("-halflife") give a surface its
// meaning by its name alone, so the Quake II surface flags, contents and animation links become
// liquid names ('*' in Quake 1, '!' in Half-Life), "sky" names and "+0".."+9" animation frames;
// every name fits 15 characters and is unique.
#pragma once

#include "names/registry.h"

#include <cstdint>

// The conventions of names: Quake 1's, and Half-Life's, which marks liquids with '!', keeps
// '!', '+' and random-tiling "-0".."-9" names as they are, takes any "sky..." name for a sky,
// and allows only a-z 0-9 _ - + ! { ~ in a name.
enum class NameConvention : uint8_t { Quake1, HalfLife };

// Quake 1 compilers cut map texture names to 15 characters, as Half-Life's do.
inline constexpr int GameNameLength = 15;
// "+0" to "+9": an animation has at most ten frames.
inline constexpr int MaxAnimationFrames = 10;

enum class SurfaceKind : uint8_t { Plain, Liquid, Sky, AnimationFrame };

struct GameSummary {
    int32_t liquids;
    int32_t skies;
    int32_t animations;
    int32_t shortened;    // names cut to 15 characters
    int32_t made_unique;  // textures given a suffix
};

// Room for the uniqueness test: an open-addressing set of the names decided so far.
inline constexpr int32_t TakenSlots = 2 * RegistryCapacity;
// The set's probes end at a free slot: it stays at most half full, and slots are taken by
// masking a hash.
static_assert(TakenSlots >= 2 * RegistryCapacity && (TakenSlots & (TakenSlots - 1)) == 0);

// The slots in use for `textures` names, less one: a power of two of at least twice their
// number (and 16), so that a run of few textures touches few pages of the table.
uint32_t taken_mask_for(int32_t textures);

struct Animation {
    int32_t first;  // into GameNames::frames
    int32_t count;  // frames in the chain, 2 or more; from the 11th on they are not animated
};

// The stage's tables, owned by the run and filled before they are read.
struct GameNames {
    NameConvention convention;
    SurfaceKind kinds[RegistryCapacity];
    char plain_names[RegistryCapacity][MaxEntryPathLength + 1];  // lower case, separators as '_'
    char final_names[RegistryCapacity][wad::LumpNameSize];       // zero-padded, 15 characters at most
    char paths[RegistryCapacity][MaxEntryPathLength + 1];        // folded, without textures/ and .wal
    uint32_t path_keys[RegistryCapacity];
    int32_t next[RegistryCapacity];  // the next animation frame, or -1
    bool named_as_next[RegistryCapacity];
    bool in_chain[RegistryCapacity];
    int32_t animation_of[RegistryCapacity];  // for animated frames, else -1
    int32_t frames[RegistryCapacity];        // the animations' frames, back to back
    Animation animations[RegistryCapacity / 2];
    int32_t animation_count;
    int32_t taken[TakenSlots];  // registry index + 1 of decided names, 0 for a free slot; starts zero
    // The slots in use, less one: a power of two of at least twice the textures, so that a run
    // of few textures touches few pages of the table.
    uint32_t taken_mask;
};

// The name of step one: without directory names what follows the last '/' or '\' (the whole
// name when nothing follows it), with them the whole name with separators as '_'; lower case,
// and a space, '"' or any byte outside 0x21..0x7E as '_'. For Half-Life also every character
// outside a-z 0-9 _ - + ! { ~ as '_', but a leading '*' (a Quake 1 liquid) as '!'.
void plain_game_name(const char* texture_name, bool directory_names, NameConvention convention,
                     char (&name)[MaxEntryPathLength + 1]);

// Decides the game's name of every accepted texture, writes it into its lump entry, prints the
// warnings for over-long animations and returns the counts of the summary line. `names` comes
// zeroed (as the run's tables do), once a run.
GameSummary make_game_names(TextureRegistry& registry, bool directory_names,
                            NameConvention convention, GameNames& names);

// Prints the summary line ("quake 1 names: ..." or "half-life names: ...").
void print_game_summary(NameConvention convention, const GameSummary& summary);
