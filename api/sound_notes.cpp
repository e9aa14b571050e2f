// zelmusic/sound_notes.h: the notes of a new sound as values, made from what pack and replace
// learn, and their words, every kind's in one table.
#include "zelmusic/sound_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "api/sound_notes.h"
#include "zelmusic/pack.h"
#include "zelmusic/text.h"

namespace zelmusic {

namespace {

// Which of the note's fields a note's format takes, in its order.
enum class Arguments : std::uint8_t {
    values,      // %llu %llu: was, now
    channels,    // %s %s: was, now, as channel words
    seconds,     // %s %s: was frames at was_rate, now frames at now_rate, as seconds; when the two
                 // print alike, `alike` with %s %llu %s %llu: each as seconds and as frames
    chunks,      // %s: the chunks, "TAG length bytes" each
    clamp,       // %llu %llu %.3f: was, now, peak
    rates,       // %u %s: now_rate, and was_rate when it differs ("; the file was made from %u Hz")
    conversion,  // %s %s: the form converted from and to
    messages,    // %s: the diagnostics' messages on one line
};

// A row's format has to match its arguments value in the number, order and types of its
// conversions. note_text picks the row at run time, so the compiler does not check these strings
// against what is passed.
struct NoteWords {
    NoteKind kind;
    Arguments arguments;
    const char* format;
    const char* alike = nullptr;  // for the lengths that print the same seconds but differ
};

// Indexed by NoteKind.
constexpr NoteWords note_words[] = {
    {NoteKind::sample_rate, Arguments::values, "%llu -> %llu Hz"},
    {NoteKind::channels, Arguments::channels, "%s -> %s"},
    {NoteKind::bits, Arguments::values, "%llu -> %llu bits"},
    {NoteKind::length, Arguments::seconds, "%s -> %s s", "%s s (%llu frames) -> %s s (%llu frames)"},
    {NoteKind::chunks_kept, Arguments::chunks, "kept as they were: %s; they may describe the old sound"},
    {NoteKind::clamped, Arguments::clamp, "%llu of %llu samples clamped to full scale (peak %.3f)"},
    {NoteKind::decoder_rate, Arguments::rates, "decoded at %u Hz, its decoder's own rate%s"},
    {NoteKind::converted, Arguments::conversion, "converted from %s to %s"},
    {NoteKind::old_sound_unreadable, Arguments::messages,
     "has no sound whose chunks could be kept (%s); it gets a new one"},
};

// Row i must have the kind with value i, and the last kind plus one must be the number of rows:
// old_sound_unreadable is 8, and there are 9 rows. That kind has to stay the last of NoteKind; if
// another is added after it, the new one must be named here instead.
constexpr bool words_in_kind_order() {
    for (std::size_t i = 0; i < std::size(note_words); ++i) {
        if (static_cast<std::size_t>(note_words[i].kind) != i) return false;
    }
    return static_cast<std::size_t>(NoteKind::old_sound_unreadable) + 1 == std::size(note_words);
}
// A missing or misplaced row stops the build. Otherwise note_text, which uses the kind as an
// index, would put one note into the words of another.
static_assert(words_in_kind_order());

#if defined(__GNUC__)
// The format is parameter 1 and its values start at parameter 2. With this, GCC and Clang check
// calls that pass a literal format; those that pass words.format get no such check.
__attribute__((format(printf, 1, 2)))
#endif
std::string formatted(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // A negative length is a formatting error, and the text is then empty.
    if (length < 0) return {};
    // length leaves out the closing zero, so 511 characters still fit the buffer of 512, while 512
    // go on to the second pass.
    if (static_cast<std::size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before a second
    // reading. The string has one character more than the text, for the closing zero, which is
    // taken off at the end.
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    text.pop_back();
    return text;
}

// Only 1 and 2 have words of their own; 6 gives "6 channels", and 0 gives "0 channels".
std::string channel_words(std::uint64_t channels) {
    return channels == 1 ? std::string("mono")
           : channels == 2 ? std::string("stereo")
                           : std::to_string(channels) + " channels";
}

// A rate of 0 gives "-" and not a division by zero. The division is done in double, so 48000
// frames at 44100 Hz print as "1.088".
std::string seconds(std::uint64_t frames, std::uint32_t rate) {
    return rate == 0 ? std::string("-") : formatted("%.3f", static_cast<double>(frames) / rate);
}

// "stereo at 48000 Hz", or the one of them that was converted.
std::string form_words(std::uint64_t channels, std::uint32_t rate, bool with_channels, bool with_rate) {
    // With neither flag set the rate alone is returned, as if only with_rate were given.
    if (with_channels && with_rate) return channel_words(channels) + " at " + std::to_string(rate) + " Hz";
    if (with_channels) return channel_words(channels);
    return std::to_string(rate) + " Hz";
}

// The loop stops once 400 characters are there, since later messages would be cut off anyway; the
// last one added may run past that, so the text is cut to 400 before message_line gets it.
std::string messages_of(const std::vector<Diagnostic>& diagnostics) {
    std::string text;
    for (const Diagnostic& diagnostic : diagnostics) {
        if (text.size() >= 400) break;
        text += diagnostic_text(diagnostic);
    }
    return message_line(text.substr(0, 400));
}

// notes_line uses this to split its notes: these kinds compare the old sound with the new one and
// are listed first.
bool is_form_change(NoteKind kind) {
    return kind == NoteKind::sample_rate || kind == NoteKind::channels || kind == NoteKind::bits ||
           kind == NoteKind::length;
}

}  // namespace

std::string note_text(const SoundNote& note) {
    const std::size_t at = static_cast<std::size_t>(note.kind);
    // A kind outside the enum gives an empty text instead of a read past the table.
    if (at >= std::size(note_words)) return {};
    const NoteWords& words = note_words[at];
    // %llu takes exactly unsigned long long, and a 64-bit count may be another type, such as
    // unsigned long, on some platforms.
    const auto was = static_cast<unsigned long long>(note.was);
    const auto now = static_cast<unsigned long long>(note.now);
    switch (words.arguments) {
        case Arguments::values: return formatted(words.format, was, now);
        case Arguments::channels:
            // The temporary strings live until the whole expression is done, so their c_str()
            // pointers hold while formatted reads them.
            return formatted(words.format, channel_words(note.was).c_str(), channel_words(note.now).c_str());
        case Arguments::seconds: {
            const std::string before = seconds(note.was, note.was_rate);
            const std::string after = seconds(note.now, note.now_rate);
            // Three decimals can hide a change: 48000 and 48010 frames at 48000 Hz both print
            // "1.000". The note then reads "1.000 s (48000 frames) -> 1.000 s (48010 frames)".
            if (before == after && words.alike != nullptr) {
                return formatted(words.alike, before.c_str(), was, after.c_str(), now);
            }
            return formatted(words.format, before.c_str(), after.c_str());
        }
        case Arguments::chunks: {
            std::string chunks;
            for (const KeptChunk& chunk : note.chunks) {
                chunks += (chunks.empty() ? "" : ", ") + printable(tag_text(chunk.tag)) + " " +
                          std::to_string(chunk.length) + " bytes";
            }
            return formatted(words.format, chunks.c_str());
        }
        case Arguments::clamp: return formatted(words.format, was, now, note.peak);
        case Arguments::rates:
            // The addition appears only for a known rate that differs. With now_rate 48000 and
            // was_rate 44100 the note ends in "; the file was made from 44100 Hz"; with was_rate
            // 48000 or 0 it ends after "own rate".
            return formatted(words.format, note.now_rate,
                             note.was_rate == note.now_rate || note.was_rate == 0
                                 ? ""
                                 : formatted("; the file was made from %u Hz", note.was_rate).c_str());
        case Arguments::conversion: {
            // Both sides get the same two flags, so only what changed is named: stereo at 44100 Hz
            // made into stereo at 48000 Hz reads "converted from 44100 Hz to 48000 Hz".
            const bool channels = note.was != note.now;
            const bool rate = note.was_rate != note.now_rate;
            return formatted(words.format, form_words(note.was, note.was_rate, channels, rate).c_str(),
                             form_words(note.now, note.now_rate, channels, rate).c_str());
        }
        case Arguments::messages: return formatted(words.format, messages_of(note.diagnostics).c_str());
    }
    return {};
}

// Two passes over the same notes put the form changes first, joined by commas, whatever their
// order in the span. A line can read "44100 -> 48000 Hz, mono -> stereo; 3 of 96000 samples
// clamped to full scale (peak 1.200)". No notes give an empty line.
std::string notes_line(std::span<const SoundNote> notes) {
    std::string changes;
    for (const SoundNote& note : notes) {
        if (is_form_change(note.kind)) changes += (changes.empty() ? "" : ", ") + note_text(note);
    }
    for (const SoundNote& note : notes) {
        // changes still holds the first pass, so the semicolon also separates the two groups.
        if (!is_form_change(note.kind)) changes += (changes.empty() ? "" : "; ") + note_text(note);
    }
    return changes;
}

namespace {

// The leading space belongs to the hint, so a sentence without one has no gap.
std::string hinted(const std::string& hint) { return hint.empty() ? std::string() : " (" + hint + ")"; }

}  // namespace

// Words only refusals that come from the sound or its fit in the bundle. Other statuses give an
// empty string, which a caller must expect and word in its own way.
std::string refusal_text(PackStatus status, const SoundFacts& facts, std::string_view sound,
                         const RefusalHints& hints) {
    // A string_view need not end in a zero, which %s requires, hence the copy.
    const std::string shown(sound);
    const SoundForm& form = facts.form;
    switch (status) {
        case PackStatus::too_long:
            switch (facts.limit) {
                case SoundLimit::samples: {
                    // Both values are divisors below. If one is 0 the break leaves the inner
                    // switch only, and the general sentence after it is used.
                    if (form.channels == 0 || form.sample_rate == 0) break;
                    // sample_room counts the samples of all channels together, so room for 1
                    // sample in a stereo entry is room for 0 frames.
                    if (facts.sample_room / form.channels == 0) {
                        // The entry's bytes before its sound (a manifest's chunks) leave it no room.
                        return formatted("%s cannot be packed: the chunks before the sound in its entry take all "
                                         "the room one entry has, leaving none for a single frame; make them "
                                         "shorter",
                                         shown.c_str());
                    }
                    // Seconds are frames over rate. A sample_room of 5760000 in stereo is 2880000
                    // frames, which at 48000 Hz is shown as 60.000 seconds.
                    const double rate = form.sample_rate;
                    return formatted("%s cannot be packed: it lasts %s%.3f seconds, and one entry holds at most "
                                     "%.3f seconds of %s sound at %u Hz; cut it shorter%s or lower its rate%s",
                                     shown.c_str(), hints.frames_at_least ? "more than " : "",
                                     static_cast<double>(form.frames) / rate,
                                     static_cast<double>(facts.sample_room / form.channels) / rate,
                                     form.channels == 1 ? "mono" : "stereo", form.sample_rate,
                                     hinted(hints.cut).c_str(), hinted(hints.lower_rate).c_str());
                }
                // facts.bound has the unit of the limit that was met: blocks here, bytes in the
                // next case.
                case SoundLimit::blocks:
                    return formatted("%s cannot be packed: sound needs more than %llu blocks; cut it shorter, "
                                     "or lower its rate",
                                     shown.c_str(), static_cast<unsigned long long>(facts.bound));
                case SoundLimit::bytes:
                    return formatted("%s cannot be packed: sound longer than %llu bytes", shown.c_str(),
                                     static_cast<unsigned long long>(facts.bound));
                case SoundLimit::data: break;
            }
            return shown + " cannot be packed: its sound does not fit one entry";
        case PackStatus::bad_format:
            // bad_format stands for two things. A sound with a rate and channels but 0 frames gets
            // advice on making a silent file of that same rate and channel count; anything else
            // gets the general sentence below.
            if (form.sample_rate != 0 && form.channels != 0 && form.frames == 0) {
                return formatted("%s cannot be packed: it holds no sound (0 frames), and an entry needs at "
                                 "least one; to silence one, give a short silent file (sox -n -r %u -c %u "
                                 "silence.wav trim 0 0.1)",
                                 shown.c_str(), form.sample_rate, form.channels);
            }
            return shown + " cannot be packed: its sample rate or channel count is 0, or its samples "
                           "are no whole number of frames";
        case PackStatus::bad_sample: return shown + " cannot be packed: a sample is above 4095";
        case PackStatus::no_data_chunk:
            return shown + " cannot be packed: the chunks of the sound it goes into do not lead the "
                           "extractor to its DATA chunk";
        case PackStatus::mismatch:
            return formatted("%s cannot be packed: codec %u block at byte %llu does not decode back to its bytes",
                             shown.c_str(), facts.codec, static_cast<unsigned long long>(facts.position));
        case PackStatus::too_large:
            return shown + " cannot be packed: with it the bundle would pass the 4 GiB that its 32-bit "
                           "offsets reach";
        case PackStatus::ok:
        case PackStatus::bad_name:
        case PackStatus::write_failed:
        case PackStatus::source_failed:
        case PackStatus::bundle_missing:
        case PackStatus::not_the_entry:
        case PackStatus::entry_missing:
        case PackStatus::bundle_changed: break;
    }
    return {};
}

// A status that both enums have goes to the PackStatus overload, so packing and replacing refuse a
// sound in the same words. The others give an empty string here too.
std::string refusal_text(ReplaceStatus status, const SoundFacts& facts, std::string_view sound,
                         const RefusalHints& hints) {
    const auto as = [&](PackStatus same) { return refusal_text(same, facts, sound, hints); };
    switch (status) {
        case ReplaceStatus::bad_format: return as(PackStatus::bad_format);
        case ReplaceStatus::bad_sample: return as(PackStatus::bad_sample);
        case ReplaceStatus::too_long: return as(PackStatus::too_long);
        case ReplaceStatus::too_large: return as(PackStatus::too_large);
        case ReplaceStatus::mismatch: return as(PackStatus::mismatch);
        case ReplaceStatus::no_data_chunk: return as(PackStatus::no_data_chunk);
        case ReplaceStatus::ok:
        case ReplaceStatus::no_record:
        case ReplaceStatus::named_twice:
        case ReplaceStatus::bad_name:
        case ReplaceStatus::records_cut:
        case ReplaceStatus::too_many_records:
        case ReplaceStatus::not_in_file:
        case ReplaceStatus::unreadable:
        case ReplaceStatus::write_failed:
        case ReplaceStatus::source_failed: break;
    }
    return {};
}

// Counts sounds with notes, not notes: one encoded with three notes adds 1 to noted. The overload
// chosen also sets replacing, which picks the sentence in summary_text.
void count_event(WriteSummary& summary, const PackEvent& event) {
    summary.replacing = false;
    if (event.kind == EntryEvent::written) ++summary.records;
    if (event.kind == EntryEvent::encoded) {
        ++summary.sounds;
        if (!event.notes.empty()) ++summary.noted;
    }
}

// A note event, told for an old sound that could not be read, counts by itself, so such a sound
// adds 2 to noted when its encoded event has notes as well. Checked events are left out, because
// the encoded event repeats their notes.
void count_event(WriteSummary& summary, const ReplaceEvent& event) {
    summary.replacing = true;
    if (event.kind == EntryEvent::written) ++summary.records;
    if (event.kind == EntryEvent::note) ++summary.noted;
    if (event.kind == EntryEvent::encoded) {
        ++summary.sounds;
        if (!event.notes.empty()) ++summary.noted;
    }
}

// count_event does not fill bytes, so the caller has to set it. The word after the counts follows
// the number of records, not of sounds: "replaced 1 of 12 records".
std::string summary_text(const WriteSummary& summary) {
    const auto records = static_cast<unsigned long long>(summary.records);
    const auto bytes = static_cast<unsigned long long>(summary.bytes);
    const std::string notes = summary.noted == 0   ? std::string("no notes")
                              : summary.noted == 1 ? std::string("1 note")
                                                   : std::to_string(summary.noted) + " notes";
    const char* record_word = summary.records == 1 ? "record" : "records";
    if (summary.replacing) {
        return formatted("replaced %llu of %llu %s, %llu bytes; %s", static_cast<unsigned long long>(summary.sounds),
                         records, record_word, bytes, notes.c_str());
    }
    return formatted("packed %llu %s, %llu bytes; %s", records, record_word, bytes, notes.c_str());
}

}  // namespace zelmusic

namespace zelmusic::api {

void add_change_notes(const EntryInspection& old, const SoundForm& form, std::vector<SoundNote>& notes) {
    // Without a readable old sound there is nothing to compare with. make_plan sets a status other
    // than ok for such a sound to end up here.
    if (old.status != EntryStatus::ok) return;
    const SoundInfo& was = old.sound;
    const auto add = [&notes](NoteKind kind, std::uint64_t before, std::uint64_t after) {
        SoundNote note;
        note.kind = kind;
        note.was = before;
        note.now = after;
        notes.push_back(std::move(note));
        return &notes.back();
    };
    if (was.sample_rate != form.sample_rate) add(NoteKind::sample_rate, was.sample_rate, form.sample_rate);
    if (was.channels != form.channels) add(NoteKind::channels, was.channels, form.channels);
    // New sounds count as 12 bits, which fits the highest sample of 4095 that refusal_text names.
    if (was.bits_per_sample != 12) add(NoteKind::bits, was.bits_per_sample, 12);
    // The same length at another rate is no new length.
    if (was.frame_count * form.sample_rate == form.frames * was.sample_rate) return;
    // Reached only when the durations differ. The products above compare them without rounding:
    // 44100 frames at 44100 Hz and 48000 at 48000 Hz give 44100 * 48000 on both sides. The pointer
    // leads into notes, so both rates must be set before the push_back further down, which may
    // move the elements.
    SoundNote* length = add(NoteKind::length, was.frame_count, form.frames);
    length->was_rate = was.sample_rate;
    length->now_rate = form.sample_rate;
    SoundNote kept;
    kept.kind = NoteKind::chunks_kept;
    for (const SoundChunk& chunk : was.chunks) {
        // Only chunks of this kind are listed, and only after a change of length; when the
        // duration is the same the function has already returned.
        if (chunk.kind == ChunkKind::length) kept.chunks.push_back({chunk.tag, chunk.length});
    }
    if (!kept.chunks.empty()) notes.push_back(std::move(kept));
}

void add_source_notes(const SoundForm& form, std::vector<SoundNote>& notes) {
    // A stated_rate of 0 means that there is no decoder rate to tell of.
    if (form.stated_rate != 0) {
        SoundNote note;
        note.kind = NoteKind::decoder_rate;
        note.was_rate = form.stated_rate;
        note.now_rate = form.sample_rate;
        notes.push_back(std::move(note));
    }
    // 0 in either converted_from field means not converted, and the final value takes its place so
    // that the comparison below finds no difference. For a sound now stereo at 48000 Hz with a
    // converted_from_rate of 44100 and 0 channels, from_channels is 2 and only the rate is
    // reported.
    const std::uint32_t from_rate = form.converted_from_rate != 0 ? form.converted_from_rate : form.sample_rate;
    const std::uint32_t from_channels =
        form.converted_from_channels != 0 ? form.converted_from_channels : form.channels;
    if (from_rate != form.sample_rate || from_channels != form.channels) {
        SoundNote note;
        note.kind = NoteKind::converted;
        // Channels go in was and now, rates in was_rate and now_rate: the conversion case of
        // note_text reads them that way.
        note.was = from_channels;
        note.now = form.channels;
        note.was_rate = from_rate;
        note.now_rate = form.sample_rate;
        notes.push_back(std::move(note));
    }
}

void add_clamp_note(const SoundFacts& facts, std::uint64_t samples_read, std::vector<SoundNote>& notes) {
    if (facts.clamped == 0) return;
    SoundNote note;
    note.kind = NoteKind::clamped;
    // was and now are not before and after here but a part and its whole: 3 and 96000 read as "3
    // of 96000 samples clamped".
    note.was = facts.clamped;
    note.now = samples_read;
    note.peak = facts.peak;
    notes.push_back(std::move(note));
}

// The diagnostics come by value, so a caller can move them in or, like make_plan, pass a copy and
// go on using its own.
SoundNote old_sound_note(std::vector<Diagnostic> diagnostics) {
    SoundNote note;
    note.kind = NoteKind::old_sound_unreadable;
    note.diagnostics = std::move(diagnostics);
    return note;
}

}  // namespace zelmusic::api
