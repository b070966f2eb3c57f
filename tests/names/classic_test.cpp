/*
 * Checks the two steps that turn a texture into a classic lump name. The first test hands texture
 * names straight to derive_name. The second starts from a header name and an archive path, lets
 * choose_texture_name pick between them, and passes the result on to derive_name with and without
 * directory names.
 */
#include "names/classic.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DeriveName, BothModes)
{
    struct Row {
        std::string texture_name;
        bool directory_names;
        std::string expected;
        std::string warning;
    };
    // In the rows around the search limit, a separator at index 15 is still found and leaves "x".
    // One at index 16 is not, so the whole text counts as the name and is cut to 16 characters.
    const Row rows[] = {
        {"e1u1/floor1_1", false, "floor1_1", ""},
        {"a/b/c", false, "b/c", ""},  // after the first separator, not the last
        {"e1u1\\floor1_1", false, "floor1_1", ""},
        {"plainname", false, "plainname", ""},
        {"abcdefghijklmnopqrst", false, "abcdefghijklmnop", ""},  // cut without a warning
        {"abcdefghijklmno/x", false, "x", ""},          // separator at position 15
        {"abcdefghijklmnop/x", false, "abcdefghijklmnop", ""},  // at 16: beyond the search
        {"directory/sixteen_chars_ab", false, "sixteen_chars_ab", ""},
        {"e1u1/floor1_1", true, "e1u1/floor1_1", ""},
        {"e1u1/exactly_11c", true, "e1u1/exactly_11c", ""},
        {"e1u1/a_much_longer_name", true, "e1u1/a_much_long",
         "Warning: long name, truncated to: e1u1/a_much_long\n"},
        {"", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.texture_name + (row.directory_names ? " -dirname" : ""));
        char working[wad::LumpNameSize + 1];
        // Filled with a nonzero byte so that any position derive_name fails to write shows up in
        // the padding check below.
        std::memset(working, 'X', sizeof working);
        testing::internal::CaptureStdout();
        derive_name(row.texture_name.c_str(), row.directory_names, false, working);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.warning);
        EXPECT_EQ(std::string(working), row.expected);
        // Runs through index 16 inclusive, so a full 16-character name still has its terminator
        // checked once.
        for (std::size_t i = row.expected.size(); i <= wad::LumpNameSize; ++i)
            EXPECT_EQ(working[i], '\0') << "padding at " << i;
    }
}

TEST(ChooseTextureName, UnusableHeaderNamesFallBackToTheArchivePath)
{
    struct Row {
        std::string header_name;
        std::string entry_name;
        std::string expected;  // the texture name
        std::string wad_name;  // derived without -dirname
        std::string wad_name_with_directories;
    };
    // The fallback drops a leading "textures/" and a trailing ".wal" in either case but keeps the
    // case of the rest: "TEXTURES/Metal/Plate.WAL" gives "Metal/Plate". A usable header name wins
    // even when the path says something else.
    const Row rows[] = {
        {"", "textures/e1u1/floor1_1.wal", "e1u1/floor1_1", "floor1_1", "e1u1/floor1_1"},
        {"c:\\mes documents\\textures\\ogro", "textures/ogro/skin.wal", "ogro/skin", "skin",
         "ogro/skin"},
        {"tab\tname", "TEXTURES/Metal/Plate.WAL", "Metal/Plate", "Plate", "Metal/Plate"},
        {"caf\xe9", "textures/cafe.wal", "cafe", "cafe", "cafe"},
        {"", "loose.wal", "loose", "loose", "loose"},
        {"", "other/dir/grate.Wal", "other/dir/grate", "dir/grate", "other/dir/grate"},
        {"", "textures/skywal", "skywal", "skywal", "skywal"},  // no ".wal" to take off
        {"e2u3/usable", "textures/e1u1/different.wal", "e2u3/usable", "usable", "e2u3/usable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("header '" + row.header_name + "', entry " + row.entry_name);
        char name[MaxEntryPathLength + 1];
        choose_texture_name(row.header_name.c_str(), row.entry_name.c_str(), name);
        EXPECT_EQ(std::string(name), row.expected);
        char working[wad::LumpNameSize + 1];
        derive_name(name, false, false, working);
        EXPECT_EQ(std::string(working), row.wad_name);
        // Reuses the buffer of the previous call, so a longer or shorter name must fully replace
        // the old one.
        derive_name(name, true, false, working);
        EXPECT_EQ(std::string(working), row.wad_name_with_directories);
    }
}
