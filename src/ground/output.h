// Output files that replace their old versions only when complete: each is written under a
// temporary name in its target's folder and moved over the target once it is whole, so that a
// run that fails or is stopped leaves the old file as it was and no temporary file. A target
// that exists and is no regular file (a device such as /dev/null, a pipe) is written in place.
#pragma once

#include <cstdio>

// Room for a target's path and for the temporary name beside it.
inline constexpr int OutputPathCapacity = 1024;

struct OutputFile {
    char target[OutputPathCapacity];   // what is replaced: the path, or the file a link names
    char written[OutputPathCapacity];  // what is written: the temporary name, or the target
    bool in_place;                     // the target is no regular file: written directly
    bool pending;                      // created and neither completed nor discarded
};

// Creates the file to write for `path` and opens it with stdio ("wb"); null when it cannot be
// created (its folder is missing or takes no new files, the path is a folder, or an existing
// regular file there may not be written). Until it is completed or discarded, a run that ends on
// an error or an interruption removes it. `file` must stay where it is until then.
std::FILE* create_output(OutputFile& file, const char* path);

// Moves the complete file over its target (after the caller closed it). False when that fails;
// the temporary file is then removed. A run that was asked to stop ends here instead, with
// "Error: interrupted" (see report.h).
bool complete_output(OutputFile& file);

// Removes what was written of the file (after the caller closed it): the temporary file, or
// nothing for a target written in place that is no regular file.
void discard_output(OutputFile& file);

// Would create_output succeed for `path`? Tested without creating or changing anything.
bool output_can_be_created(const char* path);

// Removes every output file that is still pending: what an error or an interruption leaves.
void discard_pending_outputs();
