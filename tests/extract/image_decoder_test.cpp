// The image decoders, on images built in code: every PNG colour type and depth, interlaced and
// with tRNS; JPEG in grey and colour, baseline and progressive; the TGA types and origins; BMP of
// 8, 24 and 32 bits; GIF's first frame; PCX of 8 and 24 bits; and damaged files.
#include "extract/image_decoder.h"
#include "support/image_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int32_t W = 5;  // odd sides, so that rows of packed samples end inside a byte
// Three rows also leave an interlaced PNG with an empty pass: the third of the seven passes starts
// at row 4, while the second, which starts at column 4, holds a single pixel. A decoder must skip
// the empty pass without reading a row for it.
constexpr int32_t H = 3;

// Holds copies, so a result stays valid after the next decode. The pixel vectors remain empty when
// decoding fails, and the indices also when the image has no palette.
struct Decoded {
    bool ok;
    DecodedImage image;
    Bytes rgba;
    Bytes indices;
    std::string reason;
};

Decoded decode(const Bytes& bytes)
{
    // One room serves all the tests, and the next decode overwrites it, which is why the results
    // are copied out below.
    static const auto room = std::make_unique<ImageRoom>();
    Decoded d{};
    char reason[ImageReasonSize];
    d.ok = decode_image(bytes.data(), bytes.size(), *room, d.image, reason);
    d.reason = reason;
    if (d.ok) {
        const auto pixels = static_cast<std::size_t>(d.image.width) * static_cast<std::size_t>(d.image.height);
        // Four bytes a pixel, rows without padding: the 5 x 3 images give 60 bytes. The length
        // comes from the decoded sides, so a wrong size also shows up as a mismatch in the
        // comparisons.
        d.rgba.assign(room->rgba, room->rgba + 4 * pixels);
        if (d.image.paletted) d.indices.assign(room->indices, room->indices + pixels);
    }
    return d;
}

// Packs samples of `bits` bits (below 8) into rows, most significant first, as PNG stores them.
Bytes pack(const std::vector<int>& samples, int bits, int32_t per_row)
{
    Bytes out;
    // The number of samples must be a multiple of per_row; the division drops an incomplete last
    // row.
    for (std::size_t r = 0; r < samples.size() / static_cast<std::size_t>(per_row); ++r) {
        int used = 0;
        uint8_t byte = 0;
        for (int32_t x = 0; x < per_row; ++x) {
            // The first sample goes to the top of the byte. With 2 bits, the samples 3, 0, 1, 2
            // are shifted by 6, 4, 2 and 0 and give 0xC6.
            byte = static_cast<uint8_t>(byte | samples[r * static_cast<std::size_t>(per_row) + static_cast<std::size_t>(x)]
                                                   << (8 - bits - used));
            used += bits;
            // Depths of 1, 2 and 4 divide 8, so the count lands on 8 exactly and no sample
            // straddles two bytes.
            if (used == 8) {
                out.push_back(byte);
                byte = 0;
                used = 0;
            }
        }
        // A row does not share its last byte with the next one: five 1-bit samples take one byte
        // whose three low bits stay zero.
        if (used > 0) out.push_back(byte);
    }
    return out;
}

// The channels follow different formulas, so swapped channels show: entry 1 is 7, 254, 9. Red
// wraps from entry 37 on (259 becomes 3), but green differs for each of up to 256 entries, which
// keeps the colours distinct.
Bytes palette_of(int count)
{
    Bytes palette;
    for (int i = 0; i < count; ++i)
        palette.insert(palette.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2 + 9)});
    return palette;
}

}  // namespace

