// The page's text: HTML made in a buffer, either a fragment that must fit it (a texture's tile,
// made on a worker) or the page itself, whose buffer goes to its file whenever it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct HtmlText {
    char* data;
    std::size_t capacity;
    std::size_t used;
    std::FILE* file;  // where the page's full buffer goes; null for a fragment
    bool failed;      // a fragment ran out of room, or the file could not be written
};

// Starts empty text in `capacity` bytes at `data`, written to `file` when that is not null.
void start_text(HtmlText& text, char* data, std::size_t capacity, std::FILE* file);

// Writes what the buffer holds to the file; false when it could not be written.
bool flush_text(HtmlText& text);

// Appends bytes; a fragment that cannot hold them fails and keeps what it held. Into a page,
// bytes as many as a quarter of its buffer are written straight to the file after what it held.
void put(HtmlText& text, const char* bytes, std::size_t size);
void put(HtmlText& text, const char* bytes);
// Appends formatted text, at most 511 bytes of it.
void put_format(HtmlText& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Text that comes from an input or the command line (paths, the transcript), made harmless:
// markup characters as entities, a well-formed UTF-8 character as its code point, other bytes
// that are not printable ASCII as their Latin-1 characters, control characters other than line
// feeds and tabs as the replacement character.
void put_escaped(HtmlText& text, const char* bytes, std::size_t size);
void put_escaped(HtmlText& text, const char* bytes);
// A lump name: 16 bytes, with no terminator when full; each byte one character, as the games
// read them (no UTF-8).
void put_lump_name(HtmlText& text, const char* name);

// Bytes in base64 (RFC 4648, padded), as a data URL takes them.
void put_base64(HtmlText& text, const uint8_t* bytes, std::size_t size);
// The base64 length of `size` bytes.
constexpr std::size_t base64_size(std::size_t size)
{
    return (size + 2) / 3 * 4;
}
