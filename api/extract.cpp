// zelmusic/extract.h: a selection of records extracted in order, the entries decoded ahead on
// worker threads (bundle/ordered_ahead.h), each entry once however many records name it.
#include "zelmusic/extract.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_map>
#include <utility>

#include "api/bundle_state.h"
#include "api/diagnostics.h"
#include "bundle/block_cache.h"
#include "bundle/directory.h"
#include "bundle/entry_workers.h"
#include "bundle/extract.h"
#include "bundle/ordered_ahead.h"
#include "io/atomic_file.h"
#include "io/file_descriptor.h"
#include "io/input_stream.h"
#include "listing/entries.h"
#include "output/file_writer.h"
#include "output/messages.h"
#include "output/wav.h"

namespace zelmusic {

unsigned machine_threads() { return zel::machine_workers(); }

unsigned default_threads_most() { return zel::default_workers; }

unsigned thread_count(unsigned asked) { return zel::worker_count(asked); }

namespace {

using zel::DirectoryRecord;

using zel::EntryMessages;

// What extracting an entry gave, for the later records that name the same entry.
struct Extracted {
    zel::EntryStatus status = zel::EntryStatus::ok;  // written, or why no file was written
    std::string file;                                // the file written for it (status written)
    std::uint64_t file_bytes = 0;
    EntryMessages messages;
};

std::size_t remembered_size(const Extracted& extracted) {
    return sizeof(std::pair<std::uint32_t, Extracted>) + 32 + extracted.file.capacity() +
           zel::remembered_size(extracted.messages);
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether a file or link of the name is there.
bool already_there(const std::string& path) {
    return zel::name_taken(path.c_str());
}

// A chosen record, and its names.
struct Chosen {
    std::uint64_t index = 0;
    DirectoryRecord entry{};
    Record record;
    std::string file;
    std::string path;
};

// The entries decoded, and their files written, ahead on worker threads.
using Ahead = zel::OrderedAhead<Chosen, zel::DecodedEntry>;

// What one extract_records works with.
struct Run {
    Run(Bundle& opened, const ExtractOptions& given, const ExtractCallbacks& told)
        : bundle(opened), options(given), callbacks(told) {}

    Bundle& bundle;
    const ExtractOptions& options;
    const ExtractCallbacks& callbacks;
    std::vector<RecordRange> ranges;  // merged, ascending
    bool every = true;                // every record is looked at (else only the ranges')
    bool shares = true;               // entries are remembered for the later records of them
    zel::RecordBatch batch;           // the records read last
    std::shared_ptr<const zel::OutputFolder> folder;  // opened once (not for a stream)
    zel::StreamingFileWriter writer;
    Ahead* ahead = nullptr;           // the workers, when they write the files (into a folder)
    zel::DiagnosticSink sink;
    std::uint64_t written_bytes = 0;  // of the last file written, or that would have been
    std::uint64_t output_bytes = 0;   // of every file written
    bool over_limit = false;          // the last file would have passed max_output
    bool stopped = false;             // nothing more is extracted
    ExtractResult result;
    EntryMessages messages;
    std::unordered_map<std::uint32_t, Extracted> remembered;
    std::size_t remembered_bytes = 0;
};

// Joins ranges that touch or overlap, so that each index is in one at most.
std::vector<RecordRange> merged(std::vector<RecordRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const RecordRange& a, const RecordRange& b) {
        return a.first != b.first ? a.first < b.first : a.last < b.last;
    });
    std::size_t kept = 0;
    for (const RecordRange& range : ranges) {
        if (range.first > range.last) continue;
        if (kept > 0 && range.first <= ranges[kept - 1].last + 1) {
            ranges[kept - 1].last = std::max(ranges[kept - 1].last, range.last);
        } else {
            ranges[kept++] = range;
        }
    }
    ranges.resize(kept);
    return ranges;
}

bool in_ranges(const Run& run, std::uint64_t index) {
    for (const RecordRange& range : run.ranges) {
        if (index >= range.first && index <= range.last) return true;
    }
    return false;
}

// Where the run is in the records it goes over: every one, or those of the ranges.
struct RecordCursor {
    std::uint64_t index = 0;  // the next record
    std::size_t range = 0;    // the range it is in, when not every record
};

enum class Next { record, end, unreadable };

// The next chosen record from `cursor` on, into `chosen`; `at` is the record that could not be
// read, for unreadable.
Next next_chosen(Run& run, RecordCursor& cursor, Chosen& chosen, std::uint64_t& at) {
    const std::uint64_t count = run.bundle.directory.records;
    for (;;) {
        if (!run.every) {
            while (cursor.range < run.ranges.size() && cursor.index > run.ranges[cursor.range].last) {
                ++cursor.range;
            }
            if (cursor.range == run.ranges.size()) return Next::end;
            cursor.index = std::max(cursor.index, run.ranges[cursor.range].first);
        }
        if (cursor.index >= count) return Next::end;
        const DirectoryRecord* read =
            zel::batch_record(run.bundle.stream, run.bundle.directory, run.batch, cursor.index);
        if (read == nullptr) {
            at = cursor.index;
            return Next::unreadable;
        }
        const std::uint64_t index = cursor.index++;
        Record record = public_record(index, *read);
        const bool picked = (run.ranges.empty() && !run.options.pick) || in_ranges(run, index) ||
                            (run.options.pick && run.options.pick(record));
        if (!picked) continue;
        chosen.index = index;
        chosen.entry = *read;
        chosen.file = run.options.file_name ? run.options.file_name(record)
                                            : zel::output_file_name(static_cast<int>(index));
        chosen.path = join_path(run.options.folder, chosen.file);
        chosen.record = std::move(record);
        return Next::record;
    }
}

ExtractEvent event_of(ExtractEventKind kind, const Chosen& chosen) {
    ExtractEvent event;
    event.kind = kind;
    event.record = chosen.record;
    event.file = chosen.file;
    event.path = chosen.path;
    return event;
}

void tell(const Run& run, const ExtractEvent& event) {
    if (run.callbacks.event) run.callbacks.event(event);
}

// Whether a file of `bytes` more may be written; else the run has reached max_output.
bool within_limit(Run& run, std::uint64_t bytes) {
    const std::uint64_t limit = run.options.max_output;
    run.over_limit = limit != 0 && (bytes > limit || run.output_bytes > limit - bytes);
    return !run.over_limit;
}

// A write of this thread's own failed while the workers write files ahead: those files take
// room that one thread's run would not have taken, so the workers are stopped and every file
// they wrote ahead is discarded. This thread goes on alone from here, as one thread does it all,
// and tries the write again. False when no workers write (the failure stands).
bool alone_after_failed_write(Run& run) {
    if (run.ahead == nullptr || !run.ahead->running) return false;
    zel::go_on_alone(*run.ahead);
    return true;
}

// The folder's writer (or the stream), watched for how much it writes, and stopped before a
// file would take the run past max_output.
zel::StreamingFileWriter counting_writer(Run& run) {
    zel::StreamingFileWriter inner;
    if (run.options.stream) {
        inner = [&run](const std::string&, std::uint64_t, const zel::FileContent& content) {
            return content(run.options.stream);
        };
    } else {
        run.folder = zel::open_output_folder(run.options.folder, [&run](const std::string& name) {
            ExtractEvent event;
            event.kind = ExtractEventKind::stale_removed;
            event.file = name;
            event.path = join_path(run.options.folder, name);
            tell(run, event);
        });
        inner = zel::streaming_folder_writer(run.folder,
                                             run.options.existing == ExistingFile::replace);
    }
    return [&run, inner = std::move(inner)](const std::string& name, std::uint64_t bytes,
                                            const zel::FileContent& content) {
        run.written_bytes = bytes;
        if (!within_limit(run, bytes)) return EFBIG;
        int error = inner(name, bytes, content);
        if (error != 0 && alone_after_failed_write(run)) error = inner(name, bytes, content);
        if (error == 0) run.output_bytes += bytes;
        return error;
    };
}

// Says how the record's entry went, as its event.
void report_entry(Run& run, const Chosen& chosen, zel::EntryStatus status, bool shared) {
    const EntryMessages& messages = run.messages;
    ExtractEventKind kind = ExtractEventKind::failed;
    if (status == zel::EntryStatus::written) {
        kind = ExtractEventKind::written;
    } else if (status == zel::EntryStatus::write_failed &&
               run.options.existing == ExistingFile::skip && messages.write_error == EEXIST) {
        kind = ExtractEventKind::skipped;  // made since it was looked for
    } else if (run.over_limit) {
        kind = ExtractEventKind::output_limit;
        run.stopped = true;
        run.result = {ExtractStatus::output_limit, chosen.index};
    }
    ExtractEvent event = event_of(kind, chosen);
    event.bytes = kind == ExtractEventKind::skipped ? 0 : run.written_bytes;
    event.status = zel::api::public_entry_status(status);
    event.error = status == zel::EntryStatus::unreadable ? messages.read_error : messages.write_error;
    event.shared = shared;
    event.diagnostic_bytes = messages.bytes;
    event.diagnostics.reserve(messages.kept.size());
    for (const zel::Diagnostic& diagnostic : messages.kept) {
        Diagnostic out;
        if (zel::api::to_public(diagnostic, out)) event.diagnostics.push_back(std::move(out));
    }
    tell(run, event);
}

// The file of an earlier record of the same entry, `existing`, made again as `name`, both in the
// output folder: a hard link where the file system has them, else the same bytes copied. Returns
// 0, the errno of what failed, or -1 when `existing` cannot be read (it is gone, or changed; or
// there is no folder, for a stream): the entry is then decoded again.
int write_again(Run& run, const std::string& existing, std::uint64_t bytes, const std::string& name) {
    if (!run.folder) return -1;
    return zel::make_again_atomic(existing, bytes, name,
                                  run.options.existing == ExistingFile::replace,
                                  run.bundle.workspace.wav_data, &run.folder->folder);
}

// Remembers what the record's entry gave, unless there is no room left: the run stops then.
void remember(Run& run, const Chosen& chosen, zel::EntryStatus status) {
    if (!zel::worth_remembering(status)) return;
    Extracted extracted{status, status == zel::EntryStatus::written ? chosen.file : std::string(),
                        run.written_bytes, run.messages};
    const std::size_t size = remembered_size(extracted);
    if (run.remembered_bytes + size > zel::remembered_bytes_limit) {
        tell(run, event_of(ExtractEventKind::too_many_entries, chosen));
        run.stopped = true;
        run.result = {ExtractStatus::too_many_entries, chosen.index};
        return;
    }
    run.remembered_bytes += size;
    run.remembered.emplace(chosen.entry.offset, std::move(extracted));
}

// The record's entry as a worker decoded it and wrote its file: its file named (or, past
// max_output, discarded) and its messages said, in turn. Nothing when the worker's file could not
// be written or named: the workers are stopped, every file written ahead is discarded, and this
// thread goes on alone from this entry, of which nothing is said yet (`written` is gone then).
std::optional<zel::EntryStatus> take_written(Run& run, const Chosen& chosen, zel::DecodedEntry& written) {
    int error = 0;
    if (written.status == zel::EntryStatus::ok) {
        run.written_bytes = written.file_bytes;
        if (within_limit(run, written.file_bytes)) {
            error = written.write_error != 0
                        ? written.write_error
                        : zel::commit_atomic(written.file, run.options.existing == ExistingFile::replace);
            if (error != 0) {
                zel::go_on_alone(*run.ahead);
                return std::nullopt;
            }
            run.output_bytes += written.file_bytes;
        } else {
            error = EFBIG;  // the file goes with the job
        }
    }
    for (const zel::Diagnostic& diagnostic : written.said) run.sink(diagnostic);
    if (written.status != zel::EntryStatus::ok) return written.status;
    if (error != 0) {
        run.sink({.kind = zel::DiagnosticKind::write_failed, .entry = static_cast<int>(chosen.index),
                  .error = error, .name = chosen.file});
        return zel::EntryStatus::write_failed;
    }
    return zel::EntryStatus::written;
}

// Extracts the record's entry (from what a worker did of it, when `decoded` is given), or makes
// its file again from what an earlier record of the same entry gave.
void extract_record(Run& run, const Chosen& chosen, zel::DecodedEntry* decoded) {
    const int entry = static_cast<int>(chosen.index);
    // A record of an entry read before: the same messages, the same file without decoding.
    const auto known = run.shares ? run.remembered.find(chosen.entry.offset) : run.remembered.end();
    if (known != run.remembered.end()) {
        const Extracted& earlier = known->second;
        zel::say_again(earlier.messages, entry, run.messages, run.options.kept_text_bytes);
        zel::EntryStatus status = earlier.status;
        int error = 0;
        if (status == zel::EntryStatus::written) {
            run.written_bytes = earlier.file_bytes;
            error = within_limit(run, earlier.file_bytes)
                        ? write_again(run, earlier.file, earlier.file_bytes, chosen.file)
                        : EFBIG;
            if (error > 0 && !run.over_limit && alone_after_failed_write(run)) {
                error = write_again(run, earlier.file, earlier.file_bytes, chosen.file);
            }
            if (error == 0) run.output_bytes += earlier.file_bytes;
            if (error > 0) {
                run.messages.write_error = error;
                status = zel::EntryStatus::write_failed;
            }
        }
        if (error >= 0) {
            report_entry(run, chosen, status, true);
            return;
        }
        // The earlier file cannot be read: the entry is decoded again.
        run.remembered_bytes -= remembered_size(earlier);
        run.remembered.erase(known);
    }

    zel::clear_messages(run.messages, entry);
    run.written_bytes = 0;
    const zel::WavForm form =
        run.options.layout == WavLayout::strict ? zel::WavForm::strict : zel::WavForm::extractor;
    zel::Workspace& workspace = run.bundle.workspace;
    std::optional<zel::EntryStatus> taken;
    if (decoded != nullptr && run.ahead != nullptr) taken = take_written(run, chosen, *decoded);
    const zel::EntryStatus status =
        taken                ? *taken
        : decoded != nullptr && run.ahead == nullptr
            ? zel::finish_entry(*decoded, entry, chosen.file, workspace.write_buffer, run.writer,
                                run.sink, form)
            : zel::extract_sound(run.bundle.stream, chosen.entry.offset, entry, chosen.file,
                                 workspace, run.writer, run.sink, form);
    report_entry(run, chosen, status, false);
    if (!run.stopped && run.shares) remember(run, chosen, status);
}

void extract_one(Run& run, const Chosen& chosen, zel::DecodedEntry* decoded) {
    tell(run, event_of(ExtractEventKind::started, chosen));
    run.over_limit = false;
    if (run.options.existing == ExistingFile::skip && !run.options.stream && already_there(chosen.path)) {
        tell(run, event_of(ExtractEventKind::skipped, chosen));
        return;
    }
    extract_record(run, chosen, decoded);
}

}  // namespace

