#include "programs/zelbundle/pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "programs/zelbundle/manifest.h"
#include "programs/zelbundle/record_names.h"
#include "programs/zelbundle/sound_encoding.h"
#include "programs/zelbundle/sound_input.h"
#include "frontend/console_text.h"
#include "writer/bundle_writer.h"

namespace zel {

namespace {

// The file name a sound on standard input is named after.
constexpr const char* piped_name = "stdin.wav";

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
        input.record = record_name_for_file(path == "-" ? piped_name : path, input.notes);
        inputs.push_back(std::move(input));
    }
    std::vector<std::string> labels;
    for (const Input& input : inputs) labels.push_back(record_label(input.record));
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
            continue;
        }
        if (renamed[index]) {
            report("--rename names entry %zu more than once", index);
            usable = false;
            continue;
        }
        renamed[index] = true;
        inputs[index].record = name;
        inputs[index].notes.clear();
    }
    return usable;
}

// Every input is checked before anything is written; each one that cannot be used is said.
bool check_inputs(std::vector<Input>& inputs, PipedInput& piped) {
    const std::uint64_t room = head_sample_room(fresh_head());
    bool usable = true;
    for (const Input& input : inputs) {
        SoundInput sound;
        std::string error;
        if (!open_sound_input(input.path, piped, sound, error) ||
            !check_sound_length(sound, room, error)) {
            report("%s", error.c_str());
            usable = false;
            continue;
        }
        for (const std::string& note : input.notes) report("note: %s", note.c_str());
        report_notes(sound);
    }
    return usable;
}

// Appends one input to the bundle: `encoded` when a worker encoded it, else it is packed here.
// False, said, when it cannot be.
bool add_input(const Options& options, std::size_t index, const Input& input, PipedInput& piped,
               const EncodedSound* encoded, BlockEncoder& encoder, BundleWriter& writer) {
    // The file is read again: it is checked again, in case it changed.
    EncodedSound own;
    if (encoded == nullptr) {
        encode_sound(input.path, piped, fresh_head(), encoder, own);
        encoded = &own;
    }
    if (!encoded->encoded) {
        report("%s", encoded->error.c_str());
        return false;
    }
    const SoundInput& sound = encoded->sound;
    const PackedSound& packed = encoded->packed;
    const RecordName& record = input.record;
    if (check_sound(writer, record.name, record.extension, packed) == BundleWriteStatus::too_large) {
        report("%s cannot be packed: with it the bundle would pass the 4 GiB that its 32-bit "
               "offsets reach", sound.shown.c_str());
        return false;
    }
    if (add_sound(writer, record.name, record.extension, packed) != BundleWriteStatus::ok) return false;
    if (options.verbose) {
        std::printf("entry %zu \"%s\" <- %s (%s %s at %u Hz, %llu samples, %zu blocks, codecs %s)\n",
                    index, printable(record_label(record)).c_str(), printable(input.path).c_str(),
                    sound.encoding.c_str(), sound.channels == 1 ? "mono" : "stereo",
                    static_cast<unsigned>(sound.sample_rate),
                    static_cast<unsigned long long>(encoded->samples), packed.blocks.size(),
                    codec_list(packed).c_str());
    }
    return true;
}

}  // namespace

namespace {

// Says why the bundle `shown` could not be written or could not take its name (`error`: the
// errno of the commit, or 0).
void report_write_failure(const std::string& shown, const BundleWriter& writer, int error) {
    if (error == EEXIST) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
    } else if (writer.status == BundleWriteStatus::too_large) {
        report("cannot write \"%s\": the bundle would pass the 4 GiB that its 32-bit offsets reach",
               shown.c_str());
    } else {
        report("cannot write \"%s\": %s", shown.c_str(),
               error != 0 ? std::strerror(error) : bundle_write_text(writer).c_str());
    }
}

}  // namespace

bool create_bundle_file(AtomicFile& file, const std::string& path, const std::string& shown) {
    remove_stale_temporaries_beside(path);
    if (const int error = create_atomic(file, path); error != 0) {
        report("cannot write \"%s\": %s", shown.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

int commit_bundle_file(AtomicFile& file, const BundleWriter& writer, bool force,
                       const std::string& shown) {
    int error = writer.error;
    if (writer.status == BundleWriteStatus::ok) error = commit_atomic(file, force);
    if (writer.status != BundleWriteStatus::ok || error != 0) {
        report_write_failure(shown, writer, error);
        return 1;
    }
    return 0;
}

int run_pack(const Options& options) {
    if (!options.manifest.empty()) return run_pack_manifest(options);
    if (!output_usable(options.output, options.force)) return 1;
    std::vector<Input> inputs;
    PipedInput piped;
    if (!name_inputs(options, inputs)) return 1;
    if (!check_inputs(inputs, piped)) return 1;

    const std::string out_shown = printable(options.output);
    AtomicFile file;
    if (!create_bundle_file(file, options.output, out_shown)) return 1;
    BundleWriter writer;
    writer.file = &file;
    auto encoder = std::make_unique<BlockEncoder>();
    // Workers encode the files ahead; standard input is packed here, when its turn comes.
    auto ahead = std::make_unique<SoundsAhead>();
    const SoundHead head = fresh_head();
    for (const Input& input : inputs) {
        ahead->jobs.push_back({input.path, input.path == "-" ? nullptr : &head});
    }
    start_sounds_ahead(*ahead, worker_count(options.threads));
    Progress progress;
    progress.shown = !options.verbose && stderr_is_terminal();
    bool packed_all = start_bundle(writer) == BundleWriteStatus::ok;
    for (std::size_t i = 0; packed_all && i < inputs.size(); ++i) {
        show_progress(progress, "packing " + std::to_string(i + 1) + "/" +
                                    std::to_string(inputs.size()) + ": " + printable(inputs[i].path));
        const EncodedSound* encoded = take_sound(*ahead);
        packed_all = add_input(options, i, inputs[i], piped, encoded, *encoder, writer);
        done_with_sound(*ahead);
    }
    ahead.reset();  // the workers stop: what they encoded past a failure is never said
    clear_progress(progress);
    std::fflush(stdout);
    if (!packed_all && writer.status == BundleWriteStatus::ok) return 1;  // an input, said

    // The bundle takes its name only when whole; without --force a file that appeared meanwhile
    // is not replaced.
    finish_bundle(writer);
    return commit_bundle_file(file, writer, options.force, out_shown);
}

}  // namespace zel
