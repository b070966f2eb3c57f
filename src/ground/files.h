// The files of a run: those it reads and those it writes. An output that would replace any of
// them ends the run before anything is written, and an output that fails is removed.
#pragma once

#include <cstdint>
#include <string>

// What tells two paths apart: an existing file by its device and inode, a path that names no
// file yet by its absolute form with links and dots resolved.
struct FileIdentity {
    bool exists;
    uint64_t device;
    uint64_t inode;
    uint32_t path_hash;  // of the resolved path, when the file does not exist
};

FileIdentity identify_file(const char* path);

// Do two paths name the same file, whether or not it exists yet?
bool same_file(const char* a, const char* b);

inline constexpr int32_t MaxRunInputs = 8;
inline constexpr int32_t MaxRunOutputs = 64;
// The files read inside a folder input (textures, archives, the colormap); a folder with more
// is walked in part.
inline constexpr int32_t MaxFolderFiles = 65536;

struct RunFiles {
    const char* input_paths[MaxRunInputs];
    FileIdentity inputs[MaxRunInputs];
    int32_t input_count;
    uint64_t folder_devices[MaxFolderFiles];
    uint64_t folder_inodes[MaxFolderFiles];
    int32_t folder_file_count;
    const char* output_paths[MaxRunOutputs];  // owned by whoever planned the output
    FileIdentity outputs[MaxRunOutputs];
    int32_t output_count;
};

// The file name of `path` without its folders and its extension ("_" for none): the SET of a
// texture at the top of the input.
std::string input_base_name(const char* path);

// Counts `path` among the files the run reads, when it names an existing file.
void add_run_input(RunFiles& files, const char* path);

// Counts a file of a folder input, by device and inode, among the files the run reads; false
// when the table is full (the file is then not to be read).
bool add_folder_file(RunFiles& files, uint64_t device, uint64_t inode);

// Does `path` name a file the run reads (an input, or a file read inside a folder input)?
bool replaces_run_input(const RunFiles& files, const char* path);

// Fatal with "Error: PATH would overwrite an input of this run" or "... an output of this run"
// when `path` names a file the run reads or one of the outputs claimed before it; otherwise
// it is an output of the run from now on. `path` must outlive the run's files.
void claim_output(RunFiles& files, const char* path);


// Would `path`, written below an output folder (a folder, or a ZIP or PAK whose entry it names),
// leave that folder on some system: does it start with '/', or hold a component ".." or one
// that starts with a drive ("C:")? '\' counts as '/', as Windows reads it. Every writer of a
// path that came from the input asks this first; such a path is never written.
bool path_leaves_folder(const char* path);
