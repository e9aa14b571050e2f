// Packing and replacing from sound sources through the public headers: the 12-bit rounding and
// the rule for an odd number of samples, the events in order from any number of threads, and
// sources that fail when opened, when read, or that are too long.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <zelmusic/zelmusic.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A source over 16-bit samples, given in pieces of at most `piece` frames; it can be made to fail.
struct Pcm {
    std::uint32_t rate = 8000;
    std::uint32_t channels = 1;
    std::vector<std::int16_t> samples;
    // Handed on as the form's exact_samples: it decides whether a last sample of silence in an odd
    // count is dropped or kept.
    bool exact = false;
    bool refuse_open = false;
    int fail_read_on_open = 0;  // the read fails after this many opens (0: never)
    // A small piece forces many short reads: 4000 mono frames take 800 of them, so the packer has
    // to keep reading until it has the whole sound.
    std::size_t piece = 5;
    // Changes just the count told in open(), not what read() delivers, so a test can claim 40
    // million frames while holding two samples.
    std::uint64_t frames_said = 0;  // 0: the frames there are
    // What happened, for the test.
    int opens = 0;
    int ends = 0;
    // Counts samples, not frames, and goes back to 0 at each open.
    std::size_t next = 0;
};

// The three callbacks keep a reference to `pcm`, so it must outlive the source and stay where it
// is in memory; a vector of Pcm must not grow once sources are made from it.
zelmusic::SoundSource source_of(Pcm& pcm) {
    zelmusic::SoundSource source;
    source.open = [&pcm](zelmusic::SoundForm& form) {
        ++pcm.opens;
        // The packer opens a source twice, once to check it and once to read it, so every open has
        // to start again from the first sample.
        pcm.next = 0;
        if (pcm.refuse_open) return false;
        form.sample_rate = pcm.rate;
        form.channels = pcm.channels;
        form.frames = pcm.frames_said != 0 ? pcm.frames_said : pcm.samples.size() / pcm.channels;
        form.exact_samples = pcm.exact;
        return true;
    };
    source.read = [&pcm](std::span<double> out) -> std::int64_t {
        // Compares with the opens so far, so a value of 2 lets the check pass and fails the first
        // read after the second open.
        if (pcm.fail_read_on_open != 0 && pcm.opens >= pcm.fail_read_on_open) return -1;
        // `out` is measured in samples. Dividing by the channels gives whole frames, so a stereo
        // pair is not split between two reads; at the end of the samples this comes to 0 frames.
        std::size_t frames = std::min(out.size() / pcm.channels, pcm.piece);
        frames = std::min(frames, (pcm.samples.size() - pcm.next) / pcm.channels);
        // Dividing by a power of two is exact in a double, so the packer gets precisely the 16-bit
        // value, scaled to -1 up to just under 1.
        for (std::size_t i = 0; i < frames * pcm.channels; ++i) out[i] = pcm.samples[pcm.next + i] / 32768.0;
        pcm.next += frames * pcm.channels;
        return static_cast<std::int64_t>(frames);
    };
    source.end = [&pcm]() {
        ++pcm.ends;
        return true;
    };
    return source;
}

// The samples an entry of `bundle` reads back as, 16-bit.
std::vector<std::int16_t> read_back(const Bytes& bundle, int index) {
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(bundle);
    EXPECT_EQ(opened.status, zelmusic::OpenStatus::ok);
    zelmusic::Samples samples;
    EXPECT_EQ(zelmusic::read_samples(*opened.bundle, index, samples).status, zelmusic::EntryStatus::ok);
    return samples.samples;
}

// Writes each event as a letter and its entry's index, such as "c0s0e0w0". The letter is picked by
// the numeric value of the kind, so reordering the enumerators changes what every expected string
// means.
std::string kinds(const std::vector<zelmusic::PackEvent>& events) {
    std::string text;
    for (const zelmusic::PackEvent& event : events) {
        text += "csewfn"[static_cast<int>(event.kind)];
        text += std::to_string(event.entry);
    }
    return text;
}

