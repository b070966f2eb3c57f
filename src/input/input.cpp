#include "input/input.h"

#include "formats/pak.h"
#include "ground/report.h"
#include "input/readers.h"

#include <archive.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        walk_folder_input(input.folder, folders, visitor);  // closes the descriptor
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
    } else if (input.kind == InputKind::Archive) {
        found = member_in_archive(input.reader, member, buffer);
        archive_read_free(input.reader);
        input.reader = nullptr;
    } else {
        found = member_in_pak(input.pak, member);
        std::fclose(input.pak);
        input.pak = nullptr;
    }
    return found;
}
