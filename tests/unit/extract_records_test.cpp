// Extracting a selection of records through the public library (zelmusic/extract.h): the events
// in record order and the same for every thread count, each entry decoded once with the files of
// later records linked, the output limit at its edges, what is done with a file already there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <zelmusic/zelmusic.h>

#include "io/file_descriptor.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"

namespace {

using zel::test::Bytes;
using zelmusic::ExtractEventKind;

Bytes samples_of(std::size_t count, unsigned seed) {
    Bytes samples(count);
    for (std::size_t k = 0; k < count; ++k) samples[k] = static_cast<std::uint8_t>(seed * 13 + k * 5);
    return samples;
}

// Record 0 good, 1 the entry of 0 again, 2 a damaged header, 3 good with an unknown codec's
// warning, 4 the entry of 3 again, 5 and 6 good: each good sound of its own length.
Bytes records_bundle() {
    zel::test::TestBundle bundle;
    const auto good = [](unsigned i) {
        return zel::test::sound_12bit(8000 + i, 1, samples_of(40 + 10 * i, i));
    };
    bundle.entries = {
        {.name = "ZERO", .blocks = {{0, good(0)}}},
        {.name = "ONE", .same_as = 0},
        {.name = "TWO", .tag = "XOMP", .blocks = {{0, good(2)}}},
        {.name = "THREE", .blocks = {{0, good(3)}, {9, {1, 2, 3}}}},
        {.name = "FOUR", .same_as = 3},
        {.name = "FIVE", .blocks = {{0, good(5)}}},
        {.name = "SIX", .blocks = {{0, good(6)}}},
    };
    return zel::test::build_bundle(bundle);
}

// An event as a line: kind, record, file, bytes, status, error, shared, diagnostics' text.
std::string line_of(const zelmusic::ExtractEvent& event) {
    std::string text = std::to_string(static_cast<int>(event.kind)) + " " +
                       std::to_string(event.record.index) + " " + event.record.name + " " +
                       event.file + " " + std::to_string(event.bytes) + " " +
                       std::to_string(static_cast<int>(event.status)) + " " +
                       std::to_string(event.error) + (event.shared ? " shared" : "") + " [";
    for (const zelmusic::Diagnostic& diagnostic : event.diagnostics) {
        text += zelmusic::diagnostic_text(diagnostic);
    }
    return text + "] " + std::to_string(event.diagnostic_bytes);
}

struct Outcome {
    zelmusic::ExtractResult result;
    std::vector<std::string> events;
    std::vector<zelmusic::ExtractEvent> raw;
    std::string diagnostics;  // every one, as it arose
};

class ExtractRecords : public ::testing::Test {
protected:
    void SetUp() override {
        folder = zel::test::make_temporary_directory();
        zelmusic::OpenResult opened = zelmusic::open_bundle_memory(records_bundle());
        ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);
        bundle = std::move(opened.bundle);
    }
    void TearDown() override { zel::test::remove_tree(folder); }

    Outcome extract(zelmusic::ExtractOptions options) {
        options.folder = folder;
        Outcome run;
        zelmusic::ExtractCallbacks callbacks;
        callbacks.event = [&run](const zelmusic::ExtractEvent& event) {
            run.events.push_back(line_of(event));
            run.raw.push_back(event);
        };
        callbacks.diagnostic = [&run](const zelmusic::Diagnostic& diagnostic) {
            run.diagnostics += zelmusic::diagnostic_text(diagnostic);
        };
        run.result = zelmusic::extract_records(*bundle, options, callbacks);
        return run;
    }

    Bytes wav_of(int index) {
        std::vector<std::uint8_t> wav;
        zelmusic::extract_wav(*bundle, index, wav);
        return wav;
    }

