#include "formats/palette_file.h"

#include "formats/pcx.h"

#include <cstring>
#include <initializer_list>

namespace {

// The text of a file, line by line.
struct Lines {
    const char* at;
    const char* end;
};

// The next line without its LF or CRLF; false at the end of the text.
bool next_line(Lines& lines, const char*& start, std::size_t& length)
{
    if (lines.at >= lines.end) return false;
    start = lines.at;
    const void* newline = std::memchr(lines.at, '\n', static_cast<std::size_t>(lines.end - lines.at));
    const char* stop = newline != nullptr ? static_cast<const char*>(newline) : lines.end;
    lines.at = newline != nullptr ? stop + 1 : lines.end;
    length = static_cast<std::size_t>(stop - start);
    if (length > 0 && start[length - 1] == '\r') --length;
    return true;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_empty(const char* line, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (!is_blank(line[i])) return false;
    return true;
}

bool equals(const char* line, std::size_t length, const char* text)
{
    return length == std::strlen(text) && std::memcmp(line, text, length) == 0;
}

bool starts_with(const char* line, std::size_t length, const char* text)
{
    const std::size_t n = std::strlen(text);
    return length >= n && std::memcmp(line, text, n) == 0;
}

// Reads "r g b" (blanks around and between) from a line into the colour; with `named`, anything
// may follow the blue component after a blank.
bool read_colour(const char* line, std::size_t length, bool named, PaletteEntry& colour)
{
    std::size_t i = 0;
    int32_t components[3];
    for (int32_t& component : components) {
        while (i < length && is_blank(line[i])) ++i;
        const std::size_t digits = i;
        int32_t value = 0;
        while (i < length && line[i] >= '0' && line[i] <= '9' && value <= 255)
            value = value * 10 + (line[i++] - '0');
        if (i == digits || value > 255) return false;
        if (i < length && !is_blank(line[i])) return false;
        component = value;
    }
    if (!named && !is_empty(line + i, length - i)) return false;
    colour = {components[0], components[1], components[2]};
    return true;
}

// The 256 colour lines after a text palette's header, among which empty lines may stand; a GIMP
// palette also has comment lines ("#...") and a name after each colour.
bool read_colour_lines(Lines lines, bool gimp, Palette& palette)
{
    Palette read;
    int count = 0;
    const char* line = nullptr;
    std::size_t length = 0;
    while (next_line(lines, line, length)) {
        if (is_empty(line, length) || (gimp && length > 0 && line[0] == '#')) continue;
        if (count == PaletteColors || !read_colour(line, length, gimp, read.entries[count])) return false;
        ++count;
    }
    if (count != PaletteColors) return false;
    palette = read;
    return true;
}

bool decode_jasc(Lines lines, Palette& palette)
{
    const char* line = nullptr;
    std::size_t length = 0;
    for (const char* expected : {"JASC-PAL", "0100", "256"})
        if (!next_line(lines, line, length) || !equals(line, length, expected)) return false;
    return read_colour_lines(lines, false, palette);
}

bool decode_gimp(Lines lines, Palette& palette)
{
    const char* line = nullptr;
    std::size_t length = 0;
    if (!next_line(lines, line, length) || !equals(line, length, "GIMP Palette")) return false;
    // "Name:" and "Columns:" come before the colours.
    Lines rest = lines;
    while (next_line(lines, line, length)) {
        if (!starts_with(line, length, "Name:") && !starts_with(line, length, "Columns:")) break;
        rest = lines;
    }
    return read_colour_lines(rest, true, palette);
}

}  // namespace

bool decode_palette_file(const uint8_t* bytes, std::size_t size, Palette& palette)
{
    if (size == PaletteBytes) {
        palette = decode_palette(bytes);
        return true;
    }
    if (size >= static_cast<std::size_t>(pcx::SmallestWithPalette) &&
        pcx::has_palette(static_cast<int64_t>(size), bytes[0], bytes + size - pcx::PaletteTrailerSize)) {
        palette = pcx::trailer_palette(bytes + size - pcx::PaletteTrailerSize);
        return true;
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    const Lines lines{text, text + size};
    return decode_jasc(lines, palette) || decode_gimp(lines, palette);
}
