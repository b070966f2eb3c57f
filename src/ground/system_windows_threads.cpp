// The system interface on Windows: processes, processors and the lock on a file.
#include "ground/system.h"
#include "ground/system_windows.h"

#include <windows.h>

#include <fcntl.h>

#include <bit>
#include <string>

using namespace windows_calls;

long process_number()
{
    return static_cast<long>(GetCurrentProcessId());
}

int32_t processor_count()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return std::popcount(static_cast<uint64_t>(process));
}

void keep_library_work_on_this_thread()
{
    // The libimagequant built for Windows here shares out no work: it has no OpenMP.
}

LockOutcome lock_file(const char* path, int& descriptor)
{
    descriptor = -1;
    const std::wstring name = wide(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return LockOutcome::NotRegular;
    // Open so that the file can be deleted while it is open, and so that a reparse point is
    // opened as itself and not followed.
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LockOutcome::CannotCreate;
    FileStatus held;
    if (!describe_handle(handle, held) || !held.regular || held.link) {
        CloseHandle(handle);
        return LockOutcome::NotRegular;
    }
    // One byte far past any end the file reaches: locked ranges refuse reads and writes, and
    // the file's own bytes must stay free for this run.
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = 0x7FFFFFFF;
    LockOutcome outcome = LockOutcome::Held;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) {
            CloseHandle(handle);
            return LockOutcome::InUse;
        }
        outcome = LockOutcome::Unsupported;
    }
    // Another run may have deleted the file between our open and our lock and made a new one:
    // the lock counts only when it is held on the file that the name still names.
    FileStatus named;
    if (outcome == LockOutcome::Held &&
        (!status_of_wide(name, false, named) || named.device != held.device || named.index != held.index)) {
        CloseHandle(handle);
        return LockOutcome::InUse;
    }
    descriptor = descriptor_on(handle, _O_RDWR);
    return descriptor >= 0 ? outcome : LockOutcome::CannotCreate;
}
