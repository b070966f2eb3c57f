// Starting and finishing runs of the real binary on Windows.
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& text)
{
    // The length counts the terminator, since -1 asks for the text up to its zero: "abc" gives 4,
    // and the last resize brings it back to 3. When the conversion fails the length is 0 and the
    // result is an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
    out.resize(out.size() - 1);
    return out;
}

// One argument as the program's command line parser (CommandLineToArgvW) reads it back.
std::wstring quoted(const std::wstring& argument)
{
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so one backslash and a quote become three backslashes and a quote. Before
        // other characters they stay as they are.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so they are doubled to keep it from being read as escaped.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The binary's path as Windows names it: a path of the Linux build machine is on Wine's drive Z.
std::wstring binary_path()
{
    std::string path = TEXMILL_BINARY;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return wide(path);
}

}  // namespace

std::string utf8_of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path path_of_utf8(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

int exit_status_of_command(int returned)
{
    // On Windows std::system already returns the command's exit code, with nothing to unpack.
    return returned;
}

bool make_fifo(const fs::path&)
{
    return false;
}

StartedRun start_texmill_in(const fs::path& folder, const std::vector<std::string>& arguments,
                            std::size_t file_size_limit)
{
    // The test is marked as failed, but the run still starts, without a limit.
    if (file_size_limit > 0) ADD_FAILURE() << "no file size limit on Windows";
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) throw std::runtime_error("pipe failed");
    // Both ends were created inheritable; the child is to get only the write end.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    const std::wstring program = binary_path();
    std::wstring command = quoted(program);
    for (const std::string& a : arguments) command += L" " + quoted(wide(a));
    PROCESS_INFORMATION process{};
    // Under a loaded Wine a start now and then fails on its first tries: a few more, a moment apart.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(250);
        started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 folder.wstring().c_str(), &startup, &process);
        // Taken at once, before another system call can replace it.
        if (!started) error = GetLastError();
    }
    // The child has its own copy. While this one stayed open, the reading loop in finish_texmill
    // would never see the end of the pipe.
    CloseHandle(write_end);
    if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
    if (!started) {
        CloseHandle(read_end);
        throw std::runtime_error("cannot start texmill.exe (error " + std::to_string(error) + ")");
    }
    // The process handle and the read end pass to the caller; finish_texmill closes both, so it
    // must be called exactly once for each started run.
    CloseHandle(process.hThread);
    return {reinterpret_cast<intptr_t>(process.hProcess), reinterpret_cast<intptr_t>(read_end)};
}

// Reads to the end of the pipe before waiting for the process: a child that fills the pipe blocks
// until someone reads, and waiting first would then never end.
RunResult finish_texmill(StartedRun started)
{
    RunResult result{{}, -1};
    std::string raw;
    char buffer[4096];
    DWORD got = 0;
    const auto output = reinterpret_cast<HANDLE>(started.output);
    while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) raw.append(buffer, got);
    CloseHandle(output);
    const auto process = reinterpret_cast<HANDLE>(started.process);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) result.exit_status = static_cast<int>(code);
    CloseHandle(process);
    // Text as Windows console programs write it: every line ends in CRLF.
    result.crlf = true;
    // Drops a '\r' only when '\n' follows and keeps a lone one. "a\r\nb\n" gives "a\nb\n" with
    // crlf false, because the second line had no '\r'. Empty output leaves crlf true.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) result.crlf = false;
        result.output += raw[i];
    }
    return result;
}
