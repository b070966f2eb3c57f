// The program's entry: one fixed sequence of stages, and the fatal-error exit they all share.
#pragma once

// Exit status of a completed run (and of "-?").
inline constexpr int ExitSuccess = 0;
// Exit status of a run that ends on an "Error: " line.
inline constexpr int ExitFailure = 1;

// Runs the whole conversion; argv[0] is the program name. Returns the exit status.
int run(int argc, const char* const* argv);

// Prints the formatted message (it starts with "Error: " and ends with a newline) on standard
// output and ends the process with ExitFailure. Files already on disk stay as they are.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
