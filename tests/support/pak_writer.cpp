/*
 * Builds game files in memory (textures, archives, maps, PCX and TGA images, palettes) and writes
 * byte vectors to disk. The container builders start from a zeroed header, append the data, and
 * fill in offsets and sizes with put32 as they become known. level_size is the shared rule for the
 * four levels of a texture: the pattern, the offsets in WAL and mip headers and the slices of
 * level_of rest on it, so a change there moves them together. The builders do not check that
 * `levels` or pixel buffers match the width and height given.
 */
#include "support/pak_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cstring>

// Overwrites four bytes already in the vector, low byte first; at() throws when they lie past the
// end, so the buffer must be sized beforehand. The shifts work on an unsigned copy, so -1 is
// stored as four 0xFF bytes.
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

// Each level halves both sides and so has a quarter of the pixels: 64 x 32 gives 2048, 512, 128
// and 32. The product is taken in 64 bits so that large sizes do not overflow.
std::size_t level_size(int32_t width, int32_t height, int level)
{
    return static_cast<std::size_t>(int64_t{width} * height / (int64_t{1} << (2 * level)));
}

Bytes patterned_levels(int32_t width, int32_t height, uint8_t seed, uint8_t step)
{
    std::size_t total = 0;
    for (int k = 0; k < 4; ++k) total += level_size(width, height, k);
    Bytes levels(total);
    // The index runs on through the four levels and the sum wraps at 256: seed 250 with step 3
    // gives 250, 253, 0, 3. A step of 0 fills them with the seed.
    for (std::size_t i = 0; i < total; ++i) levels[i] = static_cast<uint8_t>(seed + i * step);
    return levels;
}

Bytes make_wal(const std::string& name, int32_t width, int32_t height, const Bytes& levels)
{
    Bytes wal(100, 0);
    // A longer name is cut at 32 bytes, and one of 32 bytes has no zero after it.
    std::memcpy(wal.data(), name.data(), std::min<std::size_t>(name.size(), 32));
    put32(wal, 32, width);
    put32(wal, 36, height);
    // Offsets count from the start of the file, the first level right after the 100-byte header:
    // 64 x 64 gives 100, 4196, 5220 and 5476.
    int32_t offset = 100;
    for (int k = 0; k < 4; ++k) {
        put32(wal, 40 + 4 * k, offset);
        offset += static_cast<int32_t>(level_size(width, height, k));
    }
    wal.insert(wal.end(), levels.begin(), levels.end());
    return wal;
}

// Works on a copy, so the caller's texture is unchanged. It must hold the full 100-byte header;
// the fields written here follow the four offsets, which end at byte 56.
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

// The directory comes after the data, so its place is filled in once the members are appended.
// Members of 10 and 20 bytes lie at 12 and 22, with the directory at 42 and 128 bytes long.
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
        // The name has 56 of the entry's 64 bytes; a longer one is cut there so that offset and
        // size keep their places.
        std::memcpy(entry.data(), members[i].name.data(),
                    std::min<std::size_t>(members[i].name.size(), 56));
        put32(entry, 56, offsets[i]);
        put32(entry, 60, static_cast<int32_t>(members[i].data.size()));
        pak.insert(pak.end(), entry.begin(), entry.end());
    }
    return pak;
}

Bytes pcx_header(int32_t width, int32_t height, int planes)
{
    const int32_t line = width + width % 2;
    Bytes pcx(128, 0);
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    // PCX stores the last column and row, not the size: width 320 is stored as 319, bytes 0x3F,
    // 0x01. Bytes 66 and 67 hold the even line length, which the row data must match.
    pcx[8] = static_cast<uint8_t>((width - 1) & 0xFF);
    pcx[9] = static_cast<uint8_t>((width - 1) >> 8);
    pcx[10] = static_cast<uint8_t>((height - 1) & 0xFF);
    pcx[11] = static_cast<uint8_t>((height - 1) >> 8);
    pcx[65] = static_cast<uint8_t>(planes);
    pcx[66] = static_cast<uint8_t>(line & 0xFF);
    pcx[67] = static_cast<uint8_t>(line >> 8);
    return pcx;
}

