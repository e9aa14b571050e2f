// The public library (include/zelmusic/), through its own headers only (but for a look at the
// sound a replaced entry assembles to): what it gives must be what zelextract gives for the same
// bundle, its problems as values in zelextract's words, the bundles it writes must read back, and
// a bundle with entries replaced must keep every other entry's bytes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zelmusic/status_names.h>
#include <zelmusic/zelmusic.h>

#include "bundle/extract.h"
#include "io/input_stream.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"

namespace {

using zel::test::Bytes;
using zel::test::concat;
using zel::test::TestBlock;
using zel::test::TestBundle;
using zel::test::TestEntry;
using zelmusic::DiagnosticKind;
using zelmusic::EntryStatus;

// Byte k is seed * 31 + k * 7 modulo 256, so seed 1 gives 31, 38, 45. Both factors are odd: the
// bytes repeat only after 256, and seeds below 256 each start with a different byte, so one
// entry's samples cannot pass for another's.
Bytes samples_of(std::size_t count, unsigned seed) {
    Bytes samples(count);
    for (std::size_t k = 0; k < count; ++k) samples[k] = static_cast<std::uint8_t>(seed * 31 + k * 7);
    return samples;
}

// 84 entries, so that zelextract extracts each one and says nothing of the directory: good
// sounds of every length of the last group and both channel counts, and damaged ones.
Bytes mixed_bundle() {
    // Entries 3 to 8 are first built like the rest and then overwritten by index. The tests below
    // rely on these places: 3 has a wrong tag, 4 an unknown codec, 5 no DATA chunk, 6 too few data
    // bytes, 7 a 16-bit sound and 8 an unknown chunk.
    TestBundle bundle;
    for (unsigned i = 0; i < 84; ++i) {
        // The sample bytes run from 30 to 113, so every remainder modulo 3 occurs, and each entry
        // has a rate of its own that shows a mix-up of records.
        const Bytes sound = zel::test::sound_12bit(8000 + i, 1 + i % 2, samples_of(30 + i, i));
        bundle.entries.push_back({.name = "E" + std::to_string(i), .blocks = {{0, sound}}});
    }
    const Bytes good = zel::test::sound_12bit(22050, 2, samples_of(12, 1));
    bundle.entries[3] = {.name = "TAG", .tag = "XOMP", .blocks = {{0, good}}};
    // The first block holds a complete sound, so the entry still extracts with status ok and the
    // second block, of codec 9, costs only a diagnostic.
    bundle.entries[4] = {.name = "CODEC", .blocks = {{0, good}, {9, {1, 2, 3}}}};
    bundle.entries[5] = {.name = "NODATA", .blocks = {{0, zel::test::sound(zel::test::frmt_chunk(12, 8000, 1))}}};
    // The DATA chunk announces 50 bytes but only 6 follow. The sound is expected to extract with
    // what is there, and the diagnostic to carry both numbers.
    bundle.entries[6] = {.name = "CUT", .blocks = {{0, concat({zel::test::sound(zel::test::frmt_chunk(12, 8000, 1)),
                                                                 zel::test::data_chunk(50, samples_of(6, 2))})}}};
    // A 16-bit sound extracts to a WAV file but yields no samples, which the test of read_samples
    // relies on.
    bundle.entries[7] = {.name = "DEEP", .blocks = {{0, zel::test::sound(concat({zel::test::frmt_chunk(16, 44100, 2),
                                                                                  zel::test::data_chunk(samples_of(8, 3))}))}}};
    // The unknown tag stands before the FRMT chunk, so the walk has to get past it to find the
    // format and the data.
    bundle.entries[8] = {.name = "ODD", .blocks = {{0, concat({zel::test::sound(zel::test::bytes_of("ABCD")),
                                                                 zel::test::frmt_chunk(12, 8000, 1),
                                                                 zel::test::data_chunk(samples_of(3, 4))})}}};
    return zel::test::build_bundle(bundle);
}

// For bundles that must open cleanly. The checks are EXPECT because googletest's ASSERT macros
// cannot be used in a function that returns a value; the bundle is moved out of the result to the
// caller.
zelmusic::BundlePtr open_memory(const Bytes& bytes) {
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(bytes);
    EXPECT_EQ(opened.status, zelmusic::OpenStatus::ok);
    EXPECT_TRUE(opened.diagnostics.empty());
    return std::move(opened.bundle);
}

// Joins the texts with nothing between them, because some bring their own newline, such as "ZEL
// music bundle truncated\n". The result can then be compared with the extractor's whole output.
std::string texts(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    std::string text;
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) text += zelmusic::diagnostic_text(diagnostic);
    return text;
}

// This process's peak resident memory.
long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux counts this in KiB. It is a high-water mark that does not fall, so the difference of
    // two readings tells how far the peak rose between them.
    return usage.ru_maxrss;
}

