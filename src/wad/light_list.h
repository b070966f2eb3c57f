// The light list for Half-Life's lighting tool ("-halflife"): a lights.rad style file named after
// the output path (quake2.rad), one line per texture with the WAL's light flag, in the order of
// the lumps: its name, the mean colour of its level 0 through the palette it carries (0 to 255
// each, rounded half up) and the WAL's light value, separated by single spaces. Without light
// textures there is no file.
#pragma once

#include "formats/rgb_palette.h"
#include "ground/files.h"
#include "ground/settings.h"
#include "names/registry.h"

#include <cstdint>

struct LightList {
    char path[MaxPathLength + 8];
    int32_t count;
    int32_t colours[RegistryCapacity][3];  // of the light textures, noted as their lumps are made
};

// The output path with ".rad" in place of its extension (after the last '.' of its last part),
// or after it when it has none.
void light_list_path(const char* output_path, char (&path)[MaxPathLength + 8]);

// Counts the light textures; when there are any, prints "light textures listed in PATH: N" and
// claims the file as an output of the run. Returns whether there is a list to write.
bool plan_light_list(const Settings& settings, const TextureRegistry& registry, RunFiles& files,
                     LightList& list);

// Notes the mean colour of level 0 of texture `index`'s lump, when it is a light texture.
void note_light_colour(LightList& list, const TextureRegistry& registry, int32_t index,
                       const uint8_t* lump, const Palette& palette);

// Writes the list; a file that cannot be made or written is fatal, and is removed.
void write_light_list(const LightList& list, const TextureRegistry& registry);
