// What the parts of the Windows system interface share: UTF-8 and UTF-16, the status of a file
// by its handle or path, and descriptors on handles. Only the system_windows*.cpp files use it.
#pragma once

#include "ground/system.h"

#include <windows.h>

#include <string>

namespace windows_calls {

// UTF-8 as UTF-16; empty when it cannot be converted.
std::wstring wide(const char* text);
// UTF-16 as UTF-8 into `out` (with its terminator); false when it does not fit.
bool narrow(const wchar_t* text, char* out, std::size_t capacity);
std::string narrow(const wchar_t* text);

// Files are opened sharing everything, deletion too.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The status of an open file; false when the system cannot tell it.
bool describe_handle(HANDLE handle, FileStatus& status);
// The status of the file at a path; false when there is none.
bool status_of_wide(const std::wstring& path, bool follow_links, FileStatus& status);
// A C library descriptor (binary) on a handle, which it then owns; -1 (the handle closed) when
// that fails.
int descriptor_on(HANDLE handle, int flags);

}  // namespace windows_calls
