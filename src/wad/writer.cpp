#include "wad/writer.h"

#include "ground/bytes.h"
#include "ground/output.h"
#include "ground/report.h"
#include "ground/ring.h"
#include "ground/workers.h"
#include "wad/lump.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A WAD file being written: its stream, and the file it goes to until it is complete.
struct WadStream {
    OutputStream stream;
    OutputFile file;
};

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

// Is each record to be read, changed and written on its own?
bool writes_one_texture_at_a_time(const WadOutput& output)
{
    const Recolouring& recolouring = output.recolourer.recolouring;
    return names_for_a_game(output.settings) || output.layout.reshaped ||
           recolouring.kind == RecolourKind::Dither || recolouring.light ||
           output.observer != nullptr || output.recolourer.sources != nullptr;
}

// Creates the file and writes its header at once, then the stream takes the rest.
void start_file(const WadOutput& output, const WadFilePlan& plan, WadStream& out)
{
    const char* name = plan.name;
    std::FILE* created = create_output(out.file, name);
    if (created == nullptr) fatal("Error: cannot create %s\n", name);
    // The buffer's bytes are read from the staging file, whose first file starts on a page, and
    // written after this file's 12-byte header: placing the buffer half a page off both keeps
    // both copies out of the slow band (see open_output_stream).
    attach_output_stream(out.stream, created, output.memory, wad::HeaderSize + PageSize / 2);
    uint8_t header[wad::HeaderSize];
    wad::encode_header({output.layout.format, plan.lump_count, plan.directory_offset}, header);
    // The stream writes unbuffered: the header goes to the file now.
    if (std::fwrite(header, 1, sizeof header, out.stream.file) != sizeof header)
        fail_output(out, name, "Error: cannot write to %s\n");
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

// The file's textures are the staged records from its first one on, read straight into the
// output buffer and, when re-colouring, re-coloured there record by record.
void stream_textures(WadOutput& output, const WadFilePlan& plan, WadStream& out)
{
    if (plan.texture_count == 0) return;
    RecordCursor cursor{};
    stream_staged(output, nullptr, out, plan.name, output.registry.entries[plan.first_index].data_offset,
                  int64_t{plan.directory_offset} - file_overhead(output.layout.format), cursor);
}

// Does the record header read back describe the staged texture of its lump entry?
bool is_staged_header(const uint8_t* header, const wad::LumpEntry& lump)
{
    if (lump.size < wad::TextureHeaderSize) return false;
    const wad::MipTexture mip = wad::decode_mip_header(header);
    return texture_size_supported(mip.width, mip.height) &&
           wad::texture_lump_size(mip.width, mip.height) == lump.size;
}

// Reads a staged record whole into `record`, checked against its lump entry. A failure lets the
// workers finish their jobs before it ends the run.
void read_record(WadOutput& output, WorkerPool& pool, const wad::LumpEntry& lump, uint8_t* record,
                 WadStream& out)
{
    const auto size = static_cast<std::size_t>(lump.size);
    const bool whole = lump.size >= wad::TextureHeaderSize && size <= RecordCapacity &&
                       read_staged_at(output.staging, lump.data_offset, record, size) &&
                       is_staged_header(record, lump);
    if (!whole) {
        stop_workers(pool);
        abandon_file(out);
        fatal("Error: cannot read from %s\n", StagingPath);
    }
}

// The palette a WAD3 lump carries after its levels.
void encode_palette_trailer(const Palette& palette, uint8_t (&trailer)[wad::PaletteTrailerSize])
{
    put_le16(trailer, PaletteColors);
    uint8_t colours[PaletteBytes];
    encode_palette(palette, colours);
    std::memcpy(trailer + wad::ColourCountSize, colours, sizeof colours);
    std::memset(trailer + wad::ColourCountSize + PaletteBytes, 0, wad::PalettePaddingSize);
}

// One texture in flight: its staged record, read by the writer, and its lump, made from it by
// a worker; both in the record ring, up to `end`.
struct TextureSlot {
    int32_t index;
    uint8_t* record;
    uint8_t* lump;
    std::size_t end;
};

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
    if (!whole) {
        stop_workers(pool);
        abandon_file(out);
        fatal("Error: cannot read from %s\n", StagingPath);
    }
    for (int32_t k = 0; k < count; ++k) {
        const wad::LumpEntry& lump = registry.entries[index + k];
        std::memcpy(chunk + (lump.data_offset - start) + wad::TextureNameAt, lump.name, wad::LumpNameSize);
    }
    stream_advance(out.stream, first);
    if (!in_one)
        stream_staged(output, &pool, out, name, start + static_cast<int64_t>(first),
                      static_cast<int64_t>(size - first), cursor);
}

