#include "programs/zelbundle/replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zelmusic/files.h>

#include "bundle/extract.h"
#include "io/atomic_file.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/record_names.h"
#include "programs/zelbundle/sound_encoding.h"
#include "programs/zelbundle/sound_input.h"
#include "frontend/console_text.h"
#include "writer/bundle_writer.h"
#include "writer/replace_entries.h"

namespace zel {

namespace {

// The library holds at most max_replace_records records to replace entries; zelbundle's bound
// for a whole directory is within it.
static_assert(max_whole_directory_records <= max_replace_records);

struct ReplaceRun {
    explicit ReplaceRun(const Options& given) : options(given) {}

    const Options& options;
    OpenedBundle bundle;
    // Every record, which the new bundle has again (at most max_whole_directory_records), and
    // the records replaced and renamed.
    ReplacePlan plan;
    std::vector<std::string> labels;  // the records' names, NAME.EXT
    std::vector<std::string> paths;   // the SOUND of each of plan.replaced, as given
    PipedInput piped;
    Workspace workspace;
    std::vector<BlockEntry> blocks;
};

std::string entry_label(const ReplaceRun& run, std::size_t index) {
    return text_of("entry %zu \"%s\"", index, printable(run.labels[index]).c_str());
}

// The records that the pairs and the renames name. False, said, when one names nothing, more
// than one record, or a record named already.
bool resolve(ReplaceRun& run) {
    const std::string where = "\"" + printable(run.bundle.path) + "\"";
    bool usable = true;
    for (std::size_t i = 1; i < run.options.operands.size(); ++i) {
        const std::string& pair = run.options.operands[i];
        const std::size_t equals = pair.find('=');
        std::size_t index = 0;
        std::string error;
        if (!find_record(pair.substr(0, equals), run.labels, where, index, error)) {
            report("%s", error.c_str());
            usable = false;
            continue;
        }
        if (add_replacement(run.plan, index) == PlanStatus::named_twice) {
            report("%s is named more than once to be replaced", entry_label(run, index).c_str());
            usable = false;
            continue;
        }
        run.paths.push_back(pair.substr(equals + 1));
    }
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
        if (add_rename(run.plan, index, {name.name, name.extension}) == PlanStatus::named_twice) {
            report("%s is renamed more than once", entry_label(run, index).c_str());
            usable = false;
            continue;
        }
    }
    return usable;
}

// Whether OUT.bun may be written: not a directory, and not a file already there (BUNDLE itself
// included) unless --force. Said.
bool output_allowed(const ReplaceRun& run) {
    const std::string& output = run.options.output;
    if (!run.options.force && zelmusic::same_file(output, run.bundle.path)) {
        report("%s is the bundle replace reads; --force replaces it, once the new bundle is "
               "complete", printable(output).c_str());
        return false;
    }
    return output_usable(output, run.options.force);
}

// What the new sound of each replaced entry keeps of the old: the bytes before its DATA tag
// and its "COMP" header's numbers. An old entry with no sound to keep gets a fresh one, said.
void read_old_sounds(ReplaceRun& run) {
    for (std::size_t k = 0; k < run.plan.replaced.size(); ++k) {
        EntryMessages messages;
        if (!read_kept_sound(run.plan, k, run.bundle.stream, run.workspace, message_sink(messages))) {
            report("note: %s has no sound whose chunks could be kept (%s); it gets a new one",
                   entry_label(run, run.plan.replaced[k].record).c_str(),
                   message_line(messages.text).c_str());
        }
    }
}

// Every sound is opened and checked before anything is written. Said.
bool check_sounds(ReplaceRun& run) {
    bool usable = true;
    for (std::size_t k = 0; k < run.plan.replaced.size(); ++k) {
        const ReplacedEntry& replaced = run.plan.replaced[k];
        SoundInput sound;
        std::string error;
        if (!open_sound_input(run.paths[k], run.piped, sound, error) ||
            !check_sound_length(sound, head_sample_room(replaced.head), error)) {
            report("%s: %s", entry_label(run, replaced.record).c_str(), error.c_str());
            usable = false;
            continue;
        }
        report_notes(sound);
    }
    return usable;
}

// Every entry that is kept must be all in the bundle, to be carried byte for byte. Said.
bool check_kept(ReplaceRun& run) {
    return check_kept_entries(
        run.plan, run.bundle.stream, run.blocks, [&run](std::size_t i, std::span<const Diagnostic> why) {
            EntryMessages reason;
            const DiagnosticSink sink = message_sink(reason);
            for (const Diagnostic& diagnostic : why) sink(diagnostic);
            report("%s cannot be kept as it is: %s; its bytes are not all in \"%s\" (replace it too: "
                   "%zu=SOUND)",
                   entry_label(run, i).c_str(), message_line(reason.text).c_str(),
                   printable(run.bundle.path).c_str(), i);
        });
}

// The new sound of plan.replaced[k], packed: as a worker encoded it (`encoded`), else here;
// `said` gets its line for -v. False, said, when it cannot be made.
bool make_replacement(ReplaceRun& run, std::size_t k, EncodedSound* encoded, BlockEncoder& encoder,
                      PackedSound& packed, std::string& said) {
    const ReplacedEntry& replaced = run.plan.replaced[k];
    const std::string& path = run.paths[k];
    EncodedSound own;
    if (encoded == nullptr) {
        encode_sound(path, run.piped, replaced.head, encoder, own);
        encoded = &own;
    }
    const std::string label = entry_label(run, replaced.record);
    if (!encoded->encoded) {
        report("%s: %s", label.c_str(), encoded->error.c_str());
        return false;
    }
    const SoundInput& sound = encoded->sound;
    packed = std::move(encoded->packed);
    said = text_of("%s <- %s (%s %s at %u Hz, %llu samples, %zu blocks, codecs %s)\n", label.c_str(),
                   printable(path).c_str(), sound.encoding.c_str(),
                   sound.channels == 1 ? "mono" : "stereo", sound.sample_rate,
                   static_cast<unsigned long long>(encoded->samples), packed.blocks.size(),
                   codec_list(packed).c_str());
    return true;
}

// The new bundle, every entry in directory order: a replaced one from its sound, a kept one
// carried once for all the records that share it (write_replaced_bundle). False, said but for a
// write failure, which `writer` holds.
bool write_entries(ReplaceRun& run, BundleWriter& writer) {
    auto encoder = std::make_unique<BlockEncoder>();
    // Workers encode the new sounds ahead, in the order write_replaced_bundle asks for them
    // (directory order); standard input is packed here, when its turn comes.
    auto ahead = std::make_unique<SoundsAhead>();
    for (const auto& [record, k] : run.plan.replaced_by) {
        const std::string& path = run.paths[k];
        ahead->jobs.push_back({path, path == "-" ? nullptr : &run.plan.replaced[k].head});
    }
    start_sounds_ahead(*ahead, worker_count(run.options.threads));
    Progress progress;
    progress.shown = !run.options.verbose && stderr_is_terminal();
    std::size_t packed = 0;
    std::string said;  // the -v line of the entry last replaced
    const ReplaceWrite result = write_replaced_bundle(
        run.plan, run.bundle.stream, writer,
        [&](std::size_t k, PackedSound& sound) {
            show_progress(progress, "packing " + std::to_string(++packed) + "/" +
                                        std::to_string(run.plan.replaced.size()) + ": " +
                                        printable(run.paths[k]));
            const bool made = make_replacement(run, k, take_sound(*ahead), *encoder, sound, said);
            done_with_sound(*ahead);
            return made;
        },
        [&](std::size_t i) {
            if (!run.options.verbose) return;
            std::fputs(said.c_str(), stdout);
            said.clear();
            if (const auto renamed = run.plan.renamed.find(i); renamed != run.plan.renamed.end()) {
                std::printf("%s renamed \"%s\"\n", entry_label(run, i).c_str(),
                            printable(record_label({renamed->second.name, renamed->second.extension})).c_str());
            }
        });
    ahead.reset();  // the workers stop: what they encoded past a failure is never said
    clear_progress(progress);
    if (result.status == ReplaceWriteStatus::changed) {
        report("%s: \"%s\" changed or could not be read while it was copied",
               entry_label(run, result.record).c_str(), printable(run.bundle.path).c_str());
    }
    std::fflush(stdout);
    return result.status == ReplaceWriteStatus::ok;
}

}  // namespace

