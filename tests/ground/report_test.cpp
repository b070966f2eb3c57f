// The warning log that the preview page shows: what fits is kept, the rest counted.
#include "ground/report.h"

#include <gtest/gtest.h>

#include <string>

TEST(WarningLog, KeepsWhatFitsAndCountsTheRest)
{
    // 95-byte lines: 2759 fit in 256 KiB (262,105 bytes); the 2760th would pass the end.
    const std::string name(56, 'n');
    const std::string line = "Warning: cannot read texture " + name + ", skipped\n";
    ASSERT_EQ(line.size(), 95u);
    keep_warning_log(true);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2800; ++i) warning("Warning: cannot read texture %s, skipped\n", name.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.size(), 2800 * line.size()) << "every warning is printed";
    const WarningLog& log = warning_log();
    EXPECT_EQ(log.lines, 2759);
    EXPECT_EQ(log.dropped, 41);
    EXPECT_EQ(log.used, 2759 * line.size());
    EXPECT_EQ(std::string(log.text, log.used), printed.substr(0, log.used));

    // A new log starts empty; without one, nothing is kept.
    keep_warning_log(false);
    testing::internal::CaptureStdout();
    warning("Warning: %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: 1\n");
    EXPECT_EQ(warning_log().lines, 0);
    EXPECT_EQ(warning_log().used, 0u);
    EXPECT_EQ(warning_log().dropped, 0);
}
