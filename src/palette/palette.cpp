#include "palette/palette.h"

#include "ground/report.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/types.h>

namespace {

// The input's own palette in pics/colormap.pcx, for a working directory without "Q2pal.lmp".
bool load_palette_from_input(const Settings& settings, Palette& game, EntryBuffer scratch)
{
    constexpr const char* Colormap = "pics/colormap.pcx";
    const char* input = settings.archive_path;
    Input opened;
    if (!try_open_input(input, opened)) return false;
    const MemberTail member = find_member(opened, input, Colormap, scratch);
    if (!member.found) return false;
    if (!pcx::has_palette(member.size, member.first, member.tail))
        fatal("Error: %s in %s has no 256-colour palette\n", Colormap, input);
    game = pcx::trailer_palette(member.tail);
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
    uint8_t bytes[PaletteBytes] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    bool failed = got < sizeof bytes && std::ferror(file) != 0;
    const uint8_t* colours = bytes;
    uint8_t tail[pcx::PaletteTrailerSize];
    if (pcx_allowed && !failed && got > 0 && bytes[0] == pcx::Manufacturer &&
        fseeko(file, 0, SEEK_END) == 0) {
        const int64_t size = ftello(file);
        if (size >= pcx::SmallestWithPalette &&
            fseeko(file, static_cast<off_t>(size - static_cast<int64_t>(sizeof tail)), SEEK_SET) == 0) {
            failed = std::fread(tail, 1, sizeof tail, file) != sizeof tail;
            if (!failed && pcx::has_palette(size, bytes[0], tail)) colours = tail + 1;
        }
    }
    std::fclose(file);
    if (failed) fatal("Error: cannot read from %s\n", path);
    palette = decode_palette(colours);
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
