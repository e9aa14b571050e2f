#include "programs/zelbundle/sound_encoding.h"

#include <sys/stat.h>

#include <zelmusic/files.h>

#include "frontend/console_text.h"

namespace zel {

std::string sound_problem(const SoundFileSource& file, zelmusic::PackStatus status,
                          const zelmusic::SoundFacts& facts) {
    using zelmusic::PackStatus;
    using zelmusic::SoundLimit;
    const std::string& shown = file.input.shown;
    switch (status) {
        case PackStatus::source_failed: return file.error;
        case PackStatus::too_long:
            switch (facts.limit) {
                case SoundLimit::samples: return too_long_text(file.input, facts.form, facts.sample_room);
                case SoundLimit::blocks:
                    return shown + " cannot be packed: sound needs more than " +
                           std::to_string(facts.bound) + " blocks; cut it shorter, or lower its rate";
                case SoundLimit::bytes:
                    return shown + " cannot be packed: sound longer than " +
                           std::to_string(facts.bound) + " bytes";
                case SoundLimit::data: break;
            }
            break;
        case PackStatus::no_data_chunk:
            return shown + " cannot be packed: the chunks of the sound it goes into do not lead the "
                           "extractor to its DATA chunk";
        case PackStatus::mismatch:
            return shown + " cannot be packed: codec " + std::to_string(facts.codec) + " block at byte " +
                   std::to_string(facts.position) + " does not decode back to its bytes";
        case PackStatus::too_large:
            return shown + " cannot be packed: with it the bundle would pass the 4 GiB that its "
                           "32-bit offsets reach";
        case PackStatus::bundle_missing:  // said by pack --manifest itself
        case PackStatus::not_the_entry:
        case PackStatus::entry_missing:
        case PackStatus::bundle_changed:
        case PackStatus::bad_sample:  // every value read is at most 4095
        case PackStatus::bad_format:  // the file's rate and channels are checked when it is opened
        case PackStatus::bad_name:
        case PackStatus::write_failed:
        case PackStatus::ok: break;
    }
    return shown + " cannot be packed: its sound does not fit one entry";
}

std::string codec_list(const zelmusic::SoundFacts& facts) {
    std::string text;
    for (const std::uint32_t codec : facts.codecs) {
        if (!text.empty()) text += ',';
        text += std::to_string(codec);
    }
    return text.empty() ? "none" : text;
}

std::string sound_account(const SoundFileSource& file, const zelmusic::SoundFacts& facts) {
    return text_of("%s %s at %u Hz, %llu samples, %zu blocks, codecs %s", file.input.encoding.c_str(),
                   facts.form.channels == 1 ? "mono" : "stereo", facts.form.sample_rate,
                   static_cast<unsigned long long>(facts.samples), facts.blocks,
                   codec_list(facts).c_str());
}

bool output_usable(const std::string& path, bool force) {
    const std::string shown = printable_name(path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
        report("output \"%s\" is a directory", shown.c_str());
        return false;
    }
    if (!force && !zelmusic::written_in_place(path)) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
        return false;
    }
    return true;
}

void report_notes(const SoundInput& input) {
    for (const std::string& note : input.notes) {
        report("note: %s: %s", input.shown.c_str(), note.c_str());
    }
}

zelmusic::SoundSource checked_while_few_fail(zelmusic::SoundSource source, FailureCount& count,
                                             std::size_t index, std::size_t inputs) {
    if (count.skipped.size() < inputs) count.skipped.resize(inputs, 0);
    source.open = [&count, index, open = std::move(source.open)](zelmusic::SoundForm& form) {
        if (count.said >= max_said_failures) {
            count.skipped[index] = 1;
            return false;
        }
        return open(form);
    };
    return source;
}

bool say_failure(FailureCount& count, std::size_t index) {
    if (index < count.skipped.size() && count.skipped[index] != 0) {
        count.skipped[index] = 0;
        ++count.not_checked;
        return false;
    }
    if (count.said >= max_said_failures) {
        ++count.not_said;
        return false;
    }
    ++count.said;
    return true;
}

void report_failures_not_said(const FailureCount& count, const char* inputs) {
    if (count.not_said == 0 && count.not_checked == 0) return;
    std::string rest;
    if (count.not_said > 0) {
        rest = text_of("%llu more %s cannot be packed", static_cast<unsigned long long>(count.not_said), inputs);
    }
    if (count.not_checked > 0) {
        rest += text_of("%s%llu more %s were not checked", rest.empty() ? "" : ", and ",
                        static_cast<unsigned long long>(count.not_checked), inputs);
    }
    report("%s, after %zu that cannot be packed", rest.c_str(), count.said);
}

}  // namespace zel
