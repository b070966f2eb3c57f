#include "input/readers.h"

#include "formats/pak.h"
#include "ground/text.h"

#include <algorithm>

void walk_pak(std::FILE* archive, const char* name, const char* prefix, const InputVisitor& visitor,
              bool warn)
{
    uint8_t bytes[pak::HeaderSize];
    const bool header_read = read_file_upto(archive, 0, bytes, sizeof bytes, name) == sizeof bytes;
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
                                         static_cast<std::size_t>(wanted), name);
        }
        const auto at = static_cast<std::size_t>(d - chunk_start);
        if (at + pak::EntrySize > chunk_bytes) {
            if (warn) warn_cut_short();
            return;
        }
        const pak::Entry member = pak::decode_entry(chunk + at);
        char path[pak::EntryNameSize + 1];
        normalize_entry_path(member.name, path, pak::EntryNameSize);
        if (!visitor.wanted(path)) continue;
        char shown[MaxEntryPathLength + 1];
        if (!shown_name(prefix, member.name, shown)) continue;
        char stored[pak::EntryNameSize + 1];
        copy_cut(stored, member.name, pak::EntryNameSize);
        const InputEntry entry{path, shown, stored, member.data_length,
                               {archive, member.data_offset, member.data_length, nullptr, 0, name, stored}};
        visitor.visit(entry);
    }
}

MemberTail member_in_pak(std::FILE* file, const char* name, const char* member)
{
    MemberTail found{};
    InputVisitor visitor{
        [] {},
        [&](const char* name) { return !found.found && equal_folded(name, member); },
        [&](const InputEntry& entry) {
            found = member_of_file(file, entry.source.base, entry.length, entry.source.disk, entry.source.member);
        },
        {}};
    // A damaged directory is reported by the walk that reads the textures.
    walk_pak(file, name, "", visitor, false);
    return found;
}
