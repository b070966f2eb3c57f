#include "ground/report.h"

#include "ground/output.h"
#include "ground/system.h"

#include <cassert>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile std::sig_atomic_t stop_signal = 0;
const char* staging_file = nullptr;

extern "C" void note_interruption(int signal)
{
    stop_signal = signal;
}

}  // namespace

void fatal(const char* format, ...)
{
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
    const int signal = stop_signal;
    if (signal == 0) return;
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
    const auto size = std::strlen(line);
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
    if (printed) std::fputs(line, stdout);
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
