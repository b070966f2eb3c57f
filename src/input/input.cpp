#include "input/input.h"

#include "formats/pak.h"
#include "ground/report.h"
#include "ground/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::size_t read_file_upto(std::FILE* file, int64_t offset, void* buffer, std::size_t size)
{
    if (offset < 0) return 0;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, size, file);
}

void warn_cut_short()
{
    warning("Warning: archive directory is cut short, walk stopped\n");
}

void warn_too_long(const char* path)
{
    warning("Warning: entry name too long, skipped: %.64s...\n", path);
}

// ---- PAK ----

// Walks a PAK's directory; `warn` reports a directory that is cut short.
void walk_pak(std::FILE* archive, const InputVisitor& visitor, bool warn)
{
    uint8_t bytes[pak::HeaderSize];
    const bool header_read = read_file_upto(archive, 0, bytes, sizeof bytes) == sizeof bytes;
    visitor.started();
    if (!header_read) {
        if (warn) warn_cut_short();
        return;
    }
    const pak::Header header = pak::decode_header(bytes);
    const int64_t directory_offset = header.directory_offset;
    const int64_t directory_length = header.directory_length;

    // The directory is read 64 entries at a time; an entry counts only when all its 64 bytes
    // could be read, exactly as if each were read on its own.
    constexpr int64_t ChunkSize = 64 * pak::EntrySize;
    uint8_t chunk[ChunkSize];
    int64_t chunk_start = -ChunkSize;
    std::size_t chunk_bytes = 0;
    for (int64_t d = 0; d < directory_length; d += pak::EntrySize) {
        if (d >= chunk_start + ChunkSize) {
            // The entries left start below the length, and the last one is read in full.
            const int64_t entries_left = (directory_length - d + pak::EntrySize - 1) / pak::EntrySize;
            const int64_t wanted = std::min(ChunkSize, entries_left * pak::EntrySize);
            chunk_start = d;
            chunk_bytes = read_file_upto(archive, directory_offset + d, chunk,
                                         static_cast<std::size_t>(wanted));
        }
        const auto at = static_cast<std::size_t>(d - chunk_start);
        if (at + pak::EntrySize > chunk_bytes) {
            if (warn) warn_cut_short();
            return;
        }
        const pak::Entry member = pak::decode_entry(chunk + at);
        if (!visitor.wanted(member.name)) continue;
        const InputEntry entry{member.name, member.data_length,
                               {archive, member.data_offset, nullptr, 0}};
        visitor.visit(entry);
    }
}

// ---- Folders ----

// Opens a file of a folder for reading, and only a regular file: what was a file when the
// folder was listed may be a pipe by now, which must not stall the walk. Null when it cannot be
// opened as such.
std::FILE* open_regular_file(int folder, const char* name, int64_t& size)
{
    const int opened = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return nullptr;
    struct stat status;
    std::FILE* file = nullptr;
    if (fstat(opened, &status) == 0 && S_ISREG(status.st_mode)) file = fdopen(opened, "rb");
    if (file == nullptr) {
        close(opened);
        return nullptr;
    }
    size = status.st_size;
    return file;
}

struct FolderWalk {
    FolderMemory& memory;
    std::size_t names_used;
    int32_t entries_used;
    const InputVisitor& visitor;
    char path[MaxEntryPathLength + 2];  // the relative path in hand
};

// The order of a folder's entries: the byte order of the relative paths below it, so a folder
// counts as its name followed by '/'.
bool comes_before(const FolderMemory& memory, const FolderEntry& a, const FolderEntry& b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(memory.names + a.at);
    const auto* y = reinterpret_cast<const unsigned char*>(memory.names + b.at);
    const std::size_t n = std::min(a.length, b.length);
    const int c = std::memcmp(x, y, n);
    if (c != 0) return c < 0;
    if (a.length == b.length) return false;
    // One name is the other's beginning: the next byte of the longer one against the shorter
    // one's end, which is '/' for a folder and nothing for a file.
    if (a.length < b.length) return !a.folder || '/' < y[n];
    return b.folder && x[n] < '/';
}

void walk_folder(FolderWalk& walk, int descriptor, std::size_t path_length);

