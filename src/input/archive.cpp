#include "input/readers.h"

#include "ground/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

archive* open_libarchive(int descriptor)
{
    if (lseek(descriptor, 0, SEEK_SET) != 0) return nullptr;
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
    if (archive_read_open_fd(a, descriptor, 64 * 1024) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

namespace {

// Did libarchive stop because reading or seeking the file failed, as opposed to what it read
// being damaged, encrypted or cut short? It keeps the error of the read or seek it made.
bool read_failed(archive* a)
{
    const int error = archive_errno(a);
    return error == EIO || error == ENXIO || error == ENODEV || error == ESTALE ||
           error == ETIMEDOUT || error == EBADF;
}

// Reads the current entry's data into the buffer, up to its capacity; returns the bytes read,
// or -1 when the data cannot be read (damaged, encrypted). A failed read of the file ends the
// run, naming the entry as `shown`.
int64_t read_archive_data(archive* a, EntryBuffer buffer, const char* shown)
{
    std::size_t got = 0;
    while (got < buffer.capacity) {
        const la_ssize_t n = archive_read_data(a, buffer.bytes + got, buffer.capacity - got);
        if (n < 0 && read_failed(a)) fail_read(shown);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(got);
}

// Walks the archive's entries in order; `each` gets the regular files, with their paths
// normalized, and returns false to stop. A damaged directory ends the walk with a warning when
// `warn` is set; a failed read of the file ends the run, naming the archive as `name`.
template <typename Each>
void for_each_archive_file(archive* a, const char* name, bool warn, Each each)
{
    for (;;) {
        archive_entry* item = nullptr;
        const int status = archive_read_next_header(a, &item);
        if (status == ARCHIVE_EOF) return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (read_failed(a)) fail_read(name);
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
        if (!each(item, normalize_entry_path(raw, path, MaxEntryPathLength))) return;
    }
}

}  // namespace

void walk_archive_entries(archive* a, const char* name, const char* prefix, EntryBuffer buffer,
                          const InputVisitor& visitor)
{
    visitor.started();
    for_each_archive_file(a, name, true, [&](archive_entry* item, const char* path) {
        if (!visitor.wanted(path)) return true;
        char shown[MaxEntryPathLength + 1];
        if (!shown_name(prefix, path, shown)) return true;
        // An entry that cannot be read is visited with nothing to read.
        const int64_t got = read_archive_data(a, buffer, shown);
        const int64_t length = archive_entry_size_is_set(item) ? archive_entry_size(item) : got;
        const InputEntry entry{path, shown, length,
                               {nullptr, 0, 0, buffer.bytes,
                                got < 0 ? 0 : static_cast<std::size_t>(got), shown}};
        visitor.visit(entry);
        return true;
    });
}

void note_archive_names(archive* a, const char* name, const std::function<void(const char*)>& note)
{
    for_each_archive_file(a, name, false, [&](archive_entry*, const char* path) {
        note(path);
        return true;
    });
}

MemberTail member_in_archive(archive* a, const char* name, const char* member, EntryBuffer buffer)
{
    MemberTail found{};
    for_each_archive_file(a, name, false, [&](archive_entry*, const char* path) {
        if (!equal_folded(path, member)) return true;
        found.found = true;
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.bytes, buffer.capacity);
            if (n < 0 && read_failed(a)) fail_read(name);
            if (n <= 0) break;
            take_piece(found, buffer.bytes, static_cast<std::size_t>(n));
        }
        return false;
    });
    return found;
}
