// The staging file "mips.tmp": accepted textures as WAD2 texture lumps (formats/wad.h), back to
// back (each kept WAL entry right after its texture's lump), written during the walk and read
// back by the writers, each part at its offset.
#pragma once

#include "extract/wal_reader.h"
#include "formats/wad.h"
#include "ground/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr const char* StagingPath = "mips.tmp";

// The staging file, open on one descriptor from its lock until it has been deleted: it is
// written and read back through that descriptor, never by its name again. An exclusive
// advisory lock on it keeps two runs in one folder from sharing it, unless the file system
// offers no such locks.
struct StagingLock {
    int descriptor;
    bool locked;
};

// The staging file read back, each read at its own offset. Its bytes go straight into the
// buffer that writes them out.
struct InputStream {
    int descriptor;  // the staging file's, set by the run
};

// Fatal with "Error: mips.tmp is not a regular file" when mips.tmp is a link, a fifo, a device
// or a folder; nothing it points to is touched.
void check_staging_path();

// Takes the lock, creating the staging file when there is none (an unlocked one left by an
// earlier run is taken over). Fatal when another run holds it, when it is no regular file, or
// when it cannot be created.
void lock_staging(StagingLock& lock);

// Opens the staging file for writing (and truncates a stale one); fatal when that fails.
void create_staging(OutputStream& staging, const StreamMemory& memory, const StagingLock& lock);
// Appends one record with the given lump name, and after it the texture's entry when it was kept;
// fatal when the write fails.
void stage_texture(OutputStream& staging, const char (&name)[wad::LumpNameSize],
                   const Texture& texture);
// Flushes and closes the staging file; fatal when that fails.
void close_staging(OutputStream& staging);

// Reads `size` staged bytes from `offset` on; false when the file ends or fails first.
bool read_staged_at(const InputStream& staging, int64_t offset, uint8_t* bytes, std::size_t size);
// Deletes the staging file (with a warning when it cannot be deleted) and then releases the
// lock.
void remove_staging(InputStream& staging, StagingLock& lock);
