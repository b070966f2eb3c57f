// Runs the real texmill binary in a scratch directory and captures what it prints.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const Bytes& bytes) const;
    Bytes read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The names of the files in the directory, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

struct RunResult {
    std::string output;  // standard output and standard error, as printed (on Windows with
                         // its CRLF line ends read as LF: see `crlf`)
    int exit_status;     // -1 when the process did not exit normally
    bool crlf = false;   // on Windows: every line of the output ended in CRLF
};

// With `file_size_limit` (bytes, 0 for none), no file the run writes can grow beyond it: a write
// past it fails as on a full disk.
RunResult run_texmill(const ScratchDir& dir, const std::vector<std::string>& arguments,
                      std::size_t file_size_limit = 0);

// A run started in the background, for tests that need two at once.
struct StartedRun {
    intptr_t process;  // the process id (a handle on Windows)
    intptr_t output;   // read end of the pipe that collects what it prints
};
StartedRun start_texmill(const ScratchDir& dir, const std::vector<std::string>& arguments,
                         std::size_t file_size_limit = 0);
// The same in a folder of the scratch directory (for a run that must not reach what lies beside
// its working folder).
StartedRun start_texmill_in(const std::filesystem::path& folder,
                            const std::vector<std::string>& arguments,
                            std::size_t file_size_limit = 0);
// Waits for a started run to end and collects what it printed.
RunResult finish_texmill(StartedRun started);

// Whether strace is installed, under which the tests of failing reads run the program.
bool have_strace();
// Runs texmill under strace in `dir` with every `call` ("read", "pread64") of `path` from the
// `from`th on failing with EIO (strace counts the calls of each thread on its own); returns what
// it printed (strace's own lines go to a file).
RunResult run_with_failing_reads(const ScratchDir& dir, const std::string& path, int from,
                                 const std::vector<std::string>& arguments, const std::string& call = "read");
// The same with only the `nth` call failing: every call before and after it succeeds.
RunResult run_with_one_failing_call(const ScratchDir& dir, const std::string& path, int nth,
                                    const std::vector<std::string>& arguments, const std::string& call);
// How many `call`s of `path` a run makes (all succeeding).
int count_calls(const ScratchDir& dir, const std::string& path, const std::vector<std::string>& arguments,
                const std::string& call);

// The output with the seconds of the time line replaced by "T"; fails the test when the line is
// there but not in the form "  <whole>.0 seconds elapsed".
std::string without_seconds(const std::string& output);

// Transcript pieces that every run prints.
std::string banner();
std::string usage_block();
std::string time_report(int textures);  // with "T" for the seconds

// The banner, the settings heading and lines (none without arguments), and the working heading.
std::string run_start(const std::string& settings);

// The whole transcript of a run that ends normally, with "T" for the seconds.
struct Transcript {
    std::string settings;  // the settings lines; empty for a run without arguments
    bool game_palette = true;  // "loading Quake2 palette" (not for Quake 1 and Half-Life textures alone)
    std::string palette;   // lines after "loading Quake2 palette"
    bool remap = false;    // "-palette": the new palette and the remap table
    std::string walk;      // lines after "extracting textures to temp file"
    std::vector<std::string> wads = {"quake2.wad"};
    std::string end;  // lines after the last file, before the time section
    int textures = 0;
};
std::string transcript(const Transcript& t);

// A directory with "Q2pal.lmp" (the game palette of make_palette_file) and an archive.
void write_game_palette(const ScratchDir& dir);

// The files below `folder`, by their paths relative to it with '/' between folders, sorted.
std::vector<std::string> files_below(const std::filesystem::path& folder);
