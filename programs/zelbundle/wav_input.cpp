/*
 * Checks a PCM WAV file in an InputStream and turns its samples into 12-bit values.
 * read_wav_header walks the chunks from byte 12, hands the first fmt chunk to read_format and
 * stops at the first data chunk, whose place and length it records in WavInput. read_wav_samples
 * then reads that range in one go and converts it, so it needs a WavInput that read_wav_header
 * accepted for the same stream. Reads go through read_at, which refuses a range beyond the end of
 * the file, and a failure leaves a phrase about the file in error.
 */
#include "programs/zelbundle/wav_input.h"

#include <cstring>

#include "format/endian.h"
#include "format/wav_format.h"
#include "writer/pcm_sound.h"

namespace zel {

namespace {

// Reads `count` bytes at `offset` when they lie wholly in the file.
bool read_at(InputStream& stream, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (!stream_holds(stream, offset, count)) return false;
    seek_stream(stream, offset);
    return read_bytes(stream, out, count);
}

std::string text_of(std::uint64_t value) { return std::to_string(value); }

// For messages: a tag byte outside printable ASCII becomes '?', so that a damaged file cannot send
// control bytes to the terminal.
std::string tag_text(const std::uint8_t* tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t c = tag[i];
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

// The "fmt " chunk's body of `size` bytes at `offset`.
bool read_format(InputStream& stream, std::uint64_t offset, std::uint64_t size, WavInput& wav,
                 std::string& error) {
    std::uint8_t body[40] = {};
    if (size < 16) {
        error = "its fmt chunk is " + text_of(size) + " bytes long, less than 16";
        return false;
    }
    // A longer chunk is read up to the 40 bytes that the extensible form needs; after a shorter
    // one the rest of body stays zero.
    const std::size_t count = size < sizeof body ? static_cast<std::size_t>(size) : sizeof body;
    if (!read_at(stream, offset, body, count)) {
        error = "its fmt chunk could not be read";
        return false;
    }
    std::uint32_t format = load_le16(body);
    if (format == wav_extensible_format) {
        // cbSize, valid bits, channel mask, then the sub-format.
        if (size < 40 || load_le16(body + 16) < 22) {
            error = "its extensible fmt chunk is too short to say its sub-format";
            return false;
        }
        // The sub-format starts at byte 24: its first two bytes carry the format code, read below,
        // and those from byte 26 must be the fixed PCM tail.
        if (std::memcmp(body + 26, wav_pcm_subformat_tail.data(), wav_pcm_subformat_tail.size()) != 0) {
            error = "it is not PCM (an extensible format whose sub-format is not PCM)";
            return false;
        }
        format = load_le16(body + 24);
    }
    if (format != wav_pcm_format) {
        error = "it is not PCM (format " + text_of(format) + "); only PCM can be packed";
        return false;
    }
    wav.channels = load_le16(body + 2);
    wav.sample_rate = load_le32(body + 4);
    const std::uint32_t block_align = load_le16(body + 12);
    wav.bits_per_sample = load_le16(body + 14);
    if (wav.channels != 1 && wav.channels != 2) {
        error = "it has " + text_of(wav.channels) + " channels; only mono and stereo can be packed";
        return false;
    }
    if (wav.bits_per_sample != 8 && wav.bits_per_sample != 16) {
        error = "it has " + text_of(wav.bits_per_sample) +
                " bits per sample; only 8 and 16 can be packed";
        return false;
    }
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame. Another value would mean that the
    // samples are laid out in a way the reader does not expect.
    if (block_align != wav.channels * wav.bits_per_sample / 8) {
        error = "its block alignment " + text_of(block_align) + " does not fit " +
                text_of(wav.channels) + " channels of " + text_of(wav.bits_per_sample) + " bits";
        return false;
    }
    if (wav.sample_rate == 0) {
        error = "its sample rate is 0";
        return false;
    }
    return true;
}

}  // namespace

bool read_wav_header(InputStream& stream, WavInput& wav, std::string& error) {
    // Clears what an earlier file left. wav may still be partly filled when this returns false.
    wav = WavInput{};
    std::uint8_t header[12];
    if (!read_at(stream, 0, header, sizeof header) || load_be32(header) != riff_tag ||
        load_be32(header + 8) != wave_tag) {
        error = "it is not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    // The chunks, to the end of the file: the RIFF length is not trusted.
    bool have_format = false;
    bool have_data = false;
    std::uint64_t position = sizeof header;
    while (!have_data && stream_holds(stream, position, 8)) {
        std::uint8_t chunk[8];
        read_at(stream, position, chunk, sizeof chunk);
        const std::uint64_t size = load_le32(chunk + 4);
        const std::uint64_t body = position + 8;
        // size comes from 32 bits and is added in 64, so the sums do not wrap. The chunk's header
        // was found in the file, so stream.size - body is not below zero.
        if (!stream_holds(stream, body, size)) {
            error = "its " + tag_text(chunk) + " chunk says " + text_of(size) +
                    " bytes, but the file ends " + text_of(stream.size - body) + " bytes after it";
            return false;
        }
        const Tag tag = load_be32(chunk);
        // A second fmt chunk before the data matches neither branch and is stepped over: the first
        // one decides.
        if (tag == fmt_tag && !have_format) {
            if (!read_format(stream, body, size, wav, error)) return false;
            have_format = true;
        } else if (tag == wav_data_tag) {
            if (!have_format) {
                error = "its data chunk comes before any fmt chunk";
                return false;
            }
            wav.data_offset = body;
            wav.data_length = size;
            have_data = true;
        }
        // A chunk of 5 bytes takes 6, so the next header starts at body + 6.
        position = body + size + (size & 1);  // chunks are padded to an even length
    }
    if (!have_format) {
        error = "it has no fmt chunk";
        return false;
    }
    if (!have_data) {
        error = "it has no data chunk";
        return false;
    }
    // read_format let through 1 or 2 channels of 8 or 16 bits, so frame is 1, 2 or 4 and the
    // remainder below is defined.
    const std::uint64_t frame = wav.channels * wav.bits_per_sample / 8;
    if (wav.data_length % frame != 0) {
        error = "its data chunk of " + text_of(wav.data_length) +
                " bytes ends inside a frame of " + text_of(frame) + " bytes";
        return false;
    }
    wav.samples = wav.data_length / (wav.bits_per_sample / 8);
    return true;
}

bool read_wav_samples(InputStream& stream, const WavInput& wav,
                      std::vector<std::uint16_t>& samples, std::string& error) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wav.data_length));
    if (!read_at(stream, wav.data_offset, bytes.data(), bytes.size())) {
        error = "its samples could not be read";
        return false;
    }
    samples.resize(static_cast<std::size_t>(wav.samples));
    if (wav.bits_per_sample == 8) {
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = sample_of_8bit(bytes[i]);
    } else {
        // The header check gave samples = data_length / 2 here, so 400 bytes make 200 samples and
        // the last one is read from bytes 398 and 399.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Little-endian signed.
            samples[i] = sample_of_16bit(static_cast<std::int16_t>(load_le16(bytes.data() + 2 * i)));
        }
    }
    return true;
}

}  // namespace zel
