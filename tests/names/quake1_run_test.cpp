// "-quake1" end to end: one archive of liquids, a sky, an animation cycle, a long name, a repeated
// name and a size Quake 1 refuses, with and without the option.
#include "support/runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace {

// One archive member and the surface data of its header. An empty header_name makes the program
// take the name from the path, and animation names the next frame.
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

// Builds the member from the same pattern and seed that expected_output uses, so that input and
// expectation cannot drift apart.
Bytes wal_of(const Texture& t)
{
    return with_surface(make_wal(t.header_name, t.width, t.height,
                                 patterned_levels(t.width, t.height, t.seed, 3)),
                        {t.flags, t.contents, 0, t.animation});
}

// Puts the game palette and a single archive into the directory, the whole input of a run without
// a target palette.
void prepare(const ScratchDir& dir)
{
    write_game_palette(dir);
    std::vector<PakMember> members;
    for (const Texture& t : Textures) members.push_back({t.path, wal_of(t)});
    dir.write("pak0.pak", make_pak(members));
}

// A texture's lump under its name: with -quake1 a sky name makes it 256 x 128.
Bytes expected_output(const Texture& t, const std::string& name)
{
    const Bytes levels = patterned_levels(t.width, t.height, t.seed, 3);
    // The test is on the final lump name, so one helper serves both kinds of run: "sky_clouds" is
    // expected as a 256 x 128 sky, while the classic "clouds" keeps its 16 x 32 pixels.
    if (name.rfind("sky", 0) == 0) return expected_sky_lump(name, t.width, t.height, levels);
    return expected_lump(name, t.width, t.height, levels);
}

// The directory a WAD of these textures (in this order, with these names) must have.
Bytes expected_directory(const std::vector<std::size_t>& textures,
                         const std::vector<std::string>& names)
{
    // Builds the directory bytes independently of the program's own code, one 32-byte entry per
    // lump. The textures argument holds indices into Textures, which lets a run leave some of them
    // out.
    Bytes directory;
    // Lump data starts right after the 12-byte WAD header.
    int32_t offset = 12;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = Textures[textures[i]];
        // Taken from the finished lump rather than from the width and height, because a sky grows
        // when it is converted.
        const auto size = static_cast<int32_t>(expected_output(t, names[i]).size());
        Bytes entry(32, 0);
        // The size is written twice, as stored and as full size, since the lumps are not
        // compressed. The type is the byte at 12 and the name starts at 16. A name may fill all 16
        // bytes, and a shorter one keeps the zeros of the fresh entry as padding.
        put32(entry, 0, offset);
        put32(entry, 4, size);
        put32(entry, 8, size);
        entry[12] = 0x44;
        std::memcpy(entry.data() + 16, names[i].data(), names[i].size());
        directory.insert(directory.end(), entry.begin(), entry.end());
        offset += size;
    }
    // The palette follows the last texture: 256 colours of 3 bytes make its 768.
    Bytes palette(32, 0);
    put32(palette, 0, offset);
    put32(palette, 4, 768);
    put32(palette, 8, 768);
    palette[12] = 0x40;
    std::memcpy(palette.data() + 16, "palette", 7);
    directory.insert(directory.end(), palette.begin(), palette.end());
    return directory;
}

// Compares the directory byte for byte and then each lump's data, both against the same list of
// names.
void expect_wad(const Bytes& file, const std::vector<std::size_t>& textures,
                const std::vector<std::string>& names)
{
    WadFile wad = read_wad(file);
    // One lump more than there are textures, for the palette. Stopping here on a mismatch keeps
    // the loop below from indexing past the lumps.
    ASSERT_EQ(wad.lumps.size(), textures.size() + 1);
    // Reading up to the end of the file also proves that nothing follows the directory.
    EXPECT_EQ(Bytes(file.begin() + wad.directory_offset, file.end()),
              expected_directory(textures, names));
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = Textures[textures[i]];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(wad.lumps[i].data, expected_output(t, names[i]));
    }
}

