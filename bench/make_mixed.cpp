// Writes an archive shaped like a collection of community textures: 693 WALs from 40 mods, 202
// of them with an empty header name, 16 whose header holds a Windows path with spaces, 36 of
// 256 x 256, 256 x 384 or 512 x 192; names that recur across mods, with other pixels or the same.
//   make_mixed DIRECTORY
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

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = output_directory(argc, argv, 1, "DIRECTORY");
    const char* stems[] = {"wall", "floor", "metal", "crate", "door", "light", "trim", "sky",
                           "rock", "grate", "pipe", "tech", "base", "ceil", "step", "brick"};
    uint32_t state = 12345;
    std::vector<PakMember> members;
    int empty_names = 0;
    for (int i = 0; i < 693; ++i) {
        const std::string mod = "mod" + std::to_string(i % 40);
        const std::string stem = stems[next(state) % 16] + std::to_string(next(state) % 12);
        int32_t width = 64;
        int32_t height = 64;
        if (i % 19 == 5 && i / 19 < 36) {
            const int32_t large[3][2] = {{256, 256}, {256, 384}, {512, 192}};
            width = large[i / 19 % 3][0];
            height = large[i / 19 % 3][1];
        }
        std::string header = mod + "/" + stem;
        if (i % 43 == 10) {
            header = "c:\\mes documents\\textures\\" + stem;
        } else if (i % 24 < 8 && empty_names < 202) {
            header.clear();
            ++empty_names;
        }
        // A name seen before in another mod: every fifth repeats its pixels exactly.
        const uint8_t seed = static_cast<uint8_t>(i % 5 == 0 ? stem.size() : i);
        members.push_back({"textures/" + mod + "/" + stem + ".wal",
                           make_wal(header, width, height, patterned_levels(width, height, seed))});
    }
    int empty = 0;
    int windows = 0;
    for (const auto& m : members) {
        if (m.data[0] == 0) ++empty;
        if (m.data[0] == 'c') ++windows;
    }
    write_file_or_exit((dir / "pak0.pak").string(), make_pak(members));
    std::printf("%zu textures (%d with empty names, %d with Windows paths) in %s/pak0.pak\n",
                members.size(), empty, windows, dir.c_str());
    return 0;
}
