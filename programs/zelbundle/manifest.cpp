/*
 * Turns a bundle into a manifest, record by record, and builds a bundle from a manifest, taking
 * each record either from a sound file or from the bundle the manifest describes. In the second
 * direction the manifest is read and checked whole, and then one label, one file source and one
 * sound are made per record, in the same order. The library does the packing and calls back with
 * events, whose entry number indexes those lists. Most failures of single records are told from
 * that callback, so the code after the packing speaks only of the tally left over and of the
 * output as a whole.
 */
#include "programs/zelbundle/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <zelmusic/bundle.h>
#include <zelmusic/manifest.h>

#include "frontend/console_text.h"
#include "frontend/sound_file.h"
#include "programs/zelbundle/dry_run.h"
#include "programs/zelbundle/list.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/reading.h"
#include "programs/zelbundle/sound_encoding.h"

namespace zel {

namespace {

// ---- Packing --------------------------------------------------------------------------------

// The words for what is wrong with the manifest at `shown`.
void report_problem(const std::string& shown, const zelmusic::ManifestProblem& problem) {
    using zelmusic::ManifestProblemKind;
    // A negative record number means that the problem lies in the manifest as a whole, and then
    // the line names no record. Record 0 is a real record and gives "record 0: ".
    const std::string where = problem.record >= 0 ? text_of("record %lld: ", static_cast<long long>(problem.record)) : "";
    const char* key = problem.key.c_str();
    std::string what;
    // The two cases for a file that cannot be opened or read report a system error in a sentence
    // of their own and return. The others only choose the words in `what`, and the one report
    // after the switch adds the manifest and the record.
    switch (problem.kind) {
        case ManifestProblemKind::cannot_open:
            report("cannot open manifest \"%s\": %s", shown.c_str(), std::strerror(problem.error));
            return;
        case ManifestProblemKind::unreadable:
            report("cannot read manifest \"%s\": %s", shown.c_str(), std::strerror(problem.error));
            return;
        case ManifestProblemKind::too_large:
            what = text_of("it is larger than the %llu bytes that pack reads",
                           static_cast<unsigned long long>(problem.limit));
            break;
        case ManifestProblemKind::not_json:
            what = "it is not JSON of one object; write it again with zelbundle extract --manifest";
            break;
        case ManifestProblemKind::not_manifest:
            what = text_of("it is not a manifest of version %d (\"format\": \"%s\"); write it again "
                           "with zelbundle extract --manifest",
                           static_cast<int>(problem.limit), "zelbundle manifest");
            break;
        case ManifestProblemKind::bad_number:
            what = text_of("\"%s\" must be a whole number from 0 to %llu", key,
                           static_cast<unsigned long long>(problem.limit));
            break;
        case ManifestProblemKind::bad_hex:
            // The limit counts bytes and the text counts digits, two per byte: a limit of 16 asks
            // for 32 digits. A limit of 0 means that the length is free, so only the pairing of
            // digits is mentioned.
            what = problem.limit != 0 ? text_of("\"%s\" must be %llu hexadecimal digits", key,
                                                static_cast<unsigned long long>(2 * problem.limit))
                                      : text_of("\"%s\" must be hexadecimal digits, two per byte", key);
            break;
        case ManifestProblemKind::bad_path: what = "\"" + problem.key + "\" must be a file name"; break;
        case ManifestProblemKind::no_file:
            what = "\"" + problem.key + "\" must name a file ('-' is no file here)";
            break;
        case ManifestProblemKind::no_records: what = "\"records\" must list the records"; break;
        case ManifestProblemKind::record_not_object: what = "each record must be an object"; break;
        case ManifestProblemKind::bad_source: what = "\"source\" must be \"file\" or \"bundle\""; break;
        case ManifestProblemKind::no_sound:
            what = "\"sound\" must describe the sound, for a record made from its file";
            break;
        case ManifestProblemKind::no_chunks: what = "\"sound\" must list its \"chunks\""; break;
        case ManifestProblemKind::chunk_without_bytes:
            what = "each chunk of \"sound\" must give its \"bytes\"";
            break;
        case ManifestProblemKind::not_a_sound_start:
            what = "its \"sound_tag\" and chunks are not a sound's start whose tag walk reaches a DATA "
                   "chunk right after them; undo the edit, or write the manifest again with zelbundle "
                   "extract --manifest";
            break;
        case ManifestProblemKind::too_deep:
            what = text_of("its values nest more than %llu deep, which no manifest does; write it again "
                           "with zelbundle extract --manifest",
                           static_cast<unsigned long long>(problem.limit));
            break;
        case ManifestProblemKind::too_many_values:
            // With a record, the line already starts with "record N: ", so "it" is enough; without
            // one, the key names what holds too many values. The string built for the key lives
            // until text_of() has returned, which keeps its c_str() good for the call.
            what = text_of("%s holds more than %llu values, which no manifest's does; write it again "
                           "with zelbundle extract --manifest",
                           problem.record >= 0 ? "it" : ("\"" + problem.key + "\"").c_str(),
                           static_cast<unsigned long long>(problem.limit));
            break;
    }
    report("manifest \"%s\": %s%s", shown.c_str(), where.c_str(), what.c_str());
}

// Joins the texts of the diagnostics with nothing between them and passes the result through
// message_line() to make it fit inside a report.
std::string messages_line(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    std::string text;
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) {
        const std::string said = zelmusic::diagnostic_text(diagnostic);
        // Takes only as much as still fits under shown_message_bytes: were that 100 with 90 bytes
        // held, a message of 30 would give its first 10, and later ones nothing. The inner min
        // keeps the unsigned subtraction from wrapping below zero.
        text.append(said, 0, std::min(said.size(), zelmusic::shown_message_bytes - std::min(zelmusic::shown_message_bytes, text.size())));
    }
    return message_line(text);
}

}  // namespace

