// Each file layout against bytes built by the fixtures, and each record through its writer and
// its reader.
#include "formats/pak.h"
#include "formats/rgb_palette.h"
#include "formats/pcx.h"
#include "formats/wad.h"
#include "formats/wal.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the byte-level codecs for PAK, WAL, WAD, palette and PCX data, one format group per test.
// PAK and WAL are only decoded here, so their input comes from fixture builders and the expected
// offsets are worked out by hand. WAD records and the palette are also encoded, which lets their
// bytes be compared before or after the trip back. The tests share no state, and names that fill
// their whole field probe the missing terminator.
TEST(Formats, PakHeaderAndEntryAsTheFixtureWritesThem)
{
    const std::string name(56, 'n');  // fills its field: no terminator
    const Bytes pak = make_pak({{"a.wal", Bytes(7, 1)}, {name, Bytes(3, 2)}});
    uint8_t header_bytes[pak::HeaderSize];
    std::memcpy(header_bytes, pak.data(), sizeof header_bytes);
    const pak::Header header = pak::decode_header(header_bytes);
    EXPECT_TRUE(header.identified);
    // The directory follows the 12-byte header and both members' data, so it starts at 22, and
    // each of its entries takes 64 bytes.
    EXPECT_EQ(header.directory_offset, 12 + 7 + 3);
    EXPECT_EQ(header.directory_length, 2 * 64);

    const pak::Entry first = pak::decode_entry(pak.data() + header.directory_offset);
    EXPECT_STREQ(first.name, "a.wal");
    EXPECT_EQ(first.data_offset, 12);
    EXPECT_EQ(first.data_length, 7);
    const pak::Entry second = pak::decode_entry(pak.data() + header.directory_offset + 64);
    // Building a string from the name needs a terminator, which the 56 full bytes in the file
    // cannot supply; the decoded entry must add it.
    EXPECT_EQ(std::string(second.name), name);
    EXPECT_EQ(second.data_offset, 19);
    EXPECT_EQ(second.data_length, 3);

    // One letter in the wrong case is enough to lose the identification.
    header_bytes[0] = 'p';
    EXPECT_FALSE(pak::decode_header(header_bytes).identified);
}

TEST(Formats, WalHeaderAsTheFixtureWritesIt)
{
    Bytes wal = make_wal(std::string(32, 'w'), 16, 8, patterned_levels(16, 8, 1));
    // Nine bytes leave out the terminator, so the comparison below relies on the fixture having
    // zeros after them.
    std::memcpy(wal.data() + 56, "e1u1/next", 9);
    put32(wal, 88, 0x11);
    put32(wal, 92, -2);
    put32(wal, 96, 300);
    uint8_t bytes[wal::HeaderSize];
    std::memcpy(bytes, wal.data(), sizeof bytes);
    const wal::Header header = wal::decode_header(bytes);
    EXPECT_EQ(std::string(header.name), std::string(32, 'w'));
    EXPECT_EQ(header.width, 16);
    EXPECT_EQ(header.height, 8);
    // Each level has a quarter of the pixels before it: 100 + 128 = 228, then + 32 = 260, then + 8
    // = 268.
    const int32_t offsets[4] = {100, 228, 260, 268};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(header.mip_offsets[k], offsets[k]);
    EXPECT_STREQ(header.animation_name, "e1u1/next");
    EXPECT_EQ(header.flags, 0x11);
    EXPECT_EQ(header.contents, -2);
    EXPECT_EQ(header.value, 300);
}

