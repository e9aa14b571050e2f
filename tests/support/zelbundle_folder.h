// The fixture of the tests that run zelbundle as its users do: a fresh folder for each case, the
// program run in it (ZELBUNDLE_PATH, set by the build), and its files read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"

namespace zel::test {

class ZelbundleFolder : public ::testing::Test {
public:
    void SetUp() override { folder = make_temporary_directory(); }
    void TearDown() override { remove_tree(folder); }
    ProgramRun zelbundle(const std::vector<std::string>& arguments) {
        return run_program(ZELBUNDLE_PATH, arguments, folder);
    }
    ProgramRun zelbundle_reading(const std::vector<std::string>& arguments, const Bytes& input) {
        return run_program_with_input(ZELBUNDLE_PATH, arguments, folder, input);
    }
    std::string at(const std::string& name) const { return folder + "/" + name; }
    Bytes file(const std::string& name) const { return read_file(at(name)); }
    // Runs a command line in the folder through the shell; its exit status.
    int shell(const std::string& command) const {
        return std::system(("cd '" + folder + "' && " + command + " 2>/dev/null").c_str());
    }
    std::string folder;
};

}  // namespace zel::test
