// Writes the fuzz targets' seed inputs into the folder named on the command line, one folder
// per target: extract/, lz_decode/, codecs/, sound_header/, structured_extract/, lz_roundtrip/,
// pack_roundtrip/. Every seed is built here, with the
// tests' bundle builder and LZ stream writer and the bundle writer, so the corpus is made fresh
// on each run and nothing binary is kept.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/lz_stream.h"
#include "writer/block_encoder.h"
#include "writer/bundle_writer.h"
#include "writer/lz_encode.h"
#include "writer/pack_sound.h"

namespace {

using zel::block_size;
using zel::test::Bytes;
using zel::test::bytes_of;
using zel::test::concat;
using zel::test::TestBlock;
using zel::test::TestBundle;
using zel::test::TestEntry;

// ---------------------------------------------------------------------------------------------
// Streams and blocks from the bundle writer.

zel::BlockEncoder& encoder() {
    static zel::BlockEncoder shared;
    return shared;
}

// The compressed stream of at most a block of bytes.
Bytes compress(const Bytes& input) {
    Bytes stream;
    zel::lz_encode(input, encoder().lz, stream);
    return stream;
}

// A payload of `codec` that decodes to `output` where the codec can carry it, else a stream
// of those bytes, which decodes to something else of the same length.
Bytes for_codec(std::uint32_t codec, const Bytes& output) {
    Bytes payload;
    if (zel::codec_can_carry(codec, output) &&
        zel::encode_block(codec, output, encoder(), payload) == zel::BlockEncoding::ok) {
        return payload;
    }
    return compress(output);
}

// The blocks of every codec that the writer picks for `sound`; the sample data starts at `cut`.
std::vector<TestBlock> packed_blocks(const Bytes& sound, std::size_t cut) {
    zel::PackedSound packed;
    std::vector<TestBlock> blocks;
    const zel::PackResult result = zel::pack_sound(sound, cut, {}, encoder(), packed);
    if (result.status != zel::PackStatus::ok) {
        std::fprintf(stderr, "make_seeds: cannot pack a sound: %s\n",
                     zel::pack_result_text(result).c_str());
        return {{0, sound}};
    }
    for (const zel::PackedBlock& block : packed.blocks) blocks.push_back({block.codec, block.payload});
    return blocks;
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Runs and repeats now and then, so that matches of every kind turn up.
        out[i] = i % 97 < 40 ? static_cast<std::uint8_t>(x >> 24) : static_cast<std::uint8_t>(i % 7);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

int seeds_written = 0;

bool write_seed(const std::string& folder, const std::string& name, const Bytes& bytes) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_seeds: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
        return false;
    }
    ++seeds_written;
    return true;
}

bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "make_seeds: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

// Sounds of several kinds, as assembled.
std::vector<Bytes> sounds() {
    using namespace zel::test;
    return {
        sound_12bit(22050, 1, {0x12, 0x34, 0x56, 0x00, 0x08, 0x00}),
        sound_12bit(8000, 2, pattern(61, 1)),
        sound_12bit(11025, 1, {}),
        sound(concat({frmt_chunk(16, 44100, 2), data_chunk(pattern(8, 2))})),
        sound(concat({chunk("REGN", {1, 2}), frmt_chunk(12, 8000, 1, 100), chunk("STOP", {}),
                      chunk("TEXT", bytes_of("text")), chunk("JUMP", {9}), data_chunk(pattern(13, 3))})),
        sound(concat({bytes_of("ABCD"), Bytes(4, 0), frmt_chunk(8, 1, 300), data_chunk({})})),
        sound(concat({frmt_chunk(12, 8000, 1), data_chunk(40, pattern(5, 4))})),   // DATA cut
        sound(concat({frmt_chunk(12, 8000, 1), chunk("TEXT", Bytes(3, 0))})),      // no DATA
        sound(concat({bytes_of("TEXT"), Bytes{0xFF, 0xFF, 0xFF, 0xF0}, data_chunk({})})),
        bytes_of("yBRE"),
        bytes_of("yBRX0123456789abcdef"),
    };
}

// Blocks of bytes of many kinds, as they are and compressed.
std::vector<Bytes> lz_inputs() {
    return {
        {},
        bytes_of("A"),
        bytes_of("ABABABAB"),
        bytes_of("0123456789abcdbcdb"),
        bytes_of("xyzxyzxyxyx"),
        Bytes(300, 0x41),
        pattern(100, 5),
        pattern(1000, 6),
        pattern(4200, 7),
        pattern(block_size, 8),
    };
}

