// Writes the accepted textures as Quake II WAL files ("-quake2"): each into its own file under
// FOLDER/textures/, or all into one ZIP (a FOLDER ending in .pk3 or .zip) or one PAK (.pak).
#pragma once

#include "extract/staging.h"
#include "ground/files.h"
#include "ground/settings.h"
#include "names/quake2.h"
#include "names/registry.h"
#include "wad/recolour.h"
#include "wad/writer.h"

#include <cstdint>
#include <string>

enum class WalArchive : uint8_t { None, Zip, Pak };

// The form the settings' FOLDER names.
WalArchive wal_archive_of(const Settings& settings);

// What the writer works with, all owned by the run.
struct WalOutput {
    const Settings& settings;
    const TextureRegistry& registry;
    const Quake2Names& names;
    const Recolourer& recolourer;  // textures of other palettes into Quake II's; Quake II's copied
    InputStream& staging;
    const WadObserver* observer;  // the page, told of the WALs as of one file's lumps; or null
};

// Before anything is written: the first WAL file (or the one archive) that would replace a file
// the run reads, into `refused`; false when there is none (the archive is then claimed).
bool wal_output_replaces_input(const WalOutput& output, RunFiles& files, std::string& refused);

// Writes every texture in the registry's order and prints "textures written to FOLDER: N". A WAL
// file (or the archive) is moved into place only when complete: a failure leaves none half
// written, and the files written before it stay, the error saying how many.
void write_wal_files(const WalOutput& output);
