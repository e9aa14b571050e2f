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

#include "bundle/bundle_stream.h"
#include "programs/zelbundle/text.h"
#include "programs/zelbundle/wav_input.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/sound_builder.h"

namespace zel {

namespace {

constexpr std::size_t name_bytes = 8;
constexpr std::size_t extension_bytes = 4;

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
bool open_input(const Input& input, BundleStream& stream, WavInput& wav) {
    std::string error;
    if (!open_bundle_file(stream, input.path.c_str(), error)) {
        report("cannot open \"%s\": %s", input.shown.c_str(), error.c_str());
        return false;
    }
    if (!read_wav_header(stream, wav, error)) {
        report("\"%s\" cannot be packed: %s", input.shown.c_str(), error.c_str());
        return false;
    }
    // The packed samples alone must fit in one entry; the sound's few header bytes are checked
    // when it is cut into blocks.
    const std::uint64_t packed = wav.samples / 2 * 3 + wav.samples % 2 * 2;
    const std::uint64_t room = std::min<std::uint64_t>(writer_max_assembled,
                                                       std::uint64_t{writer_max_blocks} * block_size);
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
bool pack_input(const Input& input, BundleStream& stream, const WavInput& wav,
                BlockEncoder& encoder, PackedSound& packed) {
    std::string error;
    std::vector<std::uint16_t> samples;
    if (!read_wav_samples(stream, wav, samples, error)) {
        report("\"%s\" cannot be packed: %s", input.shown.c_str(), error.c_str());
        return false;
    }
    SoundLayout layout;
    layout.bits_per_sample = 12;
    layout.sample_rate = wav.sample_rate;
    layout.channels = wav.channels;
    pack_12bit(samples, layout.data);  // every sample is below 4096
    if (samples.size() % 2 == 1) {
        // The extractor widens the last group whole: the unused top nibble of an odd last
        // sample's group becomes a sample of its own. 8 makes it 2048, which widens to silence.
        layout.data.back() = static_cast<std::uint8_t>(layout.data.back() | 0x80);
    }
    BuiltSound sound;
    if (!build_sound(layout, sound, error) ||
        !pack_sound(sound.bytes, sound.data_offset, {}, encoder, packed, error)) {
        report("\"%s\" cannot be packed: %s", input.shown.c_str(), error.c_str());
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

// A fresh file beside `path` for the bundle to be written into before it takes that name.
std::FILE* create_temporary(const std::string& path, std::string& temporary) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + "." + base + "." + std::to_string(::getpid()) + "." +
                    std::to_string(attempt) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* file = ::fdopen(fd, "wb");
            if (file == nullptr) ::close(fd);
            return file;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace

int run_pack(const Options& options) {
    const std::string& out = options.output;
    const std::string out_shown = printable(out);
    struct stat status {};
    if (::stat(out.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            report("output \"%s\" is a directory", out_shown.c_str());
            return 1;
        }
        if (!options.force) {
            report("%s is already there; not replaced (--force replaces it)", out_shown.c_str());
            return 1;
        }
    }

    // Every input is checked before anything is written.
    std::vector<Input> inputs;
    bool usable = true;
    for (const std::string& path : options.operands) {
        Input input{path, printable(path), {}, {}};
        BundleStream stream;
        WavInput wav;
        if (open_input(input, stream, wav)) {
            record_name(input);
        } else {
            usable = false;
        }
        inputs.push_back(std::move(input));
    }
    if (!usable) return 1;

    std::string temporary;
    std::FILE* file = create_temporary(out, temporary);
    if (file == nullptr) {
        report("cannot write \"%s\": %s", out_shown.c_str(), std::strerror(errno));
        return 1;
    }
    BundleWriter writer;
    writer.file = file;
    auto encoder = std::make_unique<BlockEncoder>();
    Progress progress;
    progress.shown = !options.verbose && stderr_is_terminal();
    bool packed_all = start_bundle(writer);
    for (std::size_t i = 0; packed_all && i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        show_progress(progress, "packing " + std::to_string(i + 1) + "/" +
                                    std::to_string(inputs.size()) + ": " + input.shown);
        BundleStream stream;
        WavInput wav;
        PackedSound packed;
        // The file is read again: it is checked again, in case it changed.
        packed_all = open_input(input, stream, wav) &&
                     pack_input(input, stream, wav, *encoder, packed) &&
                     add_sound(writer, input.name, input.extension, packed);
        if (packed_all && options.verbose) {
            std::printf("entry %zu \"%s.%s\" <- %s (%u-bit %s at %u Hz, %llu samples, %zu blocks, "
                        "codecs %s)\n",
                        i, printable(input.name).c_str(), printable(input.extension).c_str(),
                        input.shown.c_str(), static_cast<unsigned>(wav.bits_per_sample),
                        wav.channels == 1 ? "mono" : "stereo",
                        static_cast<unsigned>(wav.sample_rate),
                        static_cast<unsigned long long>(wav.samples), packed.blocks.size(),
                        codec_list(packed).c_str());
        }
    }
    clear_progress(progress);
    packed_all = packed_all && finish_bundle(writer);
    const bool closed = std::fclose(file) == 0;
    if (packed_all && !closed) writer.error = std::strerror(errno);
    if (!writer.error.empty()) {
        report("cannot write \"%s\": %s", out_shown.c_str(), writer.error.c_str());
        packed_all = false;
    }

    // The bundle takes its name only when whole; link() will not replace a file that appeared
    // meanwhile.
    if (packed_all) {
        const int moved = options.force ? ::rename(temporary.c_str(), out.c_str())
                                        : ::link(temporary.c_str(), out.c_str());
        if (moved != 0) {
            if (errno == EEXIST) {
                report("%s is already there; not replaced (--force replaces it)", out_shown.c_str());
            } else {
                report("cannot write \"%s\": %s", out_shown.c_str(), std::strerror(errno));
            }
            packed_all = false;
        }
    }
    if (!packed_all || !options.force) ::unlink(temporary.c_str());
    std::fflush(stdout);
    return packed_all ? 0 : 1;
}

}  // namespace zel
