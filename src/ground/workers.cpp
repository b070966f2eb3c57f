#include "ground/workers.h"

#include "ground/system.h"

#include <algorithm>
#include <cassert>
#include <system_error>

int32_t available_processors()
{
    return std::clamp(processor_count(), 1, MaxThreads);
}

int32_t slots_for_threads(int32_t threads)
{
    assert(threads >= 1 && threads <= MaxThreads);
    // Four threads get 64 slots; a single one works at once and needs no more than 1.
    return threads == 1 ? 1 : SlotsPerThread * threads;
}

namespace {

void work(WorkerPool& pool, int32_t worker)
{
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        pool.queued.wait(lock, [&pool] { return pool.queue_length > 0 || pool.stopping; });
        // Tested after the wait, so a stopping pool still empties its queue first.
        if (pool.queue_length == 0) return;  // stopping, and nothing left
        const int32_t slot = pool.queue[pool.queue_head];
        pool.queue_head = (pool.queue_head + 1) % pool.slot_count;
        pool.queue_length -= 1;
        pool.states[slot] = SlotState::Running;
        lock.unlock();
        pool.job(pool.context, slot, worker);
        lock.lock();
        pool.states[slot] = SlotState::Done;
        // Only the slot the caller waits for wakes it.
        if (pool.awaited == slot) {
            // Unlocked first, so the caller does not wake only to wait for the mutex.
            lock.unlock();
            pool.finished.notify_one();
            lock.lock();
        }
    }
}

// The first worker starts the others, so that the caller goes on while they start (a thread
// costs the one that starts it tens of microseconds). A system that lets fewer threads start
// gets fewer workers: the jobs run on those there are.
void start_others_and_work(WorkerPool& pool, int32_t threads)
{
    try {
        for (int32_t t = 1; t < threads; ++t) pool.threads[t] = std::thread(work, std::ref(pool), t);
    } catch (const std::system_error&) {
    }
    work(pool, 0);
}

}  // namespace

void start_workers(WorkerPool& pool, int32_t threads, SlotJob job, void* context)
{
    assert(threads >= 1 && threads <= MaxThreads);
    pool.job = job;
    pool.context = context;
    pool.slot_count = slots_for_threads(threads);
    for (int32_t s = 0; s < pool.slot_count; ++s) pool.states[s] = SlotState::Free;
    pool.queue_head = 0;
    pool.queue_length = 0;
    pool.awaited = -1;
    pool.stopping = false;
    pool.started = 0;
    if (threads > 1) {
        // Without even the first worker, the caller's thread does the work.
        try {
            pool.threads[0] = std::thread(start_others_and_work, std::ref(pool), threads);
            pool.started = threads;
        } catch (const std::system_error&) {
        }
    }
    pool.thread_count = std::max<int32_t>(pool.started, 1);
}

void submit_slot(WorkerPool& pool, int32_t slot)
{
    assert(slot >= 0 && slot < pool.slot_count && pool.states[slot] == SlotState::Free);
    if (pool.started == 0) {
        pool.job(pool.context, slot, 0);
        pool.states[slot] = SlotState::Done;
        return;
    }
    assert(!pool.stopping);
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        assert(pool.queue_length < pool.slot_count);
        pool.queue[(pool.queue_head + pool.queue_length) % pool.slot_count] = slot;
        pool.queue_length += 1;
        pool.states[slot] = SlotState::Queued;
    }
    pool.queued.notify_one();
}

void run_slot_here(WorkerPool& pool, int32_t slot)
{
    assert(slot >= 0 && slot < pool.slot_count && pool.states[slot] == SlotState::Free);
    pool.job(pool.context, slot, pool.started == 0 ? 0 : CallerThread);
    // Every change of a slot's state is made under the lock.
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.states[slot] = SlotState::Done;
}

void wait_for_slot(WorkerPool& pool, int32_t slot)
{
    assert(slot >= 0 && slot < pool.slot_count && pool.states[slot] != SlotState::Free);
    if (pool.started == 0) {
        pool.states[slot] = SlotState::Free;
        return;
    }
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.awaited = slot;
    // A job that ended before this call is seen at once by the condition, so its missing wake-up
    // does no harm.
    pool.finished.wait(lock, [&pool, slot] { return pool.states[slot] == SlotState::Done; });
    pool.awaited = -1;
    pool.states[slot] = SlotState::Free;
}

void close_workers(WorkerPool& pool)
{
    if (pool.started == 0) return;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.queued.notify_all();
}

void stop_workers(WorkerPool& pool)
{
    if (pool.started == 0) return;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.queued.notify_all();
    // The first worker ends after it started the others: their threads are then known here.
    for (int32_t t = 0; t < pool.started; ++t)
        if (pool.threads[t].joinable()) pool.threads[t].join();
    pool.started = 0;
    for (int32_t s = 0; s < pool.slot_count; ++s)
        if (pool.states[s] == SlotState::Done) pool.states[s] = SlotState::Free;
}
