/*
 * Checks how textures are spread over one or more WAD files and how the letter gets into each
 * file's name. The helper plan() turns a list of sizes into an OutputLayout, runs
 * plan_output_files on it and copies the plans into File values, which expect_plan compares field
 * by field. In the expected values lump_count is one more than the file's textures, since the
 * palette counts too, directory_offset is 780 plus the file's texture bytes, and base_offset is
 * the sum of the textures in the files before it. Further tests look for gaps or overlaps between
 * files and call letter_name directly.
 */
#include "wad/plan.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A copy of the planned fields with an owned name, so that results outlive the plan array and rows
// can be written as literals.
struct File {
    int32_t first_index;
    int32_t directory_offset;
    int32_t base_offset;
    int32_t lump_count;
    std::string name;
};

// Sizes are texture bytes only. The result has as many entries as the planner returned, which can
// be fewer than count.
std::vector<File> plan(const std::vector<int32_t>& sizes, int32_t count,
                       const char* output = "quake2.wad")
{
    auto layout = std::make_unique<OutputLayout>();
    for (int32_t size : sizes) {
        layout->lump_sizes[layout->count] = size;
        // The total has to be kept in step with the sizes by hand.
        layout->total_size += size;
        layout->count += 1;
    }
    Settings settings = default_settings();
    std::snprintf(settings.output_path, sizeof settings.output_path, "%s", output);
    settings.output_file_count = count;
    WadFilePlan plans[MaxOutputFiles];
    int files = plan_output_files(*layout, settings, plans);
    std::vector<File> result;
    // Only the first `files` entries are read; the rest of the array is not part of the result.
    for (int i = 0; i < files; ++i)
        result.push_back({plans[i].first_index, plans[i].directory_offset, plans[i].base_offset,
                          plans[i].lump_count, plans[i].name});
    return result;
}

void expect_plan(const std::vector<File>& actual, const std::vector<File>& expected)
{
    // A wrong number of files ends this helper before it indexes past the shorter list. The
    // calling test goes on with its next row.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        EXPECT_EQ(actual[i].first_index, expected[i].first_index);
        EXPECT_EQ(actual[i].directory_offset, expected[i].directory_offset);
        EXPECT_EQ(actual[i].base_offset, expected[i].base_offset);
        EXPECT_EQ(actual[i].lump_count, expected[i].lump_count);
        EXPECT_EQ(actual[i].name, expected[i].name);
    }
}

}  // namespace

TEST(SplitPlan, Examples)
{
    struct Row {
        const char* what;
        std::vector<int32_t> sizes;
        int32_t count;
        std::vector<File> files;
    };
    // In two files, the first closes once it has passed half the total. With four times 10, 20 is
    // exactly half and does not pass it, so a takes a third texture and b starts at index 3, base
    // 30. With 50 and five times 10, the 50 equals half of 100, so a goes on to 60. Asking for
    // several files puts a letter in the name even when only one results.
    const Row rows[] = {
        {"no texture, one file", {}, 1, {{0, 780, 0, 1, "quake2.wad"}}},
        {"no texture, three asked: one lettered file", {}, 3, {{0, 780, 0, 1, "quake2a.wad"}}},
        {"one file takes everything", {10, 20, 30}, 1, {{0, 840, 0, 4, "quake2.wad"}}},
        {"10,10,10,10 in two", {10, 10, 10, 10}, 2,
         {{0, 810, 0, 4, "quake2a.wad"}, {3, 790, 30, 2, "quake2b.wad"}}},
        {"10,30 in two: b holds only the palette", {10, 30}, 2,
         {{0, 820, 0, 3, "quake2a.wad"}, {2, 780, 40, 1, "quake2b.wad"}}},
        {"10,10 in five: three files", {10, 10}, 5,
         {{0, 790, 0, 2, "quake2a.wad"},
          {1, 790, 10, 2, "quake2b.wad"},
          {2, 780, 20, 1, "quake2c.wad"}}},
        {"50,10,10,10,10,10 in two", {50, 10, 10, 10, 10, 10}, 2,
         {{0, 840, 0, 3, "quake2a.wad"}, {2, 820, 60, 5, "quake2b.wad"}}},
        {"the last file takes the rest: 100,5,5,5,100,5 in three", {100, 5, 5, 5, 100, 5}, 3,
         {{0, 880, 0, 2, "quake2a.wad"},
          {1, 795, 100, 4, "quake2b.wad"},
          {4, 885, 115, 3, "quake2c.wad"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expect_plan(plan(row.sizes, row.count), row.files);
    }
}

// 40 textures cannot fill 26 files evenly, so some files hold more than others; the loop derives
// each file's expected start from the counts before it.
TEST(SplitPlan, FortyEqualTexturesInTwentySixFilesLeaveTwoForTheLast)
{
    std::vector<File> files = plan(std::vector<int32_t>(40, 100), 26);
    ASSERT_EQ(files.size(), 26u);
    int32_t textures = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].first_index, textures);
        EXPECT_EQ(files[i].base_offset, textures * 100);
        // Each texture is 100 bytes, and the palette is taken off the lump count.
        EXPECT_EQ(files[i].directory_offset, 780 + (files[i].lump_count - 1) * 100);
        EXPECT_EQ(files[i].name, std::string("quake2") + static_cast<char>('a' + i) + ".wad");
        textures += files[i].lump_count - 1;
    }
    EXPECT_EQ(textures, 40);
    EXPECT_EQ(files.back().lump_count, 3);

    // A count beyond the table, which the command line never gives, still plans at most 26.
    EXPECT_EQ(plan(std::vector<int32_t>(40, 100), 99).size(), 26u);
}

