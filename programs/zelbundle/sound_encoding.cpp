/*
 * Words the messages about sounds that go into a bundle, checks the output path, and keeps a run
 * with many failing inputs short. For that last part one FailureCount is shared:
 * checked_while_few_fail wraps a source before it is opened, say_failure is asked once per
 * failure, and report_failures_not_said sums up at the end.
 */
#include "programs/zelbundle/sound_encoding.h"

#include <sys/stat.h>

#include <zelmusic/files.h>

#include "frontend/console_text.h"

namespace zel {

std::string sound_problem(const SoundFileSource& file, zelmusic::PackStatus status,
                          const zelmusic::SoundFacts& facts) {
    if (status == zelmusic::PackStatus::source_failed) return file.error;
    const std::string said = zelmusic::refusal_text(status, facts, file.input.shown,
                                                    refusal_hints(file.input, facts.form, facts.sample_room));
    return said.empty() ? file.input.shown + " cannot be packed: its sound does not fit one entry" : said;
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
    // Any failure of stat passes, not just a missing path, so the later write still has to handle
    // its own errors.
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

std::uint64_t file_size_of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || status.st_size < 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

void report_notes(const SoundInput& input) {
    for (const std::string& note : input.notes) {
        report("note: %s: %s", input.shown.c_str(), note.c_str());
    }
}

zelmusic::SoundSource checked_while_few_fail(zelmusic::SoundSource source, FailureCount& count,
                                             std::size_t index, std::size_t inputs) {
    // Sized here, so that the wrapped open finds its slot; index must be below inputs. The wrapper
    // holds count by reference, so count must outlive the source.
    if (count.skipped.size() < inputs) count.skipped.resize(inputs, 0);
    source.open = [&count, index, open = std::move(source.open)](zelmusic::SoundForm& form) {
        if (count.said >= max_said_failures) {
            // To the caller this false looks like a source that failed; the mark lets say_failure
            // tell the two apart.
            count.skipped[index] = 1;
            return false;
        }
        return open(form);
    };
    return source;
}

bool say_failure(FailureCount& count, std::size_t index) {
    if (index < count.skipped.size() && count.skipped[index] != 0) {
        // Clearing the mark keeps one skipped input from being counted as not checked twice.
        count.skipped[index] = 0;
        ++count.not_checked;
        return false;
    }
    if (count.said >= max_said_failures) {
        // Reached, for instance, by an input that was opened before the bound was met but whose
        // failure comes after it.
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
        // With 2 not said and 5 not checked the text is "2 more inputs cannot be packed, and 5
        // more inputs were not checked".
        rest += text_of("%s%llu more %s were not checked", rest.empty() ? "" : ", and ",
                        static_cast<unsigned long long>(count.not_checked), inputs);
    }
    report("%s, after %zu that cannot be packed", rest.c_str(), count.said);
}

}  // namespace zel
