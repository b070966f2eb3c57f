// The surface files beside Quake II texture images, read as ericw-tools writes and reads them.
#include "extract/surface_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text goes in with its length and no reliance on a closing zero, so the empty string reaches
// the reader as zero bytes.
bool read(const std::string& text, SurfaceFile& surface)
{
    return read_surface_file(reinterpret_cast<const uint8_t*>(text.data()), text.size(), surface);
}

}  // namespace

TEST(SurfaceFile, NumbersNamesAndArraysOfBoth)
{
    struct Row {
        const char* text;
        int32_t contents;
        int32_t flags;
        int32_t value;
        const char* animation;
    };
    // Names combine by OR with numbers, in either case and with or without their prefix: LIGHT is
    // 1, surf_warp 8, and with 16 that makes 0x19. The largest flag number, 4294967295, has all 32
    // bits set and so is -1 in the signed field.
    const Row rows[] = {
        {"{}", 0, 0, 0, ""},
        {"{\"contents\": 1, \"flags\": 8, \"value\": -3, \"animation\": \"e1u1/b\"}", 1, 8, -3, "e1u1/b"},
        {"{ \"flags\" : [\"LIGHT\", \"surf_warp\", 16] , \"contents\":\"Water\" }", 32, 0x19, 0, ""},
        {"{\"contents\": [\"CONTENTS_SOLID\", \"playerclip\"], \"flags\": \"sky\"}", 0x10001, 4, 0, ""},
        // What ericw-tools reads besides, passed over; a flag number as large as 32 bits go.
        {"{\"width\": 64, \"color\": [255, 128.5, 1e2], \"x\": {\"y\": [true, null]}, \"flags\": 4294967295}\n",
         0, -1, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The fields start out filled so that a key missing from the text shows: the reader must
        // reset it to 0 or an empty string, not leave the old value.
        SurfaceFile surface{1, 2, 3, "old"};
        ASSERT_TRUE(read(row.text, surface));
        EXPECT_EQ(surface.contents, row.contents);
        EXPECT_EQ(surface.flags, row.flags);
        EXPECT_EQ(surface.value, row.value);
        EXPECT_EQ(surface.animation, row.animation);
    }
}

TEST(SurfaceFile, WhatIsNoSuchObjectIsRefused)
{
    // Unknown keys are passed over, yet what they hold must still parse, and arrays nested this
    // deep are refused. One unknown word spoils a list whose other items are good.
    for (const char* text : {"", "[]", "{", "{\"flags\": 1", "{\"flags\": \"glowing\"}", "{\"flags\": [1, \"x\"]}",
                             "{\"value\": 99999999999}", "{\"flags\": 1} trailing", "{\"flags\" 1}", "{\"a\": [[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]}"}) {
        SCOPED_TRACE(text);
        SurfaceFile surface{};
        EXPECT_FALSE(read(text, surface));
    }
}
