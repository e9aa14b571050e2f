#include "programs/zelbundle/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/format.h"
#include "io/atomic_file.h"
#include "io/input_stream.h"
#include "programs/zelbundle/text.h"
#include "programs/zelbundle/wav_input.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/pcm_sound.h"

namespace zel {

namespace {

constexpr std::size_t name_bytes = record_name_bytes;
constexpr std::size_t extension_bytes = record_extension_bytes;

struct Input {
    std::string path;
    std::string shown;  // the path, printable
    std::string name;   // the directory record's name and extension bytes
    std::string extension;
};

// The record name for a file: its last path component, split at its last '.', each part cut to
// what a directory record holds.
void record_name(Input& input) {
    const std::size_t slash = input.path.rfind('/');
    const std::string base = slash == std::string::npos ? input.path : input.path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : base.substr(dot + 1);
    input.name = stem.substr(0, name_bytes);
    input.extension = extension.substr(0, extension_bytes);
    if (input.name.size() < stem.size() || input.extension.size() < extension.size()) {
        report("note: \"%s\" is stored as \"%s.%s\" (up to %zu bytes of name, %zu of extension)",
               input.shown.c_str(), printable(input.name).c_str(),
               printable(input.extension).c_str(), name_bytes, extension_bytes);
    }
}

// Opens and checks one input. Problems are said.
bool open_input(const Input& input, InputStream& stream, WavInput& wav) {
    if (const int error = open_input_file(stream, input.path.c_str()); error != 0) {
        report("cannot open \"%s\": %s", input.shown.c_str(), std::strerror(error));
        return false;
    }
    std::string error;
    if (!read_wav_header(stream, wav, error)) {
        report("\"%s\" cannot be packed: %s", input.shown.c_str(), error.c_str());
        return false;
    }
    // The packed samples alone must fit in one entry; the sound's few header bytes are checked
    // when it is cut into blocks.
    const std::uint64_t packed = packed_12bit_size(wav.samples);
    const std::uint64_t room = std::min<std::uint64_t>(max_assembled,
                                                       std::uint64_t{max_blocks} * block_size);
    if (packed > room) {
        report("\"%s\" cannot be packed: its %llu samples take %llu bytes as 12 bits, more than "
               "the %llu of one entry", input.shown.c_str(),
               static_cast<unsigned long long>(wav.samples),
               static_cast<unsigned long long>(packed), static_cast<unsigned long long>(room));
        return false;
    }
    return true;
}

// The assembled sound for one input, cut into blocks.
bool pack_input(const Input& input, InputStream& stream, const WavInput& wav,
                BlockEncoder& encoder, PackedSound& packed) {
    std::string error;
    std::vector<std::uint16_t> samples;
    if (!read_wav_samples(stream, wav, samples, error)) {
        report("\"%s\" cannot be packed: %s", input.shown.c_str(), error.c_str());
        return false;
    }
    BuiltSound sound;
    // Every sample is below 4096.
    if (build_12bit_sound(samples, wav.sample_rate, wav.channels, sound) != PcmSoundStatus::ok) {
        report("\"%s\" cannot be packed: its samples do not fit one sound", input.shown.c_str());
        return false;
    }
    // The samples were checked against the limits of one entry; any failure here is the
    // writer's own.
    const PackResult result = pack_sound(sound.bytes, sound.data_offset, {}, encoder, packed);
    if (result.status != PackStatus::ok) {
        report("\"%s\" cannot be packed: %s", input.shown.c_str(), pack_result_text(result).c_str());
        return false;
    }
    return true;
}

std::string codec_list(const PackedSound& packed) {
    std::vector<std::uint32_t> codecs;
    for (const PackedBlock& block : packed.blocks) codecs.push_back(block.codec);
    std::sort(codecs.begin(), codecs.end());
    codecs.erase(std::unique(codecs.begin(), codecs.end()), codecs.end());
    std::string text;
    for (const std::uint32_t codec : codecs) {
        if (!text.empty()) text += ',';
        text += std::to_string(codec);
    }
    return text.empty() ? "none" : text;
}

// Whether OUT.bun may be written: not a directory, and not already there without --force.
bool output_usable(const Options& options) {
    const std::string shown = printable(options.output);
    struct stat status {};
    if (::stat(options.output.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
        report("output \"%s\" is a directory", shown.c_str());
        return false;
    }
    if (!options.force) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
        return false;
    }
    return true;
}

// Every input is checked before anything is written; each one that cannot be used is said.
bool check_inputs(const Options& options, std::vector<Input>& inputs) {
    bool usable = true;
    for (const std::string& path : options.operands) {
        Input input{path, printable(path), {}, {}};
        InputStream stream;
        WavInput wav;
        if (open_input(input, stream, wav)) {
            record_name(input);
        } else {
            usable = false;
        }
        inputs.push_back(std::move(input));
    }
    return usable;
}

// Packs one input and appends it to the bundle. False, said, when it cannot be.
bool add_input(const Options& options, std::size_t index, const Input& input, BlockEncoder& encoder,
               BundleWriter& writer) {
    InputStream stream;
    WavInput wav;
    PackedSound packed;
    // The file is read again: it is checked again, in case it changed.
    if (!open_input(input, stream, wav) || !pack_input(input, stream, wav, encoder, packed)) {
        return false;
    }
    if (check_sound(writer, input.name, input.extension, packed) == BundleWriteStatus::too_large) {
        report("\"%s\" cannot be packed: with it the bundle would pass the 4 GiB that its 32-bit "
               "offsets reach", input.shown.c_str());
        return false;
    }
    if (add_sound(writer, input.name, input.extension, packed) != BundleWriteStatus::ok) return false;
    if (options.verbose) {
        std::printf("entry %zu \"%s.%s\" <- %s (%u-bit %s at %u Hz, %llu samples, %zu blocks, "
                    "codecs %s)\n",
                    index, printable(input.name).c_str(), printable(input.extension).c_str(),
                    input.shown.c_str(), static_cast<unsigned>(wav.bits_per_sample),
                    wav.channels == 1 ? "mono" : "stereo", static_cast<unsigned>(wav.sample_rate),
                    static_cast<unsigned long long>(wav.samples), packed.blocks.size(),
                    codec_list(packed).c_str());
    }
    return true;
}

// Says why the bundle could not be written or could not take its name.
void report_write_failure(const std::string& shown, const BundleWriter& writer, int error) {
    if (error == EEXIST) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
    } else if (writer.status == BundleWriteStatus::too_large) {
        report("cannot write \"%s\": the bundle would pass the 4 GiB that its 32-bit offsets reach",
               shown.c_str());
    } else {
        report("cannot write \"%s\": %s", shown.c_str(), std::strerror(error));
    }
}

}  // namespace

