// The notes of pack and replace through the public headers: each change a new sound brings to
// the entry it replaces, the chunks kept beside a new length, the samples clamped, what a source
// made of its file, a sound of no frames refused, and their words and the closing line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zelmusic/zelmusic.h>

#include "tests/support/bundle_builder.h"

namespace {

namespace test = zel::test;
using Bytes = std::vector<std::uint8_t>;

// A sound given as it will be read: samples in [-1, 1) or past it, and what its source says of
// its file.
struct Given {
    // The form is handed to the library as it stands, so a test can set stated_rate or
    // converted_from_rate without any real decoding or conversion.
    zelmusic::SoundForm form;
    std::vector<double> samples;
};

// The source keeps a reference to `given`, not a copy, so `given` must outlive every use of the
// source.
zelmusic::SoundSource source_of(Given& given) {
    // The read position is on the heap because open and read share it and both outlive this
    // function. Opening sets it back to 0, so a source can be read again from its start.
    auto next = std::make_shared<std::size_t>(0);
    zelmusic::SoundSource source;
    source.open = [&given, next](zelmusic::SoundForm& form) {
        *next = 0;
        form = given.form;
        return true;
    };
    source.read = [&given, next](std::span<double> out) -> std::int64_t {
        const std::size_t channels = given.form.channels;
        // Only whole frames are handed out: with 2 channels, room for 5 samples and 9 left, min(5,
        // 9) / 2 gives 2 frames, so 4 samples are copied. Once all samples are read this gives 0,
        // the end of the sound.
        const std::size_t frames = std::min(out.size(), given.samples.size() - *next) / channels;
        std::copy_n(given.samples.begin() + static_cast<std::ptrdiff_t>(*next), frames * channels, out.begin());
        *next += frames * channels;
        return static_cast<std::int64_t>(frames);
    };
    return source;
}

Given tone(std::uint32_t rate, std::uint32_t channels, std::size_t frames, double level = 0.25) {
    Given given;
    given.form = {.sample_rate = rate, .channels = channels, .frames = frames};
    // The sign alternates by sample, not by frame: a mono tone swings between level and -level,
    // while in stereo the first channel stays at level and the second at -level. Either way the
    // peak is `level`, well inside full scale unless a test changes single samples.
    for (std::size_t i = 0; i < frames * channels; ++i) given.samples.push_back(i % 2 == 0 ? level : -level);
    return given;
}

// A bundle of entries of 8000 Hz mono, 400 frames: the first with a title and loop data, the
// second plain, and with `cut` a third cut short by the end of the file (no sound to keep).
Bytes old_bundle(bool cut) {
    // Two samples take three bytes, so 600 bytes are 400 samples, which at 8000 Hz mono last 0.050
    // s, the old length in the expected lines.
    const Bytes samples(600, 0x80);  // 400 samples of 12 bits
    test::TestBundle bundle;
    bundle.entries.push_back({.name = "KEPT", .blocks = {{0, test::sound(test::concat({
        test::chunk("TEXT", test::bytes_of("A title")), test::frmt_chunk(12, 8000, 1, 20),
        test::chunk("REGN", {0, 0, 0, 0, 0, 0, 1, 0}), test::data_chunk(samples)}))}}});
    bundle.entries.push_back({.name = "PLAIN", .blocks = {{0, test::sound_12bit(8000, 1, samples)}}});
    if (cut) {
        bundle.entries.push_back({.name = "CUT", .blocks = {{0, test::sound_12bit(8000, 1, samples)}}});
        // Only the recorded size is changed, to 1 MiB; the block's bytes stay as built, so the
        // entry claims far more than the file holds.
        bundle.entries[2].blocks[0].size = 1u << 20;  // runs past the end of the file
    }
    return test::build_bundle(bundle);
}

// What one replace call left behind: its status, its events in the order they came, and the bytes
// it wrote, which stay empty after a refusal.
struct Replaced {
    zelmusic::ReplaceStatus status;
    std::vector<zelmusic::ReplaceEvent> events;
    Bytes bundle;
};

// Replaces entry `index`, and entry `also` as well when `other` is given. The sources are listed
// in that order, so a refused first sound can be followed by a good one.
Replaced replace(int index, Given& given, int also = -1, Given* other = nullptr) {
    // The damaged third entry is there only when it is the one to be replaced, so the other cases
    // work on a bundle whose entries can all be read.
    const Bytes original = old_bundle(index == 2);
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(original);
    std::vector<zelmusic::ReplaceSource> sources = {{index, source_of(given)}};
    if (other != nullptr) sources.push_back({also, source_of(*other)});
    Replaced out;
    zelmusic::ReplaceOptions options;
    options.events = [&out](const zelmusic::ReplaceEvent& event) { out.events.push_back(event); };
    out.status = zelmusic::replace_bundle(*opened.bundle, sources, {}, out.bundle, options).status;
    return out;
}

// Gives the first matching event, or null when there is none. The pointer goes into
// replaced.events, so it holds only while that Replaced lives and its events are not changed.
const zelmusic::ReplaceEvent* find(const Replaced& replaced, zelmusic::EntryEvent kind, int record) {
    for (const zelmusic::ReplaceEvent& event : replaced.events) {
        if (event.kind == kind && event.record == record) return &event;
    }
    return nullptr;
}

TEST(SoundNotes, ReplaceSaysEachChangeOnceWithItsWords) {
    struct Case {
        const char* what;
        int index;
        Given sound;
        std::vector<zelmusic::NoteKind> checked;  // the kinds known before the sound is read
        std::string line;                         // all of them once encoded, on one line
    };
    using K = zelmusic::NoteKind;
    // Two samples go past full scale, 1.75 and -2.0. The peak is the largest magnitude, so the
    // negative one sets it to 2.000.
    Given clipped = tone(8000, 1, 400, 0.5);
    clipped.samples[3] = 1.75;
    clipped.samples[8] = -2.0;
    clipped.samples[9] = 1.0;  // full scale, not past it
    // 1200 frames at 24000 Hz last 0.050 s like the old sound, so the rate changes but no length
    // note is due.
    Given decoded = tone(24000, 1, 1200);
    decoded.form.stated_rate = 22050;
    // The form already equals the entry's, so the conversion is the only thing to tell; no change
    // of rate or channels is noted.
    Given matched = tone(8000, 1, 400);
    matched.form.converted_from_rate = 48000;
    matched.form.converted_from_channels = 2;
    // When the stated rate equals the sound's own, the note stays but its words leave out what the
    // file was made from.
    Given stated_same = tone(8000, 1, 400);
    stated_same.form.stated_rate = 8000;
    // Length is judged in time and not in frames: 800 frames at 16000 Hz are still 0.050 s, while
    // 400 frames at 16000 Hz are 0.025 s. Kept chunks are mentioned only when the length changes
    // and the entry has some, so entry 0 in its old form gives no note. 401 frames at 8000 Hz are
    // 0.050125 s, which prints like the old length, so the frame counts are added to tell the two
    // apart.
    const std::vector<Case> cases = {
        {"the same form", 0, tone(8000, 1, 400), {}, ""},
        {"the same length at another rate", 1, tone(16000, 1, 800), {K::sample_rate}, "8000 -> 16000 Hz"},
        {"rate, channels and length, chunks kept", 0, tone(16000, 2, 400),
         {K::sample_rate, K::channels, K::length, K::chunks_kept},
         "8000 -> 16000 Hz, mono -> stereo, 0.050 -> 0.025 s; kept as they were: TEXT 7 bytes, REGN 8 "
         "bytes; they may describe the old sound"},
        {"a new length, no chunks to keep", 1, tone(8000, 1, 1000), {K::length}, "0.050 -> 0.125 s"},
        {"a length a frame longer, the same at three decimals", 1, tone(8000, 1, 401), {K::length},
         "0.050 s (400 frames) -> 0.050 s (401 frames)"},
        {"samples past full scale", 1, clipped, {}, "2 of 400 samples clamped to full scale (peak 2.000)"},
        {"a decoder's own rate", 1, decoded, {K::sample_rate, K::decoder_rate},
         "8000 -> 24000 Hz; decoded at 24000 Hz, its decoder's own rate; the file was made from 22050 Hz"},
        {"a decoder's own rate that the file states", 1, stated_same, {K::decoder_rate},
         "decoded at 8000 Hz, its decoder's own rate"},
        {"converted to the entry's form", 1, matched, {K::converted},
         "converted from stereo at 48000 Hz to mono at 8000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case is const and source_of needs an object it can refer to, so a local copy stands
        // in and lives through the replace call.
        Given sound = c.sound;
        const Replaced replaced = replace(c.index, sound);
        ASSERT_EQ(replaced.status, zelmusic::ReplaceStatus::ok);
        const zelmusic::ReplaceEvent* checked = find(replaced, zelmusic::EntryEvent::checked, c.index);
        const zelmusic::ReplaceEvent* encoded = find(replaced, zelmusic::EntryEvent::encoded, c.index);
        ASSERT_NE(checked, nullptr);
        ASSERT_NE(encoded, nullptr);
        std::vector<zelmusic::NoteKind> kinds;
        for (const zelmusic::SoundNote& note : checked->notes) kinds.push_back(note.kind);
        // The order of the kinds counts too. Clamping is missing from these lists because it shows
        // only when the samples are read, so its words appear in the encoded event alone.
        EXPECT_EQ(kinds, c.checked);
        EXPECT_EQ(zelmusic::notes_line(encoded->notes), c.line);
    }
    // The values behind the words.
    Given sound = clipped;
    const Replaced replaced = replace(1, sound);
    const zelmusic::ReplaceEvent* encoded = find(replaced, zelmusic::EntryEvent::encoded, 1);
    ASSERT_NE(encoded, nullptr);
    ASSERT_EQ(encoded->notes.size(), 1u);
    // For clamping, `was` and `now` do not hold an old and a new value: they are the number of
    // samples clamped and the number of samples in all.
    EXPECT_EQ(encoded->notes[0].was, 2u);
    EXPECT_EQ(encoded->notes[0].now, 400u);
    EXPECT_DOUBLE_EQ(encoded->notes[0].peak, 2.0);
    EXPECT_EQ(encoded->sound.clamped, 2u);
}

TEST(SoundNotes, AnOldSoundThatCannotBeKeptIsANoteAndNoFramesARefusal) {
    Given sound = tone(8000, 1, 400);
    Given kept = tone(8000, 1, 400);
    // The old entry cannot be read, yet the replacement succeeds: the reason is passed on as a
    // note instead of stopping the call.
    const Replaced cut = replace(2, sound);
    ASSERT_EQ(cut.status, zelmusic::ReplaceStatus::ok);
    const zelmusic::ReplaceEvent* note = find(cut, zelmusic::EntryEvent::note, 2);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->notes.size(), 1u);
    EXPECT_EQ(note->notes[0].kind, zelmusic::NoteKind::old_sound_unreadable);
    EXPECT_EQ(zelmusic::note_text(note->notes[0]),
              "has no sound whose chunks could be kept (Compressed sound 2 truncated); it gets a new one");
    // Nothing is known of the old sound, so no change is said.
    EXPECT_TRUE(find(cut, zelmusic::EntryEvent::encoded, 2)->notes.empty());

    // The rate and channel count matter even with no frames, because the refusal's sox command
    // repeats them as -r 11025 -c 2.
    Given empty = tone(11025, 2, 0);
    // The refused sound comes first and the good one second, so the last check on entry 0 shows
    // that a failure does not end the checking.
    const Replaced refused = replace(1, empty, 0, &kept);
    EXPECT_EQ(refused.status, zelmusic::ReplaceStatus::bad_format);
    EXPECT_TRUE(refused.bundle.empty());
    const zelmusic::ReplaceEvent* failed = find(refused, zelmusic::EntryEvent::failed, 1);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->sound.form.frames, 0u);
    // The caller supplies the name already in quotes, and the text uses it as given.
    EXPECT_EQ(zelmusic::refusal_text(failed->status, failed->sound, "\"empty.wav\""),
              "\"empty.wav\" cannot be packed: it holds no sound (0 frames), and an entry needs at least "
              "one; to silence one, give a short silent file (sox -n -r 11025 -c 2 silence.wav trim 0 0.1)");
    // The other sound is still checked, so that every problem is told.
    EXPECT_NE(find(refused, zelmusic::EntryEvent::checked, 0), nullptr);

