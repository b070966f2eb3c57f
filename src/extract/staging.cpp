#include "extract/staging.h"

#include "ground/bytes.h"
#include "ground/report.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool flush_output_stream(OutputStream& stream)
{
    if (!stream.failed && stream.used > 0 &&
        std::fwrite(stream.data, 1, stream.used, stream.file) != stream.used)
        stream.failed = true;
    stream.used = 0;
    return !stream.failed;
}

}  // namespace

void encode_mip_header(const MipTexture& mip, uint8_t (&bytes)[MipHeaderSize])
{
    std::memcpy(bytes, mip.name, LumpNameSize);
    put_le32(bytes + MipWidthAt, mip.width);
    put_le32(bytes + MipHeightAt, mip.height);
    for (int k = 0; k < MipLevels; ++k) put_le32(bytes + MipOffsetsAt + 4 * k, mip.mip_offsets[k]);
}

MipTexture decode_mip_header(const uint8_t (&bytes)[MipHeaderSize])
{
    MipTexture mip;
    std::memcpy(mip.name, bytes, LumpNameSize);
    mip.width = get_le32(bytes + MipWidthAt);
    mip.height = get_le32(bytes + MipHeightAt);
    for (int k = 0; k < MipLevels; ++k) mip.mip_offsets[k] = get_le32(bytes + MipOffsetsAt + 4 * k);
    return mip;
}

int64_t mip_record_size(int32_t width, int32_t height)
{
    int64_t size = MipHeaderSize;
    for (int k = 0; k < MipLevels; ++k) size += mip_level_size(width, height, k);
    return size;
}

StreamMemory allocate_stream_memory()
{
    StreamMemory memory;
    memory.block = std::make_unique_for_overwrite<uint8_t[]>(StreamCapacity + 2 * PageSize);
    auto address = reinterpret_cast<std::uintptr_t>(memory.block.get());
    memory.page = memory.block.get() + (PageSize - address % PageSize) % PageSize;
    return memory;
}

bool open_output_stream(OutputStream& stream, const char* name, const char* mode,
                        const StreamMemory& memory, std::size_t phase)
{
    stream = OutputStream{nullptr, memory.page + phase % PageSize, 0, false};
    stream.file = std::fopen(name, mode);
    if (stream.file == nullptr) return false;
    // The stream does its own buffering: every fwrite goes straight to the file.
    std::setvbuf(stream.file, nullptr, _IONBF, 0);
    return true;
}

uint8_t* stream_space(OutputStream& stream, std::size_t& room)
{
    if (stream.used == StreamCapacity) flush_output_stream(stream);
    room = StreamCapacity - stream.used;
    return stream.failed ? nullptr : stream.data + stream.used;
}

void stream_advance(OutputStream& stream, std::size_t size)
{
    stream.used += size;
}

bool stream_write(OutputStream& stream, const void* bytes, std::size_t size)
{
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        std::size_t room = 0;
        uint8_t* to = stream_space(stream, room);
        if (to == nullptr) return false;
        const std::size_t part = size < room ? size : room;
        std::memcpy(to, from, part);
        stream_advance(stream, part);
        from += part;
        size -= part;
    }
    return !stream.failed;
}

bool close_output_stream(OutputStream& stream)
{
    flush_output_stream(stream);
    if (std::fclose(stream.file) != 0) stream.failed = true;
    stream.file = nullptr;
    return !stream.failed;
}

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

void stage_texture(OutputStream& staging, const char (&name)[LumpNameSize], const Texture& texture)
{
    // The levels follow the 40-byte header directly, so the offsets describe the bytes staged.
    MipTexture mip;
    std::memcpy(mip.name, name, LumpNameSize);
    mip.width = texture.width;
    mip.height = texture.height;
    int64_t offset = MipHeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        mip.mip_offsets[k] = static_cast<int32_t>(offset);
        offset += texture.level_sizes[k];
    }
    const int64_t pixel_bytes = offset - MipHeaderSize;
    uint8_t header[MipHeaderSize];
    encode_mip_header(mip, header);
    if (!stream_write(staging, header, sizeof header) ||
        !stream_write(staging, texture.pixels, static_cast<std::size_t>(pixel_bytes)))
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
