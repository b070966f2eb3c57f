/*
 * Reads the textures held in WAD2, WAD3 and BSP files and hands each to a visitor. read_container
 * tells the kind by the first four bytes, sets up a ContainerRead and lets read_wad or read_map
 * walk the directory; both cut out each texture's bytes with part_of and give them to read_mip.
 * One Texture is filled again and again, so a visitor must be done with it when it returns. A bad
 * texture is skipped and the walk goes on, while a directory that cannot be read ends it, with the
 * textures visited so far standing.
 */
#include "extract/mip_reader.h"

#include "formats/bsp.h"
#include "formats/texture_file.h"
#include "formats/wad.h"
#include "ground/report.h"
#include "ground/text.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes an entry holds.
int64_t entry_size(const EntrySource& source)
{
    // An entry lies either in a file, bounded by limit, or in memory, bounded by size.
    return source.file != nullptr ? source.limit : static_cast<int64_t>(source.size);
}

// `length` bytes of an entry from `offset` on, as an entry of its own; empty where they lie
// outside it.
EntrySource part_of(const EntrySource& source, int64_t offset, int64_t length)
{
    // The part is a view of the same file or memory, with no bytes copied, and parts can be cut
    // from parts.
    EntrySource part = source;
    const int64_t size = entry_size(source);
    const int64_t start = std::clamp<int64_t>(offset, 0, size);
    // Of an entry of 100 bytes, offset 80 and length 50 give bytes 80 to 99. Offset 200 is clamped
    // to 100 and gives an empty part, as does a negative offset or length. Reads of a part thus
    // stay inside the entry, whatever numbers a directory holds.
    const int64_t end = offset < 0 || length < 0 ? start : std::min(size, start + length);
    if (source.file != nullptr) {
        part.base = source.base + start;
        part.limit = end - start;
    } else {
        part.bytes = source.bytes + start;
        part.size = static_cast<std::size_t>(end - start);
    }
    return part;
}

// What the textures of one file share.
struct ContainerRead {
    const ArchiveEntry& container;
    SourcePalettes& palettes;
    // Shared by all the textures of the container; read_mip overwrites it each time.
    Texture& texture;
    bool multiples_of_16;
    const TextureVisitor& visit;
    SourceGame game;
    bool own_palettes;  // each texture carries its palette after its levels
    // read_wad replaces it when a WAD2 brings its own palette, so this must happen before the
    // first texture is read.
    int32_t palette;    // otherwise the palette they are in
};

void warn_directory_cut_short(const char* shown)
{
    warning("Warning: directory of %s is cut short, walk stopped\n", shown);
}

// "PATH:NAME", cut to MaxEntryPathLength characters.
void joined(char (&out)[MaxEntryPathLength + 1], const char* path, const char* name)
{
    // "a.wad" and "WALL" give "a.wad:WALL". When the path alone fills the room, the colon is left
    // out and the last copy has no characters left to take.
    std::size_t n = copy_cut(out, path, MaxEntryPathLength);
    if (n < MaxEntryPathLength) {
        out[n++] = ':';
        out[n] = '\0';
    }
    copy_cut(out + n, name, MaxEntryPathLength - n);
}

// The texture "CONTAINER:NAME" as the walk names it.
void name_entry(const ArchiveEntry& container, const char* name, ArchiveEntry& entry)
{
    joined(entry.name, container.name, name);
    joined(entry.shown, container.shown, name);
    // Lets a reader of the entry find where the container's path ends and the texture's name
    // begins.
    entry.container_length = static_cast<int32_t>(strnlen(container.name, MaxEntryPathLength));
    entry.path_leaves = false;  // its path below an output is made of its names
}

// The palette a texture carries after its levels (a 16-bit count of at most 256 colours, then
// the colours); false when it cannot be read in full.
bool read_own_palette(const EntrySource& part, const Texture& texture, uint8_t (&colours)[PaletteBytes])
{
    // The palette follows the smallest level directly, so the offsets and sizes of the levels must
    // be set before this is called; read_mip calls it only after read_levels has succeeded.
    const int64_t at = int64_t{texture.header.mip_offsets[MipLevels - 1]} + texture.level_sizes[MipLevels - 1];
    uint8_t count_bytes[wad::ColourCountSize];
    if (!read_entry(part, at, count_bytes, sizeof count_bytes)) return false;
    const int32_t count = get_le16(count_bytes);
    if (count < 1 || count > PaletteColors) return false;
    // Colours beyond the count stay black: with a count of 16, 48 bytes are read and the rest
    // remain 0.
    std::memset(colours, 0, sizeof colours);
    return read_entry(part, at + wad::ColourCountSize, colours, static_cast<std::size_t>(count) * 3);
}

