/*
 * Builds RIFF/WAVE bytes in memory by appending little-endian numbers and byte strings to a
 * growing vector. The chunk writer joins tag, size and body, and the whole-file builders nest its
 * result: one derives the sizes from the content, the other takes them from the caller, so that a
 * header can contradict the data after it. One helper instead has sox make a file and then damages
 * its bytes.
 */
#include "tests/support/wav_builder.h"

#include <cstdlib>

#include "tests/support/run_program.h"

namespace zel::test {

void put_le(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void set_le(Bytes& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes riff_chunk(const std::string& tag, const Bytes& body) {
    Bytes out = bytes_of(tag);
    put_le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    // The pad is not counted in the length field: a 3-byte body gives length 3 and 12 bytes in
    // all.
    if (body.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes fmt_body(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t format) {
    Bytes body;
    put_le(body, format, 2);
    put_le(body, channels, 2);
    put_le(body, rate, 4);
    // Bytes per second: 22050 Hz, 2 channels and 16 bits give 705600 / 8 = 88200.
    put_le(body, rate * channels * bits / 8, 4);
    put_le(body, channels * bits / 8, 2);
    put_le(body, bits, 2);
    return body;
}

Bytes extensible_fmt_body(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                          std::uint32_t sub_format) {
    Bytes body = fmt_body(channels, rate, bits);
    // fmt_body wrote format 1 here; 0xFFFE marks the extensible form, and the real format follows
    // as the sub-format.
    set_le(body, 0, 0xFFFE, 2);
    put_le(body, 22, 2);    // extra bytes
    put_le(body, bits, 2);  // valid bits
    put_le(body, channels == 1 ? 4 : 3, 4);  // channel mask
    put_le(body, sub_format, 2);
    const Bytes guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), guid_tail.begin(), guid_tail.end());
    return body;
}

Bytes wav_of(const Bytes& fmt, const Bytes& data, const Bytes& other_chunks) {
    // "WAVE" belongs to the body, so the RIFF length counts it.
    Bytes body = concat({bytes_of("WAVE"), riff_chunk("fmt ", fmt), other_chunks, riff_chunk("data", data)});
    Bytes out = bytes_of("RIFF");
    put_le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes wav_with_lengths(const Bytes& fmt, const Bytes& data, std::uint32_t riff_length,
                       std::uint32_t data_length) {
    Bytes out = bytes_of("RIFF");
    put_le(out, riff_length, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    const Bytes format = riff_chunk("fmt ", fmt);
    out.insert(out.end(), format.begin(), format.end());
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, data_length, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes le16_samples(const std::vector<std::int32_t>& samples) {
    Bytes out;
    // The cast keeps the two's complement bits: -2 is stored as FE FF.
    for (const std::int32_t s : samples) put_le(out, static_cast<std::uint32_t>(s), 2);
    return out;
}

bool write_flac_that_breaks(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const std::string command =
        "sox -n -r 22050 -c 1 -b 16 -t flac '" + path + "' synth 3 sine 440 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    Bytes bytes = read_file(path);
    if (bytes.size() < 1000) return false;
    // The 1000-byte minimum keeps these 200 bytes inside the file; at 1000 they are bytes 500 to
    // 699.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i) bytes[i] ^= 0x5A;
    write_file(path, bytes);
    return true;
}

}  // namespace zel::test
