// What the WAD writer's parts share: the file being written, and the staged records streamed
// straight into it (the classic run's stream, and each record that its lump is). Only the
// writer's own files use it.
#pragma once

#include "ground/output.h"
#include "ground/stream.h"
#include "ground/workers.h"
#include "wad/recolour.h"
#include "wad/writer.h"

#include <cstdint>

// A WAD file being written: its stream, and the file it goes to until it is complete.
struct WadStream {
    OutputStream stream;
    OutputFile file;
};

// Removes a partly written output file so that no corrupt WAD is left (the old one stays).
void abandon_file(WadStream& out);

[[noreturn]] void fail_output(WadStream& out, const char* name, const char* format);

// Moves `size` staged bytes from `offset` on straight into the file through its buffer, re-coloured
// there by the run's table (`cursor` keeps its place among the records). A failure, or a stop
// asked for, ends the run after the workers, when there are any, finish their jobs.
void stream_staged(WadOutput& output, WorkerPool* pool, WadStream& out, const char* name,
                   int64_t offset, int64_t size, RecordCursor& cursor);

// Reads a staged record whole into `record` (RecordCapacity bytes at the most), checked against
// its lump entry; false when it cannot be read or is not that texture's. A read at the record's
// offset alone: workers read their records side by side.
bool read_record(const WadOutput& output, const wad::LumpEntry& lump, uint8_t* record);

// Ends the run on a record that could not be read, once the workers have finished their jobs.
[[noreturn]] void fail_staged_read(WorkerPool& pool, WadStream& out);

// Does the lump take work worth a worker of its own: dithering, or the page's tile beside it?
// Every other lump takes less time than handing it over would: its record copied, re-coloured
// by a table of the run, renamed or given its palette, or a Quake 1 sky rebuilt from it (about
// 50 microseconds; measured, workers for such skies alone slow the run down).
bool lump_takes_work(const WadOutput& output);

// Is the lump its staged record, changed in place at the most (re-coloured by a table, renamed)?
bool lump_is_its_record(const WadOutput& output, int32_t index);

// Can texture `index` go from the staging file straight into the output buffer, as the classic
// run streams it: a lump that is its record, copied or re-coloured by the run's table, renamed,
// and whose colours no one notes (a light texture of the light list or with fullbrights)?
bool streams_as_staged(const WadOutput& output, int32_t index);

// Streams the `count` records from texture `index` on, each a lump as staged (streams_as_staged)
// and back to back in the staging file, straight into the output buffer, checked, named as
// decided and re-coloured there by the run's table: in one read when they fit in the buffer (a
// system call costs the most where each is slow, as under Wine), else (one record larger than
// it) its header first, then in parts. A failure lets the workers finish their jobs before it
// ends the run.
void stream_records(WadOutput& output, WorkerPool& pool, int32_t index, int32_t count, WadStream& out,
                    const char* name);
