// The preview page end to end: its images decoded again, its text, its errors, and input that
// carries HTML.
#include "support/image_writer.h"
#include "support/png_reader.h"
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace {

// Builds an archive member whose last pattern argument is fixed at 7. The tests rebuild the
// expected pixels with patterned_levels(width, height, seed, 7), so the seed and the 7 must agree
// in both places or each pixel comparison fails.
PakMember wal(const std::string& path, const std::string& name, int32_t width, int32_t height,
              uint8_t seed)
{
    return wal_member(path, name, width, height, seed, 7);
}

std::string text_of(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

using Image = PaletteImage;

// Decodes the inlined PNG images in the order in which they stand on the page, so callers can
// compare them by index with a list of expected images.
std::vector<Image> images_of(const std::string& page)
{
    std::vector<Image> images;
    // The group takes only characters of the base64 alphabet and its padding and has to end at the
    // closing quote. An image source of another form is not matched, and then shows up as a wrong
    // count in the callers.
    static const std::regex data_uri("src=\"data:image/png;base64,([A-Za-z0-9+/=]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), data_uri); it != std::sregex_iterator(); ++it)
        images.push_back(decode_palette_png(from_base64((*it)[1].str()), false));
    return images;
}

// Cuts the largest mip level out of a texture lump: the width * height bytes that follow the first
// 40. For 64 x 32 these are bytes 40 to 2087. The lump must be at least that long, as the
// iterators are not checked.
Bytes level0(const Bytes& lump, int32_t width, int32_t height)
{
    return Bytes(lump.begin() + 40, lump.begin() + 40 + width * height);
}

}  // namespace

// Follows one run from archive to page. Four members go in: a texture, a second one with the same
// name, size and seed under another path, one of 10 bytes that cannot be read, and a texture of
// its own. That makes two accepted, one repeat and one warning, the counts looked for in the
// page's table.
TEST(PreviewRun, ImagesDecodeToTheTexturesAndThePalettes)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("target.lmp", shifted_palette());
    dir.write("pak0.pak", make_pak({wal("textures/e1u1/floor.wal", "e1u1/floor", 64, 32, 1),
                                    wal("textures/e1u1/floor_b.wal", "e1u1/floor", 64, 32, 1),
                                    {"textures/bad.wal", Bytes(10, 0)},
                                    wal("textures/e2u1/crate.wal", "e2u1/crate", 16, 16, 2)}));
    // The split into two gives quake2a.wad and quake2b.wad, which are read back further down to
    // check the recoloured images.
    RunResult r = run_texmill(dir, {"-palette", "target.lmp", "-split", "2", "-preview", "p.html"});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    EXPECT_NE(r.output.find("preview filename set to: 'p.html'\n"), std::string::npos);
    // The same page whatever the number of threads.
    const Bytes page_bytes = dir.read("p.html");
    // This run writes over the first page, so the first page's bytes are taken before it.
    // Comparing whole files also catches tiles that come out in another order when threads finish
    // at different times.
    ASSERT_EQ(run_texmill(dir, {"-palette", "target.lmp", "-split", "2", "-preview", "p.html",
                                "-threads", "3"}).exit_status, 0);
    EXPECT_TRUE(dir.read("p.html") == page_bytes);
    const std::string page = text_of(dir.read("p.html"));
    const std::vector<Image> images = images_of(page);
    // An ASSERT, because the loop below indexes the expected list by image number, and a fifth
    // image would read past its end.
    ASSERT_EQ(images.size(), 4u);  // two textures, each in both palettes

    const WadFile a = read_wad(dir.read("quake2a.wad"));
    const WadFile b = read_wad(dir.read("quake2b.wad"));
    // One texture and the palette in each file. The texture is the first lump, which the expected
    // images rely on when they take lumps[0].
    ASSERT_EQ(a.lumps.size(), 2u);
    ASSERT_EQ(b.lumps.size(), 2u);
    // Holds all the mip levels one after the other, the largest first. The page shows only that
    // one, so the expected pixels are the first 64 * 32 = 2048 bytes.
    const Bytes floor = patterned_levels(64, 32, 1, 7);
    const Bytes crate = patterned_levels(16, 16, 2, 7);
    struct Expected {
        uint32_t width;
        uint32_t height;
        Bytes pixels;
        Bytes palette;
    };
    // The images come in pairs per texture. The first of a pair has the archive's own indices with
    // the game palette, the second has the indices of the written lump with the target palette.
    // Taking the second from the WAD file ties the page to what was really written, whatever
    // colour matching chose.
    const Expected expected[] = {
        {64, 32, Bytes(floor.begin(), floor.begin() + 64 * 32), make_palette_file()},
        {64, 32, level0(a.lumps[0].data, 64, 32), shifted_palette()},
        {16, 16, Bytes(crate.begin(), crate.begin() + 16 * 16), make_palette_file()},
        {16, 16, level0(b.lumps[0].data, 16, 16), shifted_palette()},
    };
    // The checks in the loop are EXPECTs, so one wrong image does not hide the others, and the
    // trace names the image that failed.
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(images[i].width, expected[i].width);
        EXPECT_EQ(images[i].height, expected[i].height);
        EXPECT_EQ(images[i].pixels, expected[i].pixels);
        EXPECT_EQ(images[i].palette, expected[i].palette);
    }
    // Drawn at twice their size where the column has room, never wider than nearly half the
    // page, pixels kept crisp; a pair that does not fit side by side wraps.
    EXPECT_NE(page.find("<img width=\"128\" height=\"64\""), std::string::npos);
    EXPECT_NE(page.find("image-rendering:pixelated"), std::string::npos);
    EXPECT_NE(page.find("max-width:45vw;height:auto"), std::string::npos);
    EXPECT_NE(page.find(".images{display:flex;flex-wrap:wrap"), std::string::npos);
    // The page has to work by markup and style alone. The escaping test searches for the same
    // text, so a script of the page's own would break that test as well.
    EXPECT_EQ(page.find("<script"), std::string::npos);

    // The text: names, paths, sizes, counts, files and warnings.
    for (const std::string& piece :
         {std::string("<h3>floor</h3><p>textures/e1u1/floor.wal</p><p>Quake II, 64 x 32</p>"),
          std::string("<h3>crate</h3><p>textures/e2u1/crate.wal</p><p>Quake II, 16 x 16</p>"),
          std::string("<tr><th>in the archive</th><td class=\"number\">4</td></tr>"),
          std::string("<tr><th>accepted</th><td class=\"number\">2</td></tr>"),
          std::string("<tr><th>dropped as repeats</th><td class=\"number\">1</td></tr>"),
          std::string("<tr><th>skipped with warnings</th><td class=\"number\">1</td></tr>"),
          "quake2a.wad</a></td><td class=\"number\">" + std::to_string(dir.read("quake2a.wad").size()) +
              " bytes</td><td class=\"number\">2</td>",
          "quake2b.wad</a></td><td class=\"number\">" + std::to_string(dir.read("quake2b.wad").size()) +
              " bytes</td><td class=\"number\">2</td>",
          std::string("<pre>Warning: cannot read texture textures/bad.wal, skipped\n</pre>"),
          std::string("<h2>Largest colour errors</h2>"), std::string("mean colour error "),
          // The scale of the figures, and the repeat with the texture it repeats.
          std::string("<table class=\"legend\"><tr><th>CIEDE2000</th><th>the difference is</th></tr>"
                      "<tr><td>under 1</td><td>not visible</td></tr>"
                      "<tr><td>1 to 2</td><td>visible on close look</td></tr>"
                      "<tr><td>2 to 10</td><td>visible at a glance</td></tr>"
                      "<tr><td>over 10</td><td>other colours</td></tr></table>"),
          std::string("<h2>Dropped as repeats</h2><details open><summary>1 texture</summary><table>"
                      "<tr><th>entry</th><th>repeats</th></tr><tr><td>textures/e1u1/floor_b.wal</td>"
                      "<td><a href=\"#texture-1\">floor</a></td></tr></table></details>")}) {
        // Each piece must be found as one unbroken run of text. Pieces that span several tags
        // therefore also fix the order of the columns and what stands next to what, and a change
        // of markup has to be made here too.
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
}

TEST(PreviewRun, WithoutRecolouringEachTextureShowsOnce)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({wal("textures/a.wal", "a", 32, 16, 3)}));
    // The option comes last with no filename after it, which selects the default name. The run
    // must say so, and the page is then read under that name.
    RunResult r = run_texmill(dir, {"-preview"});
    EXPECT_NE(r.output.find("no preview filename given for -preview, using default: 'preview.html'\n"),
              std::string::npos);
    ASSERT_EQ(r.exit_status, 0);
    const std::string page = text_of(dir.read("preview.html"));
    const std::vector<Image> images = images_of(page);
    // With no target palette there is no second version to show, so the texture gives one image,
    // in its own indices and the game palette, and the section on colour errors is left out.
    ASSERT_EQ(images.size(), 1u);
    const Bytes levels = patterned_levels(32, 16, 3, 7);
    EXPECT_EQ(images[0].pixels, Bytes(levels.begin(), levels.begin() + 32 * 16));
    EXPECT_EQ(images[0].palette, make_palette_file());
    EXPECT_EQ(page.find("Largest colour errors"), std::string::npos);
    EXPECT_NE(page.find("<h2>Warnings</h2><p>none</p>"), std::string::npos);
}