    std::string at(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
    zelmusic::BundlePtr bundle;
};

// Which file a name is (the inode; the volume serial number and file index on Windows).
zel::FileIdentity inode_of(const std::string& path) {
    zel::FileIdentity identity;
    EXPECT_EQ(zel::identify_path(path.c_str(), identity), 0) << path;
    return identity;
}

TEST_F(ExtractRecords, EventsInRecordOrderEachEntryDecodedOnce) {
    const Outcome one = extract({});
    EXPECT_EQ(one.result.status, zelmusic::ExtractStatus::ok);
    const std::vector<std::string> expected = {
        "0 0 ZERO.ZEL zelmusic000.wav 0 0 0 [] 0",
        "1 0 ZERO.ZEL zelmusic000.wav " + std::to_string(wav_of(0).size()) + " 0 0 [] 0",
        "0 1 ONE.ZEL zelmusic001.wav 0 0 0 [] 0",
        "1 1 ONE.ZEL zelmusic001.wav " + std::to_string(wav_of(0).size()) + " 0 0 shared [] 0",
        "0 2 TWO.ZEL zelmusic002.wav 0 0 0 [] 0",
        "3 2 TWO.ZEL zelmusic002.wav 0 3 0 [Compressed sound 2 invalid (XOMP)] 33",
        "0 3 THREE.ZEL zelmusic003.wav 0 0 0 [] 0",
        "1 3 THREE.ZEL zelmusic003.wav " + std::to_string(wav_of(3).size()) +
            " 0 0 [Unknown codec 9!\n] 17",
        "0 4 FOUR.ZEL zelmusic004.wav 0 0 0 [] 0",
        "1 4 FOUR.ZEL zelmusic004.wav " + std::to_string(wav_of(3).size()) +
            " 0 0 shared [Unknown codec 9!\n] 17",
        "0 5 FIVE.ZEL zelmusic005.wav 0 0 0 [] 0",
        "1 5 FIVE.ZEL zelmusic005.wav " + std::to_string(wav_of(5).size()) + " 0 0 [] 0",
        "0 6 SIX.ZEL zelmusic006.wav 0 0 0 [] 0",
        "1 6 SIX.ZEL zelmusic006.wav " + std::to_string(wav_of(6).size()) + " 0 0 [] 0",
    };
    EXPECT_EQ(one.events, expected);
    // Each entry said its diagnostics once, as it was decoded.
    EXPECT_EQ(one.diagnostics, "Compressed sound 2 invalid (XOMP)Unknown codec 9!\n");
    for (const int index : {0, 1, 3, 4, 5, 6}) {
        EXPECT_EQ(zel::test::read_file(at(zelmusic::extracted_file_name(index))), wav_of(index)) << index;
    }
    // The later records' files are the earlier ones', linked.
    EXPECT_EQ(inode_of(at("zelmusic001.wav")), inode_of(at("zelmusic000.wav")));
    EXPECT_EQ(inode_of(at("zelmusic004.wav")), inode_of(at("zelmusic003.wav")));

    // With worker threads: the same events and files (in a folder of their own).
    for (const unsigned threads : {2u, 4u}) {
        zel::test::remove_tree(folder);
        folder = zel::test::make_temporary_directory();
        const Outcome many = extract({.threads = threads});
        EXPECT_EQ(many.events, one.events) << threads;
        EXPECT_EQ(many.diagnostics, one.diagnostics) << threads;
        EXPECT_EQ(zel::test::list_directory(folder).size(), 6u);
    }
}

// Without sharing (zelextract's way) every record's entry is decoded and written on its own.
TEST_F(ExtractRecords, EachRecordOnItsOwnWhenNotShared) {
    const Outcome run = extract({.threads = 3, .share_entries = false});
    EXPECT_EQ(run.diagnostics,
              "Compressed sound 2 invalid (XOMP)Unknown codec 9!\nUnknown codec 9!\n");
    ASSERT_EQ(run.raw.size(), 14u);
    for (const zelmusic::ExtractEvent& event : run.raw) EXPECT_FALSE(event.shared);
    EXPECT_NE(inode_of(at("zelmusic001.wav")), inode_of(at("zelmusic000.wav")));
    EXPECT_EQ(zel::test::read_file(at("zelmusic001.wav")), wav_of(0));
}

// Ranges and a pick choose records in directory order, each once; the names are the caller's.
TEST_F(ExtractRecords, RangesPicksAndNames) {
    zelmusic::ExtractOptions options;
    options.ranges = {{5, 6}, {0, 0}, {6, 6}, {9, 20}};
    options.pick = [](const zelmusic::Record& record) { return record.name == "FOUR.ZEL"; };
    options.file_name = [](const zelmusic::Record& record) { return record.name + ".wav"; };
    const Outcome run = extract(options);
    std::vector<std::string> written;
    for (const zelmusic::ExtractEvent& event : run.raw) {
        if (event.kind == ExtractEventKind::written) written.push_back(event.file);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"ZERO.ZEL.wav", "FOUR.ZEL.wav", "FIVE.ZEL.wav",
                                                 "SIX.ZEL.wav"}));
    // FOUR's entry was not decoded before: it is, here.
    EXPECT_FALSE(run.raw[3].shared);
    EXPECT_EQ(zel::test::read_file(at("FOUR.ZEL.wav")), wav_of(4));

    // Ranges alone, one inside another and one touching it: every record of them, each once.
    std::vector<std::uint64_t> started;
    for (const zelmusic::ExtractEvent& event :
         extract({.ranges = {{0, 3}, {1, 2}, {4, 4}, {6, 9}}, .existing = zelmusic::ExistingFile::replace}).raw) {
        if (event.kind == ExtractEventKind::started) started.push_back(static_cast<std::uint64_t>(event.record.index));
    }
    EXPECT_EQ(started, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 6}));
}

