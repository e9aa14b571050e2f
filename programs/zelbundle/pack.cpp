/*
 * Turns a list of sound files into a bundle, or hands a manifest to run_pack_manifest. A folder
 * given alone is first rewritten into a second Options, so that both forms go through
 * run_pack_files. There the operands are checked, each gets a record name from its file name or a
 * --rename, and one source per input goes to the library. The library answers with events whose
 * entry number indexes both the inputs and their open files, so the two lists must keep the same
 * order and length. The result's status then decides the exit status and whether anything is left
 * to say.
 */
#include "programs/zelbundle/pack.h"

#include <zelmusic/files.h>
#include <zelmusic/folders.h>
#include <zelmusic/pack.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "programs/zelbundle/dry_run.h"
#include "programs/zelbundle/manifest.h"
#include "programs/zelbundle/record_names.h"
#include "programs/zelbundle/sound_encoding.h"
#include "frontend/console_text.h"
#include "frontend/sound_file.h"

namespace zel {

namespace {

// One operand on its way to becoming an entry; its position in the list is the entry's index in
// the bundle.
struct Input {
    std::string path;
    RecordName record;
    std::vector<std::string> notes;  // on its name
};

// The record names of the inputs, from their file names and --rename. False, said, when a
// --rename cannot be used.
bool name_inputs(const Options& options, std::vector<Input>& inputs) {
    for (const std::string& path : options.operands) {
        Input input{path, {}, {}};
        // Standard input has no file name to take a record name from, so piped_file_name stands in
        // for "-".
        input.record = record_name_for_file(path == "-" ? piped_file_name : path, input.notes);
        inputs.push_back(std::move(input));
    }
    std::vector<std::string> labels;
    // Taken once, before any rename is applied, so each ENTRY is looked up among the names the
    // files gave. With a.wav and b.wav, "a.wav=b.wav" followed by "b.wav=c.wav" renames both
    // files, not the first one twice.
    for (const Input& input : inputs) labels.push_back(record_label(input.record));
    // Kept by index, so an entry selected once by name and once by number is still caught as a
    // repeat.
    std::vector<bool> renamed(inputs.size(), false);
    bool usable = true;
    for (const std::string& rename : options.renames) {
        std::string selector;
        RecordName name;
        std::string error;
        std::size_t index = 0;
        if (!parse_rename(rename, selector, name, error) || !find_record(selector, labels, "the bundle being packed", index, error)) {
            report("%s", error.c_str());
            usable = false;
            // The loop goes on after a bad rename, so one run reports all of them before the pack
            // is given up.
            continue;
        }
        if (renamed[index]) {
            report("--rename names entry %zu more than once", index);
            usable = false;
            continue;
        }
        renamed[index] = true;
        inputs[index].record = name;
        // The notes tell how the file's name was cut or changed to fit a record; with a name given
        // by hand they no longer apply.
        inputs[index].notes.clear();
    }
    return usable;
}

}  // namespace

// EEXIST is tested first, since it has a remedy of its own to name. An error of 0 means that no
// system call failed, and then the words are about payloads instead of strerror.
void report_bundle_failure(const std::string& shown, bool too_large, int error) {
    if (error == EEXIST) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
    } else if (too_large) {
        report("cannot write \"%s\": the bundle would pass the 4 GiB that its 32-bit offsets reach",
               shown.c_str());
    } else {
        report("cannot write \"%s\": %s", shown.c_str(),
               error != 0 ? std::strerror(error) : "payloads that do not match their block records");
    }
}

// Compares the last five bytes, folding only A to Z, so the locale plays no part: "M.JSON"
// matches, while a file named just ".json" does not.
bool ends_in_json(const std::string& path) {
    constexpr std::string_view json = ".json";
    // Also keeps the subtraction in the loop from wrapping below zero for paths shorter than the
    // ending.
    if (path.size() <= json.size()) return false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = path[path.size() - json.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != json[i]) return false;
    }
    return true;
}

// What is among the sounds that is no sound at all, said with what to give instead: a folder, or
// the manifest that extract --manifest writes. False when there is any.
bool inputs_are_files(const Options& options) {
    bool usable = true;
    for (const std::string& path : options.operands) {
        const std::string shown = printable_name(path);
        struct stat status {};
        // A path that stat cannot find passes here without a word; this check is only about
        // folders and manifests.
        if (path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            std::string folder = path;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            const std::string inside = printable_name(folder + "/");
            report("\"%s\" is a folder among other sounds: give the folder alone (pack -o OUT.bun "
                   "%s) to pack the sound files in it, or the manifest in it, or name its files "
                   "(%s*.wav)",
                   shown.c_str(), inside.c_str(), inside.c_str());
            usable = false;
        } else if (ends_in_json(path)) {
            report("\"%s\" is no sound: to build the bundle that a manifest describes, give it "
                   "alone: zelbundle pack -o %s --manifest %s",
                   shown.c_str(), printable_name(options.output).c_str(), shown.c_str());
            usable = false;
        }
    }
    return usable;
}