int run_replace(const Options& options) {
    auto run = std::make_unique<ReplaceRun>(options);
    if (!open_bundle(options.operands[0], run->bundle)) return 1;
    if (run->bundle.records_cut) {
        report("replace writes nothing from a bundle whose directory is cut short; make a whole one "
               "of the records there are first (zelbundle extract BUNDLE -o DIR --names --manifest "
               "DIR/m.json, then zelbundle pack --manifest DIR/m.json -o WHOLE.bun)");
        return 1;
    }
    if (!read_whole_directory(run->bundle, "replace", "extract and list take any number",
                              run->plan.records)) {
        return 1;
    }
    run->plan.first_word = run->bundle.directory.first_word;
    for (const BundleEntry& entry : run->plan.records) run->labels.push_back(entry_name(entry));
    if (!resolve(*run) || !output_allowed(*run)) return 1;
    read_old_sounds(*run);
    const bool sounds_usable = check_sounds(*run);
    if (!check_kept(*run) || !sounds_usable) return 1;

    const std::string out_shown = printable(options.output);
    AtomicFile file;
    if (!create_bundle_file(file, options.output, out_shown)) return 1;
    BundleWriter writer;
    writer.file = &file;
    const bool written = write_entries(*run, writer);
    if (!written && writer.status == BundleWriteStatus::ok) return 1;  // said

    // OUT.bun takes its name only when whole: BUNDLE itself, with --force, only then.
    return commit_bundle_file(file, writer, options.force, out_shown);
}

}  // namespace zel
