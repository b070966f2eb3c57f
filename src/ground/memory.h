// Room for the run's large records, taken once at the start.
#pragma once

#include "ground/report.h"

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
