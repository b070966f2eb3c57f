// Textures written as images ("-images FOLDER"). In a run that holds Quake II textures (and makes
// no Quake 1 or Half-Life names) every texture goes where Quake II engines look for replacement
// textures and where "-quake2" writes WALs, FOLDER/textures/SET/NAME.png: a Quake II texture's
// SET/NAME its own path, however long and whatever its header says; a WAD's or map's texture in
// the SET of its file's base name (lower case), as its lump name; an image in its own path. In
// any other run each texture becomes FOLDER/NAME.png, NAME its lump name as the WAD files would
// hold it; with "-dirname", FOLDER/SET/NAME.png, a Quake II texture's SET/NAME its own path, a
// WAD's or map's texture in the SET of its file's base name.
// Marks that file systems refuse are written the way images are read back: '*' as "star_", the
// other characters Windows forbids in file names and control bytes as '_'; '+', '!', '{' and '-'
// stay. Paths that differ only in case are made unique as WAL names are.
#pragma once

#include "names/game.h"
#include "names/registry.h"

#include <cstddef>
#include <cstdint>

struct ImageNames {
    char paths[RegistryCapacity][MaxEntryPathLength + 1];  // below FOLDER, without ".png"
    bool leaves[RegistryCapacity];  // the path would leave FOLDER (path_leaves_folder) or is too long: not written
    int32_t taken[TakenSlots];      // registry index + 1 of decided paths (folded), 0 for a free slot
    uint32_t taken_mask;
    int32_t made_unique;
};

// A texture name (`length` bytes at most, up to a zero byte) as a file name into `out` (cut to
// fit `capacity` with its terminator): '*' as "star_", what Windows forbids and control bytes as
// '_'. Returns the name's whole length, which may exceed what fitted.
std::size_t image_file_name(const char* name, std::size_t length, char* out, std::size_t capacity);

// Decides every texture's path below the images folder.
void make_image_names(const TextureRegistry& registry, const Settings& settings, ImageNames& names);
