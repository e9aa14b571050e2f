#include "bench/reference_lz.h"

namespace zel::bench {

namespace {

struct State {
    const std::uint8_t* source;
    std::size_t read;
    unsigned control;
    unsigned bits_left;
};

// Bit 0 of the control word; taking the 16th bit reads the next word at once.
unsigned take_bit(State& s) {
    const unsigned bit = s.control & 1u;
    s.control >>= 1;
    if (--s.bits_left == 0) {
        s.control = s.source[s.read] | static_cast<unsigned>(s.source[s.read + 1]) << 8;
        s.read += 2;
        s.bits_left = 16;
    }
    return bit;
}

unsigned read_byte(State& s) { return s.source[s.read++]; }

}  // namespace

std::size_t reference_lz_decode(const std::uint8_t* source, std::uint8_t* out) {
    State s{source, 2, source[0] | static_cast<unsigned>(source[1]) << 8, 16};
    std::size_t written = 0;
    for (;;) {
        if (take_bit(s) == 1) {  // literal
            out[written++] = static_cast<std::uint8_t>(read_byte(s));
            continue;
        }
        unsigned length = 0;
        std::size_t distance = 0;
        if (take_bit(s) == 0) {  // short match: H, L, then x
            const unsigned high = take_bit(s);
            const unsigned low = take_bit(s);
            length = 2 * high + low + 3;
            distance = 256 - read_byte(s);
        } else {  // long match: lo, hi, and e when the low nibble of hi is 0
            const unsigned lo = read_byte(s);
            const unsigned hi = read_byte(s);
            length = (hi & 0x0Fu) + 3;
            distance = 4096 - (lo + 256 * (hi >> 4));
            if ((hi & 0x0Fu) == 0 && read_byte(s) == 0) return written;  // the end marker
        }
        for (unsigned i = 0; i < length; ++i) {
            out[written] = out[written - distance];
            ++written;
        }
    }
}

}  // namespace zel::bench