TEST(PreviewRun, TilesAndSettingsSayWhatTheRunMade)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("target.lmp", shifted_palette());
    // Makes a 16 x 16 texture with the given surface values. The expected tiles show what they
    // lead to: 1 in the first field gives a light, 4 a sky, 32 in the second a liquid, and a
    // texture name in the last links animation frames.
    auto surface = [](const std::string& name, const Surface& s) {
        return PakMember{"textures/" + name + ".wal",
                         with_surface(make_wal(name, 16, 16, patterned_levels(16, 16, 3)), s)};
    };
    // The order counts: the pieces below link to #texture-1 for pool, #texture-2 for clouds and
    // #texture-6 for lamp, so a member put in front or between would shift those numbers.
    dir.write("pak0.pak", make_pak({surface("pool", {0, 32, 0, ""}), surface("clouds", {4, 0, 0, ""}),
                                    surface("btn_0", {0, 0, 0, "btn_1"}), surface("btn_1", {0, 0, 0, ""}),
                                    surface("wall", {0, 0, 0, ""}), surface("lamp", {1, 0, 0, ""})}));
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> pieces;
    };
    // The same six textures under three sets of options. Names follow the game: pool becomes *pool
    // for Quake 1, !pool for Half-Life, and stays pool with no game, where it is not called a
    // liquid either. Pieces that run on into "<div" show that no word follows the size. Four names
    // change for Quake 1, as wall and lamp keep theirs.
    const Row rows[] = {
        {{"-quake1", "-palette", "target.lmp", "-dither"},
         {"<h3>*pool</h3><p>textures/pool.wal</p><p>Quake II, 16 x 16, liquid</p>",
          "<h3>sky_clouds</h3><p>textures/clouds.wal</p><p>Quake II, 16 x 16, sky, made 256 x 128</p>",
          "<h3>lamp</h3><p>textures/lamp.wal</p><p>Quake II, 16 x 16, light</p>",
          "fullbrights in the dark\" src=\"data:image/png;base64,",
          "<h3>+0btn</h3><p>textures/btn_0.wal</p><p>Quake II, 16 x 16, animation frame</p>",
          "<h3>+1btn</h3><p>textures/btn_1.wal</p><p>Quake II, 16 x 16, animation frame</p>",
          "<h3>wall</h3><p>textures/wall.wal</p><p>Quake II, 16 x 16</p><div",
          "<tr><th>names for</th><td>Quake 1 (-quake1)</td></tr>", "<tr><th>format</th><td>WAD2</td></tr>",
          "<tr><th>dithering</th><td>error diffusion (-dither)</td></tr>",
          "<tr><th>fullbrights</th><td>32</td></tr>", "mean colour error ",
          // The Quake 1 names that differ from the textures' own.
          "<h2>Renamed</h2><details open><summary>4 textures</summary><table><tr><th>own name</th>"
          "<th>written as</th></tr><tr><td>pool</td><td><a href=\"#texture-1\">*pool</a></td></tr>"
          "<tr><td>clouds</td><td><a href=\"#texture-2\">sky_clouds</a></td></tr>"}},
        {{"-halflife"},
         {"<tr><th>format</th><td>WAD3 for Half-Life (-halflife)</td></tr>",
          "<tr><th>names for</th><td>Half-Life (-halflife)</td></tr>",
          "<h3>!pool</h3><p>textures/pool.wal</p><p>Quake II, 16 x 16, liquid</p>",
          "<h2>Light list</h2><p>quake2.rad</p><table><tr><th>texture</th><th>red green blue</th>"
          "<th>value</th></tr><tr><td><a href=\"#texture-6\">lamp</a></td><td>"}},
        {{"-palette", "target.lmp", "-nogray", "-brights", "7"},
         {"<h3>pool</h3><p>textures/pool.wal</p><p>Quake II, 16 x 16</p><div",
          "<tr><th>names for</th><td>no game</td></tr>",
          "<tr><th>dithering</th><td>none</td></tr>",
          "<tr><th>pure grays</th><td>any colour (-nogray)</td></tr>",
          "<tr><th>fullbrights</th><td>7</td></tr>"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        std::vector<std::string> arguments = row.arguments;
        arguments.insert(arguments.end(), {"-preview", "p.html"});
        // All rows share one folder and one page name. Stopping on a failed run keeps the checks
        // below from reading the page that the row before left behind.
        ASSERT_EQ(run_texmill(dir, arguments).exit_status, 0);
        const std::string page = text_of(dir.read("p.html"));
        for (const std::string& piece : row.pieces) EXPECT_NE(page.find(piece), std::string::npos) << piece;
        // Each figure comes with its words, per pixel and from a distance.
        static const std::string words = "\\((not visible|visible on close look|visible at a glance|other colours)\\)";
        // Matches a tile's whole figure: both numbers with two decimals, each with one of the four
        // phrases. A number without its words, or with others, is not counted. Being static, the
        // expression is built once for all rows.
        static const std::regex figure("mean colour error [0-9]+\\.[0-9][0-9] per pixel " + words +
                                       ", [0-9]+\\.[0-9][0-9] from a distance " + words + "</p>");
        const auto figures = std::distance(std::sregex_iterator(page.begin(), page.end(), figure),
                                           std::sregex_iterator());
        // A page that has colour errors must have one full figure for each of the six textures.
        // The Half-Life row is not recoloured and must have none. The count therefore also catches
        // a figure that is there but badly formed.
        EXPECT_EQ(figures, page.find("mean colour error ") == std::string::npos ? 0 : 6);
    }
}

TEST(PreviewRun, TheSettingsSayHowTexturesFromImagesWereMade)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("target.lmp", shifted_palette());
    // 512 colours: more than a palette holds.
    Bytes rgb;
    // No two pixels share a colour: the first byte is the low byte of i and the third is its ninth
    // bit. Pixel 5 is (5, 2, 0) and pixel 261 is (5, 130, 1). With fewer than 257 colours the
    // image could keep its own, and the choice of palette would not be tested.
    for (int i = 0; i < 16 * 32; ++i)
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 1), static_cast<uint8_t>(i >> 8)});
    std::filesystem::create_directories(dir / "in");
    // Three bytes per pixel, so the 16 x 32 image takes all 1536 bytes made above.
    dir.write("in/photo.png", make_png(16, 32, 2, 8, rgb));
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> pieces;
    };
    // Builds one row of the settings table. The value goes in as it stands, so it has to be
    // written as the page has it after escaping, such as &#39; for an apostrophe.
    auto setting = [](const std::string& label, const std::string& value) {
        return "<tr><th>" + label + "</th><td>" + value + "</td></tr>";
    };
    // Each row pairs a kind of output with the way its colours are chosen. An image gets its own
    // palette for Half-Life, the target palette with -palette, and the Quake II palette with
    // -quake2, and the page must name the one that applies.
    const Row rows[] = {
        {{"-halflife"},
         {setting("format", "WAD3 for Half-Life (-halflife)"),
          setting("palette of images", "each its own: its colours when it has 256 or fewer, else made by libimagequant"),
          setting("colours of images", "as they are, or by libimagequant&#39;s remapping, dithered")}},
        {{"-palette", "target.lmp", "-dither"},
         {setting("palette of images", "the target palette (target.lmp)"),
          setting("colours of images", "error diffusion in linear light (-dither)"),
          setting("dithering", "error diffusion (-dither)")}},
        {{"-quake2", "out", "-perceptual"},
         {setting("format", "WAL files for Quake II (-quake2)"), setting("output", "out"),
          setting("palette of images", "the Quake II palette"),
          setting("colours of images", "nearest by CIEDE2000 (-perceptual)"),
          setting("nearest colours", "by CIEDE2000 (-perceptual)")}},
        {{"-palette", "target.lmp", "-images", "img"},
         {setting("format", "8-bit PNG images (-images)"), setting("output", "img"),
          setting("colours of images", "nearest by squared RGB")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        // The input is the folder itself, which -pak accepts in place of an archive.
        std::vector<std::string> arguments = {"-pak", "in"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        arguments.insert(arguments.end(), {"-preview", "p.html"});
        const RunResult r = run_texmill(dir, arguments);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        const std::string page = text_of(dir.read("p.html"));
        for (const std::string& piece : row.pieces) EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
    // Without images the page says nothing of them.
    dir.write("pak0.pak", make_pak({wal_member("textures/a.wal", "a", 16, 16, 1)}));
    // Without -pak this run reads pak0.pak, whose one member is a WAL texture, so the PNG in the
    // folder plays no part.
    ASSERT_EQ(run_texmill(dir, {"-preview", "p.html"}).exit_status, 0);
    // Both labels, "palette of images" and "colours of images", end in these words, so one search
    // covers the two.
    EXPECT_EQ(text_of(dir.read("p.html")).find("of images"), std::string::npos);
}

// Text from the input reaches the page in three ways, each with markup in it here: a texture's
// name in its heading, its path below, and the path of an unreadable member in the warnings.
TEST(PreviewRun, TextFromTheInputIsEscaped)
{
    ScratchDir dir;
    write_game_palette(dir);
    dir.write("pak0.pak",
              make_pak({wal("textures/x\"><img src=x onerror=alert(2)>.wal", "<script>alert(1)", 16, 16, 1),
                        {"textures/<b>bad</b>.wal", Bytes(5, 0)}}));
    ASSERT_EQ(run_texmill(dir, {"-preview", "p.html"}).exit_status, 0);
    const std::string page = text_of(dir.read("p.html"));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // The words themselves may stay, since they are harmless as text. Only the form with a raw ">"
    // is ruled out; the escaped path has "onerror=alert(2)&gt;" and does not match.
    EXPECT_EQ(page.find("onerror=alert(2)>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)"), std::string::npos);
    EXPECT_NE(page.find("x&quot;&gt;&lt;img src=x onerror=alert(2)&gt;.wal"), std::string::npos);
    EXPECT_NE(page.find("textures/&lt;b&gt;bad&lt;/b&gt;.wal"), std::string::npos);
    // Every element is the page's own: one image, and no attribute outside the known ones.
    std::size_t images = 0;
    // An "<img " from the path does not count, because its "<" is written as &lt;. One texture can
    // be read and there is no target palette, so exactly one image is left.
    for (std::size_t at = page.find("<img "); at != std::string::npos; at = page.find("<img ", at + 1))
        ++images;
    EXPECT_EQ(images, 1u);
    // Finds a space, a name and then =" with a real quote. Escaped input cannot look like that:
    // its quotes are written as &quot;, and "src=x" in the path has none. A new attribute in the
    // page's own markup must be added to the list below.
    static const std::regex attribute(" ([a-z-]+)=\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), attribute); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        EXPECT_TRUE(name == "lang" || name == "charset" || name == "name" || name == "content" ||
                    name == "id" || name == "class" || name == "href" || name == "width" ||
                    name == "height" || name == "alt" || name == "src")
            << name;
    }
}

TEST(PreviewRun, APageThatCannotBeWrittenFailsBeforeOrAfterTheWadFiles)
{
    // Linux's /dev/full opens like any file but refuses each write for lack of space, which gives
    // a page that can be created and yet not written.
    SKIP_ON_WINDOWS("/dev/full");
    struct Row {
        std::string page;
        bool wads_written;
        std::string error;
        bool early = false;  // refused before the work
    };
    // A missing folder and a name that is also an output are found before textures are extracted.
    // A name that is also an input is found once extraction has begun, and a full device only when
    // the page is written, after the WAD file. The leading "./" shows that the same file is
    // recognised under another spelling.
    const Row rows[] = {
        {"missing/p.html", false, "Error: cannot create missing/p.html\n", true},
        {"/dev/full", true, "Error: cannot write to /dev/full\n"},
        {"pak0.pak", false, "Error: pak0.pak would overwrite an input of this run\n"},
        {"Q2pal.lmp", false, "Error: Q2pal.lmp would overwrite an input of this run\n"},
        {"./quake2.wad", false, "Error: ./quake2.wad would overwrite an output of this run\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        ScratchDir dir;
        write_game_palette(dir);
        const Bytes pak = make_pak({wal("textures/a.wal", "a", 64, 64, 3)});
        dir.write("pak0.pak", pak);
        RunResult r = run_texmill(dir, {"-preview", row.page});
        // Builds the progress lines that come before the error: none for an early refusal, the
        // extraction line otherwise, and the lines on the WAD file when it was finished first.
        std::string tail = row.early ? "" : "extracting textures to temp file\n";
        if (row.wads_written)
            tail += "copying textures from temp file to wad: quake2.wad\n"
                    "adding palette to wad\nadding entry info to wad\n";
        // The whole output is compared, not only the error, so this also fixes the stage at which
        // the run stopped.
        EXPECT_EQ(r.output, run_start("preview filename set to: '" + row.page + "'\n") +
                                "loading Quake2 palette\n" + tail + row.error);
        EXPECT_EQ(r.exit_status, 1);
        // A page that fails at the end does not take the finished WAD file with it: it stays,
        // complete with its texture and its palette.
        EXPECT_EQ(dir.exists("quake2.wad"), row.wads_written);
        if (row.wads_written) {
            EXPECT_EQ(read_wad(dir.read("quake2.wad")).lumps.size(), 2u);
        }
        // Both inputs must be byte for byte what they were, above all in the rows where the page's
        // name is one of them.
        EXPECT_EQ(dir.read("pak0.pak"), pak);
        EXPECT_EQ(dir.read("Q2pal.lmp"), make_palette_file());
        EXPECT_FALSE(dir.exists("p.html"));
        EXPECT_FALSE(dir.exists("mips.tmp") && row.wads_written);
    }
}

TEST(PreviewRun, SeenFromADistanceDitheringComesCloser)
{
    // A smooth gray ramp into a palette of five grays: the nearest colour makes it five bands,
    // dithering mixes neighbouring grays. Per pixel the dithered one is further off; seen from a
    // distance it is the nearer, and the page says so in both figures.
    ScratchDir dir;
    Bytes game(768);
    // Entry i is the gray i, so an index in this texture is also its gray level.
    for (int i = 0; i < 256; ++i) game[3 * i] = game[3 * i + 1] = game[3 * i + 2] = static_cast<uint8_t>(i);
    dir.write("Q2pal.lmp", game);
    Bytes target(768, 0);
    // Gives the grays 0, 63, 127, 191 and 255 by integer division. The other 251 entries stay
    // black and add no further colour.
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) target[3 * i + c] = static_cast<uint8_t>(i * 255 / 4);
    dir.write("q1.lmp", target);
    // Four levels of 64, 32, 16 and 8 pixels a side. The step doubles with each level, so the
    // smaller ones run over the same ramp: the last pixel of a row is 63 * 4 = 252 in the first
    // and 7 * 32 = 224 in the last. All values fit in a byte.
    Bytes levels;
    for (int k = 0; k < 4; ++k)
        for (int32_t y = 0; y < (64 >> k); ++y)
            for (int32_t x = 0; x < (64 >> k); ++x) levels.push_back(static_cast<uint8_t>(x * 4 << k));
    dir.write("pak0.pak", make_pak({{"textures/ramp.wal", make_wal("ramp", 64, 64, levels)}}));
    // Runs the program with or without dithering and returns the page's two overall errors, per
    // pixel first and from a distance second.
    auto figures = [&](bool dither) {
        std::vector<std::string> arguments = {"-palette", "q1.lmp", "-brights", "0", "-preview", "p.html"};
        if (dither) arguments.push_back("-dither");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a lambda that returns a pair.
        EXPECT_EQ(run_texmill(dir, arguments).exit_status, 0);
        const std::string page = text_of(dir.read("p.html"));
        // The 4096 pixels are the 64 * 64 of the largest level, so the smaller levels must not
        // count towards the error.
        static const std::regex over("Over all 4096 pixels: ([0-9.]+) per pixel \\([a-z ]+\\), ([0-9.]+) from a distance");
        std::smatch found;
        EXPECT_TRUE(std::regex_search(page, found, over));
        return std::pair<double, double>{std::stod(found[1]), std::stod(found[2])};
    };
    // Both runs write the same page, and each is read before the next one replaces it.
    const auto [nearest_pixel, nearest_distant] = figures(false);
    const auto [dithered_pixel, dithered_distant] = figures(true);
    EXPECT_GT(dithered_pixel, nearest_pixel);
    EXPECT_LT(dithered_distant, nearest_distant);
    // For plain bands the view from a distance must not make the error larger. The small margin
    // allows for equal figures, which can occur as the page gives them rounded.
    EXPECT_LT(nearest_distant, nearest_pixel + 1e-9);
}