TEST(ImageDecoder, PngOfEveryColourTypeAndDepthInterlacedOrNot)
{
    // Rows and expected pixels are the same in both rounds: make_png does the interlacing, and the
    // decoder has to bring the pixels back into plain order.
    for (const bool interlaced : {false, true}) {
        // Grey of 1, 2, 4, 8 and 16 bits: each sample spread over 0 to 255 as its depth scales.
        for (const int bits : {1, 2, 4, 8, 16}) {
            SCOPED_TRACE("grey " + std::to_string(bits) + (interlaced ? " interlaced" : ""));
            // Capped at 255 for 16 bits, because those samples are written below as one byte
            // twice.
            const int top = (1 << std::min(bits, 8)) - 1;
            std::vector<int> samples;
            Bytes expected;
            for (int i = 0; i < W * H; ++i) {
                // 3 has no factor in common with a power of two, so the steps run through the
                // values before repeating: 0, 3, 2, 1 with 2 bits.
                const int s = (i * 3) % (top + 1);
                samples.push_back(s);
                // Exact for each depth, as 1, 3, 15 and 255 all divide 255: the 2-bit sample 2
                // becomes 170.
                const auto v = static_cast<uint8_t>(s * 255 / top);
                expected.insert(expected.end(), {v, v, v, 255});
            }
            Bytes rows;
            if (bits == 16) {
                for (const int s : samples) rows.insert(rows.end(), {static_cast<uint8_t>(s), static_cast<uint8_t>(s)});  // s * 257
            } else if (bits == 8) {
                for (const int s : samples) rows.push_back(static_cast<uint8_t>(s));
            } else {
                rows = pack(samples, bits, W);
            }
            // Colour type 0 is grey. Even at 1 bit it must not be reported as paletted.
            const Decoded d = decode(make_png(W, H, 0, bits, rows, interlaced));
            ASSERT_TRUE(d.ok) << d.reason;
            EXPECT_EQ(d.image.kind, ImageKind::Png);
            EXPECT_FALSE(d.image.paletted);
            EXPECT_EQ(d.rgba, expected);
        }
        // Palettes of 1, 2, 4 and 8 bits, shorter than 256, with tRNS for the first entries.
        for (const int bits : {1, 2, 4, 8}) {
            SCOPED_TRACE("palette " + std::to_string(bits));
            // Gives palettes of 2, 4, 16 and 200 colours. The 200 checks that the size comes from
            // the file's palette and not from the depth.
            const int count = std::min(1 << bits, 200);
            const Bytes palette = palette_of(count);
            // PNG lets tRNS be shorter than the palette. Entry 0 becomes clear and entry 1 half
            // clear; the entries after them stay at 255.
            const Bytes alphas = {0, 128};
            std::vector<int> samples;
            Bytes indices;
            Bytes expected;
            for (int i = 0; i < W * H; ++i) {
                // The first pixel has index 1 at each depth, so a translucent entry is in use. At
                // 8 bits the indices run from 1 to 71 and never reach 0: there the alpha of 128
                // alone must mark the image as translucent.
                const int s = (i * 5 + 1) % count;
                samples.push_back(s);
                indices.push_back(static_cast<uint8_t>(s));
                const auto at = static_cast<std::size_t>(3 * s);
                expected.insert(expected.end(), {palette[at], palette[at + 1], palette[at + 2],
                                                 static_cast<uint8_t>(s < 2 ? alphas[static_cast<std::size_t>(s)] : 255)});
            }
            const Bytes rows = bits == 8 ? indices : pack(samples, bits, W);
            const Decoded d = decode(make_png(W, H, 3, bits, rows, interlaced, palette, alphas));
            ASSERT_TRUE(d.ok) << d.reason;
            EXPECT_TRUE(d.image.paletted);
            EXPECT_EQ(d.image.palette_size, count);
            // Indices come back as stored, not spread over 0 to 255 as grey samples are: a 2-bit
            // index 3 stays 3.
            EXPECT_EQ(d.indices, indices);
            EXPECT_EQ(d.rgba, expected);
            EXPECT_TRUE(d.image.translucent);
        }
        // RGB, grey with alpha and RGBA, of 8 and 16 bits; RGB with a tRNS colour.
        for (const int bits : {8, 16}) {
            for (const int type : {2, 4, 6}) {
                SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(bits) + " bits");
                // PNG's type 2 is RGB, 4 is grey with alpha and 6 is RGBA.
                const int channels = type == 2 ? 3 : type == 4 ? 2 : 4;
                Bytes rows;
                Bytes expected;
                for (int i = 0; i < W * H; ++i) {
                    uint8_t v[4];
                    // The step of 60 keeps a pixel's channels apart: pixel 1 is 17, 77, 137, 197.
                    // Later sums wrap at 256, which does no harm, as the same bytes go into the
                    // expectation.
                    for (int c = 0; c < channels; ++c) v[c] = static_cast<uint8_t>(i * 17 + c * 60);
                    for (int c = 0; c < channels; ++c) {
                        rows.push_back(v[c]);
                        if (bits == 16) rows.push_back(v[c]);  // v * 257, which scales back to v
                    }
                    if (type == 2) expected.insert(expected.end(), {v[0], v[1], v[2], 255});
                    if (type == 4) expected.insert(expected.end(), {v[0], v[0], v[0], v[1]});
                    if (type == 6) expected.insert(expected.end(), {v[0], v[1], v[2], v[3]});
                }
                const Decoded d = decode(make_png(W, H, type, bits, rows, interlaced));
                ASSERT_TRUE(d.ok) << d.reason;
                EXPECT_EQ(d.rgba, expected);
            }
        }
    }
    // RGB with one colour made see-through by tRNS.
    const Bytes rows = {10, 20, 30, 1, 2, 3, 10, 20, 30, 4, 5, 6};
    // For RGB, tRNS holds one colour as three 16-bit numbers, high byte first, even when samples
    // have 8 bits. Pixels 0 and 2 match it in all three channels and get alpha 0; their colour is
    // kept.
    const Decoded d = decode(make_png(2, 2, 2, 8, rows, false, {}, {0, 10, 0, 20, 0, 30}));
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.rgba, (Bytes{10, 20, 30, 0, 1, 2, 3, 255, 10, 20, 30, 0, 4, 5, 6, 255}));
    EXPECT_TRUE(d.image.translucent);
}

