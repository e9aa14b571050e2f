// parse_sound_header on any assembled sound, then write_wav on what it found: the sample data
// lies inside the sound, the same sound parses and writes the same way twice, and the file is
// a well-formed WAV file of the size its header says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "output/console.h"
#include "output/sound_header.h"
#include "output/wav.h"

namespace {

struct Outcome {
    zel::EntryStatus status = zel::EntryStatus::ok;
    zel::SoundHeader header;
    std::string text;
    std::vector<std::uint8_t> file;
    bool written = false;
};

// `buffer` is write_wav's sample buffer, which the tool keeps from file to file.
Outcome parse_and_write(std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& buffer) {
    using namespace zel;
    Outcome outcome;
    Console console;
    outcome.status = parse_sound_header(sound, 7, console_sink(console), outcome.header);
    if (outcome.status == EntryStatus::ok) {
        const FileWriter writer = [&outcome](const std::string& name, FilePieces pieces) {
            ZEL_FUZZ_CHECK(name == "zelmusic007.wav");
            for (std::span<const std::uint8_t> piece : pieces) {
                outcome.file.insert(outcome.file.end(), piece.begin(), piece.end());
            }
            return 0;
        };
        outcome.written = write_wav("zelmusic007.wav", outcome.header, sound, buffer, writer) == 0;
    }
    outcome.text = console.text;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zel;
    const fuzz::ExactCopy input = fuzz::exact_copy(data, size);
    std::vector<std::uint8_t> fresh;
    const Outcome first = parse_and_write(input.span(), fresh);

    switch (first.status) {
        case EntryStatus::bad_sound_tag:
            ZEL_FUZZ_CHECK(size < 4 || std::memcmp(data, "yBRE", 4) != 0);
            ZEL_FUZZ_CHECK(first.text == "Decompression of bundle sound failed");
            break;
        case EntryStatus::no_data_chunk:
            ZEL_FUZZ_CHECK(first.text.ends_with("Sound 7 has no DATA chunk\n"));
            break;
        case EntryStatus::ok: {
            const SoundHeader& header = first.header;
            ZEL_FUZZ_CHECK(header.data_offset >= 24 && header.data_offset <= size);
            ZEL_FUZZ_CHECK(header.data_length <= size - header.data_offset);
            ZEL_FUZZ_CHECK(std::memcmp(data + header.data_offset - 8, "DATA", 4) == 0);
            ZEL_FUZZ_CHECK(first.written);
            fuzz::check_wav_file(first.file);
            // D = floor(4e / 3) + 3 for a 12-bit sound, else no sample data.
            const std::uint64_t e = header.data_length;
            const std::uint64_t wav_data = header.format.bits_per_sample == 12 ? 4 * e / 3 + 3 : 0;
            ZEL_FUZZ_CHECK(first.file.size() == 44 + wav_data);
            break;
        }
        default:
            ZEL_FUZZ_CHECK(false);  // the walk ends in one of the three
    }

    // A buffer left full of another file's bytes changes nothing.
    std::vector<std::uint8_t> used(2 * size + 64, 0xEE);
    const Outcome second = parse_and_write(input.span(), used);
    ZEL_FUZZ_CHECK(second.status == first.status);
    ZEL_FUZZ_CHECK(second.header.data_offset == first.header.data_offset);
    ZEL_FUZZ_CHECK(second.header.data_length == first.header.data_length);
    ZEL_FUZZ_CHECK(second.header.format.bits_per_sample == first.header.format.bits_per_sample);
    ZEL_FUZZ_CHECK(second.header.format.sample_rate == first.header.format.sample_rate);
    ZEL_FUZZ_CHECK(second.header.format.channels == first.header.format.channels);
    ZEL_FUZZ_CHECK(second.text == first.text);
    ZEL_FUZZ_CHECK(second.file == first.file);
    return 0;
}
