// Worker threads that decode entries ahead of the one thread that says them, in order, and
// that write the files of entries that go to a folder.
//
// The taker (the program's own thread) submits tasks in order and takes them back in the same
// order; the workers run them in that order too, each through a stream of its own over the
// bundle's one descriptor and a workspace of its own. A worker that writes an entry's file writes
// it under a temporary name of its own (io/atomic_file.h); the taker names the files, and says
// every message, entry after entry, so that every byte the programs print, and every file left,
// is what one thread gives.
//
// Memory is bounded: the taker keeps at most a few tasks per worker in flight (each with at most
// one file being written), and the assemblies of all of them come from one budget of
// assembly_budget bytes (spare buffers kept for the next entries included). A worker whose entry
// does not fit waits until one that is written gives its room back; the task the taker needs
// next always goes on, even past the budget, so that nothing waits for ever: at most
// assembly_budget bytes and one more largest sound are held.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "bundle/extract.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "output/file_writer.h"
#include "output/wav.h"

namespace zel {

// The default number of workers is the machine's cores, at most default_workers; a count that is
// asked for is taken up to max_workers.
inline constexpr unsigned default_workers = 8;
inline constexpr unsigned max_workers = 32;

// The bytes that the assemblies of the entries in flight take at most, but for the one the taker
// needs next.
inline constexpr std::size_t assembly_budget = std::size_t{32} << 20;

// The CPUs the process may run on (usable_cpus()), at least 1 and at most default_workers.
unsigned machine_workers();

// The workers for a count asked for: 0 is the machine's (machine_workers()), more than
// max_workers is max_workers.
unsigned worker_count(unsigned asked);

struct EntryWorkers;

// What one worker thread holds: a stream of its own over the bundle, its buffers, and the task
// it runs. Workers started without a bundle have neither stream nor workspace.
struct WorkerState {
    InputStream stream;
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>();
    std::uint64_t task = 0;
    unsigned index = 0;  // the worker's place, 0 to its count - 1: for what a caller keeps per worker
    EntryWorkers* workers = nullptr;  // the workers it is one of
};

using WorkerTask = std::function<void(WorkerState& state)>;

// How a task ended, kept until the taker is done with it.
struct TaskEnd {
    bool done = false;
    std::exception_ptr failure;  // what the task threw (std::bad_alloc when memory ran out)
};

struct EntryWorkers {
    std::mutex mutex;
    std::condition_variable task_queued;  // for the workers: a task to run, or the end
    std::condition_variable task_ended;   // for the taker
    std::condition_variable room_freed;   // for workers that wait on the budget, or to go on
    std::deque<std::pair<std::uint64_t, WorkerTask>> queued;
    std::deque<TaskEnd> ends;  // of the tasks from `taken` on
    std::uint64_t submitted = 0;
    std::uint64_t taken = 0;   // tasks the taker is done with; task `taken` is the one it needs next
    bool stopping = false;
    // The budget: the bytes of every assembly buffer handed out or kept spare, and the spares.
    std::size_t held = 0;
    std::size_t peak_held = 0;
    std::vector<Assembly> spares;
    std::vector<std::unique_ptr<WorkerState>> states;  // one per thread, in order
    BlockCache* cache = nullptr;  // set before they start: the decoded blocks their workspaces share
    std::vector<pthread_t> threads;
    std::vector<void*> stacks;  // their stacks, when made here: unmapped once they are joined

    EntryWorkers() = default;
    EntryWorkers(const EntryWorkers&) = delete;
    EntryWorkers& operator=(const EntryWorkers&) = delete;
    ~EntryWorkers();
};

// Starts up to `count` workers over the bytes of `stream`, with the process's signals left to
// the thread that calls it. Returns how many started: fewer when the system gives no more
// threads or descriptors, 0 when none (the caller then does the work itself).
unsigned start_workers(EntryWorkers& workers, const InputStream& stream, unsigned count);

// The same for tasks that read no bundle (the sounds that pack encodes): the workers get no
// stream and no workspace, and their tasks take nothing from the budget.
unsigned start_workers(EntryWorkers& workers, unsigned count);

// Queues `task`, the next in order.
void submit_task(EntryWorkers& workers, WorkerTask task);

// How many entries the taker keeps in flight over `started` workers while it writes them out:
// one a worker and two more. Once a few workers run, the taker's writing sets the pace, so
// entries decoded further ahead would only hold memory.
inline std::size_t entries_ahead(unsigned started) { return std::size_t{started} + 2; }

// Tasks submitted and not yet done with.
inline std::uint64_t tasks_in_flight(const EntryWorkers& workers) {
    return workers.submitted - workers.taken;
}

// Waits for the oldest task that the taker is not done with to end, and throws what it threw.
void wait_for_next(EntryWorkers& workers);

// The taker is done with the oldest task: the next one may now go past the budget.
void done_with_next(EntryWorkers& workers);

// An assembly buffer given back (by the taker, or by the worker that wrote its file), for the
// next entries.
void release_assembly(EntryWorkers& workers, Assembly& assembly);

// Stops the workers: tasks not started are dropped, tasks waiting on the budget end at once,
// the threads are joined, and their streams, workspaces and spare buffers are freed (buffers
// handed to the taker are the taker's). Done by the destructor too.
void stop_workers(EntryWorkers& workers);

// ---- the tasks of an extraction ----

// An entry decoded by a worker as far as its assembled sound (decode_entry), or on to its WAV
// file in a folder (write_entry_ahead).
struct DecodedEntry {
    EntryStatus status = EntryStatus::ok;  // of the block table, the assembly, and the sound's
                                           // header when the worker went on to the file
    std::vector<Diagnostic> said;          // their diagnostics, in the order they were said
    Assembly assembly;                     // the assembled sound when status is ok (decode_entry)
    // write_entry_ahead, when status is ok: the file's size, and the file written under its
    // temporary name for the taker to name or discard; or the errno of what failed in making or
    // writing it (nothing is left then).
    std::uint64_t file_bytes = 0;
    int write_error = 0;
    AtomicFile file;
};

// The task's work: read_block_table and assemble_sound of the entry, its diagnostics kept.
void decode_entry(WorkerState& state, std::uint32_t entry_offset, int entry, DecodedEntry& out);

// The task's work for an entry whose file goes to `folder`: decode_entry, then the sound's
// header (parse_sound_header, its diagnostics kept too) and the WAV file `name` in the form
// `form`, written (write_temporary) but not committed: the taker names the files in entry order.
// The assembly goes back to the budget once the file is written.
void write_entry_ahead(WorkerState& state, std::uint32_t entry_offset, int entry,
                       const std::string& name, WavForm form, const OutputFolder& folder,
                       DecodedEntry& out);

// The taker's part: says what the worker kept, then writes the file as extract_sound does
// (write_entry). Returns what extract_sound would have.
EntryStatus finish_entry(const DecodedEntry& decoded, int entry, const std::string& name,
                         std::vector<std::uint8_t>& buffer, const StreamingFileWriter& writer,
                         const DiagnosticSink& sink, WavForm form = WavForm::extractor);

}  // namespace zel