// Each test gets a fresh folder, so tests that list it can show that nothing but the expected
// files was left, whatever ran before.
class Api : public ::testing::Test {
protected:
    void SetUp() override { folder = zel::test::make_temporary_directory(); }
    void TearDown() override { zel::test::remove_tree(folder); }
    std::string at(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// ---- reading ----------------------------------------------------------------------------------

TEST_F(Api, ExtractionIsZelextractsFromMemoryAndFromAFile) {
    const Bytes bytes = mixed_bundle();
    // The extractor's own files and text are the reference for both ways of opening the bundle.
    const zel::test::Outcome extractor = zel::test::extract_in_memory(bytes);
    zel::test::write_file(at("zelmusic.bun"), bytes);
    zelmusic::BundlePtr from_memory = open_memory(bytes);
    zelmusic::OpenResult from_file = zelmusic::open_bundle_file(at("zelmusic.bun"));
    ASSERT_EQ(from_file.status, zelmusic::OpenStatus::ok);

    // The same checks run on both bundles, so a difference between the memory and file readers
    // shows up as a failure of one round.
    for (zelmusic::Bundle* bundle : {from_memory.get(), from_file.bundle.get()}) {
        ASSERT_EQ(zelmusic::record_count(*bundle), 84u);
        std::vector<zelmusic::Record> records;
        // Asking for 1000 records from 84 is no error: the count is cut to what the bundle lists.
        ASSERT_TRUE(zelmusic::read_records(*bundle, 0, 1000, records));
        ASSERT_EQ(records.size(), 84u);
        std::vector<zelmusic::Record> some;
        ASSERT_TRUE(zelmusic::read_records(*bundle, 80, 10, some));  // the last four
        ASSERT_EQ(some.size(), 4u);
        // The index is the record's number in the bundle and not its place in the result, so the
        // first of the last four is 80.
        EXPECT_EQ(some[0].index, 80);
        EXPECT_EQ(some[0].offset, records[80].offset);
        EXPECT_EQ(records[3].name, "TAG.ZEL");
        // 12 is the first position after the 12-byte bundle header.
        EXPECT_EQ(records[0].offset, 12u);
        std::string said;
        // One vector for every entry: each call replaces what it held.
        std::vector<std::uint8_t> wav = {1, 2, 3};
        // Records are taken in directory order, since the collected diagnostics must match the
        // extractor's text as one string at the end.
        for (const zelmusic::Record& record : records) {
            const std::string name = zelmusic::extracted_file_name(record.index);
            EXPECT_EQ(name, zel::test::wav_name(record.index));
            const zelmusic::EntryResult result = zelmusic::extract_wav(*bundle, record.index, wav);
            said += texts(result.diagnostics);
            // The extractor's outcome decides what to expect: an entry it wrote no file for must
            // fail here and leave the vector empty, even though the previous entry's bytes were in
            // it.
            const auto file = extractor.files.find(name);
            if (file == extractor.files.end()) {
                EXPECT_NE(result.status, EntryStatus::ok) << name;
                EXPECT_TRUE(wav.empty()) << name;
            } else {
                EXPECT_EQ(result.status, EntryStatus::ok) << name;
                EXPECT_EQ(wav, file->second) << name;
            }
        }
        // One comparison covers the words, their order and any diagnostic too many or too few over
        // all 84 entries.
        EXPECT_EQ(said, extractor.text);
    }
}

// Each problem as a value, with the numbers it is about, and the entry's status.
TEST(ApiValues, DiagnosticsAndStatusesOfDamagedEntries) {
    zelmusic::BundlePtr bundle = open_memory(mixed_bundle());
    struct Case {
        int index;
        EntryStatus status;
        std::vector<DiagnosticKind> kinds;
    };
    // A problem does not always mean a failed entry: 4, 6 and 8 give a diagnostic and still end
    // ok. The indices 84 and -1 lie just outside the 84 records on either side and give a status
    // without any diagnostic.
    const Case cases[] = {
        {3, EntryStatus::invalid_header, {DiagnosticKind::invalid_header}},
        {4, EntryStatus::ok, {DiagnosticKind::unknown_codec}},
        {5, EntryStatus::no_data_chunk, {DiagnosticKind::no_data_chunk}},
        {6, EntryStatus::ok, {DiagnosticKind::data_truncated}},
        {8, EntryStatus::ok, {DiagnosticKind::unknown_chunk}},
        {84, EntryStatus::no_record, {}},
        {-1, EntryStatus::no_record, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> wav;
        const zelmusic::EntryResult result = zelmusic::extract_wav(*bundle, c.index, wav);
        EXPECT_EQ(result.status, c.status) << c.index;
        std::vector<DiagnosticKind> kinds;
        for (const zelmusic::Diagnostic& d : result.diagnostics) {
            kinds.push_back(d.kind);
            // Each diagnostic must carry the index asked for, since a caller may collect those of
            // many entries in one list.
            EXPECT_EQ(d.entry, c.index);
        }
        EXPECT_EQ(kinds, c.kinds) << c.index;
    }
    std::vector<std::uint8_t> wav;
    const auto invalid = zelmusic::extract_wav(*bundle, 3, wav).diagnostics;
    // The tag is held as a big-endian number, first letter highest: 58 4F 4D 50 spells X, O, M, P.
    EXPECT_EQ(invalid.at(0).tag, 0x584F4D50u);  // "XOMP"
    EXPECT_EQ(zelmusic::diagnostic_text(invalid.at(0)), "Compressed sound 3 invalid (XOMP)");
    const auto codec = zelmusic::extract_wav(*bundle, 4, wav).diagnostics;
    // Blocks count from 0, so the second block of entry 4 is block 1, and the value is its codec
    // number.
    EXPECT_EQ(codec.at(0).block, 1u);
    EXPECT_EQ(codec.at(0).value, 9u);
    const auto cut = zelmusic::extract_wav(*bundle, 6, wav).diagnostics;
    // The value is the length the chunk announces and the limit is the number of bytes that were
    // there.
    EXPECT_EQ(cut.at(0).value, 50u);
    EXPECT_EQ(cut.at(0).limit, 6u);
    // A tag's zero byte stays in the text.
    const zelmusic::Diagnostic zero{.kind = DiagnosticKind::unknown_chunk, .tag = 0x41004243};
    // The length 26 is given because a plain literal would end at the zero byte: 22 characters up
    // to and including the last space, then A, 0, B and C.
    EXPECT_EQ(zelmusic::diagnostic_text(zero), std::string("Unknown bundle header A\0BC", 26));
}

// Samples are the whole frames of the WAV file's data: for every length of the last group of
// three bytes, mono and stereo, and none for another depth.
TEST(ApiValues, SamplesAreTheWavFilesFrames) {
    zelmusic::BundlePtr bundle = open_memory(mixed_bundle());
    // Entries 0, 1, 2 and 9, 10, 11 have 30, 31, 32 and 39, 40, 41 sample bytes. Odd indices are
    // stereo, so each remainder modulo 3 occurs once in mono and once in stereo. Entries 6 and 8
    // add a cut sound and one with an unknown chunk.
    for (const int index : {0, 1, 2, 9, 10, 11, 6, 8}) {
        std::vector<std::uint8_t> wav;
        ASSERT_EQ(zelmusic::extract_wav(*bundle, index, wav).status, EntryStatus::ok);
        zelmusic::Samples sound;
        ASSERT_EQ(zelmusic::read_samples(*bundle, index, sound).status, EntryStatus::ok);
        EXPECT_EQ(sound.bits_per_sample, 12u);
        // Positions in the plain 44-byte WAV header: channels at 22, rate at 24, data length at
        // 40, and the samples from 44 on.
        EXPECT_EQ(sound.channels, zel::test::le16(wav, 22));
        EXPECT_EQ(sound.sample_rate, zel::test::le32(wav, 24));
        const std::size_t data = zel::test::le32(wav, 40);
        // A 12-bit sample takes two bytes in the WAV file, so a stereo frame is 4 bytes.
        const std::size_t frame = 2 * sound.channels;
        // The division drops a frame that is not whole: 10 data bytes in stereo are 2 frames, so 4
        // samples are expected and the last 2 bytes are left out.
        ASSERT_EQ(sound.samples.size(), data / frame * sound.channels) << index;
        for (std::size_t i = 0; i < sound.samples.size(); ++i) {
            // The signed sample is cast to compare bit patterns, because le16 reads the file's
            // bytes as an unsigned number.
            ASSERT_EQ(static_cast<std::uint16_t>(sound.samples[i]), zel::test::le16(wav, 44 + 2 * i)) << index;
        }
    }
    // Entry 7 has 16 bits. Reading it succeeds and fills in the form, so that a caller can tell an
    // unsupported depth from a damaged entry, but the samples stay empty.
    zelmusic::Samples deep;
    ASSERT_EQ(zelmusic::read_samples(*bundle, 7, deep).status, EntryStatus::ok);
    EXPECT_EQ(deep.bits_per_sample, 16u);
    EXPECT_EQ(deep.channels, 2u);
    EXPECT_TRUE(deep.samples.empty());
    zelmusic::Samples none;
    EXPECT_EQ(zelmusic::read_samples(*bundle, 3, none).status, EntryStatus::invalid_header);
    EXPECT_TRUE(none.samples.empty());
}

TEST_F(Api, BundlesThatCannotBeOpenedOrAreCut) {
    // The system's error number is passed on beside the status, and there is no bundle to use.
    const zelmusic::OpenResult missing = zelmusic::open_bundle_file(at("missing.bun"));
    EXPECT_EQ(missing.status, zelmusic::OpenStatus::cannot_open);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.bundle);
    ASSERT_EQ(missing.diagnostics.size(), 1u);
    EXPECT_EQ(zelmusic::diagnostic_text(missing.diagnostics[0]),
              "Unable to open ZEL music bundle: " + at("missing.bun"));

    // A folder can be opened for reading on Linux but not read, so the library has to report it as
    // an error of its own kind.
    EXPECT_EQ(zelmusic::open_bundle_file(folder).error, EISDIR);

    // Five bytes are fewer than the 12 of a header. The diagnostic carries the size that was
    // found.
    const zelmusic::OpenResult short_file = zelmusic::open_bundle_memory({1, 2, 3, 4, 5});
    EXPECT_EQ(short_file.status, zelmusic::OpenStatus::not_a_bundle);
    EXPECT_FALSE(short_file.bundle);
    ASSERT_EQ(short_file.diagnostics.size(), 1u);
    EXPECT_EQ(short_file.diagnostics[0].kind, DiagnosticKind::header_short);
    EXPECT_EQ(short_file.diagnostics[0].value, 5u);

    // Two records listed, one fits: the bundle opens with it.
    TestBundle cut{.entries = {{.blocks = {{0, zel::test::sound_12bit(8000, 1, samples_of(3, 1))}}}},
                   .entry_count = 2};
    // Unlike the cases above, records_cut comes with a usable bundle, whose record count is what
    // fits (1) and not what the header says (2).
    const zelmusic::OpenResult opened = zelmusic::open_bundle_memory(zel::test::build_bundle(cut));
    EXPECT_EQ(opened.status, zelmusic::OpenStatus::records_cut);
    // Stops the test here on a null bundle, which the next line would dereference.
    ASSERT_TRUE(opened.bundle);
    EXPECT_EQ(zelmusic::record_count(*opened.bundle), 1u);
    ASSERT_EQ(opened.diagnostics.size(), 1u);
    EXPECT_EQ(opened.diagnostics[0].kind, DiagnosticKind::directory_cut);
    EXPECT_EQ(zelmusic::diagnostic_text(opened.diagnostics[0]), "ZEL music bundle truncated\n");
}

// A sparse file of 48 GiB whose header lists 2^31 - 1 records, all of which fit: the bundle
// opens with a few records read, never the directory whole.
TEST_F(Api, AHugeDirectoryIsReadOnlyAsFarAsAsked) {
    const std::string path = at("sparse.bun");
    {
        // The inner scope closes the stream, so the header is in the file before truncate sets its
        // length.
        std::ofstream out(path, std::ios::binary);
        // The tag "ZELB", then two big-endian numbers: the directory's offset, 12, and the record
        // count, 0x7FFFFFFF.
        const unsigned char header[12] = {'Z', 'E', 'L', 'B', 0, 0, 0, 12, 0x7F, 0xFF, 0xFF, 0xFF};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    // The records need 12 + 20 * (2^31 - 1) = 42,949,672,952 bytes, and 48 GiB is 51,539,607,552,
    // so the directory fits and the bundle is not reported as cut. Extending a file this way fills
    // it with zeros that take no disk space where sparse files are supported.
    ASSERT_EQ(::truncate(path.c_str(), off_t{48} << 30), 0);
    // Read before the bundle is opened, so that memory used by earlier tests in this process does
    // not count.
    const long before = peak_rss_kib();
    zelmusic::OpenResult opened = zelmusic::open_bundle_file(path);
    ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
    EXPECT_EQ(zelmusic::record_count(*opened.bundle), 0x7FFF'FFFFu);
    std::vector<zelmusic::Record> records;
    // Starts at the last record and asks for 10, so a single one comes back. The index needs
    // nearly the whole range of a signed 32-bit number, which would show an overflow in the
    // position 20 * index.
    ASSERT_TRUE(zelmusic::read_records(*opened.bundle, 0x7FFF'FFFE, 10, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].index, 0x7FFF'FFFE);
    // The record is all zeros: name and extension are both empty, and only the dot that joins them
    // is left.
    EXPECT_EQ(records[0].name, ".");
    std::vector<std::uint8_t> wav;
    EXPECT_EQ(zelmusic::extract_wav(*opened.bundle, 0x7FFF'FFFE, wav).status,
              zelmusic::EntryStatus::invalid_header);  // offset 0: the header "ZELB"
    // The bound is 64 MiB, in KiB. The directory takes about 40 GiB, so a reader that loads it
    // whole, or even a small part in proportion, goes past the bound.
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

TEST_F(Api, AWavFileIsWrittenWholeAndReplacedOnlyWhenAsked) {
    zelmusic::BundlePtr bundle = open_memory(mixed_bundle());
    std::vector<std::uint8_t> wav;
    // The bytes extracted in memory are the reference for the file written below.
    zelmusic::extract_wav(*bundle, 1, wav);
    const std::string path = at("one.wav");
    ASSERT_EQ(zelmusic::extract_wav_file(*bundle, 1, path).status, EntryStatus::ok);
    EXPECT_EQ(zel::test::read_file(path), std::vector<unsigned char>(wav.begin(), wav.end()));

    zel::test::write_file(path, {'o', 'l', 'd'});
    // Without a fourth argument an existing file is refused: the call fails with EEXIST, names the
    // path in its diagnostic and leaves the old three bytes alone.
    const zelmusic::EntryResult kept = zelmusic::extract_wav_file(*bundle, 1, path);
    EXPECT_EQ(kept.status, EntryStatus::write_failed);
    EXPECT_EQ(kept.error, EEXIST);
    ASSERT_EQ(kept.diagnostics.size(), 1u);
    EXPECT_EQ(kept.diagnostics[0].kind, DiagnosticKind::write_failed);
    EXPECT_EQ(kept.diagnostics[0].name, path);
    EXPECT_EQ(zel::test::read_file(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // With skip, the same situation counts as success and says nothing, though the file still
    // holds the old bytes and not the sound.
    const zelmusic::EntryResult skipped =
        zelmusic::extract_wav_file(*bundle, 1, path, zelmusic::ExistingFile::skip);
    EXPECT_EQ(skipped.status, EntryStatus::ok);
    EXPECT_TRUE(skipped.diagnostics.empty());
    EXPECT_EQ(zel::test::read_file(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(zelmusic::extract_wav_file(*bundle, 1, path, zelmusic::ExistingFile::replace).status,
              EntryStatus::ok);
    EXPECT_EQ(zel::test::read_file(path).size(), wav.size());
    // A failed entry writes nothing.
    EXPECT_EQ(zelmusic::extract_wav_file(*bundle, 3, at("three.wav")).status, EntryStatus::invalid_header);
    // Besides showing that the damaged entry left no "three.wav", this shows that no temporary
    // file stayed behind after the writes and the refusal.
    EXPECT_EQ(zel::test::list_directory(folder), std::vector<std::string>{"one.wav"});
}

// ---- writing ----------------------------------------------------------------------------------

// 16-bit samples in, each at the nearest 12-bit step out, then silence where the format's slack
// bytes make a further frame.
TEST_F(Api, PackedBundlesReadBack) {
    // An odd number of samples, so the last pair that 12-bit packing makes of two samples is not
    // full. The values start at -32768 and climb by 97, wrapping round at the top of the 16-bit
    // range.
    std::vector<std::int16_t> mono(1001);
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::int16_t>(i * 97 - 32768);
    std::vector<std::int16_t> stereo(3000);
    // Even places, the first channel, are zero or negative and odd places positive, so swapped
    // channels would be noticed. The largest value is 29990, within 16 bits.
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<std::int16_t>((i % 2 ? 1 : -1) * static_cast<int>(i * 10));
    const std::vector<zelmusic::PackEntry> entries = {
        {"MONO", "WAV", 11025, 1, zelmusic::samples_from_16bit(mono)},
        {"STEREO16", "SNDX", 44100, 2, zelmusic::samples_from_16bit(stereo)},  // names that fill a record
        {"TWELVE", "", 8000, 1, {0, 4095, 2048}},
    };
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(zelmusic::pack_bundle(entries, bytes).status, zelmusic::PackStatus::ok);
    // Packing to a file and to memory must give the same bytes, so the checks that follow on the
    // memory copy hold for both.
    ASSERT_EQ(zelmusic::pack_bundle_file(entries, at("packed.bun")).status, zelmusic::PackStatus::ok);
    EXPECT_EQ(zel::test::read_file(at("packed.bun")), std::vector<unsigned char>(bytes.begin(), bytes.end()));

    zelmusic::BundlePtr bundle = open_memory(bytes);
    std::vector<zelmusic::Record> records;
    ASSERT_TRUE(zelmusic::read_records(*bundle, 0, 3, records));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "MONO.WAV");
    EXPECT_EQ(records[1].name, "STEREO16.SNDX");
    // The dot is there even when the extension is empty.
    EXPECT_EQ(records[2].name, "TWELVE.");
    // The third entry is given in 12-bit steps, so its expected values are already widened: (0 -
    // 2048) * 16 = -32768, (4095 - 2048) * 16 = 32752, and 2048 is silence, 0.
    const std::vector<std::vector<std::int16_t>> expected = {mono, stereo, {-32768, 32752, 0}};
    for (std::size_t e = 0; e < entries.size(); ++e) {
        zelmusic::Samples sound;
        const zelmusic::EntryResult result = zelmusic::read_samples(*bundle, static_cast<int>(e), sound);
        ASSERT_EQ(result.status, EntryStatus::ok);
        EXPECT_TRUE(result.diagnostics.empty());
        EXPECT_EQ(sound.sample_rate, entries[e].sample_rate);
        EXPECT_EQ(sound.channels, entries[e].channels);
        // At least as many samples, not exactly as many: slack bytes may add frames, which the
        // loop below requires to be silent.
        ASSERT_GE(sound.samples.size(), expected[e].size());
        for (std::size_t i = 0; i < sound.samples.size(); ++i) {
            // The nearest 12-bit step: (s + 32768 + 8) >> 4, at most 4095, widened back.
            const int step = i < expected[e].size() ? std::min((expected[e][i] + 32768 + 8) >> 4, 4095) : 2048;
            // For a sample of 100 the step is 32876 >> 4 = 2054, which widens to 96, the nearest
            // multiple of 16. For 32767 the shift gives 4096, one more than 12 bits hold, hence
            // the limit of 4095 and a result of 32752.
            const int want = (step - 2048) * 16;
            ASSERT_EQ(sound.samples[i], want) << e << " " << i;
        }
    }
}

TEST_F(Api, EntriesThatCannotBePackedAndFilesThatCannotBeWritten) {
    using zelmusic::PackStatus;
    // Stands first in each case, so the reported entry must be 1. A result that merely kept its
    // default of 0 would not pass.
    const zelmusic::PackEntry good{"GOOD", "WAV", 8000, 1, {1, 2, 3, 4}};
    struct Case {
        zelmusic::PackEntry entry;
        PackStatus status;
    };
    // Each case breaks one limit by the smallest step: 9 letters where a name holds 8, 5 where an
    // extension holds 4, no rate, no channels, 3 samples for 2 channels, and 4096 where the
    // largest sample is 4095.
    const Case cases[] = {
        {{"NINEBYTES", "WAV", 8000, 1, {1}}, PackStatus::bad_name},
        {{"NAME", "LONGX", 8000, 1, {1}}, PackStatus::bad_name},
        {{"NAME", "WAV", 0, 1, {1}}, PackStatus::bad_format},
        {{"NAME", "WAV", 8000, 0, {1}}, PackStatus::bad_format},
        {{"NAME", "WAV", 8000, 2, {1, 2, 3}}, PackStatus::bad_format},
        {{"NAME", "WAV", 8000, 1, {1, 4096}}, PackStatus::bad_sample},
    };
    for (const Case& c : cases) {
        // The vector starts with one byte, so finding it empty afterwards shows that the failed
        // call cleared it.
        std::vector<std::uint8_t> bytes{1};
        const std::vector<zelmusic::PackEntry> entries = {good, c.entry};
        const zelmusic::PackResult result = zelmusic::pack_bundle(entries, bytes);
        EXPECT_EQ(result.status, c.status) << c.entry.name;
        EXPECT_EQ(result.entry, 1u);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(zelmusic::pack_bundle_file(entries, at("bad.bun")).status, c.status);
    }
    // None of the refused entries left a file, neither "bad.bun" nor a partial one under another
    // name.
    EXPECT_EQ(zel::test::list_directory(folder), std::vector<std::string>{});

    const std::vector<zelmusic::PackEntry> entries = {good};
    // The folder "none" is not created for the caller; the system's ENOENT comes back.
    const zelmusic::PackResult no_folder = zelmusic::pack_bundle_file(entries, at("none/x.bun"));
    EXPECT_EQ(no_folder.status, PackStatus::write_failed);
    EXPECT_EQ(no_folder.error, ENOENT);
    zel::test::write_file(at("there.bun"), {'o', 'l', 'd'});
    const zelmusic::PackResult there = zelmusic::pack_bundle_file(entries, at("there.bun"));
    EXPECT_EQ(there.status, PackStatus::write_failed);
    EXPECT_EQ(there.error, EEXIST);
    EXPECT_EQ(zel::test::read_file(at("there.bun")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // Replacing must be asked for, and the listing that follows shows only the final file.
    EXPECT_EQ(zelmusic::pack_bundle_file(entries, at("there.bun"), zelmusic::ExistingFile::replace).status, PackStatus::ok);
    EXPECT_EQ(zel::test::list_directory(folder), std::vector<std::string>{"there.bun"});
}

// ---- replacing --------------------------------------------------------------------------------

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
    // Reads with at(), so a position past the end throws and fails the test instead of reading
    // outside the bytes.
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

// A range past the end is reported as a test failure and then cut at the end, so the iterators
// stay valid. Only the end is cut: `from` itself must not lie past the bytes.
Bytes range(const Bytes& bytes, std::size_t from, std::size_t size) {
    EXPECT_LE(from + size, bytes.size());
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from + size, bytes.size()))};
}

// An entry as it lies in a bundle: its 16 header bytes, and for each block the 12 bytes of its
// record after the payload offset (size, codec, fourth number) and its payload.
struct EntryBytes {
    // The payload offset is left out on purpose. An entry whose payloads were laid out in another
    // order or at other distances still compares equal, as long as each block has the same numbers
    // and the same bytes.
    Bytes header;
    // Parallel to payloads: element b of both belongs to block b.
    std::vector<Bytes> records;
    std::vector<Bytes> payloads;
    // Compares header, records and payloads in block order; the header brings the block count into
    // the comparison too.
    bool operator==(const EntryBytes&) const = default;
};

// A directory record's bytes and where its entry is.
struct RecordBytes {
    Bytes name;  // the 8 name and 4 extension bytes
    // Counted from the start of the bundle. Records that share an entry have the same offset.
    std::uint32_t offset = 0;
    // The last 4 of the record's 20 bytes, which a replace must carry over unchanged.
    std::uint32_t second = 0;
};

std::vector<RecordBytes> records_of(const Bytes& bundle) {
    std::vector<RecordBytes> records;
    // The header holds its first word at 0, the directory's offset at 4 and the record count at 8,
    // all big-endian as be32 reads them.
    const std::uint32_t directory = be32(bundle, 4);
    for (std::uint32_t i = 0; i < be32(bundle, 8); ++i) {
        // With the directory at 12, record 3 starts at 12 + 20 * 3 = 72. Its entry offset is at 84
        // and its last number at 88.
        const std::size_t at = directory + 20 * std::size_t{i};
        records.push_back({range(bundle, at, 12), be32(bundle, at + 12), be32(bundle, at + 16)});
    }
    return records;
}

EntryBytes entry_bytes(const Bytes& bundle, std::uint32_t offset) {
    EntryBytes entry{range(bundle, offset, 16), {}, {}};
    const std::uint32_t blocks = be32(bundle, offset + 4);
    // When the tag is wrong or the block count is 0 or above 2500, the block records are not
    // followed and the header alone is compared. In kept_bundle this covers entry 3, tagged
    // "XOMP", and entry 6, which claims 3000 blocks.
    if (range(bundle, offset, 4) != zel::test::bytes_of("COMP") || blocks == 0 || blocks > 2500) return entry;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        // Block records are 16 bytes each and follow the 16-byte header, so record 2 begins 48
        // bytes into the entry.
        const std::size_t record = offset + 16 + 16 * std::size_t{b};
        entry.records.push_back(range(bundle, record + 4, 12));
        // The stored payload offset counts from the entry's start and not the bundle's, so an
        // entry can be moved as a whole without touching its block records.
        entry.payloads.push_back(range(bundle, offset + std::size_t{be32(bundle, record)}, be32(bundle, record + 4)));
    }
    return entry;
}

// The sound of entry `index` as its blocks assemble it.
Bytes assembled(const Bytes& bundle, int index) {
    // Uses the library's internal reader, because the public functions give only the WAV file or
    // the samples and not the chunks around them. Diagnostics are dropped, since the status must
    // be ok anyway.
    zel::InputStream stream = zel::input_from_memory(bundle);
    zel::Workspace workspace;
    const zel::EntryRead read = zel::read_entry(stream, records_of(bundle).at(static_cast<std::size_t>(index)).offset,
                                                index, workspace, [](const zel::Diagnostic&) {});
    EXPECT_EQ(read.status, zel::EntryStatus::ok);
    const std::span<const std::uint8_t> sound = zel::assembled_sound(workspace);
    // A span owns no bytes, so they are copied out before the workspace ends with this function.
    return {sound.begin(), sound.end()};
}

// The head of the sound with chunks: its tag's 12 bytes not all zero, a title, a FRMT chunk
// with a byte of its own, loop data and a tag the walk steps over.
Bytes chunked_head(std::uint32_t bits, std::uint32_t rate, std::uint32_t channels) {
    // Used twice: to build the sound in kept_bundle, and with new bits, rate and channels to say
    // what its head must be after a replace. The odd bytes set here are the same in both, so a
    // head rebuilt from scratch would differ.
    Bytes frmt = zel::test::frmt_chunk(bits, rate, channels);
    frmt[9] = 0x77;
    Bytes head = zel::test::sound(zel::test::concat({zel::test::chunk("TEXT", zel::test::bytes_of("A title")), frmt,
                                                     zel::test::chunk("REGN", {0, 0, 0, 0, 0, 0, 1, 0}),
                                                     zel::test::chunk("JUMP", {0, 0, 0, 2})}));
    // Bytes 4 to 15 of a sound follow its 4-byte tag. One near the start and the very last are
    // set, so that clearing these 12 bytes would be seen.
    head[5] = 0x5A;
    head[15] = 0xA5;
    return head;
}

// 90 records, past zelextract's 84: sounds of one and of two blocks, every number of the format
// that nothing reads set, payloads in reverse order, entries that fail (a wrong tag, an unknown
// codec, no DATA chunk, too many blocks), records that share an entry, a sound with chunks.
Bytes kept_bundle() {
    TestBundle bundle;
    // Not zero, so that the test can tell a first word carried over from one written anew.
    bundle.first_word = 0x12345678;
    for (unsigned i = 0; i < 90; ++i) {
        const Bytes sound = zel::test::sound_12bit(8000 + i, 1 + i % 2, samples_of(60 + i, i));
        TestEntry entry{.name = "E" + std::to_string(i), .extension = "SND"};
        // Every third sound is split after 40 bytes into two blocks. A copy then has to keep the
        // split as well as the assembled sound, and the last number in each block is set so that
        // it can be compared.
        if (i % 3 == 0) {
            entry.blocks = {{0, range(sound, 0, 40), {}, {}, i}, {0, range(sound, 40, sound.size() - 40), {}, {}, 7}};
        } else {
            entry.blocks = {{0, sound, {}, {}, i}};
        }
        // These numbers and `second` differ from entry to entry, so values taken from the wrong
        // record would not match.
        entry.numbers[0] = 3 * i;
        entry.numbers[1] = 0xFFFF0000 + i;
        entry.second = 7 * i + 1;
        bundle.entries.push_back(entry);
    }
    // From here on the damaged and special entries overwrite parts of the regular ones. Some of
    // them build on the split above, which applies to the indices divisible by 3.
    bundle.entries[3].tag = "XOMP";
    bundle.entries[4].blocks.push_back({9, {1, 2, 3}});
    bundle.entries[5].blocks = {{0, zel::test::sound(zel::test::frmt_chunk(12, 8000, 1))}};
    // No blocks are stored but the header claims 3000, above the 2500 that entry_bytes follows.
    bundle.entries[6].blocks.clear();
    bundle.entries[6].block_count = 3000;
    // Entry 9 is one of those with two blocks, so reversing its payloads really puts the second
    // before the first.
    bundle.entries[9].payloads_reversed = true;
    bundle.entries[10].blocks = {{0, zel::test::concat({chunked_head(16, 11025, 1), zel::test::data_chunk(samples_of(40, 5))}), {}, {}, 5}};
    // Records 10, 11 and 12 all point at one entry. Replacing 11 alone must not change what 10 and
    // 12 give.
    for (const std::size_t shared : {11u, 12u}) bundle.entries[shared].same_as = 10;
    // A second shared entry, which the replace does not touch, to check that sharing survives by
    // itself.
    bundle.entries[40].same_as = 30;
    return zel::test::build_bundle(bundle);
}

// Record 11, which shares its entry with 10 and 12, gets a stereo sound, and 5, whose sound has
// no DATA chunk, a mono one; 3 and 20 get new names. Every other entry keeps its bytes, and
// extracts as it did.
TEST_F(Api, ReplaceKeepsEveryOtherEntrysBytesAndTheReplacedSoundsChunks) {
    const Bytes original = kept_bundle();
    zel::test::write_file(at("orig.bun"), original);
    zelmusic::OpenResult from_file = zelmusic::open_bundle_file(at("orig.bun"));
    ASSERT_EQ(from_file.status, zelmusic::OpenStatus::ok);
    // The same bundle again from memory. It gives the reference for the kept entries and is also
    // the input of the second replace, whose result must equal that of the file.
    zelmusic::BundlePtr old_bundle = open_memory(original);

    // 1001 stereo frames, 2002 samples. The remainder modulo 4096 keeps each one within 12 bits.
    std::vector<std::uint16_t> stereo(2 * 1001);
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<std::uint16_t>(i * 37 % 4096);
    const std::vector<zelmusic::ReplaceEntry> sounds = {{11, 32000, 2, stereo}, {5, 8000, 1, {0, 4095, 1}}};
    // Record 3 points at an entry with a wrong tag: a rename changes the directory record only, so
    // it has to work on a damaged entry too.
    const std::vector<zelmusic::RenameRecord> renames = {{20, "RENAMED8", "XTRA"}, {3, "Z", ""}};
    std::vector<std::uint8_t> bytes;
    const zelmusic::ReplaceResult result = zelmusic::replace_bundle(*from_file.bundle, sounds, renames, bytes);
    ASSERT_EQ(result.status, zelmusic::ReplaceStatus::ok);
    // Entry 5 had no sound to keep: said, and its new one has a fresh head.
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].kind, DiagnosticKind::no_data_chunk);
    EXPECT_EQ(result.diagnostics[0].entry, 5);
    ASSERT_EQ(zelmusic::replace_bundle_file(*old_bundle, sounds, renames, at("new.bun")).status,
              zelmusic::ReplaceStatus::ok);
    EXPECT_EQ(zel::test::read_file(at("new.bun")), std::vector<unsigned char>(bytes.begin(), bytes.end()));

    const Bytes replaced(bytes.begin(), bytes.end());
    // The bundle's first word is carried over from the original.
    EXPECT_EQ(range(replaced, 0, 4), range(original, 0, 4));
    const std::vector<RecordBytes> old_records = records_of(original);
    const std::vector<RecordBytes> new_records = records_of(replaced);
    ASSERT_EQ(new_records.size(), 90u);
    zelmusic::BundlePtr new_bundle = open_memory(replaced);
    for (std::size_t i = 0; i < 90; ++i) {
        // The last number of each record stays as it was, even for the records that are replaced
        // or renamed.
        EXPECT_EQ(new_records[i].second, old_records[i].second) << i;
        if (i != 3 && i != 20) {
            EXPECT_EQ(new_records[i].name, old_records[i].name) << i;
        }
        // The two replaced entries are checked further down; the comparisons below hold only for
        // entries that were kept.
        if (i == 5 || i == 11) continue;
        // Each entry is looked up through its own bundle's directory, because an entry may lie at
        // another offset in the new bundle.
        EXPECT_EQ(entry_bytes(replaced, new_records[i].offset), entry_bytes(original, old_records[i].offset)) << i;
        std::vector<std::uint8_t> old_wav;
        std::vector<std::uint8_t> new_wav;
        const int index = static_cast<int>(i);
        const zelmusic::EntryResult before = zelmusic::extract_wav(*old_bundle, index, old_wav);
        const zelmusic::EntryResult after = zelmusic::extract_wav(*new_bundle, index, new_wav);
        // Kept entries must also fail as before: the damaged ones give the same status and the
        // same texts from the old and the new bundle.
        EXPECT_EQ(after.status, before.status) << i;
        EXPECT_EQ(texts(after.diagnostics), texts(before.diagnostics)) << i;
        EXPECT_EQ(new_wav, old_wav) << i;
    }
    // The explicit length 12 keeps the zero bytes in the string. The short name and the empty
    // extension are padded with zeros to 8 and 4 bytes.
    EXPECT_EQ(new_records[3].name, zel::test::bytes_of(std::string("Z\0\0\0\0\0\0\0\0\0\0\0", 12)));
    EXPECT_EQ(new_records[20].name, zel::test::bytes_of(std::string("RENAMED8XTRA", 12)));
    // Records that shared an entry still do, but for the one replaced.
    EXPECT_EQ(new_records[12].offset, new_records[10].offset);
    // Record 11 has been given an entry of its own, while 10 and 12 still point at one they share.
    EXPECT_NE(new_records[11].offset, new_records[10].offset);
    EXPECT_EQ(new_records[40].offset, new_records[30].offset);

    // The replaced entries keep their "COMP" numbers; 11 keeps its chunks, its FRMT chunk with 12
    // bits and the new rate and channels.
    for (const std::size_t i : {5u, 11u}) {
        // Bytes 8 to 15 of the entry are the two numbers that kept_bundle sets.
        EXPECT_EQ(range(replaced, new_records[i].offset + 8, 8), range(original, old_records[i].offset + 8, 8)) << i;
    }
    // The original head had 16 bits, 11025 Hz and one channel. Those three values may change; each
    // other byte of the four chunks must be the same.
    const Bytes head = chunked_head(12, 32000, 2);
    const Bytes sound = assembled(replaced, 11);
    EXPECT_EQ(range(sound, 0, head.size()), head);
    // The DATA chunk follows the kept head directly. Two 12-bit samples take 3 bytes, so 2002
    // samples take 3003, which is 0x0BBB.
    EXPECT_EQ(range(sound, head.size(), 8), zel::test::concat({zel::test::bytes_of("DATA"), {0, 0, 0x0B, 0xBB}}));
    // Entry 5 starts with the same 16 bytes as an empty sound, since it had no head worth keeping.
    EXPECT_EQ(range(assembled(replaced, 5), 0, 16), zel::test::sound({}));

    // Their samples read back, widened; past them, silence.
    const std::vector<std::pair<int, std::vector<std::uint16_t>>> expected = {{11, stereo}, {5, {0, 4095, 1}}};
    for (const auto& [index, samples] : expected) {
        zelmusic::Samples got;
        ASSERT_EQ(zelmusic::read_samples(*new_bundle, index, got).status, EntryStatus::ok);
        EXPECT_EQ(got.bits_per_sample, 12u);
        EXPECT_EQ(got.sample_rate, index == 11 ? 32000u : 8000u);
        EXPECT_EQ(got.channels, index == 11 ? 2u : 1u);
        ASSERT_GE(got.samples.size(), samples.size());
        for (std::size_t i = 0; i < got.samples.size(); ++i) {
            // A 12-bit step is widened around the middle: 0 gives -32768, 1 gives -32752 and 4095
            // gives 32752.
            const int want = i < samples.size() ? (samples[i] - 2048) * 16 : 0;
            ASSERT_EQ(got.samples[i], want) << index << " " << i;
        }
    }
}

TEST_F(Api, ReplaceProblemsAreValuesAndWriteNothing) {
    using zelmusic::ReplaceStatus;
    TestBundle bundle;
    for (unsigned i = 0; i < 4; ++i) {
        bundle.entries.push_back({.name = "S" + std::to_string(i), .blocks = {{0, zel::test::sound_12bit(8000, 1, samples_of(30, i))}}});
    }
    // The block claims 1 MiB, far more than the small file holds. Opening does not notice, because
    // only the directory is checked there; copying the entry does.
    bundle.entries[3].blocks[0].size = 1u << 20;  // runs past the end of the file
    zelmusic::BundlePtr opened = open_memory(zel::test::build_bundle(bundle));
    // Replacing entry 3 means its old bytes need not be copied. Without this, each case would stop
    // at that entry and not show the problem it is about.
    const zelmusic::ReplaceEntry good{3, 8000, 1, {1, 2, 3, 4}};  // the entry past the end, replaced
    struct Case {
        std::vector<zelmusic::ReplaceEntry> sounds;
        std::vector<zelmusic::RenameRecord> renames;
        ReplaceStatus status;
        int entry;
    };
    // The expected entry is the number of the record at fault, even when no such record exists, as
    // with 4, 9 and -1. The last case replaces nothing, so entry 3 has to be kept and its bytes
    // are not in the file.
    const Case cases[] = {
        {{good, {4, 8000, 1, {1}}}, {}, ReplaceStatus::no_record, 4},
        // Of several problems, the first is the result.
        {{good, {6, 8000, 1, {1}}, {5, 8000, 1, {1}}}, {{9, "A", "B"}}, ReplaceStatus::no_record, 6},
        {{good, {-1, 8000, 1, {1}}}, {}, ReplaceStatus::no_record, -1},
        {{good}, {{9, "A", "B"}}, ReplaceStatus::no_record, 9},
        {{good, {1, 8000, 1, {1}}, {1, 8000, 1, {2}}}, {}, ReplaceStatus::named_twice, 1},
        {{good}, {{2, "A", ""}, {2, "B", ""}}, ReplaceStatus::named_twice, 2},
        {{good}, {{2, "NINEBYTES", ""}}, ReplaceStatus::bad_name, 2},
        {{good}, {{2, "A", "LONGX"}}, ReplaceStatus::bad_name, 2},
        {{good, {1, 0, 1, {1}}}, {}, ReplaceStatus::bad_format, 1},
        {{good, {1, 8000, 0, {1}}}, {}, ReplaceStatus::bad_format, 1},
        {{good, {1, 8000, 2, {1, 2, 3}}}, {}, ReplaceStatus::bad_format, 1},
        {{good, {1, 8000, 1, {1, 4096}}}, {}, ReplaceStatus::bad_sample, 1},
        // 30,000,000 bytes of samples: more than fit beside the old sound's head.
        {{good, {1, 8000, 1, std::vector<std::uint16_t>(20'000'000)}}, {}, ReplaceStatus::too_long, 1},
        {{}, {}, ReplaceStatus::not_in_file, 3},
    };
    for (const Case& c : cases) {
        // Starts with a byte in it, to show that a failed replace empties the vector.
        std::vector<std::uint8_t> bytes{1};
        const zelmusic::ReplaceResult result = zelmusic::replace_bundle(*opened, c.sounds, c.renames, bytes);
        EXPECT_EQ(result.status, c.status) << c.entry;
        EXPECT_EQ(result.entry, c.entry);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(zelmusic::replace_bundle_file(*opened, c.sounds, c.renames, at("bad.bun")).status, c.status);
    }
    // Not one of the failed calls left a file, whether the problem was in the request or in the
    // bundle.
    EXPECT_EQ(zel::test::list_directory(folder), std::vector<std::string>{});
    // The last case once more, this time for its diagnostic, which names the entry that could not
    // be copied.
    const zelmusic::ReplaceResult missing = zelmusic::replace_bundle_file(*opened, {}, {}, at("bad.bun"));
    ASSERT_EQ(missing.diagnostics.size(), 1u);
    EXPECT_EQ(zelmusic::diagnostic_text(missing.diagnostics[0]), "Compressed sound 3 truncated\n");

    // A directory cut short, and one of more records than replacing holds (a sparse file).
    bundle.entry_count = 9;
    // The header now claims 9 records where 4 are stored. Such a bundle opens for reading, but a
    // replace refuses it, since the new directory could not be complete.
    zelmusic::OpenResult cut = zelmusic::open_bundle_memory(zel::test::build_bundle(bundle));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(zelmusic::replace_bundle(*cut.bundle, {}, {}, bytes).status, ReplaceStatus::records_cut);
    {
        std::ofstream out(at("many.bun"), std::ios::binary);
        // The count is 0x00100001, or 1,048,577: one more than 2^20.
        const unsigned char header[12] = {'Z', 'E', 'L', 'B', 0, 0, 0, 12, 0, 0x10, 0, 1};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    // Exactly as long as the header and that many records need, 20,971,552 bytes, so the bundle
    // opens with status ok and the refusal below is about the count alone.
    ASSERT_EQ(::truncate(at("many.bun").c_str(), 12 + 20 * ((off_t{1} << 20) + 1)), 0);
    zelmusic::OpenResult many = zelmusic::open_bundle_file(at("many.bun"));
    ASSERT_EQ(many.status, zelmusic::OpenStatus::ok);
    EXPECT_EQ(zelmusic::replace_bundle(*many.bundle, {}, {}, bytes).status, ReplaceStatus::too_many_records);
    // A file that shrank since it was opened, its directory no longer there.
    const TestBundle large{.entries = {{.blocks = {{0, zel::test::sound_12bit(8000, 1, samples_of(9000, 1))}}}}};
    zel::test::write_file(at("shrinks.bun"), zel::test::build_bundle(large));
    zelmusic::OpenResult shrinking = zelmusic::open_bundle_file(at("shrinks.bun"));
    ASSERT_TRUE(shrinking.bundle);
    // Leaves the 12 header bytes and 8 more. The bundle object was opened on the full file and
    // learns of the change only when it reads again.
    ASSERT_EQ(::truncate(at("shrinks.bun").c_str(), 20), 0);
    const zelmusic::ReplaceResult shrunk = zelmusic::replace_bundle(*shrinking.bundle, {}, {}, bytes);
    EXPECT_EQ(shrunk.status, ReplaceStatus::unreadable);
    // The directory could not be read, so no single record is at fault and the entry is -1.
    EXPECT_EQ(shrunk.entry, -1);
    EXPECT_TRUE(bytes.empty());
}

// A bundle cut short while an entry it keeps is being copied (here by the caller, as another
// program could): the replace fails as unreadable at that record and writes nothing, never a
// bundle with the bytes it could not read.
TEST_F(Api, ABundleCutShortDuringTheCopyOfAKeptEntryFailsTheReplace) {
    using zelmusic::ReplaceStatus;
    // Entry 1: 300 plain blocks of 10,000 bytes of their own, read a piece at a time.
    TestEntry kept{.name = "KEPT"};
    // The first block is a proper sound; the 299 after it add about 3 million bytes, so that the
    // copy is still under way when the file is cut.
    kept.blocks.push_back({0, zel::test::sound_12bit(8000, 1, samples_of(6000, 1))});
    for (unsigned b = 1; b < 300; ++b) kept.blocks.push_back({0, samples_of(10'000, b)});
    const TestBundle bundle{.entries = {{.name = "NEW", .blocks = {{0, zel::test::sound_12bit(8000, 1, samples_of(30, 0))}}},
                                        kept}};
    const Bytes bytes = zel::test::build_bundle(bundle);
    const std::string path = at("orig.bun");
    // Both ways of writing are tried, since each has its own result to discard: a file or a
    // vector.
    for (const bool to_file : {false, true}) {
        SCOPED_TRACE(to_file);
        // Written again in each round, because the round before has cut it short.
        zel::test::write_file(path, bytes);
        zelmusic::OpenResult opened = zelmusic::open_bundle_file(path);
        ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
        const std::vector<std::int16_t> samples = {100, 200, 300, 400};
        zelmusic::SoundSource source;
        std::size_t next = 0;
        // Opening goes back to the first sample, so the source gives the whole sound each time it
        // is opened. Both functions refer to locals of this round, which outlive the calls that
        // use them.
        source.open = [&next, &samples](zelmusic::SoundForm& form) {
            next = 0;
            form = {.sample_rate = 8000, .channels = 1, .frames = samples.size()};
            return true;
        };
        // Fills at most out.size() places and returns how many frames it gave, which equals the
        // samples because the sound is mono. Once all four are given it returns 0.
        source.read = [&next, &samples](std::span<double> out) -> std::int64_t {
            std::int64_t given = 0;
            for (; next < samples.size() && static_cast<std::size_t>(given) < out.size(); ++next) {
                out[static_cast<std::size_t>(given++)] = samples[next] / 32768.0;
            }
            return given;
        };
        const std::vector<zelmusic::ReplaceSource> sounds = {{0, source}};
        zelmusic::ReplaceOptions options;
        // Once record 0 is written, the file loses the second half of entry 1's blocks.
        options.events = [&path, &bytes](const zelmusic::ReplaceEvent& event) {
            // This point is late enough for the new sound to be written and early enough for
            // record 1 to be still uncopied. An earlier cut could be noticed at another step and
            // would test something else.
            if (event.kind == zelmusic::EntryEvent::written && event.record == 0) {
                // Entry 1 holds nearly 3 million bytes at the end of a file only slightly larger,
                // so taking off 1,500,000 leaves its header and first blocks readable and removes
                // the later ones.
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() - 1'500'000)), 0);
            }
        };
        std::vector<std::uint8_t> out{1};
        const zelmusic::ReplaceResult result =
            to_file ? zelmusic::replace_bundle_file(*opened.bundle, sounds, {}, at("new.bun"), options)
                    : zelmusic::replace_bundle(*opened.bundle, sounds, {}, out, options);
        EXPECT_EQ(result.status, ReplaceStatus::unreadable);
        // The record named is the kept one that could not be copied and not the one replaced.
        EXPECT_EQ(result.entry, 1);
        EXPECT_EQ(result.error, 0);  // no read error: the file ended
        if (!to_file) {
            EXPECT_TRUE(out.empty());
        }
        // Neither "new.bun" nor a partly written file under another name may stay behind.
        EXPECT_EQ(zel::test::list_directory(folder), std::vector<std::string>{"orig.bun"});
    }
}

// The output file: refused when there, unless asked; the bundle itself replaced only once the
// new one is complete, while the open bundle reads on from the old one.
TEST_F(Api, ReplaceWritesAFileWholeAndReplacesTheBundleItselfOnlyWhenAsked) {
    using zelmusic::ReplaceStatus;
    const Bytes original = mixed_bundle();
    const std::string path = at("zelmusic.bun");
    zel::test::write_file(path, original);
    zelmusic::OpenResult opened = zelmusic::open_bundle_file(path);
    ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
    const std::vector<zelmusic::ReplaceEntry> sounds = {{0, 22050, 1, {5, 6, 7, 8}}};

    const zelmusic::ReplaceResult no_folder = zelmusic::replace_bundle_file(*opened.bundle, sounds, {}, at("none/x.bun"));
    EXPECT_EQ(no_folder.status, ReplaceStatus::write_failed);
    EXPECT_EQ(no_folder.error, ENOENT);
    // The output path is the bundle being read. Without leave to replace, it is refused like any
    // other existing file.
    const zelmusic::ReplaceResult there = zelmusic::replace_bundle_file(*opened.bundle, sounds, {}, path);
    EXPECT_EQ(there.status, ReplaceStatus::write_failed);
    EXPECT_EQ(there.error, EEXIST);
    EXPECT_EQ(zel::test::read_file(path), original);

    std::vector<std::uint8_t> expected;
    // Made in memory first, while the path still holds the old bundle, as the reference for the
    // file written next.
    ASSERT_EQ(zelmusic::replace_bundle(*opened.bundle, sounds, {}, expected).status, ReplaceStatus::ok);
    // Input and output are the same path, so the new bundle has to be complete before it takes the
    // old one's place: the kept entries are still being read from there.
    ASSERT_EQ(zelmusic::replace_bundle_file(*opened.bundle, sounds, {}, path, zelmusic::ExistingFile::replace).status, ReplaceStatus::ok);
    EXPECT_EQ(zel::test::read_file(path), std::vector<unsigned char>(expected.begin(), expected.end()));
    EXPECT_EQ(zel::test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
    std::vector<std::uint8_t> wav;
    // The open bundle still gives the old sound of entry 0, although the path now leads to a
    // bundle with another one.
    EXPECT_EQ(zelmusic::extract_wav(*opened.bundle, 0, wav).status, EntryStatus::ok);
    EXPECT_EQ(wav, zel::test::extract_in_memory(original).files.at(zel::test::wav_name(0)));
}

}  // namespace

namespace {

// The words of an enumeration's values from 0 up to the first that names none.
template <typename Enum, typename Words>
std::vector<std::string> words_of(Words words) {
    // Walks the numeric values upward from 0 and stops at the first whose word is "unknown". A gap
    // in the middle hides all values after it, which the test below turns into a failure. The
    // limit of 256 ends the walk for an enumeration that has no such value.
    std::vector<std::string> out;
    for (unsigned value = 0; value < 256; ++value) {
        const std::string_view word = words(static_cast<Enum>(value));
        if (word == "unknown") break;
        out.emplace_back(word);
    }
    return out;
}

// Each value its own word, and every value up to the last one named (a value left without one
// would end the walk early), as callers in other languages compare them.
TEST(ApiValues, EveryStatusHasAWordOfItsOwn) {
    using namespace zelmusic;
    // A set of overloaded functions cannot be passed as a template argument. The generic lambda
    // picks the overload from the type of the value when it is called.
    const auto status = [](auto value) { return status_name(value); };
    // Each list is paired with a word it must contain, which shows that the walk got at least that
    // far.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {words_of<OpenStatus>(status), "not_a_bundle"},
        {words_of<EntryStatus>(status), "unreadable"},
        {words_of<ExtractStatus>(status), "too_many_entries"},
        {words_of<FindStatus>(status), "several"},
        {words_of<PackStatus>(status), "bundle_changed"},
        {words_of<ReplaceStatus>(status), "no_data_chunk"},
        {words_of<ExtractEventKind>([](auto value) { return event_name(value); }), "stale_removed"},
        {words_of<EntryEvent>([](auto value) { return event_name(value); }), "note"},
        {words_of<SoundLimit>([](auto value) { return limit_name(value); }), "data"},
        {words_of<DiagnosticKind>([](auto value) { return kind_name(value); }), "unknown_chunks_unshown"},
        {words_of<NoteKind>([](auto value) { return kind_name(value); }), "old_sound_unreadable"},
    };
    for (const auto& [words, last_known] : cases) {
        ASSERT_FALSE(words.empty());
        EXPECT_NE(std::find(words.begin(), words.end(), last_known), words.end()) << last_known;
        // Works on a sorted copy, where equal words would stand side by side for adjacent_find.
        std::vector<std::string> sorted = words;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << words.front();
    }
    EXPECT_EQ(status_name(ReplaceStatus::too_long), "too_long");
    EXPECT_EQ(kind_name(DiagnosticKind::corrupt_block), "corrupt_block");
}

}  // namespace

namespace zel {
namespace {

// A source over 12-bit samples given as doubles, as a sound file's reader gives them; `open_fails`
// for one that cannot be opened.
zelmusic::SoundSource held_source(const std::vector<std::uint16_t>& samples, std::uint32_t rate,
                                  std::uint32_t channels, bool open_fails = false) {
    // The position is shared through a pointer because the two functions are separate objects that
    // may be copied: all copies must move the same position. The samples are held by reference, so
    // the caller's vector has to live as long as the source is used.
    auto next = std::make_shared<std::size_t>(0);
    zelmusic::SoundSource source;
    source.open = [=, &samples](zelmusic::SoundForm& form) {
        *next = 0;
        // The form counts frames and not samples: 2000 samples in 2 channels are 1000 frames. It
        // is filled in even when opening is to fail, so only the returned value tells the two
        // apart.
        form = {rate, channels, samples.size() / channels, false};
        return !open_fails;
    };
    source.read = [=, &samples](std::span<double> out) -> std::int64_t {
        // Gives what is left when that is less than the room in `out`, and 0 at the end.
        const std::size_t take = std::min(out.size(), samples.size() - *next);
        // Maps 0 to -1, 2048 to 0 and 4095 to just under 1. Division by a power of two is exact,
        // so the original 12-bit step can be recovered without rounding.
        for (std::size_t i = 0; i < take; ++i) out[i] = (samples[*next + i] - 2048.0) / 2048.0;
        *next += take;
        // The position counts samples but the result counts frames, hence the division by the
        // channels.
        return static_cast<std::int64_t>(take / channels);
    };
    source.on_workers = false;
    return source;
}

// Values stay within 0 to 4095; seed 1 starts with 101, 138, 175. Different seeds shift the
// sequence, so entries made with them differ.
std::vector<std::uint16_t> pattern(std::size_t count, unsigned seed) {
    std::vector<std::uint16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::uint16_t>((i * 37 + seed * 101) % 4096);
    return samples;
}

// The files of a folder by the names extraction gives the records' files, whatever their
// extension and case: numbered, after the records (clash marks too), refused when they name no
// record or one named already.
TEST(ApiValues, FolderFilesNameTheirRecordsAsExtractionNamesThem) {
    const std::vector<std::string> records = {"DEMO0003.SND", "A.SND", "a.snd", "X.WAV"};
    // One name for each rule: a hidden file, a folder, a manifest with an upper-case extension,
    // names that match by record name or by number, and two that match nothing.
    const std::vector<zelmusic::FolderEntry> entries = {
        {".hidden.wav", false}, {"A.SND~1.flac", false}, {"DEMO0003.SND.ogg", false}, {"X.aiff", false},
        {"ZELMUSIC002.AIFF", false}, {"m.JSON", false}, {"noext", false}, {"notes.txt", false},
        {"sub", true}, {"zelmusic000.wav", false}};
    // The hidden file and the folder appear in neither list. Names without a known sound extension
    // are kept among the sounds, so that they are refused openly as matching no record.
    const zelmusic::FolderFiles files = zelmusic::folder_files(entries);
    EXPECT_EQ(files.manifests, (std::vector<std::string>{"m.JSON"}));
    ASSERT_EQ(files.sounds, (std::vector<std::string>{"A.SND~1.flac", "DEMO0003.SND.ogg", "X.aiff", "ZELMUSIC002.AIFF",
                                                      "noext", "notes.txt", "zelmusic000.wav"}));
    using zelmusic::FileMatchStatus;
    struct Expected {
        FileMatchStatus status;
        std::size_t record;
        std::size_t other;
    };
    // In the order of files.sounds. The last one, "zelmusic000.wav", asks for record 0, which
    // "DEMO0003.SND.ogg" already has; that file is number 1 in the list, so `other` is 1.
    const Expected expected[] = {{FileMatchStatus::ok, 1, 0},           {FileMatchStatus::ok, 0, 0},
                                 {FileMatchStatus::ok, 3, 0},           {FileMatchStatus::ok, 2, 0},
                                 {FileMatchStatus::no_record, 0, 0},    {FileMatchStatus::no_record, 0, 0},
                                 {FileMatchStatus::record_taken, 0, 1}};
    const std::vector<zelmusic::FileMatch> matches = zelmusic::match_files_to_records(files.sounds, records);
    ASSERT_EQ(matches.size(), std::size(expected));
    for (std::size_t k = 0; k < matches.size(); ++k) {
        EXPECT_EQ(matches[k].status, expected[k].status) << files.sounds[k];
        // With no record found there are no numbers to compare.
        if (expected[k].status == FileMatchStatus::no_record) continue;
        EXPECT_EQ(matches[k].record, expected[k].record) << files.sounds[k];
        EXPECT_EQ(matches[k].other, expected[k].other) << files.sounds[k];
    }
}

// A source holds an entry's sound only with its rate, channels and every 12-bit sample.
TEST(ApiValues, ASourceIsTheEntrysSoundOnlyWithEverySample) {
    const std::vector<std::uint16_t> sound = pattern(2000, 1);
    const std::vector<zelmusic::PackEntry> entries = {{"A", "SND", 8000, 2, sound}};
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(zelmusic::pack_bundle(entries, bytes).status, zelmusic::PackStatus::ok);
    zelmusic::BundlePtr bundle = zelmusic::open_bundle_memory(bytes).bundle;
    ASSERT_NE(bundle, nullptr);
    std::vector<std::uint16_t> one_changed = sound;
    // Flips the lowest bit of the very last sample, so a comparison that stops early or allows a
    // small difference would miss it.
    one_changed[1999] ^= 1;
    // Two samples fewer, which is one stereo frame.
    const std::vector<std::uint16_t> shorter(sound.begin(), sound.end() - 2);
    using zelmusic::SoundComparison;
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 0, held_source(sound, 8000, 2)), SoundComparison::same);
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 0, held_source(one_changed, 8000, 2)), SoundComparison::differs);
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 0, held_source(shorter, 8000, 2)), SoundComparison::differs);
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 0, held_source(sound, 11025, 2)), SoundComparison::differs);
    // The same samples declared as mono: the values agree one by one, yet the sound is another.
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 0, held_source(sound, 8000, 1)), SoundComparison::differs);
    // A source that cannot be opened has a result of its own and is not reported as a difference.
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 0, held_source(sound, 8000, 2, true)),
              SoundComparison::source_failed);
    // The bundle has only entry 0, so here it is the entry and not the source that cannot be read.
    EXPECT_EQ(zelmusic::compare_with_entry(*bundle, 1, held_source(sound, 8000, 2)), SoundComparison::entry_unreadable);
}

