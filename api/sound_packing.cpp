// A sound source read, rounded to 12 bits and encoded: the one way pack, pack from a manifest
// and replace make an entry's sound.
#include <algorithm>
#include <cmath>
#include <memory>

#include "api/packing.h"
#include "format/format.h"
#include "writer/pcm_sound.h"

namespace zelmusic::api {

// Makes a new sound to stand in an entry whose head is given. open_source asks the source for its
// form and refuses one that cannot fit; encode_source then reads it in pieces, turns the values
// into packed samples, makes their count even and hands them to encode_samples, which runs the
// encoder and turns its result into a public status. make_sound runs both halves at once and the
// read-ahead runs them on different threads, but open_source must come first and return ok, since
// encode_source divides by the channel count it checked.
bool whole_frames(std::uint32_t sample_rate, std::uint32_t channels, std::size_t samples) {
    return sample_rate != 0 && channels != 0 && samples % channels == 0;
}

bool samples_fit(std::span<const std::uint16_t> samples) {
    return std::all_of(samples.begin(), samples.end(),
                       [](std::uint16_t sample) { return sample <= zel::max_packed_sample; });
}

namespace {

// Where a source over samples held by the caller has got to.
struct HeldSamples {
    // A view, not a copy: the caller's buffer must outlive the source and its copies.
    std::span<const std::uint16_t> samples;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::size_t next = 0;
};

}  // namespace

SoundSource samples_source(std::uint32_t sample_rate, std::uint32_t channels,
                           std::span<const std::uint16_t> samples) {
    auto held = std::make_shared<HeldSamples>(HeldSamples{samples, sample_rate, channels, 0});
    SoundSource source;
    source.open = [held](SoundForm& form) {
        held->next = 0;
        form.sample_rate = held->sample_rate;
        form.channels = held->channels;
        // Seven samples of two channels make 3 frames, the odd one left out; zero channels give 0
        // here, and open_source then answers bad_format.
        form.frames = held->channels == 0 ? 0 : held->samples.size() / held->channels;
        form.exact_samples = true;
        return true;
    };
    source.read = [held](std::span<double> out) -> std::int64_t {
        const std::size_t take = std::min(out.size(), held->samples.size() - held->next);
        constexpr double half = zel::packed_silence;
        for (std::size_t i = 0; i < take; ++i) {
            out[i] = (static_cast<double>(held->samples[held->next + i]) - half) / half;
        }
        held->next += take;
        // `next` moves by samples but the answer is in frames: 6 samples of two channels return 3.
        // Zero, at the end, stops encode_source.
        return static_cast<std::int64_t>(take / held->channels);
    };
    return source;
}

PackStatus open_source(const SoundSource& source, const zel::SoundHead& head, SoundFacts& facts) {
    facts = SoundFacts{};
    facts.sample_room = zel::head_sample_room(head);
    // A source that did not open is not ended; one refused further down is, and one accepted stays
    // open for encode_source to end.
    if (!source.open || !source.open(facts.form)) return PackStatus::source_failed;
    const SoundForm& form = facts.form;
    PackStatus status = PackStatus::ok;
    if (form.sample_rate == 0 || form.channels == 0) {
        status = PackStatus::bad_format;
    } else if (form.frames > facts.sample_room / form.channels) {
        // Dividing the room avoids an overflow in frames * channels: with room for 100 samples and
        // 3 channels, 33 frames pass and 34 are refused.
        status = PackStatus::too_long;
        facts.limit = SoundLimit::samples;
        facts.bound = facts.sample_room;
    }
    if (status != PackStatus::ok) end_source(source);
    return status;
}

void end_source(const SoundSource& source) {
    if (source.end) (void)source.end();
}

PackStatus encode_samples(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                          std::uint32_t channels, const zel::SoundHead& head,
                          zel::BlockEncoder& encoder, zel::PackedSound& packed, SoundFacts& facts) {
    const zel::HeadSoundResult result =
        zel::encode_around_head(samples, sample_rate, channels, head, encoder, packed);
    switch (result.status) {
        case zel::HeadSoundStatus::ok: {
            facts.blocks = packed.blocks.size();
            facts.bytes = 0;
            facts.codecs.clear();
            for (const zel::PackedBlock& block : packed.blocks) {
                facts.bytes += block.payload.size();
                facts.codecs.push_back(block.codec);
            }
            // unique drops only equal neighbours, hence the sort: 10, 4, 10 becomes 4, 10.
            std::sort(facts.codecs.begin(), facts.codecs.end());
            facts.codecs.erase(std::unique(facts.codecs.begin(), facts.codecs.end()), facts.codecs.end());
            return PackStatus::ok;
        }
        case zel::HeadSoundStatus::bad_sample: return PackStatus::bad_sample;
        case zel::HeadSoundStatus::too_long:
            facts.limit = SoundLimit::data;
            facts.bound = 0xFFFF'FFFF;
            return PackStatus::too_long;
        case zel::HeadSoundStatus::data_not_found: return PackStatus::no_data_chunk;  // a fault
        case zel::HeadSoundStatus::not_packed: break;
    }
    switch (result.pack.status) {
        case zel::PackStatus::ok: return PackStatus::ok;
        case zel::PackStatus::too_long:
            facts.limit = SoundLimit::bytes;
            facts.bound = zel::max_assembled;
            return PackStatus::too_long;
        case zel::PackStatus::too_many_blocks:
            facts.limit = SoundLimit::blocks;
            facts.bound = zel::max_blocks;
            return PackStatus::too_long;
        case zel::PackStatus::unknown_codec:  // every codec is allowed, and one carries any byte
        case zel::PackStatus::not_carried:
        case zel::PackStatus::mismatch: break;
    }
    // unknown_codec and not_carried are told as a mismatch too, with the codec and position to
    // trace them by.
    facts.codec = result.pack.codec;
    facts.position = result.pack.position;
    return PackStatus::mismatch;
}

void encode_source(const SoundSource& source, const zel::SoundHead& head,
                   zel::BlockEncoder& encoder, MadeSound& made) {
    const SoundForm form = made.facts.form;
    const std::uint64_t channels = form.channels;
    std::vector<std::uint16_t> samples;
    // The one extra place is for the silence that may even out an odd count, so that adding it
    // need not reallocate.
    samples.reserve(static_cast<std::size_t>(std::min(form.frames * channels, made.facts.sample_room) + 1));
    // Pieces of about 16,384 frames of two channels; open_source held frames * channels to the
    // entry's room.
    const std::uint64_t piece_frames =
        std::min<std::uint64_t>(form.frames, std::max<std::uint64_t>(1, (std::uint64_t{1} << 15) / channels));
    // Six channels give pieces of at most 32,768 / 6 = 5,461 frames; past 32,768 channels a piece
    // is still one frame, so the loop moves on.
    std::vector<double> piece(static_cast<std::size_t>(piece_frames * channels));
    std::uint64_t done = 0;
    bool failed = false;
    while (done < form.frames) {
        const std::uint64_t want = std::min(piece_frames, form.frames - done);
        const std::int64_t got = source.read(std::span<double>(piece.data(), static_cast<std::size_t>(want * channels)));
        if (got < 0) {
            failed = true;
            break;
        }
        // A source that ends before the frames it announced is no failure: what it gave is
        // encoded.
        if (got == 0) break;
        // A count above what was asked would read past the piece.
        const std::uint64_t frames = std::min(static_cast<std::uint64_t>(got), want);
        for (std::size_t i = 0; i < frames * channels; ++i) {
            const double sample = piece[i];
            // Past full scale, either way, it is clamped (said in a note).
            const double size = std::fabs(sample);
            if (size > 1) ++made.facts.clamped;
            // The peak is kept before clamping, so 1.25 stays 1.25; exactly 1 is not counted as
            // clamped.
            if (size > made.facts.peak) made.facts.peak = size;
            samples.push_back(zel::sample_of_unit(sample));
        }
        done += frames;
    }
    // Ended before the failure is looked at, so that a failed read closes the source too.
    const bool ended = !source.end || source.end();
    if (failed || !ended) {
        made.status = PackStatus::source_failed;
        return;
    }
    // Taken before the count is made even, so it leaves out an added silence and includes a
    // dropped one.
    made.samples_read = samples.size();
    if (samples.size() % 2 == 1) {
        // With 7 samples, a last silence from a source without exact samples is dropped, leaving
        // 6; otherwise one is added, making 8.
        if (!form.exact_samples && samples.back() == zel::packed_silence) {
            samples.pop_back();
        } else {
            samples.push_back(static_cast<std::uint16_t>(zel::packed_silence));
        }
    }
    made.facts.samples = samples.size();
    made.status = encode_samples(samples, form.sample_rate, form.channels, head, encoder, made.packed,
                                 made.facts);
}

void make_sound(const SoundSource& source, const zel::SoundHead& head, zel::BlockEncoder& encoder,
                MadeSound& made) {
    made.status = open_source(source, head, made.facts);
    if (made.status == PackStatus::ok) encode_source(source, head, encoder, made);
}

}  // namespace zelmusic::api
