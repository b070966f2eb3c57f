// The console report that every stage writes to: the fatal-error exit, warnings and the log the
// preview page shows of them, and the exit statuses of the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Exit status of a completed run (and of "-?", "--help" and "--version").
inline constexpr int ExitSuccess = 0;
// Exit status of a run that ends on an "Error: " line.
inline constexpr int ExitFailure = 1;

// Prints the formatted message (it starts with "Error: " and ends with a newline) on standard
// output and ends the process with ExitFailure. Files already complete stay as they are; the
// output files still being written are removed, so their old versions stay (ground/output.h).
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From now on, SIGINT, SIGTERM and SIGHUP ask the run to stop at its next texture instead of
// ending the process at once.
void watch_for_interruptions();
// Has the run been asked to stop?
bool interruption_requested();
// When the run has been asked to stop, ends it: "Error: interrupted", the output files still
// being written and the file named by remove_when_interrupted removed, and the exit status
// 128 + the signal's number. The caller has stopped its worker threads.
void stop_if_interrupted();
// Names the staging file, which an interrupted run removes (unlike a failed one). `path` stays
// valid for the run.
void remove_when_interrupted(const char* path);

// Prints the formatted warning (it starts with "Warning: " and ends with a newline) on standard
// output and, when the run keeps a log of its warnings, adds it there. A warning longer than
// WarningLineCapacity - 1 bytes is cut there.
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// While quiet, warnings are neither printed nor logged (a look at the input before its walk,
// which reports what it meets itself).
void quiet_warnings(bool quiet);

// Prints the formatted line on standard output, or while the transcript is held, keeps it.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From hold_transcript() on, what the run prints (said lines, warnings) is kept back, and the
// line said with say_conditionally() marked, until release_transcript() prints it all, without
// that line unless `keep`. An error or a stop releases it first, with the line. Releasing a
// transcript not held does nothing. (The Quake II palette's line, before the walk knows whether
// the input holds Quake II textures.)
void hold_transcript();
void say_conditionally(const char* line);
void release_transcript(bool keep);

// Adds a line that explains the warning before it to the log alone (when it is kept).
void log_warning_detail(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline constexpr std::size_t WarningLineCapacity = 1024;
// The warnings of the run, in a fixed space; warnings that no longer fit are only counted.
inline constexpr std::size_t WarningLogCapacity = std::size_t{256} * 1024;

struct WarningLog {
    bool kept;
    char text[WarningLogCapacity];  // the lines, back to back
    std::size_t used;
    int32_t lines;
    int32_t dropped;
};

// From now on, warnings are kept in the log as well (or, with false, no longer); the log starts
// empty.
void keep_warning_log(bool kept);
const WarningLog& warning_log();
