#include "wad/staged_stream.h"

#include "ground/report.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// Does the record header read back describe the staged texture of its lump entry?
bool is_staged_header(const uint8_t* header, const wad::LumpEntry& lump)
{
    if (lump.size < wad::TextureHeaderSize) return false;
    const wad::MipTexture mip = wad::decode_mip_header(header);
    return texture_size_supported(mip.width, mip.height) &&
           wad::texture_lump_size(mip.width, mip.height) == lump.size;
}

}  // namespace

// Removes a partly written output file so that no corrupt WAD is left (the old one stays).
void abandon_file(WadStream& out)
{
    if (out.stream.file != nullptr) {
        std::fclose(out.stream.file);
        out.stream.file = nullptr;
    }
    discard_output(out.file);
}

[[noreturn]] void fail_output(WadStream& out, const char* name, const char* format)
{
    abandon_file(out);
    fatal(format, name);
}

// Moves `size` staged bytes from `offset` on straight into the file through its buffer, re-coloured
// there by the run's table (`cursor` keeps its place among the records). A failure, or a stop
// asked for, ends the run after the workers, when there are any, finish their jobs.
void stream_staged(WadOutput& output, WorkerPool* pool, WadStream& out, const char* name,
                   int64_t offset, int64_t size, RecordCursor& cursor)
{
    auto stop_workers_first = [pool] {
        if (pool != nullptr) stop_workers(*pool);
    };
    while (size > 0) {
        if (interruption_requested()) {
            stop_workers_first();
            stop_if_interrupted();
        }
        std::size_t part = 0;
        uint8_t* chunk = stream_space(out.stream, part);
        if (chunk == nullptr) {
            stop_workers_first();
            fail_output(out, name, "Error: cannot write to %s\n");
        }
        if (static_cast<int64_t>(part) > size) part = static_cast<std::size_t>(size);
        if (!read_staged_at(output.staging, offset, chunk, part) ||
            (recolours(output.recolourer) && !recolour_stream(output.recolourer, cursor, chunk, part))) {
            stop_workers_first();
            abandon_file(out);
            fatal("Error: cannot read from %s\n", StagingPath);
        }
        stream_advance(out.stream, part);
        offset += static_cast<int64_t>(part);
        size -= static_cast<int64_t>(part);
    }
}

bool read_record(const WadOutput& output, const wad::LumpEntry& lump, uint8_t* record)
{
    const auto size = static_cast<std::size_t>(lump.size);
    return lump.size >= wad::TextureHeaderSize && size <= RecordCapacity &&
           read_staged_at(output.staging, lump.data_offset, record, size) && is_staged_header(record, lump);
}

void fail_staged_read(WorkerPool& pool, WadStream& out)
{
    stop_workers(pool);
    abandon_file(out);
    fatal("Error: cannot read from %s\n", StagingPath);
}

// Does the lump take work worth a worker of its own: dithering, or the page's tile beside it?
// Every other lump takes less time than handing it over would: its record copied, re-coloured
// by a table of the run, renamed or given its palette, or a Quake 1 sky rebuilt from it (about
// 50 microseconds; measured, workers for such skies alone slow the run down).
bool lump_takes_work(const WadOutput& output)
{
    return output.observer != nullptr || output.recolourer.recolouring.kind == RecolourKind::Dither;
}

// Is the lump its staged record, changed in place at the most (re-coloured by a table, renamed)?
bool lump_is_its_record(const WadOutput& output, int32_t index)
{
    return !lump_takes_work(output) && !output.layout.sky_resized[index];
}

// Can texture `index` go from the staging file straight into the output buffer, as the classic
// run streams it: a lump that is its record, copied or re-coloured by the run's table, renamed,
// and whose colours no one notes (a light texture of the light list or with fullbrights)?
bool streams_as_staged(const WadOutput& output, int32_t index)
{
    const bool listed = output.lights != nullptr && (output.registry.flags[index] & wal::SurfaceLight) != 0;
    const bool own_colours = output.recolourer.sources != nullptr &&
                             output.registry.palettes[index] != QuakeTwoPalette;
    return lump_is_its_record(output, index) && !output.layout.light[index] && !listed && !own_colours;
}

// Streams the `count` records from texture `index` on, each a lump as staged (streams_as_staged)
// and back to back in the staging file, straight into the output buffer, checked, named as
// decided and re-coloured there by the run's table: in one read when they fit in the buffer (a
// system call costs the most where each is slow, as under Wine), else (one record larger than
// it) its header first, then in parts. A failure lets the workers finish their jobs before it
// ends the run.
void stream_records(WadOutput& output, WorkerPool& pool, int32_t index, int32_t count, WadStream& out,
                    const char* name)
{
    const TextureRegistry& registry = output.registry;
    const int64_t start = registry.entries[index].data_offset;
    const wad::LumpEntry& last = registry.entries[index + count - 1];
    const auto size = static_cast<std::size_t>(int64_t{last.data_offset} + last.size - start);
    const bool in_one = size <= StreamCapacity;
    assert(in_one || count == 1);
    const std::size_t first = in_one ? size : wad::TextureHeaderSize;
    uint8_t* chunk = stream_space_for(out.stream, first);
    if (chunk == nullptr) {
        stop_workers(pool);
        fail_output(out, name, "Error: cannot write to %s\n");
    }
    bool whole = read_staged_at(output.staging, start, chunk, first);
    for (int32_t k = 0; k < count && whole; ++k) {
        const wad::LumpEntry& lump = registry.entries[index + k];
        whole = is_staged_header(chunk + (lump.data_offset - start), lump);
    }
    RecordCursor cursor{};
    whole = whole && (!recolours(output.recolourer) || recolour_stream(output.recolourer, cursor, chunk, first));
    if (!whole) fail_staged_read(pool, out);
    for (int32_t k = 0; k < count; ++k) {
        const wad::LumpEntry& lump = registry.entries[index + k];
        std::memcpy(chunk + (lump.data_offset - start) + wad::TextureNameAt, lump.name, wad::LumpNameSize);
    }
    stream_advance(out.stream, first);
    if (!in_one)
        stream_staged(output, &pool, out, name, start + static_cast<int64_t>(first),
                      static_cast<int64_t>(size - first), cursor);
}
