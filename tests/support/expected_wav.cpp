/*
 * Builds expected results by plain arithmetic: sample bytes go in packed and come out widened, and
 * le32 joins two le16 reads, neither of which checks bounds.
 */
#include "tests/support/expected_wav.h"

namespace zel::test {

std::string wav_name(int index) {
    std::string digits = std::to_string(index);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    return "zelmusic" + digits + ".wav";
}

std::vector<std::uint8_t> widened_12bit(const std::vector<std::uint8_t>& sound, std::size_t offset,
                                        std::size_t length) {
    auto at = [&](std::size_t i) -> unsigned { return i < sound.size() ? sound[i] : 0; };
    std::vector<std::uint8_t> out;
    // A partial last group still counts: `length` 4 gives two groups, the second reading on past
    // `length` into whatever the sound holds there.
    for (std::size_t g = 0; 3 * g < length; ++g) {
        const unsigned b0 = at(offset + 3 * g), b1 = at(offset + 3 * g + 1), b2 = at(offset + 3 * g + 2);
        for (unsigned v : {b0 + 256 * (b1 & 0x0F), b2 + 256 * (b1 >> 4)}) {
            const int sample = (static_cast<int>(v) - 2048) * 16;
            const auto bits = static_cast<std::uint16_t>(sample);
            out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
    }
    // This only ever adds zeros: 4 sample bytes push 8 and need 5 + 3 = 8, 3 push 4 and need 7,
    // none need 3.
    out.resize(4 * length / 3 + 3, 0);
    return out;
}

std::vector<std::uint8_t> widened_12bit(const std::vector<std::uint8_t>& samples) {
    return widened_12bit(samples, 0, samples.size());
}

std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | std::uint32_t{bytes[at + 1]} << 8;
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

}  // namespace zel::test