// The complete output expected from a run: settings and walk are the parts that vary with the
// options, textures is the number of textures written.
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
    // Width 24 leaves a remainder of 8 when divided by 16, so index 8 is absent from both -quake1
    // rows below.
    const std::string odd = "Warning: texture textures/odd.wal is 24x16, not a multiple of 16, skipped\n";
    struct Row {
        std::vector<std::string> arguments;
        std::string settings;
        std::string walk;
        std::vector<std::size_t> textures;
        std::vector<std::string> names;
    };
    // The three xbut1 frames form a closed cycle with no natural first frame, so numbering starts
    // at the one that comes first in the archive: xbut1_1 becomes "+0xbut1" and xbut1_0 becomes
    // "+2xbut1". The 17-character name is cut to 15 with the option and to 16 without it. A
    // repeated floor1_1 gets "_2" with the option and "_" without it, and with directory names the
    // two floors differ from the start, so nothing needs to be made unique.
    const Row rows[] = {
        {{"-quake1"}, "texture names made for Quake 1\n",
         odd + "quake 1 names: 2 liquids, 1 skies, 1 animations, 1 names shortened, "
               "1 names made unique\nskies made 256 x 128: 1\n",
         {0, 1, 2, 3, 4, 5, 6, 7, 9},
         {"floor1_1", "*water1", "sky_clouds", "+0xbut1", "+1xbut1", "+2xbut1", "abcdefghijklmno",
          "floor1_1_2", "*lava_rock"}},
        {{}, "", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {"floor1_1", "WATER1", "clouds", "xbut1_1", "xbut1_2", "xbut1_0", "abcdefghijklmnop",
          "floor1_1_", "odd", "rock"}},
        // With directory names the whole path is the name, '/' as '_'; a path cut to fit is
        // warned about with the name the lump holds, once the names are decided.
        {{"-quake1", "-dirname"},
         "texture names made for Quake 1\ntexture dirs included in texture names\n",
         odd + "Warning: long name, truncated to: e2u1_abcdefghij\n" +
             "quake 1 names: 2 liquids, 1 skies, 1 animations, 1 names shortened, "
             "0 names made unique\nskies made 256 x 128: 1\n",
         {0, 1, 2, 3, 4, 5, 6, 7, 9},
         {"e1u1_floor1_1", "*e1u1_water1", "sky_e1u1_clouds", "+0rusk_xbut1", "+1rusk_xbut1",
          "+2rusk_xbut1", "e2u1_abcdefghij", "e3u1_floor1_1", "*lava_e1u1_rock"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.settings);
        // Each row gets its own directory, so no WAD of an earlier row can satisfy the checks.
        ScratchDir dir;
        prepare(dir);
        RunResult r = run_texmill(dir, row.arguments);
        EXPECT_EQ(without_seconds(r.output),
                  working(row.settings, row.walk, static_cast<int>(row.textures.size())));
        EXPECT_EQ(r.exit_status, 0);
        expect_wad(dir.read("quake2.wad"), row.textures, row.names);
        // The exact list shows that the run leaves no working file behind.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "pak0.pak", "quake2.wad"}));
    }
}

