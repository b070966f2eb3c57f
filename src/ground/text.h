// Text helpers every stage shares: ASCII case folding, bounded copies and the FNV-1a hash.
#pragma once

#include "ground/system.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
inline char fold_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first `length` bytes of `text`, folded.
inline std::string folded_text(const char* text, std::size_t length)
{
    std::string out(text, length);
    for (char& c : out) c = fold_ascii(c);
    return out;
}

// Are two terminated strings equal when folded?
inline bool equal_folded(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (fold_ascii(*a) != fold_ascii(*b)) return false;
    return *a == *b;
}

// Do the first `length` bytes of `text` start with `prefix` (lower case) when folded?
inline bool starts_with_folded(const char* text, std::size_t length, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (length < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (fold_ascii(text[i]) != prefix[i]) return false;
    return true;
}

// Does the terminated `text` end with `suffix` (lower case) when folded?
inline bool ends_with_folded(const char* text, const char* suffix)
{
    const std::size_t length = std::strlen(text);
    const std::size_t n = std::strlen(suffix);
    return length >= n && starts_with_folded(text + length - n, n, suffix);
}

// Copies at most `most` bytes of the terminated `text` and a terminator into `out`, which has
// room for most + 1 bytes. Returns the length copied.
inline std::size_t copy_cut(char* out, const char* text, std::size_t most)
{
    std::size_t n = std::strlen(text);
    if (n > most) n = most;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

// An entry path of an archive as the game compares it: '\\' read as '/', and any leading "./"
// and "/" dropped. Writes into `out` (room for `most` + 1 bytes) and returns it.
inline const char* normalize_entry_path(const char* path, char* out, std::size_t most)
{
    std::size_t n = copy_cut(out, path, most);
    for (std::size_t i = 0; i < n; ++i)
        if (out[i] == '\\') out[i] = '/';
    std::size_t start = 0;
    while (out[start] == '/' || (out[start] == '.' && out[start + 1] == '/')) start += out[start] == '/' ? 1 : 2;
    std::memmove(out, out + start, n - start + 1);
    return out;
}

// Where the extension of a path's file name starts: at the last '.' of its last component when
// that is not the component's first character, else at `length` (no extension).
inline std::size_t extension_start(const char* path, std::size_t length)
{
    std::size_t name = length;
    while (name > 0 && !is_path_separator(path[name - 1])) --name;
    for (std::size_t i = length; i > name + 1; --i)
        if (path[i - 1] == '.') return i - 1;
    return length;
}

// The 32-bit FNV-1a hash of `size` bytes.
inline uint32_t fnv1a(const char* bytes, std::size_t size)
{
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
    return hash;
}