// Reads the mip texture at the start of `part` (a lump, or a map's texture up to the end of
// its lump) named `name`, and visits it. False for a map texture whose pixels the map does not
// hold (its level offsets 0).
bool read_mip(ContainerRead& r, const EntrySource& part, const char* name, bool in_map)
{
    ArchiveEntry entry;
    name_entry(r.container, name, entry);
    uint8_t bytes[wad::TextureHeaderSize];
    // Textures skipped with a warning return true as well; false is kept for those the map does
    // not hold, which read_map counts and reports together.
    if (!read_entry(part, 0, bytes, sizeof bytes)) {
        warning("Warning: cannot read texture %s, skipped\n", entry.shown);
        return true;
    }
    const wad::MipTexture mip = wad::decode_mip_header(bytes);
    if (in_map && mip.mip_offsets[0] == 0) return false;
    Texture& texture = r.texture;
    // The size is tested before read_levels puts any pixels into the shared texture.
    if (!texture_size_taken(entry.shown, mip.width, mip.height, r.multiples_of_16)) return true;
    // Clears what the texture before left in fields that a mip header does not set.
    texture.header = wal::Header{};
    copy_cut(texture.header.name, name, wad::LumpNameSize);
    texture.header.width = mip.width;
    texture.header.height = mip.height;
    for (int k = 0; k < MipLevels; ++k) texture.header.mip_offsets[k] = mip.mip_offsets[k];
    texture.game = r.game;
    // A first value, replaced below when the texture carries its own palette.
    texture.palette = r.palette;
    if (!read_levels(part, entry.shown, texture)) return true;
    if (r.own_palettes) {
        uint8_t colours[PaletteBytes];
        if (!read_own_palette(part, texture, colours)) {
            warning("Warning: cannot read texture %s, skipped\n", entry.shown);
            return true;
        }
        texture.palette = add_source_palette(r.palettes, colours);
        if (texture.palette < 0) {
            warning("Warning: more than %d palettes, texture %s skipped\n", MaxSourcePalettes, entry.shown);
            return true;
        }
    }
    r.visit(entry, texture);
    return true;
}

// A name field of 16 bytes up to its first zero byte.
void field_name(const char* field, char (&name)[wad::LumpNameSize + 1])
{
    // A name of 16 characters has no zero byte in its field, hence the bound here and the extra
    // place for the zero in name.
    const std::size_t n = strnlen(field, wad::LumpNameSize);
    std::memcpy(name, field, n);
    name[n] = '\0';
}

// Returns how many lumps of the texture type the directory lists, those skipped later included.
int32_t read_wad(ContainerRead& r, const EntrySource& source, const wad::Header& header)
{
    const char* shown = r.container.shown;
    const uint8_t type = header.format == wad::Format::Wad2 ? wad::LumpTypeTexture : wad::LumpTypeTextureWithPalette;
    const auto entry_at = [&](int32_t i, wad::LumpEntry& lump) {
        uint8_t bytes[wad::EntrySize];
        // Entries are read one at a time at 64-bit offsets, so a huge lump_count neither reserves
        // memory nor overflows the position.
        if (!read_entry(source, int64_t{header.directory_offset} + int64_t{i} * wad::EntrySize, bytes, sizeof bytes))
            return false;
        lump = wad::decode_lump_entry(bytes);
        return true;
    };
    // A WAD2's textures are in its palette lump's colours, when it has one.
    wad::LumpEntry lump;
    if (header.format == wad::Format::Wad2) {
        // A pass of its own, as the palette lump may stand after the textures in the directory.
        // The first one that can be read is taken; if the list of palettes is full, the earlier
        // palette stays. A directory cut short gets no warning here, because the loop below meets
        // the same spot.
        for (int32_t i = 0; i < header.lump_count && entry_at(i, lump); ++i) {
            uint8_t colours[PaletteBytes];
            if (lump.type != wad::LumpTypePalette || lump.size < wad::PaletteLumpSize ||
                !read_entry(source, lump.data_offset, colours, sizeof colours))
                continue;
            const int32_t p = add_source_palette(r.palettes, colours);
            if (p >= 0) r.palette = p;
            break;
        }
    }
    int32_t found = 0;
    for (int32_t i = 0; i < header.lump_count; ++i) {
        if (!entry_at(i, lump)) {
            warn_directory_cut_short(shown);
            break;
        }
        if (lump.type != type) continue;
        stop_if_interrupted();
        ++found;
        char name[wad::LumpNameSize + 1];
        field_name(lump.name, name);
        read_mip(r, part_of(source, lump.data_offset, lump.stored_size), name, false);
    }
    return found;
}