// The limit itself is allowed; a file one byte past it stops the run there, shared ones too.
TEST_F(ExtractRecords, OutputLimitAtItsEdges) {
    const std::uint64_t first = wav_of(0).size();
    struct Case {
        std::uint64_t limit;
        std::uint64_t stopped_at;  // 7: not stopped
    };
    const Case cases[] = {
        {first + first, 3},      // 0 and its link 1 fit exactly (2 writes none); 3 does not
        {first + first - 1, 1},  // the link of 1 is one byte past
        {first - 1, 0},
        {0, 7},  // no limit
    };
    for (const Case& item : cases) {
        zel::test::remove_tree(folder);
        folder = zel::test::make_temporary_directory();
        const Outcome run = extract({.max_output = item.limit, .threads = 2});
        const bool stopped = item.stopped_at < 7;
        EXPECT_EQ(run.result.status,
                  stopped ? zelmusic::ExtractStatus::output_limit : zelmusic::ExtractStatus::ok);
        const zelmusic::ExtractEvent& last = run.raw.back();
        if (stopped) {
            EXPECT_EQ(run.result.record, item.stopped_at);
            EXPECT_EQ(last.kind, ExtractEventKind::output_limit);
            EXPECT_EQ(static_cast<std::uint64_t>(last.record.index), item.stopped_at);
            EXPECT_EQ(last.bytes, wav_of(last.record.index).size());
        }
        std::uint64_t bytes = 0;
        for (const zelmusic::ExtractEvent& event : run.raw) {
            if (event.kind == ExtractEventKind::written) bytes += event.bytes;
        }
        if (item.limit != 0) {
            EXPECT_LE(bytes, item.limit);
        }
        EXPECT_EQ(static_cast<std::uint64_t>(last.record.index), stopped ? item.stopped_at : 6u);
    }
}

// Only the files written count toward the limit: one refused (its name is taken) does not.
TEST_F(ExtractRecords, AFileNotWrittenIsNotCountedTowardTheLimit) {
    zel::test::write_file(at("zelmusic000.wav"), {'o', 'l', 'd'});
    const std::uint64_t first = wav_of(0).size();
    const std::uint64_t third = wav_of(3).size();
    ASSERT_GT(third, first);
    // 0 refused; 1 (its entry decoded again) and 3 reach the limit exactly; 4, 3's link, passes it.
    const Outcome run = extract({.max_output = first + third, .threads = 2});
    EXPECT_EQ(run.result.status, zelmusic::ExtractStatus::output_limit);
    EXPECT_EQ(run.result.record, 4u);
    std::vector<std::string> written;
    for (const zelmusic::ExtractEvent& event : run.raw) {
        if (event.kind == ExtractEventKind::written) written.push_back(event.file);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"zelmusic001.wav", "zelmusic003.wav"}));
}

