// Writes the bundled sample into a directory: sample.pak (a dozen patterned WAL textures in a few
// directories, a text entry, one exact repeat and one same-named texture with other pixels, two
// skies, a light texture and a small skybox), the same files as sample.pk3 and as a folder
// baseq2/, the game palette Q2pal.lmp and a different target palette q1.lmp. No game data is
// involved.
#include "support/archive_writer.h"
#include "support/pak_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Painter = std::function<uint8_t(int x, int y)>;

// The four levels of a texture painted by `paint` at full size; each smaller level samples it.
Bytes paint_levels(int32_t width, int32_t height, const Painter& paint)
{
    Bytes levels;
    for (int k = 0; k < 4; ++k) {
        const int32_t w = width >> k;
        const int32_t h = height >> k;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) levels.push_back(paint(x << k, y << k));
    }
    return levels;
}

PakMember texture(const std::string& name, int32_t width, int32_t height, const Painter& paint,
                  const Surface& surface = {})
{
    return {"textures/" + name + ".wal",
            with_surface(make_wal(name, width, height, paint_levels(width, height, paint)), surface)};
}

// The six faces of a small skybox as 8-bit PCX files in the game palette: a sky that darkens
// towards the bottom face, a horizon line on the four sides.
std::vector<PakMember> skybox(const std::string& name, const Bytes& palette)
{
    const char* faces[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
    std::vector<PakMember> members;
    for (int f = 0; f < 6; ++f) {
        Bytes indices;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int shade = f == 4 ? 15 - (x + y) / 16 : f == 5 ? 2 : 15 - y / 3;
                const bool horizon = f < 4 && y == 20;
                indices.push_back(static_cast<uint8_t>(horizon ? 8 * 16 + 12 : 13 * 16 + std::max(0, shade)));
            }
        members.push_back({"env/" + name + faces[f] + ".pcx", make_pcx_image(32, 32, indices, palette)});
    }
    return members;
}

// 16 ramps of 16 shades from dark to light; `hues` gives each ramp's full colour.
Bytes ramp_palette(const int (&hues)[16][3])
{
    Bytes rgb;
    for (const auto& hue : hues)
        for (int shade = 0; shade < 16; ++shade)
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(hue[c] * (shade + 1) / 16));
    return rgb;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = output_directory(argc, argv, 1, "DIRECTORY");

    const int game_hues[16][3] = {{255, 255, 255}, {160, 120, 80}, {200, 200, 160}, {120, 120, 160},
                                  {80, 160, 80},   {240, 64, 32},  {200, 160, 96},  {160, 96, 64},
                                  {240, 208, 128}, {176, 96, 176}, {224, 176, 160}, {96, 160, 176},
                                  {160, 176, 96},  {96, 96, 240},  {255, 192, 32},  {255, 64, 64}};
    const int quake_hues[16][3] = {{255, 255, 255}, {144, 112, 96},  {176, 160, 128},
                                   {112, 112, 144}, {64, 128, 48},   {224, 48, 16},
                                   {192, 144, 80},  {144, 80, 48},   {224, 192, 112},
                                   {160, 80, 160},  {208, 160, 144}, {80, 144, 160},
                                   {144, 160, 80},  {80, 80, 224},   {255, 224, 64},
                                   {255, 32, 32}};
    const Bytes game_palette = ramp_palette(game_hues);
    write_file_or_exit((dir / "Q2pal.lmp").string(), game_palette);
    write_file_or_exit((dir / "q1.lmp").string(), ramp_palette(quake_hues));

    auto checker = [](int size, uint8_t a, uint8_t b) {
        return [=](int x, int y) { return ((x / size + y / size) % 2) ? a : b; };
    };
    auto stripes = [](int size, uint8_t base) {
        return [=](int x, int) { return static_cast<uint8_t>(base + (x / size) % 16); };
    };
    auto bricks = [](int x, int y) {
        const int row = y / 8;
        const bool mortar = y % 8 == 0 || (x + (row % 2) * 8) % 16 == 0;
        return static_cast<uint8_t>(mortar ? 8 : 16 + 4 + (x * 7 + y * 3) % 8);
    };
    auto gradient = [](uint8_t base) {
        return [=](int x, int y) { return static_cast<uint8_t>(base + ((x + y) / 8) % 16); };
    };
    const Painter floor = checker(8, 40, 44);
    const Painter other_floor = checker(4, 72, 76);

    std::vector<PakMember> members = {
        texture("e1u1/floor1_1", 64, 64, floor),
        texture("e1u1/wall1_2", 64, 64, bricks),
        texture("e1u1/crate1_3", 32, 32, checker(16, 100, 104)),
        texture("e1u1/sky1_5", 256, 128, gradient(208), {4, 0, 0, ""}),
        {"pics/readme.txt", Bytes{'N', 'o', 't', ' ', 'a', ' ', 't', 'e', 'x', 't', 'u', 'r', 'e', '\n'}},
        texture("e1u1/trim1_4", 128, 32, stripes(4, 112)),
        texture("e1u2/floor1_1", 64, 64, floor),  // the same texture again: dropped
        texture("e1u2/metal2_1", 64, 64, gradient(48)),
        // A lamp: a bright face that glows in Quake 1, in a dark frame that does not.
        texture("e1u2/light2_2", 16, 16,
                [](int x, int y) -> uint8_t { return x < 2 || y < 2 || x > 13 || y > 13 ? 240 : 254; },
                {1, 0, 300, ""}),
        texture("e2u1/floor1_1", 64, 64, other_floor),  // same name, other pixels: floor1_1_
        texture("e2u1/rock3_1", 128, 128, gradient(160)),
        texture("e2u1/grate3_2", 32, 64, checker(2, 16, 3)),
        texture("e2u1/pipe3_4", 16, 64, stripes(2, 176)),
        texture("e2u1/door3_5", 64, 128, bricks),
        texture("e2u1/sky3_6", 64, 64, gradient(216), {4, 0, 0, ""}),  // made 256 x 128 for Quake 1
    };
    for (PakMember& face : skybox("sample_", game_palette)) members.push_back(face);
    write_file_or_exit((dir / "sample.pak").string(), make_pak(members));
    write_file_or_exit((dir / "sample.pk3").string(), make_archive(members, ArchiveFormat::DeflatedZip));
    for (const PakMember& m : members) {
        const std::filesystem::path path = dir / "baseq2" / m.name;
        std::filesystem::create_directories(path.parent_path());
        write_file_or_exit(path.string(), m.data);
    }
    std::printf("sample written to %s: sample.pak, sample.pk3, baseq2/, Q2pal.lmp, q1.lmp\n",
                dir.string().c_str());
    return 0;
}
