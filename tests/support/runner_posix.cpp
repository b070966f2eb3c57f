// Starting and finishing runs of the real binary on Linux and other POSIX systems.
#include "support/platform.h"
#include "support/runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// On POSIX a path already holds plain bytes, so both conversions here pass them through unchanged.
std::string utf8_of(const fs::path& path)
{
    return path.string();
}

fs::path path_of_utf8(const std::string& text)
{
    return fs::path(text);
}

// Takes a wait status, not an exit code: exit code 3 is packed in the status and comes back as 3,
// while an end by signal gives -1.
int exit_status_of_command(int returned)
{
    return WIFEXITED(returned) ? WEXITSTATUS(returned) : -1;
}

bool make_fifo(const fs::path& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

// The caller owns both members of the result and must hand them to finish_texmill, which closes
// the read end and reaps the child. A file_size_limit of 0 means no limit.
StartedRun start_texmill_in(const fs::path& folder, const std::vector<std::string>& arguments,
                            std::size_t file_size_limit)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Both streams share one pipe, so the captured text keeps the order in which the program
        // wrote it.
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        // Reads from standard input meet the end of file at once instead of waiting on the
        // terminal of the test run.
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) dup2(null_input, STDIN_FILENO);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        if (chdir(folder.c_str()) != 0) _exit(126);
        if (file_size_limit > 0) {
            // A write past the limit then fails with EFBIG instead of ending the process.
            const rlimit limit{file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR) _exit(126);
        }
        std::vector<char*> argv;
        std::string program = TEXMILL_BINARY;
        argv.push_back(program.data());
        // execv wants pointers to mutable characters, so the arguments are copied and the copies
        // must outlive the call.
        std::vector<std::string> copies = arguments;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent kept this end open, the read loop in finish_texmill would never see the end
    // of the output.
    close(pipe_ends[1]);
    return {child, pipe_ends[0]};
}

RunResult finish_texmill(StartedRun started)
{
    RunResult result{{}, -1};
    char buffer[4096];
    for (;;) {
        // The pipe is drained before waitpid: a child that fills the pipe blocks until someone
        // reads, so waiting first could hang both.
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
    // An end by signal leaves exit_status at -1.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

