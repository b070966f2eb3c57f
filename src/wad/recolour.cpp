/*
 * Changes the palette indices of staged textures, by table or by dithering, or copies them.
 * start_recolouring has to fill the pair maps before any table mapping. After that, whole records
 * go through recolour_record, which hands each level to recolour_level, while records that arrive
 * in pieces go through recolour_stream, whose cursor carries the position from one call to the
 * next. Textures in other palettes branch off to tables or dithering of their own.
 */
#include "wad/recolour.h"

#include "extract/wal_reader.h"

#include <cassert>
#include <cstring>

namespace {

// Writes map[b] for each of `size` bytes b at `bytes` to `out` (which may be `bytes`).
void map_bytes(const uint8_t* bytes, uint8_t* out, std::size_t size, const PairMap& map)
{
    // Sixteen bytes a step, two per lookup. Each pair keeps its place in its word, so this holds
    // whatever the host's byte order.
    const uint16_t* pairs = map.pairs;
    // The top pair needs no mask, as the shift leaves just 16 bits.
    auto mapped = [pairs](uint64_t word) {
        return uint64_t{pairs[word & 0xFFFF]} | uint64_t{pairs[(word >> 16) & 0xFFFF]} << 16 |
               uint64_t{pairs[(word >> 32) & 0xFFFF]} << 32 | uint64_t{pairs[word >> 48]} << 48;
    };
    std::size_t i = 0;
    // Both words are loaded before either is stored, and memcpy allows any alignment, so mapping
    // in place works from any address.
    for (; i + 16 <= size; i += 16) {
        uint64_t low;
        uint64_t high;
        std::memcpy(&low, bytes + i, 8);
        std::memcpy(&high, bytes + i + 8, 8);
        low = mapped(low);
        high = mapped(high);
        std::memcpy(out + i, &low, 8);
        std::memcpy(out + i + 8, &high, 8);
    }
    // pairs[b] holds map[b] in its low byte.
    for (; i < size; ++i) out[i] = static_cast<uint8_t>(pairs[bytes[i]]);
}

// Segment 5, for example, has k = 2 and is odd: it is what level 2 holds after its rectangle.
std::size_t segment_size(const RecordCursor& cursor, int segment)
{
    const int k = segment / 2;
    const auto rectangle = static_cast<std::size_t>(cursor.width >> k) *
                           static_cast<std::size_t>(cursor.height >> k);
    if (segment % 2 == 0) return rectangle;
    return static_cast<std::size_t>(mip_level_size(cursor.width, cursor.height, k)) - rectangle;
}

// Moves the cursor to the next segment that holds bytes, or back to a header after the last.
void next_segment(RecordCursor& cursor, int segment)
{
    // Empty segments are passed over, such as the remainder of a level that is exactly its
    // rectangle. Called with the number after the last segment, the loop does not run and the
    // cursor goes back to gathering a header.
    for (; segment < 2 * MipLevels; ++segment) {
        cursor.segment_left = segment_size(cursor, segment);
        if (cursor.segment_left > 0) {
            cursor.segment = segment;
            return;
        }
    }
    cursor.header_bytes = 0;
}

// With map[1] = 7 and map[2] = 9, pairs[0x0201] becomes 0x0907: each byte is mapped on its own and
// keeps its place.
void fill_pairs(const RemapTable& table, PairMap& pairs)
{
    // The low 8 bits of each table entry replace the pixel.
    uint8_t map[PaletteColors];
    for (int i = 0; i < PaletteColors; ++i) map[i] = static_cast<uint8_t>(table.index[i]);
    for (uint32_t i = 0; i < 65536; ++i)
        pairs.pairs[i] = static_cast<uint16_t>(map[i & 0xFF] | map[i >> 8] << 8);
}

}  // namespace

void start_recolouring(const Recolourer& r)
{
    if (r.recolouring.kind == RecolourKind::Copy) return;
    fill_pairs(r.recolouring.table, r.pairs);
    // Without light re-colouring the light pairs stay unfilled; recolour_level tests the same flag
    // before it uses them.
    if (r.recolouring.light) fill_pairs(r.recolouring.light_table, r.light_pairs);
}

bool recolours(const Recolourer& r)
{
    return r.recolouring.kind != RecolourKind::Copy;
}

