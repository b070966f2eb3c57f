/*
 * Checks how build_remap_table picks a target entry for each game colour. Small palettes are built
 * with one fill colour and a few chosen entries, so the expected index can be worked out by hand.
 * The tests cover the end of the searched range, the rule for pure grays, the order of tie-breaks
 * and repeated colours.
 */
#include "palette/remap.h"

#include <gtest/gtest.h>

namespace {

// A palette whose every entry is `fill`, with some entries set.
Palette palette_of(PaletteEntry fill, std::initializer_list<std::pair<int, PaletteEntry>> set = {})
{
    Palette p;
    for (auto& e : p.entries) e = fill;
    // Applied after the fill and in list order, so a later pair for the same index would win.
    for (const auto& [index, colour] : set) p.entries[index] = colour;
    return p;
}

constexpr PaletteEntry Black{0, 0, 0};
constexpr PaletteEntry Blue{0, 0, 255};

// Maps one source colour (game entry 0) through `target`.
int nearest(PaletteEntry source, const Palette& target, int32_t fullbrights = 32,
            bool gray_preference = true)
{
    // All 256 game entries are the source colour, so reading index 0 is enough.
    Palette game = palette_of(source);
    return build_remap_table(game, target, fullbrights, gray_preference).index[0];
}

}  // namespace

TEST(RemapTable, FullbrightEntriesAreNeverChosen)
{
    const PaletteEntry source{100, 100, 50};
    // Entries 224 and 250 match exactly and 223 is slightly off. With 32 fullbrights the search
    // covers 0 to 223, so the worse match at 223 must win over both exact ones.
    const Palette target = palette_of(Black, {{250, source}, {223, {90, 90, 40}}, {224, source}});
    struct Row {
        int32_t fullbrights;
        int expected;
    };
    const Row rows[] = {
        {32, 223},   // 224 and 250 are fullbrights
        {31, 224},   // 224 is in range now, and exact
        {0, 224},    // the first exact match stays
        {255, 0},    // only entry 0 is left
        {300, 0},    // beyond the palette: still entry 0
        {-10, 224},  // a negative count searches the whole palette and no further
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("fullbrights " + std::to_string(row.fullbrights));
        EXPECT_EQ(nearest(source, target, row.fullbrights), row.expected);
    }
}

TEST(RemapTable, NoIndexInTheFullbrightRangeForAnyColour)
{
    Palette game;
    Palette target;
    for (int i = 0; i < 256; ++i) {
        game.entries[i] = {255 - i, i, (i * 7) % 256};
        target.entries[i] = {i, (i * 3) % 256, 255 - i};
    }
    for (int32_t fullbrights : {0, 1, 32, 200}) {
        RemapTable table = build_remap_table(game, target, fullbrights, true);
        for (int i = 0; i < 256; ++i) {
            EXPECT_GE(table.index[i], 0);
            // With 200 fullbrights, for example, the indices must stay below 56.
            EXPECT_LT(table.index[i], 256 - fullbrights) << "source " << i;
        }
    }
}

TEST(RemapTable, PureGraysMatchOnlyEntryZeroAndPureGrays)
{
    const PaletteEntry gray{100, 100, 100};
    struct Row {
        const char* what;
        Palette target;
        bool gray_preference;
        int expected;
    };
    // In squared distance from the source, entry 5 is 1 away and entry 9 is 3 * 20 * 20 = 1200.
    // The preference for grays must still choose 9, and without it 5 wins.
    const Row rows[] = {
        {"nearer non-gray skipped", palette_of(Blue, {{5, {101, 100, 100}}, {9, {120, 120, 120}}}),
         true, 9},
        {"nearer non-gray taken with -nogray",
         palette_of(Blue, {{5, {101, 100, 100}}, {9, {120, 120, 120}}}), false, 5},
        {"no gray in range falls back to entry 0", palette_of(Blue, {{5, {101, 100, 100}}}), true,
         0},
        {"entry 0 takes part although it is no gray",
         palette_of(Blue, {{0, {100, 100, 101}}, {9, {120, 120, 120}}}), true, 0},
        {"a gray beyond the range is not reached", palette_of(Blue, {{240, gray}}), true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(nearest(gray, row.target, 32, row.gray_preference), row.expected);
    }
    // A colour that is not a pure gray ignores the rule.
    EXPECT_EQ(nearest({100, 100, 99}, palette_of(Blue, {{5, {101, 100, 99}}, {9, {90, 90, 90}}})),
              5);
}

TEST(RemapTable, TiesGoToCloserGreenThenCloserRedThenTheBrighterColour)
{
    const PaletteEntry source{100, 100, 50};
    const PaletteEntry red_off{103, 100, 50};     // distance 9, green exact, brighter
    const PaletteEntry green_off{100, 103, 50};   // distance 9, green 3 away
    const PaletteEntry blue_down{100, 100, 47};   // distance 9, green and red exact, darker
    const PaletteEntry red_down{97, 100, 50};     // mirror of red_off: darker
    struct Row {
        const char* what;
        PaletteEntry low;   // at index 3
        PaletteEntry high;  // at index 7
        int expected;
    };
    // The pairs that differ appear in both orders, so neither a search that keeps the first tie
    // nor one that keeps the last could pass.
    const Row rows[] = {
        {"green decides, winner high", green_off, red_off, 7},
        {"green decides, winner low", red_off, green_off, 3},
        {"red decides over brightness, winner high", red_off, blue_down, 7},
        {"red decides over brightness, winner low", blue_down, red_off, 3},
        {"the brighter mirror colour, winner low", red_off, red_down, 3},
        {"the brighter mirror colour, winner high", red_down, red_off, 7},
        {"identical colours keep the lower index", red_off, red_off, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The blue fill is 62025 away in squared distance, against 9 for the candidates, so it
        // never takes part in the tie.
        EXPECT_EQ(nearest(source, palette_of(Blue, {{3, row.low}, {7, row.high}})), row.expected);
    }
}

TEST(RemapTable, SamePaletteWithoutFullbrightsMapsToTheLowestIndexOfEachColour)
{
    Palette p;
    // The colours repeat every 50 entries, and blue alone makes the 50 distinct. Entry 123, for
    // example, equals 23 and 73, and has to map to 23.
    for (int i = 0; i < 256; ++i) p.entries[i] = {(i % 50) * 5, (i % 50) * 3, i % 50};
    RemapTable table = build_remap_table(p, p, 0, true);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table.index[i], i % 50) << "index " << i;
}