Bytes make_pcx_image(int32_t width, int32_t height, const Bytes& indices, const Bytes& palette)
{
    const int32_t line = width + width % 2;
    Bytes pcx = pcx_header(width, height, 1);
    for (int32_t y = 0; y < height; ++y) {
        Bytes row(indices.begin() + y * width, indices.begin() + (y + 1) * width);
        if (line > width) row.push_back(0);
        for (std::size_t x = 0; x < row.size();) {
            std::size_t run = 1;
            while (x + run < row.size() && run < 63 && row[x + run] == row[x]) ++run;
            // A count byte is 0xC0 plus the run, whose 6 bits allow at most 63. Three 7s become
            // 0xC3, 0x07; a single 0xC8 needs 0xC1 before it or it would read as a count; a single
            // 5 stands alone. Runs do not cross rows.
            if (run > 1 || (row[x] & 0xC0) == 0xC0) pcx.push_back(static_cast<uint8_t>(0xC0 | run));
            pcx.push_back(row[x]);
            x += run;
        }
    }
    // Readers look for this marker 769 bytes before the end of the file, so the palette must be
    // 768 bytes with nothing after it.
    pcx.push_back(0x0C);
    pcx.insert(pcx.end(), palette.begin(), palette.end());
    return pcx;
}

Bytes make_tga(int32_t width, int32_t height, const Bytes& rgb, bool run_length, int bits, bool top_down)
{
    Bytes tga(18, 0);
    tga[2] = run_length ? 10 : 2;
    tga[12] = static_cast<uint8_t>(width & 0xFF);
    tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height & 0xFF);
    tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = static_cast<uint8_t>(bits);
    tga[17] = static_cast<uint8_t>((top_down ? 0x20 : 0) | (bits == 32 ? 8 : 0));
    const std::size_t depth = static_cast<std::size_t>(bits / 8);
    for (int32_t r = 0; r < height; ++r) {
        const int32_t y = top_down ? r : height - 1 - r;
        std::vector<Bytes> pixels;
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t at = 3 * static_cast<std::size_t>(y * width + x);
            // TGA stores blue first. The input has no alpha, so 32-bit pixels are made opaque.
            Bytes p = {rgb[at + 2], rgb[at + 1], rgb[at]};
            if (depth == 4) p.push_back(255);
            pixels.push_back(p);
        }
        for (std::size_t x = 0; x < pixels.size();) {
            if (!run_length) {
                tga.insert(tga.end(), pixels[x].begin(), pixels[x].end());
                ++x;
                continue;
            }
            // Whole pixels are compared, and a run stops at 128 because the header's low 7 bits
            // hold the run less one: four equal pixels give 0x83 and one pixel.
            std::size_t run = 1;
            while (x + run < pixels.size() && run < 128 && pixels[x + run] == pixels[x]) ++run;
            if (run > 1) {
                tga.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                tga.insert(tga.end(), pixels[x].begin(), pixels[x].end());
            } else {
                tga.push_back(0);  // one raw pixel
                tga.insert(tga.end(), pixels[x].begin(), pixels[x].end());
            }
            x += run;
        }
    }
    return tga;
}