ExtractResult extract_records(Bundle& bundle, const ExtractOptions& options,
                              const ExtractCallbacks& callbacks) {
    Run run(bundle, options, callbacks);
    run.ranges = merged(options.ranges);
    run.every = options.ranges.empty() || static_cast<bool>(options.pick);
    run.shares = options.share_entries && !options.stream;
    run.writer = counting_writer(run);
    run.sink = [&run](const zel::Diagnostic& diagnostic) {
        zel::collect(run.messages, diagnostic, run.options.kept_text_bytes);
        Diagnostic out;
        if (run.callbacks.diagnostic && zel::api::to_public(diagnostic, out)) run.callbacks.diagnostic(out);
    };

    // With more than one thread, workers decode ahead the entries of the records that will
    // need it: those whose entry no earlier record names, and, when files there are kept, whose
    // file is not there yet. Into a folder they write the files too, each under a temporary name
    // of its own. This thread names the files and says the messages of every one in turn, and
    // decides again as it goes, so that the files and events are those of one thread; it goes on
    // alone from the first file that could not be written (alone_after_failed_write).
    // Payloads that several block records name are decoded once while they stay in the cache,
    // by whichever thread meets them; declared before the workers, which use it.
    zel::BlockCache cache;
    struct CacheInUse {
        zel::Workspace& workspace;
        ~CacheInUse() { workspace.cache = nullptr; }
    } in_use{bundle.workspace};
    bundle.workspace.cache = &cache;
    Ahead ahead;
    ahead.workers.cache = &cache;
    const std::uint64_t records = bundle.directory.records;
    if (records > 1) zel::start_ahead(ahead, &bundle.stream, thread_count(options.threads));
    const zel::OutputFolder* const folder = options.stream ? nullptr : run.folder.get();
    if (ahead.running && folder != nullptr && folder->error == 0) run.ahead = &ahead;
    const zel::WavForm form =
        options.layout == WavLayout::strict ? zel::WavForm::strict : zel::WavForm::extractor;
    std::unordered_map<std::uint32_t, unsigned> offsets_in_window;
    RecordCursor cursor;
    bool looking = ahead.running;
    while (!run.stopped) {
        while (looking && zel::ahead_has_room(ahead)) {
            Chosen chosen;
            std::uint64_t at = 0;
            const Next next = next_chosen(run, cursor, chosen, at);
            if (next != Next::record) {
                looking = false;  // a record that cannot be read is read again in its turn
                break;
            }
            auto& job = zel::add_job(ahead, std::move(chosen));
            const std::uint32_t offset = job.item.entry.offset;
            const bool first_of_its_entry = offsets_in_window[offset]++ == 0;
            if (run.shares && (!first_of_its_entry || run.remembered.count(offset) != 0)) continue;
            if (options.existing == ExistingFile::skip && !options.stream && already_there(job.item.path)) {
                continue;
            }
            if (run.ahead != nullptr) {
                zel::run_ahead(ahead, job, [folder, form](zel::WorkerState& state, const Chosen& item,
                                                          zel::DecodedEntry& out) {
                    zel::write_entry_ahead(state, item.entry.offset, static_cast<int>(item.index),
                                           item.file, form, *folder, out);
                });
            } else {
                zel::run_ahead(ahead, job, [](zel::WorkerState& state, const Chosen& item, zel::DecodedEntry& out) {
                    zel::decode_entry(state, item.entry.offset, static_cast<int>(item.index), out);
                });
            }
        }
        if (ahead.window.empty()) {
            Chosen chosen;
            std::uint64_t at = 0;
            const Next next = next_chosen(run, cursor, chosen, at);
            if (next == Next::unreadable) {
                run.result = {ExtractStatus::unreadable, at};
                break;
            }
            if (next == Next::end) break;
            extract_one(run, chosen, nullptr);
            continue;
        }
        auto& job = ahead.window.front();
        const bool decoded = zel::next_from_workers(ahead);
        extract_one(run, job.item, decoded ? &job.result : nullptr);
        if (decoded) zel::release_assembly(ahead.workers, job.result.assembly);
        const std::uint32_t offset = job.item.entry.offset;
        if (--offsets_in_window[offset] == 0) offsets_in_window.erase(offset);
        zel::done_with_job(ahead);
    }
    return run.result;
}

EntryResult extract_wav_stream(Bundle& bundle, int index,
                               const std::function<int(std::span<const std::uint8_t> bytes)>& put,
                               WavLayout layout) {
    const zel::StreamingFileWriter writer = [&put](const std::string&, std::uint64_t,
                                                   const zel::FileContent& content) {
        return content(put);
    };
    return extract_to(bundle, index, {}, writer,
                      layout == WavLayout::strict ? zel::WavForm::strict : zel::WavForm::extractor);
}

}  // namespace zelmusic
