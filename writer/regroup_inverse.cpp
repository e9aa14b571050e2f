#include "writer/regroup_inverse.h"

#include <array>
#include <cstddef>

#include "codecs/codec.h"

namespace zel {

namespace {

unsigned lo(std::uint8_t x) { return x & 0x0Fu; }
unsigned hi(std::uint8_t x) { return x >> 4; }
bool bits_within(unsigned part, unsigned whole) { return (part & ~whole) == 0; }

// Where a codec's groups of three bytes start: at byte 0 (a block that starts on a group's first
// byte), one byte before the block (on its middle byte), or at byte 1 (on its last byte).
int phase_of(GroupPhase phase) {
    switch (phase) {
        case GroupPhase::middle_byte: return 1;
        case GroupPhase::last_byte: return 2;
        default: return 0;
    }
}

// The split bytes being built: upper bytes 0 .. n - 1, then nibble bytes up to m - 1. For
// codecs 10 to 12 these are the interleaved copy, not yet the restored bytes.
struct Split {
    std::uint8_t* bytes;
    std::size_t m;
    std::size_t n;
};

void set_lo(Split& s, std::size_t i, unsigned v) {
    if (i < s.m) s.bytes[i] = static_cast<std::uint8_t>((s.bytes[i] & 0xF0u) | v);
}
void set_hi(Split& s, std::size_t i, unsigned v) {
    if (i < s.m) s.bytes[i] = static_cast<std::uint8_t>((s.bytes[i] & 0x0Fu) | v << 4);
}

// Sample j, with its 12-bit value: the upper byte, and the nibble by the codec's nibble rule.
// Codecs 6 and 12 give byte n + k's high nibble to sample 2k + 1, the others to sample 2k - 1.
// A nibble byte at m is the zero byte past the block; nothing is stored for it.
void put_sample(Split& s, int phase, std::size_t j, unsigned value) {
    s.bytes[j] = static_cast<std::uint8_t>(value >> 4);
    const unsigned nibble = value & 0x0Fu;
    if (j % 2 == 0) {
        set_lo(s, s.n + j / 2, nibble);
    } else {
        set_hi(s, s.n + (phase == 2 ? (j - 1) / 2 : (j + 1) / 2), nibble);
    }
}

// The value of sample j as the codec places it in the output, from the bytes it lands on. A
// byte past the block is not part of the output: codec 5's last top nibble for r = 0, which
// nothing decides, is taken as 0.
unsigned sample_from(std::span<const std::uint8_t> out, int phase, std::size_t j) {
    const auto at = [&](std::size_t i) -> unsigned { return i < out.size() ? out[i] : 0u; };
    const std::size_t k = j / 2;
    if (phase == 0) {  // sample 2k first, 2k + 1 second in the group at 3k
        return j % 2 == 0 ? at(3 * k) | lo(static_cast<std::uint8_t>(at(3 * k + 1))) << 8
                          : at(3 * k + 2) | hi(static_cast<std::uint8_t>(at(3 * k + 1))) << 8;
    }
    if (phase == 1) {  // sample 2k - 1 first, 2k second in the group at 3k - 1
        if (j % 2 == 0) return at(3 * k + 1) | hi(static_cast<std::uint8_t>(at(3 * k))) << 8;
        const std::size_t g = (j + 1) / 2;
        return at(3 * g - 1) | lo(static_cast<std::uint8_t>(at(3 * g))) << 8;
    }
    // sample 2k first, 2k + 1 second in the group at 3k + 1
    return j % 2 == 0 ? at(3 * k + 1) | lo(static_cast<std::uint8_t>(at(3 * k + 2))) << 8
                      : at(3 * k + 3) | hi(static_cast<std::uint8_t>(at(3 * k + 2))) << 8;
}

}  // namespace

bool regroup_can_carry(std::uint32_t codec, std::span<const std::uint8_t> o) {
    const CodecStages stages = codec_stages(codec);
    if (stages.phase == GroupPhase::none || o.size() > block_size) return false;
    const std::size_t m = o.size();
    if (m == 0) return true;
    const std::size_t r = m % 3;
    switch (stages.phase) {
        case GroupPhase::first_byte:
            if (!stages.interleaved) {  // codec 4
                if (m == 1) return o[0] == 0;
                if (r == 0) return lo(o[m - 1]) == 0 && bits_within(hi(o[m - 2]), hi(o[m - 1]));
                if (r == 1) return o[m - 1] == 0 && bits_within(hi(o[m - 3]), hi(o[m - 2]));
                return hi(o[m - 1]) == lo(o[m - 1]);
            }
            // codec 10
            if (m <= 2) return true;
            if (r == 0) return lo(o[m - 1]) == 0;
            if (r == 1) return lo(o[m - 2]) == hi(o[m - 1]);
            return true;
        case GroupPhase::middle_byte:  // codecs 5 and 11
            if (r == 0) return lo(o[m - 1]) == 0;
            if (r == 1) return hi(o[m - 1]) == 0;
            return true;
        case GroupPhase::last_byte:  // codecs 6 and 12
            if (m <= 2) return true;
            if (r == 0) return hi(o[m - 1]) == 0 && lo(o[m - 2]) == lo(o[0]);
            if (r == 1) return hi(o[m - 2]) == 0;
            return true;
        case GroupPhase::none: break;
    }
    return false;
}

bool regroup_inverse(std::uint32_t codec, std::span<const std::uint8_t> output,
                     std::span<std::uint8_t> restored) {
    if (output.size() != restored.size() || !regroup_can_carry(codec, output)) return false;
    const std::size_t m = output.size();
    if (m == 0) return true;
    const std::size_t n = 2 * m / 3;
    const std::size_t r = m % 3;
    const CodecStages stages = codec_stages(codec);
    const int phase = phase_of(stages.phase);

    std::array<std::uint8_t, block_size> copy;
    Split s{stages.interleaved ? copy.data() : restored.data(), m, n};
    for (std::size_t i = 0; i < m; ++i) s.bytes[i] = 0;

    // Codecs 6 and 12 do not place the last sample; its upper byte is moved whole instead.
    const std::size_t placed = phase == 2 ? (n == 0 ? 0 : n - 1) : n;
    for (std::size_t j = 0; j < placed; ++j) put_sample(s, phase, j, sample_from(output, phase, j));

    // The bytes each codec fills by its own rules.
    if (phase == 0) {
        if (stages.interleaved) {  // codec 10
            if (m == 1) s.bytes[0] = output[0];  // nothing stored: the restored byte stays
            // The closing fix-up ORs hi(copy[n]), a nibble no sample takes, into the last
            // group's middle byte (r = 2) or the last byte (r = 0); 0 leaves the byte alone.
            if (r == 2) set_hi(s, n, hi(output[m - 1]));
            if (r == 1 && m >= 4) s.bytes[m - 1] = output[m - 1];  // kept as restored
        }
    } else if (phase == 1) {
        set_hi(s, n, lo(output[0]));  // byte 0's low nibble: hi of the first nibble byte
    } else {
        if (m >= 2) {
            // The last sample's upper byte goes whole to the last byte; for r = 0 a placed
            // sample overwrites it there, and it repeats the one before for the differences.
            s.bytes[n - 1] = r != 0 ? output[m - 1] : s.bytes[n >= 2 ? n - 2 : 0];
        }
        s.bytes[m - 1] = output[0];  // the last byte goes whole to byte 0
    }

    if (stages.interleaved) {
        // Undo the interleave: copy[2c] came from byte c, copy[2c + 1] from byte t + c.
        const std::size_t t = m / 3;
        for (std::size_t c = 0; c < t; ++c) {
            restored[c] = copy[2 * c];
            restored[t + c] = copy[2 * c + 1];
        }
        for (std::size_t i = 2 * t; i < m; ++i) restored[i] = copy[i];
    }
    return true;
}

}  // namespace zel
