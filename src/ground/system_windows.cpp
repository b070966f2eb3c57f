// The system interface on Windows: files and folders (the console and the command line are in
// system_windows_console.cpp, processes and locks in system_windows_threads.cpp). Paths are
// UTF-8 inside the program and UTF-16 in every call to the system; folders are kept as their
// paths (Windows has no calls relative to an open folder); files are opened through CreateFileW,
// which lets a file that is open be deleted (FILE_SHARE_DELETE), and handed to the C library as
// binary descriptors.
#include "ground/system.h"
#include "ground/system_windows.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>

using namespace windows_calls;

namespace {

// Attributes come from the handle, so `link` is true only when the handle was opened on the
// reparse point itself, as status_of_wide does when links are not followed.
void describe(const BY_HANDLE_FILE_INFORMATION& info, DWORD type, FileStatus& status)
{
    const DWORD attributes = info.dwFileAttributes;
    status.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = type == FILE_TYPE_DISK && !status.folder;
    status.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status.device = info.dwVolumeSerialNumber;
    // The system gives 64-bit numbers in two halves. The cast must come before the shift, which
    // would otherwise be done in 32 bits; high 1 and low 2 make 4294967298.
    status.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    status.permissions = 0;
}

}  // namespace

namespace windows_calls {

// Text that cannot be converted gives an empty string, the same as empty text, so callers learn of
// it only when the system refuses the path.
std::wstring wide(const char* text)
{
    // With -1 as the length the count includes the terminating zero: "ab" gives 3, and the resize
    // below brings the string back to 2.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), length);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

bool narrow(const wchar_t* text, char* out, std::size_t capacity)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // `length` already counts the terminating zero, so a text that fills `capacity` exactly still
    // fits. One that does not is refused before anything is written to `out`.
    if (length <= 0 || static_cast<std::size_t>(length) > capacity) return false;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, length, nullptr, nullptr);
    return true;
}

std::string narrow(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

bool describe_handle(HANDLE handle, FileStatus& status)
{
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD type = GetFileType(handle);
    // Files and folders both report FILE_TYPE_DISK. The rest have no volume or index to ask for,
    // so they succeed with every field false or 0, and open_regular_file_in turns them away by
    // `regular`.
    if (type != FILE_TYPE_DISK) {
        // A device (NUL, CON) or a pipe: there, but no file of a folder.
        status = FileStatus{false, false, false, 0, 0, 0, 0};
        return true;
    }
    if (!GetFileInformationByHandle(handle, &info)) return false;
    describe(info, type, status);
    return true;
}

bool status_of_wide(const std::wstring& path, bool follow_links, FileStatus& status)
{
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    // FILE_FLAG_OPEN_REPARSE_POINT stops at the link itself and does not go on to its target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // An access of 0 asks for the attributes alone, so a file can be described even where reading
    // its contents would be refused.
    const HANDLE handle = CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A file that may not be opened at all is still there.
        WIN32_FILE_ATTRIBUTE_DATA data;
        // This query needs no handle of ours on the file. It gives no volume number or file index,
        // so `device` and `index` stay 0 and cannot tell two such files apart.
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
        status = FileStatus{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
                            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                            0,
                            0,
                            static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                 data.nFileSizeLow),
                            0};
        return true;
    }
    const bool described = describe_handle(handle, status);
    CloseHandle(handle);
    return described;
}

// Takes over `handle` whatever happens: on success the descriptor owns it and closes it, on
// failure it is closed here. The caller must not close it again.
int descriptor_on(HANDLE handle, int flags)
{
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

}  // namespace windows_calls

namespace {

// A stdio stream on a handle, which it then owns.

std::FILE* stream_on(HANDLE handle, int flags, const char* mode)
{
    const int descriptor = descriptor_on(handle, flags);
    if (descriptor < 0) return nullptr;
    std::FILE* file = _fdopen(descriptor, mode);
    // Closing the descriptor closes the handle under it too, so nothing is left open when the
    // stream cannot be made.
    if (file == nullptr) _close(descriptor);
    return file;
}

// The open folders: their paths, each ending in a separator.
constexpr int FolderCapacity = 512;
// A folder number is an index into these two arrays. The slot holds a path, not an open handle, so
// each later call looks the folder up by name again.
std::wstring folders[FolderCapacity];
bool folder_used[FolderCapacity];

// Takes the lowest free slot, or returns -1 when all 512 are in use, which callers see as a folder
// that did not open. Each number must therefore go back through close_folder.
int keep_folder(const std::wstring& path)
{
    for (int i = 0; i < FolderCapacity; ++i)
        if (!folder_used[i]) {
            folder_used[i] = true;
            folders[i] = path;
            // The closing separator lets in_folder, open_folder_above and start_listing simply
            // append to the path: "C:\a" is kept as "C:\a\", and "b" in it becomes "C:\a\b".
            if (folders[i].empty() || (folders[i].back() != L'\\' && folders[i].back() != L'/'))
                folders[i] += L'\\';
            return i;
        }
    return -1;
}

bool is_folder_path(const std::wstring& path, bool follow_links)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    // GetFileAttributesW describes the reparse point itself, so a linked folder shows both
    // attributes and is refused here when links are not to be followed.
    return follow_links || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// `folder` must be an open number: it indexes the table unchecked, so -1 must not get this far.
std::wstring in_folder(int folder, const char* name)
{
    return folders[folder] + wide(name);
}

std::wstring wide_mode(const char* mode)
{
    std::wstring out = wide(mode);
    // Without "b" the C library may translate line ends and change the bytes; "r+" becomes "r+b",
    // while "wb" stays as it is.
    if (out.find(L'b') == std::wstring::npos) out += L'b';
    return out;
}

}  // namespace

