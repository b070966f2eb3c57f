#include "extract/staging.h"

#include "ground/report.h"
#include "ground/system.h"

#include <cstdint>

namespace {

[[noreturn]] void refuse_staging_path()
{
    fatal("Error: %s is not a regular file\n", StagingPath);
}

}  // namespace

void check_staging_path()
{
    FileStatus status;
    if (status_of_path(StagingPath, false, status) && !status.regular) refuse_staging_path();
}

void lock_staging(StagingLock& lock)
{
    int descriptor = -1;
    switch (lock_file(StagingPath, descriptor)) {
    case LockOutcome::Held:
        lock = {descriptor, true};
        return;
    case LockOutcome::Unsupported:
        // A file system without such locks: the run goes on as it would without one.
        lock = {descriptor, false};
        return;
    case LockOutcome::NotRegular:
        refuse_staging_path();
    case LockOutcome::CannotCreate:
        fatal("Error: cannot create %s\n", StagingPath);
    case LockOutcome::InUse:
        break;
    }
    fatal("Error: %s is in use by another run in this folder\n", StagingPath);
}

void create_staging(OutputStream& staging, const StreamMemory& memory, const StagingLock& lock)
{
    // The lock has made the file. Truncating is left to a stale one: on some file systems (ext4)
    // a truncated file is flushed to disk when it is closed, which costs time for nothing here.
    std::FILE* file = stream_on_descriptor(lock.descriptor, "r+b");
    if (file == nullptr) fatal("Error: cannot create %s\n", StagingPath);
    attach_output_stream(staging, file, memory, 0);
    if (!empty_descriptor(descriptor_of(staging.file))) fatal("Error: cannot create %s\n", StagingPath);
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
        !stream_write(staging, texture.pixels, pixel_bytes) ||
        (texture.entry != nullptr &&
         !stream_write(staging, texture.entry, static_cast<std::size_t>(texture.entry_size))))
        fatal("Error: cannot write to %s\n", StagingPath);
}

void close_staging(OutputStream& staging)
{
    if (!close_output_stream(staging)) fatal("Error: cannot write to %s\n", StagingPath);
}

bool read_staged_at(const InputStream& staging, int64_t offset, uint8_t* bytes, std::size_t size)
{
    return read_descriptor_at(staging.descriptor, offset, bytes, size);
}

void remove_staging(InputStream& staging, StagingLock& lock)
{
    staging.descriptor = -1;
    if (!remove_file(StagingPath)) warning("Warning: cannot delete %s\n", StagingPath);
    close_descriptor(lock.descriptor);
    lock = {-1, false};
}
