#include "command/command_line.h"

#include <gtest/gtest.h>


TEST(ReadNumber, ReadsLikeTheCommandLine)
{
    struct Row {
        const char* text;
        bool fits;
        int32_t value;
    };
    const Row rows[] = {
        {"12", true, 12},
        {"  \t\n\v\f\r7", true, 7},  // every kind of leading white space
        {"+5", true, 5},
        {" -5", true, -5},
        {"abc", true, 0},  // no digits reads as 0
        {"", true, 0},
        {"12abc", true, 12},  // digits up to the first non-digit
        {"- 3", true, 0},     // white space after the sign ends the number
        {"2147483647", true, 2147483647},
        {" -2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"4294967297", false, 0},  // would wrap to 1 in 32 bits
        {"99999999999999999999999", false, 0},
        {"000000000000000000042", true, 42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("text '") + row.text + "'");
        int32_t value = -99;
        ASSERT_EQ(read_number(row.text, &value), row.fits);
        if (row.fits) {
            EXPECT_EQ(value, row.value);
        }
    }
}