Bytes make_palette_file()
{
    Bytes rgb(768);
    for (int i = 0; i < 256; ++i) {
        // Red is the index itself, so the 256 colours all differ and a colour tells its index: 10
        // gives (10, 245, 5).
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


// Replaces an existing file. A failed open leaves the stream in a failed state in which write does
// nothing, so the one test at the end covers both.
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
    // `most` counts the arguments allowed after the program's name, and the first is required:
    // with most = 2, argc may be 2 or 3. Otherwise the process ends with status 2, distinct from
    // the 1 of a failed write.
    if (argc < 2 || argc > most + 1) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        std::exit(2);
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    return argv[1];
}

Bytes make_mip(const std::string& name, int32_t width, int32_t height, const Bytes& levels,
               const Bytes* palette)
{
    Bytes mip(40, 0);
    std::memcpy(mip.data(), name.data(), std::min<std::size_t>(name.size(), 16));
    put32(mip, 16, width);
    put32(mip, 20, height);
    // Offsets count from the start of the lump, not of the file that will hold it: 16 x 16 gives
    // 40, 296, 360 and 376.
    std::size_t offset = 40;
    for (int k = 0; k < 4; ++k) {
        put32(mip, 24 + 4 * static_cast<std::size_t>(k), static_cast<int32_t>(offset));
        offset += level_size(width, height, k);
    }
    mip.insert(mip.end(), levels.begin(), levels.end());
    // A null palette ends the lump after its levels. Otherwise a 16-bit count, the colours and two
    // zero bytes follow.
    if (palette != nullptr) {
        mip.push_back(0);
        mip.push_back(1);  // 256
        mip.insert(mip.end(), palette->begin(), palette->end());
        mip.push_back(0);
        mip.push_back(0);
    }
    return mip;
}

Bytes make_wad(const char* identification, const std::vector<WadMember>& lumps,
               const std::vector<std::size_t>& data_order, std::size_t gap)
{
    Bytes wad(12, 0);
    std::memcpy(wad.data(), identification, 4);
    put32(wad, 4, static_cast<int32_t>(lumps.size()));
    // `data_order` changes where the data lies, while the directory keeps the order of `lumps`.
    // With lumps of 10 and 20 bytes, order {1, 0} and gap 2, lump 1 lies at 12, lump 0 at 34 and
    // the directory at 46. An index left out of a non-empty order gets offset 0 and no data.
    std::vector<std::size_t> order = data_order;
    if (order.empty())
        for (std::size_t i = 0; i < lumps.size(); ++i) order.push_back(i);
    std::vector<int32_t> offsets(lumps.size(), 0);
    for (const std::size_t i : order) {
        offsets[i] = static_cast<int32_t>(wad.size());
        wad.insert(wad.end(), lumps[i].data.begin(), lumps[i].data.end());
        wad.insert(wad.end(), gap, 0xEE);
    }
    put32(wad, 8, static_cast<int32_t>(wad.size()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        Bytes entry(32, 0);
        put32(entry, 0, offsets[i]);
        // Stored size and real size are equal because the data is not compressed.
        put32(entry, 4, static_cast<int32_t>(lumps[i].data.size()));
        put32(entry, 8, static_cast<int32_t>(lumps[i].data.size()));
        entry[12] = lumps[i].type;
        std::memcpy(entry.data() + 16, lumps[i].name.data(), std::min<std::size_t>(lumps[i].name.size(), 16));
        wad.insert(wad.end(), entry.begin(), entry.end());
    }
    return wad;
}

Bytes make_map(int32_t version, const std::vector<Bytes>& textures)
{
    constexpr std::size_t Header = 4 + 15 * 8;
    Bytes map(Header, 0);
    put32(map, 0, version);
    // Every lump but the textures is empty, at the end of the header.
    for (int lump = 0; lump < 15; ++lump) put32(map, 4 + 8 * static_cast<std::size_t>(lump), static_cast<int32_t>(Header));
    Bytes lump(4 + 4 * textures.size(), 0);
    put32(lump, 0, static_cast<int32_t>(textures.size()));
    for (std::size_t i = 0; i < textures.size(); ++i) {
        // Offsets count from the start of the texture lump, and an empty texture gets -1 and no
        // data. For an empty texture and then a full one the table holds -1 and 12, as the count
        // and two entries take 12 bytes.
        put32(lump, 4 + 4 * i, textures[i].empty() ? -1 : static_cast<int32_t>(lump.size()));
        lump.insert(lump.end(), textures[i].begin(), textures[i].end());
    }
    put32(map, 4 + 8 * 2, static_cast<int32_t>(Header));
    put32(map, 4 + 8 * 2 + 4, static_cast<int32_t>(lump.size()));
    map.insert(map.end(), lump.begin(), lump.end());
    return map;
}

// `start` is where level 0 begins, for example 40 in a lump of make_mip or 100 in a WAL. Level 2
// of a 16 x 16 lump starts at 40 + 256 + 64 = 360 and has 16 bytes. The bytes must reach the end
// of level `k`.
Bytes level_of(const Bytes& bytes, int32_t width, int32_t height, int k, std::size_t start)
{
    std::size_t at = start;
    for (int j = 0; j < k; ++j) at += level_size(width, height, j);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + level_size(width, height, k)));
}
