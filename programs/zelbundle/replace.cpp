/*
 * Writes a new bundle from an old one, with some entries given new sounds or names and the rest
 * kept. run_replace fills one ReplaceRun step by step: the record names first, since every ENTRY
 * and every folder file is resolved against them, then the records to replace, then the output
 * check. write_bundle hands sources and renames to the library and turns its events into notes,
 * progress, -v lines and dry-run rows. Records are known by their directory index throughout, and
 * messages use their old names even when they are being renamed.
 */
#include "programs/zelbundle/replace.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <zelmusic/bundle.h>
#include <zelmusic/inspect.h>
#include <zelmusic/files.h>
#include <zelmusic/folders.h>
#include <zelmusic/pack.h>
#include <zelmusic/text.h>

#include "frontend/console_text.h"
#include "frontend/sound_file.h"
#include "programs/zelbundle/dry_run.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/reading.h"
#include "programs/zelbundle/record_names.h"
#include "programs/zelbundle/sound_encoding.h"

namespace zel {

namespace {

// The state of one run, filled in the order run_replace calls its steps. `replaced` and `paths`
// are parallel: the same position in both is one replacement.
struct ReplaceRun {
    explicit ReplaceRun(const Options& given) : options(given) {}

    // A reference, not a copy: the Options given must outlive the run.
    const Options& options;
    std::string path;                  // of the bundle
    zelmusic::BundlePtr bundle;
    std::vector<std::string> labels;   // the records' names, NAME.EXT (every record, at most
                                       // max_whole_directory_records)
    std::vector<std::size_t> replaced;  // the records that get new sounds, in the order given
    std::vector<std::string> paths;     // the SOUND of each of them, as given
    // Keyed by record index, so that a second rename of the same record is noticed.
    std::map<std::size_t, RecordName> renamed;
    // Shared by the sources of the folder comparison and those of the write.
    PipedInput piped;
    std::string folder;                 // the FOLDER of sound files given, or ""
    std::size_t unchanged = 0;          // its files whose sounds are their entries' already
};

// Needs the labels read and an index within them; the name shown is the one the record has in the
// old bundle.
std::string entry_label(const ReplaceRun& run, std::size_t index) {
    return text_of("entry %zu \"%s\"", index, printable(run.labels[index]).c_str());
}

// The records that the pairs and the renames name. False, said, when one names nothing, more
// than one record, or a record named already.
bool resolve(ReplaceRun& run) {
    const std::string where = "\"" + printable_name(run.path) + "\"";
    bool usable = true;
    // Operand 0 is the bundle, so the pairs start at 1. With a folder there are no pairs, and the
    // loop starts at its own end; the renames below still apply.
    for (std::size_t i = run.folder.empty() ? 1 : run.options.operands.size(); i < run.options.operands.size(); ++i) {
        const std::string& pair = run.options.operands[i];
        // Split at the first '=', so a sound's path may itself contain one: "3=a=b.wav" puts the
        // file "a=b.wav" into entry 3.
        const std::size_t equals = pair.find('=');
        std::size_t index = 0;
        std::string error;
        if (!find_record(pair.substr(0, equals), run.labels, where, index, error)) {
            report("%s", error.c_str());
            usable = false;
            continue;
        }
        // Compared by index and not by the words typed, so "3=x.wav" and a pair giving the same
        // record by name count as a repeat.
        if (std::find(run.replaced.begin(), run.replaced.end(), index) != run.replaced.end()) {
            report("%s is named more than once to be replaced", entry_label(run, index).c_str());
            usable = false;
            continue;
        }
        run.replaced.push_back(index);
        run.paths.push_back(pair.substr(equals + 1));
    }
    // run.labels is not changed by a rename, so each ENTRY means a name in the old bundle. Two
    // entries can thus trade names: "a.wav=b.wav" and "b.wav=a.wav" each find their own record.
    for (const std::string& rename : run.options.renames) {
        std::string selector;
        RecordName name;
        std::string error;
        std::size_t index = 0;
        if (!parse_rename(rename, selector, name, error) ||
            !find_record(selector, run.labels, where, index, error)) {
            report("%s", error.c_str());
            usable = false;
            continue;
        }
        // emplace leaves an existing entry alone and says so in `second`, which makes it the test
        // for a repeat as well.
        if (!run.renamed.emplace(index, name).second) {
            report("%s is renamed more than once", entry_label(run, index).c_str());
            usable = false;
            continue;
        }
    }
    return usable;
}

// The files of run.folder whose names are those extract gives the records' files, whatever
// their extension, as the sounds of those records, in directory order; those whose sound is
// the entry's already are left out, so that their entries keep their bytes. False, said, when
// a file names no record, two name one, or a file cannot be read.
bool resolve_folder(ReplaceRun& run) {
    std::vector<zelmusic::FolderEntry> entries;
    if (const int error = zelmusic::read_folder(run.folder, entries); error != 0) {
        report("cannot read the folder \"%s\": %s", printable_name(run.folder).c_str(), std::strerror(error));
        return false;
    }
    const std::vector<std::string> sounds = zelmusic::folder_files(entries).sounds;
    // One match for each sound, at the same position.
    const std::vector<zelmusic::FileMatch> matches = zelmusic::match_files_to_records(sounds, run.labels);
    std::string inside = run.folder;
    if (!zelmusic::is_path_separator(inside.back())) inside += '/';
    const std::string where = "\"" + printable_name(run.path) + "\"";
    bool usable = true;
    // Being ordered by record, the map puts the replacements in directory order, whatever order
    // the folder lists its files in.
    std::map<std::size_t, std::size_t> file_of;  // record -> its file in `sounds`
    for (std::size_t k = 0; k < sounds.size(); ++k) {
        const std::string shown = printable_name(inside + sounds[k]);
        switch (matches[k].status) {
            case zelmusic::FileMatchStatus::ok: file_of[matches[k].record] = k; break;
            case zelmusic::FileMatchStatus::no_record: {
                std::string near = zelmusic::suggested_record_name(sounds[k], run.labels);
                report("\"%s\" is the file of no entry of %s: replace takes the files that extract "
                       "names (zelmusic003.EXT, or with --names NAME.EXT.EXT), any sound format%s",
                       shown.c_str(), where.c_str(),
                       near.empty() ? "" : (" (did you mean the entry \"" + printable(near) + "\"?)").c_str());
                usable = false;
                break;
            }
            case zelmusic::FileMatchStatus::record_taken:
                // `other` is a position in `sounds`, like k, and names the file that has the
                // record already.
                report("\"%s\" and \"%s\" are both for %s: keep one of them in the folder",
                       printable_name(inside + sounds[matches[k].other]).c_str(), shown.c_str(),
                       entry_label(run, matches[k].record).c_str());
                usable = false;
                break;
        }
    }
    // Names are settled for the whole folder before any sound is read, as comparing means reading
    // files and entries.
    if (!usable) return false;
    for (const auto& [record, k] : file_of) {
        // Lives for one comparison only; write_bundle makes its own source from the path and reads
        // the file again.
        SoundFileSource file;
        file.path = inside + sounds[k];
        file.piped = &run.piped;
        // A continue in this switch goes on to the next file and leaves the entry out of the
        // replacements; a break leads to the two pushes below.
        switch (zelmusic::compare_with_entry(*run.bundle, static_cast<int>(record), sound_file_source(file))) {
            case zelmusic::SoundComparison::same:
                ++run.unchanged;
                if (run.options.verbose) {
                    std::printf("%s kept: %s holds its sound as it is\n", entry_label(run, record).c_str(),
                                printable_name(file.path).c_str());
                }
                continue;
            case zelmusic::SoundComparison::source_failed:
                report("%s", file.error.c_str());
                usable = false;
                continue;
            case zelmusic::SoundComparison::differs:
            // An old entry that cannot be read is replaced too: its sound cannot be shown to be
            // the same, and the new one does not need it.
            case zelmusic::SoundComparison::entry_unreadable: break;
        }
        run.replaced.push_back(record);
        run.paths.push_back(file.path);
    }
    return usable;
}

// Whether OUT.bun may be written: not a directory, and not a file already there (BUNDLE itself
// included) unless --force. Said.
bool output_allowed(const ReplaceRun& run) {
    const std::string& output = run.options.output;
    // Asked before the general check, so that naming BUNDLE as the output gets a message of its
    // own.
    if (!run.options.force && zelmusic::same_file(output, run.path)) {
        report("%s is the bundle replace reads; --force replaces it, once the new bundle is "
               "complete", printable_name(output).c_str());
        return false;
    }
    return output_usable(output, run.options.force);
}

// The messages of an entry (what the library's diagnostics say) as one line.
std::string messages_line(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    std::string text;
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) {
        const std::string said = zelmusic::diagnostic_text(diagnostic);
        // Adds only what still fits under shown_message_bytes. Were the limit 100 with 90 bytes
        // held, a message of 30 would add its first 10. The inner min stops the unsigned
        // subtraction at zero once the text is full.
        text.append(said, 0, std::min(said.size(), zelmusic::shown_message_bytes - std::min(zelmusic::shown_message_bytes, text.size())));
    }
    return message_line(text);
}

// Lets sound_problem, which speaks of PackStatus, word the failures of a replacement too. Any
// status not listed comes out as bad_sample, so a new kind of sound failure needs its own case
// here.
zelmusic::PackStatus sound_status(zelmusic::ReplaceStatus status) {
    using zelmusic::PackStatus;
    using zelmusic::ReplaceStatus;
    switch (status) {
        case ReplaceStatus::source_failed: return PackStatus::source_failed;
        case ReplaceStatus::too_long: return PackStatus::too_long;
        case ReplaceStatus::no_data_chunk: return PackStatus::no_data_chunk;
        case ReplaceStatus::mismatch: return PackStatus::mismatch;
        case ReplaceStatus::bad_format: return PackStatus::bad_format;
        default: return PackStatus::bad_sample;
    }
}

// The new bundle, through the library: every sound opened and checked and every kept entry
// looked at before anything is written, each problem said; then every entry in directory order.
int write_bundle(ReplaceRun& run, zelmusic::Bundle& bundle) {
    const Options& options = run.options;
    // Held by pointer so that the files stay in place while the vector grows; the event handler
    // reads them until the library returns.
    std::vector<std::unique_ptr<SoundFileSource>> files;
    // Keyed by int as the events give their records; the place it holds is also the place in
    // run.replaced and run.paths.
    std::map<int, std::size_t> file_of;  // record -> its place in files
    std::vector<zelmusic::ReplaceSource> sources;
    for (std::size_t k = 0; k < run.replaced.size(); ++k) {
        auto& file = files.emplace_back(std::make_unique<SoundFileSource>());
        file->path = run.paths[k];
        file->piped = &run.piped;
        file_of[static_cast<int>(run.replaced[k])] = k;
        // --match: converted to the old sound's rate and channels, when there is an old sound.
        if (options.match) {
            // The old entry's form is written into the file's settings before the source is made
            // from it.
            entry_match_form(bundle, static_cast<int>(run.replaced[k]), file->match_rate, file->match_channels);
        }
        sources.push_back({static_cast<int>(run.replaced[k]), sound_file_source(*file)});
    }
    std::vector<zelmusic::RenameRecord> renames;
    // Renames go in apart from the sounds, so a record can be renamed with its sound kept,
    // replaced under its old name, or both.
    for (const auto& [index, name] : run.renamed) {
        renames.push_back({static_cast<int>(index), name.name, name.extension});
    }
    Progress progress;
    progress.shown = !options.verbose && !options.quiet && stderr_is_terminal();
    // Counts the replacements started, since a record's index says nothing of how far the work is:
    // entry 40 may be the first of 3.
    std::size_t packed = 0;
    std::string said;  // the -v line of the entry last replaced
    zelmusic::WriteSummary summary;
    zelmusic::ReplaceOptions replace;
    replace.existing = options.force ? zelmusic::ExistingFile::replace : zelmusic::ExistingFile::refuse;
    replace.threads = options.threads;
    replace.dry_run = options.dry_run;
    DryRun dry_run{options.dry_run, {}};
    std::vector<zelmusic::EntryInspection> entries;  // --dry-run: every entry as it is
    // With dry_run.on in the condition, a normal run inspects nothing. In a dry run position i
    // holds record i, which the written event relies on.
    for (std::size_t i = 0; dry_run.on && i < run.labels.size(); ++i) {
        entries.push_back(zelmusic::inspect_entry(bundle, static_cast<int>(i)));
    }
    zelmusic::SoundFacts made;  // of the entry last replaced
    replace.events = [&](const zelmusic::ReplaceEvent& event) {
        // Comes before the switch so that the early returns under --quiet do not lose an event.
        zelmusic::count_event(summary, event);
        const auto index = static_cast<std::size_t>(event.record);
        const std::string label = entry_label(run, index);
        // At the end of the map for a record that is kept. The failed and written cases test for
        // that; checked, started and encoded use it directly, so they count on being sent for
        // replaced records only.
        const auto found = file_of.find(event.record);
        switch (event.kind) {
            case zelmusic::EntryEvent::note:
                if (options.quiet) return;
                for (const zelmusic::SoundNote& note : event.notes) {
                    report("note: %s %s", label.c_str(), zelmusic::note_text(note).c_str());
                }
                return;
            case zelmusic::EntryEvent::checked:
                if (options.quiet) return;
                summary.noted += files[found->second]->input.notes.size();
                report_notes(files[found->second]->input);
                return;
            case zelmusic::EntryEvent::failed:
                // This is about an entry to be kept, whose bytes are needed as they are; giving it
                // a new sound removes that need, hence the advice.
                if (event.status == zelmusic::ReplaceStatus::not_in_file) {
                    report("%s cannot be kept as it is: %s; its bytes are not all in \"%s\" (replace it "
                           "too: %zu=SOUND)",
                           label.c_str(), messages_line(event.diagnostics).c_str(),
                           printable_name(run.path).c_str(), index);
                } else if (found != file_of.end()) {
                    report("%s: %s", label.c_str(),
                           sound_problem(*files[found->second], sound_status(event.status), event.sound).c_str());
                }
                return;
            case zelmusic::EntryEvent::started:
                show_progress(progress, "packing " + std::to_string(++packed) + "/" +
                                            std::to_string(run.replaced.size()) + ": " +
                                            printable_name(run.paths[found->second]));
                return;
            case zelmusic::EntryEvent::encoded:
                made = event.sound;
                // Every note of the entry, once the sound is read: what it changes and what was
                // clamped, on one line.
                if (!options.quiet && !event.notes.empty()) {
                    clear_progress(progress);
                    report("note: %s: %s", label.c_str(), zelmusic::notes_line(event.notes).c_str());
                }
                // Composed now, while the facts of this sound are at hand, but printed only once
                // the entry is written.
                said = text_of("%s <- %s (%s)\n", label.c_str(), printable_name(run.paths[found->second]).c_str(),
                               sound_account(*files[found->second], event.sound).c_str());
                return;
            case zelmusic::EntryEvent::written:
                if (dry_run.on) {
                    const auto renamed = run.renamed.find(index);
                    // The table shows the name the record will have, unlike `label`, which keeps
                    // the old one.
                    const std::string name =
                        printable(renamed != run.renamed.end() ? record_label(renamed->second) : run.labels[index]);
                    if (found == file_of.end()) {
                        dry_run.rows.push_back(kept_row(index, "kept", name, entries[index]));
                    } else {
                        // Empty when there is no old form to tell, and then the "(was ...)" part
                        // is left out.
                        const std::string was = form_of(entries[index]);
                        dry_run.rows.push_back(made_row(index, "replaced", name, made,
                                                        printable_name(run.paths[found->second]) +
                                                            (was.empty() ? "" : " (was " + was + ")")));
                    }
                }
                if (!options.verbose) return;
                // For a kept entry `said` is empty and this prints nothing. That depends on the
                // clearing just after: without it, a kept entry would repeat the line of the one
                // replaced before it.
                std::fputs(said.c_str(), stdout);
                said.clear();
                // Printed for kept entries as well, for which it is the only -v line.
                if (const auto renamed = run.renamed.find(index); renamed != run.renamed.end()) {
                    std::printf("%s renamed \"%s\"\n", label.c_str(),
                                printable(record_label(renamed->second)).c_str());
                }
                return;
        }
    };
    const zelmusic::ReplaceResult result =
        zelmusic::replace_bundle_file(bundle, sources, renames, options.output, replace);
    // Done before any closing message, so that none of them lands on a leftover progress line.
    clear_progress(progress);
    if (result.status == zelmusic::ReplaceStatus::ok && dry_run.on) print_dry_run(dry_run, options.output, result.bytes);
    const std::string out_shown = printable_name(options.output);
    switch (result.status) {
        case zelmusic::ReplaceStatus::ok:
            // Flushed first, as ferror can only tell of output that has really been written out.
            std::fflush(stdout);
            // Not after -v lines that were lost: their loss is what is said.
            if (std::ferror(stdout) == 0 && (options.verbose || (!options.quiet && stderr_is_terminal()))) {
                summary.bytes = file_size_of(options.output);
                report("%s", zelmusic::summary_text(summary).c_str());
            }
            return 0;
        case zelmusic::ReplaceStatus::unreadable:
            // A negative entry means that the failure belongs to no particular record, and
            // entry_label must not be called with it.
            if (result.entry >= 0) {
                report("%s: \"%s\" changed or could not be read while it was copied",
                       entry_label(run, static_cast<std::size_t>(result.entry)).c_str(),
                       printable_name(run.path).c_str());
            } else {
                report("\"%s\" changed or could not be read while it was copied",
                       printable_name(run.path).c_str());
            }
            std::fflush(stdout);
            return 1;
        case zelmusic::ReplaceStatus::write_failed:
        case zelmusic::ReplaceStatus::too_large:
            std::fflush(stdout);
            report_bundle_failure(out_shown, result.status == zelmusic::ReplaceStatus::too_large, result.error);
            return 1;
        // run_replace and read_labels have turned away a cut or oversized directory already, so
        // meeting one here means that the file has changed since.
        case zelmusic::ReplaceStatus::records_cut:
        case zelmusic::ReplaceStatus::too_many_records:
            report("\"%s\" changed while it was read", printable_name(run.path).c_str());
            return 1;
        default: std::fflush(stdout); return 1;  // said
    }
}


// The name of every record into run.labels. False, said, when there are more than
// max_whole_directory_records or the bundle could not be read.
bool read_labels(ReplaceRun& run) {
    // The count is checked before memory is reserved for it, so the bound also limits how much is
    // held.
    const std::uint64_t count = zelmusic::record_count(*run.bundle);
    if (count > zelmusic::max_whole_directory_records) {
        report_whole_directory_bound(run.path, count, "replace", "extract and list take any number");
        return false;
    }
    run.labels.reserve(static_cast<std::size_t>(count));
    // Reads in blocks, so that only one block of full records is in memory beside the names: 10000
    // records are read from 0, 4096 and 8192.
    constexpr std::size_t at_once = 4096;
    std::vector<zelmusic::Record> records;
    for (std::uint64_t first = 0; first < count; first += at_once) {
        if (!zelmusic::read_records(*run.bundle, first, at_once, records)) {
            report_unreadable(run.path);
            return false;
        }
        // Appended in directory order, which makes a label's position its record's index; every
        // lookup in this run builds on that.
        for (const zelmusic::Record& record : records) run.labels.push_back(record.name);
    }
    return true;
}

}  // namespace

