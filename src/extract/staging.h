// The staging file "mips.tmp": accepted textures as WAD2 texture lumps (formats/wad.h), back to
// back, written during the walk and read back once, in order, by the WAD writer.
#pragma once

#include "extract/wal_reader.h"
#include "formats/wad.h"
#include "ground/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr const char* StagingPath = "mips.tmp";

// The staging file read back. Its bytes go straight into the buffer that writes them out.
struct InputStream {
    std::FILE* file;
};

// An exclusive advisory lock on the staging file, held on a descriptor of its own from before
// the file is truncated until it has been deleted, so that two runs in one folder never share
// it. -1 when the file system offers no such locks.
struct StagingLock {
    int descriptor;
};

// Takes the lock, creating the staging file when there is none (an unlocked one left by an
// earlier run is taken over). Fatal when another run holds it or the file cannot be created.
void lock_staging(StagingLock& lock);

// Opens the staging file that the lock made (or truncates a stale one); fatal when that fails.
void create_staging(OutputStream& staging, const StreamMemory& memory);
// Appends one record with the given lump name; fatal when the write fails.
void stage_texture(OutputStream& staging, const char (&name)[wad::LumpNameSize],
                   const Texture& texture);
// Flushes and closes the staging file; fatal when that fails.
void close_staging(OutputStream& staging);

// Opens the staging file for reading; fatal when that fails.
void open_staging_for_reading(InputStream& staging);
// Reads the next `size` staged bytes; false when the file ends or fails first.
bool read_staged(InputStream& staging, uint8_t* bytes, std::size_t size);
// Closes the staging file, deletes it (with a warning when it cannot be deleted) and then
// releases the lock.
void remove_staging(InputStream& staging, StagingLock& lock);
