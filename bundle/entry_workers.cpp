#include "bundle/entry_workers.h"

#include "bundle/usable_cpus.h"

#include <pthread.h>

#include <algorithm>
#include <new>
#include <thread>

#include "bundle/entry_workers_seams.h"
#include "io/threads.h"

namespace zel {

#ifdef ZEL_WORKER_TEST_SEAMS
namespace worker_seams {
bool (*room)(std::uint64_t, std::size_t, std::size_t, bool, std::size_t) = nullptr;
bool (*refused)(unsigned, bool) = nullptr;
}  // namespace worker_seams
#endif

namespace {

// Thrown into a task that waits on the budget when the workers stop.
struct Stopped {};

// Assembly buffers are made in steps of this many bytes, so that a spare fits the next entries
// of about the same size.
constexpr std::size_t assembly_step = std::size_t{256} << 10;

std::size_t rounded_up(std::size_t bytes) {
    return std::min(max_assembled, (bytes + assembly_step - 1) / assembly_step * assembly_step);
}

// Frees spares, largest first, until `need` more bytes fit the budget or none is left.
void free_spares(EntryWorkers& workers, std::size_t need) {
    std::sort(workers.spares.begin(), workers.spares.end(),
              [](const Assembly& a, const Assembly& b) { return a.capacity < b.capacity; });
    while (!workers.spares.empty() && workers.held + need > assembly_budget) {
        workers.held -= workers.spares.back().capacity;
        workers.spares.pop_back();
    }
}

// Gives `assembly` room for `bound` bytes from the budget: a spare that is large enough, else a
// new buffer when it fits the budget or the task is the one the taker needs next; else waits.
void make_room(EntryWorkers& workers, WorkerState& state, Assembly& assembly, std::size_t bound) {
    assembly.length = 0;
    if (assembly.capacity >= bound) return;
    std::unique_lock lock(workers.mutex);
    if (assembly.capacity > 0) {
        workers.held -= assembly.capacity;
        assembly = Assembly{};
    }
    bool failed_once = false;
    for (;;) {
        if (workers.stopping) throw Stopped{};
        // The smallest spare that is large enough.
        auto found = workers.spares.end();
        for (auto spare = workers.spares.begin(); spare != workers.spares.end(); ++spare) {
            if (spare->capacity >= bound && (found == workers.spares.end() || spare->capacity < found->capacity)) {
                found = spare;
            }
        }
        if (found != workers.spares.end()) {
            assembly = std::move(*found);
            workers.spares.erase(found);
#ifdef ZEL_WORKER_TEST_SEAMS
            if (worker_seams::room != nullptr) {
                worker_seams::room(state.task, bound, assembly.capacity, false, workers.held);
            }
#endif
            return;
        }
        const bool next = state.task == workers.taken;
        const std::size_t size = rounded_up(bound);
        free_spares(workers, size);
        // A task whose buffer could not be had waits until it is the next, and then tries once
        // more: only then is memory out.
        if ((workers.held + size <= assembly_budget && !failed_once) || next) {
            workers.held += size;
            workers.peak_held = std::max(workers.peak_held, workers.held);
#ifdef ZEL_WORKER_TEST_SEAMS
            const bool refused = worker_seams::room != nullptr &&
                                 worker_seams::room(state.task, bound, size, true, workers.held);
#endif
            lock.unlock();
            try {
#ifdef ZEL_WORKER_TEST_SEAMS
                if (refused) throw std::bad_alloc();
#endif
                // Not value-initialised: only the bytes appended are ever read.
                assembly.bytes.reset(new std::uint8_t[size]);
                assembly.capacity = size;
                return;
            } catch (const std::bad_alloc&) {
                lock.lock();
                workers.held -= size;
                if (next && failed_once) throw;
                failed_once = true;
                free_spares(workers, max_assembled + 1);  // all of them
                continue;
            }
        }
        workers.room_freed.wait(lock);
    }
}

void run_worker(EntryWorkers& workers, WorkerState& state) {
    for (;;) {
        std::unique_lock lock(workers.mutex);
        workers.task_queued.wait(lock, [&workers] { return workers.stopping || !workers.queued.empty(); });
        if (workers.stopping) return;
        auto [task_number, task] = std::move(workers.queued.front());
        workers.queued.pop_front();
        lock.unlock();
        state.task = task_number;
        std::exception_ptr failure;
        try {
            task(state);
        } catch (const Stopped&) {
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        TaskEnd& end = workers.ends[static_cast<std::size_t>(task_number - workers.taken)];
        end.done = true;
        end.failure = failure;
        workers.task_ended.notify_all();
    }
}

// What a worker thread starts with.
struct WorkerStart {
    EntryWorkers* workers;
    WorkerState* state;
};

void* worker_main(void* start) {
    const WorkerStart begun = *static_cast<WorkerStart*>(start);
    delete static_cast<WorkerStart*>(start);
    run_worker(*begun.workers, *begun.state);
    return nullptr;
}

// A worker's stack: its calls are shallow and hold no large arrays, so a small one leaves the
// address space to the sounds (a `ulimit -v` counts every thread's stack). It is made here, with
// a guard page below it, so that it is gone once the thread is joined (the system keeps the
// stacks it made for threads to come). The sanitizers' own frames take more: they keep the
// system's stacks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t worker_stack = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t worker_stack = 0;
#else
constexpr std::size_t worker_stack = std::size_t{1} << 20;
#endif
#else
constexpr std::size_t worker_stack = std::size_t{1} << 20;
#endif

constexpr std::size_t stack_guard = std::size_t{64} << 10;

// Starts a thread that runs `state`'s tasks. False when the system gives none.
bool start_thread(EntryWorkers& workers, WorkerState& state) {
#ifdef ZEL_WORKER_TEST_SEAMS
    const auto refused = [&state](bool stack) {
        return worker_seams::refused != nullptr && worker_seams::refused(state.index, stack);
    };
    if (refused(true)) return false;
#endif
    void* stack = nullptr;
    if (worker_stack != 0 && !map_thread_stack(stack, stack_guard, worker_stack)) return false;
    const auto unmap = [stack] { unmap_thread_stack(stack, stack_guard, worker_stack); };
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        unmap();
        return false;
    }
    if (stack != nullptr) {
        ::pthread_attr_setstack(&attributes, static_cast<char*>(stack) + stack_guard, worker_stack);
    }
    auto* start = new WorkerStart{&workers, &state};
    pthread_t thread{};
#ifdef ZEL_WORKER_TEST_SEAMS
    const bool started = !refused(false) && ::pthread_create(&thread, &attributes, worker_main, start) == 0;
#else
    const bool started = ::pthread_create(&thread, &attributes, worker_main, start) == 0;
#endif
    ::pthread_attr_destroy(&attributes);
    if (!started) {
        delete start;
        unmap();
        return false;
    }
    workers.threads.push_back(thread);
    if (stack != nullptr) workers.stacks.push_back(stack);
    return true;
}

// The signals that end a run are handled by the taker's thread, between the steps of its writing.
using SignalsLeftToTheTaker = NewThreadsWithoutSignals;

}  // namespace

unsigned machine_workers() { return std::clamp(usable_cpus(), 1u, default_workers); }

unsigned worker_count(unsigned asked) {
    return asked == 0 ? machine_workers() : std::min(asked, max_workers);
}

EntryWorkers::~EntryWorkers() { stop_workers(*this); }

namespace {

unsigned start_threads(EntryWorkers& workers, const InputStream* stream, unsigned count) {
    const SignalsLeftToTheTaker signals;
    for (unsigned i = 0; i < count; ++i) {
        auto state = std::make_unique<WorkerState>();
        state->index = i;
        state->workers = &workers;
        WorkerState& own = *state;
        if (stream == nullptr) {
            state->workspace.reset();
        } else {
            share_input(*stream, state->stream);
            state->workspace->cache = workers.cache;
            state->workspace->room = [&workers, &own](Assembly& assembly, std::size_t bound) {
                make_room(workers, own, assembly, bound);
            };
        }
        workers.states.push_back(std::move(state));
        workers.threads.reserve(count);
        workers.stacks.reserve(count);
        if (!start_thread(workers, own)) {
            workers.states.pop_back();
            break;
        }
    }
    return static_cast<unsigned>(workers.threads.size());
}

}  // namespace

unsigned start_workers(EntryWorkers& workers, const InputStream& stream, unsigned count) {
    return start_threads(workers, &stream, count);
}

unsigned start_workers(EntryWorkers& workers, unsigned count) {
    return start_threads(workers, nullptr, count);
}

void submit_task(EntryWorkers& workers, WorkerTask task) {
    const std::lock_guard lock(workers.mutex);
    workers.queued.emplace_back(workers.submitted++, std::move(task));
    workers.ends.emplace_back();
    workers.task_queued.notify_one();
}

void wait_for_next(EntryWorkers& workers) {
    std::unique_lock lock(workers.mutex);
    workers.task_ended.wait(lock, [&workers] { return workers.ends.front().done; });
    if (workers.ends.front().failure) std::rethrow_exception(workers.ends.front().failure);
}

void done_with_next(EntryWorkers& workers) {
    const std::lock_guard lock(workers.mutex);
    workers.ends.pop_front();
    ++workers.taken;
    workers.room_freed.notify_all();
}

void release_assembly(EntryWorkers& workers, Assembly& assembly) {
    Assembly buffer = std::move(assembly);
    assembly = Assembly{};
    if (buffer.capacity == 0) return;
    const std::lock_guard lock(workers.mutex);
    if (workers.stopping) return;  // the budget is gone; so is the buffer
    // Past the budget (the next task's room went past it) a buffer given back is freed.
    if (workers.held > assembly_budget) {
        workers.held -= buffer.capacity;
    } else {
        buffer.length = 0;
        workers.spares.push_back(std::move(buffer));
    }
    workers.room_freed.notify_all();
}

void stop_workers(EntryWorkers& workers) {
    {
        const std::lock_guard lock(workers.mutex);
        workers.stopping = true;
        workers.queued.clear();
        workers.task_queued.notify_all();
        workers.room_freed.notify_all();
    }
    for (const pthread_t thread : workers.threads) ::pthread_join(thread, nullptr);
    workers.threads.clear();
    for (void* stack : workers.stacks) unmap_thread_stack(stack, stack_guard, worker_stack);
    workers.stacks.clear();
    // What they held goes too: their streams and workspaces, and the spare buffers.
    workers.states.clear();
    workers.spares.clear();
    workers.held = 0;
}

void decode_entry(WorkerState& state, std::uint32_t entry_offset, int entry, DecodedEntry& out) {
    out.said.clear();
    const DiagnosticSink keep = [&out](const Diagnostic& diagnostic) { out.said.push_back(diagnostic); };
    Workspace& workspace = *state.workspace;
    out.status = read_block_table(state.stream, entry_offset, entry, workspace.blocks, keep);
    if (out.status == EntryStatus::ok) {
        out.status = assemble_sound(state.stream, entry_offset, entry, workspace, keep);
    }
    // The buffer goes with the entry to the taker, who gives it back.
    out.assembly = std::move(workspace.assembly);
    workspace.assembly = Assembly{};
}

void write_entry_ahead(WorkerState& state, std::uint32_t entry_offset, int entry,
                       const std::string& name, WavForm form, const OutputFolder& folder,
                       DecodedEntry& out) {
    decode_entry(state, entry_offset, entry, out);
    if (out.status == EntryStatus::ok) {
        const DiagnosticSink keep = [&out](const Diagnostic& diagnostic) { out.said.push_back(diagnostic); };
        const std::span<const std::uint8_t> sound(out.assembly.bytes.get(), out.assembly.length);
        SoundHeader header;
        out.status = parse_sound_header(sound, entry, keep, header);
        if (out.status == EntryStatus::ok) {
            out.file_bytes = wav_file_size(header, form);
            const StreamingFileWriter to_temporary = [&folder, &out](const std::string& file_name, std::uint64_t,
                                                                     const FileContent& content) {
                return write_temporary(folder, file_name, content, out.file);
            };
            out.write_error = write_wav(name, header, sound, state.workspace->write_buffer, to_temporary, form);
        }
    }
    release_assembly(*state.workers, out.assembly);
}

EntryStatus finish_entry(const DecodedEntry& decoded, int entry, const std::string& name,
                         std::vector<std::uint8_t>& buffer, const StreamingFileWriter& writer,
                         const DiagnosticSink& sink, WavForm form) {
    for (const Diagnostic& diagnostic : decoded.said) sink(diagnostic);
    if (decoded.status != EntryStatus::ok) return decoded.status;
    const std::span<const std::uint8_t> sound(decoded.assembly.bytes.get(), decoded.assembly.length);
    return write_entry(sound, entry, name, buffer, writer, sink, form);
}

}  // namespace zel
