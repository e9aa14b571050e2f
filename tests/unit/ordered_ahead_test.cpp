// The ordered read-ahead: jobs handed back in the order they were added, whoever did them, and
// when a worker's memory runs out, the taker going on alone from that job with none skipped or
// done twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "bundle/ordered_ahead.h"

namespace zel {
namespace {

struct Job {
    int number = 0;
    bool for_workers = true;
};

struct Done {
    int value = -1;
    bool by_worker = false;
};

// What the taker saw: each job's value and who did it, in the order it took them.
struct Taken {
    std::vector<int> values;
    std::vector<bool> by_workers;
};

// `count` jobs through `threads` workers; every third is kept for the taker, and a worker's
// job `failing` (when not -1) throws std::bad_alloc, as when its memory runs out.
Taken run_jobs(int count, unsigned threads, int failing, std::atomic<int>& worker_runs) {
    OrderedAhead<Job, Done> ahead;
    start_ahead(ahead, nullptr, threads);
    Taken taken;
    int added = 0;
    for (int number = 0; number < count; ++number) {
        for (; added < count && ahead_has_room(ahead); ++added) {
            auto& job = add_job(ahead, Job{added, added % 3 != 2});
            if (!job.item.for_workers) continue;
            run_ahead(ahead, job, [failing, &worker_runs](WorkerState&, const Job& item, Done& out) {
                ++worker_runs;
                if (item.number == failing) throw std::bad_alloc();
                out = {item.number * 10, true};
            });
        }
        Done done;
        if (!ahead.window.empty()) {
            EXPECT_EQ(ahead.window.front().item.number, number);
            if (next_from_workers(ahead)) done = ahead.window.front().result;
            done_with_job(ahead);
        }
        if (done.value < 0) done = {number * 10, false};
        taken.values.push_back(done.value);
        taken.by_workers.push_back(done.by_worker);
    }
    return taken;
}

TEST(OrderedAhead, JobsComeBackInOrderWhoeverDidThem) {
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        std::atomic<int> worker_runs = 0;
        const Taken taken = run_jobs(200, threads, -1, worker_runs);
        ASSERT_EQ(taken.values.size(), 200u);
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(taken.values[static_cast<std::size_t>(i)], i * 10);
            // Kept jobs are the taker's; with workers, every other one is theirs.
            EXPECT_EQ(taken.by_workers[static_cast<std::size_t>(i)], threads > 1 && i % 3 != 2) << i;
        }
    }
}

// A worker's memory running out at job 57: it and every later job are the taker's, each once,
// in order; the workers ran at most the jobs before it and the few ahead of it.
TEST(OrderedAhead, AWorkerOutOfMemoryLeavesTheRestToTheTaker) {
    for (const unsigned threads : {2u, 4u}) {
        std::atomic<int> worker_runs = 0;
        const Taken taken = run_jobs(200, threads, 57, worker_runs);
        ASSERT_EQ(taken.values.size(), 200u);
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(taken.values[static_cast<std::size_t>(i)], i * 10);
            EXPECT_EQ(taken.by_workers[static_cast<std::size_t>(i)], i < 57 && i % 3 != 2) << i;
        }
        EXPECT_LT(worker_runs.load(), 200 * 2 / 3);
    }
}

}  // namespace
}  // namespace zel
