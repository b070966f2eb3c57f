// "-quake1" end to end: one archive of liquids, a sky, an animation cycle, a long name, a repeated
// name and a size Quake 1 refuses, with and without the option.
#include "support/runner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Texture {
    std::string path;
    std::string header_name;
    int32_t width;
    int32_t height;
    int32_t flags;
    int32_t contents;
    std::string animation;
    uint8_t seed;
};

// The archive's textures in directory order.
const std::vector<Texture> Textures = {
    {"textures/e1u1/floor1_1.wal", "e1u1/floor1_1", 16, 16, 0, 0, "", 1},
    {"textures/e1u1/water1.wal", "e1u1/WATER1", 32, 16, 0, 32, "", 2},
    {"textures/e1u1/sky1.wal", "e1u1/clouds", 16, 32, 4, 0, "", 3},
    {"textures/rusk/xbut1_1.wal", "rusk/xbut1_1", 16, 16, 0, 0, "rusk/xbut1_2", 4},
    {"textures/rusk/xbut1_2.wal", "rusk/xbut1_2", 16, 16, 0, 0, "rusk/xbut1_0", 5},
    {"textures/rusk/xbut1_0.wal", "rusk/xbut1_0", 16, 16, 0, 0, "rusk/xbut1_1", 6},
    {"textures/e2u1/abcdefghijklmnopq.wal", "", 16, 16, 0, 0, "", 7},
    {"textures/e3u1/floor1_1.wal", "e3u1/floor1_1", 16, 16, 0, 0, "", 8},
    {"textures/odd.wal", "odd", 24, 16, 0, 0, "", 9},
    {"textures/e1u1/lava.wal", "e1u1/rock", 16, 16, 0, 8, "", 10},
};

Bytes wal_of(const Texture& t)
{
    return with_surface(make_wal(t.header_name, t.width, t.height,
                                 patterned_levels(t.width, t.height, t.seed, 3)),
                        {t.flags, t.contents, 0, t.animation});
}

void prepare(const ScratchDir& dir)
{
    write_game_palette(dir);
    std::vector<PakMember> members;
    for (const Texture& t : Textures) members.push_back({t.path, wal_of(t)});
    dir.write("pak0.pak", make_pak(members));
}

// The directory a WAD of these textures (in this order, with these names) must have.
Bytes expected_directory(const std::vector<std::size_t>& textures,
                         const std::vector<std::string>& names)
{
    Bytes directory;
    int32_t offset = 12;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = Textures[textures[i]];
        const int32_t size = static_cast<int32_t>(expected_lump("", t.width, t.height,
                                                                patterned_levels(t.width, t.height, 0))
                                                      .size());
        Bytes entry(32, 0);
        put32(entry, 0, offset);
        put32(entry, 4, size);
        put32(entry, 8, size);
        entry[12] = 0x44;
        std::memcpy(entry.data() + 16, names[i].data(), names[i].size());
        directory.insert(directory.end(), entry.begin(), entry.end());
        offset += size;
    }
    Bytes palette(32, 0);
    put32(palette, 0, offset);
    put32(palette, 4, 768);
    put32(palette, 8, 768);
    palette[12] = 0x40;
    std::memcpy(palette.data() + 16, "palette", 7);
    directory.insert(directory.end(), palette.begin(), palette.end());
    return directory;
}

void expect_wad(const Bytes& file, const std::vector<std::size_t>& textures,
                const std::vector<std::string>& names)
{
    WadFile wad = read_wad(file);
    ASSERT_EQ(wad.lumps.size(), textures.size() + 1);
    EXPECT_EQ(Bytes(file.begin() + wad.directory_offset, file.end()),
              expected_directory(textures, names));
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = Textures[textures[i]];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(wad.lumps[i].data,
                  expected_lump(names[i], t.width, t.height,
                                patterned_levels(t.width, t.height, t.seed, 3)));
    }
}