TEST(Quake1Run, RecolouringAndSplittingOneTextureAtATimeMatchesTheStreamedCopy)
{
    ScratchDir dir;
    prepare(dir);
    // Reversing the bytes turns the order of the colours round and swaps red with blue within
    // each, which gives a target palette unlike the game's.
    Bytes target = make_palette_file();
    std::reverse(target.begin(), target.end());
    dir.write("p.lmp", target);
    // Both runs use the same palette and the same number of parts, so only the naming option can
    // make their pixels differ.
    ASSERT_EQ(run_texmill(dir, {"-palette", "p.lmp", "-split", "3", "-wad", "c.wad"}).exit_status, 0);
    ASSERT_EQ(run_texmill(dir, {"-palette", "p.lmp", "-split", "3", "-wad", "q.wad", "-quake1"})
                  .exit_status,
              0);
    // The classic run also keeps odd.wal, so compare lump by lump, after the name.
    std::vector<Bytes> classic;
    std::vector<Bytes> quake1;
    // The parts carry a letter after the base name, such as ca.wad and cb.wad. Reading them in
    // letter order restores the archive order, which the index-based removals below depend on. A
    // part that does not exist is passed over.
    for (const char* letter : {"a", "b", "c"}) {
        if (dir.exists(std::string("c") + letter + ".wad"))
            for (const auto& lump : read_wad(dir.read(std::string("c") + letter + ".wad")).lumps)
                if (lump.type == 0x44) classic.push_back(Bytes(lump.data.begin() + 16, lump.data.end()));
        if (dir.exists(std::string("q") + letter + ".wad"))
            for (const auto& lump : read_wad(dir.read(std::string("q") + letter + ".wad")).lumps)
                if (lump.type == 0x44) quake1.push_back(Bytes(lump.data.begin() + 16, lump.data.end()));
    }
    // odd.wal is only in the classic run; the sky is made 256 x 128 only with -quake1.
    ASSERT_EQ(classic.size(), 10u);
    ASSERT_EQ(quake1.size(), 9u);
    // The higher index goes first: removing the sky at 2 before odd.wal at 8 would shift odd.wal
    // to 7.
    classic.erase(classic.begin() + 8);
    classic.erase(classic.begin() + 2);
    quake1.erase(quake1.begin() + 2);
    EXPECT_EQ(quake1, classic);
}

namespace {

// Fills all four levels from one running index that does not start again at each level. For 16 x
// 16 the second level begins at index 256, and the total is 340 bytes.
Bytes pixel_levels(int32_t width, int32_t height, const std::function<uint8_t(std::size_t)>& pixel)
{
    Bytes levels(level_size(width, height, 0) + level_size(width, height, 1) +
                 level_size(width, height, 2) + level_size(width, height, 3));
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = pixel(i);
    return levels;
}

}  // namespace

TEST(Quake1Run, SkiesAreMade256By128WithTheFarLayerOnTheRight)
{
    // Pixels 64 to 255 only: through the shifted palette each lands on (p + 192) mod 256.
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("q1.lmp", shifted_palette());
    const Bytes sky = pixel_levels(64, 64, [](std::size_t i) { return static_cast<uint8_t>(64 + (i * 7) % 192); });
    const Bytes wide = pixel_levels(256, 128, [](std::size_t i) { return static_cast<uint8_t>(64 + i % 192); });
    // Three cases in one archive: sky1 has the sky flag and needs resizing, sky2 already has the
    // right size, and skyline is a sky by its name only.
    dir.write("pak0.pak",
              make_pak({{"textures/e1u1/sky1.wal", with_surface(make_wal("e1u1/sky1", 64, 64, sky), {4, 0, 0, ""})},
                        {"textures/e1u1/sky2.wal", make_wal("e1u1/sky2", 256, 128, wide)},
                        {"textures/e1u1/skyline.wal", make_wal("e1u1/skyline", 64, 64, sky)}}));
    // The run without a target palette shows the layout alone. The second adds the colour mapping
    // to the same layout.
    for (const bool remap : {false, true}) {
        SCOPED_TRACE(remap ? "re-coloured" : "game colours");
        std::vector<std::string> arguments = {"-quake1"};
        if (remap) arguments.insert(arguments.end(), {"-palette", "q1.lmp"});
        RunResult r = run_texmill(dir, arguments);
        Transcript t;
        t.settings = std::string("texture names made for Quake 1\n") +
                     (remap ? "palette filename set to: 'q1.lmp'\n" : "");
        t.remap = remap;
        // The two counts measure different things. Only sky1 has the flag, so one sky is counted
        // among the names, while sky1 and skyline are both converted and sky2 needs no conversion.
        t.walk = std::string("quake 1 names: 0 liquids, 1 skies, 0 animations, 0 names shortened, "
                             "0 names made unique\nskies made 256 x 128: 2\n") +
                 (remap ? "light textures with fullbrights: 0\n" : "");
        t.textures = 3;
        EXPECT_EQ(without_seconds(r.output), transcript(t));
        WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(wad.lumps.size(), 4u);
        // The expected mapping of one pixel. With the target palette 64 becomes 0 and 255 becomes
        // 191, since the sum wraps at 256, and without it the pixel is unchanged.
        auto far = [remap](uint8_t p) { return remap ? static_cast<uint8_t>(p + 192) : p; };
        EXPECT_EQ(wad.lumps[0].data, expected_sky_lump("sky1", 64, 64, sky, far));
        // Already 256 x 128: as it is, re-coloured as any texture.
        Bytes mapped = wide;
        for (uint8_t& p : mapped) p = far(p);
        EXPECT_EQ(wad.lumps[1].data, expected_lump("sky2", 256, 128, mapped));
        // A name that starts with "sky" makes a sky too, flag or not.
        EXPECT_EQ(wad.lumps[2].data, expected_sky_lump("skyline", 64, 64, sky, far));
        // The header takes 40 bytes and the four levels of a 256 x 128 sky take 43520, whatever
        // the size of the source.
        EXPECT_EQ(wad.lumps[0].size, 40 + 256 * 128 + 128 * 64 + 64 * 32 + 32 * 16);
    }
}

