#include "support/pak_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cstring>

void put32(Bytes& bytes, std::size_t at, int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

int32_t get32(const Bytes& bytes, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{bytes.at(at + i)} << (8 * i);
    return static_cast<int32_t>(v);
}

std::size_t level_size(int32_t width, int32_t height, int level)
{
    return static_cast<std::size_t>(int64_t{width} * height / (int64_t{1} << (2 * level)));
}

Bytes patterned_levels(int32_t width, int32_t height, uint8_t seed, uint8_t step)
{
    std::size_t total = 0;
    for (int k = 0; k < 4; ++k) total += level_size(width, height, k);
    Bytes levels(total);
    for (std::size_t i = 0; i < total; ++i) levels[i] = static_cast<uint8_t>(seed + i * step);
    return levels;
}

Bytes make_wal(const std::string& name, int32_t width, int32_t height, const Bytes& levels)
{
    Bytes wal(100, 0);
    std::memcpy(wal.data(), name.data(), std::min<std::size_t>(name.size(), 32));
    put32(wal, 32, width);
    put32(wal, 36, height);
    int32_t offset = 100;
    for (int k = 0; k < 4; ++k) {
        put32(wal, 40 + 4 * k, offset);
        offset += static_cast<int32_t>(level_size(width, height, k));
    }
    wal.insert(wal.end(), levels.begin(), levels.end());
    return wal;
}

Bytes with_surface(Bytes wal, const Surface& surface)
{
    std::copy(surface.next.begin(), surface.next.begin() + std::min<std::size_t>(surface.next.size(), 32),
              wal.begin() + 56);
    put32(wal, 88, surface.flags);
    put32(wal, 92, surface.contents);
    put32(wal, 96, surface.value);
    return wal;
}

PakMember wal_member(const std::string& path, const std::string& header_name, int32_t width,
                     int32_t height, uint8_t seed, uint8_t step)
{
    return {path, make_wal(header_name, width, height, patterned_levels(width, height, seed, step))};
}

Bytes make_pak(const std::vector<PakMember>& members)
{
    Bytes pak(12, 0);
    std::memcpy(pak.data(), "PACK", 4);
    std::vector<int32_t> offsets;
    for (const auto& m : members) {
        offsets.push_back(static_cast<int32_t>(pak.size()));
        pak.insert(pak.end(), m.data.begin(), m.data.end());
    }
    put32(pak, 4, static_cast<int32_t>(pak.size()));
    put32(pak, 8, static_cast<int32_t>(64 * members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        Bytes entry(64, 0);
        std::memcpy(entry.data(), members[i].name.data(),
                    std::min<std::size_t>(members[i].name.size(), 56));
        put32(entry, 56, offsets[i]);
        put32(entry, 60, static_cast<int32_t>(members[i].data.size()));
        pak.insert(pak.end(), entry.begin(), entry.end());
    }
    return pak;
}

Bytes make_palette_file()
{
    Bytes rgb(768);
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = static_cast<uint8_t>(i);
        rgb[3 * i + 1] = static_cast<uint8_t>(255 - i);
        rgb[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    return rgb;
}

Bytes palette_file_of(const std::vector<uint8_t>& rgb)
{
    return Bytes(rgb.begin(), rgb.end());
}


bool write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void write_file_or_exit(const std::string& path, const Bytes& bytes)
{
    if (!write_file(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

std::string output_directory(int argc, char** argv, int most, const char* usage)
{
    if (argc < 2 || argc > most + 1) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        std::exit(2);
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    return argv[1];
}
