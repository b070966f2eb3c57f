// Lumps made on worker threads: the files and the transcript do not depend on how many threads
// made them, and a failure while textures are in flight ends the run as with one thread.
#include "support/platform.h"
#include "support/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Textures of many sizes, among them noise, light textures, skies, an animation, a liquid, a
// repeat, and same names with other pixels: more than the slots of two threads, so that
// textures wait in flight and finish out of order.
Bytes mixed_archive()
{
    std::vector<PakMember> members;
    auto add = [&members](const std::string& name, int32_t width, int32_t height, const Bytes& levels,
                          const Surface& surface) {
        members.push_back({"textures/" + name + ".wal",
                           with_surface(make_wal(name, width, height, levels), surface)});
    };
    const int32_t sides[][2] = {{16, 16}, {64, 32}, {128, 128}, {32, 96}, {256, 64}, {48, 16}};
    for (int i = 0; i < 42; ++i) {
        const int32_t width = sides[i % 6][0];
        const int32_t height = sides[i % 6][1];
        const auto seed = static_cast<uint8_t>(i + 1);
        const Bytes levels = i % 3 == 0 ? random_levels(width, height, static_cast<uint32_t>(i + 5))
                                        : patterned_levels(width, height, seed);
        Surface surface;
        if (i % 7 == 1) surface.flags = 1;    // light
        if (i % 11 == 2) surface.flags = 4;   // sky
        if (i % 13 == 3) surface.contents = 32;  // liquid
        surface.value = i;
        add("e" + std::to_string(i % 4) + "/t" + std::to_string(i), width, height, levels, surface);
    }
    add("anim_0", 64, 64, patterned_levels(64, 64, 90), {0, 0, 0, "anim_1"});
    add("anim_1", 64, 64, patterned_levels(64, 64, 91), {0, 0, 0, "anim_0"});
    add("e9/t5", 256, 64, patterned_levels(256, 64, 6), {});    // a repeat of e1/t5
    add("e9/t7", 64, 32, patterned_levels(64, 32, 99), {1, 0, 300, ""});  // t7's name, other pixels
    return make_pak(members);
}

// Every file the run left, by name.
std::map<std::string, Bytes> files_of(const ScratchDir& dir)
{
    std::map<std::string, Bytes> files;
    for (const std::string& name : dir.files()) files[name] = dir.read(name);
    return files;
}

}  // namespace

