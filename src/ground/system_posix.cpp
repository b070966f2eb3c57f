// The system interface on Linux and other POSIX systems.
#include "ground/system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

// The stat, lstat, fstat and fstatat callers below all end here, so each field means the same
// however the file was reached. `link` can only be true after a call that did not follow links,
// since the following ones describe the target.
void describe(const struct stat& from, FileStatus& status)
{
    status.folder = S_ISDIR(from.st_mode);
    status.regular = S_ISREG(from.st_mode);
    status.link = S_ISLNK(from.st_mode);
    status.device = static_cast<uint64_t>(from.st_dev);
    status.index = static_cast<uint64_t>(from.st_ino);
    status.size = static_cast<int64_t>(from.st_size);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a mode of
    // 0100644 becomes 0644, which create_new_file can pass to fchmod unchanged.
    status.permissions = static_cast<uint32_t>(from.st_mode & 07777);
}

// `capacity` counts the terminating zero: a text of 5 characters needs 6 bytes, and with 5 it is
// refused whole, not cut short, leaving `out` untouched.
bool copy_out(const std::string& text, char* out, std::size_t capacity)
{
    if (text.size() >= capacity) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

bool is_path_separator(char c)
{
    return c == '/';
}

bool status_of_path(const char* path, bool follow_links, FileStatus& status)
{
    struct stat found;
    if ((follow_links ? stat(path, &found) : lstat(path, &found)) != 0) return false;
    describe(found, status);
    return true;
}

bool status_in_folder(int folder, const char* name, bool follow_links, FileStatus& status)
{
    struct stat found;
    if (fstatat(folder, name, &found, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
    describe(found, status);
    return true;
}

// The size is the one the system knows; bytes still waiting in the stdio buffer of `file` are not
// in it.
bool status_of_file(std::FILE* file, FileStatus& status)
{
    struct stat found;
    if (fstat(fileno(file), &found) != 0) return false;
    describe(found, status);
    return true;
}

bool file_is_writable(const char* path)
{
    return access(path, W_OK) == 0;
}

bool folder_takes_new_files(const char* path)
{
    struct stat found;
    // Making an entry in a folder takes both write and search permission on it, hence W_OK
    // together with X_OK.
    return stat(path, &found) == 0 && S_ISDIR(found.st_mode) && access(path, W_OK | X_OK) == 0;
}

bool resolve_path(const char* path, char* resolved, std::size_t capacity)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return false;
    // weakly_canonical resolves links in the part of the path that exists and tidies the rest by
    // its text, so a file yet to be created still gets a usable path. When it fails, the plain
    // absolute path is the answer.
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return copy_out(error ? absolute.string() : canonical.string(), resolved, capacity);
}

bool link_target(const char* path, char* target, std::size_t capacity)
{
    struct stat link;
    char resolved[PATH_MAX];
    if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode) || realpath(path, resolved) == nullptr)
        return false;
    return copy_out(resolved, target, capacity);
}

std::FILE* open_file(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

std::FILE* open_regular_file_in(int folder, const char* name, FileStatus& status)
{
    // O_NONBLOCK makes opening a fifo return at once, not wait for a writer. The type is then
    // checked on the descriptor itself, so the file tested is the file read, even if the name
    // changes hands meanwhile.
    const int opened = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return nullptr;
    struct stat found;
    std::FILE* file = nullptr;
    if (fstat(opened, &found) == 0 && S_ISREG(found.st_mode)) file = fdopen(opened, "rb");
    // fdopen takes over the descriptor only when it succeeds; up to then, closing it falls to this
    // function. `status` is filled on success alone.
    if (file == nullptr) {
        close(opened);
        return nullptr;
    }
    describe(found, status);
    return file;
}

std::FILE* create_new_file(const char* path, const FileStatus* replaced, bool& already_there)
{
    // O_EXCL makes the test for an existing name and the creation one step, and it refuses a link
    // too, even a dangling one. The process's umask trims 0666, for example to 0644 under 022.
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    already_there = descriptor < 0 && errno == EEXIST;
    if (descriptor < 0) return nullptr;
    // fchmod is not trimmed by the umask, so the replaced file's bits arrive exactly. Its failure
    // is ignored: the new file then keeps the usual permissions.
    if (replaced != nullptr) (void)fchmod(descriptor, replaced->permissions);
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        // Without this the empty file would stay, and the next attempt at the same path would
        // report it as already there.
        unlink(path);
    }
    return file;
}

bool create_folders(const char* path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The error is tested, not the return value of create_directories, which is also false when
    // the folders existed beforehand.
    return !error;
}

bool move_file_over(const char* from, const char* to)
{
    // rename replaces `to` in one step, so other processes see the old file or the new one. It
    // fails when the two paths lie on different file systems.
    return std::rename(from, to) == 0;
}

bool remove_file(const char* path)
{
    return unlink(path) == 0;
}

long process_number()
{
    return static_cast<long>(getpid());
}

bool seek_file(std::FILE* file, int64_t offset, bool from_end)
{
    return fseeko(file, static_cast<off_t>(offset), from_end ? SEEK_END : SEEK_SET) == 0;
}

int64_t file_position(std::FILE* file)
{
    return static_cast<int64_t>(ftello(file));
}

int descriptor_of(std::FILE* file)
{
    return fileno(file);
}