TEST(ImageDecoder, JpegInGreyAndColourBaselineAndProgressive)
{
    // Blocks of one colour each, 8 x 8 on the transform's grid: they come back within a few
    // steps of what went in.
    constexpr int32_t Side = 16;
    const uint8_t colours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {128, 128, 128}};
    for (const bool grey : {false, true})
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE(std::string(grey ? "grey" : "colour") + (progressive ? ", progressive" : ""));
            Bytes pixels;
            for (int32_t y = 0; y < Side; ++y)
                for (int32_t x = 0; x < Side; ++x) {
                    // The quadrant picks the colour: x = 9, y = 3 gives 0 * 2 + 1, the second one.
                    // A grey image uses only the first number of each, so its blocks are 200, 20,
                    // 30 and 128.
                    const uint8_t* c = colours[(y / 8) * 2 + x / 8];
                    if (grey)
                        pixels.push_back(c[0]);
                    else
                        pixels.insert(pixels.end(), c, c + 3);
                }
            const Decoded d = decode(make_jpeg(Side, Side, pixels, grey, progressive));
            ASSERT_TRUE(d.ok) << d.reason;
            EXPECT_EQ(d.image.kind, ImageKind::Jpeg);
            // Stops the test here on a wrong size, since the loop below indexes 1024 bytes without
            // checking.
            ASSERT_EQ(d.rgba.size(), 4u * Side * Side);
            for (int32_t i = 0; i < Side * Side; ++i) {
                for (int c = 0; c < 3; ++c) {
                    // A grey source has one sample a pixel, expected in all three channels; a
                    // colour source has three.
                    const int want = grey ? pixels[static_cast<std::size_t>(i)] : pixels[3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(c)];
                    EXPECT_NEAR(d.rgba[4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(c)], want, 4) << i;
                }
                // JPEG carries no alpha, so this is compared exactly, unlike the lossy colours.
                EXPECT_EQ(d.rgba[4 * static_cast<std::size_t>(i) + 3], 255);
            }
        }
}

