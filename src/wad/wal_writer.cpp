/*
 * Turns staged textures into Quake II WAL files and puts them into a folder, a PAK or a ZIP, as
 * the ending of the output path decides. One thread reads the staging file and writes the output,
 * while making a WAL in between is a job on a slot, handed to workers when dithering. Slots form a
 * ring that is filled and emptied in texture order, so the output does not depend on which worker
 * finishes first. The sink is opened before the first texture and closed after the last, since a
 * PAK's directory and a ZIP's end can only be written then.
 */
#include "wad/wal_writer.h"

#include "formats/pak.h"
#include "formats/wal.h"
#include "formats/wad.h"
#include "ground/bytes.h"
#include "ground/output.h"
#include "ground/report.h"
#include "ground/system.h"
#include "ground/text.h"
#include "ground/workers.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A fixed time for every ZIP entry, so that the archive's bytes depend on the textures alone.
constexpr int64_t ZipEntryTime = 1767225600;  // 2026-01-01 00:00 UTC

// The WAL file of texture `t` into `out` (room for a header and the largest texture's levels);
// returns its size. `record` is the staged record, followed by the WAL's entry when it was
// kept, `scratch` room for its re-coloured levels. A kept entry is the file as it came, with the
// new SET/NAME in its header only when another texture had taken its path.
std::size_t make_wal(const WalOutput& output, const Recolourer& recolourer, int32_t t, const uint8_t* record,
                     uint8_t* scratch, uint8_t* out)
{
    const TextureRegistry& registry = output.registry;
    const auto kept = static_cast<std::size_t>(registry.entry_sizes[t]);
    // A size of 0 means that no WAL entry was kept, and the file is built from the staged pixels
    // below.
    if (kept > 0) {
        assert(kept <= TextureEntryCapacity);
        // The kept entry lies directly behind the staged record, so the record's size is its
        // offset; write_wal_files reads both in one go.
        std::memcpy(out, record + registry.entries[t].size, kept);
        // The page shows the levels as written: a Quake II texture's own.
        if (output.observer != nullptr) std::memcpy(scratch, record, static_cast<std::size_t>(registry.entries[t].size));
        if (output.names.renamed[t]) {
            // The zeroed buffer and the limit one short of it leave a final zero byte, and copying
            // the whole field wipes what remains of a longer old name.
            char name[wal::NameSize] = {};
            copy_cut(name, output.names.names[t], wal::NameSize - 1);
            std::memcpy(out + wal::NameAt, name, wal::NameSize);
        }
        return kept;
    }
    const int32_t width = registry.widths[t];
    const int32_t height = registry.heights[t];
    const int32_t palette = registry.palettes[t];
    // Only a texture in another palette than Quake II's can be a fence here, and the registry's
    // name decides it, not the output name, which may differ.
    const PixelColours colours{palette, palette != QuakeTwoPalette && registry.names[t][0] == '{'};
    // Fills only the levels of `scratch`; its header stays unwritten, and write_wal_files adds it
    // before the page sees the record.
    recolour_record(recolourer, record, scratch, width, height, false, colours);
    wal::Header header{};
    copy_cut(header.name, output.names.names[t], wal::NameSize);
    header.width = width;
    header.height = height;
    // Each level starts where the one before ends: for 64 x 64 the offsets are HeaderSize plus 0,
    // 4096, 5120 and 5376.
    int64_t offset = wal::HeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        header.mip_offsets[k] = static_cast<int32_t>(offset);
        offset += mip_level_size(width, height, k);
    }
    copy_cut(header.animation_name, output.names.next[t], wal::AnimationNameSize);
    header.flags = output.names.flags[t];
    header.contents = output.names.contents[t];
    header.value = output.names.values[t];
    uint8_t bytes[wal::HeaderSize];
    wal::encode_header(header, bytes);
    std::memcpy(out, bytes, sizeof bytes);
    const auto levels = static_cast<std::size_t>(mip_levels_size(width, height));
    // The levels are back to back in the staged layout too, so one copy from behind its texture
    // header matches the offsets above.
    std::memcpy(out + wal::HeaderSize, scratch + wad::TextureHeaderSize, levels);
    return wal::HeaderSize + levels;
}

std::string file_path(const Settings& settings, int32_t t, const Quake2Names& names)
{
    // The slash added here guarantees that put_wal finds one when it cuts the file name off.
    return std::string(settings.quake2_path) + "/" + names.paths[t];
}