bool is_path_separator(char c)
{
    return c == '/' || c == '\\';
}

bool status_of_path(const char* path, bool follow_links, FileStatus& status)
{
    return status_of_wide(wide(path), follow_links, status);
}

bool status_in_folder(int folder, const char* name, bool follow_links, FileStatus& status)
{
    return status_of_wide(in_folder(folder, name), follow_links, status);
}

bool status_of_file(std::FILE* file, FileStatus& status)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && describe_handle(handle, status);
}

bool file_is_writable(const char* path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // Looks at the read-only attribute alone; access rights are not consulted, so opening the file
    // for writing can still fail after a true here.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool folder_takes_new_files(const char* path)
{
    // Windows keeps no write permission on a folder that a test could read; a folder that
    // refuses new files is found when the file is created.
    return is_folder_path(wide(path), true);
}

bool resolve_path(const char* path, char* resolved, std::size_t capacity)
{
    // Windows compares names without case: the resolved form is folded, '\' between folders.
    const std::wstring given = wide(path);
    // Asked with no buffer, the function returns the size including the terminating zero; the
    // second call returns the length without it. For "C:\A" that is 5, then 4.
    const DWORD length = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (length == 0) return false;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
    // A result of `length` or more means the path grew between the two calls, as when the current
    // folder changed, and the buffer was not filled.
    if (written == 0 || written >= length) return false;
    full.resize(written);
    CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
    return narrow(full.c_str(), resolved, capacity);
}

bool link_target(const char* path, char* target, std::size_t capacity)
{
    const std::wstring given = wide(path);
    const DWORD attributes = GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, the handle is on the target, whose path is then
    // asked for. Without FILE_FLAG_BACKUP_SEMANTICS a link to a folder fails to open, so only
    // links to files get through.
    const HANDLE handle = CreateFileW(given.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    wchar_t final_path[4096];
    const DWORD length = GetFinalPathNameByHandleW(handle, final_path, 4096, VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= 4096) return false;
    const wchar_t* shown = final_path;
    // The system puts "\\?\" before the path it returns; without it "\\?\C:\a" reads "C:\a", the
    // usual form.
    if (std::wcsncmp(shown, L"\\\\?\\", 4) == 0) shown += 4;
    return narrow(shown, target, capacity);
}

std::FILE* open_file(const char* path, const char* mode)
{
    return _wfopen(wide(path).c_str(), wide_mode(mode).c_str());
}

std::FILE* open_regular_file_in(int folder, const char* name, FileStatus& status)
{
    const std::wstring path = in_folder(folder, name);
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    // The type is checked on the open handle, so it holds for the very file that will be read.
    // `status` may have been written even when null is returned.
    if (!describe_handle(handle, status) || !status.regular) {
        CloseHandle(handle);
        return nullptr;
    }
    return stream_on(handle, _O_RDONLY, "rb");
}

std::FILE* create_new_file(const char* path, const FileStatus*, bool& already_there)
{
    // Shared for deletion: a run that fails removes the file while its stream is still open.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD error = GetLastError();
        already_there = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    already_there = false;
    std::FILE* file = stream_on(handle, _O_WRONLY, "wb");
    // stream_on has closed the handle by now, so only the empty file is left to take away;
    // otherwise the next CREATE_NEW on this path would fail.
    if (file == nullptr) remove_file(path);
    return file;
}

bool create_folders(const char* path)
{
    const std::wstring whole = wide(path);
    // Each prefix that ends before a separator or at the end of the path is made in turn, from the
    // top down. For "C:\a\b" these are "C:", which is skipped, then "C:\a" and "C:\a\b". Starting
    // at 1 keeps a leading separator from giving an empty prefix.
    for (std::size_t i = 1; i <= whole.size(); ++i) {
        if (i < whole.size() && whole[i] != L'\\' && whole[i] != L'/') continue;
        const std::wstring part = whole.substr(0, i);
        if (part.size() == 2 && part[1] == L':') continue;  // a drive
        if (!is_folder_path(part, true)) CreateDirectoryW(part.c_str(), nullptr);
    }
    // The results of CreateDirectoryW are not looked at, since another process may have made the
    // same folder first; what counts is that the whole path is a folder at the end.
    return is_folder_path(whole, true);
}

bool move_file_over(const char* from, const char* to)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails; it does not turn into a copy.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const char* path)
{
    return DeleteFileW(wide(path).c_str()) != 0;
}

bool seek_file(std::FILE* file, int64_t offset, bool from_end)
{
    return _fseeki64(file, offset, from_end ? SEEK_END : SEEK_SET) == 0;
}

int64_t file_position(std::FILE* file)
{
    return _ftelli64(file);
}

int descriptor_of(std::FILE* file)
{
    return _fileno(file);
}

int64_t read_descriptor(int descriptor, void* buffer, std::size_t size)
{
    // _read takes a 32-bit count and returns an int, so one call asks for at most 1 GiB. A larger
    // request comes back short, and the caller must call again for the rest.
    const unsigned int piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    return _read(descriptor, buffer, piece);
}

int64_t seek_descriptor(int descriptor, int64_t offset, int whence)
{
    return _lseeki64(descriptor, offset, whence);
}

bool read_descriptor_at(int descriptor, int64_t offset, void* buffer, std::size_t size)
{
    // A read at an offset that leaves no shared position behind: ReadFile with the offset.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        OVERLAPPED at{};
        // The offset travels in two 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD got = 0;
        // Reaching the end of the file before `size` bytes is a failure, whether ReadFile reports
        // it as an error or as 0 bytes. Short reads otherwise go round again with the offset moved
        // on.
        if (!ReadFile(handle, bytes, piece, &got, &at) || got == 0) return false;
        bytes += got;
        size -= got;
        offset += got;
    }
    return true;
}