TEST(ImageDecoder, TgaOfEachTypeAndOrigin)
{
    Bytes map;
    // The map is handed over as red, green, blue, while the true-colour pixels below are built in
    // TGA's stored order, blue first.
    for (int i = 0; i < 8; ++i) map.insert(map.end(), {static_cast<uint8_t>(30 * i), static_cast<uint8_t>(200 - i), 7});
    Bytes indices;
    Bytes bgr;
    Bytes bgra;
    Bytes grey;
    Bytes expected_mapped;
    Bytes expected_rgb;
    Bytes expected_rgba;
    Bytes expected_grey;
    for (int i = 0; i < W * H; ++i) {
        const auto v = static_cast<uint8_t>(i * 13);
        indices.push_back(static_cast<uint8_t>(i % 8));
        const std::size_t m = 3 * static_cast<std::size_t>(i % 8);
        expected_mapped.insert(expected_mapped.end(), {map[m], map[m + 1], map[m + 2], 255});
        // Pixel 1 has v = 13: it is stored as 15, 14, 13 and expected as 13, 14, 15. The largest v
        // is 182, so adding 2 does not wrap.
        bgr.insert(bgr.end(), {static_cast<uint8_t>(v + 2), static_cast<uint8_t>(v + 1), v});
        expected_rgb.insert(expected_rgb.end(), {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), 255});
        bgra.insert(bgra.end(), {static_cast<uint8_t>(v + 2), static_cast<uint8_t>(v + 1), v, static_cast<uint8_t>(255 - v)});
        expected_rgba.insert(expected_rgba.end(), {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), static_cast<uint8_t>(255 - v)});
        grey.push_back(v);
        expected_grey.insert(expected_grey.end(), {v, v, v, 255});
    }
    struct Row {
        int type;
        int bits;
        const Bytes* pixels;
        const Bytes* expected;
    };
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, so each pair shares its pixels
    // and its expectation.
    const Row rows[] = {{1, 8, &indices, &expected_mapped}, {9, 8, &indices, &expected_mapped},
                        {2, 24, &bgr, &expected_rgb},       {10, 24, &bgr, &expected_rgb},
                        {2, 32, &bgra, &expected_rgba},     {10, 32, &bgra, &expected_rgba},
                        {3, 8, &grey, &expected_grey},      {11, 8, &grey, &expected_grey}};
    for (const Row& row : rows)
        for (const bool top_down : {false, true})
            for (const bool right_to_left : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(row.type) + ", " + std::to_string(row.bits) + " bits" +
                             (top_down ? ", from the top" : "") + (right_to_left ? ", from the right" : ""));
                // Pixels and expectation keep one order for all four origins: make_tga_image
                // stores them as the origin asks, and the decoder must turn them back to top-left
                // first. Only the mapped types, 1 and 9, get a colour map.
                const Decoded d = decode(make_tga_image(row.type, W, H, row.bits, *row.pixels, top_down, right_to_left,
                                                        row.type == 1 || row.type == 9 ? map : Bytes{}));
                ASSERT_TRUE(d.ok) << d.reason;
                EXPECT_EQ(d.image.kind, ImageKind::Tga);
                EXPECT_EQ(d.rgba, *row.expected);
            }
}

