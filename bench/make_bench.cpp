// Writes a large synthetic archive for timing texmill: `count` textures of width x height in
// directories (e1u1/name_0001, ...), with a share of exact repeats and of same-named textures
// with other pixels, pixels that do not compress, and two distinct palettes. The same files are
// also written as a folder (in/) and as a stored ZIP (pak0.zip).
//   make_bench DIRECTORY [COUNT [WIDTH HEIGHT]]
#include "support/archive_writer.h"
#include "support/pak_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// xorshift64*: fast, reproducible, incompressible enough for page-cache timing.
struct Random {
    uint64_t state;
    uint8_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint8_t>((state * 2685821657736338717ULL) >> 56);
    }
};

Bytes random_levels(int32_t width, int32_t height, uint64_t seed)
{
    Random random{seed * 0x9E3779B97F4A7C15ULL + 1};
    Bytes levels;
    for (int k = 0; k < 4; ++k)
        for (std::size_t i = 0; i < level_size(width, height, k); ++i) levels.push_back(random.next());
    return levels;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir =
        output_directory(argc, argv, 4, "DIRECTORY [COUNT [WIDTH HEIGHT]]");
    const int count = argc > 2 ? std::atoi(argv[2]) : 2200;
    const int32_t width = argc > 4 ? std::atoi(argv[3]) : 256;
    const int32_t height = argc > 4 ? std::atoi(argv[4]) : 240;

    std::vector<PakMember> members;
    members.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Every 20th texture repeats an earlier one exactly under the same name in another
        // directory; every 25th takes an earlier name with new pixels.
        int name_number = i;
        uint64_t seed = static_cast<uint64_t>(i);
        if (i % 20 == 19) {
            name_number = i - 10;
            seed = static_cast<uint64_t>(i - 10);
        } else if (i % 25 == 24) {
            name_number = i - 7;
        }
        char name[64];
        std::snprintf(name, sizeof name, "e%du%d/name_%04d", 1 + i % 4, 1 + i % 3, name_number);
        members.push_back({std::string("textures/") + name + ".wal",
                           make_wal(name, width, height, random_levels(width, height, seed))});
    }
    write_file_or_exit((dir / "pak0.pak").string(), make_pak(members));
    write_file_or_exit((dir / "pak0.zip").string(), make_archive(members, ArchiveFormat::StoredZip));
    for (const PakMember& m : members) {
        const std::filesystem::path path = dir / "in" / m.name;
        std::filesystem::create_directories(path.parent_path());
        write_file_or_exit(path.string(), m.data);
    }

    Bytes game(768);
    Bytes target(768);
    Random random{42};
    for (auto& b : game) b = random.next();
    for (auto& b : target) b = random.next();
    write_file_or_exit((dir / "Q2pal.lmp").string(), game);
    write_file_or_exit((dir / "q1.lmp").string(), target);
    std::printf("%d textures of %dx%d in %s/pak0.pak\n", count, width, height, dir.string().c_str());
    return 0;
}
