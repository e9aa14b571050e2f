// Output files in flight: every temporary file that exists is in the table that a signal handler
// empties, whichever threads are writing, and none is made after it has run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/atomic_file.h"
#include "frontend/signals.h"
#include "tests/support/run_program.h"

namespace zel {
namespace {

const std::uint8_t some_bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Runs `body` in a child process and returns how it ended: the signal that ended it, or 0.
template <typename Body>
int signal_ending(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Threads each hold a temporary file they are writing, one file has its name, and the program
// gets SIGTERM: the temporary files are gone, the finished file stays, the program dies of the
// signal.
TEST(InFlight, ASignalRemovesTheTemporaryFileOfEveryThread) {
    const std::string folder = test::make_temporary_directory();
    const int ended = signal_ending([&] {
        set_up_program_signals();
        AtomicFile done;
        if (create_atomic(done, folder + "/done.wav") != 0 || write_atomic(done, some_bytes) != 0 ||
            commit_atomic(done, true) != 0) {
            ::_exit(2);
        }
        constexpr int writers = 8;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                AtomicFile file;
                if (create_atomic(file, folder + "/file" + std::to_string(i) + ".wav") != 0) ::_exit(3);
                ++ready;
                for (;;) write_atomic(file, some_bytes);  // until the signal ends it all
            });
        }
        while (ready.load() < writers) std::this_thread::yield();
        ::raise(SIGTERM);
        ::_exit(4);  // not reached
    });
    EXPECT_EQ(ended, SIGTERM);
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"done.wav"});
    test::remove_tree(folder);
}

// Threads that keep making files while the signal comes: none is left, whoever was where.
TEST(InFlight, FilesMadeWhileTheSignalComesAreRemovedToo) {
    const std::string folder = test::make_temporary_directory();
    for (int round = 0; round < 20; ++round) {
        const int ended = signal_ending([&] {
            set_up_program_signals();
            std::atomic<int> made{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) {
                threads.emplace_back([&, i] {
                    for (int n = 0;; ++n) {
                        AtomicFile file;
                        const std::string name = "/t" + std::to_string(i) + "_" + std::to_string(n);
                        if (create_atomic(file, folder + name) == 0) ++made;
                        write_atomic(file, some_bytes);
                    }
                });
            }
            while (made.load() < 50 * (round + 1)) std::this_thread::yield();
            ::kill(::getpid(), SIGINT);
            for (;;) ::pause();
        });
        EXPECT_EQ(ended, SIGINT);
        EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{}) << round;
    }
    test::remove_tree(folder);
}

// After the removal nothing new is made; and there is room for max_files_in_flight at once.
TEST(InFlight, TheTableHasARoomForEachFileInFlight) {
    const std::string folder = test::make_temporary_directory();
    {
        std::vector<std::unique_ptr<AtomicFile>> files;
        for (std::size_t i = 0; i < max_files_in_flight; ++i) {
            files.push_back(std::make_unique<AtomicFile>());
            ASSERT_EQ(create_atomic(*files.back(), folder + "/f" + std::to_string(i)), 0);
        }
        AtomicFile one_more;
        EXPECT_EQ(create_atomic(one_more, folder + "/more"), EMFILE);
        files.pop_back();
        EXPECT_EQ(create_atomic(one_more, folder + "/more"), 0);
    }
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{});
    const int ended = signal_ending([&] {
        remove_in_flight_temporaries();
        AtomicFile late;
        ::_exit(create_atomic(late, folder + "/late") == EINTR ? 0 : 5);
    });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{});
    test::remove_tree(folder);
}

// A temporary name that is taken (a stale file of this process's name, or a link of it that an
// attacker made) is never opened: the file gets a fresh name, and what the link leads to is left
// as it was.
TEST(InFlight, ATakenTemporaryNameIsNeverWrittenThrough) {
    const std::string folder = test::make_temporary_directory();
    const std::string path = folder + "/out.wav";
    // The names are ".out.wav.HOST.PROCESS.COUNT.tmp", the count one more for each: the next two
    // are made taken.
    std::string first;
    {
        AtomicFile probe;
        ASSERT_EQ(create_atomic(probe, path), 0);
        first = probe.temporary;
    }
    const std::size_t count_at = first.rfind('.', first.size() - 5) + 1;
    const unsigned count = static_cast<unsigned>(std::stoul(first.substr(count_at)));
    const auto name_of = [&](unsigned n) {
        return folder + "/" + first.substr(0, count_at) + std::to_string(n) + ".tmp";
    };
    test::write_file(folder + "/victim", {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::symlink((folder + "/victim").c_str(), name_of(count + 1).c_str()), 0);
    test::write_file(name_of(count + 2), {'s', 't', 'a', 'l', 'e'});

    AtomicFile file;
    ASSERT_EQ(create_atomic(file, path), 0);
    EXPECT_EQ(folder + "/" + file.temporary, name_of(count + 3));
    ASSERT_EQ(write_atomic(file, some_bytes), 0);
    ASSERT_EQ(commit_atomic(file, false), 0);
    EXPECT_EQ(test::read_file(path), std::vector<unsigned char>(std::begin(some_bytes), std::end(some_bytes)));
    EXPECT_EQ(test::read_file(folder + "/victim"), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(test::read_file(name_of(count + 2)), (std::vector<unsigned char>{'s', 't', 'a', 'l', 'e'}));
    test::remove_tree(folder);
}

}  // namespace
}  // namespace zel
