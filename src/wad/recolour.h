// Re-colouring staged records on their way into the output, through one interface whatever the
// palette stage prepared: pixels copied as staged, mapped through the remap table (two bytes a
// lookup), or dithered. Each level is re-coloured within its w_k x h_k rectangle, which is its
// first w_k * h_k bytes; the bytes beyond, the names, sizes and offsets stay as staged.
#pragma once

#include "formats/wad.h"
#include "palette/recolouring.h"

#include <cstddef>
#include <cstdint>

// The remap table taken two bytes at a time: pairs[a | b << 8] is map[a] | map[b] << 8.
struct PairMap {
    uint16_t pairs[65536];
};

// What re-colouring a record needs: the palette stage's re-colouring, the tables as pairs (the
// light textures' too), and for dithering room for its error rows. Threads that re-colour at
// once share the tables and each has its own scratch.
struct Recolourer {
    const Recolouring& recolouring;
    PairMap& pairs;
    PairMap& light_pairs;
    DitherScratch* scratch;  // set when dithering
    const SourceRecolouring* sources;  // for textures in other palettes than Quake II's; null: copied
};

// The palette a texture's pixels are in (an index into SourcePalettes), and whether it is a
// fence texture, whose colour 255 is a hole.
struct PixelColours {
    int32_t palette;
    bool fence;
};
inline constexpr PixelColours GameColours = {QuakeTwoPalette, false};

// Fills the pair maps from the tables; called once before the first record.
void start_recolouring(const Recolourer& recolourer);

// Does re-colouring change any pixel?
bool recolours(const Recolourer& recolourer);

// Re-colours the levels of a whole width x height record into `out` (the header is the
// caller's); a light texture (`light`) with its fullbrights. `source` and `out` do not overlap,
// or, unless dithering, are the same record (re-coloured in place).
void recolour_record(const Recolourer& recolourer, const uint8_t* source, uint8_t* out,
                     int32_t width, int32_t height, bool light, PixelColours colours = GameColours);
// Re-colours one width x height level of game pixels into `out`, which does not overlap them
// (or, unless dithering, is them).
void recolour_level(const Recolourer& recolourer, const uint8_t* pixels, uint8_t* out,
                    int32_t width, int32_t height, bool light, PixelColours colours = GameColours);

// Where re-colouring stands in a run of staged records that arrives in pieces.
struct RecordCursor {
    uint8_t header[wad::TextureHeaderSize];
    std::size_t header_bytes;  // of the current record's header, gathered so far
    int segment;               // 0 to 7 once the header is complete: level k's rectangle is
                               // segment 2k, the rest of level k segment 2k + 1
    std::size_t segment_left;
    int32_t width;
    int32_t height;
};

// Re-colours the next `size` bytes of staged records in place through the table (never by
// dithering, which needs whole levels). False for a record header that no staged texture has.
bool recolour_stream(const Recolourer& recolourer, RecordCursor& cursor, uint8_t* bytes,
                     std::size_t size);