// The textures in flight and the room the workers make their lumps in.
struct LumpMaking {
    WadOutput* output;
    WorkerPool* pool;
    TextureSlot slots[MaxSlots];
    ByteRing ring;
    std::unique_ptr<uint8_t[]> records;        // the ring's bytes
    std::unique_ptr<DitherScratch[]> scratch;  // when dithering: one per worker
};

// Room taken in the ring starts on a cache line, so that no two workers write the same line.
constexpr std::size_t CacheLine = 64;

std::size_t whole_lines(std::size_t bytes)
{
    return (bytes + CacheLine - 1) / CacheLine * CacheLine;
}

// The record ring: all of it for dithering, whose textures take long and differ much; beside
// the page, three quarters, or a quarter of a megabyte a worker where that is more, so that the
// records keep every worker busy (room never used is never touched); a quarter for lumps made
// by table, which take little time each.
std::size_t record_ring_size(const WadOutput& output, int32_t threads)
{
    if (output.observer != nullptr)
        return std::max(RecordRingSize / 4 * 3, static_cast<std::size_t>(threads) << 18);
    if (output.recolourer.recolouring.kind == RecolourKind::Dither) return RecordRingSize;
    return RecordRingSize / 4;
}

// Takes the room for texture `index` in the next slot; false when the ring, or the observer,
// has none until the oldest texture in flight is written.
bool queue_texture(LumpMaking& making, int32_t slot, int32_t index)
{
    const WadOutput& output = *making.output;
    const std::size_t record = whole_lines(static_cast<std::size_t>(output.registry.entries[index].size));
    // A lump that is its record is made in the record's room.
    const bool in_place = lump_is_its_record(output, index);
    const std::size_t lump = in_place ? 0 : whole_lines(static_cast<std::size_t>(output.layout.lump_sizes[index]));
    const ByteRing before = making.ring;
    const std::size_t at = ring_take(making.ring, record + lump);
    if (at == NoRoom) return false;
    const WadObserver* observer = output.observer;
    if (observer != nullptr && !observer->texture_queued(observer->context, slot, index)) {
        making.ring = before;
        return false;
    }
    TextureSlot& s = making.slots[slot];
    s.index = index;
    s.record = making.records.get() + at;
    s.lump = in_place ? s.record : s.record + record;
    s.end = at + record + lump;
    return true;
}

// A worker's job: the slot's lump made from its record, watched and noted. On the caller's
// thread (CallerThread) only a lump that takes no work of its own.
void make_slot_lump(void* context, int32_t slot, int32_t worker)
{
    LumpMaking& making = *static_cast<LumpMaking*>(context);
    WadOutput& output = *making.output;
    TextureSlot& s = making.slots[slot];
    assert(worker >= 0 || !lump_takes_work(output));
    Recolourer recolourer = output.recolourer;
    if (making.scratch != nullptr && worker >= 0) recolourer.scratch = &making.scratch[worker];
    make_lump(recolourer, output.registry, output.layout, s.index, s.record, s.lump);
    const WadObserver* observer = output.observer;
    if (observer != nullptr)
        observer->texture_made(observer->context, worker, slot, s.index, s.record, s.lump);
    if (output.lights != nullptr)
        note_light_colour(*output.lights, output.registry, s.index, s.lump, output.target_palette);
}

