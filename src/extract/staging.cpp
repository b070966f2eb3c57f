#include "extract/staging.h"

#include "ground/report.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

void lock_staging(StagingLock& lock)
{
    // Another run may delete the file between our open and our lock and create a new one: the
    // lock counts only when it is held on the file that the name still names.
    constexpr int Attempts = 16;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const int descriptor = open(StagingPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor < 0) fatal("Error: cannot create %s\n", StagingPath);
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(descriptor);
            if (error == EWOULDBLOCK) break;
            // A file system without such locks: the run goes on as it would without one.
            lock.descriptor = -1;
            return;
        }
        struct stat held;
        struct stat named;
        if (fstat(descriptor, &held) == 0 && stat(StagingPath, &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock.descriptor = descriptor;
            return;
        }
        close(descriptor);
    }
    fatal("Error: %s is in use by another run in this folder\n", StagingPath);
}

void create_staging(OutputStream& staging, const StreamMemory& memory)
{
    // The lock has made the file. Truncating is left to a stale one: on some file systems (ext4)
    // a truncated file is flushed to disk when it is closed, which costs time for nothing here.
    if (!open_output_stream(staging, StagingPath, "r+b", memory, 0))
        fatal("Error: cannot create %s\n", StagingPath);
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

void open_staging_for_reading(InputStream& staging)
{
    staging.file = std::fopen(StagingPath, "rb");
    if (staging.file == nullptr) fatal("Error: cannot read from %s\n", StagingPath);
    // Reads go straight into the caller's buffer.
    std::setvbuf(staging.file, nullptr, _IONBF, 0);
}

bool read_staged(InputStream& staging, uint8_t* bytes, std::size_t size)
{
    return std::fread(bytes, 1, size, staging.file) == size;
}

void remove_staging(InputStream& staging, StagingLock& lock)
{
    std::fclose(staging.file);
    staging.file = nullptr;
    if (std::remove(StagingPath) != 0) warning("Warning: cannot delete %s\n", StagingPath);
    if (lock.descriptor >= 0) close(lock.descriptor);
    lock.descriptor = -1;
}
