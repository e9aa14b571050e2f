// The manifest through the public headers: what the writer writes reads back, the reader
// refuses each field that packing could not use, with where it is, and a bundle's records are
// described as packing makes them again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zelmusic/zelmusic.h>

#include "tests/support/run_program.h"

namespace {

using Kind = zelmusic::ManifestProblemKind;

// A fresh folder of the test's own (never one that a run of another build shares), removed after.
struct Scratch {
    // The folder is made when the object is constructed, so a test declares its Scratch before it
    // builds paths from `folder`.
    std::string folder = zel::test::make_temporary_directory();
    Scratch() = default;
    // Copying is deleted, which also leaves no implicit move. Two objects holding one path would
    // each remove the tree, the first of them while the other still used it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Runs on an early return too: a failed ASSERT leaves the test body with `return`, and the
    // folder still goes.
    ~Scratch() { zel::test::remove_tree(folder); }
};

// A record made from a file, with the optional parts filled in: header, codecs, sound, sound tag
// and one chunk. The refusal cases below search the written text for these exact values, such as
// `"offset": 12` or `"second": 300`, so a value changed here has to be changed there too.
zelmusic::ManifestRecord from_file() {
    zelmusic::ManifestRecord record;
    record.name = "DEMO0000.SND";
    record.name_bytes = std::string("DEMO0000", 8);
    // The length is given because a string made from the pointer alone would end at the zero and
    // hold three bytes. With it the field is four bytes and is written as 534e4400.
    record.extension_bytes = std::string("SND\0", 4);
    record.offset = 12;
    record.second = 300;
    record.file = "/m/DEMO0000.SND.wav";
    record.status = "ok";
    record.from_file = true;
    record.comp_header = std::array<std::uint8_t, 16>{'C', 'O', 'M', 'P', 0, 0, 0, 2, 0, 0, 1, 44, 0, 0, 0, 7};
    record.codecs = std::vector<std::uint32_t>{0, 1};
    zelmusic::ManifestSound& sound = record.sound.emplace();
    sound.bits_per_sample = 12;
    sound.sample_rate = 22050;
    sound.channels = 1;
    sound.sound_tag = std::vector<std::uint8_t>{'y', 'B', 'R', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The chunk is held twice over: as id, size and text, and as its ten raw bytes. Those are the
    // four letters, the size 2 in four bytes with the highest first, then "hi". In the manifest
    // they read 54455854000000026869, which several cases below cut or replace.
    sound.chunks.push_back({"TEXT", 2, "hi", std::vector<std::uint8_t>{'T', 'E', 'X', 'T', 0, 0, 0, 2, 'h', 'i'}});
    return record;
}

// A record carried over from the bundle: it sets no header, codecs, sound or file, and gives the
// reason in `carried_because`. Reading it back must not ask for those parts.
zelmusic::ManifestRecord carried() {
    zelmusic::ManifestRecord record;
    record.index = 1;
    // The byte ff makes this name invalid as UTF-8, so the exact name has to travel in
    // `name_bytes`. The escape ends at the dot, since a dot is no hex digit.
    record.name = "B\xff.S";
    // B, ff and six zeros make the eight bytes; the explicit length keeps the zeros.
    record.name_bytes = std::string("B\xff\0\0\0\0\0\0", 8);
    record.extension_bytes = std::string("S\0\0\0", 4);
    record.offset = 400;
    record.status = "fails";
    record.messages = "Compressed sound 1 truncated\n";
    record.carried_because = "the entry does not extract";
    return record;
}

// The manifest at /m/manifest.json of the two records.
std::string written() {
    // The bundle lies at the root and the manifest in /m, so the path is written relative to the
    // manifest's folder, as ../zelmusic.bun. The first word 0x2A is written as eight hex digits,
    // 0000002a. The flag passed with a record is true for the first in the list and false for a
    // later one.
    zelmusic::Manifest manifest;
    manifest.bundle = "/zelmusic.bun";
    manifest.bundle_bytes = 4096;
    manifest.first_word = 0x2A;
    const std::string path = "/m/manifest.json";
    return zelmusic::manifest_start_text(path, manifest) +
           zelmusic::manifest_record_text(path, from_file(), true) +
           zelmusic::manifest_record_text(path, carried(), false) + zelmusic::manifest_end_text();
}

// A file that cannot be opened gives an empty vector, just as an empty file does. The tests below
// use that to show that a call left nothing at a path.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes the first occurrence only, in its own copy of the text. If `from` is not there, the
// expectation fails and names it, and the text comes back unchanged; without the second check,
// `replace` would throw on npos.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(Manifest, WhatIsWrittenReadsBack) {
    const std::string text = written();
    EXPECT_NE(text.find("\"file\": \"DEMO0000.SND.wav\""), std::string::npos);  // from its folder
    EXPECT_NE(text.find("\"bundle\": \"../zelmusic.bun\""), std::string::npos);
    // The second argument is the folder that relative paths in the text are joined to.
    const zelmusic::ManifestRead read = zelmusic::read_manifest_text(text, "/m");
    ASSERT_TRUE(read.problems.empty());
    // The folder and the relative path are joined as they are: the ".." stays in and is not folded
    // away to /zelmusic.bun.
    EXPECT_EQ(read.manifest.bundle, "/m/../zelmusic.bun");
    EXPECT_EQ(read.manifest.bundle_bytes, 4096u);
    EXPECT_EQ(read.manifest.first_word, 0x2Au);
    // Asserted rather than expected, because the lines below index both records.
    ASSERT_EQ(read.manifest.records.size(), 2u);
    const zelmusic::ManifestRecord& first = read.manifest.records[0];
    EXPECT_EQ(first.name, "DEMO0000.SND");
    EXPECT_EQ(first.name_bytes, from_file().name_bytes);
    EXPECT_EQ(first.file, "/m/DEMO0000.SND.wav");
    EXPECT_EQ(first.comp_header, from_file().comp_header);
    EXPECT_EQ(first.sound->sound_tag, from_file().sound->sound_tag);
    EXPECT_EQ(first.sound->chunks[0].bytes, from_file().sound->chunks[0].bytes);
    const zelmusic::ManifestRecord& second = read.manifest.records[1];
    EXPECT_FALSE(second.from_file);
    EXPECT_EQ(second.name_bytes, carried().name_bytes);
    EXPECT_EQ(second.offset, 400u);
    // A path from the root is taken as it is, the bundle's too.
    const std::string absolute = replaced(replaced(text, "\"file\": \"DEMO0000.SND.wav\"", "\"file\": \"/sounds/a.wav\""),
                                          "\"bundle\": \"../zelmusic.bun\"", "\"bundle\": \"/b/z.bun\"");
    const zelmusic::ManifestRead from_root = zelmusic::read_manifest_text(absolute, "/m");
    ASSERT_EQ(from_root.manifest.records.size(), 2u);
    EXPECT_EQ(from_root.manifest.records[0].file, "/sounds/a.wav");
    EXPECT_EQ(from_root.manifest.bundle, "/b/z.bun");

    // A path that is no UTF-8 is written as its bytes too.
    zelmusic::ManifestRecord odd = from_file();
    // This path stands in the manifest's own folder, so its hex form covers the relative part
    // alone: ff, then 2e for the dot and 77 61 76 for "wav". The leading /m/ is not in it.
    odd.file = "/m/\xff.wav";
    const std::string hex = zelmusic::manifest_record_text("/m/manifest.json", odd, true);
    EXPECT_NE(hex.find("\"file_hex\": \"ff2e776176\""), std::string::npos);
}

// A manifest text that reading refuses with one problem, and that problem.
struct ProblemCase {
    const char* what;
    std::string text;
    Kind kind;
    // The record's place in the list, from 0, or -1 when the problem lies in the manifest outside
    // its records.
    std::int64_t record;
    // The name of the field at fault, or empty where the kind of problem carries no field name.
    std::string key;
    // The bound that the value broke, where there is one: the byte count for a fixed hex field (4,
    // 8 or 16), the greatest value for a number, the known version 1 for another manifest, or the
    // depth or value count allowed. Otherwise 0.
    std::uint64_t limit;
};

// The assertion on the count guards `problems[0]`. A failed ASSERT only leaves this function, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void expect_the_problem(const ProblemCase& c, const zelmusic::ManifestRead& read) {
    ASSERT_EQ(read.problems.size(), 1u) << c.what;
    const zelmusic::ManifestProblem& problem = read.problems[0];
    EXPECT_EQ(problem.kind, c.kind) << c.what;
    EXPECT_EQ(problem.record, c.record) << c.what;
    EXPECT_EQ(problem.key, c.key) << c.what;
    EXPECT_EQ(problem.limit, c.limit) << c.what;
}

