#include "tests/support/reference_codecs.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace zel::test {

namespace {

constexpr std::size_t block_bytes = reference_block_size;

unsigned lo(unsigned byte) { return byte & 0x0Fu; }
unsigned hi(unsigned byte) { return byte >> 4; }

// The decoder's state; a step works on a copy and is kept only when it completes.
struct LzState {
    std::size_t read = 2;
    std::uint32_t word = 0;
    unsigned bits_left = 16;
    bool ok = true;
};

unsigned take_bit(LzState& s, std::span<const std::uint8_t> in) {
    const unsigned bit = s.word & 1u;
    s.word >>= 1;
    if (--s.bits_left == 0) {
        if (s.read + 2 > in.size()) {
            s.ok = false;
        } else {
            s.word = in[s.read] | static_cast<std::uint32_t>(in[s.read + 1]) << 8;
            s.read += 2;
            s.bits_left = 16;
        }
    }
    return bit;
}

unsigned take_byte(LzState& s, std::span<const std::uint8_t> in) {
    if (!s.ok || s.read >= in.size()) {
        s.ok = false;
        return 0;
    }
    return in[s.read++];
}

void running_sum(std::vector<std::uint8_t>& b, std::int32_t start, std::int32_t length) {
    for (std::int32_t i = start; i < length; ++i) {
        const auto at = static_cast<std::size_t>(i);
        b[at] = static_cast<std::uint8_t>(b[at] + b[at - 1]);
    }
}

// A store into the output area; bytes at m or beyond are not part of it.
void put(std::vector<std::uint8_t>& out, long at, unsigned value, bool keep_past_end = false) {
    if (at < 0) return;
    const auto index = static_cast<std::size_t>(at);
    if (!keep_past_end && index >= out.size()) return;
    out.at(index) = static_cast<std::uint8_t>(value);
}

unsigned get(const std::vector<std::uint8_t>& out, long at) { return out.at(static_cast<std::size_t>(at)); }

// Sample V with upper byte u as the first or the second sample of the group at g.
void place_first(std::vector<std::uint8_t>& out, long g, unsigned u, unsigned l, bool keep) {
    const unsigned v = 16 * u + l;
    put(out, g, v & 0xFF, keep);
    put(out, g + 1, v >> 8, keep);
}

void place_second(std::vector<std::uint8_t>& out, long g, unsigned u, unsigned l, bool keep) {
    const unsigned v = 16 * u + l;
    if (g + 1 >= 0 && (keep || static_cast<std::size_t>(g + 1) < out.size())) {
        put(out, g + 1, get(out, g + 1) | 16 * hi(u), keep);
    }
    put(out, g + 2, v & 0xFF, keep);
}

// The regrouping of codecs 4 to 6 (source B) and 10 to 12 (source C), by where the groups
// start: 0 at a group's first byte, 1 at its middle byte, 2 at its last byte. `source` holds
// m bytes and one more that is zero. `out` is what is stored into, and `fix_from` the byte whose
// high nibble the closing fix-up takes (group start only).
void regroup(int family, const std::vector<std::uint8_t>& source, std::size_t m,
             std::vector<std::uint8_t>& out, bool keep_past_end, unsigned fix_from) {
    const std::size_t n = 8 * m / 12;
    auto upper = [&](std::size_t j) -> unsigned { return source[j]; };
    auto nibble = [&](std::size_t j) -> unsigned {
        if (family == 2) return j % 2 == 0 ? lo(source[n + j / 2]) : hi(source[n + (j - 1) / 2]);
        return j % 2 == 0 ? lo(source[n + j / 2]) : hi(source[n + (j + 1) / 2]);
    };
    if (family == 0) {
        for (std::size_t j = 0; j < n; ++j) {
            const long g = static_cast<long>(3 * (j / 2));
            if (j % 2 == 0) place_first(out, g, upper(j), nibble(j), keep_past_end);
            else place_second(out, g, upper(j), nibble(j), keep_past_end);
        }
        if (n >= 1) {
            const long at = static_cast<long>((3 * n - 3) / 2 + 1);
            put(out, at, get(out, at) | (fix_from & 0xF0u), keep_past_end);
        }
    } else if (family == 1) {
        if (m >= 1) put(out, 0, hi(source[n]), keep_past_end);
        for (std::size_t j = 0; j < n; ++j) {
            // Sample 2k - 1 is the first and sample 2k the second of the group at 3k - 1.
            const std::size_t k = (j + 1) / 2;
            const long g = 3 * static_cast<long>(k) - 1;
            if (j % 2 == 1) place_first(out, g, upper(j), nibble(j), keep_past_end);
            else place_second(out, g, upper(j), nibble(j), keep_past_end);
        }
    } else {
        if (m >= 1) put(out, 0, source[m - 1], keep_past_end);
        if (n >= 1) put(out, static_cast<long>(m) - 1, source[n - 1], keep_past_end);
        for (std::size_t j = 0; j + 1 < n; ++j) {
            const long g = static_cast<long>(3 * (j / 2) + 1);
            if (j % 2 == 0) place_first(out, g, upper(j), nibble(j), keep_past_end);
            else place_second(out, g, upper(j), nibble(j), keep_past_end);
        }
    }
}

}  // namespace

