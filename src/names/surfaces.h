// Quake 1 and Half-Life give a surface its meaning by its texture's name alone; Quake II by the
// WAL's flags and contents. What the names of the first two say, put as a WAL would say it, so
// that every later stage asks one description whatever game a texture comes from.
#pragma once

#include "ground/settings.h"
#include "input/input.h"

#include <cstdint>

struct TextureSurface {
    int32_t flags;
    int32_t contents;
    int32_t value;
};

// A leading '*' (Quake 1) or '!' (Half-Life) marks a liquid: lava or slime when the name goes on
// with "lava" or "slime" (in any case), water otherwise, each with the warp flag; a name that
// starts with "sky" is a sky; any other name says nothing.
TextureSurface surface_of_name(const char* name);

// The name a Quake 1 or Half-Life texture is known by in the run: its own, with a Half-Life
// liquid's '!' as Quake 1's '*' when the names are made for Quake 1 (Half-Life's names turn a
// leading '*' into '!' themselves).
void name_for_convention(const char* name, const Settings& settings, char (&out)[MaxEntryPathLength + 1]);
