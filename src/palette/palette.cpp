#include "palette/palette.h"

#include "formats/palette_file.h"
#include "ground/report.h"
#include "ground/system.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void refuse_palette(const char* path)
{
    fatal("Error: %s is not a palette (768 bytes of red, green, blue, a PCX file, or a JASC or GIMP "
          "palette of 256 colours)\n",
          path);
}

// The folder that holds the input's "textures" folder: the path without its last component.
std::string folder_above(const char* path)
{
    std::string folder = path;
    while (!folder.empty() && is_path_separator(folder.back())) folder.pop_back();
    while (!folder.empty() && !is_path_separator(folder.back())) folder.pop_back();
    while (folder.size() > 1 && is_path_separator(folder.back())) folder.pop_back();
    return folder.empty() ? "." : folder;
}

// The input's own palette in pics/colormap.pcx, for a working directory without "Q2pal.lmp".
// An input that does not exist either is what the error names.
bool load_palette_from_input(const Settings& settings, Palette& game, EntryBuffer scratch,
                             RunFiles& files)
{
    constexpr const char* Colormap = "pics/colormap.pcx";
    const char* input = settings.archive_path;
    Input opened;
    const InputOpening opening = try_open_input(input, opened);
    if (opening == InputOpening::Missing) fatal("Error: cannot access %s\n", input);
    if (opening == InputOpening::NotAnInput) refuse_input(input);
    GameArchives archives;
    const MemberTail member = find_member(opened, input, Colormap, scratch, archives, files);
    if (!member.found) return false;
    const std::string holder = member.beside ? folder_above(input) : std::string(input);
    if (!pcx::has_palette(member.size, member.first, member.tail))
        fatal("Error: %s in %s has no 256-colour palette\n", Colormap, holder.c_str());
    game = pcx::trailer_palette(member.tail);
    say("%s not found, palette taken from %s in %s\n", GamePalettePath, Colormap,
                holder.c_str());
    return true;
}

constexpr const char* QuakePaletteMember = "gfx/palette.lmp";

// A Quake 1 palette inside a PAK, an archive or a game folder: its gfx/palette.lmp, found as the
// game finds it, and `holder` the folder that holds gfx/. Missing when the path is no input;
// NotAPalette when it holds no such palette. Nothing is printed.
PaletteLoad palette_member(const char* path, Palette& palette, EntryBuffer scratch, RunFiles& files,
                           std::string& holder)
{
    Input opened;
    if (try_open_input(path, opened) != InputOpening::Opened) return PaletteLoad::Missing;
    GameArchives archives;
    const MemberTail member = find_member(opened, path, QuakePaletteMember, scratch, archives, files);
    if (!member.found || member.size != PaletteBytes) return PaletteLoad::NotAPalette;
    palette = decode_palette(member.tail);
    holder = member.beside ? folder_above(path) : std::string(path);
    return PaletteLoad::Loaded;
}

// The same for the "-palette" file, said in a line naming the path as given.
PaletteLoad load_palette_from_game(const char* path, Palette& palette, EntryBuffer scratch,
                                   RunFiles& files)
{
    std::string holder;
    const PaletteLoad loaded = palette_member(path, palette, scratch, files, holder);
    if (loaded == PaletteLoad::Loaded) say("palette taken from %s in %s\n", QuakePaletteMember, path);
    return loaded;
}

}  // namespace

bool is_pure_gray(const PaletteEntry& colour)
{
    return colour.red == colour.green && colour.green == colour.blue;
}

PaletteLoad load_palette(const char* path, Palette& palette, EntryBuffer scratch)
{
    // A directory opens for reading on some systems but is no palette file.
    FileStatus status;
    if (status_of_path(path, true, status) && status.folder) return PaletteLoad::Missing;
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) return PaletteLoad::Missing;

    // A file is read whole when it can be a palette of any form; a longer one can only be a PCX
    // file, whose first byte and trailer then decide.
    assert(scratch.capacity > PaletteFileCapacity);
    const std::size_t got = std::fread(scratch.bytes, 1, PaletteFileCapacity + 1, file);
    bool failed = got <= PaletteFileCapacity && std::ferror(file) != 0;
    bool decoded = false;
    if (!failed && got <= PaletteFileCapacity) {
        decoded = decode_palette_file(scratch.bytes, got, palette);
    } else if (!failed) {
        uint8_t trailer[pcx::PaletteTrailerSize];
        const uint8_t first = scratch.bytes[0];
        failed = !seek_file(file, -static_cast<int64_t>(sizeof trailer), true) ||
                 std::fread(trailer, 1, sizeof trailer, file) != sizeof trailer;
        const int64_t size = failed ? 0 : file_position(file);
        decoded = !failed && pcx::has_palette(size, first, trailer);
        if (decoded) palette = pcx::trailer_palette(trailer);
    }
    std::fclose(file);
    if (failed) fatal("Error: cannot read from %s\n", path);
    return decoded ? PaletteLoad::Loaded : PaletteLoad::NotAPalette;
}

void load_palettes(const Settings& settings, bool game_wanted, Palette& game, Palette& target,
                   EntryBuffer scratch, RunFiles& files)
{
    game = Palette{};
    if (game_wanted) {
        say_conditionally("loading Quake2 palette\n");
        const PaletteLoad loaded = load_palette(GamePalettePath, game, scratch);
        if (loaded == PaletteLoad::NotAPalette) refuse_palette(GamePalettePath);
        if (loaded == PaletteLoad::Missing && !load_palette_from_input(settings, game, scratch, files))
            fatal("Error: cannot access %s\n", GamePalettePath);
    }

    if (settings.remap) {
        say("loading new palette\n");
        const char* path = settings.palette_path;
        PaletteLoad target_loaded = load_palette(path, target, scratch);
        if (target_loaded != PaletteLoad::Loaded) {
            // A folder, or a file that is no palette, may be a Quake 1 game or its PAK.
            FileStatus status;
            const bool folder = status_of_path(path, true, status) && status.folder;
            const PaletteLoad inside = folder || target_loaded == PaletteLoad::NotAPalette
                                           ? load_palette_from_game(path, target, scratch, files)
                                           : PaletteLoad::Missing;
            if (inside == PaletteLoad::Loaded) target_loaded = inside;
            else if (folder) target_loaded = PaletteLoad::Missing;
        }
        if (target_loaded == PaletteLoad::Missing) fatal("Error: cannot access %s\n", path);
        if (target_loaded == PaletteLoad::NotAPalette) refuse_palette(path);
        if (!game_wanted) game = target;
    } else {
        target = game;
    }
}

bool load_quake1_palette(const Settings& settings, const Palette& target, EntryBuffer scratch,
                         RunFiles& files, Palette& palette, bool quiet)
{
    std::string holder;
    if (palette_member(settings.archive_path, palette, scratch, files, holder) == PaletteLoad::Loaded) {
        if (!quiet) std::printf("Quake 1 palette taken from %s in %s\n", QuakePaletteMember, holder.c_str());
        return true;
    }
    if (settings.remap) {
        if (!quiet) std::printf("Quake 1 palette taken from %s\n", settings.palette_path);
        palette = target;
        return true;
    }
    const PaletteLoad loaded = load_palette(DefaultPalettePath, palette, scratch);
    if (loaded == PaletteLoad::NotAPalette) refuse_palette(DefaultPalettePath);
    if (loaded == PaletteLoad::Missing) return false;
    if (!quiet) std::printf("Quake 1 palette taken from %s\n", DefaultPalettePath);
    add_run_input(files, DefaultPalettePath);
    return true;
}