void lz_seeds(const std::string& folder, bool& ok) {
    int i = 0;
    for (const Bytes& input : lz_inputs()) {
        const Bytes stream = compress(input);
        ok &= write_seed(folder, "stream" + std::to_string(i), stream);
        // The same stream cut before its end marker, and with bytes after it.
        ok &= write_seed(folder, "cut" + std::to_string(i), Bytes(stream.begin(), stream.end() - 2));
        ok &= write_seed(folder, "tail" + std::to_string(i), concat({stream, pattern(9, 9)}));
        ++i;
    }
    // Streams written step by step, with forms the compressor does not choose: every kind of
    // step with the 16th bit of a word on each of its control bits (after 0 to 15 literals), a
    // length-3 long match with e = FF, an end marker with lo and hi not zero.
    for (unsigned leading = 0; leading < 16; ++leading) {
        zel::test::LzStream w;
        for (unsigned k = 0; k < leading; ++k) zel::test::put_literal(w, 0x61 + k);
        zel::test::put_literal(w, 0x30);
        zel::test::put_literal(w, 0x31);
        zel::test::put_short_match(w, 3, 2);
        zel::test::put_long_match(w, 3, 4, 0xFF);
        zel::test::put_long_match(w, 18, 1);
        zel::test::put_short_match(w, 6, 3);
        zel::test::put_long_match(w, 5, 5);
        zel::test::put_end(w, 0x5A, 0xC0);
        ok &= write_seed(folder, "steps" + std::to_string(leading), w.bytes);
    }
    // Faults: a match before any output, and output past a block.
    ok &= write_seed(folder, "early_match", {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00});
    // A full block whose end marker is turned into one more match (lo FF, hi FF: 18 bytes
    // from 1 back).
    Bytes overflow = compress(Bytes(block_size, 7));
    overflow[overflow.size() - 3] = 0xFF;
    overflow[overflow.size() - 2] = 0xFF;
    ok &= write_seed(folder, "overflow", overflow);
}

void codec_seeds(const std::string& folder, bool& ok) {
    const std::uint32_t codecs[] = {1, 2, 3, 4, 5, 6, 10, 11, 12};
    for (std::size_t c = 0; c < std::size(codecs); ++c) {
        for (std::size_t m : std::initializer_list<std::size_t>{0, 1, 2, 3, 4, 7, 8, 100, 9'999, block_size}) {
            Bytes seed{static_cast<std::uint8_t>(c)};
            const Bytes stream = for_codec(codecs[c], pattern(m, static_cast<unsigned>(m + c)));
            seed.insert(seed.end(), stream.begin(), stream.end());
            ok &= write_seed(folder, "codec" + std::to_string(codecs[c]) + "_" + std::to_string(m), seed);
        }
    }
}

void sound_seeds(const std::string& folder, bool& ok) {
    int i = 0;
    for (const Bytes& sound : sounds()) ok &= write_seed(folder, "sound" + std::to_string(i++), sound);
}

// `count` directory records, all naming the entries given (record i the entry i % size).
Bytes shared_entries(const std::vector<TestEntry>& entries, int count) {
    TestBundle bundle;
    bundle.entries = entries;
    Bytes first = zel::test::build_bundle(bundle);
    // Entry offsets as the builder placed them.
    std::vector<std::uint32_t> offsets;
    const std::size_t directory = first.size() - 20 * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = directory + 20 * i + 12;
        offsets.push_back(static_cast<std::uint32_t>(first[at]) << 24 | static_cast<std::uint32_t>(first[at + 1]) << 16 |
                          static_cast<std::uint32_t>(first[at + 2]) << 8 | first[at + 3]);
    }
    for (int i = static_cast<int>(entries.size()); i < count; ++i) {
        bundle.entries.push_back({.offset = offsets[static_cast<std::size_t>(i) % offsets.size()], .raw = Bytes{}});
    }
    return zel::test::build_bundle(bundle);
}