TEST_F(ExtractRecords, AFileAlreadyThereIsRefusedSkippedOrReplaced) {
    const Bytes old = {'o', 'l', 'd'};
    struct Case {
        zelmusic::ExistingFile existing;
        ExtractEventKind kind;
        bool replaced;
    };
    const Case cases[] = {
        {zelmusic::ExistingFile::refuse, ExtractEventKind::failed, false},
        {zelmusic::ExistingFile::skip, ExtractEventKind::skipped, false},
        {zelmusic::ExistingFile::replace, ExtractEventKind::written, true},
    };
    for (const Case& item : cases) {
        for (const std::string name : {"zelmusic000.wav", "zelmusic001.wav"}) {
            zel::test::remove_tree(folder);
            folder = zel::test::make_temporary_directory();
            zel::test::write_file(at(name), old);
            const Outcome run = extract({.ranges = {{0, 1}}, .existing = item.existing, .threads = 2});
            ASSERT_EQ(run.raw.size(), 4u);
            const zelmusic::ExtractEvent& there = run.raw[name == "zelmusic000.wav" ? 1 : 3];
            EXPECT_EQ(there.kind, item.kind) << name;
            if (item.kind == ExtractEventKind::failed) {
                EXPECT_EQ(there.status, zelmusic::EntryStatus::write_failed);
                EXPECT_EQ(there.error, EEXIST);
            }
            EXPECT_EQ(zel::test::read_file(at(name)), item.replaced ? wav_of(0) : old);
            // The other record is written all the same.
            const std::string other = name == "zelmusic000.wav" ? "zelmusic001.wav" : "zelmusic000.wav";
            EXPECT_EQ(zel::test::read_file(at(other)), wav_of(0));
        }
    }
}

// One record to a stream: the bytes of its WAV file, in either layout, and nothing in the folder.
TEST_F(ExtractRecords, ToAStream) {
    for (const auto layout : {zelmusic::WavLayout::extractor, zelmusic::WavLayout::strict}) {
        Bytes streamed;
        zelmusic::ExtractOptions options;
        options.ranges = {{3, 3}};
        options.layout = layout;
        options.stream = [&streamed](std::span<const std::uint8_t> bytes) {
            streamed.insert(streamed.end(), bytes.begin(), bytes.end());
            return 0;
        };
        const Outcome run = extract(options);
        ASSERT_EQ(run.raw.size(), 2u);
        EXPECT_EQ(run.raw[1].kind, ExtractEventKind::written);
        EXPECT_EQ(run.raw[1].bytes, streamed.size());
        Bytes alone;
        const zelmusic::EntryResult result = zelmusic::extract_wav_stream(
            *bundle, 3,
            [&alone](std::span<const std::uint8_t> bytes) {
                alone.insert(alone.end(), bytes.begin(), bytes.end());
                return 0;
            },
            layout);
        EXPECT_EQ(result.status, zelmusic::EntryStatus::ok);
        EXPECT_EQ(alone, streamed);
        if (layout == zelmusic::WavLayout::extractor) {
            EXPECT_EQ(streamed, wav_of(3));
        }
        EXPECT_TRUE(zel::test::list_directory(folder).empty());
    }
    const zelmusic::EntryResult failed = zelmusic::extract_wav_stream(
        *bundle, 0, [](std::span<const std::uint8_t>) { return EPIPE; });
    EXPECT_EQ(failed.status, zelmusic::EntryStatus::write_failed);
    EXPECT_EQ(failed.error, EPIPE);
    EXPECT_EQ(zelmusic::extract_wav_stream(*bundle, 7, [](std::span<const std::uint8_t>) { return 0; }).status,
              zelmusic::EntryStatus::no_record);
}

TEST(ThreadCounts, ZeroIsTheMachinesAndCountsAreBounded) {
    EXPECT_GE(zelmusic::machine_threads(), 1u);
    EXPECT_LE(zelmusic::machine_threads(), zelmusic::default_threads_most());
    EXPECT_EQ(zelmusic::thread_count(0), zelmusic::machine_threads());
    EXPECT_EQ(zelmusic::thread_count(5), 5u);
    EXPECT_EQ(zelmusic::thread_count(1000), 32u);
}

}  // namespace