// Where the WAL files go, one after another.
struct WalSink {
    // Set before open_sink, and decides which members are used: loose files need only `written`, a
    // ZIP leaves `directory` and `at` alone.
    WalArchive form;
    OutputFile archive_file;
    std::FILE* file;
    archive* zip;
    // The PAK's entries, gathered as their data is written and put behind it by close_sink.
    std::vector<pak::Entry> directory;
    // Where the next PAK entry's data starts, counted from the start of the file.
    int64_t at;
    int32_t written;
};

// A write of the archive that failed: it goes.
[[noreturn]] void fail_write(const WalSink& sink, const char* path)
{
    fatal("Error: cannot write to %s, %d textures written before it\n", path,
          sink.form == WalArchive::None ? sink.written : 0);
}

// Prepares the sink for its form. For loose files a failure to make the folder is passed over
// here, as creating the first file in it will then fail and be reported.
void open_sink(const WalOutput& output, WalSink& sink)
{
    const char* path = output.settings.quake2_path;
    if (sink.form == WalArchive::None) {
        (void)create_folders(path);
        return;
    }
    sink.file = create_output(sink.archive_file, path);
    if (sink.file == nullptr) fatal("Error: cannot create %s\n", path);
    if (sink.form == WalArchive::Pak) {
        // Zeros hold the header's place: the directory's offset and size are known only after the
        // last texture, when close_sink seeks back and overwrites them.
        const uint8_t header[pak::HeaderSize] = {};
        if (std::fwrite(header, 1, sizeof header, sink.file) != sizeof header) fail_write(sink, path);
        sink.at = pak::HeaderSize;
        return;
    }
    // The format has to be set before its options, which name it. libarchive writes through `file`
    // but does not close it, so close_sink does.
    sink.zip = archive_write_new();
    if (sink.zip == nullptr || archive_write_set_format_zip(sink.zip) != ARCHIVE_OK ||
        archive_write_set_options(sink.zip, "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_open_FILE(sink.zip, sink.file) != ARCHIVE_OK)
        fail_write(sink, path);
}

// Adds one WAL to the sink; false when that fails, with `failed` the path to name and
// `created` whether the file could not even be created.
bool put_wal(const WalOutput& output, WalSink& sink, int32_t t, const uint8_t* bytes, std::size_t size,
             std::string& failed, bool& created)
{
    const Quake2Names& names = output.names;
    created = true;
    if (sink.form == WalArchive::None) {
        failed = file_path(output.settings, t, names);
        const std::size_t slash = failed.rfind('/');
        (void)create_folders(failed.substr(0, slash).c_str());
        OutputFile out;
        std::FILE* file = create_output(out, failed.c_str());
        if (file == nullptr) {
            created = false;
            return false;
        }
        bool written = std::fwrite(bytes, 1, size, file) == size;
        // fclose stands first so that the file is closed even after a short write; it also flushes
        // buffered bytes, so its failure is a failed write.
        written = std::fclose(file) == 0 && written;
        if (!written) discard_output(out);
        if (!written || !complete_output(out)) return false;
    } else if (sink.form == WalArchive::Pak) {
        failed = output.settings.quake2_path;
        pak::Entry entry{};
        copy_cut(entry.name, names.paths[t], pak::EntryNameSize);
        // Taken before `at` moves on: WALs of 5000 and 3000 bytes get HeaderSize and HeaderSize +
        // 5000, and the directory later starts at HeaderSize + 8000.
        entry.data_offset = static_cast<int32_t>(sink.at);
        entry.data_length = static_cast<int32_t>(size);
        if (std::fwrite(bytes, 1, size, sink.file) != size) return false;
        sink.at += static_cast<int64_t>(size);
        sink.directory.push_back(entry);
    } else {
        failed = output.settings.quake2_path;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, names.paths[t]);
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, ZipEntryTime, 0);
        // The result is held so that the entry is freed on failure too; fewer bytes taken than
        // given counts as a failure.
        const bool written = archive_write_header(sink.zip, entry) == ARCHIVE_OK &&
                             archive_write_data(sink.zip, bytes, size) == static_cast<la_ssize_t>(size);
        archive_entry_free(entry);
        if (!written) return false;
    }
    sink.written += 1;
    return true;
}

// The textures in flight: each slot's record, re-coloured levels and WAL, made on a worker
// (with dithering, which takes time of its own) or here.
struct WalSlot {
    int32_t texture;
    // Set by the job, so valid only once wait_for_slot has returned for this slot.
    std::size_t size;
    std::unique_ptr<uint8_t[]> record;  // the staged record, and the WAL's entry when kept
    // Laid out as a staged record, with room for the texture header in front.
    std::unique_ptr<uint8_t[]> levels;
    std::unique_ptr<uint8_t[]> wal;
};