// The file's textures in order. One that takes no work of its own is streamed when its turn
// comes; the others are read ahead, as many as there are slots and room, each made into its lump
// on a worker (or here, when that takes no work) while the writer goes on, and written in turn,
// in WAD3 with its palette after it.
void write_textures_one_at_a_time(LumpMaking& making, const WadFilePlan& plan, WadStream& out)
{
    WadOutput& output = *making.output;
    WorkerPool& pool = *making.pool;
    const WadObserver* observer = output.observer;
    const bool wad3 = output.layout.format == wad::Format::Wad3;
    // Each lump carries the target palette, or without re-colouring its texture's own.
    const bool own_trailers = wad3 && !recolours(output.recolourer);
    uint8_t trailer[wad::PaletteTrailerSize];
    int32_t trailer_palette = -1;  // the texture palette the trailer holds
    if (wad3 && !own_trailers) encode_palette_trailer(output.target_palette, trailer);
    const int32_t count = plan.texture_count;
    // Lumps made here are made one at a time: reading ahead would only touch more room.
    const int32_t most_in_flight = lump_takes_work(output) ? pool.slot_count : 1;
    int32_t ahead = 0;   // the next texture of the file to give a slot, unless it is streamed
    int32_t queued = 0;  // textures given a slot, in order
    int32_t taken = 0;   // of them, those written
    for (int32_t written = 0; written < count; ++written) {
        if (interruption_requested()) {
            stop_workers(pool);
            stop_if_interrupted();
        }
        const int32_t index = plan.first_index + written;
        if (own_trailers && output.registry.palettes[index] != trailer_palette) {
            trailer_palette = output.registry.palettes[index];
            encode_palette_trailer(source_palette(*output.palettes, trailer_palette), trailer);
        }
        if (streams_as_staged(output, index)) {
            // In WAD2 the records that follow and stream too go with it, in one read (each
            // system call costs, the most under Wine), as many as fit in the output buffer.
            int32_t run = 1;
            int64_t run_size = output.registry.entries[index].size;
            while (!wad3 && written + run < count && streams_as_staged(output, index + run) &&
                   run_size + output.registry.entries[index + run].size <= static_cast<int64_t>(StreamCapacity)) {
                run_size += output.registry.entries[index + run].size;
                ++run;
            }
            stream_records(output, pool, index, run, out, plan.name);
            written += run - 1;
            if (wad3 && !stream_write(out.stream, trailer, sizeof trailer)) {
                stop_workers(pool);
                fail_output(out, plan.name, "Error: cannot write to %s\n");
            }
            continue;
        }
        // The oldest texture in flight always has room, so this one has a slot after the loop.
        for (ahead = std::max(ahead, written); ahead < count && queued - taken < most_in_flight; ++ahead) {
            const int32_t next = plan.first_index + ahead;
            if (streams_as_staged(output, next)) continue;
            const int32_t slot = queued % pool.slot_count;
            if (!queue_texture(making, slot, next)) break;
            const TextureSlot& s = making.slots[slot];
            read_record(output, pool, output.registry.entries[next], s.record, out);
            if (lump_takes_work(output))
                submit_slot(pool, slot);
            else
                run_slot_here(pool, slot);
            queued += 1;
        }
        const int32_t slot = taken % pool.slot_count;
        assert(queued > taken && making.slots[slot].index == index);
        wait_for_slot(pool, slot);
        const TextureSlot& s = making.slots[slot];
        const std::size_t size = static_cast<std::size_t>(output.layout.lump_sizes[s.index]) -
                                 (wad3 ? sizeof trailer : 0);
        if (!stream_write(out.stream, s.lump, size) || (wad3 && !stream_write(out.stream, trailer, sizeof trailer))) {
            stop_workers(pool);
            fail_output(out, plan.name, "Error: cannot write to %s\n");
        }
        if (observer != nullptr) observer->texture_written(observer->context, slot, s.index);
        ring_give_back(making.ring, s.end);
        taken += 1;
    }
}

