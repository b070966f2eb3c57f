// Quake II as a target: every accepted texture becomes a WAL file textures/SET/NAME.wal, whose
// header names it SET/NAME and carries its surface (flags, contents, light value) and the next
// frame of its animation. A Quake II texture keeps its path and its own surface; one from a WAD
// or a map goes into the SET of the file that holds it, its surface read from its name.
#pragma once

#include "formats/wal.h"
#include "names/game.h"
#include "names/registry.h"
#include "names/surfaces.h"

#include <cstdint>

// "SET/NAME" fits the header's 32-byte name field with its terminator.
inline constexpr int Quake2NameLength = wal::NameSize - 1;

struct Quake2Summary {
    int32_t liquids;     // with the warp flag
    int32_t skies;       // with the sky flag
    int32_t animations;  // chains of frames made from names
    int32_t tools;       // with the nodraw flag (clip, trigger, origin, hint, skip)
    int32_t shortened;   // names cut so that SET/NAME fits
    int32_t made_unique;
};

// The stage's tables, owned by the run; `taken` starts zero.
struct Quake2Names {
    char names[RegistryCapacity][wal::NameSize + 1];  // SET/NAME, the header's name
    char paths[RegistryCapacity][MaxEntryPathLength + 1];  // textures/SET/NAME.wal
    char next[RegistryCapacity][wal::AnimationNameSize + 1];  // the next frame's SET/NAME, or ""
    int32_t flags[RegistryCapacity];
    int32_t contents[RegistryCapacity];
    int32_t values[RegistryCapacity];
    bool renamed[RegistryCapacity];  // a Quake II texture whose own path another had taken
    bool leaves[RegistryCapacity];   // its path would leave the output folder: not written
    int32_t taken[TakenSlots];  // registry index + 1 of decided names (folded), 0 for a free slot
    uint32_t taken_mask;
};

// The surface of a Quake 1 or Half-Life texture in Quake II, from its name: liquids ('*' or '!',
// lava with light), skies, the tool textures (clip, trigger, origin, hint, skip) and fences ('{',
// alpha-tested).
TextureSurface quake2_surface_of_name(const char* name);

// Decides every texture's WAL: its SET/NAME, unique without regard to case (none for a texture
// whose path would leave the output folder, path_leaves_folder, which is left out); for a WAD's or map's
// texture, SET the file's base name and NAME its own, both lower case, without a liquid's mark,
// with the characters Windows forbids in file names and control bytes as '_', cut so that
// SET/NAME fits (still unique); frames "+0NAME".."+9NAME" and "+aNAME".."+jNAME" of one SET form
// a chain each, the last frame's next the first.
Quake2Summary make_quake2_names(const TextureRegistry& registry, Quake2Names& names);

// Prints "quake 2 textures: ..." with the counts.
void print_quake2_summary(const Quake2Summary& summary);
