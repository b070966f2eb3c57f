// The command line: the options, their messages, the usage block and the help.
#pragma once

#include "ground/settings.h"

#include <cstdint>

// Reads a decimal integer the way the command line does: leading white space, one optional
// sign, then digits up to the first non-digit; text without digits reads as 0. Returns false
// when the number does not fit in a signed 32-bit integer.
bool read_number(const char* text, int32_t* value);

// Fills the settings from the arguments after the program name (argc counts the program name),
// printing each setting as it is taken. Bad arguments end the run through the usage block.
Settings parse_settings(int argc, const char* const* argv);

// Prints the usage block and ends the run with the given exit status.
[[noreturn]] void print_usage(int exit_status);

// Prints the usage block and a line for each option it does not show, and ends the run with
// ExitSuccess.
[[noreturn]] void print_help();
