// A whole extraction of any bundle held in memory, the files going to memory. It is run from
// memory by one thread, again from memory with three worker threads, and by one thread from a
// file of the same bytes: the exit status, the console text and every file must be the same
// each time. Every file must be a well-formed WAV file, and every extracted index must end in
// exactly one file or one message of its own.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/extractor_run.h"
#include "fuzz/fuzz_support.h"

namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;
using zel::fuzz::Run;
using zel::fuzz::run;

bool is_output_name(const std::string& name, int& index) {
    for (int i = 0; i < zel::extracted_entries; ++i) {
        if (name == zel::test::wav_name(i)) {
            index = i;
            return true;
        }
    }
    return false;
}

// The console text as the messages it is made of. Returns false when some text is no message
// of the tool; otherwise counts the entries that ended in a message and reads the directory's
// record count when it was said.
struct Messages {
    int entry_failures = 0;
    int records = zel::extracted_entries;
    bool bundle_unreadable = false;
};

// Matches `pattern` at `at`: "%d" is a decimal number, maybe negative; "%4" four bytes of any
// value. The first number goes to `number`.
bool match(std::string_view text, std::size_t& at, std::string_view pattern, long& number) {
    std::size_t i = at;
    bool first_number = true;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
            ++p;
            const std::size_t start = i;
            if (i < text.size() && text[i] == '-') ++i;
            const std::size_t digits = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            if (i == digits || i - digits > 11) return false;
            if (first_number) number = std::stol(std::string(text.substr(start, i - start)));
            first_number = false;
        } else if (pattern[p] == '%' && p + 1 < pattern.size() && pattern[p + 1] == '4') {
            ++p;
            if (text.size() - i < 4) return false;
            i += 4;
        } else {
            if (i >= text.size() || text[i] != pattern[p]) return false;
            ++i;
        }
    }
    at = i;
    return true;
}

bool read_messages(std::string_view text, Messages& messages) {
    // Messages that end one entry without a file, then the others.
    static constexpr std::string_view entry_endings[] = {
        "Compressed sound %d truncated\n",
        "Compressed sound %d invalid (%4)",
        "Compressed sound %d has too many blocks (%d)\n",
        "Compressed sound %d too large\n",
        "Decompression of bundle sound failed",
        "Sound %d has no DATA chunk\n",
    };
    static constexpr std::string_view others[] = {
        "Unknown codec %d!\n",
        "Corrupt block %d in compressed sound %d\n",
        "Unknown bundle header %4",
        "Sound %d truncated\n",
    };
    std::size_t at = 0;
    long number = 0;
    if (match(text, at, "ZEL music bundle truncated\n", number) && at == text.size()) {
        messages.bundle_unreadable = true;
        return true;
    }
    at = 0;
    match(text, at, "ZEL music bundle truncated\n", number);
    if (match(text, at, "ZEL music bundle has only %d entries\n", number)) {
        messages.records = static_cast<int>(number);
    }
    while (at < text.size()) {
        bool found = false;
        for (std::string_view pattern : entry_endings) {
            if (match(text, at, pattern, number)) {
                ++messages.entry_failures;
                found = true;
                break;
            }
        }
        for (std::size_t i = 0; !found && i < std::size(others); ++i) found = match(text, at, others[i], number);
        if (!found) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zel;
    const fuzz::ExactCopy input = fuzz::exact_copy(data, size);
    unsigned threads = 1;
    auto from_memory = [&input, &threads](const FileWriter& writer, const DiagnosticSink& sink) {
        InputStream stream = input_from_memory(input.span());
        return run_extraction(stream, writer, sink, threads);
    };

    // The first run keeps the files and checks each of them.
    Files files;
    const FileWriter keep = [&files](const std::string& name, FilePieces pieces) {
        int index = 0;
        ZEL_FUZZ_CHECK(is_output_name(name, index));
        ZEL_FUZZ_CHECK(files.count(name) == 0);
        std::vector<std::uint8_t>& file = files[name];
        for (std::span<const std::uint8_t> piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
        fuzz::check_wav_file(file);
        return 0;
    };
    const Run first = run(from_memory, keep);
    ZEL_FUZZ_CHECK(first.status == 0 || first.status == 1);
    if (first.status == 1) {
        ZEL_FUZZ_CHECK(files.empty());
        ZEL_FUZZ_CHECK(first.text.kept == "ZEL music bundle truncated\n");
    }
    if (first.text.length == first.text.kept.size()) {
        Messages messages;
        ZEL_FUZZ_CHECK(read_messages(first.text.kept, messages));
        ZEL_FUZZ_CHECK(messages.bundle_unreadable == (first.status == 1));
        if (!messages.bundle_unreadable) {
            const int extracted = std::min(messages.records, extracted_entries);
            ZEL_FUZZ_CHECK(static_cast<int>(files.size()) + messages.entry_failures == extracted);
        }
    }

    // Later runs must write the same files with the same bytes: the next with worker threads.
    std::set<std::string> seen;
    const FileWriter compare = [&files, &seen](const std::string& name, FilePieces pieces) {
        ZEL_FUZZ_CHECK(files.count(name) == 1 && seen.insert(name).second);
        std::vector<std::uint8_t> file;
        for (std::span<const std::uint8_t> piece : pieces) file.insert(file.end(), piece.begin(), piece.end());
        ZEL_FUZZ_CHECK(file == files[name]);
        return 0;
    };
    threads = 3;
    const Run second = run(from_memory, compare);
    ZEL_FUZZ_CHECK(second.status == first.status && second.text == first.text);
    ZEL_FUZZ_CHECK(seen.size() == files.size());

    // The same bytes as a file.
    const fuzz::MemoryFile file = fuzz::memory_file(input.span());
    auto from_file = [&file](const FileWriter& writer, const DiagnosticSink& sink) {
        return run_extraction_of_file(file.path.c_str(), writer, sink);
    };
    seen.clear();
    const Run third = run(from_file, compare);
    ::close(file.fd);
    ZEL_FUZZ_CHECK(third.status == first.status && third.text == first.text);
    ZEL_FUZZ_CHECK(seen.size() == files.size());
    return 0;
}
