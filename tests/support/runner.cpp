#include "support/runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "texmill-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code error;
    fs::remove_all(path_, error);
}

void ScratchDir::write(const std::string& name, const Bytes& bytes) const
{
    if (!write_file((path_ / name).string(), bytes))
        throw std::runtime_error("cannot write fixture " + name);
}

Bytes ScratchDir::read(const std::string& name) const
{
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing file " << name;
        return {};
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path_ / name, error));
}

std::vector<std::string> ScratchDir::files() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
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

StartedRun start_texmill_in(const fs::path& folder, const std::vector<std::string>& arguments,
                            std::size_t file_size_limit)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) dup2(null_input, STDIN_FILENO);
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (file_size_limit > 0) {
            // A write past the limit then fails with EFBIG instead of ending the process.
            const rlimit limit{file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR) _exit(126);
        }
        std::vector<char*> argv;
        std::string program = TEXMILL_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    return {child, pipe_ends[0]};
}

RunResult finish_texmill(StartedRun started)
{
    RunResult result{{}, -1};
    char buffer[4096];
    for (;;) {
        ssize_t n = read(started.output, buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(started.output);
    int status = 0;
    while (waitpid(started.process, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

std::string without_seconds(const std::string& output)
{
    static const std::regex time_line("\n  [0-9]+\\.0 seconds elapsed, processed ");
    std::string replaced = std::regex_replace(output, time_line, "\n  T seconds elapsed, processed ");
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

std::string transcript(const Transcript& t)
{
    std::string text = run_start(t.settings) + "loading Quake2 palette\n" + t.palette;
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