void extract_seeds(const std::string& folder, bool& ok) {
    const std::vector<Bytes> all = sounds();
    int i = 0;
    auto seed = [&](const Bytes& bytes) { ok &= write_seed(folder, "bundle" + std::to_string(i++), bytes); };

    // Each sound as one plain block, and split over blocks of every codec.
    std::vector<TestEntry> plain;
    std::vector<TestEntry> coded;
    for (const Bytes& sound : all) {
        plain.push_back({.blocks = {{0, sound}}});
        TestEntry entry;
        const std::size_t head = std::min<std::size_t>(sound.size(), 16);
        entry.blocks.push_back({1, compress(Bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(head)))});
        std::uint32_t codec = 2;
        for (std::size_t at = head; at < sound.size(); at += 11) {
            const Bytes part(sound.begin() + static_cast<std::ptrdiff_t>(at),
                             sound.begin() + static_cast<std::ptrdiff_t>(std::min(at + 11, sound.size())));
            entry.blocks.push_back({codec, for_codec(codec, part)});
            codec = codec == 6 ? 10 : codec == 12 ? 2 : codec + 1;
        }
        coded.push_back(entry);
    }
    seed(shared_entries(plain, 84));
    seed(shared_entries(coded, 84));
    seed(shared_entries(coded, 90));
    seed(zel::test::build_bundle({.entries = coded}));

    // Longer 12-bit sounds as the bundle writer packs them, in a bundle of its own layout.
    zel::BundleWriter writer;
    Bytes written;
    writer.memory = &written;
    zel::start_bundle(writer);
    bool packed_all = true;
    std::vector<TestEntry> packed;
    for (unsigned k = 0; k < 4; ++k) {
        const Bytes sound = zel::test::sound_12bit(22050, 1 + k % 2, pattern(600 * k + 7, 20 + k));
        const std::size_t data_start = 16 + 28 + 8;
        packed.push_back({.blocks = packed_blocks(sound, data_start)});
        zel::PackedSound blocks;
        packed_all = packed_all &&
                     zel::pack_sound(sound, data_start, {}, encoder(), blocks).status == zel::PackStatus::ok;
        if (packed_all) zel::add_sound(writer, "SONG" + std::to_string(k), "ZEL", blocks);
    }
    packed_all = packed_all && zel::finish_bundle(writer) == zel::BundleWriteStatus::ok;
    if (!packed_all) {
        std::fprintf(stderr, "make_seeds: the bundle writer failed: %s\n",
                     zel::bundle_write_text(writer).c_str());
    }
    ok &= packed_all;
    seed(written);
    seed(shared_entries(packed, 84));

    // Entries with problems among good ones.
    const Bytes good = all[0];
    const Bytes stream = compress(pattern(300, 11));
    const std::vector<TestEntry> problems = {
        {.tag = "XOMP", .blocks = {{0, good}}},
        {.blocks = {}, .block_count = 2501},
        {.blocks = {}, .block_count = 2500},
        {.blocks = {{0, good, {}, 0x10000}}},
        {.blocks = {{0, good, 0xFFFFFFF8u, 4}}},
        {.offset = 0xFFFFFFF0u},
        {.blocks = {{0, Bytes(good.begin(), good.begin() + 16)}, {7, {1, 2}}, {13, {}}, {0xFFFFFFFFu, {3}},
                    {0, Bytes(good.begin() + 16, good.end())}}},
        {.blocks = {{0, Bytes(good.begin(), good.begin() + 20)}, {1, Bytes(stream.begin(), stream.end() - 3)},
                    {4, {0xFF}}, {0, Bytes(good.begin() + 20, good.end())}}},
        {.blocks = {{0, good}, {0, {}}}, .payloads_reversed = true},
    };
    std::vector<TestEntry> mixed = plain;
    mixed.insert(mixed.end(), problems.begin(), problems.end());
    seed(shared_entries(mixed, 84));
    seed(zel::test::build_bundle({.entries = problems}));

    // The directory's own problems.
    Bytes cut = shared_entries(plain, 84);
    seed(Bytes(cut.begin(), cut.end() - 30));
    seed(zel::test::build_bundle({.entries = plain, .entry_count = 0x7FFFFFFF}));
    seed(zel::test::build_bundle({.entries = plain, .entry_count = -1}));
    seed(zel::test::build_bundle({.entries = plain, .directory_offset = 0x7FFFFFFF}));
    seed(Bytes(11, 0));
    seed({});
}