TEST(PackSources, SamplesAreRoundedTo12BitsAndAnOddCountMadeEven) {
    // (s + 32768 + 8) >> 4, clamped: read back as (v - 2048) * 16.
    struct Case {
        std::vector<std::int16_t> samples;
        bool exact;
        std::vector<std::int16_t> back;
    };
    // Worked through: -32760 gives 16 >> 4 = 1, read back as -2047 * 16 = -32752; 7 gives 32783 >>
    // 4 = 2048, so 0, while 8 reaches 2049, so 16; 32767 gives 4096, clamped to 4095, so 32752.
    const std::vector<Case> cases = {
        {{-32768, -32760, -9, -8, 7, 8, 32759, 32767}, false,
         {-32768, -32752, -16, 0, 0, 16, 32752, 32752}},
        // An odd count: a last sample of silence is dropped, unless the samples are exact.
        {{100, -200, 0}, false, {96, -192}},
        {{100, -200, 0}, true, {96, -192, 0, 0}},
        {{100, -200, 50}, false, {96, -192, 48, 0}},
    };
    for (const Case& c : cases) {
        Pcm input{.samples = c.samples, .exact = c.exact};
        const std::vector<zelmusic::PackSource> sources = {{"A", "SND", source_of(input)}};
        Bytes bundle;
        ASSERT_EQ(zelmusic::pack_bundle(sources, bundle, {}).status, zelmusic::PackStatus::ok);
        std::vector<std::int16_t> back = read_back(bundle, 0);
        // The format's 3 bytes after 12-bit sample data give a mono sound one frame more.
        if (back.size() > c.back.size()) back.resize(c.back.size());
        EXPECT_EQ(back, c.back);
        EXPECT_EQ(input.opens, 2);  // checked, then read
        // Every open is matched by one end, for the check as well as for the reading.
        EXPECT_EQ(input.ends, 2);
    }
}

TEST(PackSources, EventsComeInOrderAndTheBundleIsTheSameFromAnyNumberOfThreads) {
    // Sized once, before any source refers to an element.
    std::vector<Pcm> pcm(6);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        pcm[i].channels = i % 2 == 0 ? 1 : 2;
        pcm[i].rate = 8000 + static_cast<std::uint32_t>(i);
        for (int k = 0; k < 4000; ++k) {
            // Each entry gets its own frequency, and above its own channels and rate, so entries
            // stored in the wrong order would change the bundle's bytes.
            pcm[i].samples.push_back(static_cast<std::int16_t>(std::lround(12000 * std::sin(k * 0.01 * static_cast<double>(i + 1)))));
        }
    }
    Bytes first;
    for (const unsigned threads : {1u, 4u, 0u}) {
        std::vector<zelmusic::PackSource> sources;
        // The sources are made anew for each run over the same Pcm objects, which works because
        // opening rewinds them.
        for (Pcm& p : pcm) sources.push_back({"E", "SND", source_of(p)});
        std::vector<zelmusic::PackEvent> events;
        zelmusic::PackOptions options;
        options.threads = threads;
        // push_back takes no lock, so this relies on the events being told one at a time, even
        // with several threads.
        options.events = [&events](const zelmusic::PackEvent& event) { events.push_back(event); };
        Bytes bundle;
        ASSERT_EQ(zelmusic::pack_bundle(sources, bundle, options).status, zelmusic::PackStatus::ok);
        // All six checks come before any encoding; after that each entry is started, encoded and
        // written before the next one starts.
        EXPECT_EQ(kinds(events), "c0c1c2c3c4c5s0e0w0s1e1w1s2e2w2s3e3w3s4e4w4s5e5w5") << threads;
        // Six checks fill places 0 to 5 and s0 is at 6, which puts e0 at 7.
        const zelmusic::PackEvent& encoded = events[7];  // e0
        EXPECT_EQ(encoded.sound.form.sample_rate, 8000u);
        EXPECT_EQ(encoded.sound.samples, 4000u);
        EXPECT_GT(encoded.sound.blocks, 0u);
        EXPECT_FALSE(encoded.sound.codecs.empty());
        if (first.empty()) {
            first = bundle;
        } else {
            EXPECT_EQ(bundle, first) << threads;
        }
    }
    // The whole-vector call stores the same sound for the same 12-bit samples.
    const std::vector<zelmusic::PackEntry> entries = {
        {"E", "SND", 8000, 1, zelmusic::samples_from_16bit(pcm[0].samples)}};
    // Entry 0 is mono with 4000 samples, an even count, so the rule for odd counts plays no part
    // in the comparison.
    std::vector<zelmusic::PackSource> one = {{"E", "SND", source_of(pcm[0])}};
    Bytes from_source;
    Bytes from_vector;
    ASSERT_EQ(zelmusic::pack_bundle(one, from_source, {}).status, zelmusic::PackStatus::ok);
    ASSERT_EQ(zelmusic::pack_bundle(entries, from_vector).status, zelmusic::PackStatus::ok);
    EXPECT_EQ(from_source, from_vector);
}

