// The room and the threads for textures in flight: the ring that takes and gives back room in
// order, the pool that runs each slot's job once, on any worker, before its wait returns, and
// the room made writable before the workers use it.
#include "ground/memory.h"
#include "ground/ring.h"
#include "ground/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

TEST(ByteRing, TakesInOrderWrapsAndGivesBackOldestFirst)
{
    // Each step takes (bytes > 0) or gives back the oldest take (0); `at` is where a take lands,
    // NoRoom when it must wait.
    struct Step {
        std::size_t bytes;
        std::size_t at;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const std::size_t no = NoRoom;
    const Row rows[] = {
        {"fills, then refuses", {{40, 0}, {40, 40}, {20, 80}, {1, no}}},
        {"more than the ring", {{101, no}, {100, 0}}},
        {"an empty ring starts again at 0", {{60, 0}, {0, 0}, {70, 0}}},
        {"wraps to the start when the end is too short",
         {{40, 0}, {40, 40}, {0, 0}, {30, 0}, {10, 30}, {1, no}}},
        {"does not wrap over room still held", {{40, 0}, {40, 40}, {0, 0}, {41, no}, {40, 0}}},
        {"after a wrap, the room up to the oldest",
         {{50, 0}, {40, 50}, {0, 0}, {30, 0}, {21, no}, {20, 30}, {0, 0}, {40, 50}, {1, no}}},
        {"the end left by a wrap is used again once the start is given back",
         {{60, 0}, {30, 60}, {0, 0}, {20, 0}, {0, 0}, {70, 20}, {1, no}, {0, 0}, {10, 90}}},
        {"given back in full, the ring is whole again",
         {{90, 0}, {0, 0}, {10, 0}, {60, 10}, {0, 0}, {0, 0}, {100, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ByteRing ring;
        start_ring(ring, 100);
        std::vector<std::size_t> ends;  // of the takes held, oldest first
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = row.steps[i];
            if (step.bytes == 0) {
                ASSERT_FALSE(ends.empty());
                ring_give_back(ring, ends.front());
                ends.erase(ends.begin());
                continue;
            }
            const std::size_t at = ring_take(ring, step.bytes);
            EXPECT_EQ(at, step.at);
            if (at != NoRoom) ends.push_back(at + step.bytes);
        }
    }
}

namespace {

// Each job adds its slot's number to the slot's total and notes the worker it ran on.
struct Jobs {
    int64_t totals[MaxSlots];
    int32_t workers[MaxSlots];
    std::atomic<int32_t> running;
    std::atomic<int32_t> most_running;
};

void add_slot(void* context, int32_t slot, int32_t worker)
{
    auto& jobs = *static_cast<Jobs*>(context);
    const int32_t now = jobs.running.fetch_add(1) + 1;
    int32_t most = jobs.most_running.load();
    while (now > most && !jobs.most_running.compare_exchange_weak(most, now)) {
    }
    jobs.totals[slot] += slot + 1;
    jobs.workers[slot] = worker;
    jobs.running.fetch_sub(1);
}

}  // namespace

TEST(WorkerPool, RunsEverySubmittedSlotOnceBeforeItsWaitReturns)
{
    for (const int32_t threads : {1, 2, 7}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const auto jobs = std::make_unique<Jobs>();
        const auto pool = std::make_unique<WorkerPool>();
        start_workers(*pool, threads, add_slot, jobs.get());
        EXPECT_EQ(pool->thread_count, threads);
        const int32_t slots = pool->slot_count;
        EXPECT_EQ(slots, threads == 1 ? 1 : SlotsPerThread * threads);
        // Rounds of every slot in flight, waited for in order as the writer does.
        constexpr int Rounds = 50;
        int64_t seen = 0;
        for (int round = 0; round < Rounds; ++round) {
            for (int32_t s = 0; s < slots; ++s) submit_slot(*pool, s);
            for (int32_t s = 0; s < slots; ++s) {
                wait_for_slot(*pool, s);
                seen += jobs->totals[s];
                EXPECT_GE(jobs->workers[s], 0);
                EXPECT_LT(jobs->workers[s], pool->thread_count);
            }
        }
        int64_t expected = 0;
        for (int32_t s = 0; s < slots; ++s) expected += int64_t{Rounds} * (Rounds + 1) / 2 * (s + 1);
        EXPECT_EQ(seen, expected);
        if (threads == 1) {
            EXPECT_EQ(jobs->most_running.load(), 1);
        }
        stop_workers(*pool);
        stop_workers(*pool);  // a second stop does nothing
        // Stopped, the pool runs what is submitted at once, on the caller's thread.
        const int64_t before = jobs->totals[0];
        submit_slot(*pool, 0);
        EXPECT_EQ(jobs->totals[0], before + 1);
        wait_for_slot(*pool, 0);
    }
}

TEST(WorkerPool, StoppingRunsWhatIsStillQueued)
{
    const auto jobs = std::make_unique<Jobs>();
    const auto pool = std::make_unique<WorkerPool>();
    start_workers(*pool, 4, add_slot, jobs.get());
    for (int32_t s = 0; s < pool->slot_count; ++s) submit_slot(*pool, s);
    stop_workers(*pool);
    for (int32_t s = 0; s < pool->slot_count; ++s) EXPECT_EQ(jobs->totals[s], s + 1) << s;
}

TEST(WorkerPool, ClosedWorkersRunWhatIsQueuedAndItsWaitsReturn)
{
    for (const int32_t threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const auto jobs = std::make_unique<Jobs>();
        const auto pool = std::make_unique<WorkerPool>();
        start_workers(*pool, threads, add_slot, jobs.get());
        for (int32_t s = 0; s < pool->slot_count; ++s) submit_slot(*pool, s);
        close_workers(*pool);
        close_workers(*pool);  // a second close does nothing
        for (int32_t s = 0; s < pool->slot_count; ++s) {
            wait_for_slot(*pool, s);
            EXPECT_EQ(jobs->totals[s], s + 1) << s;
        }
        stop_workers(*pool);
    }
}

TEST(WorkerPool, ProcessorsAreThoseOfTheAffinity)
{
    const int32_t processors = available_processors();
    EXPECT_GE(processors, 1);
    EXPECT_LE(processors, MaxThreads);
}

TEST(PrepareForWriting, LeavesEveryByteAsItWasAndTouchesNoneOutside)
{
    // Ranges that start and end inside pages and on their edges; under the address sanitizer a
    // byte outside the range would be reported.
    const std::size_t starts[] = {0, 1, 4095, 4096, 5000};
    const std::size_t sizes[] = {1, 7, 4096, 4097, 3 * 4096 + 11};
    for (const std::size_t start : starts)
        for (const std::size_t size : sizes) {
            auto room = std::make_unique<unsigned char[]>(start + size);
            for (std::size_t i = 0; i < start + size; ++i) room[i] = static_cast<unsigned char>(i * 31 + 7);
            prepare_for_writing(room.get() + start, size);
            for (std::size_t i = 0; i < start + size; ++i)
                ASSERT_EQ(room[i], static_cast<unsigned char>(i * 31 + 7)) << start << " " << size << " " << i;
        }
}
