// libFuzzer target: arbitrary bytes as the archive, through the real run, in a scratch directory.
// The first two bytes pick the options (re-colouring, directory names, split count, Quake 1
// names, dithering, WAL files for Quake II) and the form of the input: the rest as the input file (a PAK, or a ZIP, 7z or tar archive
// by its content, or a WAD2, WAD3 or map), or, read as a PAK, unpacked into a folder that is the
// input (its members may be WAL, WAD and map files). After each run every WAD2 or WAD3 file left must be well formed, and
// the temp file gone.
#include "formats/palette_file.h"
#include "ground/report.h"
#include "input/input.h"
#include "run/run.h"
#include "support/archive_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void violation(const std::string& file, const char* what)
{
    std::fprintf(stderr, "malformed output %s: %s\n", file.c_str(), what);
    std::abort();
}

int64_t level_bytes(int64_t width, int64_t height)
{
    int64_t total = 0;
    for (int k = 0; k < 4; ++k) total += width * height / (int64_t{1} << (2 * k));
    return total;
}

// Aborts unless `name` is a complete WAD2 file: header, lumps back to back between the header and
// the directory, each texture lump consistent with its own header and named as in the directory,
// the palette lump last. Or with `wad3` a complete WAD3 file: the same without the palette lump,
// each texture lump of type 0x43 ending in 256 colours and two bytes of padding. With a game's
// names, every name (across all files, in `names`) is unique and has at most 15 characters, and
// every side is a multiple of 16.
void check_wad(const std::string& name, bool game_names, bool wad3, std::set<std::string>& names)
{
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), wad3 ? "WAD3" : "WAD2", 4) != 0)
        violation(name, "no WAD2 or WAD3 header");
    const int64_t count = get32(b, 4);
    const int64_t directory = get32(b, 8);
    if (count < (wad3 ? 0 : 1) || directory < (wad3 ? 12 : 12 + 768) ||
        directory + 32 * count != static_cast<int64_t>(b.size()))
        violation(name, "directory not at the end of the file");
    int64_t expected = 12;
    for (int64_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(directory + 32 * i);
        const int64_t offset = get32(b, at);
        const int64_t stored = get32(b, at + 4);
        const int64_t size = get32(b, at + 8);
        const uint8_t type = b[at + 12];
        if (offset != expected || size < 0 || stored != size || offset + size > directory)
            violation(name, "lump outside the data area");
        const bool last = i == count - 1 && !wad3;
        if (last && (type != 0x40 || size != 768 || std::memcmp(&b[at + 16], "palette", 8) != 0))
            violation(name, "palette lump not last");
        if (!last) {
            if (type != (wad3 ? 0x43 : 0x44) || size < 40) violation(name, "bad texture lump entry");
            const auto lump = static_cast<std::size_t>(offset);
            const int64_t width = get32(b, lump + 16);
            const int64_t height = get32(b, lump + 20);
            const int64_t trailer = wad3 ? 772 : 0;
            if (width <= 0 || height <= 0 || width * height > 512 * 512 ||
                40 + level_bytes(width, height) + trailer != size)
                violation(name, "texture lump disagrees with its header");
            const auto end = static_cast<std::size_t>(offset + size);
            if (wad3 && (b[end - 772] != 0 || b[end - 771] != 1 || b[end - 2] != 0 || b[end - 1] != 0))
                violation(name, "a WAD3 lump without its 256 colours and padding");
            if (get32(b, lump + 24) != 40) violation(name, "texture level 0 not after the header");
            if (std::memcmp(&b[lump], &b[at + 16], 16) != 0)
                violation(name, "texture lump named otherwise than its entry");
            if (game_names) {
                if (b[at + 31] != 0) violation(name, "a game's name of 16 characters");
                if (!names.insert(reinterpret_cast<const char*>(&b[at + 16])).second)
                    violation(name, "a Quake 1 name given twice");
                if (width % 16 != 0 || height % 16 != 0)
                    violation(name, "a Quake 1 texture side not a multiple of 16");
            }
        }
        expected = offset + size;
    }
    if (expected != directory) violation(name, "gap before the directory");
}

// Aborts unless the light list, when there is one, is lines of a name of the WAD files and four
// numbers, the colour's within 0 to 255; then removes it.
void check_light_list(const char* path, const std::set<std::string>& names)
{
    std::ifstream in(path);
    if (!in) return;
    std::string name;
    int red = -1;
    int green = -1;
    int blue = -1;
    long value = 0;
    int lines = 0;
    while (in >> name >> red >> green >> blue >> value) {
        ++lines;
        if (names.count(name) == 0) violation(path, "a light for no texture of the WAD files");
        for (int c : {red, green, blue})
            if (c < 0 || c > 255) violation(path, "a light colour outside 0 to 255");
    }
    if (!in.eof() || lines == 0) violation(path, "a light list that is not lines of a name and four numbers");
    std::remove(path);
}

