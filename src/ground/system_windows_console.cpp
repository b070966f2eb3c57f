// The system interface on Windows: the console, stop requests and the command line.
#include "ground/system.h"
#include "ground/system_windows.h"

#include <windows.h>

#include <shellapi.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using namespace windows_calls;

namespace {

// The console's output code page before the program set UTF-8, restored at exit.
UINT console_code_page = 0;

void restore_console()
{
    if (console_code_page != 0) SetConsoleOutputCP(console_code_page);
}

}  // namespace

void on_stop_requests(void (*handler)(int))
{
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signal, handler);
}

void arguments_as_utf8(int& argc, char**& argv)
{
    // The command line in UTF-16, as Windows keeps it, so that every name arrives whole.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** given = CommandLineToArgvW(GetCommandLineW(), &count);
    if (given == nullptr) return;
    texts.clear();
    for (int i = 0; i < count; ++i) texts.push_back(narrow(given[i]));
    LocalFree(given);
    pointers.clear();
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
    // Names print as they are where the output is a console.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR) {
        console_code_page = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restore_console);
    }
}