// An early answer to whether a manifest may go to `path`; nothing is created or held by it. A
// directory is refused even with `force`. Another existing file needs `force`, unless
// written_in_place() accepts the path.
bool manifest_usable(const std::string& path, bool force) {
    struct stat status {};
    // A failed stat counts as usable whatever the cause, not only when the file is absent. A path
    // that cannot be written then shows itself when write_manifest() tries it.
    if (::stat(path.c_str(), &status) != 0) return true;
    const std::string shown = printable_name(path);
    if (S_ISDIR(status.st_mode)) {
        report("manifest \"%s\" is a directory", shown.c_str());
        return false;
    }
    if (!force && !zelmusic::written_in_place(path)) {
        report("manifest %s is already there; not replaced (--force replaces it)", shown.c_str());
        return false;
    }
    return true;
}

// Starts the file, adds the records as the walk over the bundle delivers them, and finishes the
// file only when both the walk and the writing went well. `written` carries the latest result
// through all three steps, and each way to fail reports itself before false is returned.
bool write_manifest(const std::string& path, bool force, zelmusic::Bundle& bundle, const std::string& bundle_path,
                    const zelmusic::ManifestFileOf& file_of, unsigned threads) {
    const std::string shown = printable_name(path);
    zelmusic::ManifestFilePtr file;
    // When the start fails, `file` stays null, the whole walk is skipped, and the reason in
    // `written` is reported at the end of the function.
    zelmusic::ManifestWrite written =
        zelmusic::start_manifest_file(path, zelmusic::manifest_of(bundle, bundle_path), file);
    if (file != nullptr) {
        // Written a record at a time, so that a directory of any size is never held whole.
        const auto visit = [&](const zelmusic::ManifestRecord& record) {
            // The result is kept outside the lambda because returning false merely stops the walk;
            // the checks after it need to know why.
            written = zelmusic::add_manifest_record(*file, record);
            return written.status == zelmusic::ManifestWriteStatus::ok;
        };
        const zelmusic::WalkResult walked = zelmusic::describe_records(bundle, threads, file_of, visit);
        // How the walk ended is looked at before `written`, which can still be ok when the bundle
        // could not be read through. Without this order a manifest that lacks records would be
        // finished as if it were whole.
        if (walked.end == zelmusic::WalkEnd::unreadable) {
            report_walk_end(bundle_path, walked);
            return false;  // the temporary file goes
        }
        if (walked.end == zelmusic::WalkEnd::too_many_entries) {
            report_walk_end(bundle_path, walked);
            report("manifest %s not written", shown.c_str());
            return false;
        }
        // Told apart from the other write failures because it is explained by a size limit, while
        // the general report below relies on a system error number.
        if (written.status == zelmusic::ManifestWriteStatus::too_large) {
            report("manifest %s not written: it would be larger than the %llu bytes that pack "
                   "--manifest reads", shown.c_str(),
                   static_cast<unsigned long long>(zelmusic::max_manifest_bytes));
            return false;
        }
        // Whether a file already at `path` is replaced is decided again here, so one that appears
        // while the records are being written is still refused without `force`.
        if (written.status == zelmusic::ManifestWriteStatus::ok) {
            written = zelmusic::finish_manifest_file(
                *file, force ? zelmusic::ExistingFile::replace : zelmusic::ExistingFile::refuse);
        }
    }
    if (written.status != zelmusic::ManifestWriteStatus::ok) {
        // The refusal of an existing file arrives as EEXIST and gets the same words as in
        // manifest_usable(), with the hint about --force that a plain system message would not
        // give.
        if (written.error == EEXIST) {
            report("manifest %s is already there; not replaced (--force replaces it)", shown.c_str());
        } else {
            report("cannot write manifest \"%s\": %s", shown.c_str(), std::strerror(written.error));
        }
        return false;
    }
    return true;
}