    // pack refuses it too.
    std::vector<zelmusic::PackSource> sources = {{"E", "SND", source_of(empty)}};
    Bytes bundle;
    EXPECT_EQ(zelmusic::pack_bundle(sources, bundle, {}).status, zelmusic::PackStatus::bad_format);
}

TEST(SoundNotes, PackSaysWhatItsSourcesMadeAndEndsWithASummary) {
    Given plain = tone(8000, 1, 400);
    // 300 stereo frames are 600 samples, the total in the clamping note, and only the first of
    // them is past full scale.
    Given clipped = tone(22050, 2, 300, 0.5);
    clipped.samples[0] = -1.5;
    clipped.form.stated_rate = 44100;
    std::vector<zelmusic::PackSource> sources = {{"A", "SND", source_of(plain)}, {"B", "SND", source_of(clipped)}};
    zelmusic::WriteSummary summary;
    std::vector<std::string> lines;
    zelmusic::PackOptions options;
    options.events = [&](const zelmusic::PackEvent& event) {
        zelmusic::count_event(summary, event);
        // Sounds without notes add an empty line, so there is one line for each encoded event, and
        // the comparison below also needs A to be reported before B.
        if (event.kind == zelmusic::EntryEvent::encoded) lines.push_back(zelmusic::notes_line(event.notes));
    };
    Bytes bundle;
    ASSERT_EQ(zelmusic::pack_bundle(sources, bundle, options).status, zelmusic::PackStatus::ok);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "", "decoded at 22050 Hz, its decoder's own rate; the file was made from 44100 Hz; 1 of 600 "
                             "samples clamped to full scale (peak 1.500)"}));
    // The events supply the counts of records and notes; the size is filled in here, once the
    // bundle is written, and must be set before the text is made.
    summary.bytes = bundle.size();
    // B carries two remarks, the decoder's rate and the clamping, and still the summary says 1
    // note, so it does not count the single remarks.
    EXPECT_EQ(zelmusic::summary_text(summary),
              "packed 2 records, " + std::to_string(bundle.size()) + " bytes; 1 note");

    // replace counts every record written and the sounds replaced among them.
    Given sound = tone(16000, 1, 400);
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(bundle);
    zelmusic::WriteSummary replaced;
    zelmusic::ReplaceOptions replace_options;
    replace_options.events = [&](const zelmusic::ReplaceEvent& event) { zelmusic::count_event(replaced, event); };
    // Only entry 1 is replaced; entry 0 is carried over and still counts as a record written,
    // hence 1 of 2. The new sound differs in rate, channels and length, and again that makes 1
    // note.
    const std::vector<zelmusic::ReplaceSource> one = {{1, source_of(sound)}};
    Bytes out;
    ASSERT_EQ(zelmusic::replace_bundle(*opened.bundle, one, {}, out, replace_options).status,
              zelmusic::ReplaceStatus::ok);
    replaced.bytes = out.size();
    EXPECT_EQ(zelmusic::summary_text(replaced),
              "replaced 1 of 2 records, " + std::to_string(out.size()) + " bytes; 1 note");
}

