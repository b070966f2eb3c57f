/*
 * Compares the program's texture checksum with plain loops that take one byte at a time, and with
 * fixed values. Whole textures go through hash_of, which fills a Texture and calls content_hash,
 * while runs of bytes go straight to the checksum functions. The plain loops borrow the program's
 * own table, so only the fixed values would catch a wrong table. Random input has fixed seeds, so
 * a failure repeats.
 */
#include "extract/checksum.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// The checksum exactly as defined: byte by byte down each column.
ContentHash reference_hash(const ChecksumTable& table, const uint8_t* pixels, int width, int height)
{
    uint32_t c = 0xFFFFFFFF;
    // Pixels are stored row by row, so going down a column steps by the width. Swapping the loops
    // would give another hash for any texture whose column order differs from its row order.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) c = table.slice[0][(c ^ pixels[y * width + x]) & 0xFF] ^ (c >> 8);
    return ~c;
}

ContentHash hash_of(int width, int height, const std::vector<uint8_t>& level0)
{
    // Built on the first call and shared by the later ones, since it does not depend on the
    // texture.
    static const ChecksumTable table = build_checksum_table();
    auto texture = std::make_unique<Texture>();
    auto columns = std::make_unique<uint8_t[]>(MaxTexturePixels);
    texture->header.width = width;
    texture->header.height = height;
    std::copy(level0.begin(), level0.end(), texture->pixels);
    return content_hash(table, *texture, columns.get());
}

}  // namespace

TEST(Checksum, TableIsTheProgramsOwnNotTheCommonCrc32)
{
    ChecksumTable table = build_checksum_table();
    EXPECT_EQ(table.slice[0][0], 0u);
    EXPECT_EQ(table.slice[0][1], 0x06233697u);
    EXPECT_NE(table.slice[0][1], 0x77073096u);
}

TEST(Checksum, WorkedHashes)
{
    // With one row, each column is a single pixel, so the bytes are taken in their stored order.
    EXPECT_EQ(hash_of(3, 1, {'a', 'b', 'c'}), 0xFAD63FD4u);
    // Column by column: 01, 03, 02, 04.
    EXPECT_EQ(hash_of(2, 2, {0x01, 0x02, 0x03, 0x04}), 0xF8D42462u);
}

TEST(Checksum, FastPathEqualsTheColumnByColumnDefinition)
{
    const ChecksumTable table = build_checksum_table();
    std::mt19937 random(7);
    const std::pair<int, int> sizes[] = {{1, 1},   {1, 37},   {37, 1},   {16, 16},  {17, 33},
                                         {64, 64}, {256, 240}, {3, 500}, {512, 512}, {250, 7}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        std::vector<uint8_t> level0(static_cast<std::size_t>(width) * height);
        for (auto& p : level0) p = static_cast<uint8_t>(random());
        EXPECT_EQ(hash_of(width, height, level0),
                  reference_hash(table, level0.data(), width, height));
    }
}

TEST(Checksum, EveryPathEqualsOneByteAtATime)
{
    const ChecksumTable table = build_checksum_table();
    ChecksumTable tables_only = table;
    // Turns the folding path off, so the tables are tested through checksum_bytes even on a
    // processor that would otherwise fold.
    tables_only.carryless_multiply = false;
    std::vector<uint8_t> bytes(262144 + 77);
    std::mt19937 random(11);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (std::size_t n : {1000u, 4096u, 61440u, 61441u, 262144u, 262144u + 77u}) sizes.push_back(n);
    for (std::size_t n : sizes) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        // Any start value must work, and the result is not complemented here: these functions
        // carry a running state.
        uint32_t slow = 0x12345678;
        for (std::size_t i = 0; i < n; ++i) slow = table.slice[0][(slow ^ bytes[i]) & 0xFF] ^ (slow >> 8);
        EXPECT_EQ(checksum_bytes_by_table(table, 0x12345678, bytes.data(), n), slow);
        EXPECT_EQ(checksum_bytes(tables_only, 0x12345678, bytes.data(), n), slow);
        // The folding path, where the processor has it.
        EXPECT_EQ(checksum_bytes(table, 0x12345678, bytes.data(), n), slow);
    }
}
