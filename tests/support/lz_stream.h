// Streams of the block decompressor's format, written step by step for the tests, the fuzz seeds
// and the benchmarks. This is a statement of the format of its own, kept apart from the bundle
// writer's compressor (writer/lz_encode), so that each can be held against the other.
//
// Each control word stands where the decoder reads it: the first at stream bytes 0-1, each
// further one wherever the stream is when the 16th bit of the word before is put (the decoder
// reloads as it takes that bit, before the data bytes of the step that owns it). The stream
// also keeps what it decodes to, each match copied forward one byte at a time, and where each
// step ends, so that a test can cut it at a step boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel::test {

// The end of one step: the stream bytes that the decoder has read after it (a control word
// reloaded by its last bit included) and the output bytes written by then.
struct StepEnd {
    std::size_t stream_end = 0;
    std::size_t produced = 0;
};

struct LzStream {
    std::vector<std::uint8_t> bytes{0, 0};
    std::size_t word = 0;      // where the control word being filled stands
    unsigned bits_used = 0;    // its bits put so far
    std::vector<std::uint8_t> output;    // what the stream decodes to
    std::vector<StepEnd> steps{{2, 0}};  // the first control word comes before any step
};

// Raw pieces, for streams that break the format (a match from before the output, a step cut
// short): one control bit, one data byte, and the end of a step made of them. They do not touch
// `output`.
void put_bit(LzStream& stream, unsigned bit);
void put_byte(LzStream& stream, unsigned byte);
void end_step(LzStream& stream);

// Control bit 1, then the byte.
void put_literal(LzStream& stream, unsigned byte);

// Control bits 0 0, H, L, then x: `length` 3 to 6, `distance` 1 to 256 back.
void put_short_match(LzStream& stream, unsigned length, unsigned distance);

// Control bits 0 1, then lo, hi: `length` 3 to 18, `distance` 1 to 4096 back. A match of length
// 3 has lo(hi) = 0 and a third byte `e`, which must not be 0 (that is the end marker).
void put_long_match(LzStream& stream, unsigned length, unsigned distance, unsigned e = 1);

// The short form where it reaches (length up to 6, distance up to 256), else the long one.
void put_match(LzStream& stream, unsigned length, unsigned distance, unsigned e = 1);

// Control bits 0 1, then lo, hi & 0xF0 and e = 0.
void put_end(LzStream& stream, unsigned lo = 0, unsigned hi = 0);

// The stream of `bytes` as literals alone, ended by the usual end marker.
std::vector<std::uint8_t> literal_stream(const std::vector<std::uint8_t>& bytes);

}  // namespace zel::test