// The round trip of the compressor: a depth byte, then a block as it is.
void lz_roundtrip_seeds(const std::string& folder, bool& ok) {
    int i = 0;
    for (const Bytes& input : lz_inputs()) {
        ok &= write_seed(folder, "block" + std::to_string(i), concat({{static_cast<std::uint8_t>(7 + i)}, input}));
        ++i;
    }
}

// The structured targets read their input as choices: bytes of several lengths to start from.
void choice_seeds(const std::string& folder, bool& ok) {
    unsigned seed = 30;
    for (std::size_t size : {8u, 40u, 200u, 1000u, 4000u}) {
        for (int k = 0; k < 3; ++k, ++seed) {
            ok &= write_seed(folder, "choices" + std::to_string(seed), pattern(size, seed));
        }
    }
}

// Manifests as extract --manifest writes them: a record from its file with its sound's start
// (the sound tag, a FRMT chunk and a TEXT chunk), a carried one, and a few that break a rule.
void manifest_seeds(const std::string& folder, bool& ok) {
    const std::string head = R"({
  "format": "zelbundle manifest",
  "version": 1,
  "bundle": "../zelmusic.bun",
  "bundle_bytes": 4096,
  "first_word": "0000002a",
  "records": [)";
    const std::string from_file = R"(
    {
      "index": 0,
      "name": "DEMO0000.SND",
      "name_bytes": "44454d4f30303030",
      "extension_bytes": "534e4400",
      "offset": 12,
      "second": 300,
      "file": "DEMO0000.SND.wav",
      "status": "ok",
      "messages": "",
      "source": "file",
      "comp_header": "434f4d50000000020000012c00000000",
      "codecs": [0, 1],
      "sound": {
        "bits_per_sample": 12,
        "sample_rate": 22050,
        "channels": 1,
        "data_length": 300,
        "sound_tag": "79425245000000000000000000000000",
        "chunks": [
          {"tag": "FRMT", "length": 12, "bytes": "46524d540000000c0000000c0000562200000001"},
          {"tag": "TEXT", "length": 2, "text": "hi", "bytes": "54455854000000026869"}
        ]
      }
    })";
    const std::string carried = R"(,
    {
      "index": 1,
      "name": "BAD.SND",
      "name_bytes": "4241440000000000",
      "extension_bytes": "534e4400",
      "offset": 400,
      "second": 0,
      "file": null,
      "status": "fails",
      "messages": "Compressed sound 1 truncated\n",
      "source": "bundle",
      "carried_because": "the entry does not extract",
      "comp_header": null,
      "codecs": null,
      "sound": null
    })";
    const std::string tail = "\n  ]\n}\n";
    const auto text = [](const std::string& value) { return Bytes(value.begin(), value.end()); };
    ok &= write_seed(folder, "manifest", text(head + from_file + carried + tail));
    ok &= write_seed(folder, "one_record", text(head + from_file + tail));
    ok &= write_seed(folder, "carried", text(head + carried.substr(1) + tail));
    ok &= write_seed(folder, "no_records", text(head + tail));
    ok &= write_seed(folder, "version2", text(R"({"format": "zelbundle manifest", "version": 2})"));
    ok &= write_seed(folder, "hex_path", text(head + R"(
    {"name_bytes": "4142434445464748", "extension_bytes": "00000000", "offset": 1, "second": 2,
     "source": "file", "file": "x", "file_hex": "ff2e776176",
     "sound": {"sound_tag": "79425245000000000000000000000000", "chunks": []}})" + tail));
}

}  // namespace

// Sound files as pack takes them: WAV in its forms (16-bit, 8-bit, float, the extractor's odd
// length, the strict form's mark, a length to the end of the file), RF64 and AIFF.
void put_le(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& out, const char* text) {
    for (const char* c = text; *c != 0; ++c) out.push_back(static_cast<std::uint8_t>(*c));
}

Bytes wav_seed(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, std::uint32_t data_length,
               std::size_t data_bytes, const Bytes& after = {}) {
    Bytes out;
    put_text(out, "RIFF");
    put_le(out, 4 + 24 + 8 + data_bytes + (data_bytes & 1) + after.size(), 4);
    put_text(out, "WAVEfmt ");
    put_le(out, 16, 4);
    put_le(out, format, 2);
    put_le(out, channels, 2);
    put_le(out, 8000, 4);
    put_le(out, 8000u * channels * bits / 8, 4);
    put_le(out, channels * bits / 8, 2);
    put_le(out, bits, 2);
    put_text(out, "data");
    put_le(out, data_length, 4);
    for (std::size_t i = 0; i < data_bytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 37));
    if (data_bytes & 1) out.push_back(0);
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

