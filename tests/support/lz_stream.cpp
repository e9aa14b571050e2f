/*
 * Writes a compressed stream and, alongside it, the bytes it decodes to. Each step function puts
 * its control bits first, then its data bytes, then extends `output` and records the step's end.
 * That order matters, because the 16th bit of a control word reserves the next word at the current
 * end of the stream. Arguments the format cannot hold abort the run.
 */
#include "tests/support/lz_stream.h"

#include <cstdio>
#include <cstdlib>

namespace zel::test {

namespace {

// A step that the format cannot express is a mistake in the test that asks for it.
void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "lz_stream: %s\n", what);
    std::abort();
}

// The source index is taken afresh for each byte, so a match may overlap itself: after "AB",
// distance 2 and length 5 append "ABABA".
void copy_forward(LzStream& stream, unsigned length, unsigned distance) {
    require(distance >= 1 && distance <= stream.output.size(), "a match from before the output");
    for (unsigned i = 0; i < length; ++i) {
        stream.output.push_back(stream.output[stream.output.size() - distance]);
    }
}

}  // namespace

void put_bit(LzStream& stream, unsigned bit) {
    std::uint8_t& byte = stream.bytes[stream.word + stream.bits_used / 8];
    byte = static_cast<std::uint8_t>(byte | (bit & 1u) << (stream.bits_used % 8));
    // Reserving the word here puts it ahead of the current step's data: in a run of literals, the
    // 16th bit places it at bytes 17-18 and the 16th literal at 19.
    if (++stream.bits_used == 16) {
        stream.word = stream.bytes.size();
        stream.bytes.insert(stream.bytes.end(), {0, 0});
        stream.bits_used = 0;
    }
}

void put_byte(LzStream& stream, unsigned byte) { stream.bytes.push_back(static_cast<std::uint8_t>(byte)); }

void end_step(LzStream& stream) { stream.steps.push_back({stream.bytes.size(), stream.output.size()}); }

void put_literal(LzStream& stream, unsigned byte) {
    put_bit(stream, 1);
    put_byte(stream, byte);
    stream.output.push_back(static_cast<std::uint8_t>(byte));
    end_step(stream);
}

void put_short_match(LzStream& stream, unsigned length, unsigned distance) {
    require(length >= 3 && length <= 6 && distance >= 1 && distance <= 256, "no short match");
    put_bit(stream, 0);
    put_bit(stream, 0);
    put_bit(stream, (length - 3) >> 1);  // H
    put_bit(stream, (length - 3) & 1);   // L
    put_byte(stream, 256 - distance);    // x: distance x - 256
    copy_forward(stream, length, distance);
    end_step(stream);
}

void put_long_match(LzStream& stream, unsigned length, unsigned distance, unsigned e) {
    require(length >= 3 && length <= 18 && distance >= 1 && distance <= 4096, "no long match");
    // Masked because put_byte keeps only the low 8 bits, so an `e` of 256 would be stored as 0.
    require(length != 3 || (e & 0xFF) != 0, "e = 0 would end the stream");
    // Distance 300 gives 3796 = 0xED4: lo is 0xD4, and with length 10 the second byte is 0xE7.
    const unsigned place = 4096 - distance;  // lo + 256 * hi(hi)
    put_bit(stream, 0);
    put_bit(stream, 1);
    put_byte(stream, place & 0xFF);
    put_byte(stream, (place >> 8) << 4 | (length - 3));
    if (length == 3) put_byte(stream, e);
    copy_forward(stream, length, distance);
    end_step(stream);
}

void put_match(LzStream& stream, unsigned length, unsigned distance, unsigned e) {
    if (length <= 6 && distance <= 256) {
        put_short_match(stream, length, distance);
    } else {
        put_long_match(stream, length, distance, e);
    }
}

// Clearing the low nibble of `hi` gives the length code 3, the only one followed by a third byte,
// whose 0 marks the end.
void put_end(LzStream& stream, unsigned lo, unsigned hi) {
    put_bit(stream, 0);
    put_bit(stream, 1);
    put_byte(stream, lo);
    put_byte(stream, hi & 0xF0);
    put_byte(stream, 0);
    end_step(stream);
}

std::vector<std::uint8_t> literal_stream(const std::vector<std::uint8_t>& bytes) {
    LzStream stream;
    for (std::uint8_t byte : bytes) put_literal(stream, byte);
    put_end(stream);
    return stream.bytes;
}

}  // namespace zel::test