TEST(Formats, WadRecordsRoundTrip)
{
    uint8_t header[wad::HeaderSize];
    wad::encode_header({wad::Format::Wad2, 3, 28060}, header);
    // Integers are stored low byte first: 28060 is 0x6D9C, hence 9C 6D 00 00.
    EXPECT_EQ(Bytes(header, header + 12), (Bytes{'W', 'A', 'D', '2', 3, 0, 0, 0, 0x9C, 0x6D, 0, 0}));
    wad::encode_header({wad::Format::Wad3, 2, 12}, header);
    EXPECT_EQ(Bytes(header, header + 12), (Bytes{'W', 'A', 'D', '3', 2, 0, 0, 0, 12, 0, 0, 0}));

    wad::LumpEntry entry{};
    entry.data_offset = 5492;
    entry.stored_size = entry.size = -21800;
    entry.type = wad::LumpTypeTexture;
    entry.compression = 1;
    entry.filler = 0xBEEF;
    // All 16 bytes are used and no terminator is copied, which is why the name is compared with
    // memcmp below.
    std::memcpy(entry.name, "abcdefghijklmnop", 16);
    uint8_t entry_bytes[wad::EntrySize];
    wad::encode_lump_entry(entry, entry_bytes);
    EXPECT_EQ(entry_bytes[12], 0x44);
    EXPECT_EQ(entry_bytes[14], 0xEF);
    EXPECT_EQ(entry_bytes[15], 0xBE);
    const wad::LumpEntry back = wad::decode_lump_entry(entry_bytes);
    EXPECT_EQ(back.data_offset, entry.data_offset);
    EXPECT_EQ(back.stored_size, entry.stored_size);
    EXPECT_EQ(back.size, entry.size);
    EXPECT_EQ(back.type, entry.type);
    EXPECT_EQ(back.compression, entry.compression);
    EXPECT_EQ(back.filler, entry.filler);
    EXPECT_EQ(std::memcmp(back.name, entry.name, 16), 0);

    // A texture lump's header as the fixture expects it.
    const char name[wad::LumpNameSize] = "crate";
    uint8_t mip_bytes[wad::TextureHeaderSize];
    wad::encode_mip_header(wad::mip_header_of(name, 12, 6), mip_bytes);
    const Bytes expected = expected_lump("crate", 12, 6, {});
    EXPECT_EQ(Bytes(mip_bytes, mip_bytes + 40), expected);
    const wad::MipTexture mip = wad::decode_mip_header(mip_bytes);
    EXPECT_EQ(mip.width, 12);
    EXPECT_EQ(mip.height, 6);
    // Smaller levels are sized from the pixel count, rounded down: 72 / 4 = 18, 72 / 16 = 4, 72 /
    // 64 = 1. Multiplying halved sides would give 3 × 1 = 3 for the third level and shift the last
    // offset.
    EXPECT_EQ(mip.mip_offsets[3], 40 + 72 + 18 + 4);
    EXPECT_EQ(wad::texture_lump_size(12, 6), 40 + 72 + 18 + 4 + 1);
    EXPECT_EQ(wad::texture_lump_size(512, 512), 348200);
}

TEST(Formats, PaletteAndPcxTrailer)
{
    const Bytes bytes = make_palette_file();
    const Palette palette = decode_palette(bytes.data());
    EXPECT_EQ(palette.entries[10].red, 10);
    EXPECT_EQ(palette.entries[10].green, 245);
    EXPECT_EQ(palette.entries[10].blue, 5);
    uint8_t again[PaletteBytes];
    encode_palette(palette, again);
    EXPECT_EQ(Bytes(again, again + 768), bytes);

    Bytes trailer = {0x0C};
    trailer.insert(trailer.end(), bytes.begin(), bytes.end());
    // 897 is the smallest size that fits: a 128-byte PCX header plus this 769-byte trailer, the
    // marker and 768 colour bytes.
    EXPECT_TRUE(pcx::has_palette(897, 0x0A, trailer.data()));
    EXPECT_FALSE(pcx::has_palette(896, 0x0A, trailer.data()));
    EXPECT_FALSE(pcx::has_palette(897, 0x0B, trailer.data()));
    // Size and first byte are valid again here, so the marker alone causes the refusal.
    trailer[0] = 0x0B;
    EXPECT_FALSE(pcx::has_palette(897, 0x0A, trailer.data()));
}
