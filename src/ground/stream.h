// Buffered file streams with a fixed buffer: the staging file and the WAD files are written
// through them, in large writes, and read back straight into the buffer that writes them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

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
// The same on a file already open.
void attach_output_stream(OutputStream& stream, std::FILE* file, const StreamMemory& memory,
                          std::size_t phase);
bool stream_write(OutputStream& stream, const void* bytes, std::size_t size);
// The free part of the buffer, for filling in place (a full buffer is written out first); null
// when a write has failed. `stream_advance` then counts the bytes placed there.
uint8_t* stream_space(OutputStream& stream, std::size_t& room);
void stream_advance(OutputStream& stream, std::size_t size);
// The free part of the buffer, at least `size` bytes of it (at most StreamCapacity): the buffered
// bytes are written out first when fewer are free. Null when a write has failed.
uint8_t* stream_space_for(OutputStream& stream, std::size_t size);
// Writes the buffered bytes and closes the file; false when any write or the close failed.
bool close_output_stream(OutputStream& stream);
