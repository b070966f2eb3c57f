// A small pool of worker threads for the work of one texture at a time. The caller owns a
// fixed number of slots, each holding one texture's work; it fills a slot and submits it, and
// later waits for that slot before it reads the result and fills it again. Jobs run in any
// order on any worker; the caller keeps its own order by waiting for slots in that order.
// With one thread there are no workers: a submitted slot's job runs at once on the caller's
// thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

inline constexpr int32_t MaxThreads = 64;
// Slots for each worker: enough that workers keep busy while the caller waits for a slow slot
// (the room a slot's work takes is bounded apart from the slots).
inline constexpr int32_t SlotsPerThread = 16;
inline constexpr int32_t MaxSlots = SlotsPerThread * MaxThreads;

// The processors this run may use (its CPU affinity), 1 to MaxThreads.
int32_t available_processors();

// The job of a slot, run on worker `worker` (0 to thread count - 1); it must touch nothing
// another slot's job touches, except through atomics.
using SlotJob = void (*)(void* context, int32_t slot, int32_t worker);

enum class SlotState : uint8_t { Free, Queued, Running, Done };

struct WorkerPool {
    int32_t thread_count;  // the workers the jobs may run on; 1: the caller's thread alone
    int32_t slot_count;
    SlotJob job;
    void* context;
    std::thread threads[MaxThreads];
    int32_t started;  // the threads asked for (0: none); the first starts the others
    std::mutex mutex;
    std::condition_variable queued;    // a slot was submitted, or the pool stops
    std::condition_variable finished;  // a job ended
    SlotState states[MaxSlots];
    int32_t queue[MaxSlots];  // submitted slots, oldest first, as a ring
    int32_t queue_head;
    int32_t queue_length;
    int32_t awaited;  // the slot the caller waits for, or -1
    bool stopping;
};

// The slots for `threads` threads: one when they are 1, otherwise SlotsPerThread for each.
int32_t slots_for_threads(int32_t threads);

// Starts `threads` (1 to MaxThreads) workers, or as many as the system lets the run start (at
// least the caller's thread), with slots_for_threads(threads) free slots. The first worker
// starts the others while the caller goes on.
void start_workers(WorkerPool& pool, int32_t threads, SlotJob job, void* context);

// Hands a free slot to the workers (with one thread: runs its job now); never after close_workers.
void submit_slot(WorkerPool& pool, int32_t slot);

// The worker number that a job run on the caller's thread while workers run is given: such a
// job may use no room that belongs to a worker.
inline constexpr int32_t CallerThread = -1;

// Runs a free slot's job now on the caller's thread (worker 0 without workers, CallerThread
// with them): for work too small to be worth handing over. The slot is then waited for as any.
void run_slot_here(WorkerPool& pool, int32_t slot);

// Waits until the slot's job has run, and frees the slot. The job's writes are then visible.
void wait_for_slot(WorkerPool& pool, int32_t slot);

// No more slots will be submitted: each worker ends once it finds the queue empty, so that the
// workers end as the last jobs do instead of sleeping until stop_workers wakes each in turn.
// Submitted slots are still run and waited for as any. Safe to call more than once.
void close_workers(WorkerPool& pool);

// Waits for every submitted job, then ends the workers. Safe to call more than once.
void stop_workers(WorkerPool& pool);
