#include "palette/palette.h"

#include "run/run.h"

#include <cstdio>
#include <filesystem>

bool load_palette(const char* path, Palette& palette)
{
    // A directory opens for reading on some systems but is no palette file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;

    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;

    unsigned char bytes[PaletteFileSize] = {};
    // A short file leaves the rest of the components at 0; a failing read is no palette.
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    const bool failed = got < sizeof bytes && std::ferror(file) != 0;
    std::fclose(file);
    if (failed) fatal("Error: cannot read from %s\n", path);

    for (int i = 0; i < PaletteColors; ++i) {
        palette.entries[i].red = bytes[3 * i];
        palette.entries[i].green = bytes[3 * i + 1];
        palette.entries[i].blue = bytes[3 * i + 2];
    }
    return true;
}

void load_palettes(const Settings& settings, Palette& game, Palette& target)
{
    std::printf("loading Quake2 palette\n");
    if (!load_palette(GamePalettePath, game)) fatal("Error: cannot access %s\n", GamePalettePath);

    if (settings.remap) {
        std::printf("loading new palette\n");
        if (!load_palette(settings.palette_path, target))
            fatal("Error: cannot access %s\n", settings.palette_path);
    } else {
        target = game;
    }
}
