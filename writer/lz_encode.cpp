#include "writer/lz_encode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "format/lz_stream.h"

namespace zel {

namespace {

constexpr std::size_t min_match = lz_min_match;
constexpr std::size_t max_match = lz_long_max_length;
constexpr std::size_t short_max_length = lz_short_max_length;
constexpr std::size_t short_max_distance = lz_short_window;
constexpr std::size_t long_max_distance = lz_long_window;
constexpr std::int16_t no_position = -1;

// Writes a stream: control bits into the current control word, data bytes behind it. A control
// word's two bytes are set aside where the decoder will read it: the first at the start, each
// further one at the moment the 16th bit of the one before is put, which is before any data byte
// of that bit's step. So a step puts its control bits first and its data bytes after them.
struct StreamWriter {
    std::uint8_t* out;
    std::size_t size;     // bytes written so far, the reserved control words included
    std::size_t word_at;  // where the current control word goes
    unsigned word;
    unsigned bits;        // bits already in the current control word, 0 to 15
};

// Stores the full control word at its place and sets aside the next one at the current end.
void next_word(StreamWriter& w) {
    w.out[w.word_at] = static_cast<std::uint8_t>(w.word);
    w.out[w.word_at + 1] = static_cast<std::uint8_t>(w.word >> 8);
    w.word_at = w.size;
    w.size += 2;
    w.word = 0;
    w.bits = 0;
}

void put_bit(StreamWriter& w, unsigned bit) {
    w.word |= bit << w.bits;
    if (++w.bits == lz_control_bits) next_word(w);
}

void put_byte(StreamWriter& w, std::size_t value) { w.out[w.size++] = static_cast<std::uint8_t>(value); }

void put_literal(StreamWriter& w, std::uint8_t byte) {
    put_bit(w, 1);
    put_byte(w, byte);
}

// A match of `length` bytes starting `distance` bytes back, in the cheapest form that holds it:
// short (12 bits), long (18 bits), or long of length 3 (26 bits, against 27 for three literals).
// A longer match always saves more bits than a shorter one, and a nearer one at least as many as
// a farther one of the same length, so the match finder keeps the longest, nearest first.
void put_match(StreamWriter& w, std::size_t length, std::size_t distance, LzStats& stats) {
    if (length <= short_max_length && distance <= short_max_distance) {
        // 0 0 H L, then x with x - 256 = -distance.
        const std::size_t code = length - min_match;
        put_bit(w, 0);
        put_bit(w, 0);
        put_bit(w, static_cast<unsigned>(code >> 1));
        put_bit(w, static_cast<unsigned>(code & 1));
        put_byte(w, short_max_distance - distance);
        ++stats.short_matches;
        return;
    }
    // 0 1, then lo and hi: the 12 bits of 4096 - distance, and length - 3 in the low nibble of
    // hi. A low nibble of 0 needs the byte e, which must not be 0 (that would end the stream).
    const std::size_t where = long_max_distance - distance;
    put_bit(w, 0);
    put_bit(w, 1);
    put_byte(w, where & 0xFF);
    put_byte(w, (where >> 8) << 4 | (length - min_match));
    if (length == min_match) {
        put_byte(w, 1);
        ++stats.long3_matches;
    } else {
        ++stats.long_matches;
    }
}

// The end marker: 0 1, then lo, hi with low nibble 0, and e = 0. When its second bit is the
// 16th of a word, put_bit has set aside the next control word before lo, as the decoder reads it.
void put_end(StreamWriter& w) {
    put_bit(w, 0);
    put_bit(w, 1);
    put_byte(w, 0);
    put_byte(w, 0);
    put_byte(w, 0);
    w.out[w.word_at] = static_cast<std::uint8_t>(w.word);
    w.out[w.word_at + 1] = static_cast<std::uint8_t>(w.word >> 8);
}

std::size_t hash_at(const std::uint8_t* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 16 |
                            static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - lz_hash_bits);
}

struct Match {
    std::size_t length = 0;  // 0: none
    std::size_t distance = 0;
};

struct Finder {
    const std::uint8_t* data;
    std::size_t size;
    LzEncoder& tables;
};

// Enters position `pos` (which has min_match bytes) into its hash chain; returns the newest
// earlier position of that chain.
std::int16_t insert(Finder& f, std::size_t pos) {
    const std::size_t h = hash_at(f.data + pos);
    const std::int16_t newest = f.tables.head[h];
    f.tables.older[pos] = newest;
    f.tables.head[h] = static_cast<std::int16_t>(pos);
    return newest;
}

// Enters the positions `from` to `to` - 1 that a match passed over.
void insert_range(Finder& f, std::size_t from, std::size_t to) {
    if (f.size < min_match) return;
    to = std::min(to, f.size - min_match + 1);
    for (std::size_t pos = from; pos < to; ++pos) insert(f, pos);
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How many of the first `limit` bytes at `a` and `b` agree. Eight at a time where both have
// eight bytes left before `end`.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit,
                          const std::uint8_t* end) {
    std::size_t length = 0;
    while (length + 8 <= limit && b + length + 8 <= end) {
        const std::uint64_t diff = load64(a + length) ^ load64(b + length);
        if (diff != 0) {
            length += static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            return std::min(length, limit);
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// The longest match for the bytes at `pos`, the nearest among equals, within the window and the
// chain depth; `pos` itself is entered into the tables. Every position before `pos` must have
// been entered. A match may run past `pos` into the bytes it repeats, as the decoder's forward
// copy allows.
Match find_match(Finder& f, std::size_t pos) {
    Match best;
    if (f.size - pos < min_match) return best;
    const std::size_t limit = std::min(max_match, f.size - pos);
    const std::uint8_t* here = f.data + pos;
    const std::uint8_t* end = f.data + f.size;
    std::int16_t candidate = insert(f, pos);
    std::size_t need = min_match - 1;  // a candidate must agree on byte `need` to be longer
    for (unsigned depth = f.tables.chain_depth; candidate != no_position && depth > 0; --depth) {
        const std::size_t at = static_cast<std::size_t>(candidate);
        const std::size_t distance = pos - at;
        if (distance > long_max_distance) break;
        const std::uint8_t* there = f.data + at;
        candidate = f.tables.older[at];
        if (there[need] != here[need] || there[0] != here[0] || there[1] != here[1]) continue;
        const std::size_t length = common_length(there, here, limit, end);
        if (length > best.length && length >= min_match) {
            best = {length, distance};
            if (length == limit) break;
            need = length;
        }
    }
    return best;
}

}  // namespace

bool lz_encode(std::span<const std::uint8_t> input, LzEncoder& encoder,
               std::vector<std::uint8_t>& stream, LzStats* stats_out) {
    if (input.size() > block_size) {
        stream.clear();
        return false;
    }
    stream.resize(lz_encode_bound(input.size()));
    encoder.head.fill(no_position);
    LzStats stats;
    StreamWriter w{stream.data(), 2, 0, 0, 0};
    Finder f{input.data(), input.size(), encoder};

    // Greedy: the longest match at each position, else a literal. (Putting a match off by a
    // literal when the next position has a better one gained nothing on audio-like data.)
    std::size_t pos = 0;
    while (pos < input.size()) {
        const Match match = find_match(f, pos);
        if (match.length == 0) {
            put_literal(w, input[pos]);
            ++stats.literals;
            ++pos;
            continue;
        }
        put_match(w, match.length, match.distance, stats);
        insert_range(f, pos + 1, pos + match.length);
        pos += match.length;
    }
    put_end(w);
    stream.resize(w.size);
    if (stats_out != nullptr) *stats_out = stats;
    return true;
}

}  // namespace zel
