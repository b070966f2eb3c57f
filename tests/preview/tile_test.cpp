// A texture's tile on its own: what it shows when its images cannot be encoded, and the words
// for its colour error; and the page's text: paths, lump names and base64.
#include "ground/memory.h"
#include "palette/colour.h"
#include "preview/tile.h"
#include "support/fixtures.h"
#include "support/png_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    // The search goes on one character after each match, which is enough to count tags and
    // captions, as none of them can overlap itself.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Turns the bytes of a palette file, red, green and blue for each entry, into the program's own
// type. The file must hold three bytes for each of the PaletteColors entries; its length is not
// checked.
Palette palette_of(const Bytes& file)
{
    Palette palette{};
    for (int i = 0; i < PaletteColors; ++i)
        palette.entries[i] = {file[3 * i], file[3 * i + 1], file[3 * i + 2]};
    return palette;
}

}  // namespace

TEST(Tile, AnImageThatCannotBeEncodedIsSaidSoAndTheTileStaysWhole)
{
    // Small enough to be quick, and the same size goes into the registry and the layout, so the
    // texture counts as written at its own size.
    constexpr int32_t Side = 16;
    const auto registry = allocate_zeroed<TextureRegistry>();
    const auto layout = allocate_zeroed<OutputLayout>();
    registry->count = 1;
    registry->widths[0] = layout->widths[0] = Side;
    registry->heights[0] = layout->heights[0] = Side;
    // Both copies leave out the closing zero: "crate" is 5 characters and the path 18. The strings
    // end properly only because the registry was allocated zeroed.
    std::memcpy(registry->entries[0].name, "crate", 5);
    std::memcpy(registry->shown_paths[0], "textures/crate.wal", 18);
    const Palette game = palette_of(make_palette_file());
    const Palette target = palette_of(shifted_palette());
    const auto errors = allocate_zeroed<ColourErrors>();
    start_colour_errors(*errors, game, target);
    // Begins below zero, so the checks for figures above zero at the end hold only if make_tile
    // has filled them in.
    TextureError texture_errors[1] = {{-1.0, -1.0, 0}};
    const LinearPalette game_light = linear_palette(game);
    const LinearPalette target_light = linear_palette(target);
    // The fields are set by position, so a change to the order in TileContext must be followed
    // here. The context holds pointers to the locals above, which have to outlive the calls to
    // make_tile.
    const TileContext context{registry.get(), layout.get(), nullptr, &game, &target, &target, true,
                              errors.get(), &game_light, &target_light, texture_errors, nullptr, nullptr, nullptr, nullptr, nullptr, false};

    // The staged record and a lump that keeps its pixels: every colour error is that of game
    // colour i against target colour i.
    const Bytes levels = patterned_levels(Side, Side, 3);
    // Laid out as a header followed by the mip levels. The same bytes serve below as the staged
    // record and as the finished lump, which is what leaves each pixel's index unchanged.
    Bytes record(wad::TextureHeaderSize);
    uint8_t header[wad::TextureHeaderSize];
    wad::encode_mip_header(wad::mip_header_of(registry->entries[0].name, Side, Side), header);
    std::memcpy(record.data(), header, sizeof header);
    record.insert(record.end(), levels.begin(), levels.end());

    const auto arena = std::make_unique<PngArena>();
    const auto blur = std::make_unique<BlurScratch>();
    for (const bool encodable : {true, false}) {
        SCOPED_TRACE(encodable ? "encoded" : "libpng without memory");
        // A limit of zero leaves libpng no memory at all, so encoding fails, while the rest of the
        // tile is made as usual.
        arena->limit = encodable ? PngArenaSize : 0;
        // The buffer has exactly the size that tile_text_size gives. As the text must not have
        // failed, that size is shown to be enough both with the images and with the messages in
        // their place.
        std::vector<char> room(tile_text_size(context, 0));
        HtmlText out;
        start_text(out, room.data(), room.size(), nullptr);
        make_tile(context, *arena, *blur, 0, record.data(), record.data(), out);
        ASSERT_FALSE(out.failed);
        const std::string tile(out.data, out.used);
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // tile begins.
        EXPECT_EQ(tile.rfind("<article class=\"tile\" id=\"texture-1\"><h3>crate</h3>"
                             "<p>textures/crate.wal</p><p>Quake II, 16 x 16</p><div class=\"images\">", 0), 0u);
        // One image for the game palette and one for the target. When encoding fails each is
        // replaced by its own message, and both captions remain.
        EXPECT_EQ(count_of(tile, "<img "), encodable ? 2u : 0u);
        EXPECT_EQ(count_of(tile, "<p>(no image: it could not be encoded)</p>"), encodable ? 0u : 2u);
        EXPECT_EQ(count_of(tile, "<figcaption>game palette</figcaption>"), 1u);
        EXPECT_EQ(count_of(tile, "<figcaption>target palette</figcaption>"), 1u);
        EXPECT_NE(tile.find("</div><p>mean colour error "), std::string::npos);
        // The closing tag and its line end are 11 characters. Ending with them shows that the tile
        // was not cut short.
        EXPECT_EQ(tile.substr(tile.size() - 11), "</article>\n");
        EXPECT_GT(texture_errors[0].per_pixel, 0.0);
        EXPECT_GT(texture_errors[0].distant, 0.0);
        EXPECT_EQ(texture_errors[0].pixels, Side * Side);
    }
}