void close_descriptor(int descriptor)
{
    if (descriptor >= 0) _close(descriptor);
}

std::FILE* stream_on_descriptor(int descriptor, const char* mode)
{
    // The stream gets its own descriptor, so fclose on it leaves the caller's open. The two share
    // one position, which is why rewinding the original also puts the copy at the start.
    const int copy = _lseeki64(descriptor, 0, SEEK_SET) == 0 ? _dup(descriptor) : -1;
    std::FILE* file = copy >= 0 ? _fdopen(copy, mode) : nullptr;
    if (file == nullptr && copy >= 0) _close(copy);
    return file;
}

bool empty_descriptor(int descriptor)
{
    const int64_t size = _filelengthi64(descriptor);
    // _filelengthi64 gives -1 on an error; that matches neither branch, so the answer is false and
    // the file is not touched.
    return size == 0 || (size > 0 && _chsize_s(descriptor, 0) == 0);
}

int open_folder(const char* path)
{
    const std::wstring folder = wide(path);
    return is_folder_path(folder, true) ? keep_folder(folder) : -1;
}

int open_folder_in(int folder, const char* name, bool follow_links)
{
    const std::wstring path = in_folder(folder, name);
    return is_folder_path(path, follow_links) ? keep_folder(path) : -1;
}

int open_folder_above(int folder)
{
    // The stored path ends in a separator, so this makes "C:\a\..", which Windows reads as "C:\".
    // Above the root of a drive it stays at the root.
    const std::wstring path = folders[folder] + L"..";
    return is_folder_path(path, true) ? keep_folder(path) : -1;
}

int open_folder_again(int folder)
{
    // Copies the path into a second slot, so each of the two numbers can be closed without
    // affecting the other.
    return keep_folder(folders[folder]);
}

void close_folder(int folder)
{
    if (folder < 0) return;
    // The slot is free for the next keep_folder from here on, so a number kept after closing may
    // soon stand for another folder.
    folder_used[folder] = false;
    folders[folder].clear();
}

bool start_listing(int folder, FolderListing& listing)
{
    listing = FolderListing{nullptr, false, {}};
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folders[folder] + L"*";
    const HANDLE handle = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // A folder without a single entry, not even ".", as the root of an empty drive can be, is a
    // good listing with nothing in it: true with a null handle, which next_listed_name answers
    // with null.
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    listing.handle = handle;
    // The search hands over the first name as it opens, so the name waits in `listing.name` for
    // the first next_listed_name. If it does not fit, the flag stays false and the listing goes on
    // from the second.
    listing.first_pending = narrow(found.cFileName, listing.name, sizeof listing.name);
    return true;
}

// The name returned lies in `listing.name` and is overwritten by the next call, so a caller that
// needs it longer must copy it.
const char* next_listed_name(FolderListing& listing)
{
    if (listing.handle == nullptr) return nullptr;
    for (;;) {
        if (listing.first_pending) {
            listing.first_pending = false;
        } else {
            WIN32_FIND_DATAW found;
            if (!FindNextFileW(static_cast<HANDLE>(listing.handle), &found)) return nullptr;
            // A name that does not fit is passed over, as one the system cannot open.
            if (!narrow(found.cFileName, listing.name, sizeof listing.name)) continue;
        }
        if (std::strcmp(listing.name, ".") != 0 && std::strcmp(listing.name, "..") != 0) return listing.name;
    }
}

void end_listing(FolderListing& listing)
{
    if (listing.handle != nullptr) FindClose(static_cast<HANDLE>(listing.handle));
    // Clearing the handle makes a second end_listing harmless, and a next_listed_name after it
    // returns null.
    listing.handle = nullptr;
}

