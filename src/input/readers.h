// What the readers of the input share among themselves; not for the stages that use the input.
#pragma once

#include "input/input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct archive;

// Reads up to `size` bytes at `offset` of an open file; 0 for a negative offset or a failed
// seek.
std::size_t read_file_upto(std::FILE* file, int64_t offset, void* buffer, std::size_t size);

void warn_cut_short();
void warn_too_long(const char* path);

// Opens a file of a folder for reading, and only a regular file: what was a file when the
// folder was listed may be a pipe by now, which must not stall the walk. Null when it cannot be
// opened as such; otherwise `size` is its size.
std::FILE* open_regular_file(int folder, const char* name, int64_t& size);

// Keeps the first byte, the size and the last bytes of a member that arrives in pieces.
void take_piece(MemberTail& member, const uint8_t* bytes, std::size_t size);
// The first byte and the last bytes of `size` bytes at `offset`; a member that cannot be read
// in full counts as empty.
MemberTail member_of_file(std::FILE* file, int64_t offset, int64_t size);

// A PAK: its directory walked (`warn` reports one cut short), or one member looked for.
void walk_pak(std::FILE* file, const InputVisitor& visitor, bool warn);
MemberTail member_in_pak(std::FILE* file, const char* member);

// A folder: walked from the descriptor (which is closed), or one member looked for below it.
int open_folder(const char* path);
void walk_folder_input(int descriptor, FolderMemory& folders, const InputVisitor& visitor);
MemberTail member_in_folder(int descriptor, const char* member);
bool is_textures_folder(const char* path);

// An archive read through libarchive: opened (null when libarchive cannot read it), walked, or
// one member looked for.
archive* open_libarchive(const char* path);
void walk_archive_entries(archive* a, EntryBuffer buffer, const InputVisitor& visitor);
MemberTail member_in_archive(archive* a, const char* member, EntryBuffer buffer);
