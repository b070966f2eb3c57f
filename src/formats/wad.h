// A WAD2 file of Quake 1 textures, or a WAD3 file of Half-Life's: a 12-byte header, the lumps back
// to back, and a directory of 32-byte entries, one per lump. Texture lumps (and the records of
// the staging file) are a 40-byte header followed by the four mip levels (formats/mip.h); a
// WAD2 file carries one palette lump, a WAD3 texture lump its own palette after its levels.
// Integers are signed 32-bit little-endian unless marked otherwise.
#pragma once

#include "formats/mip.h"
#include "ground/bytes.h"

#include <cstdint>
#include <cstring>

namespace wad {

// The header: identification, lump count, directory offset.
inline constexpr int HeaderSize = 12;
inline constexpr int IdentificationAt = 0;
inline constexpr int LumpCountAt = 4;
inline constexpr int DirectoryOffsetAt = 8;
static_assert(DirectoryOffsetAt + 4 == HeaderSize);
inline constexpr char Wad2Identification[4] = {'W', 'A', 'D', '2'};
inline constexpr char Wad3Identification[4] = {'W', 'A', 'D', '3'};

enum class Format : uint8_t { Wad2, Wad3 };

// A lump name: zero-padded, not terminated when it fills the field.
inline constexpr int LumpNameSize = 16;

// A directory entry.
inline constexpr int EntrySize = 32;
inline constexpr int EntryDataOffsetAt = 0;  // from the start of the file
inline constexpr int EntryStoredSizeAt = 4;
inline constexpr int EntrySizeAt = 8;
inline constexpr int EntryTypeAt = 12;         // one byte
inline constexpr int EntryCompressionAt = 13;  // one byte, 0
inline constexpr int EntryFillerAt = 14;       // 16 bits, 0
inline constexpr int EntryNameAt = 16;
static_assert(EntryNameAt + LumpNameSize == EntrySize);

inline constexpr uint8_t LumpTypePalette = 0x40;  // '@'
inline constexpr uint8_t LumpTypeTexture = 0x44;  // 'D'
inline constexpr uint8_t LumpTypeTextureWithPalette = 0x43;  // 'C', in WAD3 files

// The palette lump: 256 colours of red, green, blue.
inline constexpr int PaletteLumpSize = 768;
inline constexpr const char* PaletteLumpName = "palette";

// What a WAD3 texture lump holds after its levels: a 16-bit colour count (256), the palette,
// and two bytes of zero padding.
inline constexpr int ColourCountSize = 2;
inline constexpr int PalettePaddingSize = 2;
inline constexpr int PaletteTrailerSize = ColourCountSize + PaletteLumpSize + PalettePaddingSize;
static_assert(PaletteTrailerSize == 772);

// A texture lump's header.
inline constexpr int TextureHeaderSize = 40;
inline constexpr int TextureNameAt = 0;
inline constexpr int TextureWidthAt = 16;
inline constexpr int TextureHeightAt = 20;
inline constexpr int TextureMipOffsetsAt = 24;  // four offsets from the start of the lump
static_assert(TextureNameAt + LumpNameSize == TextureWidthAt);
static_assert(TextureMipOffsetsAt + 4 * MipLevels == TextureHeaderSize);

struct Header {
    Format format;
    int32_t lump_count;
    int32_t directory_offset;
};

inline void encode_header(const Header& header, uint8_t (&bytes)[HeaderSize])
{
    std::memcpy(bytes + IdentificationAt,
                header.format == Format::Wad2 ? Wad2Identification : Wad3Identification, 4);
    put_le32(bytes + LumpCountAt, header.lump_count);
    put_le32(bytes + DirectoryOffsetAt, header.directory_offset);
}

// The header of a file that starts with "WAD2" or "WAD3"; false for any other file.
inline bool decode_header(const uint8_t (&bytes)[HeaderSize], Header& header)
{
    if (std::memcmp(bytes + IdentificationAt, Wad2Identification, 4) == 0)
        header.format = Format::Wad2;
    else if (std::memcmp(bytes + IdentificationAt, Wad3Identification, 4) == 0)
        header.format = Format::Wad3;
    else
        return false;
    header.lump_count = get_le32(bytes + LumpCountAt);
    header.directory_offset = get_le32(bytes + DirectoryOffsetAt);
    return true;
}

struct LumpEntry {
    int32_t data_offset;
    int32_t stored_size;
    int32_t size;
    uint8_t type;
    uint8_t compression;
    uint16_t filler;
    char name[LumpNameSize];  // zero-padded, no terminator when 16 characters long
};

inline void encode_lump_entry(const LumpEntry& entry, uint8_t (&bytes)[EntrySize])
{
    put_le32(bytes + EntryDataOffsetAt, entry.data_offset);
    put_le32(bytes + EntryStoredSizeAt, entry.stored_size);
    put_le32(bytes + EntrySizeAt, entry.size);
    bytes[EntryTypeAt] = entry.type;
    bytes[EntryCompressionAt] = entry.compression;
    put_le16(bytes + EntryFillerAt, entry.filler);
    std::memcpy(bytes + EntryNameAt, entry.name, LumpNameSize);
}

inline LumpEntry decode_lump_entry(const uint8_t (&bytes)[EntrySize])
{
    LumpEntry entry;
    entry.data_offset = get_le32(bytes + EntryDataOffsetAt);
    entry.stored_size = get_le32(bytes + EntryStoredSizeAt);
    entry.size = get_le32(bytes + EntrySizeAt);
    entry.type = bytes[EntryTypeAt];
    entry.compression = bytes[EntryCompressionAt];
    entry.filler = get_le16(bytes + EntryFillerAt);
    std::memcpy(entry.name, bytes + EntryNameAt, LumpNameSize);
    return entry;
}

struct MipTexture {
    char name[LumpNameSize];  // zero-padded, no terminator when 16 characters long
    int32_t width;
    int32_t height;
    int32_t mip_offsets[MipLevels];
};

inline void encode_mip_header(const MipTexture& mip, uint8_t (&bytes)[TextureHeaderSize])
{
    std::memcpy(bytes + TextureNameAt, mip.name, LumpNameSize);
    put_le32(bytes + TextureWidthAt, mip.width);
    put_le32(bytes + TextureHeightAt, mip.height);
    for (int k = 0; k < MipLevels; ++k) put_le32(bytes + TextureMipOffsetsAt + 4 * k, mip.mip_offsets[k]);
}

inline MipTexture decode_mip_header(const uint8_t* bytes)
{
    MipTexture mip;
    std::memcpy(mip.name, bytes + TextureNameAt, LumpNameSize);
    mip.width = get_le32(bytes + TextureWidthAt);
    mip.height = get_le32(bytes + TextureHeightAt);
    for (int k = 0; k < MipLevels; ++k) mip.mip_offsets[k] = get_le32(bytes + TextureMipOffsetsAt + 4 * k);
    return mip;
}

// The header of a width x height texture lump whose levels follow it directly.
inline MipTexture mip_header_of(const char (&name)[LumpNameSize], int32_t width, int32_t height)
{
    MipTexture mip;
    std::memcpy(mip.name, name, LumpNameSize);
    mip.width = width;
    mip.height = height;
    int64_t offset = TextureHeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        mip.mip_offsets[k] = static_cast<int32_t>(offset);
        offset += mip_level_size(width, height, k);
    }
    return mip;
}

