// The worker threads' memory budget, through a seam that only this test has (the entry workers
// built again with ZEL_WORKER_TEST_SEAMS): every assembly buffer that a worker allocates is told
// with what the budget then holds, and can be refused as when memory runs out. A threaded
// extraction of a bundle whose entries in flight need more than the budget keeps to its bound;
// and after a worker's memory runs out, or where a worker cannot be started, the rest is done
// without a record skipped or repeated.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zelmusic/zelmusic.h>

#include "bundle/entry_workers.h"
#include "bundle/entry_workers_seams.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"

namespace {

using zel::test::Bytes;

// What the seam saw; it is called with the workers' lock held.
struct Seen {
    std::size_t peak = 0;     // the most the budget held
    std::size_t largest = 0;  // the largest buffer
    std::size_t buffers = 0;  // new ones
    std::size_t rooms = 0;
    std::size_t too_small = 0;  // rooms smaller than their entry's sound may be
    std::size_t refuse_from = 0;  // the task of this new buffer (1 for the first; 0: none) fails
    std::uint64_t refused_task = UINT64_MAX;  // in every allocation it tries
    std::size_t refusals = 0;
};
Seen seen;

bool room(std::uint64_t task, std::size_t bound, std::size_t capacity, bool fresh, std::size_t held) {
    ++seen.rooms;
    seen.peak = std::max(seen.peak, held);
    seen.largest = std::max(seen.largest, capacity);
    if (capacity < bound) ++seen.too_small;
    if (!fresh) return false;
    if (++seen.buffers == seen.refuse_from) seen.refused_task = task;
    if (task != seen.refused_task) return false;
    ++seen.refusals;
    return true;
}

// Workers from this one on are refused their stack (`stack`) or their thread; UINT_MAX: none.
unsigned refused_from = UINT_MAX;
bool refused_stack = false;
unsigned refusals_of_threads = 0;

bool refused(unsigned index, bool stack) {
    if (index < refused_from || stack != refused_stack) return false;
    ++refusals_of_threads;
    return true;
}

constexpr int entries = 40;

// 40 entries that assemble to 20 MB and 1 MB in turn (a head, then 2000 or 100 blocks that read
// one placed payload of 10,000 bytes) and each give a small WAV file of its own (100 bytes of
// samples, another rate each): ten of them in flight need more than the budget's 64 MiB, and a
// buffer that a small one gave back is too small for the next large one.
Bytes large_entries_bundle() {
    zel::test::TestBundle bundle;
    const Bytes payload(10'000, 0x3C);
    for (int i = 0; i < entries; ++i) {
        const Bytes head = zel::test::sound(zel::test::concat(
            {zel::test::frmt_chunk(12, 8000 + static_cast<std::uint32_t>(i), 1), zel::test::data_chunk(100, {})}));
        bundle.entries.push_back(zel::test::shared_payload_entry(head, 0, payload, i % 2 == 0 ? 2000 : 100));
    }
    return zel::test::build_bundle(bundle);
}

struct Extraction {
    zelmusic::ExtractResult result;
    std::vector<std::string> events;  // kind, record, file, bytes
    std::vector<Bytes> files;         // zelmusic000.wav to zelmusic039.wav, as written
};

class WorkerBudget : public ::testing::Test {
protected:
    void SetUp() override {
        zel::test::write_file(folder + "/zelmusic.bun", large_entries_bundle());
        zelmusic::OpenResult opened = zelmusic::open_bundle_file(folder + "/zelmusic.bun");
        ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
        bundle = std::move(opened.bundle);
        seen = {};
        zel::worker_seams::room = room;
        zel::worker_seams::refused = refused;
        refused_from = UINT_MAX;
    }
    void TearDown() override {
        zel::worker_seams::room = nullptr;
        zel::worker_seams::refused = nullptr;
        zel::test::remove_tree(folder);
    }
    Extraction extract(unsigned threads) {
        const std::string out = folder + "/out" + std::to_string(runs++);
        zel::test::remove_tree(out);
        EXPECT_EQ(::mkdir(out.c_str(), 0755), 0);
        Extraction run;
        zelmusic::ExtractCallbacks callbacks;
        callbacks.event = [&run](const zelmusic::ExtractEvent& event) {
            run.events.push_back(std::to_string(static_cast<int>(event.kind)) + " " +
                                 std::to_string(event.record.index) + " " + event.file + " " +
                                 std::to_string(event.bytes));
        };
        run.result = zelmusic::extract_records(*bundle, {.folder = out, .threads = threads}, callbacks);
        for (int i = 0; i < entries; ++i) {
            run.files.push_back(zel::test::read_file(out + "/" + zelmusic::extracted_file_name(i)));
        }
        EXPECT_EQ(zel::test::list_directory(out).size(), static_cast<std::size_t>(entries));
        return run;
    }
    std::string folder = zel::test::make_temporary_directory();
    zelmusic::BundlePtr bundle;
    int runs = 0;
};

// The buffers of the entries in flight, spares included, never pass the budget by more than one
// largest sound's, the one the writer needs next; and every entry's room holds all its sound
// may be, so that no buffer grows past what the budget counts.
TEST_F(WorkerBudget, TheEntriesInFlightKeepToTheBudget) {
    const Extraction one = extract(1);
    EXPECT_EQ(seen.rooms, 0u);  // no workers
    const Extraction many = extract(8);
    EXPECT_EQ(many.result.status, zelmusic::ExtractStatus::ok);
    EXPECT_EQ(many.events, one.events);
    EXPECT_EQ(many.files, one.files);
    ASSERT_GT(seen.buffers, 0u);
    EXPECT_EQ(seen.too_small, 0u);  // no sound grows past what the budget counts of it
    EXPECT_GT(seen.largest * 10, zel::assembly_budget);  // ten in flight would pass it
    EXPECT_LE(seen.peak, zel::assembly_budget + seen.largest);
    EXPECT_GT(seen.peak, zel::assembly_budget / 2);  // the budget was what held them back
}

// A worker whose memory runs out for an entry, however often it tries: that entry and every
// later one are still written, each once, in order, the same as by one thread.
TEST_F(WorkerBudget, AWorkerOutOfMemoryLeavesNoRecordSkippedOrRepeated) {
    const Extraction one = extract(1);
    // The first buffer of all, and one while others are in flight.
    for (const std::size_t buffer : {1u, 5u}) {
        SCOPED_TRACE(buffer);
        seen = {};
        seen.refuse_from = buffer;
        const Extraction many = extract(8);
        EXPECT_GT(seen.refusals, 0u);
        EXPECT_EQ(many.result.status, zelmusic::ExtractStatus::ok);
        EXPECT_EQ(many.events, one.events);
        EXPECT_EQ(many.files, one.files);
    }
}

// Where the system gives no stack or no thread for a worker, those that started do the work,
// or the writer alone when none did: the same events and files as one thread's.
TEST_F(WorkerBudget, WorkersThatCannotBeStartedLeaveTheWorkToTheOthers) {
    const Extraction one = extract(1);
    for (const bool stack : {true, false}) {
        for (const unsigned from : {0u, 2u}) {
            SCOPED_TRACE(std::string(stack ? "stack" : "thread") + " refused from worker " + std::to_string(from));
            refused_from = from;
            refused_stack = stack;
            refusals_of_threads = 0;
            seen = {};
            const Extraction many = extract(8);
            EXPECT_EQ(refusals_of_threads, 1u);  // no more is asked once one is refused
            EXPECT_EQ(seen.rooms > 0, from > 0);  // workers ran only where some started
            EXPECT_EQ(many.result.status, zelmusic::ExtractStatus::ok);
            EXPECT_EQ(many.events, one.events);
            EXPECT_EQ(many.files, one.files);
        }
    }
}

}  // namespace