// The palette lump of a WAD2 file, the directory, and the end of the file.
void finish_file(const WadOutput& output, const WadFilePlan& plan, WadStream& out)
{
    const bool wad2 = output.layout.format == wad::Format::Wad2;
    if (wad2) {
        std::printf("adding palette to wad\n");
        uint8_t palette[PaletteBytes];
        encode_palette(output.target_palette, palette);
        if (!stream_write(out.stream, palette, sizeof palette))
            fail_output(out, plan.name, "Error: cannot write to %s\n");
    }

    std::printf("adding entry info to wad\n");
    uint8_t bytes[wad::EntrySize];
    for (int32_t j = 0; j < plan.texture_count; ++j) {
        const int32_t index = plan.first_index + j;
        wad::LumpEntry entry = output.registry.entries[index];
        entry.data_offset = output.layout.offsets[index] - plan.base_offset + wad::HeaderSize;
        entry.size = entry.stored_size = output.layout.lump_sizes[index];
        entry.type = wad2 ? wad::LumpTypeTexture : wad::LumpTypeTextureWithPalette;
        wad::encode_lump_entry(entry, bytes);
        if (!stream_write(out.stream, bytes, sizeof bytes))
            fail_output(out, plan.name, "Error: cannot write to %s\n");
    }
    if (!wad2) {
        if (!close_output_stream(out.stream)) fail_output(out, plan.name, "Error: cannot write to %s\n");
        if (!complete_output(out.file)) fatal("Error: cannot write to %s\n", plan.name);
        return;
    }
    wad::LumpEntry palette_entry{};
    palette_entry.data_offset = plan.directory_offset - wad::PaletteLumpSize;
    palette_entry.stored_size = wad::PaletteLumpSize;
    palette_entry.size = wad::PaletteLumpSize;
    palette_entry.type = wad::LumpTypePalette;
    std::memcpy(palette_entry.name, wad::PaletteLumpName, std::strlen(wad::PaletteLumpName));
    wad::encode_lump_entry(palette_entry, bytes);
    if (!stream_write(out.stream, bytes, sizeof bytes) || !close_output_stream(out.stream))
        fail_output(out, plan.name, "Error: cannot write to %s\n");
    if (!complete_output(out.file)) fatal("Error: cannot write to %s\n", plan.name);
}

// One file: header, its textures from the staging file, the palette and the directory; with
// `making`, one texture at a time.
void write_wad_file(WadOutput& output, const WadFilePlan& plan, LumpMaking* making)
{
    WadStream out{};
    start_file(output, plan, out);
    const WadObserver* observer = output.observer;
    if (observer != nullptr) observer->file_started(observer->context, plan);
    std::printf("copying textures from temp file to wad: %s", plan.name);
    if (recolours(output.recolourer)) std::printf(" (remapping to new palette)");
    std::printf("\n");
    if (making != nullptr)
        write_textures_one_at_a_time(*making, plan, out);
    else
        stream_textures(output, plan, out);
    finish_file(output, plan, out);
    if (observer != nullptr)
        observer->file_finished(observer->context, plan,
                                int64_t{plan.directory_offset} + int64_t{wad::EntrySize} * plan.lump_count);
}

}  // namespace

void claim_output_files(RunFiles& files, const WadFilePlan* plans, int file_count)
{
    for (int i = 0; i < file_count; ++i) claim_output(files, plans[i].name);
}

void write_output_files(WadOutput& output, const WadFilePlan* plans, int file_count)
{
    start_recolouring(output.recolourer);
    if (!writes_one_texture_at_a_time(output)) {
        for (int i = 0; i < file_count; ++i) write_wad_file(output, plans[i], nullptr);
        return;
    }
    // Workers only for lumps that take work of their own, and no more than such lumps.
    const int32_t working = lump_takes_work(output) ? output.layout.count : 0;
    const int32_t threads = std::clamp(std::min(output.settings.threads, working), 1, MaxThreads);
    LumpMaking making{};
    making.output = &output;
    // Room that is never used is never touched: it costs address space only.
    const std::size_t ring = record_ring_size(output, threads);
    making.records = std::make_unique_for_overwrite<uint8_t[]>(ring);
    start_ring(making.ring, ring);
    if (output.recolourer.recolouring.kind == RecolourKind::Dither) {
        making.scratch = std::make_unique_for_overwrite<DitherScratch[]>(static_cast<std::size_t>(threads));
        for (int32_t t = 0; t < threads; ++t) making.scratch[t].source_palette = -1;
    }
    const auto pool = std::make_unique<WorkerPool>();
    making.pool = pool.get();
    start_workers(*pool, threads, make_slot_lump, &making);
    for (int i = 0; i < file_count; ++i) write_wad_file(output, plans[i], &making);
    stop_workers(*pool);
}
