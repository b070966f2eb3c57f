#include "ground/output.h"

#include "ground/report.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The length of the folder part of a path: up to its last '/' (kept for "/x"), 0 for none.
std::size_t folder_length(const char* path)
{
    std::size_t end = std::strlen(path);
    while (end > 0 && path[end - 1] != '/') --end;
    while (end > 1 && path[end - 1] == '/' && path[end - 2] == '/') --end;
    return end > 1 ? end - 1 : end;
}

// The file a path replaces: the path, or the file a link names. False when the path cannot be
// written through (it is a folder, or a file that may not be written).
bool replaced_file(const char* path, char (&target)[OutputPathCapacity], bool& exists, bool& regular,
                   struct stat& status)
{
    exists = stat(path, &status) == 0;
    regular = exists && S_ISREG(status.st_mode);
    std::snprintf(target, sizeof target, "%s", path);
    if (!exists) return true;
    if (S_ISDIR(status.st_mode) || access(path, W_OK) != 0) return false;
    struct stat link;
    char resolved[PATH_MAX];
    if (regular && lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, resolved) != nullptr &&
        std::strlen(resolved) < sizeof target)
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
    struct stat status;
    return stat(folder, &status) == 0 && S_ISDIR(status.st_mode) && access(folder, W_OK | X_OK) == 0;
}

}  // namespace

std::FILE* create_output(OutputFile& file, const char* path)
{
    file.pending = false;
    file.in_place = false;
    bool exists = false;
    bool regular = false;
    struct stat status;
    if (!replaced_file(path, file.target, exists, regular, status)) return nullptr;
    if (exists && !regular) {
        // A device or a pipe is written as it is; nothing is ever moved over it.
        file.in_place = true;
        std::snprintf(file.written, sizeof file.written, "%s", file.target);
        std::FILE* stream = std::fopen(file.written, "wb");
        if (stream != nullptr) add_pending(file);
        return stream;
    }
    const std::size_t length = folder_length(file.target);
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        std::snprintf(file.written, sizeof file.written, "%.*s%s.texmill-%ld-%d.tmp",
                      static_cast<int>(length), file.target, length > 0 ? "/" : "",
                      static_cast<long>(getpid()), serial++);
        descriptor = open(file.written, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) return nullptr;
    }
    if (descriptor < 0) return nullptr;
    // The new version keeps the old one's permissions; where they cannot be kept, it has the
    // usual ones.
    if (exists) (void)fchmod(descriptor, status.st_mode & 07777);
    std::FILE* stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        close(descriptor);
        unlink(file.written);
        return nullptr;
    }
    add_pending(file);
    return stream;
}

bool complete_output(OutputFile& file)
{
    assert(file.pending);
    stop_if_interrupted();
    drop_pending(file);
    if (file.in_place) return true;
    if (std::rename(file.written, file.target) == 0) return true;
    unlink(file.written);
    return false;
}

void discard_output(OutputFile& file)
{
    if (!file.pending) return;
    drop_pending(file);
    if (!file.in_place) unlink(file.written);
}

bool output_can_be_created(const char* path)
{
    char target[OutputPathCapacity];
    bool exists = false;
    bool regular = false;
    struct stat status;
    if (!replaced_file(path, target, exists, regular, status)) return false;
    return (exists && !regular) || folder_takes_files(target);
}

void discard_pending_outputs()
{
    for (int i = 0; i < pending_count; ++i) {
        pending[i]->pending = false;
        if (!pending[i]->in_place) unlink(pending[i]->written);
    }
    pending_count = 0;
}