TEST(PackSources, SourcesThatFailAreToldAndNothingIsWritten) {
    using zelmusic::PackStatus;
    struct Case {
        const char* what;
        Pcm bad;
        const char* events;  // of the bad entry's neighbours too
        PackStatus status;
    };
    // A failed check does not stop the checks after it, hence c2 after f1, but nothing is then
    // encoded. A source that fails while being read has passed its check, so GOOD is already
    // encoded and written by then and AFTER is not started.
    const std::vector<Case> cases = {
        {"refused", {.samples = {1, 2}, .refuse_open = true}, "c0f1c2", PackStatus::source_failed},
        {"rate 0", {.rate = 0, .samples = {1, 2}}, "c0f1c2", PackStatus::bad_format},
        {"too long", {.samples = {1, 2}, .frames_said = 40'000'000}, "c0f1c2", PackStatus::too_long},
        {"read fails", {.samples = {1, 2}, .fail_read_on_open = 2}, "c0c1c2s0e0w0s1f1", PackStatus::source_failed},
    };
    for (const unsigned threads : {1u, 3u}) {
        // Taken by value because packing counts opens in `bad`; with a shared Pcm the second
        // thread count would begin with opens left over, and fail_read_on_open would strike during
        // the check.
        for (Case c : cases) {
            Pcm good{.samples = {5, 6, 7, 8}};
            Pcm after{.samples = {9, 10}};
            const std::vector<zelmusic::PackSource> sources = {
                {"GOOD", "SND", source_of(good)}, {"BAD", "SND", source_of(c.bad)}, {"AFTER", "", source_of(after)}};
            std::vector<zelmusic::PackEvent> events;
            zelmusic::PackOptions options;
            options.threads = threads;
            options.events = [&events](const zelmusic::PackEvent& event) { events.push_back(event); };
            // Starts with bytes in it, so that finding it empty shows the failure cleared it.
            Bytes bundle{1, 2, 3};
            const zelmusic::PackResult result = zelmusic::pack_bundle(sources, bundle, options);
            EXPECT_EQ(result.status, c.status) << c.what;
            EXPECT_EQ(result.entry, 1u) << c.what;
            EXPECT_TRUE(bundle.empty()) << c.what;
            EXPECT_EQ(kinds(events), c.events) << c.what << " " << threads;
            if (c.status == PackStatus::too_long) {
                // Place 0 is c0, so the failed check of BAD is at 1.
                const zelmusic::PackEvent& failed = events[1];
                EXPECT_EQ(failed.sound.limit, zelmusic::SoundLimit::samples);
                EXPECT_EQ(failed.sound.form.frames, 40'000'000u);
                EXPECT_GT(failed.sound.sample_room, 16'000'000u);
                EXPECT_LT(failed.sound.sample_room, 20'000'001u);
            }
        }
    }
}

