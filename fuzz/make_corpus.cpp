// Writes the fuzzer's seed corpus: small valid archives made with the tests' archive writer, each
// behind an options byte.
#include "support/pak_writer.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

namespace {

void seed(const std::filesystem::path& dir, const std::string& name, uint8_t options, const Bytes& pak)
{
    Bytes input = {options};
    input.insert(input.end(), pak.begin(), pak.end());
    write_file_or_exit((dir / name).string(), input);
}

PakMember wal(const std::string& path, const std::string& name, int32_t width, int32_t height,
              uint8_t pixels)
{
    return {path, make_wal(name, width, height, patterned_levels(width, height, pixels))};
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path dir = output_directory(argc, argv, 1, "DIRECTORY");
    // The options byte: value % 8 of 6 or 7 re-colours, 3 or 7 keeps directory names, and
    // 1 + value / 8 % 26 is the split count.
    seed(dir, "empty", 0, make_pak({}));
    seed(dir, "one", 6, make_pak({wal("textures/e1u1/floor.wal", "e1u1/floor", 8, 8, 1)}));
    seed(dir, "mixed", 7 + 8 * 2,
         make_pak({wal("textures/e1u1/floor.wal", "e1u1/floor", 16, 8, 1),
                   {"readme.txt", Bytes(20, 'r')},
                   wal("textures/e2u1/floor.wal", "e2u1/floor", 16, 8, 2),
                   wal("textures/e2u1/floor.WAL", "e2u1/floor", 16, 8, 1),
                   wal("textures/odd.wal", "", 12, 6, 3),
                   wal("textures/tiny.wal", "tiny", 1, 1, 4)}));
    seed(dir, "split", 6 + 8 * 4,
         make_pak({wal("a.wal", "a", 32, 32, 1), wal("b.wal", "b", 32, 32, 2),
                   wal("c.wal", "c", 8, 8, 3), wal("d.wal", "d", 64, 16, 4)}));
    return 0;
}