// What the jobs share. It points into write_wal_files' locals, so the workers must be stopped
// before that function returns.
struct WalMaking {
    const WalOutput* output;
    WalSlot* slots;
    DitherScratch* scratch;  // one per worker, when dithering
};

// The job for one slot. It sets the scratch in its own copy of the recolourer, so that workers
// share the tables but never their error rows; a negative worker number takes the first scratch.
void make_slot_wal(void* context, int32_t slot, int32_t worker)
{
    WalMaking& making = *static_cast<WalMaking*>(context);
    WalSlot& s = making.slots[slot];
    Recolourer recolourer = making.output->recolourer;
    if (making.scratch != nullptr) recolourer.scratch = &making.scratch[worker < 0 ? 0 : worker];
    s.size = make_wal(*making.output, recolourer, s.texture, s.record.get(), s.levels.get(), s.wal.get());
}

// Finishes an archive; loose files were each completed in put_wal.
void close_sink(const WalOutput& output, WalSink& sink)
{
    const char* path = output.settings.quake2_path;
    if (sink.form == WalArchive::None) return;
    bool written = true;
    if (sink.form == WalArchive::Pak) {
        // With all data written, `at` is the end of the data and so the directory's offset.
        const int64_t directory = sink.at;
        for (const pak::Entry& entry : sink.directory) {
            uint8_t bytes[pak::EntrySize];
            pak::encode_entry(entry, bytes);
            written = written && std::fwrite(bytes, 1, sizeof bytes, sink.file) == sizeof bytes;
        }
        uint8_t header[pak::HeaderSize];
        pak::encode_header(static_cast<int32_t>(directory),
                           static_cast<int32_t>(pak::EntrySize * sink.directory.size()), header);
        written = written && std::fseek(sink.file, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, sink.file) == sizeof header;
    } else {
        // Closing writes the ZIP's central directory, so its result must be checked, and it must
        // come before fclose on the same file.
        written = archive_write_close(sink.zip) == ARCHIVE_OK;
        archive_write_free(sink.zip);
    }
    written = std::fclose(sink.file) == 0 && written;
    if (!written) discard_output(sink.archive_file);
    if (!written || !complete_output(sink.archive_file)) fatal("Error: cannot write to %s\n", path);
}

}  // namespace

WalArchive wal_archive_of(const Settings& settings)
{
    // A PK3 is a ZIP by another name. Any other ending means a folder, even one such as "out.wad".
    const char* path = settings.quake2_path;
    if (ends_with_folded(path, ".pk3") || ends_with_folded(path, ".zip")) return WalArchive::Zip;
    if (ends_with_folded(path, ".pak")) return WalArchive::Pak;
    return WalArchive::None;
}

// Checks each path that would be written, and leaves in `refused` the last one checked, which
// matters only when the result is true.
bool wal_output_replaces_input(const WalOutput& output, RunFiles& files, std::string& refused)
{
    if (wal_archive_of(output.settings) != WalArchive::None) {
        refused = output.settings.quake2_path;
        if (replaces_run_input(files, refused.c_str())) return true;
        claim_output(files, output.settings.quake2_path);
        return false;
    }
    for (int32_t t = 0; t < output.registry.count; ++t) {
        if (output.names.leaves[t]) continue;
        refused = file_path(output.settings, t, output.names);
        if (replaces_run_input(files, refused.c_str())) return true;
    }
    return false;
}

