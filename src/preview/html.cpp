/*
 * Builds HTML in a buffer the caller supplies, which either has to hold the whole text or is
 * drained into a file. Everything written passes through the sized put; formatting, escaping and
 * base64 are layers above it. A failure is remembered and turns later writes into no-ops, so a
 * caller can test once at the end. start_text comes first, and a text with a file needs a last
 * flush_text, or its tail stays in the buffer.
 */
#include "preview/html.h"

#include "formats/wad.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>

// Only the pointers are stored: buffer and file must outlive the text, and nothing here frees or
// closes them.
void start_text(HtmlText& text, char* data, std::size_t capacity, std::FILE* file)
{
    text.data = data;
    text.capacity = capacity;
    text.used = 0;
    text.file = file;
    text.failed = false;
}

bool flush_text(HtmlText& text)
{
    // Without a file the bytes stay in the buffer as the result, and only the state is reported.
    if (text.file == nullptr || text.failed) return !text.failed;
    if (text.used > 0 && std::fwrite(text.data, 1, text.used, text.file) != text.used) text.failed = true;
    text.used = 0;
    return !text.failed;
}

void put(HtmlText& text, const char* bytes, std::size_t size)
{
    if (text.failed) return;
    // Into a page, what is as large as a quarter of its buffer goes straight to the file.
    const bool large = text.file != nullptr && size >= text.capacity / 4;
    // Comparing with the room left avoids the overflow that used + size could have; used never
    // exceeds capacity.
    if (large || size > text.capacity - text.used) {
        // Flushing before a direct write keeps the bytes in order. Without a file, a piece that
        // doesn't fit is dropped whole rather than cut.
        if (text.file == nullptr || !flush_text(text)) {
            text.failed = true;
            return;
        }
        if (large) {
            if (std::fwrite(bytes, 1, size, text.file) != size) text.failed = true;
            return;
        }
    }
    // It fits by now: with a file, a piece that gets here is under a quarter of the capacity.
    std::memcpy(text.data + text.used, bytes, size);
    text.used += size;
}

void put(HtmlText& text, const char* bytes)
{
    put(text, bytes, std::strlen(bytes));
}

void put_format(HtmlText& text, const char* format, ...)
{
    char formatted[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(formatted, sizeof formatted, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would have, so 600 characters are cut to the 511
    // actually stored. A negative result writes nothing.
    if (length > 0)
        put(text, formatted, std::min(static_cast<std::size_t>(length), sizeof formatted - 1));
}

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes at `bytes` (no overlong
// form, no surrogate, nothing beyond U+10FFFF), with its code point; 0 for none.
std::size_t utf8_sequence(const unsigned char* bytes, std::size_t size, uint32_t& code)
{
    const unsigned char c = bytes[0];
    // C0 and C1 could only begin overlong forms, and F5 upwards lies beyond U+10FFFF.
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || length > size) return 0;
    // Keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. C3 A9 gives 3, then 3
    // << 6 | 0x29 = 0xE9.
    code = c & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (bytes[i] & 0x3Fu);
    }
    // The lead byte alone doesn't rule out every overlong form: E0 80 80 decodes to 0, below
    // 0x800, and is refused.
    const uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void put_escaped_bytes(HtmlText& text, const char* bytes, std::size_t size, bool utf8)
{
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        uint32_t code = 0;
        const std::size_t sequence =
            utf8 && c >= 0x80 ? utf8_sequence(reinterpret_cast<const unsigned char*>(bytes) + i, size - i, code) : 0;
        if (sequence > 0) {
            put_format(text, "&#x%X;", code);
            // The loop's own increment steps over the last byte.
            i += sequence - 1;
            continue;
        }
        switch (c) {
        case '&': put(text, "&amp;"); break;
        case '<': put(text, "&lt;"); break;
        case '>': put(text, "&gt;"); break;
        case '"': put(text, "&quot;"); break;
        case '\'': put(text, "&#39;"); break;
        default:
            if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t') {
                const char plain = static_cast<char>(c);
                put(text, &plain, 1);
            } else if (c >= 0xA0) {
                // A byte outside a valid sequence is written as the code point of the same value,
                // so E9 becomes &#xE9;. Control bytes and 0x7F to 0x9F become the replacement
                // character.
                put_format(text, "&#x%X;", c);
            } else {
                put(text, "&#xFFFD;");
            }
        }
    }
}

}  // namespace

void put_escaped(HtmlText& text, const char* bytes, std::size_t size)
{
    put_escaped_bytes(text, bytes, size, true);
}

void put_escaped(HtmlText& text, const char* bytes)
{
    put_escaped(text, bytes, std::strlen(bytes));
}

void put_lump_name(HtmlText& text, const char* name)
{
    // strnlen because a name may fill its field with no terminator. Its bytes are taken one by
    // one, not as UTF-8.
    put_escaped_bytes(text, name, strnlen(name, wad::LumpNameSize), false);
}

namespace {

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two digits of each 12 bits.
constexpr auto Base64Pairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < pairs.size(); ++v) pairs[v] = {Base64Digits[v >> 6], Base64Digits[v & 63]};
    return pairs;
}();

}  // namespace

// Run is a multiple of 3, so only the last run can leave bytes over and '=' never lands mid-text.
// Empty input writes nothing.
void put_base64(HtmlText& text, const uint8_t* bytes, std::size_t size)
{
    // A few thousand digits at a time, from whole groups of 3 bytes but at the end.
    constexpr std::size_t Run = 3 * 1024;
    char digits[base64_size(Run)];
    for (std::size_t start = 0; start < size; start += Run) {
        const std::size_t end = std::min(size, start + Run);
        std::size_t n = 0;
        std::size_t i = start;
        for (; i + 3 <= end; i += 3, n += 4) {
            const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
            // Two lookups give four digits: 4D 61 6E splits into 0x4D6 and 0x16E, "TW" and "Fu".
            std::memcpy(digits + n, Base64Pairs[v >> 12].data(), 2);
            std::memcpy(digits + n + 2, Base64Pairs[v & 4095].data(), 2);
        }
        // One or two bytes remain, with zeros standing in for the rest: 4D gives "TQ==", 4D 61
        // gives "TWE=".
        if (i < end) {
            const uint32_t b = i + 1 < end ? bytes[i + 1] : 0;
            const uint32_t v = uint32_t{bytes[i]} << 16 | b << 8;
            digits[n++] = Base64Digits[v >> 18 & 63];
            digits[n++] = Base64Digits[v >> 12 & 63];
            digits[n++] = i + 1 < end ? Base64Digits[v >> 6 & 63] : '=';
            digits[n++] = '=';
        }
        put(text, digits, n);
    }
}