int run_replace(const Options& options) {
    // Asked before the bundle is opened, as no input could make the option work in such a build.
    if (options.match && !converts_sounds()) {
        report("--match needs libsoxr, which this zelbundle was built without");
        return 1;
    }
    auto run = std::make_unique<ReplaceRun>(options);
    run->path = options.operands[0];
    bool records_cut = false;
    run->bundle = open_for_reading(run->path, records_cut);
    if (run->bundle == nullptr) return 1;
    // Such a bundle does open, but its missing records would be absent from the new one, so it is
    // turned down here.
    if (records_cut) {
        report("replace writes nothing from a bundle whose directory is cut short; make a whole one "
               "of the records there are first (zelbundle extract BUNDLE -o DIR --names --manifest "
               "DIR/m.json, then zelbundle pack --manifest DIR/m.json -o WHOLE.bun)");
        return 1;
    }
    // Only a single operand after the bundle without '=' is a folder. "3=x.wav" is a pair, and
    // with no operand but the bundle, `folder` stays empty and only the renames count.
    if (options.operands.size() == 2 && options.operands[1].find('=') == std::string::npos) {
        run->folder = options.operands[1];  // a folder: the options saw to it
    }
    // The order matters: resolve looks names up in the labels, and the output is checked before
    // resolve_folder spends time reading sounds.
    if (!read_labels(*run) || !resolve(*run) || !output_allowed(*run)) return 1;
    if (!run->folder.empty() && !resolve_folder(*run)) return 1;
    if (!run->folder.empty() && !options.quiet && run->unchanged > 0) {
        report("note: %zu of the files in \"%s\" hold their entries' sounds as they are; those "
               "entries keep their bytes", run->unchanged, printable_name(run->folder).c_str());
    }
    // Reached even when every file in the folder matched its entry: there are then no sources, and
    // the new bundle is made of kept entries.
    return write_bundle(*run, *run->bundle);
}

}  // namespace zel