TEST(ThreadsRun, FilesAndTranscriptAreTheSameForAnyNumberOfThreads)
{
    const Bytes archive = mixed_archive();
    const std::vector<std::vector<std::string>> option_sets = {
        {"-palette", "target.lmp", "-dither"},
        {"-palette", "target.lmp", "-dither", "-perceptual", "-nogray"},
        {"-quake1", "-palette", "target.lmp"},
        // Streamed lumps between skies made on workers, and lumps noted for the light list.
        {"-quake1", "-split", "2"},
        {"-halflife"},
        {"-preview", "p.html"},
        // The page's figures measured as the walk goes (with more than one thread), light
        // textures by their own table, and a sky made 256 x 128 measured with its tile.
        {"-palette", "target.lmp", "-preview", "p.html", "-split", "2"},
        {"-quake1", "-palette", "target.lmp", "-perceptual", "-preview", "p.html"},
        {"-palette", "target.lmp", "-dither", "-perceptual", "-quake1", "-preview", "p.html", "-split", "3"},
        {"-halflife", "-palette", "target.lmp", "-dither", "-preview", "p.html", "-split", "2"},
    };
    for (const auto& options : option_sets) {
        std::string joined;
        for (const auto& o : options) joined += o + " ";
        SCOPED_TRACE(joined);
        std::string first_transcript;
        std::map<std::string, Bytes> first_files;
        for (const char* threads : {"1", "2", "7"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            ScratchDir dir;
            write_game_palette(dir);
            dir.write("target.lmp", random_palette_file(3));
            dir.write("pak0.pak", archive);
            std::vector<std::string> arguments = options;
            arguments.insert(arguments.end(), {"-threads", threads});
            RunResult r = run_texmill(dir, arguments);
            ASSERT_EQ(r.exit_status, 0) << r.output;
            // The settings line names the threads; all else is the same.
            const std::string line = std::string("threads: ") + threads + "\n";
            std::string transcript = without_seconds(r.output);
            const std::size_t at = transcript.find(line);
            ASSERT_NE(at, std::string::npos);
            transcript.erase(at, line.size());
            const std::map<std::string, Bytes> files = files_of(dir);
            if (first_files.empty()) {
                first_transcript = transcript;
                first_files = files;
                continue;
            }
            EXPECT_EQ(transcript, first_transcript);
            ASSERT_EQ(files.size(), first_files.size());
            for (const auto& [name, bytes] : first_files) {
                SCOPED_TRACE(name);
                ASSERT_EQ(files.count(name), 1u);
                EXPECT_TRUE(files.at(name) == bytes);
            }
        }
    }
}

TEST(ThreadsRun, AWriteThatFailsWhileTexturesAreInFlightLeavesNoPartialFile)
{
    SKIP_ON_WINDOWS("a file size limit");
    // Forty skies of 64 x 64 stage 218 KiB and become 1.7 MiB of 256 x 128 lumps: with files
    // limited to 400 KB the staging file fits and the WAD fails at its second buffer, with
    // textures still being made. Neither the WAD nor the page is left.
    std::vector<PakMember> members;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "sky" + std::to_string(i);
        members.push_back({"textures/" + name + ".wal",
                           with_surface(make_wal(name, 64, 64, patterned_levels(64, 64, static_cast<uint8_t>(i))),
                                        {4, 0, 0, ""})});
    }
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "with the page" : "without the page");
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("target.lmp", random_palette_file(4));
        dir.write("pak0.pak", make_pak(members));
        std::vector<std::string> arguments = {"-quake1", "-palette", "target.lmp", "-dither", "-threads", "7"};
        if (preview) arguments.insert(arguments.end(), {"-preview", "p.html"});
        RunResult r = run_texmill(dir, arguments, 400000);
        EXPECT_EQ(r.exit_status, 1);
        const std::string end = "copying textures from temp file to wad: quake2.wad (remapping to new palette)\n"
                                "Error: cannot write to quake2.wad\n";
        ASSERT_GE(r.output.size(), end.size());
        EXPECT_EQ(r.output.substr(r.output.size() - end.size()), end) << r.output;
        // The staged textures stay for inspection, as after any failed write.
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "mips.tmp", "pak0.pak", "target.lmp"}));
    }
}

TEST(ThreadsRun, ARecordThatCannotBeReadBackEndsTheRun)
{
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
    // Every read of the staging file fails: for the page and for dithering the workers read the
    // records themselves, a plain re-colouring streams them on the writer's thread. Each ends
    // as the writer would, leaving the old outputs and the staged textures.
    struct Row {
        std::vector<std::string> options;
        std::string copying;  // the line the error follows
    };
    const std::string remapping = "copying textures from temp file to wad: quake2.wad (remapping to new palette)\n";
    const Row rows[] = {
        {{"-preview", "p.html"}, "copying textures from temp file to wad: quake2.wad\n"},
        {{"-palette", "target.lmp", "-dither", "-threads", "3"}, remapping},
        {{"-palette", "target.lmp"}, remapping},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options[0]);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("target.lmp", random_palette_file(4));
        dir.write("pak0.pak", mixed_archive());
        dir.write("quake2.wad", Bytes{'o', 'l', 'd'});
        RunResult r = run_with_failing_reads(dir, "mips.tmp", 1, row.options, "pread64");
        EXPECT_EQ(r.exit_status, 1);
        const std::string end = row.copying + "Error: cannot read from mips.tmp\n";
        ASSERT_GE(r.output.size(), end.size());
        EXPECT_EQ(r.output.substr(r.output.size() - end.size()), end) << r.output;
        EXPECT_EQ(dir.read("quake2.wad"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2pal.lmp", "mips.tmp", "pak0.pak", "quake2.wad", "target.lmp"}));
    }
}
