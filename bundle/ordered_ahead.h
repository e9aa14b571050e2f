// Jobs run ahead on worker threads and handed back to the one thread that submits them, in the
// order it submitted them: the one read-ahead of every pipeline that decodes or encodes entries
// ahead of the thread that says and writes them.
//
// The taker (the calling thread) adds jobs to a window in order. Each job is an Item, what the
// taker knows of it (a record, a sound file to encode), and a Result, what the work on it gives.
// The taker hands a job to the workers (run_ahead) or keeps it for itself (a job added and not
// run: a record whose entry an earlier one decoded, say). It then takes the jobs back from the
// front of the window in order (next_from_workers): the Result of a job the workers ran is
// filled in by then; a job kept, or one the workers could not do, is the taker's to do.
//
// Memory is bounded by the workers' budget (bundle/entry_workers.h): at most tasks_ahead jobs are
// with the workers, and the window holds at most window_most jobs. When a worker's memory ran out
// (its job threw std::bad_alloc), the workers are stopped and every Result they gave ahead is
// dropped; the taker then goes on alone from that job, which nothing has said yet, as one
// thread does it all. When no thread could be had, the taker does every job from the start.
// That fallback lives here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <utility>

#include "bundle/entry_workers.h"
#include "io/input_stream.h"

namespace zel {

// How many jobs the window holds ahead of the one the taker is at, for `tasks` jobs with the
// workers: jobs the taker keeps for itself take no worker, so the window runs further.
inline std::size_t window_ahead(std::size_t tasks) { return 4 * tasks + 64; }

template <typename Item, typename Result>
struct AheadJob {
    Item item{};
    Result result{};
    bool by_workers = false;  // handed to the workers and not dropped since
};

template <typename Item, typename Result>
struct OrderedAhead {
    // The jobs outlive the workers, which write into them: declared first, so destroyed last.
    std::deque<AheadJob<Item, Result>> window;
    EntryWorkers workers;
    std::size_t tasks_ahead = 0;  // the most jobs with the workers at once
    std::size_t window_most = 0;  // the most jobs in the window
    bool running = false;         // workers run; false once none could be had or they stopped

    OrderedAhead() = default;
    OrderedAhead(const OrderedAhead&) = delete;
    OrderedAhead& operator=(const OrderedAhead&) = delete;
};

// Starts the workers of a run of `threads` threads, the taker being one of them: up to
// threads - 1 workers, over the bytes of `stream` when given (each worker gets a stream of its
// own over the same descriptor, and a workspace of its own), else for jobs that read no bundle.
// Returns how many started: 0 when none could be had (or `threads` is 1 or less), the taker then
// does every job. tasks_ahead becomes entries_ahead(started) and window_most
// window_ahead(tasks_ahead); a caller may set others after.
template <typename Item, typename Result>
unsigned start_ahead(OrderedAhead<Item, Result>& ahead, const InputStream* stream, unsigned threads) {
    if (threads <= 1) return 0;
    const unsigned started = stream != nullptr ? start_workers(ahead.workers, *stream, threads - 1)
                                               : start_workers(ahead.workers, threads - 1);
    if (started == 0) return 0;
    ahead.running = true;
    ahead.tasks_ahead = entries_ahead(started);
    ahead.window_most = window_ahead(ahead.tasks_ahead);
    return started;
}

// Whether another job may be added for the workers: they run, the window has room, and fewer
// than tasks_ahead jobs are with them.
template <typename Item, typename Result>
bool ahead_has_room(const OrderedAhead<Item, Result>& ahead) {
    return ahead.running && ahead.window.size() < ahead.window_most &&
           tasks_in_flight(ahead.workers) < ahead.tasks_ahead;
}

// Adds the next job to the window, kept for the taker until run_ahead hands it to the workers.
template <typename Item, typename Result>
AheadJob<Item, Result>& add_job(OrderedAhead<Item, Result>& ahead, Item item) {
    AheadJob<Item, Result>& job = ahead.window.emplace_back();
    job.item = std::move(item);
    return job;
}

// Hands `job`, the last one added, to the workers: `work(state, item, result)` runs on a worker
// with its own WorkerState. A std::bad_alloc it throws makes the taker go on alone from `job`.
template <typename Item, typename Result, typename Work>
void run_ahead(OrderedAhead<Item, Result>& ahead, AheadJob<Item, Result>& job, Work work) {
    job.by_workers = true;
    submit_task(ahead.workers, [&job, work = std::move(work)](WorkerState& state) {
        work(state, std::as_const(job.item), job.result);
    });
}

// Stops the workers and drops what they did ahead: every job in the window is the taker's.
template <typename Item, typename Result>
void go_on_alone(OrderedAhead<Item, Result>& ahead) {
    stop_workers(ahead.workers);
    ahead.running = false;
    for (AheadJob<Item, Result>& job : ahead.window) {
        job.by_workers = false;
        job.result = Result{};
    }
}

// For the job at the front of the window: true when the workers did it (its Result is filled
// in), false when it is the taker's to do (kept for it, or the workers' memory ran out on it or
// on an earlier job: go_on_alone). What else a job threw is thrown here.
template <typename Item, typename Result>
bool next_from_workers(OrderedAhead<Item, Result>& ahead) {
    AheadJob<Item, Result>& job = ahead.window.front();
    if (!job.by_workers) return false;
    try {
        wait_for_next(ahead.workers);
        return true;
    } catch (const std::bad_alloc&) {
        go_on_alone(ahead);
        return false;
    }
}

// The taker is done with the job at the front of the window (after giving back any assembly
// buffer its Result holds: release_assembly).
template <typename Item, typename Result>
void done_with_job(OrderedAhead<Item, Result>& ahead) {
    if (ahead.window.front().by_workers) done_with_next(ahead.workers);
    ahead.window.pop_front();
}

}  // namespace zel
