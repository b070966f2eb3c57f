// What the tests do differently on Windows, where the same suite runs (under Wine on Linux).
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
inline constexpr bool OnWindows = true;
#else
inline constexpr bool OnWindows = false;
#endif

// Skips a test that needs what only Linux has (fifos, signals, /dev/full, /proc, strace, links
// made by any user), naming it.
#define SKIP_ON_WINDOWS(what)                                           \
    do {                                                                \
        if (OnWindows) GTEST_SKIP() << "needs " << (what) << " (Linux)"; \
    } while (false)

// A path as UTF-8 bytes, and a path from UTF-8 bytes, whatever the system's own encoding.
std::string utf8_of(const std::filesystem::path& path);
std::filesystem::path path_of_utf8(const std::string& text);

// Makes a fifo; false where the system has none.
bool make_fifo(const std::filesystem::path& path);

// The exit status of a command run by std::system, from what it returned; -1 when the command
// did not exit normally.
int exit_status_of_command(int returned);
