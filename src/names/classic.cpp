/*
 * Picks the name a texture is known by and cuts it down to a lump name. choose_texture_name falls
 * back on the stripped entry path when the header name is unusable, and derive_name turns the
 * result into a zero-padded working name. lengthen_repeated_name then edits such a working name in
 * place and relies on that padding.
 */
#include "names/classic.h"

#include "ground/report.h"
#include "ground/text.h"

#include <cassert>
#include <cstring>

namespace {

bool is_usable_header_name(const char* name)
{
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

void strip_texture_path(const char* entry_name, char (&path)[MaxEntryPathLength + 1])
{
    constexpr const char* Folder = "textures/";
    constexpr const char* Extension = ".wal";
    const char* source = entry_name;
    std::size_t length = std::strlen(entry_name);
    if (starts_with_folded(source, length, Folder)) {
        source += std::strlen(Folder);
        length -= std::strlen(Folder);
    }
    const std::size_t extension = std::strlen(Extension);
    // Tested on what the prefix left, so "textures/e1/Wall.WAL" gives "e1/Wall" and
    // "textures/.wal" gives an empty path.
    if (length >= extension && starts_with_folded(source + length - extension, extension, Extension))
        length -= extension;
    if (length > MaxEntryPathLength) length = MaxEntryPathLength;
    std::memcpy(path, source, length);
    path[length] = '\0';
}

void choose_texture_name(const char* header_name, const char* entry_name,
                         char (&name)[MaxEntryPathLength + 1])
{
    if (!is_usable_header_name(header_name)) {
        strip_texture_path(entry_name, name);
        return;
    }
    copy_cut(name, header_name, MaxEntryPathLength);
}

void derive_name(const char* texture_name, bool directory_names, bool quiet,
                 char (&working)[wad::LumpNameSize + 1])
{
    const std::size_t length = std::strlen(texture_name);
    const char* start = texture_name;
    if (!directory_names) {
        // The first separator among positions 0 to min(length, 15).
        const std::size_t last = length < 15 ? length : 15;
        for (std::size_t i = 0; i <= last && i < length; ++i)
            if (texture_name[i] == '/' || texture_name[i] == '\\') {
                // Only the first separator counts: "a/b/c" becomes "b/c".
                start = texture_name + i + 1;
                break;
            }
    }
    const std::size_t rest = length - static_cast<std::size_t>(start - texture_name);
    const std::size_t kept = rest < wad::LumpNameSize ? rest : wad::LumpNameSize;
    // The zeros both pad the name and end it; the array has one byte more than a full name, so
    // that byte stays zero.
    std::memset(working, 0, sizeof working);
    std::memcpy(working, start, kept);
    // Comes after the copy because the message prints the cut name.
    if (directory_names && length > wad::LumpNameSize && !quiet)
        warning("Warning: long name, truncated to: %s\n", working);
}

bool lengthen_repeated_name(char (&working)[wad::LumpNameSize + 1], bool quiet)
{
    const std::size_t length = std::strlen(working);
    assert(length <= wad::LumpNameSize);
    if (length == wad::LumpNameSize) {
        if (!quiet) warning("Warning: cannot rename duplicate name: %s\n", working);
        return false;
    }
    // Overwrites the terminator, so the byte after it must be zero already. A name one short of
    // full takes its last '_' here, and the next call returns false.
    working[length] = '_';
    return true;
}
