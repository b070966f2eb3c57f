// Quake 1 names: kinds, prefixes, cuts, suffixes and animation chains, decided over a registry
// built in the test.
#include "names/game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One texture as a row describes it. All arguments but the name have defaults, so a plain texture
// can be written as {"a/wall"}.
struct Header {
    Header(std::string name, std::string entry = "", int32_t surface = 0, int32_t content = 0,
           std::string next = "")
        : texture_name(std::move(name)), path(std::move(entry)), flags(surface),
          contents(content), animation(std::move(next))
    {
    }
    std::string texture_name;  // header name, or the entry path when that is unusable
    std::string path;          // the archive entry; "textures/<name>.wal" when empty
    int32_t flags;
    int32_t contents;
    std::string animation;  // the next frame's path
};

// What one run decided, with names and kinds indexed in the order of the headers passed in.
struct Decided {
    std::vector<std::string> names;
    std::vector<SurfaceKind> kinds;
    GameSummary summary;
    std::string printed;
};

// Writes the headers straight into a registry, with no registration pass before it, so repeated
// names reach make_game_names unchanged. Besides returning the outcome, it checks for every
// texture that the name ends by the 15th character and is zero-padded.
Decided decide(const std::vector<Header>& headers, bool directory_names = false,
               NameConvention convention = NameConvention::Quake1)
{
    // On the heap because the registry's fixed tables are sized for its full capacity, too much
    // for a stack frame.
    auto registry = std::make_unique<TextureRegistry>();
    auto names = std::make_unique<GameNames>();
    registry->count = static_cast<int32_t>(headers.size());
    for (std::size_t t = 0; t < headers.size(); ++t) {
        const Header& h = headers[t];
        std::snprintf(registry->texture_names[t], sizeof registry->texture_names[t], "%s",
                      h.texture_name.c_str());
        // A row without a path gets one made from its name: "e1u1/rock" becomes
        // "textures/e1u1/rock.wal". The temporary string lives until the end of the statement, so
        // its c_str() stays valid for the call.
        std::snprintf(registry->entry_paths[t], sizeof registry->entry_paths[t], "%s",
                      h.path.empty() ? ("textures/" + h.texture_name + ".wal").c_str()
                                     : h.path.c_str());
        std::snprintf(registry->animation_names[t], sizeof registry->animation_names[t], "%s",
                      h.animation.c_str());
        registry->flags[t] = h.flags;
        registry->contents[t] = h.contents;
        // No zero byte is left in the field, so a name written without its padding fails the
        // checks below.
        std::memset(registry->entries[t].name, 'x', wad::LumpNameSize);
    }
    Decided d;
    testing::internal::CaptureStdout();
    d.summary = make_game_names(*registry, directory_names, convention, *names);
    d.printed = testing::internal::GetCapturedStdout();
    for (int32_t t = 0; t < registry->count; ++t) {
        const char* field = registry->entries[t].name;
        // The sixteenth byte must be a terminator. The strnlen bound below keeps the read inside
        // the field even when this check fails.
        EXPECT_EQ(field[wad::LumpNameSize - 1], '\0') << "a name of more than 15 characters";
        d.names.push_back(std::string(field, strnlen(field, wad::LumpNameSize)));
        for (std::size_t z = d.names.back().size(); z < wad::LumpNameSize; ++z)
            EXPECT_EQ(field[z], '\0') << "name padding";
        d.kinds.push_back(names->kinds[t]);
    }
    return d;
}

// Shortcut for rules that concern a texture by itself: with one header there is no other name to
// collide with and no other frame to link to.
std::string final_name(const Header& header, bool directory_names = false,
                       NameConvention convention = NameConvention::Quake1)
{
    return decide({header}, directory_names, convention).names.at(0);
}

}  // namespace

