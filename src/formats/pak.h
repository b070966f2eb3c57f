// A PAK archive of Quake and Quake II: a 12-byte header, the members' data, and a directory of
// 64-byte entries anywhere in the file. Integers are signed 32-bit little-endian.
#pragma once

#include "ground/bytes.h"

#include <cstdint>
#include <cstring>

namespace pak {

inline constexpr char Identification[4] = {'P', 'A', 'C', 'K'};

// The header: identification, directory offset, directory length (both in bytes).
inline constexpr int HeaderSize = 12;
inline constexpr int IdentificationAt = 0;
inline constexpr int DirectoryOffsetAt = 4;
inline constexpr int DirectoryLengthAt = 8;
static_assert(DirectoryLengthAt + 4 == HeaderSize);

// A directory entry: the member's path (zero-padded, not terminated when it fills the field),
// its data offset from the start of the archive and its data length.
inline constexpr int EntrySize = 64;
inline constexpr int EntryNameAt = 0;
inline constexpr int EntryNameSize = 56;
inline constexpr int EntryDataOffsetAt = 56;
inline constexpr int EntryDataLengthAt = 60;
static_assert(EntryNameAt + EntryNameSize == EntryDataOffsetAt);
static_assert(EntryDataLengthAt + 4 == EntrySize);

struct Header {
    bool identified;  // the file starts with "PACK"
    int32_t directory_offset;
    int32_t directory_length;
};

inline Header decode_header(const uint8_t (&bytes)[HeaderSize])
{
    return {std::memcmp(bytes + IdentificationAt, Identification, sizeof Identification) == 0,
            get_le32(bytes + DirectoryOffsetAt), get_le32(bytes + DirectoryLengthAt)};
}

inline void encode_header(int32_t directory_offset, int32_t directory_length, uint8_t (&bytes)[HeaderSize])
{
    std::memcpy(bytes + IdentificationAt, Identification, sizeof Identification);
    put_le32(bytes + DirectoryOffsetAt, directory_offset);
    put_le32(bytes + DirectoryLengthAt, directory_length);
}

struct Entry {
    char name[EntryNameSize + 1];  // always terminated
    int32_t data_offset;
    int32_t data_length;
};

// Decodes the EntrySize bytes at `bytes`.
inline Entry decode_entry(const uint8_t* bytes)
{
    Entry entry;
    copy_name_field(entry.name, bytes + EntryNameAt);
    entry.data_offset = get_le32(bytes + EntryDataOffsetAt);
    entry.data_length = get_le32(bytes + EntryDataLengthAt);
    return entry;
}

// The EntrySize bytes of an entry: its path zero-padded (a path of 56 bytes keeps no terminator).
inline void encode_entry(const Entry& entry, uint8_t (&bytes)[EntrySize])
{
    std::memset(bytes, 0, EntrySize);
    std::memcpy(bytes + EntryNameAt, entry.name, strnlen(entry.name, EntryNameSize));
    put_le32(bytes + EntryDataOffsetAt, entry.data_offset);
    put_le32(bytes + EntryDataLengthAt, entry.data_length);
}

}  // namespace pak
