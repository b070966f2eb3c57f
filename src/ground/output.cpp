#include "ground/output.h"

#include "ground/report.h"
#include "ground/system.h"

#include <cassert>
#include <cstring>

namespace {

// The outputs created and not yet completed or discarded: few at a time (a WAD, the page, a
// face or a list), never more than this.
constexpr int MaxPending = 16;
OutputFile* pending[MaxPending];
int pending_count = 0;
int serial = 0;

void add_pending(OutputFile& file)
{
    assert(pending_count < MaxPending);
    if (pending_count == MaxPending) fatal("Error: too many files open for writing\n");
    pending[pending_count++] = &file;
    file.pending = true;
}

void drop_pending(OutputFile& file)
{
    for (int i = 0; i < pending_count; ++i)
        if (pending[i] == &file) {
            pending[i] = pending[--pending_count];
            break;
        }
    file.pending = false;
}

// The length of the folder part of a path: up to its last separator (kept for "/x"), 0 for
// none.
std::size_t folder_length(const char* path)
{
    std::size_t end = std::strlen(path);
    while (end > 0 && !is_path_separator(path[end - 1])) --end;
    while (end > 1 && is_path_separator(path[end - 1]) && is_path_separator(path[end - 2])) --end;
    return end > 1 ? end - 1 : end;
}

// The file a path replaces: the path, or the file a link names. False when the path cannot be
// written through (it is a folder, or a file that may not be written).
bool replaced_file(const char* path, char (&target)[OutputPathCapacity], bool& exists, bool& regular,
                   FileStatus& status)
{
    exists = status_of_path(path, true, status);
    regular = exists && status.regular;
    std::snprintf(target, sizeof target, "%s", path);
    if (!exists) return true;
    if (status.folder || !file_is_writable(path)) return false;
    char resolved[OutputPathCapacity];
    if (regular && link_target(path, resolved, sizeof resolved))
        std::memcpy(target, resolved, std::strlen(resolved) + 1);
    return true;
}

// Is the folder that would hold a new file of `target` one that takes new files?
bool folder_takes_files(const char* target)
{
    const std::size_t length = folder_length(target);
    char folder[OutputPathCapacity];
    std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(length), target);
    if (length == 0) std::snprintf(folder, sizeof folder, ".");
    return folder_takes_new_files(folder);
}

}  // namespace

std::FILE* create_output(OutputFile& file, const char* path)
{
    file.pending = false;
    file.in_place = false;
    bool exists = false;
    bool regular = false;
    FileStatus status;
    if (!replaced_file(path, file.target, exists, regular, status)) return nullptr;
    if (exists && !regular) {
        // A device or a pipe is written as it is; nothing is ever moved over it.
        file.in_place = true;
        std::snprintf(file.written, sizeof file.written, "%s", file.target);
        std::FILE* stream = open_file(file.written, "wb");
        if (stream != nullptr) add_pending(file);
        return stream;
    }
    const std::size_t length = folder_length(file.target);
    std::FILE* stream = nullptr;
    for (int attempt = 0; attempt < 100 && stream == nullptr; ++attempt) {
        std::snprintf(file.written, sizeof file.written, "%.*s%s.texmill-%ld-%d.tmp",
                      static_cast<int>(length), file.target, length > 0 ? "/" : "",
                      process_number(), serial++);
        // The new version keeps the old one's permissions; where they cannot be kept, it has
        // the usual ones.
        bool already_there = false;
        stream = create_new_file(file.written, exists ? &status : nullptr, already_there);
        if (stream == nullptr && !already_there) return nullptr;
    }
    if (stream == nullptr) return nullptr;
    add_pending(file);
    return stream;
}

bool complete_output(OutputFile& file)
{
    assert(file.pending);
    stop_if_interrupted();
    drop_pending(file);
    if (file.in_place) return true;
    if (move_file_over(file.written, file.target)) return true;
    remove_file(file.written);
    return false;
}

void discard_output(OutputFile& file)
{
    if (!file.pending) return;
    drop_pending(file);
    if (!file.in_place) remove_file(file.written);
}

bool output_can_be_created(const char* path)
{
    char target[OutputPathCapacity];
    bool exists = false;
    bool regular = false;
    FileStatus status;
    if (!replaced_file(path, target, exists, regular, status)) return false;
    return (exists && !regular) || folder_takes_files(target);
}

void discard_pending_outputs()
{
    for (int i = 0; i < pending_count; ++i) {
        pending[i]->pending = false;
        if (!pending[i]->in_place) remove_file(pending[i]->written);
    }
    pending_count = 0;
}