int run_pack(const Options& options) {
    if (!output_usable(options)) return 1;
    std::vector<Input> inputs;
    if (!check_inputs(options, inputs)) return 1;

    const std::string out_shown = printable(options.output);
    AtomicFile file;
    if (const int error = create_atomic(file, options.output); error != 0) {
        report("cannot write \"%s\": %s", out_shown.c_str(), std::strerror(error));
        return 1;
    }
    BundleWriter writer;
    writer.file = &file;
    auto encoder = std::make_unique<BlockEncoder>();
    Progress progress;
    progress.shown = !options.verbose && stderr_is_terminal();
    bool packed_all = start_bundle(writer) == BundleWriteStatus::ok;
    for (std::size_t i = 0; packed_all && i < inputs.size(); ++i) {
        show_progress(progress, "packing " + std::to_string(i + 1) + "/" +
                                    std::to_string(inputs.size()) + ": " + inputs[i].shown);
        packed_all = add_input(options, i, inputs[i], *encoder, writer);
    }
    clear_progress(progress);
    std::fflush(stdout);
    if (!packed_all && writer.status == BundleWriteStatus::ok) return 1;  // an input, said

    // The bundle takes its name only when whole; without --force a file that appeared meanwhile
    // is not replaced.
    int error = finish_bundle(writer) == BundleWriteStatus::ok ? 0 : writer.error;
    if (writer.status == BundleWriteStatus::ok) error = commit_atomic(file, options.force);
    if (writer.status != BundleWriteStatus::ok || error != 0) {
        report_write_failure(out_shown, writer, error);
        return 1;
    }
    return 0;
}

}  // namespace zel
