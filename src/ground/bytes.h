// Little-endian integers and name fields in file bytes, taken and stored byte by byte on any
// host. Every on-disk integer of the program goes through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline int32_t get_le32(const uint8_t* p)
{
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return static_cast<int32_t>(v);
}

inline void put_le32(uint8_t* p, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t get_le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Copies a name field of N - 1 bytes that need not be terminated inside the field; `name` is
// always terminated.
template <std::size_t N>
void copy_name_field(char (&name)[N], const uint8_t* field)
{
    std::size_t length = 0;
    while (length < N - 1 && field[length] != 0) ++length;
    std::memcpy(name, field, length);
    name[length] = '\0';
}
