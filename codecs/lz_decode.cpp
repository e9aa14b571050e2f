#include "codecs/lz_decode.h"

#include <cstddef>
#include <cstring>

namespace zel {

namespace {

// The most one step can read: a control-word reload (a step has at most four control bits, so
// at most one of them is the 16th of a word) and three parameter bytes.
constexpr std::size_t max_step_input = 2 + 3;

// The most one step can write: a long match of length 18.
constexpr std::size_t max_step_output = 18;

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
// stream and every write against the end of the block buffer; unchecked steps are only run while
// max_step_input bytes of stream and max_step_output bytes of buffer remain, so no step can
// overrun. A failed read comes before the step writes anything, so a failed step leaves no trace.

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

// Writes `length` bytes, each the byte `distance` places before it. The copy means a forward
// walk, one byte at a time, so a run shorter than its distance repeats; when source and
// destination do not overlap, one block copy gives the same bytes.
void copy_match(std::uint8_t* to, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = to - distance;
    if (distance >= length) {
        std::memcpy(to, from, length);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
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
    copy_match(d.output + d.written, distance, length);
    d.written += length;
    return Step::next;
}

}  // namespace

BlockResult lz_decode(std::span<const std::uint8_t> compressed, BlockBuffer& block) {
    if (compressed.size() < 2) return {0, true};  // not even the first control word
    Decoder d{compressed.data(), compressed.size(), 2, block.data(), 0,
              compressed[0] | static_cast<std::uint32_t>(compressed[1]) << 8, 16};

    // One compare per step, not per byte: far from both ends no step can overrun, so only the
    // match distance is checked; near either end every read and write is.
    Step step = Step::next;
    while (step == Step::next && d.source_size - d.read >= max_step_input &&
           block_size - d.written >= max_step_output) {
        step = decode_step<false>(d);
    }
    while (step == Step::next) step = decode_step<true>(d);
    return {static_cast<std::int32_t>(d.written), step == Step::fault};
}

BlockResult decode_codec1(std::span<const std::uint8_t> compressed, BlockBuffer& block,
                          CodecScratch&) {
    return lz_decode(compressed, block);
}

}  // namespace zel
