#include "input/readers.h"

#include "ground/report.h"
#include "ground/text.h"

#include <algorithm>
#include <cstring>

namespace {

struct FolderWalk {
    FolderMemory& memory;
    std::size_t names_used;
    int32_t entries_used;
    const InputVisitor& visitor;
    RunFiles& files;
    const ArchivePaths* archived;  // paths that an archive of the folder holds, or null
    bool files_full;               // the run's table of files read is full
    const char* root;              // the folder's path, as given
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

// Lists the regular files and folders of one folder into the walk's memory, after the entries
// of the folders above it, and sorts them. A link to a file counts as that file; a link to a
// folder is not followed.
void list_folder(FolderWalk& walk, FolderListing& folder, int descriptor, std::size_t path_length)
{
    const int32_t entries_start = walk.entries_used;
    bool full = false;
    while (const char* name = next_listed_name(folder)) {
        FileStatus status;
        if (!status_in_folder(descriptor, name, false, status)) continue;
        const bool is_folder = status.folder && !status.link;
        if (status.link && (!status_in_folder(descriptor, name, true, status) || !status.regular))
            continue;
        if (!is_folder && !status.regular) continue;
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
    if (full) warn_too_many_entries(path_length == 0 ? "." : walk.path);
    const FolderMemory& memory = walk.memory;
    std::sort(walk.memory.entries + entries_start, walk.memory.entries + walk.entries_used,
              [&memory](const FolderEntry& a, const FolderEntry& b) {
                  return comes_before(memory, a, b);
              });
}

// Warns of an entry whose path, `path_length` bytes of the walk's path and then `e`, is too long.
void warn_path_too_long(const FolderWalk& walk, std::size_t path_length, const FolderEntry& e)
{
    char shown[MaxEntryPathLength + 1];
    std::memcpy(shown, walk.path, path_length);
    const std::size_t rest = std::min<std::size_t>(e.length, MaxEntryPathLength - path_length);
    std::memcpy(shown + path_length, walk.memory.names + e.at, rest);
    shown[path_length + rest] = '\0';
    warn_too_long(shown);
}

// Visits one file of the folder open on `descriptor`, whose relative path the walk holds.
// Every file it would read counts among the run's files, also one that an archive of the
// folder holds in another version and that is then passed over. An unreadable file is visited
// with nothing to read, which the reader reports.
void visit_file(FolderWalk& walk, int descriptor, const char* name, std::size_t folder_length)
{
    if (!walk.visitor.wanted(walk.path)) return;
    FileStatus status;
    std::FILE* file = open_regular_file_in(descriptor, name, status);
    const bool known = file != nullptr || status_in_folder(descriptor, name, true, status);
    if (known && !note_read_file(walk.files, status)) {
        if (!walk.files_full) {
            char folder[MaxEntryPathLength + 2];
            std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(folder_length), walk.path);
            warn_too_many_entries(folder_length == 0 ? "." : folder);
        }
        walk.files_full = true;
        if (file != nullptr) std::fclose(file);
        return;
    }
    if (walk.archived == nullptr || archive_holding(*walk.archived, walk.path) < 0) {
        const int64_t size = file != nullptr ? status.size : 0;
        const std::string disk = path_in_folder(walk.root, walk.path);
        const InputEntry entry{walk.path, walk.path, walk.path, size, {file, 0, size, nullptr, 0, disk.c_str(), nullptr}};
        walk.visitor.visit(entry);
    }
    if (file != nullptr) std::fclose(file);
}

// Lists one folder and visits its entries in order, each folder's entries before the next one.
void walk_folder_entries(FolderWalk& walk, FolderListing& folder, int descriptor, std::size_t path_length)
{
    const std::size_t names_start = walk.names_used;
    const int32_t entries_start = walk.entries_used;
    list_folder(walk, folder, descriptor, path_length);
    const int32_t entries_end = walk.entries_used;
    for (int32_t i = entries_start; i < entries_end; ++i) {
        const FolderEntry e = walk.memory.entries[i];
        const std::size_t length = path_length + e.length;
        if (length > MaxEntryPathLength) {
            warn_path_too_long(walk, path_length, e);
            continue;
        }
        std::memcpy(walk.path + path_length, walk.memory.names + e.at, e.length);
        walk.path[length] = '\0';
        const char* name = walk.path + path_length;
        if (!e.folder) {
            visit_file(walk, descriptor, name, path_length);
            continue;
        }
        const int child = open_folder_in(descriptor, name, false);
        if (child < 0) continue;  // an unreadable folder is passed over
        walk.path[length] = '/';
        walk.path[length + 1] = '\0';
        walk_folder(walk, child, length + 1);
    }
    walk.names_used = names_start;
    walk.entries_used = entries_start;
}

// Walks the folder open on `descriptor` (which it closes); the walk's path holds its relative
// path, `path_length` bytes ending in '/', or nothing for the input itself.
void walk_folder(FolderWalk& walk, int descriptor, std::size_t path_length)
{
    FolderListing folder;
    if (start_listing(descriptor, folder)) {
        walk_folder_entries(walk, folder, descriptor, path_length);
        end_listing(folder);
    }
    close_folder(descriptor);
}

}  // namespace

void walk_folder_files(int descriptor, const char* path, FolderMemory& folders, const InputVisitor& visitor,
                       RunFiles& files, const ArchivePaths* archived)
{
    FolderWalk walk{folders, 0, 0, visitor, files, archived, false, path, {}};
    visitor.started();
    walk_folder(walk, descriptor, 0);
}

// The member below an open folder, each step of its path matched case-insensitively. Where a
// step matches names that differ only in case, they are tried in byte order (not in the order
// the system lists them), the first that leads to the member counting.
MemberTail member_in_folder(int descriptor, const char* path, const char* member, RunFiles& files)
{
    MemberTail found{};
    const char* slash = std::strchr(member, '/');
    const std::size_t length = slash != nullptr ? static_cast<std::size_t>(slash - member)
                                                : std::strlen(member);
    FolderListing folder;
    if (length > MaxEntryPathLength || !start_listing(descriptor, folder)) {
        close_folder(descriptor);
        return found;
    }
    char step[MaxEntryPathLength + 1];
    std::memcpy(step, member, length);
    step[length] = '\0';
    // The matching names, the smallest few in byte order (every match has the step's length).
    constexpr int MaxMatches = 8;
    char matches[MaxMatches][MaxEntryPathLength + 1];
    int match_count = 0;
    while (const char* name = next_listed_name(folder)) {
        if (!equal_folded(name, step)) continue;
        int at = match_count;
        while (at > 0 && std::strcmp(name, matches[at - 1]) < 0) --at;
        if (at == MaxMatches) continue;
        const int last = std::min(match_count, MaxMatches - 1);
        for (int k = last; k > at; --k) std::memcpy(matches[k], matches[k - 1], length + 1);
        std::memcpy(matches[at], name, length + 1);
        match_count = std::min(match_count + 1, MaxMatches);
    }
    end_listing(folder);
    for (int k = 0; k < match_count && !found.found; ++k) {
        const char* name = matches[k];
        if (slash != nullptr) {
            const int child = open_folder_in(descriptor, name, true);
            if (child >= 0) found = member_in_folder(child, path_in_folder(path, name).c_str(), slash + 1, files);
        } else {
            FileStatus status;
            std::FILE* file = open_regular_file_in(descriptor, name, status);
            if (file != nullptr && note_read_file(files, status))
                found = member_of_file(file, 0, status.size, path_in_folder(path, name).c_str(), nullptr);
            if (file != nullptr) std::fclose(file);
        }
    }
    close_folder(descriptor);
    return found;
}

bool is_textures_folder(const char* path)
{
    std::size_t end = std::strlen(path);
    while (end > 0 && is_path_separator(path[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !is_path_separator(path[start - 1])) --start;
    constexpr const char* Textures = "textures";
    return end - start == std::strlen(Textures) && starts_with_folded(path + start, end - start, Textures);
}