// Aborts unless every file below `folder` is an uncompressed 24-bit TGA file of its size; then
// removes the folder.
void check_skyboxes(const char* folder)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = entry.path().string();
        if (b.size() < 18 || b[2] != 2 || b[16] != 24 || b[1] != 0)
            violation(name, "a skybox face that is no 24-bit TGA");
        const std::size_t width = b[12] | b[13] << 8;
        const std::size_t height = b[14] | b[15] << 8;
        if (width == 0 || height == 0 || b.size() != 18 + 3 * width * height)
            violation(name, "a skybox face of another size than its header's");
    }
    fs::remove_all(folder, error);
}

void write(const char* name, const uint8_t* bytes, std::size_t size)
{
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) std::abort();
}

// The files the target itself lays out in a game folder: no member may take their places.
bool reserved_in(const char* folder, const std::string& name)
{
    const std::string first = name.substr(0, name.find('/'));
    return std::strcmp(folder, "game") == 0 && (first == "pak0.pak" || first == "zz.pk3");
}

// Unpacks the bytes, read as a PAK, into `folder`: each member whose name is a plain relative
// path becomes a file (later members with the same path replace earlier ones), except where the
// target lays out files of its own. Returns those members.
std::vector<PakMember> unpack_into_folder(const char* folder, const uint8_t* bytes, std::size_t size)
{
    std::vector<PakMember> members;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directory(folder);
    if (size < 12) return members;
    const std::vector<uint8_t> b(bytes, bytes + size);
    const int64_t offset = get32(b, 4);
    const int64_t length = get32(b, 8);
    constexpr int64_t MostMembers = 64;
    for (int64_t d = 0; d < length && d / 64 < MostMembers; d += 64) {
        const int64_t at = offset + d;
        if (at < 0 || at + 64 > static_cast<int64_t>(size)) break;
        std::string name(reinterpret_cast<const char*>(&b[static_cast<std::size_t>(at)]), 56);
        name = name.substr(0, name.find('\0'));
        const int64_t data = get32(b, static_cast<std::size_t>(at) + 56);
        const int64_t data_length = get32(b, static_cast<std::size_t>(at) + 60);
        if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos ||
            name.back() == '/' || data < 0 || data_length < 0 ||
            data + data_length > static_cast<int64_t>(size) || reserved_in(folder, name))
            continue;
        const fs::path path = fs::path(folder) / name;
        fs::create_directories(path.parent_path(), error);
        if (error || fs::is_directory(path)) continue;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) continue;
        const auto n = static_cast<std::size_t>(data_length);
        if (std::fwrite(bytes + data, 1, n, f) != n) std::abort();
        std::fclose(f);
        members.push_back({name, Bytes(bytes + data, bytes + data + n)});
    }
    return members;
}

// May a member hold textures in palettes of their own: a WAD or a map, or an archive (which a
// game folder reads, and which may hold them)?
bool holds_texture_files(const std::vector<PakMember>& members)
{
    for (const PakMember& m : members) {
        const std::size_t n = m.name.size();
        for (const char* ending : {".wad", ".bsp", ".pk3", ".pak"})
            if (n >= 4 && strcasecmp(m.name.c_str() + n - 4, ending) == 0) return true;
    }
    return false;
}

// Aborts unless every WAL file under `folder`/textures is complete: a size it may have and its
// levels within the file (a Quake II texture is copied as it came, its header name too, so the
// name and the layout are its own); removes them. An archive output must exist.
void check_wal_output(const std::string& output)
{
    if (output != "q2") {
        if (!fs::exists(output)) violation(output, "no output file");
        std::remove(output.c_str());
        return;
    }
    if (!fs::exists(output)) return;  // no textures
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().string();
        std::ifstream in(name, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() < 100) violation(name, "a WAL shorter than its header");
        const int64_t width = get32(b, 32);
        const int64_t height = get32(b, 36);
        if (width <= 0 || height <= 0 || width * height > 512 * 512) violation(name, "a WAL of no size it may have");
        for (int k = 0; k < 4; ++k) {
            const int64_t at = get32(b, 40 + 4 * static_cast<std::size_t>(k));
            const int64_t size = width * height / (int64_t{1} << (2 * k));
            if (at < 0 || at + size > static_cast<int64_t>(b.size())) violation(name, "a level outside the WAL");
        }
    }
    fs::remove_all(output);
}