TEST(Manifest, EachFieldThatCannotBeUsedIsRefusedWithWhereItIs) {
    const std::string good = written();
    // Most cases make one edit in the good text and expect one problem. Numbers are tried just
    // outside their range: 4294967296 is one more than the 32-bit greatest offset. "short COMP"
    // drops four of 16 header bytes. "no records" opens an object that is not closed, so the text
    // is no JSON; the next case closes it, and the fault becomes that `records` is no list. "a
    // chunk cut" leaves one byte where the chunk's size says two.
    const std::vector<ProblemCase> cases = {
        {"not JSON", "{\"format\": ", Kind::not_json, -1, "", 0},
        {"an array", "[1, 2]", Kind::not_json, -1, "", 0},
        {"another version", replaced(good, "\"version\": 1", "\"version\": 2"), Kind::not_manifest, -1, "", 1},
        {"another format", replaced(good, "zelbundle manifest", "other"), Kind::not_manifest, -1, "", 1},
        {"no bundle", replaced(good, "\"bundle\": \"../zelmusic.bun\"", "\"bundle\": 3"), Kind::bad_path, -1, "bundle", 0},
        {"bundle -", replaced(good, "\"bundle\": \"../zelmusic.bun\"", "\"bundle\": \"-\""), Kind::no_file, -1, "bundle", 0},
        {"negative size", replaced(good, "\"bundle_bytes\": 4096", "\"bundle_bytes\": -1"), Kind::bad_number, -1, "bundle_bytes", ~std::uint64_t{0}},
        {"short word", replaced(good, "\"first_word\": \"0000002a\"", "\"first_word\": \"2a\""), Kind::bad_hex, -1, "first_word", 4},
        {"no records", replaced(good, "\"records\": [", "\"records\": {\"a\": ["), Kind::not_json, -1, "", 0},
        {"records an object", replaced(replaced(good, "\"records\": [", "\"records\": {\"a\": ["), "\n  ]\n}", "\n  ]}\n}"), Kind::no_records, -1, "", 0},
        {"records again, a number", replaced(good, "\n  ]\n}", "\n  ],\n  \"records\": 3\n}"), Kind::no_records, -1, "", 0},
        {"a record a number", replaced(good, "\"records\": [", "\"records\": [7,"), Kind::record_not_object, 0, "", 0},
        {"odd hex", replaced(good, "\"name_bytes\": \"44454d4f30303030\"", "\"name_bytes\": \"44454d4f3030303\""), Kind::bad_hex, 0, "name_bytes", 8},
        {"no hex", replaced(good, "\"extension_bytes\": \"534e4400\"", "\"extension_bytes\": \"534e44zz\""), Kind::bad_hex, 0, "extension_bytes", 4},
        {"offset too large", replaced(good, "\"offset\": 12", "\"offset\": 4294967296"), Kind::bad_number, 0, "offset", 0xFFFF'FFFFu},
        {"second a string", replaced(good, "\"second\": 300", "\"second\": \"300\""), Kind::bad_number, 0, "second", 0xFFFF'FFFFu},
        {"short COMP", replaced(good, "\"comp_header\": \"434f4d50", "\"comp_header\": \""), Kind::bad_hex, 0, "comp_header", 16},
        {"no source", replaced(good, "\"source\": \"file\"", "\"source\": \"disk\""), Kind::bad_source, 0, "", 0},
        {"no file", replaced(good, "\"file\": \"DEMO0000.SND.wav\"", "\"file\": null"), Kind::bad_path, 0, "file", 0},
        {"empty file", replaced(good, "\"file\": \"DEMO0000.SND.wav\"", "\"file\": \"\""), Kind::no_file, 0, "file", 0},
        {"bad file bytes", replaced(good, "\"file\": \"DEMO0000.SND.wav\"", "\"file\": \"x\", \"file_hex\": \"f\""), Kind::bad_hex, 0, "file_hex", 0},
        {"no sound", replaced(good, "\"sound\": {", "\"sound\": 5, \"was\": {"), Kind::no_sound, 0, "", 0},
        {"short sound tag", replaced(good, "\"sound_tag\": \"79425245", "\"sound_tag\": \""), Kind::bad_hex, 0, "sound_tag", 16},
        {"no chunks", replaced(good, "\"chunks\": [", "\"chunks\": 1, \"was\": ["), Kind::no_chunks, 0, "", 0},
        {"a chunk without bytes", replaced(good, "\"bytes\": \"54455854000000026869\"", "\"size\": 10"), Kind::bad_hex, 0, "bytes", 0},
        {"a chunk a number", replaced(good, "\"chunks\": [", "\"chunks\": [3, "), Kind::chunk_without_bytes, 0, "", 0},
        {"a chunk cut", replaced(good, "\"bytes\": \"54455854000000026869\"", "\"bytes\": \"544558540000000268\""), Kind::not_a_sound_start, 0, "", 0},
        {"a DATA chunk among the chunks", replaced(good, "\"bytes\": \"54455854000000026869\"", "\"bytes\": \"444154410000000054455854000000026869\""), Kind::not_a_sound_start, 0, "", 0},
        {"another sound tag", replaced(good, "\"sound_tag\": \"79425245", "\"sound_tag\": \"79425246"), Kind::not_a_sound_start, 0, "", 0},
        {"a carried record's name", replaced(good, "\"name_bytes\": \"42ff", "\"name_bytes\": \"42"), Kind::bad_hex, 1, "name_bytes", 8},
    };
    for (const ProblemCase& c : cases) {
        const zelmusic::ManifestRead read = zelmusic::read_manifest_text(c.text, "/m");
        ASSERT_NO_FATAL_FAILURE(expect_the_problem(c, read));
        // A record refused is left out; the others are read.
        for (const zelmusic::ManifestRecord& record : read.manifest.records) {
            // An index follows the place in the list. With 7 put in front, place 0 is refused and
            // the two good records must not claim it.
            EXPECT_NE(static_cast<std::int64_t>(record.index), c.record) << c.what;
        }
        // A problem outside the records empties the whole list, even where the records themselves
        // are good, as with a negative `bundle_bytes`. The loop above cannot show this, since no
        // index equals -1.
        if (c.record == -1) {
            EXPECT_TRUE(read.manifest.records.empty()) << c.what;
        }
    }
    // Fields not read are skipped however deep they go (past max_manifest_depth); a list of records given again is the one
    // read.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The brackets are balanced, so the text is still valid JSON and only the depth of an unread
    // field is tried. The next test shows the same kind of nesting refused in a field that is
    // read.
    const zelmusic::ManifestRead skipped =
        zelmusic::read_manifest_text(replaced(good, "\"version\": 1,", "\"version\": 1, \"junk\": " + deep + ","), "/m");
    EXPECT_TRUE(skipped.problems.empty());
    EXPECT_EQ(skipped.manifest.records.size(), 2u);
    // The second list replaces the first as a whole: both good records are gone and the 7 is
    // reported at place 0 of the new list.
    const zelmusic::ManifestRead again =
        zelmusic::read_manifest_text(replaced(good, "\n  ]\n}", "\n  ],\n  \"records\": [7]\n}"), "/m");
    ASSERT_EQ(again.problems.size(), 1u);
    EXPECT_EQ(again.problems[0].kind, Kind::record_not_object);
    EXPECT_EQ(again.problems[0].record, 0);
    EXPECT_TRUE(again.manifest.records.empty());

    // Every record says its own first problem.
    const std::string both = replaced(replaced(good, "\"offset\": 12", "\"offset\": -12"), "\"offset\": 400", "\"offset\": true");
    // A refused record does not stop the reading. The first has a negative offset and the second a
    // boolean one; both are told, in list order, and both are left out.
    const zelmusic::ManifestRead read = zelmusic::read_manifest_text(both, "/m");
    ASSERT_EQ(read.problems.size(), 2u);
    EXPECT_EQ(read.problems[0].record, 0);
    EXPECT_EQ(read.problems[1].record, 1);
    EXPECT_TRUE(read.manifest.records.empty());
}

// What a record or a field of the manifest may hold as JSON values is bounded, so that reading
// stops at once on a text that would take far more memory than its size; a manifest of many
// records in trouble keeps the first problems and counts the others.
TEST(Manifest, ReadingStopsAtValuesTooDeepOrTooManyAndKeepsTheFirstProblems) {
    const std::string good = written();
    // Depth counts from the manifest's own object. That object and the `records` list take two
    // levels, so deep - 2 brackets inside the list just reach the limit and deep - 1 pass it. The
    // `bundle` field sits one level down, so there `deep` brackets are one too many.
    const std::size_t deep = zelmusic::max_manifest_depth;
    const std::size_t most = zelmusic::max_manifest_record_values;
    std::string many_values;  // a record's chunk list of one value more than a record may hold
    // Together with the last "0" this makes most + 1 values, one over the bound, with no comma at
    // the end that would spoil the JSON.
    for (std::size_t i = 0; i < most; ++i) many_values += "0,";
    many_values += "0";
    // The texts that go too deep never close their brackets, yet the problem expected is the depth
    // and not bad JSON: reading has to stop at the bracket that passes the limit. In the last case
    // the outer array is refused first, so the million braces behind it do not count as depth.
    const std::vector<ProblemCase> cases = {
        {"a record nested as deep as the limit", replaced(good, "\"records\": [", "\"records\": [" + std::string(deep - 2, '[') + std::string(deep - 2, ']') + ","), Kind::record_not_object, 0, "", 0},
        {"a record nested deeper", replaced(good, "\"records\": [", "\"records\": [" + std::string(deep - 1, '[')), Kind::too_deep, -1, "", deep},
        {"a field read nested deeper", replaced(good, "\"bundle\": \"../zelmusic.bun\"", "\"bundle\": " + std::string(deep, '[')), Kind::too_deep, -1, "", deep},
        {"a million [ in a record", replaced(good, "\"records\": [", "\"records\": [" + std::string(1'000'000, '[')), Kind::too_deep, -1, "", deep},
        {"a record of too many values", replaced(good, "\"chunks\": [", "\"chunks\": [" + many_values + ","), Kind::too_many_values, 0, "", most},
        {"a field of too many values", replaced(good, "\"bundle\": \"../zelmusic.bun\"", "\"bundle\": [" + many_values + "]"), Kind::too_many_values, -1, "bundle", most},
        {"an array, stopped at its start", "[" + std::string(1'000'000, '{'), Kind::not_json, -1, "", 0},
    };
    for (const ProblemCase& c : cases) {
        const zelmusic::ManifestRead read = zelmusic::read_manifest_text(c.text, "/m");
        ASSERT_NO_FATAL_FAILURE(expect_the_problem(c, read));
    }
    // Values up to the bound are read: the record of that many is read as far as its chunks.
    std::string fewer = many_values.substr(0, many_values.size() - 2 * 64);  // room for its fields
    // Cutting 128 characters leaves most - 63 zeros, which gives the record's other values room
    // for 63. The cut text has an odd length and so ends on a digit, and the comma added after it
    // keeps the list valid.
    const zelmusic::ManifestRead at_most = zelmusic::read_manifest_text(replaced(good, "\"chunks\": [", "\"chunks\": [" + fewer + ","), "/m");
    ASSERT_EQ(at_most.problems.size(), 1u);
    // The count was accepted, and reading went on to the chunks, where the first zero is no chunk
    // object. The zeros after it add no further problem, as a record tells only its first.
    EXPECT_EQ(at_most.problems[0].kind, Kind::chunk_without_bytes);

    // 3,000 records in trouble: the first 1,000 problems kept, the rest counted.
    std::string records;
    // Each empty object lacks the fields a record needs and so gives one problem.
    for (int i = 0; i < 3000; ++i) records += "{},";
    const zelmusic::ManifestRead read = zelmusic::read_manifest_text(replaced(good, "\"records\": [", "\"records\": [" + records), "/m");
    // Asserted, so that `back()` below has an element to look at.
    ASSERT_EQ(read.problems.size(), zelmusic::max_manifest_problems);
    // Problems are kept in list order, so the last of the 1,000 belongs to record 999. The other
    // 2,000 are only counted.
    EXPECT_EQ(read.problems.back().record, 999);
    EXPECT_EQ(read.problems_left_out, 2000u);
    // The two good records stand after the 3,000 and are still read: a full problem list does not
    // end the reading.
    EXPECT_EQ(read.manifest.records.size(), 2u);
}

TEST(Manifest, AFileIsWrittenWholeAndReplacedOnlyWhenAsked) {
    const Scratch scratch;
    const std::string path = scratch.folder + "/written_manifest.json";
    std::remove(path.c_str());
    zelmusic::Manifest manifest;
    manifest.bundle = "/zelmusic.bun";
    manifest.bundle_bytes = 4096;
    manifest.first_word = 0x2A;
    // Runs the whole order of calls: start, add each record, then finish if asked. What to do
    // about a file already there is passed to the finish alone, so starting and adding must
    // succeed even where the finish will refuse.
    const auto write = [&](zelmusic::ExistingFile existing, bool finish) {
        // Owned by this call, so it is released on return. With `finish` false that drops a
        // manifest with two records added and no end written.
        zelmusic::ManifestFilePtr file;
        EXPECT_EQ(zelmusic::start_manifest_file(path, manifest, file).status, zelmusic::ManifestWriteStatus::ok);
        EXPECT_EQ(zelmusic::add_manifest_record(*file, from_file()).status, zelmusic::ManifestWriteStatus::ok);
        EXPECT_EQ(zelmusic::add_manifest_record(*file, carried()).status, zelmusic::ManifestWriteStatus::ok);
        return finish ? zelmusic::finish_manifest_file(*file, existing) : zelmusic::ManifestWrite{};
    };
    write(zelmusic::ExistingFile::refuse, false);  // dropped unfinished: no file
    EXPECT_TRUE(file_bytes(path).empty());
    // Succeeds under `refuse` only because the dropped attempt above left no file at the path, not
    // even an empty one, which the check of the bytes alone could not tell.
    EXPECT_EQ(write(zelmusic::ExistingFile::refuse, true).status, zelmusic::ManifestWriteStatus::ok);
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The file written record by record must equal the text functions' output for the same path.
    // The path matters, since files are written relative to its folder.
    const std::string expected = zelmusic::manifest_start_text(path, manifest) +
                                 zelmusic::manifest_record_text(path, from_file(), true) +
                                 zelmusic::manifest_record_text(path, carried(), false) +
                                 zelmusic::manifest_end_text();
    EXPECT_EQ(text, expected);
    // The file from the call before is still there, so this finish must fail with the system's own
    // error for an existing file.
    const zelmusic::ManifestWrite again = write(zelmusic::ExistingFile::refuse, true);
    EXPECT_EQ(again.status, zelmusic::ManifestWriteStatus::write_failed);
    EXPECT_EQ(again.error, EEXIST);
    EXPECT_EQ(write(zelmusic::ExistingFile::replace, true).status, zelmusic::ManifestWriteStatus::ok);
    std::remove(path.c_str());
}

TEST(Manifest, AFileTooLargeOrMissingIsNotRead) {
    // `at(0)` throws when no problem was reported, which fails the test instead of reading from an
    // empty list. A folder, tried in the next line, counts as a file that cannot be opened.
    EXPECT_EQ(zelmusic::read_manifest_file("/nonexistent/m.json").problems.at(0).kind, Kind::cannot_open);
    EXPECT_EQ(zelmusic::read_manifest_file("/").problems.at(0).kind, Kind::cannot_open);
}

// A source over 12-bit samples, as the whole-vector calls make one.
zelmusic::SoundSource source_of(const std::vector<std::uint16_t>& samples) {
    // Both functions keep a reference to `samples`, so the vector has to outlive the source and
    // each copy of it.
    zelmusic::SoundSource source;
    // The position is shared by `open` and `read`, and by copies of the source, since copying a
    // function copies the pointer and not the number. `open` sets it back to 0, so one source can
    // be packed several times.
    auto next = std::make_shared<std::size_t>(0);
    source.open = [&samples, next](zelmusic::SoundForm& form) {
        *next = 0;
        // The rate, channel count and length repeat what the pack entries in the tests below use;
        // the rebuilt bundle could not match the original byte for byte otherwise.
        form = {8000, 1, samples.size(), true};
        return true;
    };
    source.read = [&samples, next](std::span<double> out) -> std::int64_t {
        // Never more than what is left, so at the end of the samples `take` is 0 and the call
        // returns 0.
        const std::size_t take = std::min(out.size(), samples.size() - *next);
        // Maps a 12-bit sample around its middle: 0 becomes -1.0, 2048 becomes 0.0 and 4095
        // becomes 2047/2048. Dividing by a power of two is exact in a double, so no sample value
        // is lost on the way.
        for (std::size_t i = 0; i < take; ++i) out[i] = (samples[*next + i] - 2048.0) / 2048.0;
        *next += take;
        return static_cast<std::int64_t>(take);
    };
    return source;
}

TEST(Manifest, PacksTheBundleItDescribesCarryingWhatItCarries) {
    // A bundle of three entries; its manifest carries the first and makes the others anew.
    const std::vector<std::vector<std::uint16_t>> samples = {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}, {4095, 0}};
    // Packing these entries directly gives the reference bundle that the manifest must reproduce.
    std::vector<zelmusic::PackEntry> entries;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        entries.push_back({"E" + std::to_string(i), "SND", 8000, 1, samples[i]});
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(zelmusic::pack_bundle(entries, bytes).status, zelmusic::PackStatus::ok);
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(bytes);
    ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
    std::vector<zelmusic::Record> records;
    ASSERT_TRUE(zelmusic::read_records(*opened.bundle, 0, 3, records));

    zelmusic::Manifest manifest;
    manifest.bundle_bytes = bytes.size();
    // Folds the first four bytes into a number with the highest byte first: 00 00 00 2a would give
    // 0x2A.
    for (int i = 0; i < 4; ++i) manifest.first_word = manifest.first_word << 8 | bytes[static_cast<std::size_t>(i)];
    std::vector<zelmusic::SoundSource> sounds;
    for (std::size_t i = 0; i < records.size(); ++i) {
        zelmusic::ManifestRecord record;
        record.index = i;
        // Pads the name with zeros to the field's eight bytes: "E0" gets six.
        record.name_bytes = std::string(entries[i].name) + std::string(8 - entries[i].name.size(), '\0');
        record.extension_bytes = std::string("SND\0", 4);
        record.offset = records[i].offset;
        record.second = records[i].second;
        std::array<std::uint8_t, 16> comp{};
        // The entry's first 16 bytes, taken from the bundle at the record's offset. For a carried
        // record, packing checks them against the bundle, as the altered header further down
        // shows.
        std::copy_n(bytes.begin() + records[i].offset, 16, comp.begin());
        record.comp_header = comp;
        // Record 0 is carried from the bundle; records 1 and 2 are packed from their samples.
        record.from_file = i != 0;
        if (record.from_file) {
            zelmusic::ManifestSound& sound = record.sound.emplace();
            sound.sound_tag = std::vector<std::uint8_t>{'y', 'B', 'R', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        }
        manifest.records.push_back(record);
        // One source for each record, the carried one included, so that a sound and its record
        // have the same index.
        sounds.push_back(source_of(samples[i]));
    }
    const Scratch scratch;
    const std::string& folder = scratch.folder;
    std::vector<std::uint8_t> first;
    for (const unsigned threads : {1u, 4u}) {
        std::string said;
        zelmusic::PackOptions options;
        options.threads = threads;
        // The second round writes to the same path, so the file of the first has to be replaced.
        options.existing = zelmusic::ExistingFile::replace;
        options.events = [&said](const zelmusic::PackEvent& event) {
            // The event kind's number picks a letter and the entry's number follows it, so the
            // whole run becomes one string that can be compared.
            said += "csewfn"[static_cast<int>(event.kind)];
            said += std::to_string(event.entry);
        };
        const std::string path = folder + "/manifest_packed.bun";
        ASSERT_EQ(zelmusic::pack_manifest_file(manifest, sounds, opened.bundle.get(), path, options).status,
                  zelmusic::PackStatus::ok);
        // The string must be the same for one thread and for four, so events come in a fixed order
        // however the work is shared out. The carried entry 0 has neither a c nor an e event;
        // entries 1 and 2 have both, and their c events come before the rest.
        EXPECT_EQ(said, "c1c2s0w0s1e1w1s2e2w2") << threads;
        // The run with one thread sets the bytes that the run with four must match.
        if (first.empty()) first = file_bytes(path);
        EXPECT_EQ(file_bytes(path), first) << threads;
    }
    // The same bytes as the bundle: the carried entry copied, the others packed as they were.
    EXPECT_EQ(first, bytes);

    // A carried record needs its bundle, of its size, with its entry as the manifest has it.
    std::vector<zelmusic::PackStatus> told;
    zelmusic::PackOptions options;
    options.events = [&told](const zelmusic::PackEvent& event) {
        // Keeps the status of failure events only, so that `told` can be compared with the calls
        // that fail below.
        if (event.kind == zelmusic::EntryEvent::failed) told.push_back(event.status);
    };
    const std::string path = folder + "/manifest_not.bun";
    EXPECT_EQ(zelmusic::pack_manifest_file(manifest, sounds, nullptr, path, options).status,
              zelmusic::PackStatus::bundle_missing);
    zelmusic::Manifest other = manifest;
    // Flips one bit of the header in a copy of the manifest. The size still fits the bundle, so
    // the refusal comes from comparing the entry and not from the size check.
    other.records[0].comp_header->at(9) ^= 1;
    EXPECT_EQ(zelmusic::pack_manifest_file(other, sounds, opened.bundle.get(), path, options).status,
              zelmusic::PackStatus::not_the_entry);
    // One byte less and one byte more: the size has to be equal, so a bundle that is merely large
    // enough is refused too.
    for (const std::int64_t off_by : {-1, 1}) {
        zelmusic::Manifest resized = manifest;
        resized.bundle_bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(bytes.size()) + off_by);
        EXPECT_EQ(zelmusic::pack_manifest_file(resized, sounds, opened.bundle.get(), path, options).status,
                  zelmusic::PackStatus::bundle_missing) << off_by;
    }
    // One event for each of the four refused calls, in the order they were made: no bundle, an
    // altered header, then the two wrong sizes.
    EXPECT_EQ(told, (std::vector<zelmusic::PackStatus>{zelmusic::PackStatus::bundle_missing,
                                                       zelmusic::PackStatus::not_the_entry,
                                                       zelmusic::PackStatus::bundle_missing,
                                                       zelmusic::PackStatus::bundle_missing}));
    EXPECT_TRUE(file_bytes(path).empty());

    // Records that carry one entry still share it, copied once: one directory record more.
    zelmusic::Manifest shared = manifest;
    // The fourth record has the same offset and header as the first, so both point to one entry of
    // the bundle.
    shared.records.push_back(manifest.records[0]);
    shared.records.back().index = 3;
    std::vector<zelmusic::SoundSource> four = sounds;
    four.push_back(sounds[0]);  // not read: the record is carried
    const std::string shared_path = folder + "/manifest_shared.bun";
    ASSERT_EQ(zelmusic::pack_manifest_file(shared, four, opened.bundle.get(), shared_path, options).status,
              zelmusic::PackStatus::ok);
    const std::vector<std::uint8_t> packed = file_bytes(shared_path);
    // Only the 20 bytes of a directory record are added. A second copy of the entry would make the
    // file larger still.
    EXPECT_EQ(packed.size(), bytes.size() + 20);
    zelmusic::OpenResult again = zelmusic::open_bundle_memory(packed);
    ASSERT_EQ(again.status, zelmusic::OpenStatus::ok);
    std::vector<zelmusic::Record> four_records;
    ASSERT_TRUE(zelmusic::read_records(*again.bundle, 0, 4, four_records));
    ASSERT_EQ(four_records.size(), 4u);
    EXPECT_EQ(four_records[3].offset, four_records[0].offset);
    std::remove(shared_path.c_str());
}

TEST(Manifest, DescribesEachRecordOfABundleAsPackingMakesItAgain) {
    // Three entries.
    const std::vector<std::vector<std::uint16_t>> samples = {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}, {4095, 0, 7}};
    std::vector<zelmusic::PackEntry> entries;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        entries.push_back({"E" + std::to_string(i), "SND", 8000, 1, samples[i]});
    }
    std::vector<std::uint8_t> whole;
    ASSERT_EQ(zelmusic::pack_bundle(entries, whole).status, zelmusic::PackStatus::ok);
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(whole);
    ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
    std::vector<zelmusic::Record> records;
    ASSERT_TRUE(zelmusic::read_records(*opened.bundle, 0, 3, records));
    const std::vector<std::uint8_t>& bytes = whole;
    // Refers to the object that `opened` owns. It is good until `opened` is assigned again near
    // the end of the test; after that the code goes through `opened.bundle`.
    zelmusic::Bundle& bundle = *opened.bundle;

    const zelmusic::Manifest top = zelmusic::manifest_of(bundle, "in.bun");
    EXPECT_EQ(top.bundle, "in.bun");
    EXPECT_EQ(top.bundle_bytes, bytes.size());
    // Each byte is widened before its shift. Left to the usual promotion to int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    EXPECT_EQ(top.first_word, std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                  std::uint32_t{bytes[2]} << 8 | bytes[3]);
    // Only the head of the manifest is filled in here; the records come from describe_records.
    EXPECT_TRUE(top.records.empty());

    // Every record the same with one thread and with four; the second has no file written.
    const auto file_of = [](const zelmusic::Record& record) {
        // An empty path says that no file was written for the record. The others are names only,
        // which end up in the record's `file`.
        return record.index == 1 ? std::string() : "w/" + std::to_string(record.index) + ".wav";
    };
    zelmusic::Manifest manifest = top;
    std::string first_text;
    for (const unsigned threads : {1u, 4u}) {
        std::vector<zelmusic::ManifestRecord> described;
        const zelmusic::WalkResult walked = zelmusic::describe_records(
            bundle, threads, file_of, [&described](const zelmusic::ManifestRecord& record) {
                described.push_back(record);
                return true;
            });
        EXPECT_EQ(walked.end, zelmusic::WalkEnd::done);
        ASSERT_EQ(described.size(), 3u);
        std::string text;
        for (const zelmusic::ManifestRecord& record : described) {
            // `text` is empty just for the first record, which gives it the first-in-list flag.
            // Comparing the written text compares all the fields that a manifest holds at once.
            text += zelmusic::manifest_record_text("m.json", record, text.empty());
        }
        if (first_text.empty()) first_text = text;
        EXPECT_EQ(text, first_text) << threads;
        manifest.records = described;
    }
    const zelmusic::ManifestRecord& made = manifest.records[0];
    EXPECT_EQ(made.name, "E0.SND");
    EXPECT_EQ(made.name_bytes, std::string("E0\0\0\0\0\0\0", 8));
    EXPECT_EQ(made.extension_bytes, std::string("SND\0", 4));
    EXPECT_EQ(made.offset, records[0].offset);
    EXPECT_EQ(made.file, "w/0.wav");
    EXPECT_EQ(made.status, "ok");
    EXPECT_TRUE(made.from_file);
    // Checks each optional part before the lines below look inside them.
    ASSERT_TRUE(made.comp_header && made.codecs && made.sound && made.sound->sound_tag);
    EXPECT_TRUE(std::equal(made.comp_header->begin(), made.comp_header->end(), bytes.begin() + made.offset));
    EXPECT_EQ(made.sound->sample_rate, 8000u);
    EXPECT_EQ(made.sound->channels, 1u);
    EXPECT_EQ(made.sound->bits_per_sample, 12u);
    // The entry itself is sound, but with no path from `file_of` there is nothing to pack it from,
    // so it is marked as carried.
    EXPECT_FALSE(manifest.records[1].from_file);
    EXPECT_EQ(manifest.records[1].carried_because, "no file was written for it");
    EXPECT_TRUE(manifest.records[2].from_file);

    // Packed again from the description, the same bytes: the first and last made from their
    // samples, the second carried.
    std::vector<zelmusic::SoundSource> sounds;
    // Each source refers to an element of `samples`, which is const and outlives the packing. The
    // carried record gets one too, to keep the indexes in step.
    for (const std::vector<std::uint16_t>& each : samples) sounds.push_back(source_of(each));
    zelmusic::PackOptions options;
    options.existing = zelmusic::ExistingFile::replace;
    const Scratch scratch;
    const std::string path = scratch.folder + "/manifest_described.bun";
    ASSERT_EQ(zelmusic::pack_manifest_file(manifest, sounds, &bundle, path, options).status,
              zelmusic::PackStatus::ok);
    EXPECT_EQ(file_bytes(path), bytes);

    // The visit stops the walk where it asks.
    const zelmusic::WalkResult stopped =
        zelmusic::describe_records(bundle, 1, file_of, [](const zelmusic::ManifestRecord&) { return false; });
    // A visitor that returns false ends the walk at that record: here the first, so `at` is 0.
    // This is told apart from a walk that reached its end.
    EXPECT_EQ(stopped.end, zelmusic::WalkEnd::stopped);
    EXPECT_EQ(stopped.at, 0u);

    // An entry that does not extract is carried, and says why.
    std::vector<std::uint8_t> damaged = whole;
    // Inverts the first byte of the third entry, in its header, so it surely differs from before.
    // The directory is left alone, so the bundle still opens and the fault shows only when the
    // entry is extracted.
    damaged[records[2].offset] ^= 0xff;
    opened = zelmusic::open_bundle_memory(damaged);
    ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
    std::vector<zelmusic::ManifestRecord> described;
    // A damaged entry does not end the walk: it is still `done`, and all three records are
    // visited.
    EXPECT_EQ(zelmusic::describe_records(*opened.bundle, 1, file_of,
                                         [&described](const zelmusic::ManifestRecord& record) {
                                             described.push_back(record);
                                             return true;
                                         })
                  .end,
              zelmusic::WalkEnd::done);
    ASSERT_EQ(described.size(), 3u);
    EXPECT_TRUE(described[0].from_file);
    EXPECT_EQ(described[2].status, "failed");
    EXPECT_FALSE(described[2].from_file);
    EXPECT_FALSE(described[2].sound);
    // `rfind` from position 0 can only match at the start, so this tests the beginning of the
    // reason. What follows the colon is left open and printed if the check fails.
    EXPECT_EQ(described[2].carried_because.rfind("the entry does not extract: ", 0), 0u)
        << described[2].carried_because;
}