std::string working(const std::string& settings, const std::string& walk, int textures)
{
    Transcript t;
    t.settings = settings;
    t.walk = walk;
    t.textures = textures;
    return transcript(t);
}

}  // namespace

TEST(Quake1Run, EveryTextureGetsTheNameOfItsConvention)
{
    const std::string odd = "Warning: texture textures/odd.wal is 24x16, not a multiple of 16, skipped\n";
    struct Row {
        std::vector<std::string> arguments;
        std::string settings;
        std::string walk;
        std::vector<std::size_t> textures;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {{"-quake1"}, "texture names made for Quake 1\n",
         odd + "quake 1 names: 2 liquids, 1 skies, 1 animations, 1 names shortened, "
               "1 names made unique\n",
         {0, 1, 2, 3, 4, 5, 6, 7, 9},
         {"floor1_1", "*water1", "sky_clouds", "+0xbut1", "+1xbut1", "+2xbut1", "abcdefghijklmno",
          "floor1_1_2", "*lava_rock"}},
        {{}, "", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {"floor1_1", "WATER1", "clouds", "xbut1_1", "xbut1_2", "xbut1_0", "abcdefghijklmnop",
          "floor1_1_", "odd", "rock"}},
        // With directory names the whole path is the name, '/' as '_'; the classic warning of a
        // name cut at 16 characters still comes during the walk.
        {{"-quake1", "-dirname"},
         "texture names made for Quake 1\ntexture dirs included in texture names\n",
         "Warning: long name, truncated to: e2u1/abcdefghijk\n" + odd +
             "quake 1 names: 2 liquids, 1 skies, 1 animations, 1 names shortened, "
             "0 names made unique\n",
         {0, 1, 2, 3, 4, 5, 6, 7, 9},
         {"e1u1_floor1_1", "*e1u1_water1", "sky_e1u1_clouds", "+0rusk_xbut1", "+1rusk_xbut1",
          "+2rusk_xbut1", "e2u1_abcdefghij", "e3u1_floor1_1", "*lava_e1u1_rock"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        ScratchDir dir;
        prepare(dir);
        RunResult r = run_texmill(dir, row.arguments);
        EXPECT_EQ(without_seconds(r.output),
                  working(row.settings, row.walk, static_cast<int>(row.textures.size())));
        EXPECT_EQ(r.exit_status, 0);
        expect_wad(dir.read("quake2.wad"), row.textures, row.names);
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "pak0.pak", "quake2.wad"}));
    }
}

TEST(Quake1Run, RecolouringAndSplittingOneTextureAtATimeMatchesTheStreamedCopy)
{
    ScratchDir dir;
    prepare(dir);
    Bytes target = make_palette_file();
    std::reverse(target.begin(), target.end());
    dir.write("p.lmp", target);
    ASSERT_EQ(run_texmill(dir, {"-palette", "p.lmp", "-split", "3", "-wad", "c.wad"}).exit_status, 0);
    ASSERT_EQ(run_texmill(dir, {"-palette", "p.lmp", "-split", "3", "-wad", "q.wad", "-quake1"})
                  .exit_status,
              0);
    // The classic run also keeps odd.wal, so compare lump by lump, after the name.
    std::vector<Bytes> classic;
    std::vector<Bytes> quake1;
    for (const char* letter : {"a", "b", "c"}) {
        if (dir.exists(std::string("c") + letter + ".wad"))
            for (const auto& lump : read_wad(dir.read(std::string("c") + letter + ".wad")).lumps)
                if (lump.type == 0x44) classic.push_back(Bytes(lump.data.begin() + 16, lump.data.end()));
        if (dir.exists(std::string("q") + letter + ".wad"))
            for (const auto& lump : read_wad(dir.read(std::string("q") + letter + ".wad")).lumps)
                if (lump.type == 0x44) quake1.push_back(Bytes(lump.data.begin() + 16, lump.data.end()));
    }
    ASSERT_EQ(classic.size(), 10u);
    classic.erase(classic.begin() + 8);
    EXPECT_EQ(quake1, classic);
}