// Aborts unless every file below `folder` is a PNG image or a Quake II texture's .wal_json;
// then removes the folder.
void check_images(const char* folder)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().string();
        std::ifstream in(name, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool json = name.size() > 9 && name.compare(name.size() - 9, 9, ".wal_json") == 0;
        static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (json ? b.empty() || b[0] != '{' : b.size() < 8 || std::memcmp(b.data(), Signature, 8) != 0)
            violation(name, "an image that is no PNG, or a surface that is no JSON object");
    }
    fs::remove_all(folder, error);
}

// A game folder: the loose files, the bytes as pak0.pak, and every other member in a .pk3.
// Returns the members.
std::vector<PakMember> make_game_folder(const uint8_t* bytes, std::size_t size)
{
    const std::vector<PakMember> members = unpack_into_folder("game", bytes, size);
    write("game/pak0.pak", bytes, size);
    std::vector<PakMember> odd;
    for (std::size_t i = 1; i < members.size(); i += 2) odd.push_back(members[i]);
    const Bytes zip = make_archive(odd, ArchiveFormat::DeflatedZip);
    write("game/zz.pk3", zip.data(), zip.size());
    return members;
}

// The bytes as a palette file: decoded or refused, and a 768-byte palette as it was.
void check_palette_file(const uint8_t* bytes, std::size_t size)
{
    Palette palette{};
    if (!decode_palette_file(bytes, size, palette)) return;
    uint8_t again[PaletteBytes];
    encode_palette(palette, again);
    if (size == PaletteBytes && std::memcmp(again, bytes, PaletteBytes) != 0) std::abort();
}

// Moves this process into a scratch directory of its own, preferably in memory, with the two
// palettes. Done at the first input rather than at start-up, so that libFuzzer's own process that
// only drives the workers stays where it was started.
std::string scratch_directory;

void remove_scratch_directory()
{
    std::error_code error;
    fs::remove_all(scratch_directory, error);
}

