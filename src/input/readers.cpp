/*
 * Positioned reads, warnings and open and close steps shared by the input's readers. An input is
 * tested for a PAK header first and otherwise handed to libarchive on the same open file;
 * close_input later releases what was opened. A member is reduced to a MemberTail either piece by
 * piece as its data arrives or by two reads at known offsets. Read errors end the run through
 * fail_read, while a short count at the end of the file goes back to the caller.
 */
#include "input/readers.h"

#include "formats/pak.h"
#include "ground/report.h"

#include <archive.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

std::size_t read_file_upto(std::FILE* file, int64_t offset, void* buffer, std::size_t size,
                           const char* disk, const char* member)
{
    if (offset < 0) return 0;
    if (!seek_file(file, offset, false)) fail_read(disk, member);
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (got < size && std::ferror(file)) fail_read(disk, member);
    return got;
}

void fail_read(const char* disk, const char* member)
{
    if (member != nullptr) fatal("Error: cannot read from %s (%s)\n", disk, member);
    fatal("Error: cannot read from %s\n", disk);
}

std::string path_in_folder(const char* folder, const char* name)
{
    // "base" and "base/" both give "base/NAME"; an empty folder gives NAME alone, without a
    // leading '/'.
    std::string path(folder);
    if (!path.empty() && !is_path_separator(path.back())) path.push_back('/');
    path.append(name);
    return path;
}

void warn_cut_short()
{
    warning("Warning: archive directory is cut short, walk stopped\n");
}

void warn_too_long(const char* path)
{
    warning("Warning: entry name too long, skipped: %.64s...\n", path);
}

void warn_too_many_entries(const char* folder)
{
    warning("Warning: folder %s has too many entries, some skipped\n", folder);
}

bool note_read_file(RunFiles& files, const FileStatus& status)
{
    return add_folder_file(files, status.device, status.index);
}

InputOpening open_file_input(std::FILE* file, const char* name, Input& input)
{
    input = Input{InputKind::Pak, name, file, -1, nullptr, 0};
    FileStatus status;
    uint8_t bytes[pak::HeaderSize];
    if (status_of_file(file, status) &&
        read_file_upto(file, 0, bytes, sizeof bytes, name) == sizeof bytes) {
        const pak::Header header = pak::decode_header(bytes);
        const int64_t offset = header.directory_offset;
        // A directory offset inside the header or past the end of the file rejects the PAK
        // reading, and libarchive gets its try.
        if (header.identified && offset >= pak::HeaderSize && offset <= status.size)
            return InputOpening::Opened;
    }
    input.reader = open_libarchive(descriptor_of(file), name);
    if (input.reader != nullptr) {
        input.kind = InputKind::Archive;
        return InputOpening::Opened;
    }
    std::fclose(file);
    // Cleared so that a later close_input does not close the file again.
    input.file = nullptr;
    return InputOpening::NotAnInput;
}

void close_input(Input& input)
{
    // The reader works on the file's descriptor, so it is freed before the file is closed.
    if (input.reader != nullptr) archive_read_free(input.reader);
    if (input.file != nullptr) std::fclose(input.file);
    close_folder(input.folder);
    input = Input{input.kind, input.name, nullptr, -1, nullptr, 0};
}

bool shown_name(const char* prefix, const char* name, char (&shown)[MaxEntryPathLength + 1])
{
    const int length = prefix[0] == '\0' ? std::snprintf(shown, sizeof shown, "%s", name)
                                          : std::snprintf(shown, sizeof shown, "%s/%s", prefix, name);
    // snprintf returns the length before cutting, so a name that was cut shows up here.
    if (length >= 0 && length <= MaxEntryPathLength) return true;
    char whole[2 * MaxEntryPathLength + 2];
    std::snprintf(whole, sizeof whole, "%s/%s", prefix, name);
    warn_too_long(whole);
    return false;
}

// Keeps the first byte, the size and the last bytes of a member that arrives in pieces.
void take_piece(MemberTail& member, const uint8_t* bytes, std::size_t size)
{
    if (size == 0) return;
    if (member.size == 0) member.first = bytes[0];
    if (size >= MemberTailSize) {
        std::memcpy(member.tail, bytes + size - MemberTailSize, MemberTailSize);
    } else {
        // The tail is packed from its start. Were MemberTailSize 8, with 6 bytes held and 5
        // arriving, the last 3 held move to the front and the 5 follow.
        const std::size_t kept = static_cast<std::size_t>(std::min<int64_t>(member.size, MemberTailSize));
        const std::size_t keep = std::min(kept, MemberTailSize - size);
        std::memmove(member.tail, member.tail + kept - keep, keep);
        std::memcpy(member.tail + keep, bytes, size);
    }
    member.size += static_cast<int64_t>(size);
}

// The first byte and the last bytes of `size` bytes at `offset`; a member that cannot be read
// in full counts as empty.
MemberTail member_of_file(std::FILE* file, int64_t offset, int64_t size, const char* disk, const char* member)
{
    MemberTail tail{};
    tail.found = true;
    if (size <= 0) return tail;
    const auto kept = static_cast<std::size_t>(std::min<int64_t>(size, MemberTailSize));
    // The size is set only after both reads are complete; otherwise it stays 0 while `found` stays
    // true.
    if (read_file_upto(file, offset, &tail.first, 1, disk, member) == 1 &&
        read_file_upto(file, offset + size - static_cast<int64_t>(kept), tail.tail, kept, disk, member) == kept)
        tail.size = size;
    return tail;
}

