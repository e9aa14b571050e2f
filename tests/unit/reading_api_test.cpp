// The public calls of the reading side (zelmusic/names.h, text.h, inspect.h), through the public
// headers only: names that are safe whatever a bundle holds, byte-safe JSON text, the records an
// operand picks, and the look at every entry, the same with one thread or several.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <zelmusic/zelmusic.h>

#include "tests/support/bundle_builder.h"

namespace {

using zel::test::Bytes;
using zel::test::concat;
using zel::test::TestBundle;

std::string folded(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The rules every safe name keeps, and that the names are distinct ignoring ASCII case.
void expect_safe(const std::vector<std::string>& records, const std::vector<std::string>& names) {
    ASSERT_EQ(names.size(), records.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(zelmusic::printable(records[i]) + " -> " + zelmusic::printable(name));
        ASSERT_GT(name.size(), 4u);
        EXPECT_EQ(folded(name.substr(name.size() - 4)), ".wav");
        EXPECT_NE(name[0], '.');
        EXPECT_EQ(name.find(".."), std::string::npos);
        for (const char c : name) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F && std::string_view("/\\<>:\"|?*").find(c) == std::string_view::npos)
                << int(c);
        }
        EXPECT_TRUE(seen.insert(folded(name)).second) << "two names the same ignoring case";
    }
}

TEST(ReadingApi, SafeNamesOfHostileRecordNames) {
    const std::vector<std::string> records = {
        "", ".", "..", "../..", "a/b", "a\\b", ".hidden", "x.", "x..y", "~1.wav", "A.WAV", "a.wav",
        "a~1.wav", std::string("\x00\xff\n\x1b", 4), "CON", "song.ZEL", "SONG.zel", "song.zel",
        "music.wav", "music", "....", "\x7f.", "a.wav.wav"};
    const std::vector<std::string> names = zelmusic::safe_file_names(records);
    expect_safe(records, names);
    EXPECT_EQ(names[0], "_~0.wav");  // "" and "." both give "_"
    EXPECT_EQ(names[1], "_~1.wav");
    EXPECT_EQ(names[2], "__.wav");
    EXPECT_EQ(names[4], "a_b~4.wav");
    EXPECT_EQ(names[5], "a_b~5.wav");
    EXPECT_EQ(names[7], "x.wav");
    // The clash rule: names the same ignoring case all get their index.
    EXPECT_EQ(names[10], "A~10.WAV");
    EXPECT_EQ(names[11], "a~11.wav");
    EXPECT_EQ(names[15], "song.ZEL~15.wav");
    EXPECT_EQ(names[16], "SONG.zel~16.wav");
    EXPECT_EQ(names[17], "song.zel~17.wav");
    // "~" only ever comes from the clash rule.
    EXPECT_EQ(names[9], "_1.wav");
    EXPECT_EQ(names[12], "a_1.wav");
    EXPECT_EQ(names[18], "music~18.wav");
    EXPECT_EQ(names[19], "music~19.wav");
}

// The names that Windows takes for devices or changes, made plain file names on every system, so
// that a bundle extracts to the same names everywhere.
TEST(ReadingApi, SafeNamesAreFileNamesOnWindowsToo) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CON.SND", "CON_.SND.wav"},  {"con", "con_.wav"},          {"AUX.SND", "AUX_.SND.wav"},
        {"nul.a.b", "nul_.a.b.wav"},  {"PRN", "PRN_.wav"},          {"COM1.SND", "COM1_.SND.wav"},
        {"lpt9", "lpt9_.wav"},        {"LPT1.12345678", "LPT1_.12345678.wav"},
        {"NUL .txt", "NUL _.txt.wav"}, {"COM0.SND", "COM0.SND.wav"}, {"COM10", "COM10.wav"},
        {"CONX.SND", "CONX.SND.wav"}, {"XCON", "XCON.wav"},         {"A:B*?.SND", "A_B__.SND.wav"},
        {"<a>|\"b\"", "_a___b_.wav"}, {"a b ", "a b.wav"},        {"x. .", "x.wav"},
        {"con.wav", "con_.wav"},      {"a\tb", "a_b.wav"},
        // Nor a name that a command takes for an option, nor a hidden one.
        {"-RF", "_RF.wav"},           {"--help.x", "_-help.x.wav"}, {".X", "_X.wav"},
        {"a-b", "a-b.wav"}};
    for (const auto& [record, expected] : cases) {
        const std::vector<std::string> names = zelmusic::safe_file_names(std::vector<std::string>{record});
        EXPECT_EQ(names.front(), expected) << zelmusic::printable(record);
    }
}

