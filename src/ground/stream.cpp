/*
 * Collects output in a caller-supplied buffer and hands it to the file in large unbuffered writes.
 * Callers either copy bytes in or ask for free space, fill it and then advance the count. A failed
 * write sticks: later flushes write nothing and requests for space return null. Buffered bytes
 * reach the file only on a flush, so success is known only once closing returns true.
 */
#include "ground/stream.h"

#include "ground/system.h"

#include <cstring>

namespace {

bool flush_output_stream(OutputStream& stream)
{
    if (!stream.failed && stream.used > 0 &&
        std::fwrite(stream.data, 1, stream.used, stream.file) != stream.used)
        stream.failed = true;
    // Emptied even after a failure, so the free room computed from it stays valid.
    stream.used = 0;
    return !stream.failed;
}

}  // namespace

StreamMemory allocate_stream_memory()
{
    StreamMemory memory;
    memory.block = std::make_unique_for_overwrite<uint8_t[]>(StreamCapacity + 2 * PageSize);
    auto address = reinterpret_cast<std::uintptr_t>(memory.block.get());
    // Moves up to the next page boundary: an address 16 bytes past one advances 4080, an aligned
    // one 0. This shift and the phase are each at most 4095, so the two extra pages cover both.
    memory.page = memory.block.get() + (PageSize - address % PageSize) % PageSize;
    return memory;
}

bool open_output_stream(OutputStream& stream, const char* name, const char* mode,
                        const StreamMemory& memory, std::size_t phase)
{
    std::FILE* file = open_file(name, mode);
    if (file == nullptr) return false;
    attach_output_stream(stream, file, memory, phase);
    return true;
}

void attach_output_stream(OutputStream& stream, std::FILE* file, const StreamMemory& memory,
                          std::size_t phase)
{
    stream = OutputStream{file, memory.page + phase % PageSize, 0, false};
    // The stream does its own buffering: every fwrite goes straight to the file.
    std::setvbuf(stream.file, nullptr, _IONBF, 0);
}

uint8_t* stream_space(OutputStream& stream, std::size_t& room)
{
    if (stream.used == StreamCapacity) flush_output_stream(stream);
    room = StreamCapacity - stream.used;
    return stream.failed ? nullptr : stream.data + stream.used;
}

uint8_t* stream_space_for(OutputStream& stream, std::size_t size)
{
    if (StreamCapacity - stream.used < size) flush_output_stream(stream);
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
        // With an empty buffer, 300000 bytes go in as 262144, then a flush, then 37856.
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

