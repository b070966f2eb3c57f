// "-skies" end to end: skybox faces from PCX and TGA files written as 24-bit TGA files, and the
// sets that cannot be.
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

namespace fs = std::filesystem;

namespace {

// The tests pick faces by their place in this list: 0 is rt, 3 is ft and 4 is up. Another order
// would change which face is missing or broken and so the expected warnings.
const char* const Faces[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

// A face's pixels: a gradient of its own per face and set.
Bytes face_rgb(int32_t width, int32_t height, int set, int face)
{
    // Three bytes per pixel, in rows from the top. The values may wrap round at 256, as in set 5
    // where x = 7 gives 7 * 8 + 200 = 256, stored as 0; the expected files are made from the same
    // bytes, so this does no harm.
    Bytes rgb;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 8 + set * 40), static_cast<uint8_t>(y * 8),
                                   static_cast<uint8_t>(face * 40 + (x / 4) * 3)});
    return rgb;
}

// A PCX face: indices into a palette that holds exactly the colours of face_rgb.
Bytes pcx_face(int32_t width, int32_t height, int set, int face, Bytes& rgb)
{
    Bytes palette(768, 0);
    Bytes indices;
    // As 37 is odd, 256 pixels in a row use each index once, so the 384 pixels of a 24 x 16 face
    // fill the whole palette. An index that comes again writes the same colour again.
    for (int32_t i = 0; i < width * height; ++i) {
        const uint8_t index = static_cast<uint8_t>((i * 37 + face) % 256);
        indices.push_back(index);
        palette[3 * index] = static_cast<uint8_t>(index + set);
        palette[3 * index + 1] = static_cast<uint8_t>(255 - index);
        palette[3 * index + 2] = static_cast<uint8_t>(face * 30);
    }
    // The colours are looked up only once the palette is complete, and go to the caller as the
    // pixels expected in the written file.
    rgb.clear();
    for (uint8_t index : indices) rgb.insert(rgb.end(), palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
    return make_pcx_image(width, height, indices, palette);
}

// The path under the output folder at which a set's face is expected. The name has to be given in
// small letters, as the set called Storm is written as storm.
std::string face_file(const std::string& name, int face)
{
    return "out/gfx/env/" + name + Faces[face] + ".tga";
}

}  // namespace

// Four sets go in and two come out. A set is written only with all six faces readable, and a set
// that is skipped must not leave some of its faces behind.
TEST(SkyboxRun, SixFacesOfPcxOrTgaBecomeTgaFilesAndIncompleteSetsAreSkipped)
{
    ScratchDir dir;
    write_game_palette(dir);
    std::vector<PakMember> members = {wal_member("textures/a.wal", "a", 16, 16, 1)};
    Bytes pcx_rgb[6];
    Bytes tga_rgb[6];
    for (int f = 0; f < 6; ++f) {
        // unit1_ in PCX (its rt also as a TGA, which is preferred); Storm in RLE TGA of 32 bits
        // with rows from the top, named in capitals; half_ lacks ft; bad_ has a broken up.
        members.push_back({std::string("env/unit1_") + Faces[f] + ".pcx", pcx_face(24, 16, 1, f, pcx_rgb[f])});
        tga_rgb[f] = face_rgb(20, 12, 2, f);
        members.push_back({std::string("ENV/Storm") + (f == 0 ? "RT" : Faces[f]) + ".TGA",
                           make_tga(20, 12, tga_rgb[f], true, 32, true)});
        // Face 3 is left out, so the set has five good faces and still counts as incomplete.
        if (f != 3) members.push_back({std::string("env/half_") + Faces[f] + ".tga", make_tga(4, 4, face_rgb(4, 4, 3, f), false, 24, false)});
        members.push_back({std::string("env/bad_") + Faces[f] + ".tga",
                           f == 4 ? Bytes(30, 7) : make_tga(4, 4, face_rgb(4, 4, 4, f), false, 24, false)});
    }
    const Bytes rt_rgb = face_rgb(8, 8, 5, 0);
    // Added after the PCX faces, so the TGA must win by its format and not by coming first. It is
    // 8 x 8 while the other five are 24 x 16, so the faces of a set may differ in size.
    members.push_back({"env/unit1_rt.tga", make_tga(8, 8, rt_rgb, false, 24, false)});
    dir.write("pak0.pak", make_pak(members));

    RunResult r = run_texmill(dir, {"-skies", "out", "-preview", "p.html"});
    Transcript t;
    t.settings = "skyboxes written under: 'out'\npreview filename set to: 'p.html'\n";
    t.walk = "Warning: skybox env/half_ lacks face ft, skipped\n"
             "Warning: cannot read skybox face env/bad_up.tga, skipped\n";
    t.end = "skyboxes written to out: 2\n";
    t.textures = 1;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(Faces[f]);
        // The first face must have the pixels of the TGA and the others those of the PCX files,
        // each at the size it came in.
        EXPECT_EQ(dir.read(face_file("unit1_", f)), f == 0 ? expected_tga(8, 8, rt_rgb) : expected_tga(24, 16, pcx_rgb[f]));
        EXPECT_EQ(dir.read(face_file("storm", f)), expected_tga(20, 12, tga_rgb[f]));
    }
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out" / "gfx" / "env")) written.push_back(entry.path().filename().string());
    // Two sets of six. Any file left from half_ or bad_ would raise the count.
    EXPECT_EQ(written.size(), 12u);

    // The page shows each set as a cross of its faces.
    const Bytes page_bytes = dir.read("p.html");
    const std::string page(page_bytes.begin(), page_bytes.end());
    EXPECT_NE(page.find("<h2>Skyboxes</h2>"), std::string::npos);
    const std::regex face("<figure class=\"(rt|bk|lf|ft|up|dn)\"><img width=\"[0-9]+\" height=\"[0-9]+\"");
    // Counts the faces of both crosses. The expression takes only a figure that has a face's class
    // and an image directly inside it.
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), face), std::sregex_iterator()), 12);
}