// May return fewer bytes than asked, and 0 at the end of the file; a caller that needs the full
// count must loop or use read_descriptor_at.
int64_t read_descriptor(int descriptor, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = read(descriptor, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t seek_descriptor(int descriptor, int64_t offset, int whence)
{
    return lseek(descriptor, static_cast<off_t>(offset), whence);
}

// pread leaves the descriptor's position alone, so these reads do not disturb read_descriptor. A
// short read goes on where it stopped: of 10 bytes, 6 may come first, then 4 from offset + 6.
bool read_descriptor_at(int descriptor, int64_t offset, void* buffer, std::size_t size)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(descriptor, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // 0 is the end of the file before `size` bytes were found, and counts as failure; the
        // buffer may be partly filled by then.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

void close_descriptor(int descriptor)
{
    close(descriptor);
}

std::FILE* stream_on_descriptor(int descriptor, const char* mode)
{
    // The copy lets the stream be closed with fclose while the caller's descriptor stays open.
    // Both share one file position, so the rewind moves the caller's as well, and reads through
    // the stream move it further.
    const int copy = lseek(descriptor, 0, SEEK_SET) == 0 ? dup(descriptor) : -1;
    std::FILE* file = copy >= 0 ? fdopen(copy, mode) : nullptr;
    if (file == nullptr && copy >= 0) close(copy);
    return file;
}

bool empty_descriptor(int descriptor)
{
    struct stat status;
    // An empty file needs no truncation. ftruncate does not move the position, so a writer must go
    // back to the start, as stream_on_descriptor does.
    return fstat(descriptor, &status) == 0 && (status.st_size == 0 || ftruncate(descriptor, 0) == 0);
}

int open_folder(const char* path)
{
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_in(int folder, const char* name, bool follow_links)
{
    // With O_NOFOLLOW a link to a folder fails to open, which keeps a walk from leaving its tree
    // or going round in a loop.
    return openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
}

int open_folder_above(int folder)
{
    return openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_again(int folder)
{
    return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void close_folder(int folder)
{
    if (folder >= 0) close(folder);
}

bool start_listing(int folder, FolderListing& listing)
{
    listing = FolderListing{nullptr, false, {}};
    // closedir will close the descriptor given to fdopendir, so the listing needs its own and the
    // caller keeps `folder`. It is opened afresh because a dup would share the read position, and
    // a second listing would start where the first had stopped.
    const int copy = open_folder_again(folder);
    DIR* opened = copy >= 0 ? fdopendir(copy) : nullptr;
    if (opened == nullptr) {
        if (copy >= 0) close(copy);
        return false;
    }
    listing.handle = opened;
    return true;
}

// The name belongs to the directory stream and holds until the next call or end_listing. Null
// means the end, or an error in reading the folder.
const char* next_listed_name(FolderListing& listing)
{
    while (const dirent* item = readdir(static_cast<DIR*>(listing.handle))) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return name;
    }
    return nullptr;
}

void end_listing(FolderListing& listing)
{
    if (listing.handle != nullptr) closedir(static_cast<DIR*>(listing.handle));
    listing.handle = nullptr;
}

LockOutcome lock_file(const char* path, int& descriptor)
{
    // Another run may delete the file between our open and our lock and create a new one: the
    // lock counts only when it is held on the file that the name still names. The file is
    // opened without following a link and without waiting on a fifo.
    constexpr int Attempts = 16;
    // Stays -1 unless the outcome is Held or Unsupported; in those two cases the caller owns the
    // descriptor. The lock lasts as long as it, or a dup of it, is open.
    descriptor = -1;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int opened = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        // ELOOP comes from O_NOFOLLOW when the name is a link, EISDIR from asking to write to a
        // folder. Fifos and devices can open, and the fstat below turns them away.
        if (opened < 0 && (errno == ELOOP || errno == EISDIR)) return LockOutcome::NotRegular;
        if (opened < 0) return LockOutcome::CannotCreate;
        struct stat held;
        if (fstat(opened, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(opened);
            return LockOutcome::NotRegular;
        }
        if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                close(opened);
                return LockOutcome::InUse;
            }
            // An error other than EWOULDBLOCK does not mean that someone else has the lock, so the
            // run gets the file without one and is told so.
            descriptor = opened;
            return LockOutcome::Unsupported;
        }
        struct stat named;
        // If the path is gone or names another inode, the lock is on a file that a later run would
        // never meet; it is dropped with the close below and the loop opens the path again.
        if (lstat(path, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            descriptor = opened;
            return LockOutcome::Held;
        }
        close(opened);
    }
    // The file was replaced on all 16 tries, so other runs must be busy with it.
    return LockOutcome::InUse;
}

void on_stop_requests(void (*handler)(int))
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, handler);
}

int32_t processor_count()
{
    // The affinity mask counts the processors this process is allowed, not those of the machine:
    // limited to 2 of 8, it gives 2.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

void keep_library_work_on_this_thread()
{
    // The system's libimagequant brings OpenMP's library with it; its k-means sums each
    // thread's share in turn, so one thread alone gives the same sums always. Without OpenMP
    // loaded there is nothing to set.
    using SetThreads = void (*)(int);
    // The lookup happens once, but the setting belongs to the calling thread in OpenMP, so it is
    // made again on every call.
    static const auto set_threads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (set_threads != nullptr) set_threads(1);
}

void arguments_as_utf8(int&, char**&)
{
    // The command line arrives as the bytes it was given.
}