// A sound of as many samples as an entry holds passes the check; one of a frame more does not.
// (A later entry that fails its check keeps the long one from being encoded.)
TEST(PackSources, TheMostSamplesAnEntryHoldsAndNoMore) {
    // Packs a sound that claims `frames` frames, followed by one whose rate of 0 fails its check,
    // so the pack cannot succeed. The events show whether the claim passed, and `room` is taken
    // from the first event, which is the long sound's.
    const auto check = [](std::uint64_t frames, std::uint64_t& room) {
        Pcm longest{.samples = {1, 2}, .frames_said = frames};
        Pcm bad{.rate = 0, .samples = {1, 2}};
        const std::vector<zelmusic::PackSource> sources = {{"LONGEST", "SND", source_of(longest)},
                                                           {"BAD", "SND", source_of(bad)}};
        std::vector<zelmusic::PackEvent> events;
        zelmusic::PackOptions options;
        options.events = [&events](const zelmusic::PackEvent& event) { events.push_back(event); };
        Bytes bundle;
        EXPECT_NE(zelmusic::pack_bundle(sources, bundle, options).status, zelmusic::PackStatus::ok);
        room = events.empty() ? 0 : events[0].sound.sample_room;
        return kinds(events);
    };
    std::uint64_t room = 0;
    // A claim well past the limit is made first, to learn the limit from the failure instead of
    // writing it here; the next two calls then try that count and one more. The sound is mono, so
    // frames and samples are the same number.
    EXPECT_EQ(check(40'000'000, room), "f0f1");
    ASSERT_GT(room, 0u);
    std::uint64_t same = 0;
    EXPECT_EQ(check(room, same), "c0f1");
    EXPECT_EQ(check(room + 1, same), "f0f1");
}

TEST(PackSources, ReplaceFromASourceIsReplaceFromItsSamples) {
    Pcm first{.samples = {100, 200, 300, 400}};
    Pcm second{.samples = {-100, -200}};
    const std::vector<zelmusic::PackSource> packed = {{"ONE", "SND", source_of(first)},
                                                      {"TWO", "SND", source_of(second)}};
    Bytes bundle;
    ASSERT_EQ(zelmusic::pack_bundle(packed, bundle, {}).status, zelmusic::PackStatus::ok);
    zelmusic::OpenResult opened = zelmusic::open_bundle_memory(bundle);
    ASSERT_EQ(opened.status, zelmusic::OpenStatus::ok);

    Pcm sound{.rate = 11025, .channels = 2, .samples = {1000, -1000, 2000, -2000, 3000, -3000}};
    // Record 1 gets the new sound while the rename is for record 0, so a single call has to carry
    // out both kinds of change on different records.
    const std::vector<zelmusic::ReplaceSource> sources = {{1, source_of(sound)}};
    const std::vector<zelmusic::RenameRecord> renames = {{0, "FIRST", "X"}};
    std::vector<zelmusic::ReplaceEvent> events;
    zelmusic::ReplaceOptions options;
    options.events = [&events](const zelmusic::ReplaceEvent& event) { events.push_back(event); };
    Bytes from_source;
    ASSERT_EQ(zelmusic::replace_bundle(*opened.bundle, sources, renames, from_source, options).status,
              zelmusic::ReplaceStatus::ok);
    std::string said;
    for (const zelmusic::ReplaceEvent& event : events) {
        // The same letters as in kinds(), so ReplaceEvent's kinds must keep matching values.
        said += "csewfn"[static_cast<int>(event.kind)];
        said += std::to_string(event.record);
    }
    // The source is checked before anything is written. Record 0 is only renamed, so it is written
    // without being started or encoded; record 1 goes through all the steps.
    EXPECT_EQ(said, "c1w0s1e1w1");

    const std::vector<zelmusic::ReplaceEntry> entries = {
        {1, 11025, 2, zelmusic::samples_from_16bit(sound.samples)}};
    Bytes from_vector;
    ASSERT_EQ(zelmusic::replace_bundle(*opened.bundle, entries, renames, from_vector).status,
              zelmusic::ReplaceStatus::ok);
    // Equal bytes show that the sound, the rename and the layout all agree between the two calls.
    EXPECT_EQ(from_source, from_vector);

    // A source that cannot be opened is the source's failure.
    Pcm refused{.samples = {1, 2}, .refuse_open = true};
    const std::vector<zelmusic::ReplaceSource> bad = {{0, source_of(refused)}};
    Bytes out;
    const zelmusic::ReplaceResult result = zelmusic::replace_bundle(*opened.bundle, bad, {}, out, {});
    EXPECT_EQ(result.status, zelmusic::ReplaceStatus::source_failed);
    // The index of the record that was to be replaced.
    EXPECT_EQ(result.entry, 0);
    EXPECT_TRUE(out.empty());
}

}  // namespace
