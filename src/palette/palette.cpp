#include "palette/palette.h"

#include "ground/report.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/types.h>

namespace {

// A PCX file with a 256-colour palette: at least 897 bytes, 0x0A first and 0x0C just before the
// last 768 bytes, which are the palette.
constexpr int64_t PcxSmallestSize = 897;
constexpr uint8_t PcxIdentifier = 0x0A;
constexpr uint8_t PcxPaletteMarker = 0x0C;

bool is_pcx(int64_t size, uint8_t first, const uint8_t* tail)
{
    return size >= PcxSmallestSize && first == PcxIdentifier && tail[0] == PcxPaletteMarker;
}

void fill_palette(const uint8_t* bytes, Palette& palette)
{
    for (int i = 0; i < PaletteColors; ++i) {
        palette.entries[i].red = bytes[3 * i];
        palette.entries[i].green = bytes[3 * i + 1];
        palette.entries[i].blue = bytes[3 * i + 2];
    }
}

// The input's own palette in pics/colormap.pcx, for a working directory without "Q2pal.lmp".
bool load_palette_from_input(const Settings& settings, Palette& game, EntryBuffer scratch)
{
    constexpr const char* Colormap = "pics/colormap.pcx";
    const char* input = settings.archive_path;
    Input opened;
    if (!try_open_input(input, opened)) return false;
    const MemberTail member = find_member(opened, input, Colormap, scratch);
    if (!member.found) return false;
    if (!is_pcx(member.size, member.first, member.tail))
        fatal("Error: %s in %s has no 256-colour palette\n", Colormap, input);
    fill_palette(member.tail + 1, game);
    std::printf("%s not found, palette taken from %s in %s\n", GamePalettePath, Colormap, input);
    return true;
}

}  // namespace

bool is_pure_gray(const PaletteEntry& colour)
{
    return colour.red == colour.green && colour.green == colour.blue;
}

bool load_palette(const char* path, Palette& palette, bool pcx_allowed)
{
    // A directory opens for reading on some systems but is no palette file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;

    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;

    // A short file leaves the rest of the components at 0; a failing read is no palette.
    uint8_t bytes[PaletteFileSize] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    bool failed = got < sizeof bytes && std::ferror(file) != 0;
    const uint8_t* colours = bytes;
    uint8_t tail[1 + PaletteFileSize];
    if (pcx_allowed && !failed && got > 0 && bytes[0] == PcxIdentifier &&
        fseeko(file, 0, SEEK_END) == 0) {
        const int64_t size = ftello(file);
        if (size >= PcxSmallestSize &&
            fseeko(file, static_cast<off_t>(size - static_cast<int64_t>(sizeof tail)), SEEK_SET) == 0) {
            failed = std::fread(tail, 1, sizeof tail, file) != sizeof tail;
            if (!failed && is_pcx(size, bytes[0], tail)) colours = tail + 1;
        }
    }
    std::fclose(file);
    if (failed) fatal("Error: cannot read from %s\n", path);
    fill_palette(colours, palette);
    return true;
}

void load_palettes(const Settings& settings, Palette& game, Palette& target, EntryBuffer scratch)
{
    std::printf("loading Quake2 palette\n");
    if (!load_palette(GamePalettePath, game, false) &&
        !load_palette_from_input(settings, game, scratch))
        fatal("Error: cannot access %s\n", GamePalettePath);

    if (settings.remap) {
        std::printf("loading new palette\n");
        if (!load_palette(settings.palette_path, target, true))
            fatal("Error: cannot access %s\n", settings.palette_path);
    } else {
        target = game;
    }
}
