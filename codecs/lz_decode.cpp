#include "codecs/lz_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "format/lz_stream.h"

namespace zel {

namespace {

// The fast path goes round by round. A round takes a run of literals, those whose bits are the
// low one bits of the control word up to its 16th bit, at most 15; then the 16th bit's literal,
// when the run reached it and it is one (the reload, then its byte), or else one match. It copies
// the run's literals as 16 bytes, whatever their number.
constexpr std::size_t max_run = lz_control_bits - 1;
constexpr std::size_t run_copy = 16;
static_assert(run_copy >= max_run);
// The 16th bit's literal reads the next word and its byte.
constexpr std::size_t last_literal_input = 2 + 1;
// A control word of 16 literals, which a round takes whole: 15 literals, the next word, the 16th.
constexpr std::uint32_t all_literals = (1u << lz_control_bits) - 1;
constexpr std::size_t literal_word_input = max_run + last_literal_input;

// A match reads a reload at most (its at most four control bits hold at most one 16th bit),
// then its data bytes (x, or lo and hi and perhaps e) as one 4-byte number.
constexpr std::size_t match_read = 2 + 4;
static_assert(match_read >= 2 + 3);

// A match is copied as 8 bytes, or 24 when it is longer than 8.
constexpr std::size_t match_chunk = 8;
constexpr std::size_t match_copy = 3 * match_chunk;
static_assert(match_copy >= lz_long_max_length);

// From where it starts, a round reads at most round_input bytes of the stream and moves the read
// position no further; it writes at most round_write bytes of the block buffer and moves the
// write position at most round_output. So `n` rounds stay inside the stream and the buffer when
// n round_input bytes of stream remain, and (n - 1) round_output + round_write of buffer.
constexpr std::size_t round_input = max_run + std::max(last_literal_input, match_read);
static_assert(run_copy <= round_input && literal_word_input <= round_input);
constexpr std::size_t round_output = max_run + lz_long_max_length;
constexpr std::size_t round_write = std::max(run_copy, max_run + match_copy);
// A round of literals alone moves the write position max_run + 1 at most (a word of 16 literals).
static_assert(max_run + 1 <= round_output && round_output <= round_write);

std::size_t safe_rounds(std::size_t input_left, std::size_t output_left) {
    if (output_left < round_write) return 0;
    return std::min(input_left / round_input, (output_left - round_write) / round_output + 1);
}

// The wide copies write past the bytes they are for, at most this far past the decode's final
// length: a run copies 16 bytes for at least 1 (a run of none is only the 16th bit's literal), a
// match 8 for at least 3, or 24 for at least 9. Later steps overwrite those bytes, and the end of
// the decode clears what is left.
constexpr std::size_t max_overshoot =
    std::max({run_copy - 1, match_chunk - lz_min_match, match_copy - (match_chunk + 1)});

// The decoder's state during one call.
struct Decoder {
    const std::uint8_t* source;
    std::size_t source_size;
    std::size_t read;  // the next byte of the stream to read
    std::uint8_t* output;
    std::size_t written;     // the bytes produced so far; the next byte to write
    std::uint32_t control;   // the current control word, shifted right once per bit taken
    unsigned bits_left;      // bits of the current control word not yet taken, 16 down to 1
};

enum class Step { next, end, fault };

// The checked form of a step, for the ends of the stream and of the block buffer: it tests
// every read against the end of the stream and every write against the end of the block
// buffer, and writes exactly the bytes of the step. Every read of a step comes before its first
// write, so a step that fails has written nothing.

bool read_byte(Decoder& d, unsigned& value) {
    if (d.read >= d.source_size) return false;
    value = d.source[d.read++];
    return true;
}

// Takes bit 0 of the control word. A reload belongs to the taking of the 16th bit: the next
// word is read at once, before anything else of this step or the next, even if no further bit
// will ever be taken.
bool take_bit(Decoder& d, unsigned& bit) {
    bit = d.control & 1;
    d.control >>= 1;
    if (--d.bits_left == 0) {
        if (d.source_size - d.read < 2) return false;
        d.control = d.source[d.read] | static_cast<std::uint32_t>(d.source[d.read + 1]) << 8;
        d.read += 2;
        d.bits_left = lz_control_bits;
    }
    return true;
}

// Writes `length` bytes, each the byte `distance` places before it, one at a time going
// forward: when the distance is shorter than the length the copy reads bytes it has itself just
// written, and the run repeats.
void copy_forward(std::uint8_t* to, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = to - distance;
    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
}

Step decode_step(Decoder& d) {
    unsigned bit = 0;
    if (!take_bit(d, bit)) return Step::fault;
    if (bit == 1) {  // literal
        unsigned byte = 0;
        if (!read_byte(d, byte)) return Step::fault;
        if (d.written == block_size) return Step::fault;
        d.output[d.written++] = static_cast<std::uint8_t>(byte);
        return Step::next;
    }

    if (!take_bit(d, bit)) return Step::fault;
    std::size_t length = 0;
    std::size_t distance = 0;  // the magnitude: how far before the write position the copy starts
    if (bit == 0) {  // short match: bits H and L, then x; length 3 to 6, distance x - 256
        unsigned high = 0;
        unsigned low = 0;
        unsigned x = 0;
        if (!take_bit(d, high) || !take_bit(d, low) || !read_byte(d, x)) return Step::fault;
        length = 2 * high + low + lz_min_match;
        distance = lz_short_window - x;
    } else {  // long match: lo, hi; length (hi mod 16) + 3, distance lo + 256 (hi div 16) - 4096
        unsigned lo = 0;
        unsigned hi = 0;
        if (!read_byte(d, lo) || !read_byte(d, hi)) return Step::fault;
        length = (hi & 0x0F) + lz_min_match;
        distance = lz_long_window - (lo + 256 * (hi >> 4));
        if ((hi & 0x0F) == 0) {
            // One more byte e: 0 ends the stream, whatever lo and hi hold; any other value
            // makes this a match of length 3.
            unsigned e = 0;
            if (!read_byte(d, e)) return Step::fault;
            if (e == 0) return Step::end;
        }
    }
    if (distance > d.written) return Step::fault;  // it would copy from before the output
    if (block_size - d.written < length) return Step::fault;
    copy_forward(d.output + d.written, distance, length);
    d.written += length;
    return Step::next;
}

// The fast path reads and writes 8 bytes at a time as 64-bit numbers, byte 0 lowest.
constexpr bool wide_copies = std::endian::native == std::endian::little;
// Its bit tricks (the marker of the 16th bit, a new word as bits 0 to 15) are for words of 16.
static_assert(lz_control_bits == 16);

std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void store64(std::uint8_t* at, std::uint64_t value) { std::memcpy(at, &value, sizeof value); }

// A match's first 8 bytes, for any distance. From 8 on they are the 8 bytes that lie `distance`
// back, none of them written by this match. Below 8 the match repeats its first `distance`
// bytes, as the forward copy does: they are kept (the mask) and laid side by side across the 8
// bytes (the multiplier, a 1 every `distance` bytes; the copies do not overlap, so nothing
// carries). Indexed by min(distance, 8).
struct Patterns {
    std::uint64_t mask[9];
    std::uint64_t repeat[9];
};
constexpr Patterns patterns = {
    {0, 0xFF, 0xFFFF, 0xFF'FFFF, 0xFFFF'FFFF, 0xFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF, 0xFF'FFFF'FFFF'FFFF,
     ~std::uint64_t{0}},
    {0, 0x0101'0101'0101'0101, 0x0001'0001'0001'0001, 0x0001'0000'0100'0001, 0x0000'0001'0000'0001,
     0x0000'0100'0000'0001, 0x0001'0000'0000'0001, 0x0100'0000'0000'0001, 1},
};
// For a distance below 8: the smallest multiple of it that is at least 8. The bytes that far back
// hold the same pattern and are all written once the first 8 are.
constexpr std::size_t pattern_step[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// What a match's code says, looked up in one table by its hi byte (meant for a long match) and
// the step's bits 1 to 3: the kind, and H and L (meant for a short one). A short match has
// length 3 + 2H + L and distance 256 less x; a long one length (hi mod 16) + 3 and distance
// 4096 - 256 (hi div 16) less lo, followed by the byte e when hi mod 16 is 0. An entry holds the
// length in its low byte and from bit 16 the distance before the byte x or lo is taken off. A
// code that e follows has code_e_distance added to that distance, which makes it longer than any
// output, so that the one test of a match's distance against the output also finds those codes.
constexpr std::uint32_t code_length = 0xFF;
constexpr unsigned code_distance_shift = 16;
constexpr std::uint32_t code_e_distance = 1u << 15;
// Every real distance lies below code_e_distance, every one it is added to above the output, and
// the sum still fits the entry.
static_assert(lz_long_window < code_e_distance && block_size < code_e_distance);
static_assert(((lz_long_window + code_e_distance) >> (32 - code_distance_shift)) == 0);

constexpr std::uint32_t match_code(std::size_t length, std::size_t distance_base, bool has_e) {
    return static_cast<std::uint32_t>(length | (distance_base + (has_e ? code_e_distance : 0))
                                                   << code_distance_shift);
}

constexpr std::array<std::uint32_t, 256 * 8> make_match_codes() {
    std::array<std::uint32_t, 256 * 8> codes{};
    for (std::size_t hi = 0; hi < 256; ++hi) {
        for (std::size_t step_bits = 0; step_bits < 8; ++step_bits) {  // kind, H, L
            const std::size_t h = step_bits >> 1 & 1;
            const std::size_t l = step_bits >> 2 & 1;
            codes[hi * 8 + step_bits] =
                (step_bits & 1) != 0
                    ? match_code((hi & 0x0F) + lz_min_match, lz_long_window - 256 * (hi >> 4),
                                 (hi & 0x0F) == 0)
                    : match_code(lz_min_match + 2 * h + l, lz_short_window, false);
        }
    }
    return codes;
}
constexpr std::array<std::uint32_t, 256 * 8> match_codes = make_match_codes();
static_assert(lz_long_max_length <= code_length);

std::uint32_t load16(const std::uint8_t* at) { return static_cast<std::uint32_t>(at[0] | at[1] << 8); }

std::uint32_t load32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Copies a match of 3 to 18 bytes wide; the bytes are those of copy_forward. The bytes past
// `length` are left with other values, for later steps to overwrite.
void copy_match(std::uint8_t* to, std::size_t distance, std::size_t length) {
    const std::size_t kind = std::min<std::size_t>(distance, match_chunk);
    const std::uint64_t first = load64(to - distance);
    store64(to, (first & patterns.mask[kind]) * patterns.repeat[kind]);
    if (length > match_chunk) {
        // Each further chunk repeats the bytes `step` back, a multiple of the distance at least 8
        // long, so the chunk before it has already written every byte it reads.
        const std::size_t step = distance >= match_chunk ? distance : pattern_step[distance];
        store64(to + match_chunk, load64(to + match_chunk - step));
        store64(to + 2 * match_chunk, load64(to + 2 * match_chunk - step));
    }
}

// Decodes rounds while they cannot reach the end of the stream or of the block buffer, so no
// read or write needs a check; only a match's distance does. Returns `next` when it stops short
// of either end, with the state left for the checked steps.
//
// A step's control bits all come before its data bytes, so when the word runs out within them,
// the next word is the two bytes at the read position: the step reads its bits from the current
// word and that one together, and only when it took the current word's last bit does it move the
// read position past the new word. That is where the bit-at-a-time decoder reloads too.
Step decode_fast(Decoder& d) {
    const std::uint8_t* in = d.source + d.read;
    const std::uint8_t* const in_end = d.source + d.source_size;
    std::uint8_t* const first = d.output;
    std::size_t written = d.written;  // the bytes written so far, the distance's limit
    // The control word as two numbers: its bits, of which only those below the marker count
    // (above it there may be bits of a later word), and the marker, the bit of the word's 16th
    // bit: 1 << (bits_left - 1).
    std::uint32_t control = d.control;
    std::uint32_t last_bit = 1u << (d.bits_left - 1);
    Step step = Step::next;

    while (step == Step::next) {
        std::size_t rounds = safe_rounds(static_cast<std::size_t>(in_end - in), block_size - written);
        if (rounds == 0) break;
        for (; rounds != 0; --rounds) {
            if ((control & 1) != 0) {
                // Literals: those whose bits are the low one bits of the control word, up to but
                // not including its 16th bit, which the marker stops the count at.
                const std::size_t run = static_cast<std::size_t>(std::countr_zero(~control | last_bit));
                std::memcpy(first + written, in, run_copy);
                written += run;
                in += run;
                control >>= run;
                last_bit >>= run;
                if ((control & 1) != 0) [[unlikely]] {
                    // The run stopped at the marker and the 16th bit is a literal: the new word,
                    // then its byte.
                    control = load16(in);
                    last_bit = 1u << 15;
                    first[written] = in[2];
                    ++written;
                    in += last_literal_input;
                    // Words of 16 literals, one a round: 15 literals, the next word, then the
                    // 16th literal. Only the word's own bits decide whether the next round is
                    // one too, so the rounds of a long run of literals do not wait on each other.
                    while (control == all_literals && rounds > 1) {
                        --rounds;
                        std::memcpy(first + written, in, run_copy);
                        control = load16(in + max_run);
                        first[written + max_run] = in[max_run + 2];
                        written += max_run + 1;
                        in += literal_word_input;
                    }
                    continue;
                }
                // The run stopped at a match, which the round takes too.
            }

            // A match: 0 0 H L for a short one, 0 1 for a long one.
            std::uint32_t bits = control;
            const std::uint32_t kind = control & 2;  // 2 for a long match
            std::uint32_t is_long = kind >> 1;
            const std::uint32_t kept = last_bit >> (4 - kind);
            if (kept != 0) [[likely]] {
                // The step's bits all come from the word and none of them is its 16th: the marker
                // stands above them. (With the marker at bit 0, bit 1 is not the word's and the
                // kind read from it is wrong, but then nothing is kept whatever the kind.) Bits 2
                // and 3 of a long match are not its own; its table entries do not look at them.
                control >>= 4 - kind;
                last_bit = kept;
            } else {
                // The step takes the word's 16th bit. Its bits: what is left of the current word
                // (its bits up to the marker), then the next word, which stands at the read
                // position.
                const std::uint32_t next = load16(in);
                bits = (control & (2 * last_bit - 1)) | next * (2 * last_bit);
                is_long = bits >> 1 & 1;
                const unsigned taken = 4 - 2 * is_long;
                control = bits >> taken;  // above the marker: bits of the next word, never counted
                last_bit = (last_bit << 16) >> taken;
                in += 2;
            }
            // Short: x, length 3 + 2H + L, distance 256 - x. Long: lo and hi, length
            // (hi mod 16) + 3, distance 4096 - lo - 256 (hi div 16). Looked up, not branched on:
            // which kind comes next is as good as random.
            const std::uint32_t data = load32(in);
            const std::uint32_t code = match_codes[(data >> 8 & 0xFF) * 8 | (bits >> 1 & 7)];
            const std::size_t length = code & code_length;
            std::size_t distance = (code >> code_distance_shift) - (data & 0xFF);
            in += 1 + is_long;
            if (distance > written) [[unlikely]] {
                if (distance < code_e_distance) {  // before the output
                    step = Step::fault;
                    break;
                }
                // e: 0 is the end marker, whatever the distance, else a match of length 3
                if (*in++ == 0) {
                    step = Step::end;
                    break;
                }
                distance -= code_e_distance;
                if (distance > written) {
                    step = Step::fault;
                    break;
                }
            }
            copy_match(first + written, distance, length);
            written += length;
        }
    }
    const unsigned bits_left = static_cast<unsigned>(std::countr_zero(last_bit)) + 1;
    d.read = static_cast<std::size_t>(in - d.source);
    d.written = written;
    d.control = control & (2 * last_bit - 1);
    d.bits_left = bits_left;
    return step;
}

}  // namespace

BlockResult lz_decode(std::span<const std::uint8_t> compressed,
                      std::span<std::uint8_t, block_size> output) {
    if (compressed.size() < 2) return {0, true};  // not even the first control word
    Decoder d{compressed.data(), compressed.size(), 2, output.data(), 0,
              compressed[0] | static_cast<std::uint32_t>(compressed[1]) << 8, lz_control_bits};

    // The limits cost one compare per round of the fast path, never one per byte: far from both
    // ends nothing can overrun, so only a match's distance is checked; near either end every
    // read and write is.
    Step step = wide_copies ? decode_fast(d) : Step::next;
    while (step == Step::next) step = decode_step(d);

    // What the wide copies wrote past the end is cleared: a block buffer was zero there.
    std::memset(d.output + d.written, 0, std::min(max_overshoot, block_size - d.written));
    return {static_cast<std::int32_t>(d.written), step == Step::fault};
}

}  // namespace zel
