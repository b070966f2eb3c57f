// What the readers of the input share among themselves; not for the stages that use the input.
#pragma once

#include "ground/files.h"
#include "ground/system.h"
#include "input/input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct archive;

// Reads up to `size` bytes at `offset` of an open file; 0 for a negative offset. A seek or read
// that fails with an error (not an end of file) ends the run: "Error: cannot read from DISK", the
// file's path, followed by " (MEMBER)" when a member of it was being read.
std::size_t read_file_upto(std::FILE* file, int64_t offset, void* buffer, std::size_t size,
                           const char* disk, const char* member = nullptr);
// The same end of the run, for a reader that met the error itself.
[[noreturn]] void fail_read(const char* disk, const char* member = nullptr);

// The path of `name` in the folder at `folder` (as given, with or without a separator at its
// end), as messages name a file on the disk.
std::string path_in_folder(const char* folder, const char* name);

void warn_cut_short();
void warn_too_long(const char* path);
void warn_too_many_entries(const char* folder);

// Counts a file among the files the run reads; false when no more fit (then it is not read).
bool note_read_file(RunFiles& files, const FileStatus& status);

// Opens a file as an input: a PAK, or an archive libarchive reads; NotAnInput (the file is then
// closed) when it is neither.
InputOpening open_file_input(std::FILE* file, const char* name, Input& input);
// Closes what the input holds open.
void close_input(Input& input);

// Keeps the first byte, the size and the last bytes of a member that arrives in pieces.
void take_piece(MemberTail& member, const uint8_t* bytes, std::size_t size);
// The first byte and the last bytes of `size` bytes at `offset`; a member that cannot be read
// in full counts as empty. A read that fails names `disk` and `member` (fail_read).
MemberTail member_of_file(std::FILE* file, int64_t offset, int64_t size, const char* disk, const char* member);

// Entries of an archive in a game folder are shown as "ARCHIVE/path"; false (with a warning)
// when that does not fit MaxEntryPathLength. With no prefix the path is shown as it is.
bool shown_name(const char* prefix, const char* name, char (&shown)[MaxEntryPathLength + 1]);

// A PAK named `name` in messages: its directory walked (`warn` reports one cut short), or one
// member looked for. Entry paths are compared and named as the game compares them
// (normalize_entry_path); messages show a member's path with its own bytes.
void walk_pak(std::FILE* file, const char* name, const char* prefix, const InputVisitor& visitor,
              bool warn);
MemberTail member_in_pak(std::FILE* file, const char* name, const char* member);

// An archive read through libarchive, named `name` in messages: walked, or one member looked
// for. Entry paths are normalized (normalize_entry_path) for every use, messages too.
void walk_archive_entries(archive* a, const char* name, const char* prefix, EntryBuffer buffer,
                          const InputVisitor& visitor);
MemberTail member_in_archive(archive* a, const char* name, const char* member, EntryBuffer buffer);
// Calls `note` with the path of each regular file of the archive, reading no data and
// reporting nothing.
void note_archive_names(archive* a, const char* name, const std::function<void(const char*)>& note);
// Opens an archive on the descriptor (from its start); null when libarchive cannot read it. A
// read of the file that fails ends the run, naming it `name`.
archive* open_libarchive(int descriptor, const char* name);

// The last archive of a game folder that holds `path` (compared case-insensitively), or -1.
int32_t archive_holding(const ArchivePaths& paths, const char* path);

// The loose files of the folder at `path`, walked from the open folder (which is closed),
// leaving out those whose path `archived` holds (null: none); or one member looked for below it.
void walk_folder_files(int descriptor, const char* path, FolderMemory& folders, const InputVisitor& visitor,
                       RunFiles& files, const ArchivePaths* archived);
MemberTail member_in_folder(int descriptor, const char* path, const char* member, RunFiles& files);
bool is_textures_folder(const char* path);

// A game folder: its loose files, then its archives (a folder without archives is walked as
// its loose files alone); or one member looked for, in the version the game loads.
void walk_game_folder(int descriptor, const char* path, EntryBuffer buffer, InputMemory& memory,
                      const InputVisitor& visitor, RunFiles& files);
MemberTail member_in_game_folder(int descriptor, const char* path, const char* member, EntryBuffer buffer,
                                 GameArchives& archives, RunFiles& files);