namespace {

// A FOLDER given alone: the manifest in it when there is one (pack --manifest), else its sound
// files in name order. 0 when `options` are to be used as they are; -1 when `given` has become
// the command to run; else the exit status, said.
int take_folder(const Options& options, Options& given) {
    // Anything but a lone folder without --manifest is left as it is. A folder among several
    // operands therefore comes back as 0 and is refused later by inputs_are_files.
    if (!options.manifest.empty() || options.operands.size() != 1 || options.operands[0] == "-" ||
        zelmusic::folder_status(options.operands[0]) != 0) {
        return 0;
    }
    const std::string& folder = options.operands[0];
    const std::string shown = printable_name(folder);
    std::vector<zelmusic::FolderEntry> entries;
    if (const int error = zelmusic::read_folder(folder, entries); error != 0) {
        report("cannot read the folder \"%s\": %s", shown.c_str(), std::strerror(error));
        return 1;
    }
    const zelmusic::FolderFiles files = zelmusic::folder_files(entries);
    std::string inside = folder;
    if (!zelmusic::is_path_separator(inside.back())) inside += '/';
    // Everything else the user asked for (output, force, threads, dry run) carries over; only the
    // operands and perhaps the manifest change.
    given = options;
    given.operands.clear();
    // There is no rule to prefer one manifest over another, so the user has to choose. The first
    // two are named, and "..." follows when there are three or more.
    if (files.manifests.size() > 1) {
        report("\"%s\" holds %zu manifests (%s, %s%s): give the one to build from (--manifest "
               "%sFILE)", shown.c_str(), files.manifests.size(), printable_name(files.manifests[0]).c_str(),
               printable_name(files.manifests[1]).c_str(), files.manifests.size() > 2 ? ", ..." : "",
               printable_name(inside).c_str());
        return 1;
    }
    // A manifest wins over sound files lying beside it, which are then not looked at here.
    if (files.manifests.size() == 1) {
        // Renames are refused only on this path; for a folder of plain sound files they are kept
        // and applied in name_inputs.
        if (!options.renames.empty()) {
            report("\"%s\" holds a manifest, which names the records; leave out --rename",
                   printable_name(inside + files.manifests[0]).c_str());
            return 1;
        }
        // The operands stay empty: a manifest that is set is what makes run_pack_files take the
        // other branch.
        given.manifest = inside + files.manifests[0];
        if (!options.quiet) report("note: building the bundle that \"%s\" describes", printable_name(given.manifest).c_str());
        return -1;
    }
    if (files.sounds.empty()) {
        report("\"%s\" holds no sound files to pack", shown.c_str());
        return 1;
    }
    // The order of this list becomes the order of the entries in the bundle.
    for (const std::string& name : files.sounds) given.operands.push_back(inside + name);
    return -1;
}

}  // namespace

int run_pack_files(const Options& options);

int run_pack(const Options& options) {
    Options from_folder;
    // Three outcomes share one number: above 0 is an exit status already explained, -1 runs the
    // rewritten options, and 0 falls through to the options as given.
    if (const int taken = take_folder(options, from_folder); taken != 0) {
        return taken > 0 ? taken : run_pack_files(from_folder);
    }
    return run_pack_files(options);
}