// A bundle of the given record names, each a good sound.
Bytes named_bundle(const std::vector<std::pair<std::string, std::string>>& names) {
    TestBundle bundle;
    const Bytes sound = zel::test::sound_12bit(8000, 1, Bytes(30, 7));
    for (const auto& [name, extension] : names) {
        bundle.entries.push_back({.name = name, .extension = extension, .blocks = {{0, sound}}});
    }
    return zel::test::build_bundle(bundle);
}

zelmusic::BundlePtr open_memory(const Bytes& bytes) {
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(bytes);
    EXPECT_EQ(opened.status, zelmusic::OpenStatus::ok);
    return std::move(opened.bundle);
}

TEST(ReadingApi, FileNamesOfABundle) {
    const zelmusic::BundlePtr bundle = open_memory(named_bundle({{"A", "B"}, {"a", "b"}, {"../x", "wav"}}));
    std::vector<std::string> names;
    ASSERT_EQ(zelmusic::file_names(*bundle, zelmusic::FileNaming::numbered, names), zelmusic::NamesStatus::ok);
    EXPECT_EQ(names, (std::vector<std::string>{"zelmusic000.wav", "zelmusic001.wav", "zelmusic002.wav"}));
    ASSERT_EQ(zelmusic::file_names(*bundle, zelmusic::FileNaming::after_records, names),
              zelmusic::NamesStatus::ok);
    EXPECT_EQ(names, (std::vector<std::string>{"A.B~0.wav", "a.b~1.wav", "___x.wav"}));
    std::uint64_t visited = 0;
    EXPECT_EQ(zelmusic::visit_file_names(*bundle, zelmusic::FileNaming::after_records,
                                         [&visited](std::uint64_t, const std::string&) { return ++visited < 2; }),
              zelmusic::NamesStatus::stopped);
    EXPECT_EQ(visited, 2u);
}

TEST(ReadingApi, RecordNamesFromFileNames) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
        const char* clash_mark;
        bool cut;
    };
    const Case cases[] = {
        {"music/INTRO.MUS.wav", "INTRO", "MUS", "", false},
        {"intro.WAV", "intro", "WAV", "", false},
        {"intro.flac", "intro", "flac", "", false},
        {"intro", "intro", "", "", false},
        {"INTRO~12.MUS.wav", "INTRO~12", "MUS", "", false},
        {"INTRO.MUS~12.wav", "INTRO", "MUS", "~12", false},
        {"a~3.wav", "a", "wav", "~3", false},
        {"~3.wav", "~3", "wav", "", false},
        {"averylongname.extension", "averylon", "exte", "", true},
        // A cut never splits a UTF-8 character: the character goes whole.
        {"boss th\xC3\xA9me.flac", "boss th", "flac", "", true},
        {"bossth\xC3\xA9me.flac", "bossth\xC3\xA9", "flac", "", true},      // it ends at the cut
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC.wav", "\xE2\x82\xAC\xE2\x82\xAC", "wav", "", true},  // 9 bytes: two of three
        {"a.\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5", "a", "\xF0\x9F\x8E\xB5", "", true},  // 4-byte characters
        {"abcdefg\xE9x.wav", "abcdefg\xE9", "wav", "", true},              // no UTF-8: cut anywhere
        {"out/zelmusic003.wav", "zelmu003", "wav", "", false},             // extract's numbered names
        {"ZELMUSIC1234.flac", "ZELM1234", "flac", "", false},              // keep their numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const zelmusic::FileRecordName found = zelmusic::record_name_for_file(c.path);
        EXPECT_EQ(found.record.name, c.name);
        EXPECT_EQ(found.record.extension, c.extension);
        EXPECT_EQ(found.clash_mark, c.clash_mark);
        EXPECT_EQ(found.cut, c.cut);
        EXPECT_EQ(found.numbered, std::string_view(c.path).find("zelmusic") != std::string_view::npos ||
                                      std::string_view(c.path).find("ZELMUSIC") != std::string_view::npos);
    }
    zelmusic::RecordName name;
    EXPECT_EQ(zelmusic::parse_record_name("", name), zelmusic::RecordNameStatus::empty);
    EXPECT_EQ(zelmusic::parse_record_name("12345678.1234", name), zelmusic::RecordNameStatus::ok);
    EXPECT_EQ(zelmusic::record_label(name), "12345678.1234");
    EXPECT_EQ(zelmusic::parse_record_name("123456789.1", name), zelmusic::RecordNameStatus::too_long);
    EXPECT_EQ(zelmusic::parse_record_name("a.12345", name), zelmusic::RecordNameStatus::too_long);
    EXPECT_EQ(zelmusic::parse_record_name("a.b.c", name), zelmusic::RecordNameStatus::ok);
    EXPECT_EQ(name.name, "a.b");
    EXPECT_EQ(name.extension, "c");
}

