// The last naming step, after the walk: the names the output's lumps carry. With "-quake1"
// every texture takes its Quake 1 name, with "-halflife" its Half-Life name; otherwise the
// working names are final.
#pragma once

#include "ground/settings.h"
#include "names/game.h"
#include "names/registry.h"

// Decides the final names into the registry's lump entries, printing what the naming of the
// game reports. The writer copies these names and decides none.
void decide_final_names(TextureRegistry& registry, const Settings& settings, GameNames& names);
