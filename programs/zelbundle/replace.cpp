#include "programs/zelbundle/replace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/extract.h"
#include "io/atomic_file.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/record_names.h"
#include "programs/zelbundle/sound_encoding.h"
#include "programs/zelbundle/sound_input.h"
#include "programs/zelbundle/text.h"
#include "writer/bundle_writer.h"
#include "writer/entry_copy.h"

namespace zel {

namespace {

// One ENTRY=SOUND: the record and what its new sound keeps of the old one.
struct Replacement {
    std::size_t index = 0;
    std::string path;
    SoundHead head;                      // the old sound's bytes before its DATA tag, or fresh
    std::optional<EntryNumbers> numbers;  // the old "COMP" header's two numbers, when it has one
};

struct ReplaceRun {
    explicit ReplaceRun(const Options& given) : options(given) {}

    const Options& options;
    OpenedBundle bundle;
    // Every record, which the new bundle has again: at most max_whole_directory_records.
    std::vector<BundleEntry> records;
    std::vector<std::string> labels;               // the records' names, NAME.EXT
    std::vector<Replacement> replacements;         // in the order given
    // The records named on the command line, which are few whatever the bundle holds.
    std::map<std::size_t, std::size_t> replaced_by;  // record -> its replacement
    std::map<std::size_t, RecordName> renamed;       // record -> its new name
    PipedInput piped;
    Workspace workspace;
    std::vector<BlockEntry> blocks;
    std::vector<std::uint8_t> spare;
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
        Replacement replacement;
        replacement.path = pair.substr(equals + 1);
        std::string error;
        if (!find_record(pair.substr(0, equals), run.labels, where, replacement.index, error)) {
            report("%s", error.c_str());
            usable = false;
            continue;
        }
        if (run.replaced_by.count(replacement.index) != 0) {
            report("%s is named more than once to be replaced",
                   entry_label(run, replacement.index).c_str());
            usable = false;
            continue;
        }
        run.replaced_by[replacement.index] = run.replacements.size();
        run.replacements.push_back(std::move(replacement));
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
        if (run.renamed.count(index) != 0) {
            report("%s is renamed more than once", entry_label(run, index).c_str());
            usable = false;
            continue;
        }
        run.renamed[index] = name;
    }
    return usable;
}

// Whether OUT.bun may be written: not a directory, and not a file already there (BUNDLE itself
// included) unless --force. Said.
bool output_allowed(const ReplaceRun& run) {
    const std::string& output = run.options.output;
    struct stat out {};
    struct stat in {};
    if (::stat(output.c_str(), &out) == 0 && !S_ISDIR(out.st_mode) && !run.options.force &&
        ::fstat(run.bundle.stream.file.fd, &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        report("%s is the bundle replace reads; --force replaces it, once the new bundle is "
               "complete", printable(output).c_str());
        return false;
    }
    return output_usable(output, run.options.force);
}

// What the new sound of each replaced entry keeps of the old: the bytes before its DATA tag
// and its "COMP" header's numbers. An old entry with no sound to keep gets a fresh one, said.
void read_old_sounds(ReplaceRun& run) {
    for (Replacement& replacement : run.replacements) {
        const BundleEntry& record = run.records[replacement.index];
        EntryMessages messages;
        ChunkPlaces places;
        const EntryRead read = read_entry(run.bundle.stream, record.offset,
                                          static_cast<int>(replacement.index), run.workspace,
                                          message_sink(messages), place_sink(places));
        if (read.entry_header.read) {
            replacement.numbers = EntryNumbers{read.entry_header.numbers[0], read.entry_header.numbers[1]};
        }
        if (read.status == EntryStatus::ok) {
            replacement.head = head_of(assembled_sound(run.workspace), places);
        } else {
            replacement.head = fresh_head();
            report("note: %s has no sound whose chunks could be kept (%s); it gets a new one",
                   entry_label(run, replacement.index).c_str(), message_line(messages.text).c_str());
        }
    }
}

// Every sound is opened and checked before anything is written. Said.
bool check_sounds(ReplaceRun& run) {
    bool usable = true;
    for (const Replacement& replacement : run.replacements) {
        SoundInput sound;
        std::string error;
        if (!open_sound_input(replacement.path, run.piped, sound, error) ||
            !check_sound_length(sound, head_sample_room(replacement.head), error)) {
            report("%s: %s", entry_label(run, replacement.index).c_str(), error.c_str());
            usable = false;
            continue;
        }
        report_notes(sound);
    }
    return usable;
}

// Every entry that is kept must be all in the bundle, to be carried byte for byte. Said.
bool check_kept(ReplaceRun& run) {
    std::map<std::uint32_t, bool> seen;
    bool usable = true;
    for (std::size_t i = 0; i < run.records.size(); ++i) {
        if (run.replaced_by.count(i) != 0) continue;
        const std::uint32_t offset = run.records[i].offset;
        if (seen.count(offset) != 0) continue;
        EntryMessages reason;
        const bool kept = entry_copy_kind(run.bundle.stream, offset, static_cast<int>(i), run.blocks,
                                          message_sink(reason)) != CopyKind::missing;
        seen[offset] = kept;
        if (!kept) {
            report("%s cannot be kept as it is: %s; its bytes are not all in \"%s\" (replace it too: "
                   "%zu=SOUND)",
                   entry_label(run, i).c_str(), message_line(reason.text).c_str(),
                   printable(run.bundle.path).c_str(), i);
            usable = false;
        }
    }
    return usable;
}

// The new sound of a replaced entry, into the bundle. False, said, when it cannot be.
bool write_replacement(ReplaceRun& run, const Replacement& replacement, BlockEncoder& encoder,
                       BundleWriter& writer, std::uint32_t& offset) {
    SoundInput sound;
    PackedSound packed;
    std::uint64_t samples = 0;
    std::string error;
    const std::string label = entry_label(run, replacement.index);
    if (!open_sound_input(replacement.path, run.piped, sound, error) ||
        !check_sound_length(sound, head_sample_room(replacement.head), error) ||
        !encode_input(sound, replacement.head, encoder, packed, samples, error)) {
        report("%s: %s", label.c_str(), error.c_str());
        return false;
    }
    std::vector<BlockRecord> records;
    for (const PackedBlock& block : packed.blocks) {
        records.push_back({static_cast<std::uint32_t>(block.payload.size()), block.codec, 0});
    }
    const EntryNumbers numbers =
        replacement.numbers.value_or(EntryNumbers{static_cast<std::uint32_t>(packed.assembled), 0});
    if (start_entry(writer, numbers, records, offset) != BundleWriteStatus::ok) return false;
    for (const PackedBlock& block : packed.blocks) {
        if (put_payload(writer, block.payload) != BundleWriteStatus::ok) return false;
    }
    if (run.options.verbose) {
        std::printf("%s <- %s (%s %s at %u Hz, %llu samples, %zu blocks, codecs %s)\n",
                    label.c_str(), printable(replacement.path).c_str(), sound.encoding.c_str(),
                    sound.channels == 1 ? "mono" : "stereo", sound.sample_rate,
                    static_cast<unsigned long long>(samples), packed.blocks.size(),
                    codec_list(packed).c_str());
    }
    return true;
}

// The directory record of record `index`, at `offset`: its name bytes as they were, or its new
// name, and its second number.
DirectoryRecord record_at(const ReplaceRun& run, std::size_t index, std::uint32_t offset) {
    const BundleEntry& entry = run.records[index];
    DirectoryRecord record;
    if (const auto found = run.renamed.find(index); found != run.renamed.end()) {
        record.name = found->second.name;
        record.extension = found->second.extension;
    } else {
        record.name.assign(entry.name_bytes, entry.name_bytes + sizeof entry.name_bytes);
        record.extension.assign(entry.extension_bytes,
                                entry.extension_bytes + sizeof entry.extension_bytes);
    }
    record.offset = offset;
    record.second = entry.second;
    return record;
}

// Every entry in directory order: a replaced one from its sound, a kept one carried once for all
// the records that share it. False, said, on a failure.
bool write_entries(ReplaceRun& run, BundleWriter& writer) {
    auto encoder = std::make_unique<BlockEncoder>();
    std::map<std::uint32_t, std::uint32_t> carried;  // old entry offset -> new
    Progress progress;
    progress.shown = !run.options.verbose && stderr_is_terminal();
    std::size_t packed = 0;
    bool written = true;
    for (std::size_t i = 0; written && i < run.records.size(); ++i) {
        const std::uint32_t old_offset = run.records[i].offset;
        std::uint32_t offset = 0;
        if (const auto replaced = run.replaced_by.find(i); replaced != run.replaced_by.end()) {
            const Replacement& replacement = run.replacements[replaced->second];
            show_progress(progress, "packing " + std::to_string(++packed) + "/" +
                                        std::to_string(run.replacements.size()) + ": " +
                                        printable(replacement.path));
            written = write_replacement(run, replacement, *encoder, writer, offset);
        } else if (const auto found = carried.find(old_offset); found != carried.end()) {
            offset = found->second;
        } else {
            written = copy_entry(run.bundle.stream, old_offset, static_cast<int>(i), writer,
                                  run.blocks, run.spare, offset);
            if (!written && writer.status == BundleWriteStatus::ok) {
                clear_progress(progress);
                report("%s: \"%s\" changed or could not be read while it was copied",
                       entry_label(run, i).c_str(), printable(run.bundle.path).c_str());
            }
            carried[old_offset] = offset;
        }
        if (written) written = add_record(writer, record_at(run, i, offset)) == BundleWriteStatus::ok;
        const auto renamed = run.renamed.find(i);
        if (written && run.options.verbose && renamed != run.renamed.end()) {
            std::printf("%s renamed \"%s\"\n", entry_label(run, i).c_str(),
                        printable(record_label(renamed->second)).c_str());
        }
    }
    clear_progress(progress);
    std::fflush(stdout);
    return written;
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
                              run->records)) {
        return 1;
    }
    for (const BundleEntry& entry : run->records) run->labels.push_back(entry_name(entry));
    if (!resolve(*run) || !output_allowed(*run)) return 1;
    read_old_sounds(*run);
    const bool sounds_usable = check_sounds(*run);
    if (!check_kept(*run) || !sounds_usable) return 1;

    const std::string out_shown = printable(options.output);
    AtomicFile file;
    if (const int error = create_atomic(file, options.output); error != 0) {
        report("cannot write \"%s\": %s", out_shown.c_str(), std::strerror(error));
        return 1;
    }
    BundleWriter writer;
    writer.file = &file;
    writer.first_word = run->bundle.directory.first_word;
    writer.directory.reserve(run->records.size());  // kept by start_bundle
    const bool written = start_bundle(writer) == BundleWriteStatus::ok && write_entries(*run, writer);
    if (!written && writer.status == BundleWriteStatus::ok) return 1;  // said

    // OUT.bun takes its name only when whole: BUNDLE itself, with --force, only then.
    int error = finish_bundle(writer) == BundleWriteStatus::ok ? 0 : writer.error;
    if (writer.status == BundleWriteStatus::ok) error = commit_atomic(file, options.force);
    if (writer.status != BundleWriteStatus::ok || error != 0) {
        report_write_failure(out_shown, writer, error);
        return 1;
    }
    return 0;
}

}  // namespace zel
