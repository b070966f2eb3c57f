#include "wad/wal_writer.h"

#include "formats/pak.h"
#include "formats/wal.h"
#include "formats/wad.h"
#include "ground/bytes.h"
#include "ground/output.h"
#include "ground/report.h"
#include "ground/system.h"
#include "ground/text.h"

#include <archive.h>
#include <archive_entry.h>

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
// returns its size. `record` is the staged record, `scratch` room for its re-coloured levels.
std::size_t make_wal(const WalOutput& output, int32_t t, const uint8_t* record, uint8_t* scratch, uint8_t* out)
{
    const TextureRegistry& registry = output.registry;
    const int32_t width = registry.widths[t];
    const int32_t height = registry.heights[t];
    const int32_t palette = registry.palettes[t];
    const PixelColours colours{palette, palette != QuakeTwoPalette && registry.names[t][0] == '{'};
    recolour_record(output.recolourer, record, scratch, width, height, false, colours);
    std::memset(out, 0, wal::HeaderSize);
    std::memcpy(out + wal::NameAt, output.names.names[t], strnlen(output.names.names[t], wal::NameSize));
    put_le32(out + wal::WidthAt, width);
    put_le32(out + wal::HeightAt, height);
    int64_t offset = wal::HeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        put_le32(out + wal::MipOffsetsAt + 4 * k, static_cast<int32_t>(offset));
        offset += mip_level_size(width, height, k);
    }
    const char* next = output.names.next[t];
    std::memcpy(out + wal::AnimationNameAt, next, strnlen(next, wal::AnimationNameSize));
    put_le32(out + wal::FlagsAt, output.names.flags[t]);
    put_le32(out + wal::ContentsAt, output.names.contents[t]);
    put_le32(out + wal::ValueAt, output.names.values[t]);
    const auto levels = static_cast<std::size_t>(mip_levels_size(width, height));
    std::memcpy(out + wal::HeaderSize, scratch + wad::TextureHeaderSize, levels);
    return wal::HeaderSize + levels;
}

std::string file_path(const Settings& settings, int32_t t, const Quake2Names& names)
{
    return std::string(settings.quake2_path) + "/" + names.paths[t];
}

// Where the WAL files go, one after another.
struct WalSink {
    WalArchive form;
    OutputFile archive_file;
    std::FILE* file;
    archive* zip;
    std::vector<pak::Entry> directory;
    int64_t at;
    int32_t written;
};

[[noreturn]] void fail_write(const WalOutput& output, WalSink& sink, const char* path)
{
    fatal("Error: cannot write to %s, %d textures written before it\n", path,
          sink.form == WalArchive::None ? sink.written : 0);
    (void)output;
}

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
        const uint8_t header[pak::HeaderSize] = {};
        if (std::fwrite(header, 1, sizeof header, sink.file) != sizeof header) fail_write(output, sink, path);
        sink.at = pak::HeaderSize;
        return;
    }
    sink.zip = archive_write_new();
    if (sink.zip == nullptr || archive_write_set_format_zip(sink.zip) != ARCHIVE_OK ||
        archive_write_set_options(sink.zip, "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_open_FILE(sink.zip, sink.file) != ARCHIVE_OK)
        fail_write(output, sink, path);
}

void put_wal(const WalOutput& output, WalSink& sink, int32_t t, const uint8_t* bytes, std::size_t size)
{
    const Quake2Names& names = output.names;
    const char* archive_path = output.settings.quake2_path;
    if (sink.form == WalArchive::None) {
        const std::string path = file_path(output.settings, t, names);
        const std::size_t slash = path.rfind('/');
        (void)create_folders(path.substr(0, slash).c_str());
        OutputFile out;
        std::FILE* file = create_output(out, path.c_str());
        if (file == nullptr)
            fatal("Error: cannot create %s, %d textures written before it\n", path.c_str(), sink.written);
        bool written = std::fwrite(bytes, 1, size, file) == size;
        written = std::fclose(file) == 0 && written;
        if (!written) discard_output(out);
        if (!written || !complete_output(out)) fail_write(output, sink, path.c_str());
    } else if (sink.form == WalArchive::Pak) {
        pak::Entry entry{};
        copy_cut(entry.name, names.paths[t], pak::EntryNameSize);
        entry.data_offset = static_cast<int32_t>(sink.at);
        entry.data_length = static_cast<int32_t>(size);
        if (std::fwrite(bytes, 1, size, sink.file) != size) fail_write(output, sink, archive_path);
        sink.at += static_cast<int64_t>(size);
        sink.directory.push_back(entry);
    } else {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, names.paths[t]);
        archive_entry_set_size(entry, static_cast<la_int64_t>(size));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, ZipEntryTime, 0);
        const bool written = archive_write_header(sink.zip, entry) == ARCHIVE_OK &&
                             archive_write_data(sink.zip, bytes, size) == static_cast<la_ssize_t>(size);
        archive_entry_free(entry);
        if (!written) fail_write(output, sink, archive_path);
    }
    sink.written += 1;
}