void sound_input_seeds(const std::string& folder, bool& ok) {
    ok &= write_seed(folder, "pcm16", wav_seed(1, 1, 16, 200, 200));
    ok &= write_seed(folder, "pcm8_stereo", wav_seed(1, 2, 8, 101, 101));
    ok &= write_seed(folder, "float", wav_seed(3, 1, 32, 64, 64));
    ok &= write_seed(folder, "to_the_end", wav_seed(1, 2, 16, 0xFFFFFFFF, 64));
    ok &= write_seed(folder, "cut_short", wav_seed(1, 1, 16, 5000, 64));
    // The extractor's layout: 4e/3 + 3 bytes, its slack zero.
    Bytes odd = wav_seed(1, 1, 16, 203, 203);
    for (std::size_t i = odd.size() - 4; i < odd.size(); ++i) odd[i] = 0;
    ok &= write_seed(folder, "extractor", odd);
    Bytes mark;
    put_text(mark, "LIST");
    put_le(mark, 4 + 8 + 10, 4);
    put_text(mark, "INFOISFT");
    put_le(mark, 9, 4);
    put_text(mark, "zelmusic");
    mark.push_back(0);
    mark.push_back(0);
    ok &= write_seed(folder, "strict", wav_seed(1, 2, 16, 64, 64, mark));
    // RF64: its sizes in a ds64 chunk.
    Bytes rf64;
    put_text(rf64, "RF64");
    put_le(rf64, 0xFFFFFFFF, 4);
    put_text(rf64, "WAVEds64");
    put_le(rf64, 28, 4);
    put_le(rf64, 4 + 36 + 24 + 8 + 64, 8);
    put_le(rf64, 64, 8);
    put_le(rf64, 32, 8);
    put_le(rf64, 0, 4);
    const Bytes plain = wav_seed(1, 2, 16, 0xFFFFFFFF, 64);
    rf64.insert(rf64.end(), plain.begin() + 12, plain.end());
    ok &= write_seed(folder, "rf64", rf64);
    // AIFF: COMM (channels, frames, bits, an 80-bit rate of 8000) and SSND.
    Bytes aiff;
    put_text(aiff, "FORM");
    const std::uint8_t size[] = {0, 0, 0, 4 + 26 + 16 + 64};
    aiff.insert(aiff.end(), size, size + 4);
    put_text(aiff, "AIFFCOMM");
    const std::uint8_t comm[] = {0, 0, 0, 18, 0, 1, 0, 0, 0, 32, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    aiff.insert(aiff.end(), comm, comm + sizeof comm);
    put_text(aiff, "SSND");
    const std::uint8_t ssnd[] = {0, 0, 0, 8 + 64, 0, 0, 0, 0, 0, 0, 0, 0};
    aiff.insert(aiff.end(), ssnd, ssnd + sizeof ssnd);
    for (int i = 0; i < 64; ++i) aiff.push_back(static_cast<std::uint8_t>(i * 11));
    ok &= write_seed(folder, "aiff", aiff);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    bool ok = make_folder(root);
    const char* targets[] = {"extract", "lz_decode", "codecs", "sound_header", "structured_extract",
                             "lz_roundtrip", "pack_roundtrip", "manifest", "sound_input"};
    for (const char* target : targets) ok = ok && make_folder(root + "/" + target);
    if (!ok) return 1;
    lz_seeds(root + "/lz_decode", ok);
    codec_seeds(root + "/codecs", ok);
    sound_seeds(root + "/sound_header", ok);
    extract_seeds(root + "/extract", ok);
    lz_roundtrip_seeds(root + "/lz_roundtrip", ok);
    choice_seeds(root + "/structured_extract", ok);
    choice_seeds(root + "/pack_roundtrip", ok);
    manifest_seeds(root + "/manifest", ok);
    sound_input_seeds(root + "/sound_input", ok);
    if (!ok) return 1;
    std::printf("make_seeds: %d seeds in %s\n", seeds_written, root.c_str());
    return 0;
}