// Returns the number of textures listed, those not held in the map included.
int32_t read_map(ContainerRead& r, const EntrySource& source, const uint8_t (&header)[bsp::HeaderSize])
{
    const char* shown = r.container.shown;
    const bsp::Lump lump = bsp::decode_lump(header, bsp::TexturesLump);
    const EntrySource textures = part_of(source, lump.offset, lump.length);
    if (lump.length == 0) return 0;  // a map without textures
    uint8_t count_bytes[bsp::TextureCountSize];
    if (!read_entry(textures, 0, count_bytes, sizeof count_bytes)) {
        warn_directory_cut_short(shown);
        return 0;
    }
    const int32_t count = get_le32(count_bytes);
    int32_t found = 0;
    int32_t not_held = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t offset_bytes[bsp::TextureOffsetSize];
        // The table of offsets follows the count. A count larger than the lump has room for ends
        // here with one warning, since the read falls outside the part.
        if (!read_entry(textures, bsp::TextureCountSize + int64_t{i} * bsp::TextureOffsetSize, offset_bytes,
                        sizeof offset_bytes)) {
            warn_directory_cut_short(shown);
            break;
        }
        stop_if_interrupted();
        ++found;
        const int32_t offset = get_le32(offset_bytes);
        if (offset == bsp::TextureNotHeld) {
            ++not_held;
            continue;
        }
        // Offsets count from the start of the lump, and a texture's length is not stored, so the
        // part runs to the lump's end: offset 600 in a lump of 1000 bytes leaves 400. Any other
        // negative offset gives an empty part, which read_mip reports as unreadable.
        const EntrySource part = part_of(textures, offset, int64_t{lump.length} - offset);
        uint8_t name_field[wad::LumpNameSize] = {};
        // The name is read before the rest so that read_mip's warnings can show it. A part that is
        // too short leaves zeros, and so a shorter or empty name.
        read_entry_upto(part, 0, name_field, sizeof name_field);
        char name[wad::LumpNameSize + 1];
        field_name(reinterpret_cast<const char*>(name_field), name);
        if (!read_mip(r, part, name, true)) ++not_held;
    }
    if (not_held > 0)
        warning("Warning: %d textures of %s are not held in the map, skipped\n", not_held, shown);
    return found;
}

}  // namespace

// Goes by the name alone, in either case of letters; read_container then goes by the content, so a
// WAD named .bsp is still read as a WAD.
bool is_container_entry(const char* name)
{
    return ends_with_folded(name, ".wad") || ends_with_folded(name, ".bsp");
}

int32_t read_container(const EntrySource& source, const ArchiveEntry& container,
                       SourcePalettes& palettes, Texture& texture, bool multiples_of_16,
                       const TextureVisitor& visit)
{
    // Zeroed so that a file shorter than four bytes is still compared against defined values.
    uint8_t first[4] = {};
    read_entry_upto(source, 0, first, sizeof first);
    const ContainerKind kind = container_kind(first);
    const bool quake1 = kind == ContainerKind::Wad2 || kind == ContainerKind::Quake1Map;
    // Quake 1 textures share one palette, and the others bring their own. QuakeOnePalette is set
    // for both, but read_mip replaces it for each texture with its own palette.
    ContainerRead r{container, palettes, texture, multiples_of_16, visit,
                    quake1 ? SourceGame::Quake1 : SourceGame::HalfLife, !quake1, QuakeOnePalette};
    if (kind == ContainerKind::None) {
        warning("Warning: %s is not a WAD2, WAD3 or BSP file, skipped\n", container.shown);
        return 0;
    }
    if (kind == ContainerKind::Wad2 || kind == ContainerKind::Wad3) {
        uint8_t bytes[wad::HeaderSize];
        wad::Header header;
        if (!read_entry(source, 0, bytes, sizeof bytes) || !wad::decode_header(bytes, header)) {
            warn_directory_cut_short(container.shown);
            return 0;
        }
        return read_wad(r, source, header);
    }
    uint8_t header[bsp::HeaderSize];
    if (!read_entry(source, 0, header, sizeof header)) {
        warn_directory_cut_short(container.shown);
        return 0;
    }
    return read_map(r, source, header);
}
