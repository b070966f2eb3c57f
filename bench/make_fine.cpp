// Writes an archive of 680 WALs of fine grain in the mix of sizes of a game's own textures
// (from 16 x 64 to 256 x 256, most of 64 x 64 and 128 x 128): each a slow wave of a few
// neighbouring colours with a little noise on every pixel, as drawn and photographed textures
// are, which repeats few strings longer than chance does (the patterns of make_mixed.cpp repeat
// whole rows).
//   make_fine DIRECTORY
#include "support/pak_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

uint32_t next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A triangle wave of period 256 and height 16 at `phase`.
int32_t wave(uint32_t phase)
{
    const auto p = static_cast<int32_t>(phase % 256);
    return (p < 128 ? p : 255 - p) / 8;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = output_directory(argc, argv, 1, "DIRECTORY");
    // Sizes in proportion: 40 of 64 x 64, 30 of 128 x 128 and so on, of 100.
    struct Size {
        int32_t width;
        int32_t height;
        int count;
    };
    const Size sizes[] = {{64, 64, 40}, {128, 128, 30}, {32, 32, 8},  {256, 128, 5},
                          {128, 256, 5}, {64, 128, 4},  {256, 256, 5}, {16, 64, 3}};
    uint32_t state = 4242;
    std::vector<PakMember> members;
    for (int i = 0; i < 680; ++i) {
        auto pick = static_cast<int>(next(state) % 100);
        Size size = sizes[0];
        for (const Size& s : sizes) {
            if (pick < s.count) {
                size = s;
                break;
            }
            pick -= s.count;
        }
        const auto base = static_cast<int32_t>(next(state) % 200);
        const uint32_t fx = 4 + next(state) % 60;  // the waves' steps a pixel, of 256
        const uint32_t fy = 4 + next(state) % 60;
        Bytes levels;
        for (int m = 0; m < 4; ++m) {
            const int32_t w = size.width >> m;
            const int32_t h = size.height >> m;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t v = wave(fx * static_cast<uint32_t>(x << m)) + wave(fy * static_cast<uint32_t>(y << m)) +
                                      static_cast<int32_t>(next(state) % 7) - 3;
                    levels.push_back(static_cast<uint8_t>((base + v) % 256));
                }
        }
        const std::string name = "e" + std::to_string(i % 3 + 1) + "u" + std::to_string(i % 7 + 1) + "/fine" +
                                 std::to_string(i);
        members.push_back({"textures/" + name + ".wal", make_wal(name, size.width, size.height, levels)});
    }
    write_file_or_exit((dir / "pak0.pak").string(), make_pak(members));
    std::printf("%zu textures in %s/pak0.pak\n", members.size(), dir.string().c_str());
    return 0;
}
