// The classic name of a texture: the name it is known by, the working WAD name derived from it,
// and the rename of a working name that repeats an accepted one with other pixels.
#pragma once

#include "formats/wad.h"
#include "input/input.h"

// The name a texture is known by: its header name when that is usable (not empty, printable
// ASCII without spaces), otherwise its archive path without "textures/" and ".wal".
void choose_texture_name(const char* header_name, const char* entry_name,
                         char (&name)[MaxEntryPathLength + 1]);

// An entry path without a leading "textures/" and a trailing ".wal" (both in any case).
void strip_texture_path(const char* entry_name, char (&path)[MaxEntryPathLength + 1]);

// The working WAD name of a texture name: without directory names, what follows the first
// separator among its first 16 characters; with them, the whole name, with a warning when it
// is cut (unless `quiet`: a game's names say what they cut). Cut to 16 characters and
// zero-padded.
void derive_name(const char* texture_name, bool directory_names, bool quiet,
                 char (&working)[wad::LumpNameSize + 1]);

// Lengthens a working name that repeats an accepted one by '_'. A name of 16 characters cannot
// grow: it stays, with a warning unless `quiet` (a game's names are made unique later). Returns
// whether the name changed.
bool lengthen_repeated_name(char (&working)[wad::LumpNameSize + 1], bool quiet);