TEST(Files, WrittenInPlaceIsADeviceOrAFifoNotAFileOrAFolder) {
    const Scratch scratch;
    const std::string& folder = scratch.folder;
    const std::string file = folder + "/in_place_file";
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before it is looked at.
    std::ofstream(file) << "x";
    EXPECT_TRUE(zelmusic::written_in_place("/dev/null"));
    EXPECT_FALSE(zelmusic::written_in_place(file));
    EXPECT_FALSE(zelmusic::written_in_place(folder));
    // A path with nothing there counts as not written in place, the same as an ordinary file.
    EXPECT_FALSE(zelmusic::written_in_place(folder + "/no_such_file"));
    std::remove(file.c_str());
}

TEST(Files, InputFilesAreReadAtAnyOffsetAndOnlyRegularFilesOpen) {
    const Scratch scratch;
    const std::string& folder = scratch.folder;
    const std::string file = folder + "/input_file";
    std::ofstream(file, std::ios::binary) << "0123456789";
    zelmusic::InputFilePtr input;
    std::uint64_t size = 0;
    // Returns 0 on success and otherwise an errno value, as the refusals below show. The size is
    // handed back with the open file.
    ASSERT_EQ(zelmusic::open_input_file(file, input, size), 0);
    EXPECT_EQ(size, 10u);
    std::uint8_t bytes[4] = {};
    // Reads as many bytes as the buffer holds. Offset 6 plus 4 is 10, just the end of the file,
    // and still fits.
    EXPECT_EQ(zelmusic::read_input_file(*input, 6, bytes), 0);
    EXPECT_EQ(std::string(bytes, bytes + 4), "6789");
    // Offset 7 plus 4 is 11, one past the end. The call fails as a whole and does not hand back
    // the three bytes there are as a short read.
    EXPECT_EQ(zelmusic::read_input_file(*input, 7, bytes), -1);  // past the end
    EXPECT_EQ(zelmusic::read_input_file(*input, 0, bytes), 0);   // and fine again after it
    EXPECT_EQ(std::string(bytes, bytes + 4), "0123");
    zelmusic::InputFilePtr other;
    // Each kind of refusal has its own error: a folder, a device, and a path with nothing there.
    EXPECT_EQ(zelmusic::open_input_file(folder, other, size), EISDIR);
    EXPECT_EQ(zelmusic::open_input_file("/dev/null", other, size), EINVAL);
    EXPECT_EQ(zelmusic::open_input_file(folder + "/no_such_file", other, size), ENOENT);
    // None of the three failed opens may leave a file in the pointer.
    EXPECT_FALSE(other);
    std::remove(file.c_str());
}

}  // namespace
