// The input as people have it: a PAK archive, a folder of files, or a ZIP (.pk3, .zip), 7z or
// tar archive read through libarchive; a game folder (baseq2) also reads the archives that lie in
// it, as the game does. Each is walked entry by entry; an entry's bytes are read through an
// EntrySource, whatever holds them.
#pragma once

#include "formats/pcx.h"
#include "ground/files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

// The longest entry path taken from a folder or an archive; longer ones are skipped.
inline constexpr int MaxEntryPathLength = 255;

// An entry of a folder or a ZIP is read into a buffer of this size at most (set by the caller:
// a texture's header and the largest texture's levels).
struct EntryBuffer {
    uint8_t* bytes;
    std::size_t capacity;
};

// The names of one folder walk: the entries of every folder from the input down to the one in
// hand, in a fixed space; a folder with more entries than fit is walked in part, with a warning.
inline constexpr std::size_t FolderNameSpace = std::size_t{4} << 20;
inline constexpr int32_t FolderEntryCapacity = 65536;

struct FolderEntry {
    uint32_t at;  // into FolderMemory::names
    uint32_t length;
    bool folder;
};

struct FolderMemory {
    char names[FolderNameSpace];
    FolderEntry entries[FolderEntryCapacity];
};

// The archives of a game folder, as the game loads them: pak0.pak to pak9.pak, then every .pk3
// in byte order of the names (both compared case-insensitively), the later over the earlier.
inline constexpr int32_t MaxGameArchives = 64;

struct GameArchives {
    int32_t count;
    char names[MaxGameArchives][MaxEntryPathLength + 1];
};

// The paths that the archives of a game folder hold (folded), each with the last archive that
// holds it: an entry of an earlier archive, or a loose file, with such a path is left out.
inline constexpr int32_t MaxArchivePaths = 32768;
inline constexpr std::size_t ArchivePathSpace = std::size_t{2} << 20;
inline constexpr int32_t ArchivePathSlots = 65536;
static_assert(ArchivePathSlots >= 2 * MaxArchivePaths && (ArchivePathSlots & (ArchivePathSlots - 1)) == 0);

struct ArchivePaths {
    char names[ArchivePathSpace];
    std::size_t names_used;
    uint32_t at[MaxArchivePaths];
    uint32_t length[MaxArchivePaths];
    int32_t archive[MaxArchivePaths];
    bool walked[MaxArchivePaths];  // its version has been visited: a second entry of it is not
    int32_t count;
    int32_t slots[ArchivePathSlots];  // index + 1 into the paths, 0 for a free slot
};

// What a walk keeps in memory, owned by the run; every part is filled before it is read.
struct InputMemory {
    FolderMemory folders;
    GameArchives archives;
    ArchivePaths paths;
};

// Textures is one file of textures (a WAD, a map or an image), walked as its only entry.
enum class InputKind { Pak, Folder, Archive, Textures };

// Where one entry's bytes are: in an open file, the `limit` bytes from a base offset on (a PAK
// member as its directory entry states it, a file of a folder), or already in memory (an entry
// of a ZIP or another archive). A read that fails names the file on the disk, `disk` (the PAK,
// the archive, a game folder's "game/pak1.pak", a folder's "in/textures/a.wal"), and the member
// of it, `member`, when the entry is one (else null).
struct EntrySource {
    std::FILE* file;  // null for bytes in memory
    int64_t base;
    int64_t limit;
    const uint8_t* bytes;
    std::size_t size;
    const char* disk;
    const char* member;
};

// Reads up to `size` bytes at `offset` of the entry, never past its end; returns how many were
// read (0 for an offset outside the entry). A read or seek of the file that fails with an error
// (not an end of file) ends the run with "Error: cannot read from DISK (MEMBER)".
std::size_t read_entry_upto(const EntrySource& source, int64_t offset, void* buffer,
                            std::size_t size);
// Reads exactly `size` bytes at `offset` of the entry.
bool read_entry(const EntrySource& source, int64_t offset, void* buffer, std::size_t size);

struct InputEntry {
    const char* name;    // the entry's path in its archive or folder, '/' between folders
    const char* shown;   // how messages name it: the same, or "pak1.pak/name" in a game folder
    const char* stored;  // the path as the archive stores it, before `name` was made of it
    int64_t length;     // the entry's length in bytes as the input states it
    EntrySource source;
};

// What a walk reports: `started` once the input's directory can be read (for a PAK, after its
// header), `wanted` whether an entry's bytes are needed, `visit` each wanted entry in order.
// `room`, when set, gives the buffer that an archive's entry of `size` bytes (-1: not known) is
// read into, in place of the walk's own.
struct InputVisitor {
    std::function<void()> started;
    std::function<bool(const char* name)> wanted;
    std::function<void(const InputEntry&)> visit;
    std::function<EntryBuffer(const char* name, int64_t size)> room;
};

struct archive;

// An input open for its walk.
struct Input {
    InputKind kind;
    const char* name;  // as messages name the file: the path as given, or an archive of a game folder
    std::FILE* file;  // a PAK, or the file that `reader` reads
    int folder;       // descriptor of an open folder
    archive* reader;  // an archive open through libarchive
    int64_t size;     // of a Textures file
};

enum class InputOpening { Opened, Missing, NotAnInput };

// Opens the input, of the kind its path names: a folder; a file of textures (one that starts
// with "WAD2", "WAD3", "BSP2", "2PSB", or a map version of 29 or 30, or an image that
// image_kind tells); a PAK (at least 12 bytes,
// "PACK", and a directory offset from 12 to the file's size); a file that libarchive reads as a
// ZIP, 7z or tar archive (compressed or not). Missing when it cannot be opened, NotAnInput when
// it is none of these.
InputOpening try_open_input(const char* path, Input& input);
// The same, fatal when the input cannot be opened or is no input.
Input open_input(const char* path);
// What opening the path as an input gives, without keeping it open; with `kind`, the kind it
// opened as.
InputOpening probe_input(const char* path, InputKind* kind = nullptr);
// "Error: PATH is not a PAK, ZIP, PK3, 7z or tar archive, WAD2, WAD3, BSP, nor a folder".
[[noreturn]] void refuse_input(const char* path);

// Walks the input and closes it: a file of textures as its one entry (its path as given),
// whatever its name; a PAK in directory order, a folder in the byte order of the
// relative paths of its regular files (links to folders are not followed) and then its archives,
// an archive in its own order. A directory that is cut short ends the walk with a warning. The
// files read in a folder count among the run's `files`.
void walk_input(Input& input, EntryBuffer buffer, InputMemory& memory, const InputVisitor& visitor,
                RunFiles& files);

// The start and the end of a member of the input, for reading a file's trailer (a PCX palette).
inline constexpr std::size_t MemberTailSize = pcx::PaletteTrailerSize;

struct MemberTail {
    bool found;
    bool beside;  // in the folder above the input, a "textures" folder
    int64_t size;
    uint8_t first;                  // the first byte, when size > 0
    uint8_t tail[MemberTailSize];   // the last bytes, fewer when the member is shorter
};

// Looks for `member` (a path compared case-insensitively) in the open input at `path`, and
// closes it: in a game folder in the version the game loads (the last archive that holds it,
// else the loose file); in a folder below it, or beside it when the folder is itself a
// "textures" folder ("../member"). Nothing is printed; a file found in a folder counts among
// the run's `files`.
MemberTail find_member(Input& input, const char* path, const char* member, EntryBuffer buffer,
                       GameArchives& archives, RunFiles& files);