TEST(ReadingApi, FindingARecordPrefersTheExactCase) {
    const std::vector<std::string> names = {"a.b", "A.B", "c.d", "E.F", "e.f"};
    const auto find = [&names](const char* selector) { return zelmusic::find_record(selector, names); };
    EXPECT_EQ(find("a.b").index, 0u);
    EXPECT_EQ(find("A.B").index, 1u);
    EXPECT_EQ(find("C.D").status, zelmusic::FindStatus::ok);
    EXPECT_EQ(find("C.D").index, 2u);
    const zelmusic::FoundRecord several = find("e.F");
    EXPECT_EQ(several.status, zelmusic::FindStatus::several);
    EXPECT_EQ(several.matches, (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(find("x.y").status, zelmusic::FindStatus::no_name);
    EXPECT_EQ(find("4").index, 4u);
    EXPECT_EQ(find("5").status, zelmusic::FindStatus::index_past_end);
    EXPECT_EQ(find("99999999999999999999999").status, zelmusic::FindStatus::index_past_end);
    EXPECT_TRUE(zelmusic::name_picks("a.B", false, "A.b"));
    EXPECT_FALSE(zelmusic::name_picks("a.B", true, "A.b"));
    EXPECT_TRUE(zelmusic::name_picks("a.B", true, "a.B"));
}

// A "did you mean" names what a mistyped word or a file's name was most likely meant to be, and
// nothing when no word is near.
TEST(ReadingApi, NearestWordsAndRecordNames) {
    const std::vector<std::string> commands = {"list", "extract", "pack", "replace", "test"};
    struct Word {
        const char* typed;
        const char* meant;
    };
    const Word words[] = {
        {"lsit", "list"},        // two letters swapped
        {"LIST", ""},            // the word itself, in another case: nothing to suggest
        {"extrat", "extract"},   // a letter left out
        {"packk", "pack"},       // one too many
        {"tset", "test"},
        {"frobnicate", ""},      // nothing near
        {"x", ""},
        {"", ""},
    };
    for (const Word& w : words) EXPECT_EQ(zelmusic::closest_word(w.typed, commands), w.meant) << w.typed;

    const std::vector<std::string> names = {"DEMO0001.SND", "DEMO0003.SND", "intro.wav", "OTHER.ZEL"};
    const Word records[] = {
        {"DEMO0003.SND.wav", "DEMO0003.SND"},         // the file extract --names writes
        {"wav/demo0003.snd.wav", "DEMO0003.SND"},     // in a folder, in another case
        {"DEMO0003.SND~3.wav", "DEMO0003.SND"},       // the clash mark left out
        {"zelmusic003.wav", "3"},                     // extract's own file names give the index
        {"zelmusic004.wav", ""},                      // past the last record: only spelling helps
        {"intro.wav.wav", "intro.wav"},
        {"OHTER.ZEL", "OTHER.ZEL"},                   // the nearest spelling
        {"DEMO0009.SND", "DEMO0001.SND"},             // a tie goes to the first
        {"song.ogg", ""},
    };
    for (const Word& r : records) {
        EXPECT_EQ(zelmusic::suggested_record_name(r.typed, names), r.meant) << r.typed;
    }
}

// A name the user gave shows as it is where it is whole UTF-8 that cannot move or hide text; a
// bundle's bytes always go through printable().
TEST(ReadingApi, PrintableNamesKeepWholeCharacters) {
    struct Case {
        const char* bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"\xC3\x9C" "berraschung.wav", "\xC3\x9C" "berraschung.wav"},
        {"boss th\xC3\xA9me.flac", "boss th\xC3\xA9me.flac"},
        {"\xF0\x9F\x8E\xB5.ogg", "\xF0\x9F\x8E\xB5.ogg"},
        {"a\\b \"c\"", "a\\\\b \\\"c\\\""},                 // as printable() shows them
        {"line\nend\x1B[2J", "line\\x0Aend\\x1B[2J"},         // controls
        {"caf\xE9.wav", "caf\\xE9.wav"},                        // Latin-1, no UTF-8
        {"\xC3", "\\xC3"},                                      // a character cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                              // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
        {"\xC2\x85", "\\xC2\\x85"},                              // a C1 control (NEL)
        {"a\xE2\x80\xAEvaw.exe", "a\\xE2\\x80\\xAEvaw.exe"},      // right-to-left override
        {"\xC2\xA0", "\xC2\xA0"},                                  // no-break space, shown
    };
    for (const Case& c : cases) EXPECT_EQ(zelmusic::printable_name(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(zelmusic::printable("\xC3\x9C"), "\\xC3\\x9C");
}

TEST(ReadingApi, EntrySelectors) {
    struct Case {
        const char* operand;
        bool is_range;
        std::uint64_t first;
        std::uint64_t last;
    };
    const Case cases[] = {
        {"7", true, 7, 7},
        {"3-9", true, 3, 9},
        {"0-0", true, 0, 0},
        {"9-3", true, 9, 3},  // backwards: the caller says so
        {"18446744073709551615", true, UINT64_MAX, UINT64_MAX},
        {"0-18446744073709551616", true, 0, UINT64_MAX},
        {"3-", false, 0, 0},
        {"-3", false, 0, 0},
        {"1-2-3", false, 0, 0},
        {"", false, 0, 0},
        {"INTRO.MUS", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        const zelmusic::EntrySelector selector = zelmusic::parse_entry_selector(c.operand);
        EXPECT_EQ(selector.is_range, c.is_range);
        if (c.is_range) {
            EXPECT_EQ(selector.first, c.first);
            EXPECT_EQ(selector.last, c.last);
        } else {
            EXPECT_EQ(selector.name, c.operand);
        }
    }
}

TEST(ReadingApi, JsonTextCarriesEveryByte) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    const std::string json = zelmusic::json_string(every);
    for (const char c : json) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
    std::string back;
    ASSERT_TRUE(zelmusic::bytes_of_json_string(json, back));
    EXPECT_EQ(back, every);
    EXPECT_EQ(zelmusic::json_string("\xe9\"\\"), "\"\\u00e9\\\"\\\\\"");
    // UTF-8 of code points up to U+00FF is taken too; whitespace around the string is allowed.
    ASSERT_TRUE(zelmusic::bytes_of_json_string(" \"\xc3\xa9\\u00ff\" ", back));
    EXPECT_EQ(back, "\xe9\xff");
    for (const char* refused : {"\"\\u0100\"", "\"\xe2\x82\xac\"", "\"\xff\"", "\"abc", "abc", "123", "null",
                                "[\"a\"]", "\"a\" \"b\"", ""}) {
        SCOPED_TRACE(refused);
        back = "kept";
        EXPECT_FALSE(zelmusic::bytes_of_json_string(refused, back));
        EXPECT_TRUE(back.empty());
    }
}

TEST(ReadingApi, PrintableTextAndMessageLines) {
    EXPECT_EQ(zelmusic::printable(std::string("a\"b\\c\n\x7f\x80\x00", 9)), "a\\\"b\\\\c\\x0A\\x7F\\x80\\x00");
    EXPECT_EQ(zelmusic::message_line("one\ntwo\n"), "one; two");
    EXPECT_EQ(zelmusic::message_line("one\ttwo"), "one\\x09two");
    EXPECT_EQ(zelmusic::tag_text(0x41424344), "ABCD");
    zelmusic::Diagnostic cut;
    cut.kind = zelmusic::DiagnosticKind::directory_cut;
    cut.value = 9;
    cut.limit = 2;
    EXPECT_EQ(zelmusic::bundle_problem_text("x\n.bun", cut),
              "bundle \"x\\x0A.bun\" is truncated: its header lists 9 directory records, only 2 fit in the file");
    // A directory past the end: no entry after the header, and the page's words, which say a file
    // that looks cut short whatever follows the header.
    zelmusic::Diagnostic past;
    past.kind = zelmusic::DiagnosticKind::directory_past_end;
    past.value = 11469878;
    past.limit = 4096;
    EXPECT_EQ(zelmusic::bundle_problem_text("z.bun", past),
              "\"z.bun\" is not a ZEL music bundle: the file ends at byte 4096 but its directory would "
              "start at byte 11469878");
    EXPECT_EQ(zelmusic::bundle_problem_text("z.bun", past, zelmusic::ProblemWords::cut_short),
              "\"z.bun\": the file ends at byte 4096 but its directory starts at byte 11469878: it looks cut "
              "short (an interrupted download?)");
    EXPECT_EQ(zelmusic::bundle_problem_text("x\n.bun", cut, zelmusic::ProblemWords::cut_short),
              zelmusic::bundle_problem_text("x\n.bun", cut));
    EXPECT_EQ(zelmusic::entry_unreadable_text(0),
              "the bundle could not be read: it is shorter than when it was opened");
    EXPECT_EQ(zelmusic::entry_unreadable_text(EIO), std::string("the bundle could not be read: ") + std::strerror(EIO));
}

// Good sounds, a sound that says a great deal and still extracts, and broken entries.
Bytes inspected_bundle() {
    TestBundle bundle;
    for (unsigned i = 0; i < 40; ++i) {
        bundle.entries.push_back({.name = "E" + std::to_string(i),
                                  .blocks = {{0, zel::test::sound_12bit(8000 + i, 1 + i % 2, Bytes(30 + i, 5))}}});
    }
    Bytes noisy;
    for (int i = 0; i < 300; ++i) noisy = concat({noisy, zel::test::bytes_of("ABCD")});
    bundle.entries[2] = {.name = "NOISY", .blocks = {{0, concat({zel::test::sound(noisy),
                                                                  zel::test::frmt_chunk(12, 8000, 1),
                                                                  zel::test::data_chunk(50, Bytes(6, 1))})}}};
    bundle.entries[3] = {.name = "TAG", .tag = "XOMP", .blocks = {{0, Bytes(8, 0)}}};
    bundle.entries[4] = {.name = "NODATA", .blocks = {{0, zel::test::sound(zel::test::frmt_chunk(12, 8000, 1))}}};
    bundle.entries[5] = {.name = "CUT", .blocks = {{0, concat({zel::test::sound(zel::test::frmt_chunk(12, 8000, 1)),
                                                               zel::test::data_chunk(50, Bytes(6, 1))})}}};
    bundle.entries[9] = {.name = "AGAIN", .same_as = 2};
    bundle.entries[10] = {.name = "AGAIN", .same_as = 5};
    bundle.entries[11] = {.name = "AGAIN", .same_as = 2};
    return zel::test::build_bundle(bundle);
}

TEST(ReadingApi, InspectingEveryRecordTheSameWithAnyThreads) {
    const Bytes bytes = inspected_bundle();
    std::vector<std::string> rows[2];
    const unsigned threads[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        const zelmusic::BundlePtr bundle = open_memory(bytes);
        const zelmusic::WalkResult walked = zelmusic::inspect_records(
            *bundle, threads[run], [&](const zelmusic::Record& record, const zelmusic::EntryInspection& inspection) {
                const zelmusic::ListRow row = zelmusic::list_row(record, inspection);
                rows[run].push_back(row.json + "\n" + row.status_text + "\n" + row.chunks_described);
                // The look at one entry gives what the walk gives.
                const zelmusic::BundlePtr again = open_memory(bytes);
                EXPECT_EQ(zelmusic::list_row(record, zelmusic::inspect_entry(*again, record.index)).json, row.json);
                return true;
            });
        EXPECT_EQ(walked.end, zelmusic::WalkEnd::done);
    }
    ASSERT_EQ(rows[0].size(), 40u);
    EXPECT_EQ(rows[0], rows[1]);

    const zelmusic::BundlePtr bundle = open_memory(bytes);
    const zelmusic::EntryInspection good = zelmusic::inspect_entry(*bundle, 1);
    EXPECT_EQ(good.status, zelmusic::EntryStatus::ok);
    EXPECT_EQ(good.sound.sample_rate, 8001u);
    EXPECT_EQ(good.sound.channels, 2u);
    EXPECT_EQ(good.sound.bits_per_sample, 12u);
    EXPECT_EQ(good.message_bytes, 0u);
    EXPECT_EQ(zelmusic::list_row({}, good).outcome, "ok");

    // Messages are kept to shown_message_bytes and counted whole; another record of the same
    // entry says them again for its own index, counted so too when they are past the cut.
    const zelmusic::EntryInspection noisy = zelmusic::inspect_entry(*bundle, 2);
    EXPECT_EQ(noisy.status, zelmusic::EntryStatus::ok);
    EXPECT_EQ(noisy.messages.size(), zelmusic::shown_message_bytes);
    EXPECT_GT(noisy.message_bytes, noisy.messages.size());
    EXPECT_FALSE(noisy.diagnostics.empty());
    const zelmusic::ListRow noisy_row = zelmusic::list_row({}, noisy);
    EXPECT_EQ(noisy_row.outcome, "warning");
    EXPECT_TRUE(noisy_row.status_text.ends_with(" ..."));
    EXPECT_EQ(zelmusic::inspect_entry(*bundle, 9).message_bytes, noisy.message_bytes);
    EXPECT_EQ(zelmusic::inspect_entry(*bundle, 11).message_bytes, noisy.message_bytes + 1);
    EXPECT_EQ(zelmusic::inspect_entry(*bundle, 5).messages, "Sound 5 truncated\n");
    EXPECT_EQ(zelmusic::inspect_entry(*bundle, 10).messages, "Sound 10 truncated\n");

    const zelmusic::EntryInspection tag = zelmusic::inspect_entry(*bundle, 3);
    EXPECT_EQ(tag.status, zelmusic::EntryStatus::invalid_header);
    EXPECT_FALSE(tag.table_read);
    EXPECT_EQ(zelmusic::list_row({}, tag).outcome, "failed");
    EXPECT_EQ(zelmusic::inspect_entry(*bundle, 4).status, zelmusic::EntryStatus::no_data_chunk);
    EXPECT_EQ(zelmusic::inspect_entry(*bundle, 40).status, zelmusic::EntryStatus::no_record);

    const zelmusic::ListRow page_row = zelmusic::list_row({}, tag, true);
    EXPECT_NE(page_row.json.find("\"status_text\":"), std::string::npos);
    EXPECT_EQ(zelmusic::list_row({}, tag).json.find("\"status_text\":"), std::string::npos);
}

// Each chunk's own bytes are those after its length field, FRMT's 20 whatever that field says;
// an unknown tag and DATA have none. The noisy sound's 300 unknown tags are cut to listed_chunks,
// and an entry that gives no sound gives no chunks.
TEST(ReadingApi, ChunkBytesAfterTheLengthField) {
    TestBundle built;
    const Bytes region{1, 2, 3, 4, 5, 6, 7, 8};
    built.entries.push_back(
        {.name = "SOUND",
         .blocks = {{0, zel::test::sound(concat({zel::test::frmt_chunk(12, 8000, 1, 99),
                                                 zel::test::chunk("TEXT", zel::test::bytes_of("Title")),
                                                 zel::test::bytes_of("ZZZZ"), zel::test::chunk("REGN", region),
                                                 zel::test::data_chunk(Bytes(6, 1))}))}}});
    Bytes noisy;
    for (int i = 0; i < 300; ++i) noisy = concat({noisy, zel::test::bytes_of("ABCD")});
    built.entries.push_back({.name = "NOISY", .blocks = {{0, concat({zel::test::sound(noisy),
                                                                      zel::test::frmt_chunk(12, 8000, 1),
                                                                      zel::test::data_chunk(Bytes(6, 1))})}}});
    built.entries.push_back({.name = "TAG", .tag = "XOMP", .blocks = {{0, Bytes(8, 0)}}});
    const zelmusic::BundlePtr bundle = open_memory(zel::test::build_bundle(built));

    std::vector<zelmusic::ChunkBytes> chunks;
    ASSERT_EQ(zelmusic::chunk_bytes(*bundle, 0, chunks), zelmusic::EntryStatus::ok);
    ASSERT_EQ(chunks.size(), 5u);
    const Bytes frmt = zel::test::frmt_chunk(12, 8000, 1, 99);
    EXPECT_EQ(chunks[0].bytes, Bytes(frmt.begin() + 8, frmt.end()));
    EXPECT_EQ(chunks[0].bytes.size(), 20u);
    EXPECT_EQ(chunks[0].length, 99u);
    EXPECT_EQ(chunks[1].bytes, zel::test::bytes_of("Title"));
    EXPECT_EQ(chunks[2].kind, zelmusic::ChunkKind::unknown);
    EXPECT_TRUE(chunks[2].bytes.empty());
    EXPECT_EQ(chunks[3].bytes, region);
    EXPECT_EQ(chunks[4].kind, zelmusic::ChunkKind::data);
    EXPECT_EQ(chunks[4].length, 6u);
    EXPECT_TRUE(chunks[4].bytes.empty());
    // The same chunks as inspect_entry lists.
    const zelmusic::EntryInspection inspection = zelmusic::inspect_entry(*bundle, 0);
    ASSERT_EQ(inspection.sound.chunks.size(), chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(inspection.sound.chunks[i].tag, chunks[i].tag);

    ASSERT_EQ(zelmusic::chunk_bytes(*bundle, 1, chunks), zelmusic::EntryStatus::ok);
    EXPECT_EQ(chunks.size(), zelmusic::listed_chunks);
    EXPECT_EQ(zelmusic::chunk_bytes(*bundle, 2, chunks), zelmusic::EntryStatus::invalid_header);
    EXPECT_TRUE(chunks.empty());
    EXPECT_EQ(zelmusic::chunk_bytes(*bundle, 3, chunks), zelmusic::EntryStatus::no_record);
}

TEST(ReadingApi, AWalkStopsWhereTheVisitSays) {
    const zelmusic::BundlePtr bundle = open_memory(inspected_bundle());
    int seen = 0;
    const zelmusic::WalkResult walked =
        zelmusic::inspect_records(*bundle, 4, [&seen](const zelmusic::Record&, const zelmusic::EntryInspection&) {
            return ++seen < 5;
        });
    EXPECT_EQ(walked.end, zelmusic::WalkEnd::stopped);
    EXPECT_EQ(walked.at, 4u);
    EXPECT_EQ(seen, 5);
}

TEST(ReadingApi, ExtractingWithShortMessages) {
    const zelmusic::BundlePtr bundle = open_memory(inspected_bundle());
    std::vector<std::uint8_t> wav;
    std::vector<std::uint8_t> expected;
    zelmusic::ShortMessages messages;
    const zelmusic::EntryResult whole = zelmusic::extract_wav(*bundle, 2, expected);
    EXPECT_EQ(zelmusic::extract_wav_short(*bundle, 2, wav, messages), zelmusic::EntryStatus::ok);
    EXPECT_EQ(wav, expected);
    const zelmusic::ShortMessages from_whole = zelmusic::short_messages(whole.diagnostics);
    EXPECT_EQ(messages.text, from_whole.text);
    EXPECT_EQ(messages.bytes, from_whole.bytes);
    EXPECT_EQ(messages.text.size(), zelmusic::shown_message_bytes);
    EXPECT_EQ(zelmusic::extract_wav_short(*bundle, 3, wav, messages), zelmusic::EntryStatus::invalid_header);
    EXPECT_TRUE(wav.empty());
    EXPECT_EQ(zelmusic::outcome_word(zelmusic::EntryStatus::invalid_header, messages.bytes), "failed");
}

}  // namespace
