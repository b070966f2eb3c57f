// The staging file end to end: one run at a time per folder, and a temp file that cannot go.
#include "support/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const Bytes Levels = patterned_levels(16, 16, 3);

// The one-texture archive of these tests.
void prepare(const ScratchDir& dir)
{
    write_game_palette(dir);
    dir.write("pak0.pak", make_pak({{"textures/a.wal", make_wal("a", 16, 16, Levels)}}));
}

std::string completed_run(const std::string& settings, const std::string& wad,
                          const std::string& before_time = "")
{
    Transcript t;
    t.settings = settings;
    t.wads = {wad};
    t.end = before_time;
    t.textures = 1;
    return transcript(t);
}

// Does process `pid` hold a whole-file (flock) lock? Read from /proc/locks, which takes no lock
// itself and so cannot disturb the run it watches.
bool holds_flock(int pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string owner = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line))
        if (line.find(" FLOCK ") != std::string::npos && line.find(owner) != std::string::npos)
            return true;
    return false;
}

Bytes read_available(int descriptor)
{
    Bytes bytes;
    uint8_t buffer[4096];
    ssize_t n = 0;
    while ((n = read(descriptor, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

// Sets the append-only flag of a directory for its lifetime: files can be made in it, but none
// can be deleted, not even by root.
class AppendOnlyDirectory {
public:
    explicit AppendOnlyDirectory(const std::filesystem::path& path)
        : descriptor_(open(path.c_str(), O_RDONLY | O_DIRECTORY))
    {
        if (descriptor_ < 0 || ioctl(descriptor_, FS_IOC_GETFLAGS, &flags_) != 0) return;
        int flags = flags_ | FS_APPEND_FL;
        set_ = ioctl(descriptor_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~AppendOnlyDirectory()
    {
        if (set_) ioctl(descriptor_, FS_IOC_SETFLAGS, &flags_);
        if (descriptor_ >= 0) close(descriptor_);
    }
    bool set() const { return set_; }

private:
    int descriptor_;
    int flags_ = 0;
    bool set_ = false;
};

}  // namespace

TEST(StagingLock, ASecondRunInTheSameFolderStopsWhileTheFirstHoldsTheTempFile)
{
    ScratchDir dir;
    prepare(dir);
    const Bytes other_levels = patterned_levels(16, 16, 90);
    dir.write("other.pak", make_pak({{"textures/b.wal", make_wal("b", 16, 16, other_levels)}}));
    // The first run writes into a fifo that nobody reads yet: it waits in the open of its output,
    // with its texture staged in mips.tmp and the lock held.
    ASSERT_EQ(mkfifo((dir / "held.wad").c_str(), 0600), 0);
    StartedRun first = start_texmill(dir, {"-wad", "held.wad"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds_flock(first.process) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(holds_flock(first.process));
    const Bytes staged = dir.read("mips.tmp");

    RunResult second = run_texmill(dir, {"-pak", "other.pak"});
    EXPECT_EQ(second.output, run_start("pak filename set to: 'other.pak'\n") +
                                 "loading Quake2 palette\n"
                                 "Error: mips.tmp is in use by another run in this folder\n");
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_FALSE(dir.exists("quake2.wad"));
    EXPECT_EQ(dir.read("mips.tmp"), staged) << "the second run touched the first one's temp file";

    // A reader on the fifo lets the first run go on; its whole file fits in the pipe.
    const int reader = open((dir / "held.wad").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunResult done = finish_texmill(first);
    const Bytes written = read_available(reader);
    close(reader);
    EXPECT_EQ(without_seconds(done.output),
              completed_run("wad filename set to: 'held.wad'\n", "held.wad"));
    EXPECT_EQ(done.exit_status, 0);
    WadFile wad = read_wad(written);
    ASSERT_EQ(wad.lumps.size(), 2u);
    EXPECT_EQ(wad.lumps[0].data, expected_lump("a", 16, 16, Levels));
    EXPECT_FALSE(dir.exists("mips.tmp"));

    // With the folder free again, the second archive converts.
    RunResult again = run_texmill(dir, {"-pak", "other.pak"});
    EXPECT_EQ(again.exit_status, 0);
    WadFile other = read_wad(dir.read("quake2.wad"));
    ASSERT_EQ(other.lumps.size(), 2u);
    EXPECT_EQ(other.lumps[0].data, expected_lump("b", 16, 16, other_levels));
}

TEST(StagingLock, AStaleTempFileOfAnEarlierRunIsTakenOver)
{
    ScratchDir dir;
    prepare(dir);
    dir.write("mips.tmp", Bytes(3000, 0xAB));
    RunResult r = run_texmill(dir, {});
    EXPECT_EQ(without_seconds(r.output), completed_run("", "quake2.wad"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_wad(dir.read("quake2.wad")).lumps.at(0).data, expected_lump("a", 16, 16, Levels));
    EXPECT_FALSE(dir.exists("mips.tmp"));
}

TEST(StagingFile, ATempFileThatCannotBeDeletedIsReportedAndTheRunSucceeds)
{
    ScratchDir dir;
    prepare(dir);
    RunResult r;
    {
        // The WAD goes to a folder of its own: in a folder that lets nothing be removed, a
        // finished file cannot be moved over its old version either.
        std::filesystem::create_directory(dir / "out");
        AppendOnlyDirectory append_only(dir.path());
        if (!append_only.set()) GTEST_SKIP() << "this file system or user cannot set append-only";
        r = run_texmill(dir, {"-wad", "out/quake2.wad"});
    }
    EXPECT_EQ(without_seconds(r.output),
              completed_run("wad filename set to: 'out/quake2.wad'\n", "out/quake2.wad",
                            "Warning: cannot delete mips.tmp\n"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(read_wad(dir.read("out/quake2.wad")).lumps.at(0).data, expected_lump("a", 16, 16, Levels));
    EXPECT_TRUE(dir.exists("mips.tmp"));
}