ReferenceResult reference_lz_decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> block) {
    if (block.size() < block_bytes) {
        std::fprintf(stderr, "reference_lz_decode: a block buffer of %zu bytes\n", block.size());
        std::abort();
    }
    ReferenceResult result;
    if (in.size() < 2) {
        result.corrupt = true;
        return result;
    }
    LzState state;
    state.word = in[0] | static_cast<std::uint32_t>(in[1]) << 8;
    std::size_t written = 0;
    for (;;) {
        LzState s = state;
        std::size_t length = 0;
        std::size_t distance = 0;
        if (take_bit(s, in) == 1) {
            const unsigned byte = take_byte(s, in);
            if (!s.ok || written + 1 > block_bytes) break;
            block[written++] = static_cast<std::uint8_t>(byte);
            state = s;
            continue;
        }
        if (!s.ok) break;
        if (take_bit(s, in) == 0) {
            if (!s.ok) break;
            const unsigned h = take_bit(s, in);
            if (!s.ok) break;
            const unsigned l = take_bit(s, in);
            if (!s.ok) break;
            const unsigned x = take_byte(s, in);
            length = 2 * h + l + 3;
            distance = 256 - x;
        } else {
            if (!s.ok) break;
            const unsigned low = take_byte(s, in);
            const unsigned high = take_byte(s, in);
            length = (high % 16) + 3;
            distance = 4096 - (low + 256 * (high / 16));
            if (high % 16 == 0) {
                const unsigned e = take_byte(s, in);
                if (s.ok && e == 0) {
                    result.length = static_cast<std::int32_t>(written);
                    return result;
                }
            }
        }
        if (!s.ok || distance > written || written + length > block_bytes) break;
        for (std::size_t i = 0; i < length; ++i, ++written) block[written] = block[written - distance];
        state = s;
    }
    result.length = static_cast<std::int32_t>(written);
    result.corrupt = true;
    return result;
}

ReferenceBlock reference_lz_decode(std::span<const std::uint8_t> in) {
    ReferenceBlock result;
    result.block.assign(block_bytes, 0);
    const ReferenceResult decoded = reference_lz_decode(in, result.block);
    result.length = decoded.length;
    result.corrupt = decoded.corrupt;
    return result;
}

ReferenceBlock reference_codec(std::uint32_t codec, std::span<const std::uint8_t> compressed) {
    ReferenceBlock result = reference_lz_decode(compressed);
    std::vector<std::uint8_t>& b = result.block;
    const std::int32_t m = result.length;
    const auto size = static_cast<std::size_t>(m);
    if (codec == 1) return result;
    if (codec == 2) {
        running_sum(b, 1, m);
        return result;
    }
    running_sum(b, 2, m);
    running_sum(b, 1, m);
    if (codec == 3) return result;

    if (codec >= 4 && codec <= 6) {
        // The output area starts as m zero bytes and then replaces the restored bytes.
        std::vector<std::uint8_t> source(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
        source.push_back(0);  // B[m], the zero byte after them
        std::vector<std::uint8_t> out(size, 0);
        const std::size_t n = 8 * size / 12;
        regroup(static_cast<int>(codec - 4), source, size, out, false, n >= 1 ? source[n - 1] : 0);
        for (std::size_t i = 0; i < size; ++i) b[i] = out[i];
        return result;
    }

    // Codecs 10 to 12: the interleaved copy C, with the byte past it zero, and stores in place.
    std::vector<std::uint8_t> copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
    const std::size_t t = size / 3;
    for (std::size_t c = 0; c < t; ++c) {
        copy[2 * c] = b[c];
        copy[2 * c + 1] = b[t + c];
    }
    copy.push_back(0);
    const std::size_t n = 8 * size / 12;
    std::vector<std::uint8_t> in_place(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
    in_place.resize(size + 1, 0);  // codec 11 may store byte m
    regroup(static_cast<int>(codec - 10), copy, size, in_place, true, n >= 1 ? copy[n] : 0);
    for (std::size_t i = 0; i < size + 1 && i < block_bytes; ++i) b[i] = in_place[i];
    return result;
}

}  // namespace zel::test
