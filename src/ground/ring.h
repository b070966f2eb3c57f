// Room for things that are made and given up in the same order (textures in flight): a fixed
// span of bytes taken front to back, wrapping to its start, and given back oldest first.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t NoRoom = SIZE_MAX;

struct ByteRing {
    std::size_t size;
    std::size_t head;  // where the next take starts, unless it wraps
    std::size_t tail;  // where the oldest take starts (or ends the room in use)
    int32_t held;      // takes not given back
};

// An empty ring over `size` bytes.
void start_ring(ByteRing& ring, std::size_t size);

// Takes `bytes` (1 or more) contiguous bytes after the newest take, or at the start when they
// do not fit before the end; returns their offset, or NoRoom while older takes hold the room
// (always NoRoom when `bytes` exceeds the ring).
std::size_t ring_take(ByteRing& ring, std::size_t bytes);

// Gives back the oldest take, which ends at `end` (its offset plus its bytes).
void ring_give_back(ByteRing& ring, std::size_t end);