TEST(ImageDecoder, BmpGifAndPcxWithTheirPalettes)
{
    const Bytes palette = palette_of(256);
    Bytes indices;
    Bytes expected;
    Bytes rgb;
    Bytes rgba;
    for (int i = 0; i < W * H; ++i) {
        // The indices run from 3 to 157 without a repeat, so any misplaced pixel changes the
        // result.
        const auto k = static_cast<uint8_t>(i * 11 + 3);
        indices.push_back(k);
        const std::size_t at = 3 * std::size_t{k};
        expected.insert(expected.end(), {palette[at], palette[at + 1], palette[at + 2], 255});
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)});
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i),
                                 static_cast<uint8_t>(255 - i)});
    }
    struct Row {
        const char* what;
        Bytes file;
        ImageKind kind;
        bool paletted;
        Bytes rgba;
    };
    Bytes opaque_rgb;
    // The 24-bit files have no alpha, so their pixels are expected opaque; the 32-bit BMP must
    // keep its own, 255 - i.
    for (std::size_t i = 0; i < rgb.size(); i += 3) opaque_rgb.insert(opaque_rgb.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    // Only the alpha of the GIF's transparent index changes. indices[4] is 47 and occurs once, so
    // one pixel becomes clear and keeps its palette colour.
    Bytes see_through = expected;
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (indices[i] == indices[4]) see_through[4 * i + 3] = 0;
    const Row rows[] = {
        {"BMP 8", make_bmp(W, H, 8, indices, palette), ImageKind::Bmp, true, expected},
        {"BMP 24", make_bmp(W, H, 24, rgb), ImageKind::Bmp, false, opaque_rgb},
        {"BMP 32", make_bmp(W, H, 32, rgba), ImageKind::Bmp, false, rgba},
        {"GIF", make_gif(W, H, indices, palette), ImageKind::Gif, true, expected},
        {"GIF with a see-through index", make_gif(W, H, indices, palette, indices[4]), ImageKind::Gif, true, see_through},
        {"PCX 8", make_pcx_image(W, H, indices, palette), ImageKind::Pcx, true, expected},
        {"PCX 24", make_pcx_true_colour(W, H, rgb), ImageKind::Pcx, false, opaque_rgb},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Decoded d = decode(row.file);
        ASSERT_TRUE(d.ok) << d.reason;
        EXPECT_EQ(d.image.kind, row.kind);
        EXPECT_EQ(d.rgba, row.rgba);
        EXPECT_EQ(d.image.paletted, row.paletted);
        // The transparent GIF pixel keeps its index as well: 47 is expected in both GIF rows.
        if (row.paletted) {
            EXPECT_EQ(d.indices, indices);
        }
    }
}

TEST(ImageDecoder, DamagedLargeAndUnknownImagesGiveAReason)
{
    const Bytes png = make_png(W, H, 2, 8, Bytes(3 * W * H, 9));
    Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    // 1024 x 264 is 270336 pixels, above the limit of 262144, which is 1024 x 256. The file itself
    // is whole, so the refusal rests on its size alone.
    Bytes large = make_png(1024, 264, 0, 8, Bytes(1024 * 264, 1));
    Bytes bad_crc = png;
    bad_crc[40] ^= 0x55;  // inside IDAT
    struct Row {
        const char* what;
        Bytes file;
        ImageKind kind;
        const char* reason;  // a part of it
    };
    // The JPEG stops after the length of its first segment, and the BMP after 18 bytes, before any
    // width. Both still begin with the marks of their format.
    const Row rows[] = {
        {"a PNG cut short", cut, ImageKind::Png, "ends early"},
        {"a PNG whose data is damaged", bad_crc, ImageKind::Png, ""},
        {"a PNG of 1024 x 264", large, ImageKind::Png, "more than 262144 pixels"},
        {"a JPEG cut short", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, ImageKind::Jpeg, ""},
        {"a BMP of no pixels", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0}, ImageKind::Bmp, ""},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, ImageKind::None, "not an image"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The kind comes from the leading bytes, so a damaged file is still recognised; only the
        // text gives None.
        EXPECT_EQ(image_kind(row.file.data(), row.file.size()), row.kind);
        const Decoded d = decode(row.file);
        EXPECT_FALSE(d.ok);
        // Looks for a part of the reason, leaving the rest of the wording free. An empty part is
        // found in any text, so such a row asks only that decoding fail.
        EXPECT_NE(d.reason.find(row.reason), std::string::npos) << d.reason;
    }
    ImageSize sides{};
    char reason[ImageReasonSize];
    // The sides can be read from an image that decode refuses as too large, so size and pixels are
    // separate questions.
    ASSERT_TRUE(image_size(large.data(), large.size(), ImageKind::Png, sides, reason));
    EXPECT_EQ(sides.width, 1024);
    EXPECT_EQ(sides.height, 264);
}
