#include "wad/lump_stream.h"

#include "ground/bytes.h"
#include "ground/report.h"
#include "wad/lump.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// The palette a WAD3 lump carries after its levels.
void encode_palette_trailer(const Palette& palette, uint8_t (&trailer)[wad::PaletteTrailerSize])
{
    put_le16(trailer, PaletteColors);
    uint8_t colours[PaletteBytes];
    encode_palette(palette, colours);
    std::memcpy(trailer + wad::ColourCountSize, colours, sizeof colours);
    std::memset(trailer + wad::ColourCountSize + PaletteBytes, 0, wad::PalettePaddingSize);
}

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

// A worker's job: the slot's record read from the staging file, and its lump made from it,
// watched and noted (the writer's thread, which writes every lump in turn, only takes the
// room). On the caller's thread (CallerThread) only a lump that takes no work of its own.
void make_slot_lump(void* context, int32_t slot, int32_t worker)
{
    LumpMaking& making = *static_cast<LumpMaking*>(context);
    WadOutput& output = *making.output;
    TextureSlot& s = making.slots[slot];
    assert(worker >= 0 || !lump_takes_work(output));
    s.read = read_record(output, output.registry.entries[s.index], s.record);
    if (!s.read) return;
    Recolourer recolourer = output.recolourer;
    if (making.scratch != nullptr && worker >= 0) recolourer.scratch = &making.scratch[worker];
    make_lump(recolourer, output.registry, output.layout, s.index, s.record, s.lump);
    const WadObserver* observer = output.observer;
    if (observer != nullptr)
        observer->texture_made(observer->context, worker, slot, s.index, s.record, s.lump);
    if (output.lights != nullptr)
        note_light_colour(*output.lights, output.registry, s.index, s.lump, output.target_palette);
}

}  // namespace

void start_lump_making(WadOutput& output, LumpMaking& making, WorkerPool& pool)
{
    // Workers only for lumps that take work of their own, and no more than such lumps.
    const int32_t working = lump_takes_work(output) ? output.layout.count : 0;
    const int32_t threads = std::clamp(std::min(output.settings.threads, working), 1, MaxThreads);
    making.output = &output;
    // Room that is never used is never touched: it costs address space only.
    const std::size_t ring = record_ring_size(output, threads);
    making.records = std::make_unique_for_overwrite<uint8_t[]>(ring);
    start_ring(making.ring, ring);
    if (output.recolourer.recolouring.kind == RecolourKind::Dither) {
        making.scratch = std::make_unique_for_overwrite<DitherScratch[]>(static_cast<std::size_t>(threads));
        for (int32_t t = 0; t < threads; ++t) making.scratch[t].source_palette = -1;
    }
    making.pool = &pool;
    start_workers(pool, threads, make_slot_lump, &making);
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
            if (lump_takes_work(output))
                submit_slot(pool, slot);
            else
                run_slot_here(pool, slot);
            queued += 1;
        }
        // The run's last lump is on its way: the workers end with their last jobs.
        if (making.last_file && ahead == count) close_workers(pool);
        const int32_t slot = taken % pool.slot_count;
        assert(queued > taken && making.slots[slot].index == index);
        wait_for_slot(pool, slot);
        const TextureSlot& s = making.slots[slot];
        if (!s.read) fail_staged_read(pool, out);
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
