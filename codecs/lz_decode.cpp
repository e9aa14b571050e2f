#include "codecs/lz_decode.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace zel {

namespace {

// The most one step can read: a control-word reload (a step has at most four control bits, so
// at most one of them is the 16th of a word) and three parameter bytes.
constexpr std::size_t max_step_input = 2 + 3;

// The most one step can write: a long match of length 18.
constexpr std::size_t max_step_output = 18;

// The fast path takes a run of literals at once: the low one bits of the control word, short
// of its 16th bit (whose literal comes after a reload), so at most 15. It copies 16 bytes
// whatever the run's length; a match whose distance is at least 18 is copied as 18 bytes.
constexpr std::size_t max_literal_run = 15;
constexpr std::size_t run_copy = 16;
constexpr std::size_t match_copy = 18;

// The fast path runs while this much stream and buffer remain: a run and one step, and the wide
// copies, cannot pass the end of either.
constexpr std::size_t fast_input = max_literal_run + max_step_input;
constexpr std::size_t fast_output = max_literal_run + max_step_output;
static_assert(run_copy <= fast_input && run_copy <= fast_output && match_copy <= max_step_output);

// The wide copies write past the bytes they are for, at most this far past the decode's final
// length; later steps overwrite those bytes, and the end of the decode clears what is left.
constexpr std::size_t max_overshoot = std::max(run_copy, match_copy - 3);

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

// The step functions come in two forms. `checked` steps test every read against the end of the
// stream and every write against the end of the block buffer, and write exactly the bytes of
// the step. Unchecked steps run only on the fast path, where no step can overrun, and may use the
// wide copies. Either form checks a match's distance. Every read of a step comes before its
// first write, so a step that fails has written nothing.

template <bool checked>
bool read_byte(Decoder& d, unsigned& value) {
    if (checked && d.read >= d.source_size) return false;
    value = d.source[d.read++];
    return true;
}

// Takes bit 0 of the control word. A reload belongs to the taking of the 16th bit: the next
// word is read at once, before anything else of this step or the next, even if no further bit
// will ever be taken.
template <bool checked>
bool take_bit(Decoder& d, unsigned& bit) {
    bit = d.control & 1;
    d.control >>= 1;
    if (--d.bits_left == 0) {
        if (checked && d.source_size - d.read < 2) return false;
        d.control = d.source[d.read] | static_cast<std::uint32_t>(d.source[d.read + 1]) << 8;
        d.read += 2;
        d.bits_left = 16;
    }
    return true;
}

// Writes `length` bytes, each the byte `distance` places before it, one at a time going
// forward: when the distance is shorter than the length the copy reads bytes it has itself just
// written, and the run repeats.
void copy_forward(std::uint8_t* to, std::size_t distance, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) to[i] = to[i - distance];
}

template <bool checked>
Step decode_step(Decoder& d) {
    unsigned bit = 0;
    if (!take_bit<checked>(d, bit)) return Step::fault;
    if (bit == 1) {  // literal
        unsigned byte = 0;
        if (!read_byte<checked>(d, byte)) return Step::fault;
        if (checked && d.written == block_size) return Step::fault;
        d.output[d.written++] = static_cast<std::uint8_t>(byte);
        return Step::next;
    }

    if (!take_bit<checked>(d, bit)) return Step::fault;
    std::size_t length = 0;
    std::size_t distance = 0;  // the magnitude: how far before the write position the copy starts
    if (bit == 0) {  // short match: bits H and L, then x; length 3 to 6, distance x - 256
        unsigned high = 0;
        unsigned low = 0;
        unsigned x = 0;
        if (!take_bit<checked>(d, high) || !take_bit<checked>(d, low) ||
            !read_byte<checked>(d, x)) {
            return Step::fault;
        }
        length = 2 * high + low + 3;
        distance = 256 - x;
    } else {  // long match: lo, hi; length (hi mod 16) + 3, distance lo + 256 (hi div 16) - 4096
        unsigned lo = 0;
        unsigned hi = 0;
        if (!read_byte<checked>(d, lo) || !read_byte<checked>(d, hi)) return Step::fault;
        length = (hi & 0x0F) + 3;
        distance = 4096 - (lo + 256 * (hi >> 4));
        if ((hi & 0x0F) == 0) {
            // One more byte e: 0 ends the stream, whatever lo and hi hold; any other value
            // makes this a match of length 3.
            unsigned e = 0;
            if (!read_byte<checked>(d, e)) return Step::fault;
            if (e == 0) return Step::end;
        }
    }
    if (distance > d.written) return Step::fault;  // it would copy from before the output
    if (checked && block_size - d.written < length) return Step::fault;
    std::uint8_t* const to = d.output + d.written;
    if (!checked && distance >= match_copy) {
        std::memcpy(to, to - distance, match_copy);  // no overlap: the same as the forward copy
    } else {
        copy_forward(to, distance, length);
    }
    d.written += length;
    return Step::next;
}

// On the fast path: the literals whose bits are the low one bits of the control word, up to
// but not including its 16th bit; a literal on that bit is the next step's, since the reload
// comes before its byte. Bits above bits_left are 0, so the run never passes them.
void take_literal_run(Decoder& d) {
    const unsigned run = std::min(static_cast<unsigned>(std::countr_one(d.control)), d.bits_left - 1);
    std::memcpy(d.output + d.written, d.source + d.read, run_copy);
    d.written += run;
    d.read += run;
    d.control >>= run;
    d.bits_left -= run;
}

}  // namespace

BlockResult lz_decode(std::span<const std::uint8_t> compressed, BlockBuffer& block) {
    if (compressed.size() < 2) return {0, true};  // not even the first control word
    Decoder d{compressed.data(), compressed.size(), 2, block.data(), 0,
              compressed[0] | static_cast<std::uint32_t>(compressed[1]) << 8, 16};

    // The limits cost one compare per step and literal run, never one per byte: far from both
    // ends nothing can overrun, so only a match's distance is checked; near either end every
    // read and write is.
    Step step = Step::next;
    while (step == Step::next && d.source_size - d.read >= fast_input &&
           block_size - d.written >= fast_output) {
        take_literal_run(d);
        step = decode_step<false>(d);
    }
    while (step == Step::next) step = decode_step<true>(d);

    // What the wide copies wrote past the end is cleared: the buffer was zero there.
    std::memset(d.output + d.written, 0, std::min(max_overshoot, block_size - d.written));
    return {static_cast<std::int32_t>(d.written), step == Step::fault};
}

BlockResult decode_codec1(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    return lz_decode(compressed, block);
}

}  // namespace zel
