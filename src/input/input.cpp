/*
 * Sorts a path into a folder, a file of textures, or a PAK or other archive, and sends each later
 * request to the reader for that kind. An input is opened once and then used up by either a walk
 * or a member search, both of which close it, so a second pass needs a new opening. Entries met on
 * a walk are read through bounds-checked sources, which hide whether the bytes lie in a file or in
 * memory.
 */
#include "input/input.h"

#include "formats/image_kind.h"
#include "formats/texture_file.h"
#include "ground/report.h"
#include "input/readers.h"

#include <algorithm>
#include <cstring>

InputOpening try_open_input(const char* path, Input& input)
{
    // Filled before anything can fail, because probe_input reads the kind whatever the result: a
    // file that cannot be opened reports Pak, a folder that cannot be opened reports Folder.
    input = Input{InputKind::Pak, path, nullptr, -1, nullptr, 0};
    FileStatus status;
    if (status_of_path(path, true, status) && status.folder) {
        input.kind = InputKind::Folder;
        input.folder = open_folder(path);
        return input.folder >= 0 ? InputOpening::Opened : InputOpening::Missing;
    }
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) return InputOpening::Missing;
    uint8_t first[ImageKindBytes];
    std::size_t read = 0;
    if (status_of_file(file, status)) read = read_file_upto(file, 0, first, sizeof first, path);
    uint8_t four[4] = {};
    std::memcpy(four, first, sizeof four);
    // Contents decide here, not the file's name. A file under four bytes skips this test and goes
    // on to open_file_input.
    if (read >= 4 && (container_kind(four) != ContainerKind::None || image_kind(first, read) != ImageKind::None)) {
        input.kind = InputKind::Textures;
        input.file = file;
        input.size = status.size;
        return InputOpening::Opened;
    }
    return open_file_input(file, path, input);
}

InputOpening probe_input(const char* path, InputKind* kind)
{
    Input input;
    const InputOpening opening = try_open_input(path, input);
    if (kind != nullptr) *kind = input.kind;
    if (opening == InputOpening::Opened) close_input(input);
    return opening;
}

void refuse_input(const char* path)
{
    fatal("Error: %s is not a PAK, ZIP, PK3, 7z or tar archive, WAD2, WAD3, BSP, nor a folder\n", path);
}

std::size_t read_entry_upto(const EntrySource& source, int64_t offset, void* buffer,
                            std::size_t size)
{
    // The offset is checked first, so the subtraction stays positive: with limit 100, offset 90
    // and size 64, ten bytes are read from base + 90.
    if (source.file != nullptr) {
        if (offset < 0 || offset >= source.limit) return 0;
        const auto available = static_cast<uint64_t>(source.limit - offset);
        const std::size_t n = available < size ? static_cast<std::size_t>(available) : size;
        return read_file_upto(source.file, source.base + offset, buffer, n, source.disk, source.member);
    }
    if (offset < 0 || static_cast<uint64_t>(offset) >= source.size) return 0;
    const std::size_t available = source.size - static_cast<std::size_t>(offset);
    const std::size_t n = std::min(size, available);
    std::memcpy(buffer, source.bytes + offset, n);
    return n;
}

bool read_entry(const EntrySource& source, int64_t offset, void* buffer, std::size_t size)
{
    // A short read gives false but may already have changed the start of the buffer; a size of 0
    // gives true at any offset.
    return read_entry_upto(source, offset, buffer, size) == size;
}

Input open_input(const char* path)
{
    Input input;
    const InputOpening opening = try_open_input(path, input);
    if (opening == InputOpening::Missing) fatal("Error: cannot access %s\n", path);
    if (opening == InputOpening::NotAnInput) refuse_input(path);
    return input;
}

void walk_input(Input& input, EntryBuffer buffer, InputMemory& memory, const InputVisitor& visitor,
                RunFiles& files)
{
    if (input.kind == InputKind::Folder) {
        walk_game_folder(input.folder, input.name, buffer, memory, visitor, files);  // closes the descriptor
        // The number is stale once the descriptor is closed and could be reused for another file,
        // so it is cleared before close_input gets the input.
        input.folder = -1;
    } else if (input.kind == InputKind::Archive) {
        walk_archive_entries(input.reader, input.name, "", buffer, visitor);
    } else if (input.kind == InputKind::Textures) {
        // The visitor's wanted is not asked, so a filter on names cannot drop this entry.
        visitor.started();
        visitor.visit({input.name, input.name, input.name, input.size,
                       {input.file, 0, input.size, nullptr, 0, input.name, nullptr}});
    } else {
        walk_pak(input.file, input.name, "", visitor, true);
    }
    close_input(input);
}

MemberTail find_member(Input& input, const char* path, const char* member, EntryBuffer buffer,
                       GameArchives& archives, RunFiles& files)
{
    MemberTail found{};
    if (input.kind == InputKind::Folder) {
        // The folder beside, when this one is a textures folder, before the descriptor goes.
        const int parent = is_textures_folder(path) ? open_folder_above(input.folder) : -1;
        found = member_in_game_folder(input.folder, path, member, buffer, archives, files);  // closes it
        input.folder = -1;
        if (parent >= 0) {
            if (!found.found) {
                // The search takes over the parent descriptor, so only the other branch closes it.
                // A hit here sets beside as well as found.
                found = member_in_folder(parent, path_in_folder(path, "..").c_str(), member, files);
                found.beside = found.found;
            } else {
                close_folder(parent);
            }
        }
    } else if (input.kind == InputKind::Archive) {
        found = member_in_archive(input.reader, input.name, member, buffer);
    } else if (input.kind == InputKind::Textures) {
        // A file of textures has no members.
    } else {
        found = member_in_pak(input.file, input.name, member);
    }
    close_input(input);
    return found;
}
