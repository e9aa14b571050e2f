// What the POSIX and the Windows program runners share: the files a test reads and writes,
// and what the build is.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/run_program.h"

namespace zel::test {

// Errors go into a code that is not looked at, so a missing folder or a file that cannot be
// deleted does not turn cleanup into an exception.
void remove_tree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Sorted because directory_iterator gives entries in no set order, so tests can compare the list
// directly. Subfolders are listed too, and a missing folder throws.
std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(path)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty vector, just like an empty file.
std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An empty name counts as hidden, which also guards the look at its first character.
bool no_hidden_files(const std::vector<std::string>& names) {
    return std::none_of(names.begin(), names.end(),
                        [](const std::string& name) { return name.empty() || name[0] == '.'; });
}

bool sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // This test sits in an inner #if because a preprocessor without __has_feature could not parse
    // it on the #elif line.
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace zel::test