TEST(Quake1Run, DitheredSkiesKeepTheirNearLayerClear)
{
    ScratchDir dir;
    // Two unrelated random palettes leave few exact matches, so dithering has errors to spread.
    dir.write("Q2pal.lmp", random_palette_file(3));
    dir.write("q1.lmp", random_palette_file(4));
    dir.write("pak0.pak", make_pak({{"textures/sky.wal", with_surface(make_wal("sky", 32, 32, random_levels(32, 32, 5)),
                                                                   {4, 0, 0, ""})}}));
    ASSERT_EQ(run_texmill(dir, {"-quake1", "-palette", "q1.lmp", "-dither"}).exit_status, 0);
    const Bytes lump = read_wad(dir.read("quake2.wad")).lumps.at(0).data;
    ASSERT_EQ(lump.size(), 40u + 43520u);
    // Finds the start of each level in the lump. Each level has a quarter of the pixels of the one
    // before, so the second starts 32768 bytes after the first and the third 8192 bytes after
    // that.
    std::vector<const uint8_t*> level = {lump.data() + 40};
    for (int k = 1; k < 4; ++k) level.push_back(level[k - 1] + (256 >> (k - 1)) * (128 >> (k - 1)));
    int far_colours = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint8_t p = level[0][y * 256 + x];
            // Quake draws the left half as the near layer and treats index 0 there as transparent.
            // A single dithered pixel in this half would show up as a speck in front of the far
            // layer.
            if (x < 128) EXPECT_EQ(p, 0) << x << "," << y;
            else far_colours += p != 0;
            // Entries from 224 on are Quake's fullbright colours, which a sky must not receive in
            // either half.
            EXPECT_LT(p, 224);
        }
    // The right half has 16384 pixels, and more than 12800 of them must be nonzero. The margin
    // allows for pixels whose best match happens to be index 0.
    EXPECT_GT(far_colours, 128 * 100);
    // The smaller levels must repeat every second pixel of the level above instead of being
    // dithered on their own: pixel (3, 5) of level 1 equals pixel (6, 10) of level 0. This also
    // carries the clear left half down to them.
    for (int k = 1; k < 4; ++k)
        for (int y = 0; y < (128 >> k); ++y)
            for (int x = 0; x < (256 >> k); ++x)
                EXPECT_EQ(level[k][y * (256 >> k) + x], level[k - 1][2 * y * (256 >> (k - 1)) + 2 * x]);
}

