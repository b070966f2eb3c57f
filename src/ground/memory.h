// Room for the run's large records, taken once at the start.
#pragma once

#include "ground/report.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using ZeroedPointer = std::unique_ptr<T, FreeMemory>;

// A value-initialised T: every member zero. The bytes come zeroed from the system, so pages of
// capacity that the run never uses are never touched and cost no memory.
template <typename T>
ZeroedPointer<T> allocate_zeroed()
{
    // All-zero bytes are the value-initialised state of such a type, which calloc then creates.
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    void* room = std::calloc(1, sizeof(T));
    if (room == nullptr) fatal("Error: not enough memory\n");
    return ZeroedPointer<T>(static_cast<T*>(room));
}

// Room for a T whose every byte is written before it is read: left as the system gives it.
template <typename T>
std::unique_ptr<T> allocate_for_overwrite()
{
    return std::make_unique_for_overwrite<T>();
}

// Makes every page of `size` bytes at `room` writable memory of the process's own, by a write
// to each that reads nothing first (adding 0 to a byte in one step). A page that is first read
// is given the system's shared page of zeros, and its first write then replaces it: while other
// threads of the run are running, that replacement interrupts each of them (a TLB shootdown,
// which costs the most under a hypervisor). Only for room about to be used.
inline void prepare_for_writing(void* room, std::size_t size)
{
    constexpr std::uintptr_t Page = 4096;  // or a multiple of it: each page is met
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    // Its first byte, then the first of each page that starts within it.
    for (std::uintptr_t at = start; at - start < size; at = (at / Page + 1) * Page)
        std::atomic_ref<unsigned char>(*reinterpret_cast<unsigned char*>(at)).fetch_add(0, std::memory_order_relaxed);
}
