/*
 * Gives each test a scratch directory, runs the texmill binary in it and builds the text a run is
 * expected to print. A plain run is a start followed by a finish, both supplied per platform,
 * while the strace runs go through a shell command and leave their output in files that are read
 * back and deleted. Expected transcripts carry "T" for the seconds, so a run's output has to pass
 * through without_seconds before it is compared with them.
 */
#include "support/runner.h"

#include "support/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path path = fs::temp_directory_path() / ("texmill-test-" + std::to_string(random()));
        std::error_code error;
        // create_directory returns true only when it made the directory itself, so a name already
        // taken, like an error, leads to another try with a new number.
        if (fs::create_directory(path, error)) {
            path_ = path;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir()
{
    // The overload with an error code does not throw on a file system error, which in a destructor
    // would end the program.
    std::error_code error;
    fs::remove_all(path_, error);
}

void ScratchDir::write(const std::string& name, const Bytes& bytes) const
{
    std::ofstream out(path_ / path_of_utf8(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + name);
}

// A missing file fails the test but does not stop it: the caller goes on with empty bytes.
Bytes ScratchDir::read(const std::string& name) const
{
    std::ifstream in(path_ / path_of_utf8(name), std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing file " << name;
        return {};
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(path_ / path_of_utf8(name), error));
}

std::vector<std::string> ScratchDir::files() const
{
    std::vector<std::string> names;
    // Looks at the top level only; a folder is listed by its name like a file.
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(utf8_of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

RunResult run_texmill(const ScratchDir& dir, const std::vector<std::string>& arguments,
                      std::size_t file_size_limit)
{
    return finish_texmill(start_texmill(dir, arguments, file_size_limit));
}

StartedRun start_texmill(const ScratchDir& dir, const std::vector<std::string>& arguments,
                         std::size_t file_size_limit)
{
    return start_texmill_in(dir.path(), arguments, file_size_limit);
}

std::string without_seconds(const std::string& output)
{
    static const std::regex time_line("\n  [0-9]+\\.0 seconds elapsed, processed ");
    std::string replaced = std::regex_replace(output, time_line, "\n  T seconds elapsed, processed ");
    // "  12.0 seconds elapsed, processed " becomes "  T seconds elapsed, processed ". A time such
    // as 2.5 does not match, so the text stays unchanged and the check below fails.
    if (output.find(" seconds elapsed") != std::string::npos) {
        EXPECT_NE(replaced, output) << "the time line is not in the form '  %1.1f seconds'";
    }
    return replaced;
}

std::string banner()
{
    return "----- Texmill 1.3 by Halvern (Zorp!) -----\n"
           " (use command line switch '-?' for options)\n\n";
}

std::string usage_block()
{
    return "Usage: TEXMILL.EXE [-pak pakfilename] [-palette palettefilename]\n"
           "                   [-wad wadfilename] [-brights #fullbrights]\n"
           "                   [-split #wads] [-dirname] [-nogray] [-?]\n\n";
}

std::string time_report(int textures)
{
    return "----- Time ----\n  T seconds elapsed, processed " + std::to_string(textures) +
           " textures\n";
}

std::string run_start(const std::string& settings)
{
    return banner() + (settings.empty() ? "" : "----- Settings -----\n" + settings) +
           "----- Working -----\n";
}

// Joins the pieces in the order a run prints them. `remap` acts twice: it adds the two palette
// lines before the walk and changes the ending of each WAD's copy line.
std::string transcript(const Transcript& t)
{
    std::string text = run_start(t.settings) + (t.game_palette ? "loading Quake2 palette\n" : "") + t.palette;
    if (t.remap) text += "loading new palette\nbuilding color remapping table\n";
    text += "extracting textures to temp file\n" + t.walk;
    for (const std::string& wad : t.wads) {
        text += "copying textures from temp file to wad: " + wad;
        text += t.remap ? " (remapping to new palette)\n" : "\n";
        text += "adding palette to wad\nadding entry info to wad\n";
    }
    return text + t.end + time_report(t.textures);
}

void write_game_palette(const ScratchDir& dir)
{
    dir.write("Q2pal.lmp", make_palette_file());
}

std::vector<std::string> files_below(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(utf8_of(std::filesystem::relative(entry.path(), folder)));
    // Done before sorting, because '\' and '/' sort differently against letters and digits, and
    // the order must be the same on both systems.
    for (std::string& f : files) std::replace(f.begin(), f.end(), '\\', '/');
    std::sort(files.begin(), files.end());
    return files;
}

bool have_strace()
{
    // A shell that cannot find strace returns a status other than 0, so this is false then.
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

namespace {

// Runs texmill under strace in `dir` with `filter` (strace's options for `path`), strace's own
// lines in strace.log; what the run printed, and the log's lines when `log` is given.
RunResult run_under_strace(const ScratchDir& dir, const std::string& path, const std::string& filter,
                           const std::vector<std::string>& arguments, std::string* log = nullptr)
{
    // LeakSanitizer cannot work under a tracer; the run's leaks are checked elsewhere.
    std::string command = "cd '" + dir.path().string() +
                          "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq -o strace.log -P '" +
                          (dir / path).string() + "' " + filter + " " TEXMILL_BINARY;
    // Each argument stands in single quotes for the shell, so it must not contain one itself.
    for (const std::string& a : arguments) command += " '" + a + "'";
    command += " > out.txt 2>&1";
    const int status = std::system(command.c_str());
    RunResult r{};
    const Bytes out = dir.read("out.txt");
    r.output.assign(out.begin(), out.end());
    r.exit_status = exit_status_of_command(status);
    if (log != nullptr) {
        const Bytes lines = dir.read("strace.log");
        log->assign(lines.begin(), lines.end());
    }
    // Both files lie in the run's own working directory and would otherwise show up when a test
    // lists what the run left there.
    fs::remove(dir / "out.txt");
    fs::remove(dir / "strace.log");
    return r;
}

}  // namespace

RunResult run_with_failing_reads(const ScratchDir& dir, const std::string& path, int from,
                                 const std::vector<std::string>& arguments, const std::string& call)
{
    // The trailing "+" makes strace fail that call and all later ones: 3 gives "when=3+".
    return run_under_strace(dir, path,
                            "-e trace=" + call + " -e inject=" + call + ":error=EIO:when=" + std::to_string(from) + "+",
                            arguments);
}

RunResult run_with_one_failing_call(const ScratchDir& dir, const std::string& path, int nth,
                                    const std::vector<std::string>& arguments, const std::string& call)
{
    // Without the "+" just one call fails: 3 gives "when=3", and the fourth succeeds again.
    return run_under_strace(dir, path,
                            "-e trace=" + call + " -e inject=" + call + ":error=EIO:when=" + std::to_string(nth),
                            arguments);
}

int count_calls(const ScratchDir& dir, const std::string& path, const std::vector<std::string>& arguments,
                const std::string& call)
{
    std::string log;
    run_under_strace(dir, path, "-e trace=" + call, arguments, &log);
    int count = 0;
    const std::string start = call + "(";
    // Counts "read(" and the like in the log. A call that strace splits over two lines counts
    // once, since its second line says "read resumed" without the bracket.
    for (std::size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) ++count;
    return count;
}