// Lists one folder into the walk's memory and visits its entries in order.
void walk_folder_entries(FolderWalk& walk, DIR* folder, int descriptor, std::size_t path_length)
{
    const std::size_t names_start = walk.names_used;
    const int32_t entries_start = walk.entries_used;
    bool full = false;
    while (const dirent* item = readdir(folder)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat status;
        if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        bool is_folder = S_ISDIR(status.st_mode);
        // A link to a file is read as that file; a link to a folder is not followed.
        if (S_ISLNK(status.st_mode) &&
            (fstatat(descriptor, name, &status, 0) != 0 || !S_ISREG(status.st_mode)))
            continue;
        if (!is_folder && !S_ISREG(status.st_mode)) continue;
        const std::size_t length = std::strlen(name);
        if (walk.entries_used == FolderEntryCapacity ||
            walk.names_used + length > FolderNameSpace) {
            full = true;
            break;
        }
        std::memcpy(walk.memory.names + walk.names_used, name, length);
        walk.memory.entries[walk.entries_used++] = {static_cast<uint32_t>(walk.names_used),
                                                    static_cast<uint32_t>(length), is_folder};
        walk.names_used += length;
    }
    if (full)
        warning("Warning: folder %s has too many entries, some skipped\n",
                path_length == 0 ? "." : walk.path);

    FolderEntry* first = walk.memory.entries + entries_start;
    FolderEntry* last = walk.memory.entries + walk.entries_used;
    const FolderMemory& memory = walk.memory;
    std::sort(first, last, [&memory](const FolderEntry& a, const FolderEntry& b) {
        return comes_before(memory, a, b);
    });

    for (const FolderEntry* e = first; e != last; ++e) {
        const std::size_t length = path_length + e->length;
        if (length > MaxEntryPathLength) {
            char shown[MaxEntryPathLength + 1];
            std::memcpy(shown, walk.path, path_length);
            const std::size_t rest = std::min<std::size_t>(e->length, MaxEntryPathLength - path_length);
            std::memcpy(shown + path_length, walk.memory.names + e->at, rest);
            shown[path_length + rest] = '\0';
            warn_too_long(shown);
            continue;
        }
        std::memcpy(walk.path + path_length, walk.memory.names + e->at, e->length);
        walk.path[length] = '\0';
        const char* name = walk.path + path_length;
        if (e->folder) {
            const int child = openat(descriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;  // an unreadable folder is passed over
            walk.path[length] = '/';
            walk.path[length + 1] = '\0';
            walk_folder(walk, child, length + 1);
            continue;
        }
        if (!walk.visitor.wanted(walk.path)) continue;
        // An unreadable file is visited with nothing to read, which the reader reports.
        int64_t size = 0;
        std::FILE* file = open_regular_file(descriptor, name, size);
        const InputEntry entry{walk.path, size, {file, 0, nullptr, 0}};
        walk.visitor.visit(entry);
        if (file != nullptr) std::fclose(file);
    }
    walk.names_used = names_start;
    walk.entries_used = entries_start;
}

// Walks the folder open on `descriptor` (which it closes); the walk's path holds its relative
// path, `path_length` bytes ending in '/', or nothing for the input itself.
void walk_folder(FolderWalk& walk, int descriptor, std::size_t path_length)
{
    DIR* folder = fdopendir(descriptor);
    if (folder == nullptr) {
        close(descriptor);
        return;
    }
    walk_folder_entries(walk, folder, descriptor, path_length);
    closedir(folder);
}

int open_folder(const char* path)
{
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// ---- Archives read through libarchive ----

archive* open_libarchive(const char* path)
{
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
    if (archive_read_open_filename(a, path, 64 * 1024) != ARCHIVE_OK) {
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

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

void walk_archive_entries(archive* a, EntryBuffer buffer, const InputVisitor& visitor)
{
    visitor.started();
    for_each_archive_file(a, true, [&](archive_entry* item, const char* name) {
        if (std::strlen(name) > MaxEntryPathLength) {
            warn_too_long(name);
            return true;
        }
        if (!visitor.wanted(name)) return true;
        // An entry that cannot be read is visited with nothing to read.
        const int64_t got = read_archive_data(a, buffer);
        const int64_t length = archive_entry_size_is_set(item) ? archive_entry_size(item) : got;
        const InputEntry entry{name, length,
                               {nullptr, 0, buffer.bytes,
                                got < 0 ? 0 : static_cast<std::size_t>(got)}};
        visitor.visit(entry);
        return true;
    });
}

// ---- Members ----

// Keeps the first byte, the size and the last bytes of a member that arrives in pieces.
void take_piece(MemberTail& member, const uint8_t* bytes, std::size_t size)
{
    if (size == 0) return;
    if (member.size == 0) member.first = bytes[0];
    if (size >= MemberTailSize) {
        std::memcpy(member.tail, bytes + size - MemberTailSize, MemberTailSize);
    } else {
        const std::size_t kept = static_cast<std::size_t>(std::min<int64_t>(member.size, MemberTailSize));
        const std::size_t keep = std::min(kept, MemberTailSize - size);
        std::memmove(member.tail, member.tail + kept - keep, keep);
        std::memcpy(member.tail + keep, bytes, size);
    }
    member.size += static_cast<int64_t>(size);
}

// The first byte and the last bytes of `size` bytes at `offset`; a member that cannot be read
// in full counts as empty.
MemberTail member_of_file(std::FILE* file, int64_t offset, int64_t size)
{
    MemberTail member{};
    member.found = true;
    if (size <= 0) return member;
    const auto kept = static_cast<std::size_t>(std::min<int64_t>(size, MemberTailSize));
    if (read_file_upto(file, offset, &member.first, 1) == 1 &&
        read_file_upto(file, offset + size - static_cast<int64_t>(kept), member.tail, kept) == kept)
        member.size = size;
    return member;
}

// The member below an open folder, each step of its path matched case-insensitively.
MemberTail member_in_folder(int descriptor, const char* member)
{
    MemberTail found{};
    const char* slash = std::strchr(member, '/');
    char step[MaxEntryPathLength + 1];
    const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - member)
                                                : std::strlen(member);
    if (length > MaxEntryPathLength) {
        close(descriptor);
        return found;
    }
    std::memcpy(step, member, length);
    step[length] = '\0';
    DIR* folder = fdopendir(descriptor);
    if (folder == nullptr) {
        close(descriptor);
        return found;
    }
    while (const dirent* item = readdir(folder)) {
        if (!equal_folded(item->d_name, step)) continue;
        if (slash != nullptr) {
            const int child = openat(descriptor, item->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0) found = member_in_folder(child, slash + 1);
        } else {
            int64_t size = 0;
            std::FILE* file = open_regular_file(descriptor, item->d_name, size);
            if (file != nullptr) found = member_of_file(file, 0, size);
            if (file != nullptr) std::fclose(file);
        }
        if (found.found) break;
    }
    closedir(folder);
    return found;
}

bool is_textures_folder(const char* path)
{
    std::size_t end = std::strlen(path);
    while (end > 0 && path[end - 1] == '/') --end;
    std::size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    constexpr const char* Textures = "textures";
    return end - start == std::strlen(Textures) && starts_with_folded(path + start, end - start, Textures);
}

}  // namespace

bool try_open_input(const char* path, Input& input)
{
    input = Input{InputKind::Pak, nullptr, -1, nullptr};
    struct stat status;
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        input.kind = InputKind::Folder;
        input.folder = open_folder(path);
        return input.folder >= 0;
    }
    input.pak = std::fopen(path, "rb");
    if (input.pak == nullptr) return false;
    uint8_t bytes[pak::HeaderSize];
    if (read_file_upto(input.pak, 0, bytes, sizeof bytes) == sizeof bytes &&
        fstat(fileno(input.pak), &status) == 0) {
        const pak::Header header = pak::decode_header(bytes);
        const int64_t offset = header.directory_offset;
        const int64_t length = header.directory_length;
        if (header.identified && offset >= pak::HeaderSize && length >= 0 &&
            offset + length <= status.st_size)
            return true;
    }
    input.reader = open_libarchive(path);
    if (input.reader != nullptr) {
        input.kind = InputKind::Archive;
        std::fclose(input.pak);
        input.pak = nullptr;
    }
    return true;
}

std::size_t read_entry_upto(const EntrySource& source, int64_t offset, void* buffer,
                            std::size_t size)
{
    if (source.file != nullptr) return read_file_upto(source.file, source.base + offset, buffer, size);
    if (offset < 0 || static_cast<uint64_t>(offset) >= source.size) return 0;
    const std::size_t available = source.size - static_cast<std::size_t>(offset);
    const std::size_t n = std::min(size, available);
    std::memcpy(buffer, source.bytes + offset, n);
    return n;
}

bool read_entry(const EntrySource& source, int64_t offset, void* buffer, std::size_t size)
{
    return read_entry_upto(source, offset, buffer, size) == size;
}

Input open_input(const char* path)
{
    Input input;
    if (!try_open_input(path, input)) fatal("Error: cannot access %s\n", path);
    return input;
}

void walk_input(Input& input, EntryBuffer buffer, FolderMemory& folders,
                const InputVisitor& visitor)
{
    if (input.kind == InputKind::Folder) {
        FolderWalk walk{folders, 0, 0, visitor, {}};
        visitor.started();
        walk_folder(walk, input.folder, 0);  // closes the descriptor
        input.folder = -1;
    } else if (input.kind == InputKind::Archive) {
        walk_archive_entries(input.reader, buffer, visitor);
        archive_read_free(input.reader);
        input.reader = nullptr;
    } else {
        walk_pak(input.pak, visitor, true);
        std::fclose(input.pak);
        input.pak = nullptr;
    }
}

MemberTail find_member(Input& input, const char* path, const char* member, EntryBuffer buffer)
{
    MemberTail found{};
    if (input.kind == InputKind::Folder) {
        // The folder beside, when this one is a textures folder, before the descriptor goes.
        const int parent = is_textures_folder(path)
                               ? openat(input.folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : -1;
        found = member_in_folder(input.folder, member);  // closes the descriptor
        input.folder = -1;
        if (parent >= 0) {
            if (!found.found)
                found = member_in_folder(parent, member);
            else
                close(parent);
        }
        return found;
    }
    if (input.kind == InputKind::Archive) {
        archive* a = input.reader;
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
        archive_read_free(a);
        input.reader = nullptr;
        return found;
    }
    std::FILE* file = input.pak;
    InputVisitor visitor{
        [] {},
        [&](const char* name) { return !found.found && equal_folded(name, member); },
        [&](const InputEntry& entry) {
            found = member_of_file(file, entry.source.base, entry.length);
        }};
    // A damaged directory is reported by the walk that reads the textures.
    walk_pak(file, visitor, false);
    std::fclose(file);
    input.pak = nullptr;
    return found;
}