void enter_scratch_directory()
{
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    scratch_directory = base + "/texmill-fuzz-XXXXXX";
    if (mkdtemp(scratch_directory.data()) == nullptr || chdir(scratch_directory.c_str()) != 0)
        std::abort();
    // Each process removes its own directory when it ends, and nothing else.
    std::atexit(remove_scratch_directory);
    uint8_t game[768];
    uint8_t target[768];
    for (int i = 0; i < 768; ++i) {
        game[i] = static_cast<uint8_t>(i * 7);
        target[i] = static_cast<uint8_t>(255 - i * 3);
    }
    write("Q2pal.lmp", game, sizeof game);
    write("q1.lmp", target, sizeof target);
    // The palette of Quake 1 textures that carry none, for runs without "-palette".
    write("palette.lmp", target, sizeof target);
    // The run's report is not wanted here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool entered = (enter_scratch_directory(), true);
    (void)entered;
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const uint8_t more_options = data[1];
    // A file, a folder, a game folder or a palette, a quarter of the inputs each.
    const int form = more_options >> 2 & 3;
    const char* input = form == 1 ? "in" : form == 2 ? "game" : "pak0.pak";
    if (form == 3) {
        check_palette_file(data + 2, size - 2);
        return 0;
    }
    bool own_palettes = false;  // the input may hold WAD or map textures
    if (form == 1) own_palettes = holds_texture_files(unpack_into_folder("in", data + 2, size - 2));
    if (form == 2) own_palettes = holds_texture_files(make_game_folder(data + 2, size - 2));
    // A file that is no input ends the run with its error; nothing more to see.
    if (form == 0) {
        write("pak0.pak", data + 2, size - 2);
        if (probe_input("pak0.pak") == InputOpening::NotAnInput) return 0;
        // A WAD or map read as the input; or a PAK or an archive that may hold one.
        own_palettes = true;
    }

    // Option sets: re-colouring for a quarter of the inputs (the table it builds first is the
    // same every time, and slow under the sanitizers), directory names for a quarter, both for
    // an eighth; Half-Life's WAD3 files for an eighth; and a split count from 1 to 26.
    std::vector<std::string> arguments = {"texmill", "-pak", input};
    if (options % 8 == 6 || options % 8 == 7) arguments.insert(arguments.end(), {"-palette", "q1.lmp"});
    if (options % 8 == 3 || options % 8 == 7) arguments.push_back("-dirname");
    const int split = 1 + options / 8 % 26;
    arguments.insert(arguments.end(), {"-split", std::to_string(split)});
    // Quake 1 names for a quarter of the inputs; dithering (with re-colouring) for a quarter,
    // by CIEDE2000 for half of those.
    const bool halflife = options % 8 == 4;
    const bool quake1 = (more_options & 3) == 1 && !halflife;
    if (quake1) arguments.push_back("-quake1");
    if (halflife) arguments.push_back("-halflife");
    if ((more_options >> 4 & 3) == 1) {
        if (options % 8 != 6 && options % 8 != 7) arguments.insert(arguments.end(), {"-palette", "q1.lmp"});
        arguments.push_back("-dither");
        if (more_options >> 6 & 1) arguments.push_back("-perceptual");
    }
    // WAL files for Quake II for an eighth of the inputs (not with a game's names for WAD
    // files): into a folder, a ZIP or a PAK.
    const bool quake2 = (more_options >> 4 & 3) == 2 && !quake1 && !halflife && options % 2 == 0;
    const char* const quake2_outputs[] = {"q2", "q2.pk3", "q2.pak"};
    const char* quake2_output = quake2_outputs[size % 3];
    if (quake2) arguments.insert(arguments.end(), {"-quake2", quake2_output});
    // Images instead of WAD files for a seventh of the other inputs, with their levels for half.
    const bool images = !quake2 && size % 7 == 3;
    if (images) arguments.insert(arguments.end(), {"-images", "img"});
    if (images && options % 2 == 1) arguments.push_back("-mips");
    // Textures in more than one palette end a WAD2 run without a target palette (a finding
    // here, as any end of the process): such inputs are re-coloured unless written as WAD3.
    const bool remapped = std::find(arguments.begin(), arguments.end(), "-palette") != arguments.end();
    if (own_palettes && !remapped && !halflife && !quake2) arguments.insert(arguments.end(), {"-palette", "q1.lmp"});
    // Skyboxes for an eighth of the inputs.
    const bool skies = options % 8 == 5;
    if (skies) arguments.insert(arguments.end(), {"-skies", "sky"});
    // The preview page for half of the inputs.
    const bool preview = more_options >> 7 & 1;
    if (preview) arguments.insert(arguments.end(), {"-preview", "preview.html"});
    // One to three threads make the lumps and tiles.
    arguments.insert(arguments.end(), {"-threads", std::to_string(1 + size % 3)});
    std::vector<const char*> argv;
    for (const auto& a : arguments) argv.push_back(a.c_str());

    // What lies here before the run: the input and the palettes.
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file()) before.insert(entry.path().lexically_normal().generic_string());

    if (run(static_cast<int>(argv.size()), argv.data()) != ExitSuccess) std::abort();
    std::fflush(stdout);

    if (fs::exists("mips.tmp")) violation("mips.tmp", "temp file left after a completed run");
    // Every file the run left is an output of its own, each inside its output.
    const char* const outputs[] = {"quake2", "preview.html", "sky/", "q2/", "q2.pk3", "q2.pak", "img/"};
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        const std::string path = entry.path().lexically_normal().generic_string();
        if (!entry.is_regular_file() || before.count(path) > 0) continue;
        if (entry.path().filename().string().rfind(".texmill-", 0) == 0)
            violation(path, "a temporary output file left after a completed run");
        bool output = false;
        for (const char* o : outputs) output = output || path.rfind(o, 0) == 0;
        if (!output) violation(path, "a file written outside the outputs");
    }
    if (preview) {
        std::ifstream in("preview.html", std::ios::binary);
        const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (page.size() < 16 || page.compare(page.size() - 15, 15, "</body></html>\n") != 0)
            violation("preview.html", "page not complete");
        if (page.find("<script") != std::string::npos) violation("preview.html", "a script on the page");
        std::remove("preview.html");
    }
    if (skies) check_skyboxes("sky");
    if (quake2) {
        check_wal_output(quake2_output);
        return 0;
    }
    if (images) {
        check_images("img");
        return 0;
    }
    std::set<std::string> names;
    for (int i = 0; i < split; ++i) {
        std::string name = split == 1 ? "quake2.wad" : std::string("quake2") + char('a' + i) + ".wad";
        if (i == 0 && !fs::exists(name)) violation(name, "no output file");
        if (!fs::exists(name)) break;
        check_wad(name, quake1 || halflife, halflife, names);
        std::remove(name.c_str());
    }
    if (halflife) check_light_list("quake2.rad", names);
    return 0;
}