// Two bundles record by record: the same bytes, the same sound stored otherwise, a sound changed
// (where its samples first differ), records only in one, paired by name whatever their places.
TEST(ApiValues, BundlesDifferRecordByRecord) {
    const std::vector<zelmusic::PackEntry> first = {{"A", "SND", 8000, 1, pattern(1000, 1)},
                                                    {"B", "SND", 8000, 1, pattern(1000, 2)},
                                                    {"C", "SND", 8000, 1, pattern(1000, 3)}};
    // The order is changed as well, so that pairing records by their place would find differences
    // everywhere.
    std::vector<zelmusic::PackEntry> second = {first[2], first[0], first[1]};  // C A B'
    // The sounds are mono, so sample 700 is also frame 700, the number expected below.
    second[2].samples[700] ^= 5;
    second[0].name = "D";  // C is gone, D is new
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
    ASSERT_EQ(zelmusic::pack_bundle(first, a).status, zelmusic::PackStatus::ok);
    ASSERT_EQ(zelmusic::pack_bundle(second, b).status, zelmusic::PackStatus::ok);
    zelmusic::BundlePtr x = zelmusic::open_bundle_memory(a).bundle;
    zelmusic::BundlePtr y = zelmusic::open_bundle_memory(b).bundle;
    std::vector<zelmusic::RecordDiff> told;
    // The callback hears of each record while the result keeps the totals.
    const zelmusic::DiffResult result =
        zelmusic::diff_bundles(*x, *y, [&told](const zelmusic::RecordDiff& record) { told.push_back(record); });
    ASSERT_EQ(result.status, zelmusic::DiffStatus::ok);
    EXPECT_FALSE(result.same);
    // The first bundle's records come in its own order, A, B and C, then the one found only in the
    // second. C and D hold the same sound, but the pairing goes by name, so they count as one
    // removed and one added.
    ASSERT_EQ(told.size(), 4u);
    using zelmusic::RecordDifference;
    EXPECT_EQ(told[0].difference, RecordDifference::same_bytes);
    EXPECT_EQ(told[0].name, "A.SND");
    // A stands at place 1 in the second bundle.
    EXPECT_EQ(told[0].second_index, 1);
    EXPECT_EQ(told[1].difference, RecordDifference::changed);
    EXPECT_TRUE(told[1].changes.samples);
    EXPECT_EQ(told[1].changes.first_frame, 700u);
    // Only the samples differ: the form, the length and the chunks around them are the same in
    // both.
    EXPECT_FALSE(told[1].changes.form || told[1].changes.length || told[1].changes.chunks);
    EXPECT_EQ(told[2].difference, RecordDifference::removed);
    EXPECT_EQ(told[2].name, "C.SND");
    EXPECT_EQ(told[3].difference, RecordDifference::added);
    EXPECT_EQ(told[3].name, "D.SND");
    EXPECT_EQ(told[3].second_index, 0);
    // The counts are indexed by the enumeration's value.
    EXPECT_EQ(result.counts[static_cast<std::size_t>(RecordDifference::same_bytes)], 1u);

    // A bundle against itself is the same.
    zelmusic::BundlePtr again = zelmusic::open_bundle_memory(a).bundle;
    // The callback may be empty when only the answer is wanted.
    EXPECT_TRUE(zelmusic::diff_bundles(*x, *again, {}).same);
}

}  // namespace
}  // namespace zel
