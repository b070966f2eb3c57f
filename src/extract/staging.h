// The staging file "mips.tmp": accepted textures as WAD2 texture lumps, back to back, and the
// buffered streams that write it and read it back (the WAD writer uses them too).
#pragma once

#include "extract/archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

inline constexpr const char* StagingPath = "mips.tmp";

// A staged record, and a WAD2 texture lump: 16-byte name, width, height, four mip offsets, then
// the four levels.
inline constexpr int LumpNameSize = 16;
inline constexpr int MipHeaderSize = 40;
inline constexpr int MipWidthAt = 16;
inline constexpr int MipHeightAt = 20;
inline constexpr int MipOffsetsAt = 24;

struct MipTexture {
    char name[LumpNameSize];  // zero-padded, no terminator when 16 characters long
    int32_t width;
    int32_t height;
    int32_t mip_offsets[MipLevels];
};

void encode_mip_header(const MipTexture& mip, uint8_t (&bytes)[MipHeaderSize]);
MipTexture decode_mip_header(const uint8_t (&bytes)[MipHeaderSize]);

// Bytes of a record for a width x height texture: header plus four levels.
int64_t mip_record_size(int32_t width, int32_t height);

// Stream buffers: fixed capacity, allocated once for the run. Writes and reads move whole
// buffers, which keeps the system calls large.
inline constexpr std::size_t StreamCapacity = std::size_t{256} * 1024;

// Memory for one stream at a time: a page-aligned buffer with a page to spare, so that a
// stream can start its data a few bytes past the page boundary (see open_output_stream).
struct StreamMemory {
    std::unique_ptr<uint8_t[]> block;
    uint8_t* page;  // page-aligned, StreamCapacity + PageSize bytes inside `block`
};

inline constexpr std::size_t PageSize = 4096;

StreamMemory allocate_stream_memory();

struct OutputStream {
    std::FILE* file;
    uint8_t* data;
    std::size_t used;
    bool failed;  // a write has failed; nothing more is written
};

// Opens `name` with fopen mode `mode` ("wb", "ab" or "r+b") for unbuffered writing through `memory`,
// whose data then starts `phase` bytes past a page boundary. Returns false when the file cannot
// be opened.
//
// The phase matters for speed: a copy whose destination runs 1 to 31 bytes ahead of its source,
// counted within a page, is several times slower on common processors. A stream's phase is
// chosen so that neither the system's copy into the buffer (from the staging file) nor its copy
// out of it (into the file) falls into that band.
bool open_output_stream(OutputStream& stream, const char* name, const char* mode,
                        const StreamMemory& memory, std::size_t phase);
bool stream_write(OutputStream& stream, const void* bytes, std::size_t size);
// The free part of the buffer, for filling in place (a full buffer is written out first); null
// when a write has failed. `stream_advance` then counts the bytes placed there.
uint8_t* stream_space(OutputStream& stream, std::size_t& room);
void stream_advance(OutputStream& stream, std::size_t size);
// Writes the buffered bytes and closes the file; false when any write or the close failed.
bool close_output_stream(OutputStream& stream);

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
void stage_texture(OutputStream& staging, const char (&name)[LumpNameSize],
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