// A Quake 1 sky texture: 256 x 128, its right half the far layer, its left half the near layer,
// in which colour 0 is see-through.
inline constexpr int32_t SkyWidth = 256;
inline constexpr int32_t SkyHeight = 128;
inline constexpr int32_t SkyFarSide = 128;  // the far layer is square
inline constexpr int32_t SkyFarPixels = SkyFarSide * SkyFarSide;

// The far layer of a sky rebuilt at 256 x 128 from a texture of another size: its level 0
// (width x height pixels) resampled to SkyFarSide x SkyFarSide by nearest pixel.
inline void sample_far_layer(const uint8_t* level0, int32_t width, int32_t height,
                             uint8_t (&far)[SkyFarPixels])
{
    // Pixel (x, y) of the layer is pixel (x * width / 128, y * height / 128) of level 0; a row
    // sampled from the same row as the one before is a copy of it.
    int64_t columns[SkyFarSide];
    for (int32_t x = 0; x < SkyFarSide; ++x) columns[x] = int64_t{x} * width / SkyFarSide;
    int64_t previous = -1;
    for (int32_t y = 0; y < SkyFarSide; ++y) {
        const int64_t source = int64_t{y} * height / SkyFarSide;
        uint8_t* out = far + y * SkyFarSide;
        if (source == previous) {
            std::memcpy(out, out - SkyFarSide, SkyFarSide);
            continue;
        }
        previous = source;
        const uint8_t* row = level0 + source * width;
        for (int32_t x = 0; x < SkyFarSide; ++x) out[x] = row[columns[x]];
    }
}

// Bytes of a texture lump for a width x height texture: header plus four levels.
inline int64_t texture_lump_size(int32_t width, int32_t height)
{
    return TextureHeaderSize + mip_levels_size(width, height);
}

}  // namespace wad
