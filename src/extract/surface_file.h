// A Quake II texture's surface description beside its image, as ericw-tools reads it
// ("NAME.wal_json"): a JSON object whose "contents" and "flags" are each a number, a flag's name
// or an array of both (OR'd), "value" a number and "animation" the next frame's name; other
// members are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SurfaceFile {
    int32_t contents;
    int32_t flags;
    int32_t value;
    std::string animation;
};

// Reads the file's fields into `surface` (zero and empty where it has none); false when it is no
// JSON object of such members.
bool read_surface_file(const uint8_t* bytes, std::size_t size, SurfaceFile& surface);
