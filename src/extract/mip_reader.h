// The textures of Quake 1 and Half-Life files: every mip texture lump of a WAD2 (type 0x44, in
// the Quake 1 palette) or a WAD3 (type 0x43, each with its own palette), and the textures lump of
// a Quake 1 map (in the Quake 1 palette) or a Half-Life map (each with its palette).
#pragma once

#include "palette/source_palettes.h"
#include "extract/wal_reader.h"
#include "input/input.h"

#include <cstdint>

// Does the entry name end in ".wad" or ".bsp", in any case?
bool is_container_entry(const char* name);

// Reads the textures of one WAD or map entry and hands each that reads in full to `visit`, in
// the order of the file's directory, as the entry "CONTAINER:NAME" (NAME the texture's 16-byte
// name up to its first zero byte). A texture whose header does not describe a texture that fits
// in the file, or whose size the run does not take, is skipped with a warning; a directory that
// is cut short keeps the textures before the cut, with a warning naming the file; one line tells
// of a map's textures that live in other files. A texture in a palette of the file's own is in
// the palette the store gives it (a WAD2's palette lump, a Half-Life texture's palette); one in
// none (a Quake 1 map, a WAD2 without a palette lump) is in QuakeOnePalette. An entry that is no
// such file is skipped with a warning. Returns the textures found, read or not.
int32_t read_container(const EntrySource& source, const ArchiveEntry& container,
                       SourcePalettes& palettes, Texture& texture, bool multiples_of_16,
                       const TextureVisitor& visit);
