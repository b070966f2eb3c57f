#include "support/fixtures.h"

#include <gtest/gtest.h>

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

WadFile read_wad(const Bytes& file)
{
    WadFile wad{};
    EXPECT_GE(file.size(), 12u) << "no room for a WAD2 header";
    if (file.size() < 12) return wad;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "WAD2");
    wad.lump_count = get32(file, 4);
    wad.directory_offset = get32(file, 8);
    EXPECT_GE(wad.lump_count, 1);
    EXPECT_EQ(int64_t{wad.directory_offset} + int64_t{wad.lump_count} * 32,
              static_cast<int64_t>(file.size()))
        << "the directory must end the file";
    if (wad.lump_count < 1 || int64_t{wad.directory_offset} + int64_t{wad.lump_count} * 32 !=
                                  static_cast<int64_t>(file.size()))
        return wad;
    int64_t expected_offset = 12;
    for (int32_t i = 0; i < wad.lump_count; ++i) {
        std::size_t at = static_cast<std::size_t>(wad.directory_offset) + 32 * i;
        WadLump lump;
        lump.offset = get32(file, at);
        lump.stored_size = get32(file, at + 4);
        lump.size = get32(file, at + 8);
        lump.type = file[at + 12];
        lump.compression = file[at + 13];
        lump.filler = static_cast<uint16_t>(file[at + 14] | file[at + 15] << 8);
        lump.raw_name.assign(file.begin() + at + 16, file.begin() + at + 32);
        std::size_t n = 0;
        while (n < 16 && lump.raw_name[n] != 0) ++n;
        lump.name.assign(lump.raw_name.begin(), lump.raw_name.begin() + n);
        for (std::size_t z = n; z < 16; ++z) EXPECT_EQ(lump.raw_name[z], 0) << "name padding";
        // Lumps lie back to back between the header and the directory.
        EXPECT_EQ(lump.offset, expected_offset) << "lump " << i;
        EXPECT_EQ(lump.stored_size, lump.size);
        EXPECT_GE(lump.size, 0);
        if (lump.offset != expected_offset || lump.size < 0 ||
            int64_t{lump.offset} + lump.size > wad.directory_offset)
            return wad;
        lump.data.assign(file.begin() + lump.offset, file.begin() + lump.offset + lump.size);
        expected_offset += lump.size;
        wad.lumps.push_back(lump);
    }
    EXPECT_EQ(expected_offset, wad.directory_offset);
    const WadLump& palette = wad.lumps.back();
    EXPECT_EQ(palette.name, "palette");
    EXPECT_EQ(palette.type, 0x40);
    EXPECT_EQ(palette.size, 768);
    for (std::size_t i = 0; i + 1 < wad.lumps.size(); ++i) EXPECT_EQ(wad.lumps[i].type, 0x44);
    return wad;
}

Bytes expected_lump(const std::string& name, int32_t width, int32_t height, const Bytes& levels)
{
    Bytes lump(40, 0);
    std::memcpy(lump.data(), name.data(), std::min<std::size_t>(name.size(), 16));
    put32(lump, 16, width);
    put32(lump, 20, height);
    int32_t offset = 40;
    for (int k = 0; k < 4; ++k) {
        put32(lump, 24 + 4 * k, offset);
        offset += static_cast<int32_t>(level_size(width, height, k));
    }
    lump.insert(lump.end(), levels.begin(), levels.end());
    return lump;
}