TEST(SkyboxRun, ASetWhoseNameWouldLeaveTheFolderIsSkipped)
{
    // "c:" would make its faces C:rt.tga and so on: a drive on Windows.
    ScratchDir dir;
    write_game_palette(dir);
    std::vector<PakMember> members = {wal_member("textures/a.wal", "a", 16, 16, 1)};
    for (int f = 0; f < 6; ++f) {
        members.push_back({std::string("env/c:") + Faces[f] + ".tga", make_tga(4, 4, face_rgb(4, 4, 1, f), false, 24, false)});
        members.push_back({std::string("env/ok") + Faces[f] + ".tga", make_tga(4, 4, face_rgb(4, 4, 2, f), false, 24, false)});
    }
    // The sound set beside the refused one shows that the run goes on to the next set.
    dir.write("pak0.pak", make_pak(members));
    RunResult r = run_texmill(dir, {"-skies", "out"});
    Transcript t;
    t.settings = "skyboxes written under: 'out'\n";
    // One warning for the whole set, naming its first face, and not one for each of the six.
    t.walk = "Warning: path env/c:rt.tga leaves the output folder, skipped\n";
    t.end = "skyboxes written to out: 1\n";
    t.textures = 1;
    EXPECT_EQ(without_seconds(r.output), transcript(t));
    EXPECT_EQ(r.exit_status, 0);
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out" / "gfx" / "env")) written.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"okbk.tga", "okdn.tga", "okft.tga", "oklf.tga", "okrt.tga", "okup.tga"}));
}

TEST(SkyboxRun, FacesThatWouldReplaceAFileTheRunReadsAreRefused)
{
    // The input folder is gfx/, so that -skies . would write its own faces over them.
    ScratchDir dir;
    write_game_palette(dir);
    for (int f = 0; f < 6; ++f) {
        fs::create_directories(dir / "gfx" / "env");
        dir.write(std::string("gfx/env/x_") + Faces[f] + ".tga", make_tga(4, 4, face_rgb(4, 4, 1, f), false, 24, false));
    }
    const Bytes before = dir.read("gfx/env/x_rt.tga");
    // Faces are written to gfx/env under the output folder. With "." that is the very folder the
    // input is read from, so each output path is also an input.
    RunResult r = run_texmill(dir, {"-pak", "gfx", "-skies", "."});
    const std::string error = "Error: ./gfx/env/x_rt.tga would overwrite an input of this run\n";
    // Must stop here if the output is too short: the subtraction below would wrap round and substr
    // would throw.
    ASSERT_GE(r.output.size(), error.size());
    EXPECT_EQ(r.output.substr(r.output.size() - error.size()), error);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(dir.read("gfx/env/x_rt.tga"), before);
    // The refusal comes before the WAD file is made, so the run leaves no partial result.
    EXPECT_FALSE(dir.exists("quake2.wad"));
}

TEST(SkyboxRun, AFaceThatCannotBeWrittenEndsTheRun)
{
    SKIP_ON_WINDOWS("/dev/full");
    ScratchDir dir;
    write_game_palette(dir);
    std::vector<PakMember> members;
    for (int f = 0; f < 6; ++f)
        members.push_back({std::string("env/x_") + Faces[f] + ".tga", make_tga(4, 4, face_rgb(4, 4, 1, f), false, 24, false)});
    dir.write("pak0.pak", make_pak(members));
    // Two obstacles are set up in advance: rt is a link to a device that refuses all writes, and
    // bk is a folder, which cannot be opened as a file. The faces are written in order, so the
    // first run stops at rt and never gets to bk.
    fs::create_directories(dir / "out" / "gfx" / "env");
    fs::create_symlink("/dev/full", dir / "out" / "gfx" / "env" / "x_rt.tga");
    fs::create_directory(dir / "out" / "gfx" / "env" / "x_bk.tga");
    RunResult r = run_texmill(dir, {"-skies", "out"});
    // The line before the error shows that the WAD file was finished before the faces were begun.
    EXPECT_NE(r.output.find("adding entry info to wad\nError: cannot write to out/gfx/env/x_rt.tga\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.exit_status, 1);
    // The link was there before the run, and a failed write must not remove it.
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "gfx" / "env" / "x_rt.tga"));
    // Removes the link and not the device it points to. The next run can then write rt and fails
    // at bk, with the message for a file that cannot be created.
    fs::remove(dir / "out" / "gfx" / "env" / "x_rt.tga");
    r = run_texmill(dir, {"-skies", "out"});
    EXPECT_NE(r.output.find("Error: cannot create out/gfx/env/x_bk.tga\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_status, 1);
}