int run_pack_manifest(const Options& options) {
    // This and the check of the output come before the manifest is read, so that a command that
    // cannot succeed stops before the longer work.
    if (options.match && !converts_sounds()) {
        report("--match needs libsoxr, which this zelbundle was built without");
        return 1;
    }
    if (!output_usable(options.output, options.force)) return 1;
    const std::string shown = printable_name(options.manifest);
    const zelmusic::ManifestRead read = zelmusic::read_manifest_file(options.manifest);
    // All the problems that were kept are reported before giving up, so that one run shows as many
    // as possible to mend.
    for (const zelmusic::ManifestProblem& problem : read.problems) report_problem(shown, problem);
    if (read.problems_left_out > 0) {
        report("manifest \"%s\": %llu more records with a problem, not shown", shown.c_str(),
               static_cast<unsigned long long>(read.problems_left_out));
    }
    if (!read.problems.empty()) return 1;
    const zelmusic::Manifest& manifest = read.manifest;
    std::vector<std::string> labels;
    for (const zelmusic::ManifestRecord& record : manifest.records) {
        // The label shows the index stored in the record, while the list is looked up by the
        // record's position in the manifest.
        labels.push_back(text_of("record %llu \"%s\"", static_cast<unsigned long long>(record.index),
                                 printable(record.name).c_str()));
    }
    // The source bundle, when a record is carried from it: opened here for what is said of it,
    // and by the library for what it copies.
    const std::string bundle_shown = printable_name(manifest.bundle);
    // Filled when the source bundle cannot be opened or has the wrong size; `source` then stays
    // null. Packing still goes ahead, and the text is used when a record fails with
    // bundle_missing.
    std::string missing;  // why the source bundle cannot be used
    zelmusic::BundlePtr source;
    // A manifest whose records all come from files never needs its source bundle, which may then
    // be gone.
    if (std::any_of(manifest.records.begin(), manifest.records.end(),
                    [](const zelmusic::ManifestRecord& record) { return !record.from_file; })) {
        zelmusic::OpenResult opened = zelmusic::open_bundle_file(manifest.bundle);
        if (!opened.bundle) {
            if (!opened.diagnostics.empty()) {
                missing = zelmusic::bundle_problem_text(manifest.bundle, opened.diagnostics.back());
            }
        } else if (const std::uint64_t size = zelmusic::manifest_of(*opened.bundle, manifest.bundle).bundle_bytes;
                   size != manifest.bundle_bytes) {
            // Only the size is compared here: a bundle of 5000 bytes is turned down if the
            // manifest says 4990. One of equal size with other contents passes, and a record whose
            // entry differs is reported later as not_the_entry.
            missing = text_of("\"%s\" is %llu bytes long, not the %llu of the bundle the manifest describes",
                              bundle_shown.c_str(), static_cast<unsigned long long>(size),
                              static_cast<unsigned long long>(manifest.bundle_bytes));
        } else {
            source = std::move(opened.bundle);
        }
    }
    PipedInput piped;  // never used: no file of a manifest is '-'
    // Held by pointer so that each source keeps its address while the vector grows;
    // sound_file_source() is handed the object itself, and the event handler reads it again later.
    std::vector<std::unique_ptr<SoundFileSource>> files;
    std::vector<zelmusic::SoundSource> sounds;
    FailureCount failures;
    for (const zelmusic::ManifestRecord& record : manifest.records) {
        // Carried records get a source too, though their sound is not read from a file, because
        // the position in `files` and `sounds` must equal the position in the manifest.
        auto& file = files.emplace_back(std::make_unique<SoundFileSource>());
        file->path = record.file;
        file->piped = &piped;
        // --match: converted to the rate and channels the manifest gives the record's sound.
        if (options.match && record.sound && record.sound->sample_rate != 0 &&
            (record.sound->channels == 1 || record.sound->channels == 2)) {
            // Set only for a nonzero rate with one or two channels: 44100 with 2 sets both fields,
            // 44100 with 6 sets neither, and the record goes on without a target format.
            file->match_rate = record.sound->sample_rate;
            file->match_channels = record.sound->channels;
        }
        // sounds.size() is taken before the push, so it is the position of the sound being added:
        // 2 for the third record.
        sounds.push_back(checked_while_few_fail(sound_file_source(*file), failures, sounds.size(),
                                                manifest.records.size()));
    }
    Progress progress;
    progress.shown = !options.verbose && !options.quiet && stderr_is_terminal();
    // Carries the facts of a sound from its encoded event to its written event. There is one slot
    // for all records, so it is right only while no other encoded event comes between those two.
    zelmusic::SoundFacts made;
    zelmusic::PackOptions pack;
    pack.existing = options.force ? zelmusic::ExistingFile::replace : zelmusic::ExistingFile::refuse;
    pack.threads = options.threads;
    pack.dry_run = options.dry_run;
    DryRun dry_run{options.dry_run, {}};
    // The handler holds references to the locals of this function, so it must not be called after
    // the function returns. It is used only during the pack_manifest_file() call below.
    pack.events = [&](const zelmusic::PackEvent& event) {
        const zelmusic::ManifestRecord& record = manifest.records[event.entry];
        const std::string& label = labels[event.entry];
        const SoundFileSource& file = *files[event.entry];
        switch (event.kind) {
            case zelmusic::EntryEvent::checked: if (!options.quiet) report_notes(file.input); return;
            case zelmusic::EntryEvent::failed:
                // When say_failure() answers false, the failure gets no line of its own here; the
                // same `failures` goes to report_failures_not_said() after the packing.
                if (!say_failure(failures, event.entry)) return;
                switch (event.status) {
                    case zelmusic::PackStatus::bundle_missing:
                        report("%s is carried from its bundle, and %s; put the bundle the manifest was made "
                               "from at \"%s\", or give the record a file",
                               label.c_str(), missing.c_str(), bundle_shown.c_str());
                        return;
                    case zelmusic::PackStatus::not_the_entry:
                        report("%s cannot be carried from \"%s\": %s; it cannot be made from a WAV file either",
                               label.c_str(), bundle_shown.c_str(),
                               "its entry there is not the one the manifest describes");
                        return;
                    case zelmusic::PackStatus::entry_missing:
                        report("%s cannot be carried from \"%s\": %s; it cannot be made from a WAV file either",
                               label.c_str(), bundle_shown.c_str(),
                               ("its bytes are not all in the bundle (" + messages_line(event.diagnostics) + ")").c_str());
                        return;
                    case zelmusic::PackStatus::bundle_changed:
                        report("%s: \"%s\" changed or could not be read while it was copied", label.c_str(),
                               bundle_shown.c_str());
                        return;
                    default:
                        report("%s: %s", label.c_str(), sound_problem(file, event.status, event.sound).c_str());
                        return;
                }
            case zelmusic::EntryEvent::started:
                // Entries count from 0 and people from 1: entry 0 of 12 shows "packing 1/12".
                show_progress(progress, "packing " + std::to_string(event.entry + 1) + "/" +
                                            std::to_string(manifest.records.size()));
                return;
            case zelmusic::EntryEvent::encoded:
                made = event.sound;
                // What the sound's source made of its file and what was clamped, on one line.
                if (!options.quiet && !event.notes.empty()) {
                    // The progress text is cleared first, so that the note does not land on the
                    // same terminal line.
                    clear_progress(progress);
                    report("note: %s: %s", label.c_str(), zelmusic::notes_line(event.notes).c_str());
                }
                return;
            case zelmusic::EntryEvent::written:
                // Rows are only collected here and are printed after the packing succeeded, so a
                // dry run that fails prints no table. A carried record has no sound facts, hence
                // the separate kind of row.
                if (dry_run.on) {
                    const std::string name = printable(record.name);
                    dry_run.rows.push_back(record.from_file ? made_row(event.entry, "new", name, made, printable(record.file))
                                                            : kept_row(event.entry, "carried", name, {}));
                }
                if (!options.verbose) return;
                if (record.from_file) {
                    std::printf("%s <- %s (%s)\n", label.c_str(), printable_name(record.file).c_str(),
                                sound_account(file, made).c_str());
                } else {
                    std::printf("%s carried from %s\n", label.c_str(), bundle_shown.c_str());
                }
                return;
            case zelmusic::EntryEvent::note: return;
        }
    };
    // `source` may be null here, either because no record needs it or because it could not be
    // used.
    const zelmusic::PackResult result =
        zelmusic::pack_manifest_file(manifest, sounds, source.get(), options.output, pack);
    clear_progress(progress);
    report_failures_not_said(failures, "records");
    if (result.status == zelmusic::PackStatus::ok && dry_run.on) print_dry_run(dry_run, options.output, result.bytes);
    // Puts out the lines printed so far before a failure of the output is reported below.
    std::fflush(stdout);
    switch (result.status) {
        case zelmusic::PackStatus::ok: return 0;
        // These two concern the output bundle and not a single record, so the event handler has
        // not reported them.
        case zelmusic::PackStatus::write_failed:
        case zelmusic::PackStatus::too_large:
            report_bundle_failure(printable_name(options.output), result.status == zelmusic::PackStatus::too_large,
                                  result.error);
            return 1;
        default: return 1;  // said
    }
}

}  // namespace zel
