// The chunk walk of the sound files that pack and replace take, on any bytes: read_wav_data
// (the first data chunk, a length to the end of the file, the extractor's odd-length layout, the
// strict form's mark) for every sample form, against a plain walk of the whole file written here
// and reading only what lies in the file; then, for bytes that start as a WAV, RF64, W64 or AIFF
// file, the sound opened through libsndfile as zelbundle opens standard input and read to its
// end: whatever it holds, it is refused with a message, or gives exactly the frames it promised.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <zelmusic/wav_layout.h>

#include "format/wav_format.h"
#include "frontend/sound_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t le32_at(const Bytes& bytes, std::uint64_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool tag_at(const Bytes& bytes, std::uint64_t at, const char* tag) {
    return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// The plain walk: chunk after chunk of the whole file in memory, each padded to an even length.
struct Walked {
    bool found = false;
    std::uint64_t body = 0;
    std::uint32_t length = 0;
};

Walked walk_to_data(const Bytes& file) {
    Walked walked;
    if (!tag_at(file, 0, "RIFF") || !tag_at(file, 8, "WAVE")) return walked;
    for (std::uint64_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t length = le32_at(file, at + 4);
        if (tag_at(file, at, "data")) return {true, at + 8, length};
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return walked;
}

// A "LIST" chunk of type "INFO" from `at` on whose items hold "ISFT" naming this software.
bool strict_mark_from(const Bytes& file, std::uint64_t at) {
    for (; at + 12 <= file.size();) {
        const std::uint32_t length = le32_at(file, at + 4);
        if (tag_at(file, at, "LIST") && tag_at(file, at + 8, "INFO") && length >= 4) {
            const std::uint64_t end = at + 8 + length;
            for (std::uint64_t item = at + 12; item + 8 <= end && item + 8 <= file.size();) {
                const std::uint32_t size = le32_at(file, item + 4);
                if (tag_at(file, item, "ISFT") && size == zel::wav_software_size &&
                    item + 8 + size <= file.size() &&
                    std::memcmp(file.data() + item + 8, zel::wav_strict_software, size) == 0) {
                    return true;
                }
                item += 8 + std::uint64_t{size} + (size & 1);
            }
        }
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return false;
}

// What read_wav_data must give, from the plain walk and the rules of zelmusic/wav_layout.h.
// Every chunk but a data chunk within the file.
bool chunks_in_file(const Bytes& file) {
    if ((!tag_at(file, 0, "RIFF") && !tag_at(file, 0, "RF64")) || !tag_at(file, 8, "WAVE")) return true;
    for (std::uint64_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t length = le32_at(file, at + 4);
        if (!tag_at(file, at, "data") && at + 8 + length > file.size()) return false;
        if (tag_at(file, at, "LIST") && length >= 4) {
            const std::uint64_t end = at + 8 + length;
            for (std::uint64_t item = at + 12; item + 8 <= end;) {
                if (item + 8 + le32_at(file, item + 4) > end) return false;
                const std::uint32_t size = le32_at(file, item + 4);
                item += 8 + std::uint64_t{size} + (size & 1);
            }
        }
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return true;
}

zelmusic::WavData expected(const Bytes& file, const zelmusic::WavSampleForm& form) {
    zelmusic::WavData data;
    data.chunks_in_file = chunks_in_file(file);
    const Walked walked = walk_to_data(file);
    if (!walked.found) return data;
    const bool to_the_end = walked.length == 0xFFFF'FFFFu;
    data.length = walked.length;
    data.available = file.size() - walked.body;
    data.strict = !to_the_end && strict_mark_from(file, walked.body + walked.length + (walked.length & 1));
    data.frame_bytes = std::uint64_t{form.sample_bytes} * form.channels;
    data.bytes = to_the_end ? data.available : walked.length;
    if (!to_the_end && walked.length > data.available) {
        data.status = zelmusic::WavDataStatus::cut_short;
        return data;
    }
    data.status = zelmusic::WavDataStatus::ok;
    bool slack_zero = false;
    if (form.pcm16 && form.channels != 0 && !to_the_end && walked.length % 2 == 1 && walked.length >= 3) {
        const std::uint64_t slack = walked.length % 4 == 3 ? 3 : 1;
        slack_zero = true;
        for (std::uint64_t i = walked.body + walked.length - slack; i < walked.body + walked.length; ++i) {
            slack_zero = slack_zero && file[i] == 0;
        }
    }
    if (data.strict && data.frame_bytes != 0) {
        data.frames = data.bytes / data.frame_bytes;
        data.left_over = data.bytes % data.frame_bytes;
        data.exact_samples = true;
    } else if (slack_zero) {
        const std::uint64_t samples = (data.bytes - 3) / 2;
        data.frames = samples / form.channels;
        data.left_over = samples % form.channels * 2;
        data.exact_samples = true;
    } else if (data.frame_bytes != 0) {
        data.frames = data.bytes / data.frame_bytes;
        data.left_over = data.bytes % data.frame_bytes;
    } else {
        data.status = zelmusic::WavDataStatus::no_frames;
    }
    return data;
}

void check_walk(const Bytes& file) {
    const zelmusic::WavSampleForm forms[] = {{1, 2, true}, {2, 2, true}, {1, 1, false}, {2, 3, false},
                                             {2, 4, false}, {1, 8, false}, {2, 0, false}, {0, 2, true}};
    for (const zelmusic::WavSampleForm& form : forms) {
        const zelmusic::ByteReader read = [&file](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            // The walk asks only for what lies in the file.
            ZEL_FUZZ_CHECK(offset <= file.size() && bytes.size() <= file.size() - offset);
            std::memcpy(bytes.data(), file.data() + offset, bytes.size());
            return true;
        };
        const zelmusic::WavData got = zelmusic::read_wav_data(file.size(), read, form);
        const zelmusic::WavData want = expected(file, form);
        ZEL_FUZZ_CHECK(got.status == want.status && got.chunks_in_file == want.chunks_in_file);
        if (got.status == zelmusic::WavDataStatus::not_wav) continue;
        ZEL_FUZZ_CHECK(got.length == want.length && got.available == want.available && got.strict == want.strict);
        if (got.status != zelmusic::WavDataStatus::ok) continue;
        ZEL_FUZZ_CHECK(got.bytes == want.bytes && got.frame_bytes == want.frame_bytes &&
                       got.frames == want.frames && got.left_over == want.left_over &&
                       got.exact_samples == want.exact_samples);
        // The frames and what is left over lie in the chunk.
        ZEL_FUZZ_CHECK(got.bytes <= got.available);
        if (!got.exact_samples || got.strict) ZEL_FUZZ_CHECK(got.frames * got.frame_bytes + got.left_over == got.bytes);
    }
}

// The file as zelbundle takes standard input: opened, checked, and read to its end.
void check_opened(const Bytes& file) {
    zel::PipedInput piped;
    piped.read = true;
    piped.bytes = file;
    zel::SoundFileSource source;
    source.path = "-";
    source.piped = &piped;
    const zelmusic::SoundSource sound = zel::sound_file_source(source);
    zelmusic::SoundForm form;
    if (!sound.open(form)) {
        ZEL_FUZZ_CHECK(!source.error.empty());
        return;
    }
    ZEL_FUZZ_CHECK((form.channels == 1 || form.channels == 2) && form.sample_rate > 0);
    // An entry holds far fewer frames: past that the sound is refused before it is read.
    if (form.frames > (std::uint64_t{1} << 22)) {
        sound.end();
        return;
    }
    std::vector<double> piece(4096 * form.channels);
    std::uint64_t read = 0;
    bool failed = false;
    while (read < form.frames) {
        // As packing asks: never past the frames promised.
        const std::uint64_t want = std::min<std::uint64_t>(4096, form.frames - read);
        const std::int64_t got = sound.read(std::span<double>(piece.data(), static_cast<std::size_t>(want) * form.channels));
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        ZEL_FUZZ_CHECK(static_cast<std::uint64_t>(got) <= want);
        read += static_cast<std::uint64_t>(got);
    }
    const bool ended = sound.end();
    // Refused with a message, or every frame promised.
    if (failed || !ended) {
        ZEL_FUZZ_CHECK(!source.error.empty());
    } else {
        ZEL_FUZZ_CHECK(read == form.frames);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);
    check_walk(file);
    // libsndfile's readers of the chunked formats the programs meet.
    for (const char* magic : {"RIFF", "RF64", "riff", "FORM"}) {
        if (size >= 12 && std::memcmp(data, magic, 4) == 0) check_opened(file);
    }
    return 0;
}
