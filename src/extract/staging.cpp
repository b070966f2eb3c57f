#include "extract/staging.h"

#include "ground/report.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void refuse_staging_path()
{
    fatal("Error: %s is not a regular file\n", StagingPath);
}

// A new stream on the staging file's descriptor, from its start.
std::FILE* reopen_staging(int descriptor, const char* mode)
{
    const int copy = lseek(descriptor, 0, SEEK_SET) == 0 ? dup(descriptor) : -1;
    std::FILE* file = copy >= 0 ? fdopen(copy, mode) : nullptr;
    if (file == nullptr && copy >= 0) close(copy);
    return file;
}

}  // namespace

void check_staging_path()
{
    struct stat status;
    if (lstat(StagingPath, &status) == 0 && !S_ISREG(status.st_mode)) refuse_staging_path();
}

void lock_staging(StagingLock& lock)
{
    // Another run may delete the file between our open and our lock and create a new one: the
    // lock counts only when it is held on the file that the name still names. The file is
    // opened without following a link and without waiting on a fifo.
    constexpr int Attempts = 16;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int descriptor =
            open(StagingPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (descriptor < 0 && (errno == ELOOP || errno == EISDIR)) refuse_staging_path();
        if (descriptor < 0) fatal("Error: cannot create %s\n", StagingPath);
        struct stat held;
        if (fstat(descriptor, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(descriptor);
            refuse_staging_path();
        }
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                close(descriptor);
                break;
            }
            // A file system without such locks: the run goes on as it would without one.
            lock = {descriptor, false};
            return;
        }
        struct stat named;
        if (lstat(StagingPath, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            lock = {descriptor, true};
            return;
        }
        close(descriptor);
    }
    fatal("Error: %s is in use by another run in this folder\n", StagingPath);
}

void create_staging(OutputStream& staging, const StreamMemory& memory, const StagingLock& lock)
{
    // The lock has made the file. Truncating is left to a stale one: on some file systems (ext4)
    // a truncated file is flushed to disk when it is closed, which costs time for nothing here.
    std::FILE* file = reopen_staging(lock.descriptor, "r+b");
    if (file == nullptr) fatal("Error: cannot create %s\n", StagingPath);
    attach_output_stream(staging, file, memory, 0);
    struct stat status;
    if (fstat(fileno(staging.file), &status) != 0 ||
        (status.st_size > 0 && ftruncate(fileno(staging.file), 0) != 0))
        fatal("Error: cannot create %s\n", StagingPath);
}

void stage_texture(OutputStream& staging, const char (&name)[wad::LumpNameSize],
                   const Texture& texture)
{
    // The levels follow the 40-byte header directly, so the offsets describe the bytes staged.
    const int32_t width = texture.header.width;
    const int32_t height = texture.header.height;
    uint8_t header[wad::TextureHeaderSize];
    wad::encode_mip_header(wad::mip_header_of(name, width, height), header);
    const auto pixel_bytes = static_cast<std::size_t>(mip_levels_size(width, height));
    if (!stream_write(staging, header, sizeof header) ||
        !stream_write(staging, texture.pixels, pixel_bytes))
        fatal("Error: cannot write to %s\n", StagingPath);
}

void close_staging(OutputStream& staging)
{
    if (!close_output_stream(staging)) fatal("Error: cannot write to %s\n", StagingPath);
}

bool read_staged_at(const InputStream& staging, int64_t offset, uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = pread(staging.descriptor, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

void remove_staging(InputStream& staging, StagingLock& lock)
{
    staging.descriptor = -1;
    if (std::remove(StagingPath) != 0) warning("Warning: cannot delete %s\n", StagingPath);
    close(lock.descriptor);
    lock = {-1, false};
}
