// The program's entry: the run of every stage in its fixed order.
#pragma once

// Runs the whole conversion; argv[0] is the program name. Returns the exit status.
int run(int argc, const char* const* argv);