void close_sink(const WalOutput& output, WalSink& sink)
{
    const char* path = output.settings.quake2_path;
    if (sink.form == WalArchive::None) return;
    bool written = true;
    if (sink.form == WalArchive::Pak) {
        const int64_t directory = sink.at;
        for (const pak::Entry& entry : sink.directory) {
            uint8_t bytes[pak::EntrySize] = {};
            std::memcpy(bytes + pak::EntryNameAt, entry.name, strnlen(entry.name, pak::EntryNameSize));
            put_le32(bytes + pak::EntryDataOffsetAt, entry.data_offset);
            put_le32(bytes + pak::EntryDataLengthAt, entry.data_length);
            written = written && std::fwrite(bytes, 1, sizeof bytes, sink.file) == sizeof bytes;
        }
        uint8_t header[pak::HeaderSize];
        std::memcpy(header + pak::IdentificationAt, pak::Identification, sizeof pak::Identification);
        put_le32(header + pak::DirectoryOffsetAt, static_cast<int32_t>(directory));
        put_le32(header + pak::DirectoryLengthAt, static_cast<int32_t>(pak::EntrySize * sink.directory.size()));
        written = written && std::fseek(sink.file, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, sink.file) == sizeof header;
    } else {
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
    const char* path = settings.quake2_path;
    if (ends_with_folded(path, ".pk3") || ends_with_folded(path, ".zip")) return WalArchive::Zip;
    if (ends_with_folded(path, ".pak")) return WalArchive::Pak;
    return WalArchive::None;
}

bool wal_output_replaces_input(const WalOutput& output, RunFiles& files, std::string& refused)
{
    if (wal_archive_of(output.settings) != WalArchive::None) {
        refused = output.settings.quake2_path;
        if (replaces_run_input(files, refused.c_str())) return true;
        claim_output(files, output.settings.quake2_path);
        return false;
    }
    for (int32_t t = 0; t < output.registry.count; ++t) {
        refused = file_path(output.settings, t, output.names);
        if (replaces_run_input(files, refused.c_str())) return true;
    }
    return false;
}

void write_wal_files(const WalOutput& output)
{
    const auto record = std::make_unique_for_overwrite<uint8_t[]>(wad::TextureHeaderSize + TexturePixelCapacity);
    const auto levels = std::make_unique_for_overwrite<uint8_t[]>(wad::TextureHeaderSize + TexturePixelCapacity);
    const auto wal = std::make_unique_for_overwrite<uint8_t[]>(wal::HeaderSize + TexturePixelCapacity);
    WalSink sink{};
    sink.form = wal_archive_of(output.settings);
    open_sink(output, sink);
    // The page sees the WALs as the lumps of one file, one at a time.
    const WadObserver* observer = output.observer;
    WadFilePlan plan{0, output.registry.count, 0, 0, output.registry.count, {}};
    copy_cut(plan.name, output.settings.quake2_path, MaxPathLength);
    int64_t total = 0;
    if (observer != nullptr) observer->file_started(observer->context, plan);
    for (int32_t t = 0; t < output.registry.count; ++t) {
        stop_if_interrupted();
        const wad::LumpEntry& entry = output.registry.entries[t];
        if (sink.form == WalArchive::Pak && std::strlen(output.names.paths[t]) > pak::EntryNameSize) {
            warning("Warning: %s is too long for a PAK entry, skipped\n", output.names.paths[t]);
            continue;
        }
        if (!read_staged_at(output.staging, entry.data_offset, record.get(), static_cast<std::size_t>(entry.size)))
            fatal("Error: cannot read from %s\n", StagingPath);
        const std::size_t size = make_wal(output, t, record.get(), levels.get(), wal.get());
        put_wal(output, sink, t, wal.get(), size);
        total += static_cast<int64_t>(size);
        if (observer != nullptr && observer->texture_queued(observer->context, 0, t)) {
            std::memcpy(levels.get(), record.get(), wad::TextureHeaderSize);
            observer->texture_made(observer->context, 0, 0, t, record.get(), levels.get());
            observer->texture_written(observer->context, 0, t);
        }
    }
    close_sink(output, sink);
    if (observer != nullptr) observer->file_finished(observer->context, plan, total);
    std::printf("textures written to %s: %d\n", output.settings.quake2_path, sink.written);
}
