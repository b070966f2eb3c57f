#include "input/readers.h"

#include "ground/text.h"

#include <archive.h>
#include <archive_entry.h>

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

// Reads the current entry's data into the buffer, up to its capacity; returns the bytes read,
// or -1 when the data cannot be read (damaged, encrypted).
int64_t read_archive_data(archive* a, EntryBuffer buffer)
{
    std::size_t got = 0;
    while (got < buffer.capacity) {
        const la_ssize_t n = archive_read_data(a, buffer.bytes + got, buffer.capacity - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(got);
}

// Walks the archive's entries in order; `each` gets the regular files and returns false to
// stop. A damaged directory ends the walk with a warning when `warn` is set.
template <typename Each>
void for_each_archive_file(archive* a, bool warn, Each each)
{
    for (;;) {
        archive_entry* item = nullptr;
        const int status = archive_read_next_header(a, &item);
        if (status == ARCHIVE_EOF) return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (warn) warn_cut_short();
            return;
        }
        if (archive_entry_filetype(item) != AE_IFREG) continue;
        const char* name = archive_entry_pathname(item);
        if (name == nullptr) continue;
        if (!each(item, name)) return;
    }
}

}  // namespace

void walk_archive_entries(archive* a, const char* prefix, EntryBuffer buffer,
                          const InputVisitor& visitor)
{
    visitor.started();
    for_each_archive_file(a, true, [&](archive_entry* item, const char* name) {
        if (std::strlen(name) > MaxEntryPathLength) {
            warn_too_long(name);
            return true;
        }
        if (!visitor.wanted(name)) return true;
        char shown[MaxEntryPathLength + 1];
        if (!shown_name(prefix, name, shown)) return true;
        // An entry that cannot be read is visited with nothing to read.
        const int64_t got = read_archive_data(a, buffer);
        const int64_t length = archive_entry_size_is_set(item) ? archive_entry_size(item) : got;
        const InputEntry entry{name, shown, length,
                               {nullptr, 0, buffer.bytes,
                                got < 0 ? 0 : static_cast<std::size_t>(got)}};
        visitor.visit(entry);
        return true;
    });
}

void note_archive_names(archive* a, const std::function<void(const char*)>& note)
{
    for_each_archive_file(a, false, [&](archive_entry*, const char* name) {
        if (std::strlen(name) <= MaxEntryPathLength) note(name);
        return true;
    });
}

MemberTail member_in_archive(archive* a, const char* member, EntryBuffer buffer)
{
    MemberTail found{};
    for_each_archive_file(a, false, [&](archive_entry*, const char* name) {
        if (!equal_folded(name, member)) return true;
        found.found = true;
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer.bytes, buffer.capacity);
            if (n <= 0) break;
            take_piece(found, buffer.bytes, static_cast<std::size_t>(n));
        }
        return false;
    });
    return found;
}