// The checks go from cheap to costly: kinds of operands, then the output, then the names, and only
// after these are the sounds themselves opened.
int run_pack_files(const Options& options) {
    if (!options.manifest.empty()) return run_pack_manifest(options);
    if (!inputs_are_files(options)) return 1;
    if (!output_usable(options.output, options.force)) return 1;
    std::vector<Input> inputs;
    if (!name_inputs(options, inputs)) return 1;

    // Every input is checked before anything is written, each one that cannot be used said; then
    // each is read again and packed, by workers ahead but standard input, which is read here.
    PipedInput piped;
    // Each file has its own allocation, so its address holds while the vector grows. The event
    // handler reads from these objects later, so they must live until the packing is over.
    std::vector<std::unique_ptr<SoundFileSource>> files;
    std::vector<zelmusic::PackSource> sources;
    FailureCount failures;
    for (const Input& input : inputs) {
        auto& file = files.emplace_back(std::make_unique<SoundFileSource>());
        file->path = input.path;
        file->piped = &piped;
        // sources.size() is read before the push, so it is the index of the entry being added.
        sources.push_back({input.record.name, input.record.extension,
                           checked_while_few_fail(sound_file_source(*file), failures, sources.size(), inputs.size())});
    }
    Progress progress;
    // The progress line is left out under -v, whose lines would run into it, and where no terminal
    // shows it.
    progress.shown = !options.verbose && !options.quiet && stderr_is_terminal();
    // Filled by the encoded event and read by the written event of the same entry; this relies on
    // no other entry's encoded event coming between the two.
    zelmusic::SoundFacts made;  // of the entry last encoded
    zelmusic::WriteSummary summary;
    zelmusic::PackOptions pack;
    // output_usable has already looked, but a file can appear while the sounds are read. Refusing
    // again at the write is what leads to the EEXIST message.
    pack.existing = options.force ? zelmusic::ExistingFile::replace : zelmusic::ExistingFile::refuse;
    pack.threads = options.threads;
    pack.dry_run = options.dry_run;
    DryRun dry_run{options.dry_run, {}};
    pack.events = [&](const zelmusic::PackEvent& event) {
        // Counted ahead of the switch, because several cases return early under --quiet.
        zelmusic::count_event(summary, event);
        const Input& input = inputs[event.entry];
        const SoundFileSource& file = *files[event.entry];
        switch (event.kind) {
            case zelmusic::EntryEvent::checked:
                if (options.quiet) return;
                for (const std::string& note : input.notes) report("note: %s", note.c_str());
                report_notes(file.input);
                summary.noted += input.notes.size() + file.input.notes.size();
                return;
            case zelmusic::EntryEvent::failed:
                // say_failure decides whether this failure gets its own line;
                // report_failures_not_said accounts for the others after the run.
                if (say_failure(failures, event.entry)) report("%s", sound_problem(file, event.status, event.sound).c_str());
                return;
            case zelmusic::EntryEvent::started:
                // Entries count from 0 and people from 1: entry 0 of 12 shows as "packing 1/12".
                show_progress(progress, "packing " + std::to_string(event.entry + 1) + "/" +
                                            std::to_string(inputs.size()) + ": " + printable_name(input.path));
                return;
            case zelmusic::EntryEvent::encoded:
                made = event.sound;
                // What the sound's source made of its file and what was clamped, on one line.
                if (!options.quiet && !event.notes.empty()) {
                    // The progress line is wiped first, or the note would be appended to it.
                    clear_progress(progress);
                    report("note: %s: %s", file.input.shown.c_str(), zelmusic::notes_line(event.notes).c_str());
                }
                if (dry_run.on) {
                    dry_run.rows.push_back(made_row(event.entry, "new", printable(record_label(input.record)),
                                                    made, printable_name(input.path)));
                }
                return;
            case zelmusic::EntryEvent::written:
                if (options.verbose) {
                    std::printf("entry %zu \"%s\" <- %s (%s)\n", event.entry,
                                printable(record_label(input.record)).c_str(),
                                printable_name(input.path).c_str(), sound_account(file, made).c_str());
                }
                return;
            case zelmusic::EntryEvent::note: return;
        }
    };
    const zelmusic::PackResult result = zelmusic::pack_bundle_file(sources, options.output, pack);
    clear_progress(progress);
    report_failures_not_said(failures, "sounds");
    if (result.status == zelmusic::PackStatus::ok && dry_run.on) print_dry_run(dry_run, options.output, result.bytes);
    // Pushes the -v lines and the table out before the summary is reported, and brings a failed
    // write to light for the ferror test below.
    std::fflush(stdout);
    switch (result.status) {
        case zelmusic::PackStatus::ok:
            // Not after -v lines that were lost: their loss is what is said.
            if (std::ferror(stdout) == 0 && (options.verbose || (!options.quiet && stderr_is_terminal()))) {
                summary.bytes = file_size_of(options.output);
                report("%s", zelmusic::summary_text(summary).c_str());
            }
            return 0;
        case zelmusic::PackStatus::write_failed:
            report_bundle_failure(printable_name(options.output), result.status == zelmusic::PackStatus::too_large, result.error);
            return 1;
        case zelmusic::PackStatus::too_large:
            // An index within the inputs means that a single sound was too large, which its failed
            // event has told. Any other index is about the bundle as a whole.
            if (result.entry < inputs.size()) return 1;  // said
            report_bundle_failure(printable_name(options.output), result.status == zelmusic::PackStatus::too_large, result.error);
            return 1;
        default: return 1;  // said
    }
}

}  // namespace zel
