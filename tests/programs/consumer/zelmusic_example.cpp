// zelmusic_example BUNDLE DIR: writes every entry of BUNDLE into DIR as the WAV file zelextract
// writes for it, says each problem on standard error in zelextract's words, and prints a line per
// entry with its sound: rate, channels, samples and loudest sample.
#include <zelmusic/zelmusic.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void say(const std::vector<zelmusic::Diagnostic>& diagnostics) {
    for (const zelmusic::Diagnostic& diagnostic : diagnostics) {
        const std::string text = zelmusic::diagnostic_text(diagnostic);
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelmusic_example BUNDLE DIR (zelmusic %s)\n", ZELMUSIC_VERSION);
        return 2;
    }
    const zelmusic::OpenResult opened = zelmusic::open_bundle_file(argv[1]);
    say(opened.diagnostics);
    if (!opened.bundle) return 1;
    zelmusic::Bundle& bundle = *opened.bundle;

    int status = 0;
    // The records a few at a time: a directory is never held whole.
    std::vector<zelmusic::Record> records;
    for (std::uint64_t first = 0; first < zelmusic::record_count(bundle); first += records.size()) {
        if (!zelmusic::read_records(bundle, first, 64, records)) {
            std::fprintf(stderr, "%s could not be read\n", argv[1]);
            return 1;
        }
        for (const zelmusic::Record& record : records) {
            const std::string path = std::string(argv[2]) + "/" + zelmusic::extracted_file_name(record.index);
            const zelmusic::EntryResult written = zelmusic::extract_wav_file(bundle, record.index, path);
            say(written.diagnostics);
            if (written.status == zelmusic::EntryStatus::write_failed) status = 1;
            if (written.status != zelmusic::EntryStatus::ok) continue;

            zelmusic::Samples sound;
            zelmusic::read_samples(bundle, record.index, sound);
            int loudest = 0;
            for (const std::int16_t sample : sound.samples) {
                if (std::abs(sample) > loudest) loudest = std::abs(sample);
            }
            std::printf("%d %s: %u Hz, %u channels, %zu samples, loudest %d\n", record.index,
                        record.name.c_str(), sound.sample_rate, sound.channels,
                        sound.samples.size(), loudest);
        }
    }
    return status;
}