// The band follows the error as rounded to two decimals, so words and figure cannot disagree.
// 0.994 shows as 0.99 and is not visible, 0.996 shows as 1.00 and is in the next band. The ends at
// 2 and 10 belong to the lower band: 2.004 shows as 2.00 and stays, 2.006 shows as 2.01 and moves
// up.
TEST(Tile, ColourErrorBandsAsTheFigureShowsIt)
{
    const struct {
        double error;
        const char* words;
    } rows[] = {
        {0.0, "not visible"},           {0.994, "not visible"},
        {0.996, "visible on close look"},  // shown as 1.00
        {2.0, "visible on close look"}, {2.004, "visible on close look"},
        {2.006, "visible at a glance"}, {10.0, "visible at a glance"},
        {10.01, "other colours"},       {57.3, "other colours"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_STREQ(colour_error_band(row.error), row.words);
    }
}

TEST(PageText, PathsShowTheirUtf8CharactersAndLumpNamesTheirBytes)
{
    struct Row {
        std::string bytes;
        std::string escaped;  // as a path or a transcript line
        std::string lump;     // as a lump name
    };
    // A path is decoded: E6 9D B1 becomes the one character 6771. A lump name is shown byte by
    // byte, and there 80 to 9F become FFFD, as HTML would read those numbers as other characters.
    // Bytes in a path that are not valid UTF-8 are shown the lump's way, so the last four rows
    // have equal columns.
    const Row rows[] = {
        {"J\xC3\xBCrgen/<a>", "J&#xFC;rgen/&lt;a&gt;", "J&#xC3;&#xBC;rgen/&lt;a&gt;"},
        {"\xD0\xAE\xE6\x9D\xB1\xF0\x9F\x98\x80", "&#x42E;&#x6771;&#x1F600;",
         "&#xD0;&#xAE;&#xE6;&#xFFFD;&#xB1;&#xF0;&#xFFFD;&#xFFFD;&#xFFFD;"},
        // Not UTF-8: a lone lead byte, an overlong form, a surrogate, a sequence cut short.
        {"\xC3(", "&#xC3;(", "&#xC3;("},
        {"\xC0\xAF", "&#xC0;&#xAF;", "&#xC0;&#xAF;"},
        {"\xED\xA0\x80", "&#xED;&#xA0;&#xFFFD;", "&#xED;&#xA0;&#xFFFD;"},
        {"\xE6\x9D", "&#xE6;&#xFFFD;", "&#xE6;&#xFFFD;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.escaped);
        char room[256];
        HtmlText path;
        start_text(path, room, sizeof room, nullptr);
        // The text is passed as a C string and ends at the first zero byte, so the rows must not
        // contain one.
        put_escaped(path, row.bytes.c_str());
        EXPECT_EQ(std::string(path.data, path.used), row.escaped);
        char lump_room[256];
        HtmlText lump;
        start_text(lump, lump_room, sizeof lump_room, nullptr);
        put_lump_name(lump, row.bytes.c_str());
        EXPECT_EQ(std::string(lump.data, lump.used), row.lump);
    }
}

// Three bytes make four digits, and a shorter last group is filled up with "=". For "fo" the 16
// bits are cut into 25, 38 and 60, the last with two zero bits added, which gives "Zm8" and one
// "=".
TEST(PageText, Base64AsRfc4648HasIt)
{
    // RFC 4648's examples, each length of the last group among them.
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, digits] : rows) {
        char room[64];
        HtmlText text;
        start_text(text, room, sizeof room, nullptr);
        put_base64(text, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(std::string(text.data, text.used), digits);
    }
    // Every byte value, over several of the runs the digits are made in, and back.
    Bytes bytes(10001);
    // As 7 is odd, each block of 256 bytes runs through all the values, and i / 256 shifts each
    // block by one, so the blocks differ: byte 0 is 0 and byte 256 is 1. The length 10001 leaves
    // two bytes over after 3333 groups, so the end is padded.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    std::vector<char> room(base64_size(bytes.size()));
    HtmlText text;
    start_text(text, room.data(), room.size(), nullptr);
    put_base64(text, bytes.data(), bytes.size());
    EXPECT_EQ(from_base64(std::string(text.data, text.used)), bytes);
}