TEST(GameNames, EachTextureGetsTheNameOfItsKind)
{
    struct Row {
        Header header;
        bool directory_names;
        std::string expected;
    };
    // A liquid whose name already starts with its own kind's word gets only the star: "lava1"
    // becomes "*lava1", while "rock" becomes "*lava_rock". Water adds its word only where the name
    // would suggest another liquid, so "pool" becomes "*pool" but "lavaflow" becomes
    // "*water_lavaflow". In the last row the prefix "*water_" takes 7 of the 15 characters and
    // leaves 8 for the name. "e1u1/" has nothing after its separator, so the whole text is used
    // with the separator turned into an underscore.
    const Row rows[] = {
        {{"e1u1/Floor1_1"}, false, "floor1_1"},
        {{"a/b\\Deep/wall"}, false, "wall"},
        {{"e1u1/floor1_1"}, true, "e1u1_floor1_1"},
        {{"a\\b/c"}, true, "a_b_c"},
        {{"e1u1/"}, false, "e1u1_"},
        {{"My Tex\"1\x7f"}, false, "my_tex_1_"},
        // Liquids: lava before slime before water; warp alone is water.
        {{"e1u1/lava1", "", 0, wal::ContentsLava}, false, "*lava1"},
        {{"e1u1/rock", "", 0, wal::ContentsLava}, false, "*lava_rock"},
        {{"goo", "", 0, wal::ContentsLava | wal::ContentsSlime | wal::ContentsWater}, false, "*lava_goo"},
        {{"slime3", "", 0, wal::ContentsSlime}, false, "*slime3"},
        {{"green", "", 0, wal::ContentsSlime | wal::ContentsWater}, false, "*slime_green"},
        {{"WATER1", "", 0, wal::ContentsWater}, false, "*water1"},
        {{"lavaflow", "", 0, wal::ContentsWater}, false, "*water_lavaflow"},
        {{"slimepit", "", wal::SurfaceWarp, 0}, false, "*water_slimepit"},
        {{"pool", "", wal::SurfaceWarp, 0}, false, "*pool"},
        // Skies, unless liquid.
        {{"e1u1/sky1", "", wal::SurfaceSky, 0}, false, "sky1"},
        {{"clouds", "", wal::SurfaceSky, 0}, false, "sky_clouds"},
        {{"night", "", wal::SurfaceSky, wal::ContentsWater}, false, "*night"},
        // A Quake 1 texture keeps its form.
        {{"dm6.wad\\*teleport", "", 0, wal::ContentsWater}, false, "*teleport"},
        {{"+0slip", "", wal::SurfaceSky, 0}, false, "+0slip"},
        {{"*odd"}, false, "*odd"},
        // Cut to 15 characters, prefixes included.
        {{"abcdefghijklmnopq"}, false, "abcdefghijklmno"},
        {{"lavaabcdefghijkl", "", 0, wal::ContentsWater}, false, "*water_lavaabcd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header.texture_name);
        EXPECT_EQ(final_name(row.header, row.directory_names), row.expected);
    }
}

TEST(GameNames, HalfLifeNamesFollowHalfLifesConventions)
{
    struct Row {
        Header header;
        std::string expected;
    };
    // Liquids start with '!' here, and a leading '*' is replaced rather than kept. The minus sign
    // marks a tiling group only with a digit after it: "-1floor" stays as it is despite its water
    // contents, while "-floor" is treated as an ordinary name and becomes "!-floor".
    const Row rows[] = {
        {{"e1u1/Floor1_1"}, "floor1_1"},
        {{"my.tex#1"}, "my_tex_1"},                       // only a-z 0-9 _ - + ! { ~
        {{"{fence~1"}, "{fence~1"},
        {{"e1u1/lava1", "", 0, wal::ContentsLava}, "!lava1"},
        {{"e1u1/rock", "", 0, wal::ContentsLava}, "!lava_rock"},
        {{"green", "", 0, wal::ContentsSlime}, "!slime_green"},
        {{"pool", "", wal::SurfaceWarp, 0}, "!pool"},
        {{"lavafall", "", 0, wal::ContentsWater}, "!water_lavafall"},
        {{"*teleport", "", 0, wal::ContentsWater}, "!teleport"},  // a Quake 1 liquid
        {{"*odd"}, "!odd"},
        {{"!toxic", "", 0, wal::ContentsSlime}, "!toxic"},        // kept as it is
        {{"+0button", "", wal::SurfaceSky, 0}, "+0button"},
        {{"-1floor", "", 0, wal::ContentsWater}, "-1floor"},        // a random-tiling group
        {{"-floor", "", 0, wal::ContentsWater}, "!-floor"},
        {{"clouds", "", wal::SurfaceSky, 0}, "sky_clouds"},
        {{"skyline"}, "skyline"},                                   // a sky by its name
        {{"abcdefghijklmnopq"}, "abcdefghijklmno"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header.texture_name);
        EXPECT_EQ(final_name(row.header, false, NameConvention::HalfLife), row.expected);
    }
    // Skies by flag or by name, counted alike; chains as for Quake 1; names made unique.
    Decided d = decide({{"clouds", "", wal::SurfaceSky, 0}, {"sky2"}, {"btn_0", "", 0, 0, "btn_1"},
                        {"btn_1"}, {"a/wall"}, {"b/wall"}},
                       false, NameConvention::HalfLife);
    // The two button names share "btn_". Without the trailing underscore that gives the base
    // "btn", and the frame number goes in front.
    EXPECT_EQ(d.names, (std::vector<std::string>{"sky_clouds", "sky2", "+0btn", "+1btn", "wall", "wall_2"}));
    // "clouds" counts through its surface flag and "sky2" through its name alone.
    EXPECT_EQ(d.summary.skies, 2);
    EXPECT_EQ(d.summary.animations, 1);
    EXPECT_EQ(d.summary.made_unique, 1);
}

TEST(GameNames, RepeatedNamesTakeTheFirstFreeSuffix)
{
    Decided d = decide({{"a/wall"}, {"b/wall"}, {"c/wall"}, {"wall_2"}, {"x/abcdefghijklmno"},
                        {"y/abcdefghijklmno"}, {"w1", "", 0, wal::ContentsWater},
                        {"w1", "textures/other/w1.wal", 0, wal::ContentsWater}});
    // Textures are served in order, so "b/wall" takes "wall_2" before the texture really called
    // that arrives, and the latter becomes "wall_2_2". A 15-character name is cut to 13 to make
    // room for "_2".
    EXPECT_EQ(d.names, (std::vector<std::string>{"wall", "wall_2", "wall_3", "wall_2_2",
                                                 "abcdefghijklmno", "abcdefghijklm_2", "*w1",
                                                 "*w1_2"}));
    // The five are the second and third wall, "wall_2", the second long name and the second "w1".
    EXPECT_EQ(d.summary.made_unique, 5);
    EXPECT_EQ(d.summary.liquids, 2);
}

TEST(GameNames, AnAnimationTakesOneSuffixForAllItsFrames)
{
    // The comp3 chain wants "+0comp3" and "+1comp3", and only the first is taken. Both frames
    // still move to the suffix "_2", because Quake groups frames by the text after the digit and a
    // mixed pair would fall apart. That takes "+1comp3_2" from the last texture, which has to
    // become "+1comp3_2_2".
    Decided d = decide({{"+0comp3"},
                        {"comp3_1", "", 0, 0, "comp3_2"},
                        {"comp3_2", "", 0, 0, "comp3_1"},
                        {"+1comp3_2"}});
    EXPECT_EQ(d.names,
              (std::vector<std::string>{"+0comp3", "+0comp3_2", "+1comp3_2", "+1comp3_2_2"}));
    // Counts textures, not groups: the two frames of the chain and the last texture.
    EXPECT_EQ(d.summary.made_unique, 3);
    EXPECT_EQ(d.summary.animations, 1);
}

// Each row gives the links between frames and the names that must come out, in header order rather
// than in frame order.
TEST(GameNames, ChainsOfNextFramesBecomeAnimations)
{
    struct Row {
        const char* what;
        std::vector<Header> headers;
        std::vector<std::string> expected;
        int animations;
    };
    // Links match whatever the case and the kind of slash, so "RUSK\\XBUT1_2" finds
    // "Textures/Rusk/xbut1_2.WAL". Numbering starts at the frame no other frame points to,
    // wherever it stands in the registry. When two chains meet, the earlier head takes the shared
    // frames and the other keeps its own name. One liquid or sky inside a chain leaves the whole
    // chain unanimated. Frames with no common start use the first frame's name as base, and a base
    // has 13 characters at most, since '+' and the digit take 2 of the 15.
    const Row rows[] = {
        {"a 4-frame cycle",
         {{"rusk/xbut1_0", "textures/rusk/xbut1_0.wal", 0, 0, "rusk/xbut1_1"},
          {"rusk/xbut1_1", "textures/rusk/xbut1_1.wal", 0, 0, "RUSK\\XBUT1_2"},
          {"rusk/xbut1_2", "Textures/Rusk/xbut1_2.WAL", 0, 0, "rusk/xbut1_3"},
          {"rusk/xbut1_3", "textures/rusk/xbut1_3.wal", 0, 0, "rusk/xbut1_0"}},
         {"+0xbut1", "+1xbut1", "+2xbut1", "+3xbut1"},
         1},
        {"a head accepted after its tail",
         {{"btn_2", "", 0, 0, "btn_3"}, {"btn_3"}, {"btn_1", "", 0, 0, "btn_2"}},
         {"+1btn", "+2btn", "+0btn"},
         1},
        {"a broken link", {{"a1", "", 0, 0, "nothere"}, {"a2"}}, {"a1", "a2"}, 0},
        {"two chains reaching the same frame",
         {{"p", "", 0, 0, "rr"}, {"q", "", 0, 0, "rr"}, {"rr", "", 0, 0, "s"}, {"s"}},
         {"+0p", "q", "+1p", "+2p"},
         1},
        {"a liquid inside a chain",
         {{"c1", "", 0, 0, "c2"}, {"c2", "", 0, wal::ContentsWater, "c3"}, {"c3"}},
         {"c1", "*c2", "c3"},
         0},
        {"a sky and a Quake 1 name take no part",
         {{"d1", "", 0, 0, "d2"}, {"d2", "", wal::SurfaceSky, 0, "d1"}, {"+0e", "", 0, 0, "e2"},
          {"e2", "", 0, 0, "+0e"}},
         {"d1", "sky_d2", "+0e", "e2"},
         0},
        {"names with nothing in common",
         {{"alpha", "", 0, 0, "beta"}, {"beta"}},
         {"+0alpha", "+1alpha"},
         1},
        {"a long base is cut to 13",
         {{"verylongbasename_a", "", 0, 0, "verylongbasename_b"}, {"verylongbasename_b"}},
         {"+0verylongbasen", "+1verylongbasen"},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Decided d = decide(row.headers);
        EXPECT_EQ(d.names, row.expected);
        EXPECT_EQ(d.summary.animations, row.animations);
        // None of these chains, not even the broken link, may print a warning.
        EXPECT_EQ(d.printed, "");
    }
}

TEST(GameNames, FramesFromTheEleventhOnKeepTheirOwnNames)
{
    std::vector<Header> headers;
    std::vector<std::string> expected;
    // Builds frame_a to frame_l, each linked to the next and the last to nothing, so the chain is
    // open and starts at frame_a.
    for (int f = 0; f < 12; ++f) {
        const std::string name = std::string("frame_") + char('a' + f);
        headers.push_back({name, "", 0, 0, f < 11 ? std::string("frame_") + char('a' + f + 1) : ""});
        // One digit numbers the frames, so frame_a to frame_j become "+0frame" to "+9frame".
        // Frames k and l, at f = 10 and 11, stay as they are.
        expected.push_back(f < 10 ? "+" + std::to_string(f) + "frame" : name);
    }
    Decided d = decide(headers);
    EXPECT_EQ(d.names, expected);
    EXPECT_EQ(d.printed, "Warning: animation +0frame has more than 10 frames, frame_k is not animated\n"
                         "Warning: animation +0frame has more than 10 frames, frame_l is not animated\n");
    // The two frames left over must also be plain in kind, not just in name.
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ(d.kinds[f], f < 10 ? SurfaceKind::AnimationFrame : SurfaceKind::Plain);
}