void write_wal_files(const WalOutput& output)
{
    const TextureRegistry& registry = output.registry;
    WalSink sink{};
    sink.form = wal_archive_of(output.settings);
    open_sink(output, sink);
    // The textures to write, in order: a PAK's entry names have 56 bytes.
    std::vector<int32_t> order;
    // Positions in `order` are not texture indices: if texture 2 of 0 to 4 is skipped, position 2
    // holds texture 3.
    for (int32_t t = 0; t < registry.count; ++t) {
        if (output.names.leaves[t])
            warning("Warning: path %s leaves the output folder, skipped\n", registry.shown_paths[t]);
        else if (sink.form == WalArchive::Pak && std::strlen(output.names.paths[t]) > pak::EntryNameSize)
            warning("Warning: %s is too long for a PAK entry, skipped\n", output.names.paths[t]);
        else
            order.push_back(t);
    }
    // Workers only for dithering; every other WAL takes less time than handing it over.
    const SourceRecolouring* sources = output.recolourer.sources;
    const bool dithering = sources != nullptr && sources->kind == RecolourKind::Dither;
    const int32_t threads = dithering ? std::clamp(output.settings.threads, 1, MaxThreads) : 1;
    // Two slots per worker let jobs wait ready while this thread writes: 4 threads take 8 slots. A
    // single thread makes and writes one WAL at a time.
    const int32_t slot_count = threads == 1 ? 1 : 2 * threads;
    std::vector<WalSlot> slots(static_cast<std::size_t>(slot_count));
    for (WalSlot& s : slots) {
        s.record = std::make_unique_for_overwrite<uint8_t[]>(wad::TextureHeaderSize + TexturePixelCapacity +
                                                            TextureEntryCapacity);
        s.levels = std::make_unique_for_overwrite<uint8_t[]>(wad::TextureHeaderSize + TexturePixelCapacity);
        s.wal = std::make_unique_for_overwrite<uint8_t[]>(wal::HeaderSize + TexturePixelCapacity);
    }
    std::unique_ptr<DitherScratch[]> scratch;
    if (dithering) {
        scratch = std::make_unique_for_overwrite<DitherScratch[]>(static_cast<std::size_t>(threads));
        // The memory comes uninitialised; -1 is no palette's index, so no scratch passes for one
        // already prepared.
        for (int32_t w = 0; w < threads; ++w) scratch[w].source_palette = -1;
    }
    WalMaking making{&output, slots.data(), scratch.get()};
    const auto pool = std::make_unique<WorkerPool>();
    start_workers(*pool, threads, make_slot_wal, &making);

    // The page sees the WALs as the lumps of one file, one at a time.
    const WadObserver* observer = output.observer;
    WadFilePlan plan{0, registry.count, 0, 0, registry.count, {}};
    copy_cut(plan.name, output.settings.quake2_path, MaxPathLength);
    int64_t total = 0;
    if (observer != nullptr) observer->file_started(observer->context, plan);
    const auto count = static_cast<int32_t>(order.size());
    int32_t queued = 0;
    // `done` is the next position to write and `queued` the next to read, at most slot_count
    // ahead. With 8 slots and `done` at 3, positions up to 10 are queued; position 10 reuses slot
    // 2, whose WAL was written just before.
    for (int32_t done = 0; done < count; ++done) {
        if (interruption_requested()) {
            stop_workers(*pool);
            stop_if_interrupted();
        }
        for (; queued < count && queued - done < slot_count; ++queued) {
            WalSlot& s = slots[static_cast<std::size_t>(queued % slot_count)];
            s.texture = order[static_cast<std::size_t>(queued)];
            const wad::LumpEntry& entry = registry.entries[s.texture];
            const auto staged = static_cast<std::size_t>(entry.size) + static_cast<std::size_t>(registry.entry_sizes[s.texture]);
            if (!read_staged_at(output.staging, entry.data_offset, s.record.get(), staged)) {
                stop_workers(*pool);
                fatal("Error: cannot read from %s\n", StagingPath);
            }
            // From here until wait_for_slot returns the slot belongs to its job, so the record
            // must be read completely first.
            submit_slot(*pool, queued % slot_count);
        }
        const int32_t slot = done % slot_count;
        wait_for_slot(*pool, slot);
        WalSlot& s = slots[static_cast<std::size_t>(slot)];
        std::string failed;
        bool created = true;
        if (!put_wal(output, sink, s.texture, s.wal.get(), s.size, failed, created)) {
            stop_workers(*pool);
            // An archive is completed only in close_sink, so a failure reports 0 of its textures,
            // while loose files already finished are counted.
            fatal(created ? "Error: cannot write to %s, %d textures written before it\n"
                          : "Error: cannot create %s, %d textures written before it\n",
                  failed.c_str(), sink.form == WalArchive::None ? sink.written : 0);
        }
        total += static_cast<int64_t>(s.size);
        if (observer != nullptr && observer->texture_queued(observer->context, 0, s.texture)) {
            // Gives the re-coloured levels the staged header, which make_wal leaves out unless the
            // entry was kept.
            std::memcpy(s.levels.get(), s.record.get(), wad::TextureHeaderSize);
            observer->texture_made(observer->context, 0, 0, s.texture, s.record.get(), s.levels.get());
            observer->texture_written(observer->context, 0, s.texture);
        }
    }
    stop_workers(*pool);
    // A failure here ends the run, so the page hears that the file is finished only once it is
    // complete.
    close_sink(output, sink);
    if (observer != nullptr) observer->file_finished(observer->context, plan, total);
    std::printf("textures written to %s: %d\n", output.settings.quake2_path, sink.written);
}
