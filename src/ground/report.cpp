/*
 * Sends the run's console text to standard output, or into one string while a transcript is held,
 * and copies warning lines into a fixed log when that is kept. Warnings and their details share
 * one helper, which formats, prints if asked and then logs. The signal handler only stores a
 * number; ordinary code has to poll for it, and cleanup and exit happen there. Both ways of ending
 * the run release the held text first, so it comes out before the error line.
 */
#include "ground/report.h"

#include "ground/output.h"
#include "ground/system.h"

#include <cassert>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t stop_signal = 0;
// Only the pointer is stored, so the caller's string must outlive every later check for a stop.
const char* staging_file = nullptr;

extern "C" void note_interruption(int signal)
{
    stop_signal = signal;
}

}  // namespace

namespace {

// The held transcript, and where its conditional line lies in it.
struct HeldTranscript {
    bool holding;
    std::string text;
    std::size_t line_at;
    std::size_t line_end;
};
HeldTranscript held_transcript{false, {}, 0, 0};

void print_text(const char* text)
{
    if (held_transcript.holding)
        held_transcript.text += text;
    else
        std::fputs(text, stdout);
}

}  // namespace

void hold_transcript()
{
    held_transcript = HeldTranscript{true, {}, 0, 0};
}

void say_conditionally(const char* line)
{
    if (!held_transcript.holding) {
        std::fputs(line, stdout);
        return;
    }
    held_transcript.line_at = held_transcript.text.size();
    held_transcript.text += line;
    held_transcript.line_end = held_transcript.text.size();
}

void release_transcript(bool keep)
{
    if (!held_transcript.holding) return;
    held_transcript.holding = false;
    std::string& text = held_transcript.text;
    // Both offsets start at 0, so without a marked line this erases nothing. Only the latest
    // marked line can go: a second one moves the offsets and leaves the first in the text.
    if (!keep) text.erase(held_transcript.line_at, held_transcript.line_end - held_transcript.line_at);
    std::fputs(text.c_str(), stdout);
    text.clear();
    text.shrink_to_fit();
}

void say(const char* format, ...)
{
    char line[WarningLineCapacity];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    print_text(line);
}

void fatal(const char* format, ...)
{
    release_transcript(true);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    discard_pending_outputs();
    std::exit(ExitFailure);
}

void watch_for_interruptions()
{
    on_stop_requests(note_interruption);
}

bool interruption_requested()
{
    return stop_signal != 0;
}

void stop_if_interrupted()
{
    // Read once, so the value tested is also the one in the exit status: SIGINT (2) ends the run
    // with 130.
    const int signal = stop_signal;
    if (signal == 0) return;
    release_transcript(true);
    std::printf("Error: interrupted\n");
    std::fflush(stdout);
    discard_pending_outputs();
    if (staging_file != nullptr) remove_file(staging_file);
    std::exit(128 + signal);
}

void remove_when_interrupted(const char* path)
{
    staging_file = path;
}

namespace {

WarningLog log_of_warnings;  // untouched unless kept

void add_to_log(const char* line, int length)
{
    if (!log_of_warnings.kept || length < 0) return;
    // The length from vsnprintf is that of the uncut line, so the bytes really there are measured:
    // a 1500-byte warning reports 1500 but holds 1023.
    const auto size = std::strlen(line);
    // A line goes in whole or not at all. After one is dropped, a shorter one may still fit, so
    // the dropped lines need not be the last ones. No terminator is stored; `used` marks the end
    // of the text.
    if (log_of_warnings.used + size > WarningLogCapacity) {
        log_of_warnings.dropped += 1;
        return;
    }
    std::memcpy(log_of_warnings.text + log_of_warnings.used, line, size);
    log_of_warnings.used += size;
    log_of_warnings.lines += 1;
    assert(log_of_warnings.used <= WarningLogCapacity);
}

// Formats a line of the report; printed too unless it is for the log alone.
void report_line(bool printed, const char* format, va_list arguments)
{
    char line[WarningLineCapacity];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    if (printed) print_text(line);
    add_to_log(line, length);
}

}  // namespace

namespace {

bool warnings_quiet = false;

}  // namespace

void quiet_warnings(bool quiet)
{
    warnings_quiet = quiet;
}

void warning(const char* format, ...)
{
    if (warnings_quiet) return;
    va_list arguments;
    va_start(arguments, format);
    report_line(true, format, arguments);
    va_end(arguments);
}

void log_warning_detail(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    report_line(false, format, arguments);
    va_end(arguments);
}

void keep_warning_log(bool kept)
{
    log_of_warnings.kept = kept;
    log_of_warnings.used = 0;
    log_of_warnings.lines = 0;
    log_of_warnings.dropped = 0;
}

const WarningLog& warning_log()
{
    return log_of_warnings;
}