TEST(Quake1Run, LightTexturesTakeFullbrightsWhereTheyAreBright)
{
    // Game colours: 1 bright yellow, 2 dark red, 3 mid gray. In the target the yellow and the
    // red are at fullbright entries 240 and 241, with their nearest dull ones at 6 and 7.
    Bytes game(768, 0);
    const uint8_t game_colours[4][3] = {{0, 0, 0}, {250, 250, 100}, {60, 10, 10}, {128, 128, 128}};
    for (int i = 0; i < 4; ++i) std::copy(game_colours[i], game_colours[i] + 3, game.begin() + 3 * i);
    Bytes target(768, 0);
    const std::pair<int, std::array<uint8_t, 3>> entries[] = {
        {5, {128, 128, 128}}, {6, {200, 200, 90}}, {7, {80, 20, 20}}, {240, {250, 250, 100}}, {241, {60, 10, 10}}};
    for (const auto& [index, colour] : entries) std::copy(colour.begin(), colour.end(), target.begin() + 3 * index);
    // Cycles through game colours 1, 2 and 3, so this texture contains the bright yellow. The dark
    // one below has only 2 and 3.
    const Bytes levels = pixel_levels(16, 16, [](std::size_t i) { return static_cast<uint8_t>(1 + i % 3); });
    const Bytes dark = pixel_levels(16, 16, [](std::size_t i) { return static_cast<uint8_t>(2 + i % 2); });
    ScratchDir dir;
    dir.write("Q2pal.lmp", game);
    dir.write("q1.lmp", target);
    // lamp and wall have the same pixels and differ only in the surface data, which shows that
    // brightness alone does not earn fullbrights. dim is flagged as a light but has no bright
    // pixel.
    dir.write("pak0.pak", make_pak({{"textures/lamp.wal", with_surface(make_wal("lamp", 16, 16, levels), {1, 0, 300, ""})},
                                    {"textures/wall.wal", make_wal("wall", 16, 16, levels)},
                                    {"textures/dim.wal", with_surface(make_wal("dim", 16, 16, dark), {1, 0, 100, ""})}}));
    // The same rule has to hold for each way of matching colours: the plain table, -perceptual and
    // -dither.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-perceptual"}, {"-dither"}}) {
        SCOPED_TRACE(extra.empty() ? "table" : extra[0]);
        std::vector<std::string> arguments = {"-quake1", "-palette", "q1.lmp"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        RunResult r = run_texmill(dir, arguments);
        // Only lamp may be counted.
        EXPECT_NE(r.output.find("0 names made unique\nlight textures with fullbrights: 1\n"), std::string::npos)
            << r.output;
        WadFile wad = read_wad(dir.read("quake2.wad"));
        ASSERT_EQ(wad.lumps.size(), 4u);
        for (int t = 0; t < 3; ++t) {
            SCOPED_TRACE(wad.lumps[t].name);
            const Bytes& source = t == 2 ? dark : levels;
            // The levels lie one after another behind the 40-byte header, so one index covers all
            // four of them in both the source and the lump.
            for (std::size_t i = 0; i < source.size(); ++i) {
                const uint8_t out = wad.lumps[t].data[40 + i];
                // Only the bright pixels of lamp move to the fullbright entry. Its dark red stays
                // at 7 although entry 241 has exactly that colour.
                if (t == 0 && source[i] == 1) {
                    EXPECT_EQ(out, 240) << "a bright pixel of a light texture, at " << i;
                } else if (extra.empty() || extra[0] != "-dither") {
                    // Nearest dull target entry for each game colour: 1 goes to 6, 2 to 7 and 3 to
                    // 5. The first element only fills the place of index 0, which no source pixel
                    // uses.
                    const uint8_t dull[4] = {0, 6, 7, 5};
                    EXPECT_EQ(out, dull[source[i]]) << i;
                } else {
                    // Dithering may pick different entries from pixel to pixel, so only the limit
                    // below the fullbrights can be checked.
                    EXPECT_LT(out, 224) << i;
                }
            }
        }
    }
}
