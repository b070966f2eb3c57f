#include "input/readers.h"

#include "ground/report.h"
#include "ground/text.h"

#include <algorithm>
#include <archive.h>
#include <cstring>

namespace {

// N for a file named pakN.pak in any case, N from 0 to 9; otherwise -1.
int pak_number(const char* name)
{
    constexpr std::size_t Length = 8;  // "pak0.pak"
    if (std::strlen(name) != Length || !starts_with_folded(name, Length, "pak") ||
        !ends_with_folded(name, ".pak") || name[3] < '0' || name[3] > '9')
        return -1;
    return name[3] - '0';
}

// The archives that lie directly in the folder, in the order the game loads them.
void list_game_archives(int descriptor, GameArchives& archives)
{
    archives.count = 0;
    FolderListing folder;
    if (!start_listing(descriptor, folder)) return;
    int32_t ranks[MaxGameArchives];  // the pak number, or 10 for a .pk3
    bool full = false;
    while (const char* name = next_listed_name(folder)) {
        const int number = pak_number(name);
        if (number < 0 && !ends_with_folded(name, ".pk3")) continue;
        FileStatus status;
        if (!status_in_folder(descriptor, name, true, status) || !status.regular) continue;
        if (archives.count == MaxGameArchives) {
            full = true;
            continue;
        }
        copy_cut(archives.names[archives.count], name, MaxEntryPathLength);
        ranks[archives.count] = number >= 0 ? number : 10;
        archives.count += 1;
    }
    end_listing(folder);
    if (full) warn_too_many_entries(".");

    int32_t order[MaxGameArchives];
    for (int32_t i = 0; i < archives.count; ++i) order[i] = i;
    std::sort(order, order + archives.count, [&](int32_t a, int32_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        return std::strcmp(archives.names[a], archives.names[b]) < 0;
    });
    char sorted[MaxGameArchives][MaxEntryPathLength + 1];
    for (int32_t i = 0; i < archives.count; ++i) std::memcpy(sorted[i], archives.names[order[i]], sizeof sorted[i]);
    std::memcpy(archives.names, sorted, sizeof sorted[0] * static_cast<std::size_t>(archives.count));
}

// Opens the archive `name` of the folder as an input, whose reads that fail name it `disk` (its
// path); false when it cannot be opened or is none, with a warning for one that is none when
// `warn` is set.
bool open_game_archive(int descriptor, const char* name, const char* disk, Input& archive, RunFiles& files,
                       bool warn)
{
    FileStatus status;
    std::FILE* file = open_regular_file_in(descriptor, name, status);
    if (file == nullptr) return false;
    if (!note_read_file(files, status)) {
        std::fclose(file);
        return false;
    }
    if (open_file_input(file, disk, archive) == InputOpening::Opened) return true;
    if (warn) warning("Warning: %s is not a PAK, ZIP, PK3, 7z or tar archive, skipped\n", name);
    return false;
}

void clear_archive_paths(ArchivePaths& paths)
{
    paths.names_used = 0;
    paths.count = 0;
    std::memset(paths.slots, 0, sizeof paths.slots);
}

// The slot of a folded path: the one that holds it, or the free one where it would go.
int32_t* slot_of(ArchivePaths& paths, const char* folded, std::size_t length)
{
    uint32_t slot = fnv1a(folded, length) & (ArchivePathSlots - 1);
    for (;;) {
        const int32_t index = paths.slots[slot] - 1;
        if (index < 0 || (paths.length[index] == length &&
                          std::memcmp(paths.names + paths.at[index], folded, length) == 0))
            return &paths.slots[slot];
        slot = (slot + 1) & (ArchivePathSlots - 1);
    }
}

std::size_t fold_path(const char* path, char (&folded)[MaxEntryPathLength + 1])
{
    std::size_t n = 0;
    for (; path[n] != '\0' && n < MaxEntryPathLength; ++n) folded[n] = fold_ascii(path[n]);
    folded[n] = '\0';
    return n;
}

// Notes that archive `archive` holds the path; false when no more paths fit.
bool note_archive_path(ArchivePaths& paths, const char* path, int32_t archive)
{
    char folded[MaxEntryPathLength + 1];
    const std::size_t length = fold_path(path, folded);
    int32_t* slot = slot_of(paths, folded, length);
    if (*slot > 0) {
        paths.archive[*slot - 1] = archive;  // the later archive's version is the one loaded
        return true;
    }
    if (paths.count == MaxArchivePaths || paths.names_used + length > ArchivePathSpace) return false;
    const int32_t index = paths.count++;
    paths.at[index] = static_cast<uint32_t>(paths.names_used);
    paths.length[index] = static_cast<uint32_t>(length);
    paths.archive[index] = archive;
    paths.walked[index] = false;
    std::memcpy(paths.names + paths.names_used, folded, length);
    paths.names_used += length;
    *slot = index + 1;
    return true;
}

// Notes the wanted paths of one archive of the folder.
void note_paths_of(Input& archive, int32_t k, const InputVisitor& visitor, ArchivePaths& paths,
                   bool& full)
{
    auto note = [&](const char* name) {
        if (visitor.wanted(name) && !note_archive_path(paths, name, k)) full = true;
    };
    if (archive.kind == InputKind::Pak) {
        const InputVisitor names{[] {}, [&](const char* name) { note(name); return false; },
                                 [](const InputEntry&) {}, {}};
        walk_pak(archive.file, archive.name, "", names, false);
    } else {
        note_archive_names(archive.reader, archive.name, note);
    }
}

}  // namespace