TEST(SplitPlan, EveryTextureIsInExactlyOneFile)
{
    for (int32_t count = 1; count <= 26; ++count) {
        std::vector<int32_t> sizes;
        // Uneven but repeatable sizes from 40 to 3039: i = 1 gives 7919 % 3000 = 1919, so 1959.
        for (int i = 0; i < 57; ++i) sizes.push_back(40 + (i * 7919) % 3000);
        std::vector<File> files = plan(sizes, count);
        // At most, not exactly: a plan may run out of textures before it runs out of files.
        ASSERT_LE(files.size(), static_cast<std::size_t>(count));
        int32_t next = 0;
        for (const File& f : files) {
            // Each file has to begin where the one before stopped, which rules out gaps and
            // overlaps; the end at 57 shows that no texture is left over.
            EXPECT_EQ(f.first_index, next) << count << " files";
            next += f.lump_count - 1;
        }
        EXPECT_EQ(next, 57) << count << " files";
    }
}

TEST(LetterName, PutsTheLetterBeforeTheExtension)
{
    struct Row {
        const char* path;
        int index;
        const char* expected;
    };
    // The letter is 'a' plus the index, so 25 gives z. It goes before the last dot of the file
    // name; dots in folders and a dot that starts the name do not count, so .wad becomes .wadc. An
    // empty path gives the letter alone.
    const Row rows[] = {
        {"quake2.wad", 0, "quake2a.wad"}, {"quake2.wad", 25, "quake2z.wad"},
        {"out/x.WAD", 1, "out/xb.WAD"},   {"out/quake2", 0, "out/quake2a"},
        {"out/q", 0, "out/qa"},           {"x.wad3", 0, "xa.wad3"},
        {"my.dir/tex", 0, "my.dir/texa"}, {"a.tar.wad", 1, "a.tarb.wad"},
        {".wad", 2, ".wadc"},             {"out/.hidden", 0, "out/.hiddena"},
        {"ab", 0, "aba"},                 {"", 3, "d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        char name[MaxPathLength + 2];
        letter_name(row.path, row.index, name);
        EXPECT_STREQ(name, row.expected);
    }
    // A path of 255 characters grows to 256, so the buffer needs room for the letter besides the
    // terminating null.
    std::string longest(255, 'w');
    char name[MaxPathLength + 2];
    letter_name(longest.c_str(), 0, name);
    EXPECT_EQ(std::string(name), std::string(255, 'w') + "a");
    // Also 255 characters, but here the extension has to move up by one to make room.
    std::string extended = std::string(251, 'w') + ".wad";
    letter_name(extended.c_str(), 0, name);
    EXPECT_EQ(std::string(name), std::string(251, 'w') + "a.wad");
}
