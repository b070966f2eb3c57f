/*
 * Parses a small JSON text in one forward pass, with no tree built, into the flag words, the
 * number and the name of a SurfaceFile. One cursor is shared by the helpers: each moves it past
 * what it accepted, and a false return ends the whole parse, since nothing rewinds it. The object
 * loop picks a reader by member key, and flag names become bits through the two tables. Members
 * with other keys still have to parse, because the cursor must land on the comma or brace after
 * them.
 */
#include "extract/surface_file.h"

#include "ground/text.h"

#include <cstring>
#include <iterator>

namespace {

struct NamedBit {
    const char* name;
    int32_t bit;
};

// Names are lower case and without prefix, because named_bit folds and strips the text before
// comparing.
constexpr NamedBit SurfaceNames[] = {
    {"light", 0x1},    {"slick", 0x2},     {"sky", 0x4},       {"warp", 0x8},     {"trans33", 0x10},
    {"trans66", 0x20}, {"flowing", 0x40},  {"nodraw", 0x80},   {"hint", 0x100},   {"skip", 0x200},
};
constexpr NamedBit ContentNames[] = {
    {"solid", 0x1},           {"window", 0x2},          {"aux", 0x4},
    {"lava", 0x8},            {"slime", 0x10},          {"water", 0x20},
    {"mist", 0x40},           {"areaportal", 0x8000},   {"playerclip", 0x10000},
    {"monsterclip", 0x20000}, {"current_0", 0x40000},   {"current_90", 0x80000},
    {"current_180", 0x100000}, {"current_270", 0x200000}, {"current_up", 0x400000},
    {"current_down", 0x800000}, {"origin", 0x1000000},   {"monster", 0x2000000},
    {"deadmonster", 0x4000000}, {"detail", 0x8000000},   {"translucent", 0x10000000},
    {"ladder", 0x20000000},
};

// A cursor over borrowed bytes that need no terminating zero, so `at` is compared with `end`
// before each read.
struct JsonReader {
    const uint8_t* at;
    const uint8_t* end;
    bool failed;
};

void skip_space(JsonReader& r)
{
    while (r.at < r.end && (*r.at == ' ' || *r.at == '\t' || *r.at == '\n' || *r.at == '\r')) ++r.at;
}

// Leading white space is consumed even when the character does not match; the cursor is otherwise
// unmoved, so callers can try an optional bracket or comma and go on.
bool take(JsonReader& r, char c)
{
    skip_space(r);
    if (r.at < r.end && *r.at == c) {
        ++r.at;
        return true;
    }
    return false;
}

// A string (escapes kept as the character after the backslash, enough for names).
bool read_string(JsonReader& r, std::string& out)
{
    out.clear();
    if (!take(r, '"')) return false;
    while (r.at < r.end && *r.at != '"') {
        // Stepping over the backslash keeps an escaped quote from ending the string: a\"b is read
        // as a"b.
        if (*r.at == '\\' && r.at + 1 < r.end) ++r.at;
        out.push_back(static_cast<char>(*r.at++));
    }
    // The input ended before the closing quote.
    if (r.at == r.end) return false;
    ++r.at;
    return true;
}

bool read_number(JsonReader& r, int32_t& out)
{
    skip_space(r);
    bool negative = false;
    if (r.at < r.end && *r.at == '-') {
        negative = true;
        ++r.at;
    }
    int64_t value = 0;
    const uint8_t* digits = r.at;
    while (r.at < r.end && *r.at >= '0' && *r.at <= '9') {
        value = value * 10 + (*r.at++ - '0');
        // Checked after each digit, so `value` cannot overflow 64 bits however many digits follow.
        if (value > INT64_C(0xFFFFFFFF)) return false;
    }
    if (r.at == digits) return false;
    if (negative) value = -value;
    // Accepts signed and unsigned 32-bit spellings. The upper unsigned half keeps its bit pattern:
    // 4294967295 is stored as -1, and 2147483648 as INT32_MIN with only bit 31 set.
    if (value < INT32_MIN || value > INT64_C(0xFFFFFFFF)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

// Skips any one value.
bool skip_value(JsonReader& r, int depth = 0)
{
    skip_space(r);
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack.
    if (r.at == r.end || depth > 16) return false;
    std::string text;
    int32_t number = 0;
    if (*r.at == '"') return read_string(r, text);
    if (*r.at == '-' || (*r.at >= '0' && *r.at <= '9')) {
        if (!read_number(r, number)) return false;
        // A fraction or exponent, as numbers go in JSON.
        while (r.at < r.end && (*r.at == '.' || *r.at == 'e' || *r.at == 'E' || *r.at == '+' || *r.at == '-' ||
                                (*r.at >= '0' && *r.at <= '9')))
            ++r.at;
        return true;
    }
    if (*r.at == '[' || *r.at == '{') {
        const char close = *r.at == '[' ? ']' : '}';
        const bool object = *r.at == '{';
        ++r.at;
        // The empty container is handled first, as the loop below demands a value after the
        // bracket and after each comma.
        if (take(r, close)) return true;
        do {
            if (object && (!read_string(r, text) || !take(r, ':'))) return false;
            if (!skip_value(r, depth + 1)) return false;
        } while (take(r, ','));
        return take(r, close);
    }
    for (const char* word : {"true", "false", "null"}) {
        const std::size_t length = std::strlen(word);
        if (static_cast<std::size_t>(r.end - r.at) >= length && std::memcmp(r.at, word, length) == 0) {
            r.at += length;
            return true;
        }
    }
    return false;
}

// The bit a flag's name stands for (any case, with or without "SURF_" or "CONTENTS_"), or false.
bool named_bit(const std::string& name, const NamedBit* names, std::size_t count, int32_t& bit)
{
    std::string folded = folded_text(name.c_str(), name.size());
    for (const char* prefix : {"surf_", "contents_"})
        if (folded.rfind(prefix, 0) == 0) folded = folded.substr(std::strlen(prefix));
    for (std::size_t i = 0; i < count; ++i)
        if (folded == names[i].name) {
            bit = names[i].bit;
            return true;
        }
    // An unknown name fails the read, and with it the whole file, rather than counting as 0.
    return false;
}

// A number, a name, or an array of both.
bool read_bits(JsonReader& r, const NamedBit* names, std::size_t count, int32_t& bits)
{
    skip_space(r);
    const auto one = [&](int32_t& out) {
        skip_space(r);
        if (r.at < r.end && *r.at == '"') {
            std::string name;
            return read_string(r, name) && named_bit(name, names, count, out);
        }
        return read_number(r, out);
    };
    // Starting from zero makes a repeated key replace the earlier value, not add to it. For
    // contents, ["lava", 2] gives 0x8 | 0x2 = 0xA.
    bits = 0;
    if (!take(r, '[')) return one(bits);
    if (take(r, ']')) return true;
    do {
        int32_t bit = 0;
        if (!one(bit)) return false;
        bits |= bit;
    } while (take(r, ','));
    return take(r, ']');
}

}  // namespace

bool read_surface_file(const uint8_t* bytes, std::size_t size, SurfaceFile& surface)
{
    JsonReader r{bytes, bytes + size, false};
    // Clears what an earlier file left. After a false return, members read before the failure may
    // remain set, so the result counts only on true.
    surface = SurfaceFile{};
    if (!take(r, '{')) return false;
    if (take(r, '}')) return true;
    std::string key;
    do {
        if (!read_string(r, key) || !take(r, ':')) return false;
        bool read = true;
        if (key == "contents")
            read = read_bits(r, ContentNames, std::size(ContentNames), surface.contents);
        else if (key == "flags")
            read = read_bits(r, SurfaceNames, std::size(SurfaceNames), surface.flags);
        else if (key == "value")
            read = read_number(r, surface.value);
        else if (key == "animation")
            read = read_string(r, surface.animation);
        else
            read = skip_value(r);
        if (!read) return false;
    } while (take(r, ','));
    if (!take(r, '}')) return false;
    skip_space(r);
    // After the members, nothing but white space may follow the closing brace.
    return r.at == r.end;
}