namespace {

// The index of a path (compared case-insensitively) among the archives' paths, or -1.
int32_t path_index(const ArchivePaths& paths, const char* path)
{
    char folded[MaxEntryPathLength + 1];
    const std::size_t length = fold_path(path, folded);
    return *slot_of(const_cast<ArchivePaths&>(paths), folded, length) - 1;
}

}  // namespace

int32_t archive_holding(const ArchivePaths& paths, const char* path)
{
    const int32_t index = path_index(paths, path);
    return index < 0 ? -1 : paths.archive[index];
}

namespace {

// Is this entry of archive `archive` the version of its path that the game loads: the archive
// holds the last version, and this is its first entry of the path? Marks the path walked.
bool walks_path(ArchivePaths& paths, const char* path, int32_t archive)
{
    const int32_t index = path_index(paths, path);
    if (index < 0 || paths.archive[index] != archive || paths.walked[index]) return false;
    paths.walked[index] = true;
    return true;
}

}  // namespace

void walk_game_folder(int descriptor, const char* path, EntryBuffer buffer, InputMemory& memory,
                      const InputVisitor& visitor, RunFiles& files)
{
    GameArchives& archives = memory.archives;
    list_game_archives(descriptor, archives);
    if (archives.count == 0) {
        walk_folder_files(descriptor, path, memory.folders, visitor, files, nullptr);
        return;
    }
    visitor.started();
    // First what each archive holds, so that only the version the game loads is read.
    ArchivePaths& paths = memory.paths;
    clear_archive_paths(paths);
    bool usable[MaxGameArchives];
    bool full = false;
    for (int32_t k = 0; k < archives.count; ++k) {
        Input archive;
        const std::string disk = path_in_folder(path, archives.names[k]);
        usable[k] = open_game_archive(descriptor, archives.names[k], disk.c_str(), archive, files, true);
        if (!usable[k]) continue;
        note_paths_of(archive, k, visitor, paths, full);
        close_input(archive);
    }
    if (full) warn_too_many_entries(".");

    const InputVisitor loose{[] {}, visitor.wanted, visitor.visit, {}};
    const int folder = open_folder_again(descriptor);
    if (folder >= 0) walk_folder_files(folder, path, memory.folders, loose, files, &paths);
    for (int32_t k = 0; k < archives.count; ++k) {
        Input archive;
        const std::string disk = path_in_folder(path, archives.names[k]);
        if (!usable[k] || !open_game_archive(descriptor, archives.names[k], disk.c_str(), archive, files, false))
            continue;
        const InputVisitor members{
            [] {},
            [&](const char* name) { return visitor.wanted(name) && walks_path(paths, name, k); },
            visitor.visit, visitor.room};
        if (archive.kind == InputKind::Pak)
            walk_pak(archive.file, archive.name, archives.names[k], members, true);
        else
            walk_archive_entries(archive.reader, archive.name, archives.names[k], buffer, members);
        close_input(archive);
    }
    close_folder(descriptor);
}

MemberTail member_in_game_folder(int descriptor, const char* path, const char* member, EntryBuffer buffer,
                                 GameArchives& archives, RunFiles& files)
{
    list_game_archives(descriptor, archives);
    for (int32_t k = archives.count - 1; k >= 0; --k) {
        Input archive;
        const std::string disk = path_in_folder(path, archives.names[k]);
        if (!open_game_archive(descriptor, archives.names[k], disk.c_str(), archive, files, false)) continue;
        const MemberTail found = archive.kind == InputKind::Pak
                                     ? member_in_pak(archive.file, archive.name, member)
                                     : member_in_archive(archive.reader, archive.name, member, buffer);
        close_input(archive);
        if (found.found) {
            close_folder(descriptor);
            return found;
        }
    }
    return member_in_folder(descriptor, path, member, files);
}
