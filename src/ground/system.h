// What the program asks of the operating system, behind one interface: files and folders, the
// staging file's lock, the signals that stop a run, the processor count and the command line.
// One file implements it per system (system_posix.cpp, system_windows.cpp); nothing above the
// ground asks the system any other way.
//
// Paths are UTF-8 strings as the command line gave them (on Windows the implementation turns
// them into UTF-16 for every call). Folders are numbers (-1 for none) from open_folder and
// open_folder_in, each closed once by close_folder. Every file is opened in binary mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the system says of a file or folder.
struct FileStatus {
    bool folder;
    bool regular;
    bool link;             // the name itself is a link (or a reparse point), when not followed
    uint64_t device;       // with `index`, the same numbers for the same file, whatever its path
    uint64_t index;
    int64_t size;
    uint32_t permissions;  // the mode bits where the system has them, else 0
};

// Does `c` end a folder name in a path? '/' everywhere, '\' on Windows as well.
bool is_path_separator(char c);

// The status of what `path` names, of a link itself when `follow_links` is false; false when
// there is nothing there (or it cannot be looked at).
bool status_of_path(const char* path, bool follow_links, FileStatus& status);
// The same for `name` in an open folder, and for an open file.
bool status_in_folder(int folder, const char* name, bool follow_links, FileStatus& status);
bool status_of_file(std::FILE* file, FileStatus& status);

// May the file at `path` be written? May new files be made in the folder at `path`?
bool file_is_writable(const char* path);
bool folder_takes_new_files(const char* path);

// The absolute form of `path` with links and dots resolved as far as they exist, in `resolved`
// (`capacity` bytes); false when it does not fit or cannot be made.
bool resolve_path(const char* path, char* resolved, std::size_t capacity);
// The file a link at `path` names, with its absolute path; false when `path` is no link to a
// file or the path does not fit.
bool link_target(const char* path, char* target, std::size_t capacity);

// Opens a file with stdio (`mode` as for fopen, binary always); null when it cannot be opened.
std::FILE* open_file(const char* path, const char* mode);
// Opens `name` of an open folder for reading, and only a regular file: what was a file when the
// folder was listed may be a pipe by now, which must not stall a walk. Null when it cannot be
// opened as such; otherwise `status` describes it.
std::FILE* open_regular_file_in(int folder, const char* name, FileStatus& status);
// Creates a new file at `path` for writing, failing when anything is there already
// (`already_there` then says so). With `replaced` (the file it is to replace, or null), it
// takes that file's permissions where the system has them; else the usual ones.
std::FILE* create_new_file(const char* path, const FileStatus* replaced, bool& already_there);
// Makes the folder at `path` and every missing folder above it; false when it is not there
// afterwards.
bool create_folders(const char* path);
// Moves the file at `from` over `to` (replacing it); false when that fails.
bool move_file_over(const char* from, const char* to);
// Removes the file at `path`; false when that fails.
bool remove_file(const char* path);
// A number of this process, for names no other run uses at the same time.
long process_number();

// 64-bit positions in a stdio file: seek from its start or (with `from_end`) its end, and tell.
bool seek_file(std::FILE* file, int64_t offset, bool from_end);
int64_t file_position(std::FILE* file);

// A file's descriptor, for reads that bypass stdio: read (retrying interruptions; -1 on an
// error), seek (whence as for lseek; -1 on an error) and read at an offset (false unless all
// `size` bytes were read).
int descriptor_of(std::FILE* file);
int64_t read_descriptor(int descriptor, void* buffer, std::size_t size);
int64_t seek_descriptor(int descriptor, int64_t offset, int whence);
bool read_descriptor_at(int descriptor, int64_t offset, void* buffer, std::size_t size);
void close_descriptor(int descriptor);
// A new stdio stream on a copy of the descriptor, from its start; null when that fails.
std::FILE* stream_on_descriptor(int descriptor, const char* mode);
// Empties the open file; false when that fails.
bool empty_descriptor(int descriptor);

// Folders: opened by path, below an open folder (links not followed unless `follow_links`), as
// the folder above an open one, or again (a second number for the same folder).
int open_folder(const char* path);
int open_folder_in(int folder, const char* name, bool follow_links);
int open_folder_above(int folder);
int open_folder_again(int folder);
void close_folder(int folder);

// The names in an open folder, "." and ".." left out, in the order the system lists them.
inline constexpr std::size_t ListedNameCapacity = 1024;
struct FolderListing {
    void* handle;
    bool first_pending;  // the system has already given the first name
    char name[ListedNameCapacity];
};
bool start_listing(int folder, FolderListing& listing);
const char* next_listed_name(FolderListing& listing);
void end_listing(FolderListing& listing);

// The staging file's exclusive lock: the file at `path` is opened (created when missing)
// without following a link, and locked so that a second run in the same folder is refused.
enum class LockOutcome {
    Held,         // locked, on the file that the path still names
    Unsupported,  // the file system has no such locks: opened, not locked
    InUse,        // another run holds it
    NotRegular,   // the path is a link, a folder or some other non-file
    CannotCreate,
};
LockOutcome lock_file(const char* path, int& descriptor);

// Calls `handler` with the signal's number when the user or the system asks the program to
// stop (Ctrl+C, a termination request, the end of its terminal).
void on_stop_requests(void (*handler)(int));

// The processors this process may run on, at least 1.
int32_t processor_count();

// Makes the libraries that would share out their work among threads of their own (libimagequant
// through OpenMP, where it is built so) do the calling thread's work on that thread alone, so
// that their results depend on nothing but their inputs. Called on each thread before such work.
void keep_library_work_on_this_thread();

// The command line as UTF-8: replaces `argv` with the program's own copy where the system
// gives it in another form. Called once, first in main.
void arguments_as_utf8(int& argc, char**& argv);
