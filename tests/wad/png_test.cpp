// How hard deflate looks for repeats in each PNG, as the zlib header of its data tells (FLEVEL:
// 0 when Huffman codes alone code it, 1 when the search of level 2 or 4 runs).
#include "wad/png.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The FLEVEL of the first IDAT chunk's zlib header, or -1 without one.
int compression_level_flags(const uint8_t* png, std::size_t size)
{
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(png + at + 4, "IDAT", 4) == 0 && length >= 2) return png[at + 9] >> 6;
        at += 12 + length;
    }
    return -1;
}

}  // namespace

TEST(EncodePng, SearchesForRepeatsOnlyWhereTheFirstBytesHaveThem)
{
    struct Case {
        const char* what;
        uint32_t alphabet;  // each byte drawn from this many values; 1: one value throughout
        int thorough;       // the level flags with Deflate::Thorough, then with Deflate::Quick
        int quick;
    };
    // Drawn from 16 values, strings of 3 bytes repeat often and strings of 6 seldom.
    const Case cases[] = {
        {"noise", 256, 0, 0},
        {"16 values", 16, 1, 0},
        {"flat", 1, 1, 1},
    };
    constexpr int32_t Side = 128;
    Palette palette{};
    auto arena = std::make_unique<PngArena>();
    arena->limit = PngArenaSize;
    std::vector<uint8_t> png(png_room(Side, Side));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pixels(Side * Side);
        uint32_t state = 99;
        for (uint8_t& p : pixels) {
            state = state * 1664525u + 1013904223u;
            p = static_cast<uint8_t>((state >> 16) % c.alphabet);
        }
        for (const Deflate effort : {Deflate::Thorough, Deflate::Quick}) {
            const std::size_t size =
                encode_png(*arena, png.data(), png.size(), pixels.data(), Side, Side, palette, false, effort);
            ASSERT_GT(size, 0u);
            EXPECT_EQ(compression_level_flags(png.data(), size), effort == Deflate::Thorough ? c.thorough : c.quick);
        }
    }
}
