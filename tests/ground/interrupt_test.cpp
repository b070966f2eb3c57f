// A run stopped by a signal while it writes: the files it completed stay, every other file is as
// it was before the run, and nothing of its own is left behind.
#include "support/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const Bytes Old = {'o', 'l', 'd'};

// Noise textures that take a while to dither in one thread.
Bytes slow_pak(int textures)
{
    std::vector<PakMember> members;
    for (int i = 0; i < textures; ++i)
        members.push_back({"textures/t" + std::to_string(i) + ".wal",
                           make_wal("t" + std::to_string(i), 256, 256, random_levels(256, 256, static_cast<uint32_t>(i)))});
    return make_pak(members);
}

// Does any file below `folder` carry a temporary output name?
bool temporary_file_in(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".texmill-", 0) == 0) return true;
    return false;
}

bool holds(const ScratchDir& dir, const std::string& name, const Bytes& bytes)
{
    std::error_code error;
    return fs::is_regular_file(dir / name, error) && dir.read(name) == bytes;
}

// Waits up to half a minute for `ready`.
bool wait_for(const std::function<bool()>& ready)
{
    for (int i = 0; i < 30000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Is the process waiting in the open of a pipe for the other end (Linux's wait channel)?
bool waits_for_a_pipe(intptr_t process)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/wchan");
    std::string channel;
    std::getline(in, channel);
    return channel == "wait_for_partner";
}

std::string last_line(const std::string& output)
{
    const std::size_t end = output.empty() ? 0 : output.size() - 1;
    const std::size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
    return output.substr(start == std::string::npos ? 0 : start + 1);
}

}  // namespace

TEST(InterruptedRun, LeavesCompletedFilesOldFilesAndNothingElse)
{
    struct Row {
        const char* what;
        int signal;
        std::vector<std::string> arguments;
        std::vector<std::string> olds;  // outputs of an earlier run
        std::function<bool(const ScratchDir&)> writing;
        std::vector<std::string> completed;  // written and complete when the signal came
    };
    const Row rows[] = {
        {"the second WAD of three, SIGINT", SIGINT, {"-split", "3"},
         {"quake2a.wad", "quake2b.wad", "quake2c.wad"},
         [](const ScratchDir& d) { return !holds(d, "quake2a.wad", Old) && temporary_file_in(d.path()); },
         {"quake2a.wad"}},
        {"the second WAD of three, SIGTERM", SIGTERM, {"-split", "3"},
         {"quake2a.wad", "quake2b.wad", "quake2c.wad"},
         [](const ScratchDir& d) { return !holds(d, "quake2a.wad", Old) && temporary_file_in(d.path()); },
         {"quake2a.wad"}},
        {"the page beside the WAD, SIGINT", SIGINT, {"-preview", "p.html"}, {"quake2.wad", "p.html"},
         [](const ScratchDir& d) { return temporary_file_in(d.path()); }, {}},
        {"the page beside the WAD, SIGTERM", SIGTERM, {"-preview", "p.html"}, {"quake2.wad", "p.html"},
         [](const ScratchDir& d) { return temporary_file_in(d.path()); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        write_game_palette(dir);
        dir.write("q1.lmp", make_palette_file());
        dir.write("pak0.pak", slow_pak(60));
        for (const std::string& name : row.olds) dir.write(name, Old);
        std::vector<std::string> arguments = {"-palette", "q1.lmp", "-dither", "-threads", "1"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const StartedRun started = start_texmill(dir, arguments);
        const bool caught = wait_for([&] { return row.writing(dir); });
        kill(started.process, row.signal);
        const RunResult r = finish_texmill(started);
        ASSERT_TRUE(caught) << r.output;
        EXPECT_EQ(last_line(r.output), "Error: interrupted\n");
        EXPECT_EQ(r.exit_status, 128 + row.signal);
        for (const std::string& name : row.olds) {
            const bool completed =
                std::find(row.completed.begin(), row.completed.end(), name) != row.completed.end();
            EXPECT_EQ(holds(dir, name, Old), !completed) << name;
            if (completed) {
                EXPECT_GT(read_wad(dir.read(name)).lumps.size(), 1u) << name;  // whole, as read_wad checks
            }
        }
        EXPECT_FALSE(temporary_file_in(dir.path()));
        EXPECT_FALSE(dir.exists("mips.tmp"));
    }
}

TEST(InterruptedRun, ASkyboxFaceBeingWrittenIsNotKept)
{
    // The second face's old file is a pipe, which the run writes as it is: it waits there for a
    // reader, and the signal comes while it does.
    ScratchDir dir;
    write_game_palette(dir);
    std::vector<PakMember> members = {wal_member("textures/a.wal", "a", 16, 16, 1)};
    Bytes rgb;
    for (int i = 0; i < 16; ++i) rgb.insert(rgb.end(), {static_cast<uint8_t>(i * 9), 40, 80});
    for (const char* face : {"rt", "bk", "lf", "ft", "up", "dn"})
        members.push_back({std::string("env/box_") + face + ".tga", make_tga(4, 4, rgb, false, 24, false)});
    dir.write("pak0.pak", make_pak(members));
    fs::create_directories(dir / "out/gfx/env");
    for (const char* face : {"rt", "lf", "ft", "up", "dn"}) dir.write(std::string("out/gfx/env/box_") + face + ".tga", Old);
    const fs::path pipe = dir / "out/gfx/env/box_bk.tga";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const StartedRun started = start_texmill(dir, {"-skies", "out"});
    // The run opens the pipe only after the WAD file is complete, and the first face; the
    // signal comes once it waits there, however slowly it got there.
    ASSERT_TRUE(wait_for([&] { return !holds(dir, "out/gfx/env/box_rt.tga", Old) && dir.exists("quake2.wad"); }));
    ASSERT_TRUE(wait_for([&] { return waits_for_a_pipe(started.process); }));
    kill(started.process, SIGINT);
    // Reading the pipe lets the run finish that face; it stops before moving anything more.
    const int reader = open(pipe.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char buffer[4096];
    Bytes received;
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.insert(received.end(), buffer, buffer + n);
    close(reader);
    const RunResult r = finish_texmill(started);
    EXPECT_EQ(last_line(r.output), "Error: interrupted\n");
    EXPECT_EQ(r.exit_status, 128 + SIGINT);
    EXPECT_EQ(received, expected_tga(4, 4, rgb));
    EXPECT_EQ(dir.read("out/gfx/env/box_rt.tga"), expected_tga(4, 4, rgb));
    for (const char* face : {"lf", "ft", "up", "dn"}) EXPECT_EQ(dir.read(std::string("out/gfx/env/box_") + face + ".tga"), Old);
    EXPECT_FALSE(temporary_file_in(dir.path()));
    EXPECT_FALSE(dir.exists("mips.tmp"));
    EXPECT_EQ(read_wad(dir.read("quake2.wad")).lumps.size(), 2u);
}
