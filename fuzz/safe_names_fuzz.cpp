// safe_file_names on any directory names: every name made is one plain path component on every
// system (printable ASCII, none of /\<>:"|?*, never starting with '.' or '-', never holding ".."), ends
// in ".wav", and differs from every other ignoring ASCII case, the same whatever else the
// directory holds; names the same ignoring case all get their index.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <zelmusic/names.h>

#include "fuzz/fuzz_support.h"

namespace {

std::string folded(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The names from the fuzzer's bytes: each a length byte, then that many bytes. A length up to 13
// is a record's name; longer ones stand for what a binding may hand over.
std::vector<std::string> names_of(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = data[at++] % 32;
        const std::size_t take = length < size - at ? length : size - at;
        names.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> records = names_of(data, size);
    const std::vector<std::string> names = zelmusic::safe_file_names(records);
    ZEL_FUZZ_CHECK(names.size() == records.size());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        ZEL_FUZZ_CHECK(name.size() > 4 && folded(name.substr(name.size() - 4)) == ".wav");
        ZEL_FUZZ_CHECK(name[0] != '.' && name[0] != '-');
        ZEL_FUZZ_CHECK(name.find("..") == std::string::npos);
        for (const char c : name) {
            ZEL_FUZZ_CHECK(c >= 0x20 && c < 0x7F && std::string_view("/\\<>:\"|?*").find(c) == std::string_view::npos);
        }
        ZEL_FUZZ_CHECK(seen.insert(folded(name)).second);
        // A '~' comes only with the index of a clash.
        const std::size_t tilde = name.find('~');
        if (tilde != std::string::npos) {
            ZEL_FUZZ_CHECK(name.find('~', tilde + 1) == std::string::npos);
            ZEL_FUZZ_CHECK(name.find(std::to_string(i), tilde) == tilde + 1);
        }
    }
    // A record's name alone (no clash possible) is the name without a mark; with a copy of it
    // in another case after it, both names are marked.
    for (std::size_t i = 0; i < records.size() && i < 4; ++i) {
        const std::vector<std::string> alone = zelmusic::safe_file_names(std::vector<std::string>{records[i]});
        ZEL_FUZZ_CHECK(alone[0].find('~') == std::string::npos);
        std::string upper = records[i];
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        const std::vector<std::string> both = zelmusic::safe_file_names(std::vector<std::string>{records[i], upper});
        ZEL_FUZZ_CHECK(both[0] == alone[0].substr(0, alone[0].size() - 4) + "~0" + alone[0].substr(alone[0].size() - 4));
        ZEL_FUZZ_CHECK(both[1].find("~1") != std::string::npos);
    }
    return 0;
}
