// The writer against the extractor: 12-bit samples from the fuzzer's bytes, with chunks the tag
// walk steps over, packed with the codecs the fuzzer allows into a bundle of one to three
// entries, and extracted: every entry gives a WAV file whose header has the sound's rate and
// channels and 16 bits, whose samples are the samples packed, and whose bytes are the widening
// rule's. Packing never gives a payload that decodes to other bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/extractor_run.h"
#include "fuzz/fuzz_support.h"
#include "output/console.h"
#include "tests/support/expected_wav.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/sound_builder.h"

namespace {

constexpr std::uint32_t codec_numbers[] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
// Up to 9 blocks of samples: enough for blocks of every kind, cheap enough to pack often.
constexpr std::size_t max_samples = 60'000;

std::vector<std::uint16_t> make_samples(FuzzedDataProvider& data) {
    std::vector<std::uint16_t> samples;
    if (data.ConsumeBool()) {
        // The fuzzer's own samples.
        const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 4000);
        for (std::size_t i = 0; i < count && data.remaining_bytes() > 0; ++i) {
            samples.push_back(data.ConsumeIntegral<std::uint16_t>() & zel::max_packed_sample);
        }
        return samples;
    }
    // A tone with steps and noise, of a length the fuzzer picks.
    const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, max_samples);
    const unsigned step = data.ConsumeIntegralInRange<unsigned>(0, 64);
    const unsigned noise = data.ConsumeIntegralInRange<unsigned>(0, 4095);
    std::uint32_t x = data.ConsumeIntegral<std::uint32_t>();
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        const unsigned wave = static_cast<unsigned>((i * step) % 4096);
        samples.push_back(static_cast<std::uint16_t>((wave + (noise == 0 ? 0 : (x >> 16) % noise)) & 0xFFF));
    }
    return samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace zel;
    static auto encoder = std::make_unique<BlockEncoder>();
    FuzzedDataProvider data(bytes, size);

    SoundLayout layout;
    layout.sample_rate = data.ConsumeIntegral<std::uint32_t>();
    layout.channels = data.ConsumeIntegralInRange<std::uint32_t>(1, 2);
    if (data.ConsumeBool()) {
        const char* tags[] = {"REGN", "STOP", "TEXT", "JUMP"};
        layout.chunks.push_back({tags[data.ConsumeIntegralInRange(0, 3)],
                                 data.ConsumeBytes<std::uint8_t>(data.ConsumeIntegralInRange<std::size_t>(0, 40))});
    }
    const std::vector<std::uint16_t> samples = make_samples(data);
    ZEL_FUZZ_CHECK(pack_12bit(samples, layout.data));
    BuiltSound sound;
    ZEL_FUZZ_CHECK(build_sound(layout, sound) == BuildStatus::ok);

    PackOptions options;
    const unsigned allowed = data.ConsumeIntegral<std::uint16_t>();
    for (std::size_t i = 0; i < std::size(codec_numbers); ++i) {
        if (allowed >> i & 1) options.codecs.push_back(codec_numbers[i]);
    }
    if (data.ConsumeBool()) options.fallback = {0};
    PackedSound packed;
    const PackResult result = pack_sound(sound.bytes, sound.data_offset, options, *encoder, packed);
    ZEL_FUZZ_CHECK(result.status != PackStatus::mismatch && result.status != PackStatus::unknown_codec);
    if (result.status != PackStatus::ok) {
        // Only codecs that cannot carry some byte, without the plain copy to fall back on.
        ZEL_FUZZ_CHECK(result.status == PackStatus::not_carried || result.status == PackStatus::too_many_blocks);
        return 0;
    }
    ZEL_FUZZ_CHECK(packed.assembled == sound.bytes.size());

    std::vector<std::uint8_t> bundle;
    BundleWriter writer{.memory = &bundle};
    ZEL_FUZZ_CHECK(start_bundle(writer) == BundleWriteStatus::ok);
    const int entries = data.ConsumeIntegralInRange(1, 3);
    for (int e = 0; e < entries; ++e) {
        ZEL_FUZZ_CHECK(add_sound(writer, "SOUND" + std::to_string(e), "ZEL", packed) == BundleWriteStatus::ok);
    }
    ZEL_FUZZ_CHECK(finish_bundle(writer) == BundleWriteStatus::ok);

    std::map<std::string, std::vector<std::uint8_t>> files;
    InputStream stream = input_from_memory(bundle);
    Console console;
    const FileWriter keep = [&files](const std::string& name, FilePieces pieces) {
        std::vector<std::uint8_t>& file = files[name];
        for (const std::span<const std::uint8_t> piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
        return 0;
    };
    ZEL_FUZZ_CHECK(run_extraction(stream, keep, console_sink(console)) == 0);
    ZEL_FUZZ_CHECK(console.text == "ZEL music bundle has only " + std::to_string(entries) + " entries\n");
    ZEL_FUZZ_CHECK(files.size() == static_cast<std::size_t>(entries));

    const std::vector<std::uint8_t> expected =
        test::widened_12bit(sound.bytes, sound.data_offset, layout.data.size());
    for (const auto& [name, file] : files) {
        fuzz::check_wav_file(file);
        ZEL_FUZZ_CHECK(file[22] == layout.channels && file[34] == 16);
        ZEL_FUZZ_CHECK(test::le32(file, 24) == layout.sample_rate);
        ZEL_FUZZ_CHECK(test::le16(file, 32) == 2 * layout.channels);
        ZEL_FUZZ_CHECK(test::le32(file, 28) == 2 * layout.channels * layout.sample_rate);
        ZEL_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), file.begin() + 44, file.end()));
        // The samples packed, widened: (v - 2048) * 16.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::uint32_t wide = test::le16(file, 44 + 2 * i);
            ZEL_FUZZ_CHECK(((wide ^ 0x8000u) >> 4) == samples[i]);
        }
    }
    return 0;
}
