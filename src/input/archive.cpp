#include "input/readers.h"

#include "ground/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// libarchive reads the file through these, as its own descriptor reader does, so that a read or
// seek that fails is known as such: the format readers report it as damaged data otherwise, and
// a read that fails while the formats bid for the archive leaves it open, its data unreadable.
// Each archive keeps its own answer (a second archive may be opened while one is walked), in a
// small table of the archives open; its slot keeps the answer after libarchive has closed the
// source (as it does when opening fails), until the slot is taken again.
constexpr std::size_t ArchiveBlockSize = 64 * 1024;
constexpr int MaxOpenArchives = 8;

struct OpenArchive {
    archive* reader;  // null for a free slot
    bool failed;      // a read or seek of the file failed with an error
};
OpenArchive open_archives[MaxOpenArchives];  // the main thread's only

struct ArchiveSource {
    int descriptor;
    OpenArchive* slot;
    uint8_t block[ArchiveBlockSize];
};

la_ssize_t read_source(archive* a, void* data, const void** buffer)
{
    auto* source = static_cast<ArchiveSource*>(data);
    *buffer = source->block;
    const int64_t n = read_descriptor(source->descriptor, source->block, sizeof source->block);
    if (n >= 0) return n;
    source->slot->failed = true;
    archive_set_error(a, errno, "cannot read the archive");
    return -1;
}

la_int64_t skip_source(archive* a, void* data, la_int64_t request)
{
    auto* source = static_cast<ArchiveSource*>(data);
    const la_int64_t skip = request / static_cast<la_int64_t>(ArchiveBlockSize) *
                            static_cast<la_int64_t>(ArchiveBlockSize);
    if (skip == 0) return 0;
    const int64_t before = seek_descriptor(source->descriptor, 0, SEEK_CUR);
    const int64_t after = before >= 0 ? seek_descriptor(source->descriptor, skip, SEEK_CUR) : -1;
    if (after >= 0) return after - before;
    source->slot->failed = true;
    archive_set_error(a, errno, "cannot seek in the archive");
    return -1;
}

la_int64_t seek_source(archive* a, void* data, la_int64_t offset, int whence)
{
    auto* source = static_cast<ArchiveSource*>(data);
    const int64_t at = seek_descriptor(source->descriptor, offset, whence);
    if (at >= 0) return at;
    source->slot->failed = true;
    archive_set_error(a, errno, "cannot seek in the archive");
    return ARCHIVE_FATAL;
}

int close_source(archive*, void* data)
{
    auto* source = static_cast<ArchiveSource*>(data);
    source->slot->reader = nullptr;
    delete source;
    return ARCHIVE_OK;
}

// Did a read or seek of the file under `a` fail with an error, as opposed to what it read
// being damaged, encrypted or cut short?
bool read_failed(archive* a)
{
    for (const OpenArchive& open : open_archives)
        if (open.reader == a) return open.failed;
    return false;
}

}  // namespace

archive* open_libarchive(int descriptor, const char* name)
{
    if (seek_descriptor(descriptor, 0, SEEK_SET) != 0) fail_read(name);
    archive* a = archive_read_new();
    if (a == nullptr) return nullptr;
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_zstd(a);
    OpenArchive* slot = nullptr;
    for (OpenArchive& open : open_archives)
        if (open.reader == nullptr && slot == nullptr) slot = &open;
    assert(slot != nullptr);
    *slot = OpenArchive{a, false};
    auto* source = new ArchiveSource;
    source->descriptor = descriptor;
    source->slot = slot;
    archive_read_set_callback_data(a, source);
    archive_read_set_read_callback(a, read_source);
    archive_read_set_skip_callback(a, skip_source);
    archive_read_set_seek_callback(a, seek_source);
    archive_read_set_close_callback(a, close_source);
    const int opened = archive_read_open1(a);  // closes the source when it fails
    const bool failed = slot->failed;
    if (opened != ARCHIVE_OK || failed) {
        archive_read_free(a);
        if (failed) fail_read(name);
        return nullptr;
    }
    return a;
}

namespace {

// Reads the current entry's data into the buffer, up to its capacity; returns the bytes read,
// or -1 when the data cannot be read (damaged, encrypted). A failed read of the file ends the
// run, naming the archive `name` and the entry's `path`.
int64_t read_archive_data(archive* a, EntryBuffer buffer, const char* name, const char* path)
{
    std::size_t got = 0;
    while (got < buffer.capacity) {
        const la_ssize_t n = archive_read_data(a, buffer.bytes + got, buffer.capacity - got);
        if (read_failed(a)) fail_read(name, path);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(got);
}

// Walks the archive's entries in order; `each` gets the regular files, with their paths
// normalized and as stored, and returns false to stop. A damaged directory ends the walk with a warning when
// `warn` is set; a failed read of the file ends the run, naming the archive as `name`.
template <typename Each>
void for_each_archive_file(archive* a, const char* name, bool warn, Each each)
{
    for (;;) {
        archive_entry* item = nullptr;
        const int status = archive_read_next_header(a, &item);
        // A failed read or seek that libarchive passed over ends the run as well.
        if (read_failed(a)) fail_read(name);
        if (status == ARCHIVE_EOF) return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (warn) warn_cut_short();
            return;
        }
        if (archive_entry_filetype(item) != AE_IFREG) continue;
        const char* raw = archive_entry_pathname(item);
        if (raw == nullptr) continue;
        if (std::strlen(raw) > MaxEntryPathLength) {
            if (warn) warn_too_long(raw);
            continue;
        }
        char path[MaxEntryPathLength + 1];
        if (!each(item, normalize_entry_path(raw, path, MaxEntryPathLength), raw)) return;
    }
}

}  // namespace

void walk_archive_entries(archive* a, const char* name, const char* prefix, EntryBuffer buffer,
                          const InputVisitor& visitor)
{
    visitor.started();
    for_each_archive_file(a, name, true, [&](archive_entry* item, const char* path, const char* stored) {
        if (!visitor.wanted(path)) return true;
        char shown[MaxEntryPathLength + 1];
        if (!shown_name(prefix, path, shown)) return true;
        // An entry that cannot be read is visited with nothing to read.
        const int64_t stated = archive_entry_size_is_set(item) ? archive_entry_size(item) : -1;
        const EntryBuffer room = visitor.room ? visitor.room(path, stated) : buffer;
        const int64_t got = read_archive_data(a, room, name, path);
        const int64_t length = stated >= 0 ? stated : got;
        const InputEntry entry{path, shown, stored, length,
                               {nullptr, 0, 0, room.bytes,
                                got < 0 ? 0 : static_cast<std::size_t>(got), name, path}};
        visitor.visit(entry);
        return true;
    });
}

void note_archive_names(archive* a, const char* name, const std::function<void(const char*)>& note)
{
    for_each_archive_file(a, name, false, [&](archive_entry*, const char* path, const char*) {
        note(path);
        return true;
    });
}

MemberTail member_in_archive(archive* a, const char* name, const char* member, EntryBuffer buffer)
{
    MemberTail found{};
    for_each_archive_file(a, name, false, [&](archive_entry*, const char* path, const char*) {
        if (!equal_folded(path, member)) return true;
        found.found = true;
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.bytes, buffer.capacity);
            if (read_failed(a)) fail_read(name, path);
            if (n <= 0) break;
            take_piece(found, buffer.bytes, static_cast<std::size_t>(n));
        }
        return false;
    });
    return found;
}