namespace {

// A level of a texture in another palette than Quake II's, re-coloured by its own table, or
// dithered from its own colours with its holes kept.
void recolour_source_level(const Recolourer& r, const uint8_t* pixels, uint8_t* out, int32_t width,
                           int32_t height, PixelColours colours, std::size_t size)
{
    const SourceRecolouring& sources = *r.sources;
    const int32_t p = colours.palette;
    // Each source palette may be marked for plain copying, whatever the kind of re-colouring.
    if (sources.copy[p]) {
        if (out != pixels) std::memcpy(out, pixels, size);
        return;
    }
    const uint8_t* table = colours.fence ? sources.fence_table[p] : sources.table[p];
    // An empty level ends here too, so the dithering below has at least one pixel to work on.
    if (sources.kind == RecolourKind::Table || size == 0) {
        for (std::size_t i = 0; i < size; ++i) out[i] = table[pixels[i]];
        return;
    }
    // Dithering needs the source pixels intact, also for the pass over the holes after it, so it
    // cannot work in place.
    assert(r.scratch != nullptr && out != pixels);
    DitherScratch& scratch = *r.scratch;
    // The prepared source colours stay in the scratch until a texture in another palette comes, so
    // runs of textures in one palette prepare them once. Threads can do this without locks because
    // each has its own scratch.
    if (scratch.source_palette != p) {
        prepare_dither_source(*r.recolouring.ditherer, source_palette(*sources.palettes, p), scratch.source);
        scratch.source_palette = p;
    }
    // Maps colour 255 to itself, and is passed on for fence textures only. Afterwards, a pixel of
    // colour 12 that dithering turned into 255 takes the fence table's entry for 12 instead, so
    // that no new hole appears.
    FullbrightColours holes{};
    holes.fullbright[PaletteColors - 1] = colours.fence;
    holes.index[PaletteColors - 1] = PaletteColors - 1;
    dither_level(*r.recolouring.ditherer, scratch, pixels, out, width, height, colours.fence ? &holes : nullptr,
                 &scratch.source);
    // Colour 255 stays the holes' alone, whatever the candidates.
    if (colours.fence)
        for (std::size_t i = 0; i < size; ++i)
            if (out[i] == PaletteColors - 1 && pixels[i] != PaletteColors - 1) out[i] = table[pixels[i]];
}

}  // namespace

void recolour_level(const Recolourer& r, const uint8_t* pixels, uint8_t* out, int32_t width,
                    int32_t height, bool light, PixelColours colours)
{
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    assert(size <= static_cast<std::size_t>(MaxTexturePixels));
    // Textures in other palettes leave here, before `light` is looked at: fullbrights apply only
    // to pixels in Quake II's palette.
    if (colours.palette != QuakeTwoPalette) {
        if (r.sources != nullptr)
            recolour_source_level(r, pixels, out, width, height, colours, size);
        else if (out != pixels)
            std::memcpy(out, pixels, size);
        return;
    }
    // A light texture is treated as one only when the palette stage prepared light tables or
    // fullbrights.
    light = light && r.recolouring.light;
    switch (r.recolouring.kind) {
    case RecolourKind::Copy:
        if (out != pixels) std::memcpy(out, pixels, size);
        return;
    case RecolourKind::Table: map_bytes(pixels, out, size, light ? r.light_pairs : r.pairs); return;
    case RecolourKind::Dither:
        // A small side can shift down to 0 at the higher levels, as 4 >> 3 does, which leaves
        // nothing to dither.
        if (size == 0) return;
        assert(r.scratch != nullptr);
        dither_level(*r.recolouring.ditherer, *r.scratch, pixels, out, width, height,
                     light ? &r.recolouring.fullbrights : nullptr);
        return;
    }
}

void recolour_record(const Recolourer& r, const uint8_t* source, uint8_t* out, int32_t width,
                     int32_t height, bool light, PixelColours colours)
{
    // The header is skipped and not copied, so a caller with a separate `out` has to write it, as
    // make_lump does.
    std::size_t at = wad::TextureHeaderSize;
    for (int k = 0; k < MipLevels; ++k) {
        const int32_t w = width >> k;
        const int32_t h = height >> k;
        const auto level = static_cast<std::size_t>(mip_level_size(width, height, k));
        const auto rectangle = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        recolour_level(r, source + at, out + at, w, h, light, colours);
        // What a level holds beyond its rectangle stays as staged.
        if (out != source) std::memcpy(out + at + rectangle, source + at + rectangle, level - rectangle);
        // Steps by the stored size of the level, not by its rectangle; otherwise the next level
        // would be read from the wrong place.
        at += level;
    }
}

// The cursor has to start with header_bytes at 0, at the start of a record. Pieces may end
// anywhere, even inside a header. The plain pair map serves every record here, so textures that
// need fullbrights or a source palette's table have to go through recolour_record.
bool recolour_stream(const Recolourer& r, RecordCursor& cursor, uint8_t* bytes, std::size_t size)
{
    assert(r.recolouring.kind == RecolourKind::Table);
    while (size > 0) {
        if (cursor.header_bytes < wad::TextureHeaderSize) {
            std::size_t part = wad::TextureHeaderSize - cursor.header_bytes;
            if (part > size) part = size;
            // The header is only copied aside, since its fields may be split between calls; the
            // bytes in the stream stay unchanged.
            std::memcpy(cursor.header + cursor.header_bytes, bytes, part);
            cursor.header_bytes += part;
            bytes += part;
            size -= part;
            if (cursor.header_bytes == wad::TextureHeaderSize) {
                const wad::MipTexture mip = wad::decode_mip_header(cursor.header);
                // The segment sizes come from these two sides, so an unsupported size would lose
                // the place of every later record. The run cannot be continued after false.
                if (!texture_size_supported(mip.width, mip.height)) return false;
                cursor.width = mip.width;
                cursor.height = mip.height;
                next_segment(cursor, 0);
            }
            continue;
        }
        // With 100 bytes left in the segment and 60 in the piece, 60 are handled now and the next
        // call resumes with 40 left.
        std::size_t part = cursor.segment_left < size ? cursor.segment_left : size;
        // Odd segments pass through unchanged. A piece may begin at an odd byte, because the pairs
        // map each byte independently of its neighbour.
        if (cursor.segment % 2 == 0) map_bytes(bytes, bytes, part, r.pairs);
        bytes += part;
        size -= part;
        cursor.segment_left -= part;
        if (cursor.segment_left == 0) next_segment(cursor, cursor.segment + 1);
    }
    return true;
}
