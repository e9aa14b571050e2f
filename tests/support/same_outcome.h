// What a run of a program gives, to compare a run with worker threads against one thread's: its
// status, what it printed and every file it left in a folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"

namespace zel::test {

// What a run printed, its status and every file it left in its folder (the bundle aside), by
// path under the folder.
struct RunOutcome {
    ProgramRun run;
    std::map<std::string, Bytes> files;
};

inline std::map<std::string, Bytes> files_under(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        const std::string name = std::filesystem::relative(item.path(), folder).string();
        if (name != "zelmusic.bun") files[name] = read_file(item.path().string());
    }
    return files;
}

// zelbundle's summary line ends in the seconds the run took, the one thing that differs.
inline std::string without_seconds(const std::string& text) {
    static const std::regex seconds(", [0-9]+\\.[0-9]{3} seconds\n");
    return std::regex_replace(text, seconds, ", (seconds)\n");
}

inline void expect_same(const RunOutcome& one, const RunOutcome& many) {
    EXPECT_EQ(many.run.status, one.run.status);
    EXPECT_EQ(many.run.signal, one.run.signal);
    EXPECT_EQ(many.run.out, one.run.out);
    EXPECT_EQ(without_seconds(many.run.err), without_seconds(one.run.err));
    EXPECT_EQ(many.files.size(), one.files.size());
    for (const auto& [name, bytes] : one.files) {
        const auto found = many.files.find(name);
        if (found == many.files.end()) {
            ADD_FAILURE() << name << " is missing";
        } else {
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
}

}  // namespace zel::test
