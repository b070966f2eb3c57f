// Writes an archive shaped like a collection of community textures: 693 WALs from 40 mods, 202
// of them with an empty header name, 16 whose header holds a Windows path with spaces, 36 of
// 256 x 256, 256 x 384 or 512 x 192; names that recur across mods, with other pixels or the same;
// 11 liquids, a sky, 3 names of 16 characters or more and 5 animation chains of 3 or 4 frames
// (21 more WALs), one of them a cycle.
//   make_mixed DIRECTORY
#include "support/pak_writer.h"

#include <algorithm>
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
    // Liquids and a sky: contents at byte 92, flags at 88.
    const int32_t liquids[11][2] = {{0, 32}, {0, 32}, {0, 8}, {0, 16}, {8, 0}, {0, 32},
                                    {0, 8}, {8, 32}, {0, 32}, {0, 16}, {0, 32}};
    for (int l = 0; l < 11; ++l) {
        int i = 31 + 57 * l;
        if (i % 5 == 0) ++i;  // not one of the exact repeats, which are dropped
        Bytes& wal = members[static_cast<std::size_t>(i)].data;
        put32(wal, 88, liquids[l][0]);
        put32(wal, 92, liquids[l][1]);
    }
    put32(members[602].data, 88, 4);
    // Names longer than Quake 1 takes: 16 characters and more.
    const char* long_names[3] = {"mod7/metal_panel_large", "mod9/rusty_grating_01",
                                 "mod11/concrete_wall_big"};
    for (int n = 0; n < 3; ++n)
        members.push_back({std::string("textures/") + long_names[n] + ".wal",
                           make_wal(long_names[n], 64, 64,
                                    patterned_levels(64, 64, static_cast<uint8_t>(200 + n)))});
    // Animation chains, each frame naming the next one's path at byte 56; the last chain cycles.
    const char* buttons[5] = {"xbut1", "lightning_slot", "comp3", "fan_blade", "pulse"};
    for (int c = 0; c < 5; ++c) {
        const int frames = c % 2 == 0 ? 4 : 3;
        for (int f = 0; f < frames; ++f) {
            const std::string base = std::string("anim/") + buttons[c] + "_";
            const std::string name = base + std::to_string(f);
            Bytes wal = make_wal(name, 64, 64, patterned_levels(64, 64, static_cast<uint8_t>(c * 7 + f)));
            const std::string next = f + 1 < frames ? base + std::to_string(f + 1)
                                     : c == 4       ? base + "0"
                                                    : "";
            std::copy(next.begin(), next.end(), wal.begin() + 56);
            members.push_back({"textures/" + name + ".wal", wal});
        }
    }
    int empty = 0;
    int windows = 0;
    for (const auto& m : members) {
        if (m.data[0] == 0) ++empty;
        if (m.data[0] == 'c') ++windows;
    }
    write_file_or_exit((dir / "pak0.pak").string(), make_pak(members));
    std::printf("%zu textures (%d with empty names, %d with Windows paths) in %s/pak0.pak\n",
                members.size(), empty, windows, dir.string().c_str());
    return 0;
}