TEST(SoundNotes, RefusalsHaveTheLibrarysWordsWithTheCallersHints) {
    zelmusic::SoundFacts facts;
    facts.form = {.sample_rate = 22050, .channels = 2, .frames = 22050 * 700};
    // The room is counted in samples over all channels, while the form counts frames: 2 * 22050 *
    // 600 samples, divided by 2 channels and 22050 Hz, is the 600.000 seconds in the text.
    facts.sample_room = 2 * 22050 * 600;
    facts.limit = zelmusic::SoundLimit::samples;
    EXPECT_EQ(zelmusic::refusal_text(zelmusic::PackStatus::too_long, facts, "\"long.wav\""),
              "\"long.wav\" cannot be packed: it lasts 700.000 seconds, and one entry holds at most 600.000 "
              "seconds of stereo sound at 22050 Hz; cut it shorter or lower its rate");
    // The hints go in by position: the first follows "cut it shorter" and the second "lower its
    // rate", each in brackets. Without hints the brackets are left out too.
    EXPECT_EQ(zelmusic::refusal_text(zelmusic::ReplaceStatus::too_long, facts, "\"long.wav\"", {"sox A B", "sox C D"}),
              "\"long.wav\" cannot be packed: it lasts 700.000 seconds, and one entry holds at most 600.000 "
              "seconds of stereo sound at 22050 Hz; cut it shorter (sox A B) or lower its rate (sox C D)");
    // The source's own words say why it could not be read; a problem of no one sound has none here.
    EXPECT_EQ(zelmusic::refusal_text(zelmusic::PackStatus::source_failed, facts, "\"a.wav\""), "");
    // The status decides whether there are words: the facts still describe a sound that is too
    // long, but they are not used here.
    EXPECT_EQ(zelmusic::refusal_text(zelmusic::ReplaceStatus::not_in_file, facts, "\"a.wav\""), "");
}

}  // namespace
