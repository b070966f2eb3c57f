#include "ground/ring.h"

#include <cassert>

void start_ring(ByteRing& ring, std::size_t size)
{
    ring.size = size;
    ring.head = 0;
    ring.tail = 0;
    ring.held = 0;
}

std::size_t ring_take(ByteRing& ring, std::size_t bytes)
{
    assert(bytes >= 1);
    if (bytes > ring.size) return NoRoom;
    if (ring.held == 0) ring.head = ring.tail = 0;
    std::size_t at = NoRoom;
    if (ring.held == 0) {
        at = 0;
    } else if (ring.head > ring.tail) {
        // In use: tail to head. Free: head to the end, then the start to tail.
        if (bytes <= ring.size - ring.head)
            at = ring.head;
        else if (bytes <= ring.tail)
            at = 0;
    } else if (ring.head < ring.tail) {
        // In use: tail to the end (or where the last take before wrapping ended) and the start
        // to head. Free: head to tail.
        if (bytes <= ring.tail - ring.head) at = ring.head;
    }
    // head == tail with takes held: full.
    if (at == NoRoom) return NoRoom;
    ring.head = at + bytes;
    ring.held += 1;
    return at;
}

void ring_give_back(ByteRing& ring, std::size_t end)
{
    assert(ring.held > 0 && end <= ring.size);
    ring.tail = end;
    ring.held -= 1;
}
