// Output files on file systems that this machine may not be able to mount (FAT, exFAT, many
// network ones): the atomic file is built here with its naming calls replaced (ZEL_IO_TEST_SEAMS),
// so that a hard link fails as it does there, and an exclusive rename is refused as it is there.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/atomic_file_seams.h"

namespace zel {
namespace {

int link_error = 0;    // what the replaced linkat fails with; 0 lets it link
int rename_error = 0;  // what the replaced exclusive rename fails with; 0 lets it rename

int failing_linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    if (link_error == 0) return ::linkat(from_folder, from, to_folder, to, flags);
    errno = link_error;
    return -1;
}

int failing_rename_noreplace(int from_folder, const char* from, int to_folder, const char* to) {
    if (rename_error == 0) return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
    errno = rename_error;
    return -1;
}

class NoHardLinks : public ::testing::Test {
public:
    void SetUp() override {
        char name[] = "/tmp/zel_seams_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        io_seams::linkat = failing_linkat;
        io_seams::rename_noreplace = failing_rename_noreplace;
    }
    void TearDown() override {
        for (const std::string& name : names()) ::unlink((folder + "/" + name).c_str());
        ::rmdir(folder.c_str());
        link_error = 0;
        rename_error = 0;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* listing = ::opendir(folder.c_str());
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        ::closedir(listing);
        std::sort(out.begin(), out.end());
        return out;
    }
    int write_whole(const std::string& name, const std::string& text, bool replace) {
        AtomicFile file;
        if (const int error = create_atomic(file, folder + "/" + name); error != 0) return error;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (const int error = write_atomic(file, {bytes, text.size()}); error != 0) return error;
        return commit_atomic(file, replace);
    }
    std::string text_of(const std::string& name) const {
        std::string text;
        const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY);
        char buffer[256];
        for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        if (fd >= 0) ::close(fd);
        return text;
    }
    std::string folder;
};

// Without replacing, a file takes its name whether or not the file system has an exclusive
// rename, and never by a hard link; one already there is kept (EEXIST), and no temporary is left.
TEST_F(NoHardLinks, OutputsThatMustNotReplaceWorkWithoutLinks) {
    link_error = EPERM;  // as FAT and exFAT refuse every link
    for (const int rename : {0, EINVAL, ENOSYS}) {
        SCOPED_TRACE(rename);
        rename_error = rename;
        EXPECT_EQ(write_whole("new.wav", "fresh", false), 0);
        EXPECT_EQ(text_of("new.wav"), "fresh");
        EXPECT_EQ(write_whole("new.wav", "other", false), EEXIST);
        EXPECT_EQ(text_of("new.wav"), "fresh");
        EXPECT_EQ(write_whole("new.wav", "forced", true), 0);
        EXPECT_EQ(text_of("new.wav"), "forced");
        EXPECT_EQ(names(), std::vector<std::string>{"new.wav"});
        ::unlink((folder + "/new.wav").c_str());
    }
}

// Every error of a link that means "no hard links here" is one a copy answers, and leaves no
// temporary; the copy then takes the name as any file does.
TEST_F(NoHardLinks, EveryNoLinkErrorFallsBackToACopy) {
    ASSERT_EQ(write_whole("first.wav", "bytes", false), 0);
    for (const int error : {EMLINK, EPERM, EOPNOTSUPP, EXDEV, ENOSYS}) {
        SCOPED_TRACE(error);
        link_error = error;
        AtomicFile linked;
        const int linked_error = link_atomic(linked, folder + "/first.wav", folder + "/again.wav");
        EXPECT_EQ(linked_error, error);
        EXPECT_TRUE(no_hard_links(linked_error));
        EXPECT_EQ(names(), std::vector<std::string>{"first.wav"});
        EXPECT_EQ(write_whole("again.wav", text_of("first.wav"), false), 0);
        EXPECT_EQ(text_of("again.wav"), "bytes");
        ::unlink((folder + "/again.wav").c_str());
    }
    EXPECT_FALSE(no_hard_links(ENOSPC));
    EXPECT_FALSE(no_hard_links(EEXIST));

    // Where links work, the linked name is committed without a second link.
    link_error = 0;
    AtomicFile linked;
    ASSERT_EQ(link_atomic(linked, folder + "/first.wav", folder + "/again.wav"), 0);
    link_error = EMLINK;  // the file has no room for one more link now
    EXPECT_EQ(commit_atomic(linked, false), 0);
    EXPECT_EQ(text_of("again.wav"), "bytes");
    EXPECT_EQ(names(), (std::vector<std::string>{"again.wav", "first.wav"}));
}

// A file made again where no hard link can be made is a copy of the earlier file's bytes, of a
// file of its own; an earlier file that is no longer of the size it was written with is not
// copied (-1: its bytes must be made anew), and leaves nothing behind.
TEST_F(NoHardLinks, AFileMadeAgainIsACopyOfTheEarlierOneAsItWas) {
    link_error = EPERM;
    const std::string bytes(300'000, 'b');  // more than one piece of the buffer
    ASSERT_EQ(write_whole("first.wav", bytes, false), 0);
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_EQ(make_again_atomic(folder + "/first.wav", bytes.size(), folder + "/again.wav", false, buffer), 0);
    EXPECT_EQ(text_of("again.wav"), bytes);
    struct stat first {};
    struct stat again {};
    ASSERT_EQ(::stat((folder + "/first.wav").c_str(), &first), 0);
    ASSERT_EQ(::stat((folder + "/again.wav").c_str(), &again), 0);
    EXPECT_NE(first.st_ino, again.st_ino);
    // A file of the name is kept unless it is to be replaced.
    EXPECT_EQ(make_again_atomic(folder + "/first.wav", bytes.size(), folder + "/again.wav", false, buffer), EEXIST);
    ASSERT_EQ(::truncate((folder + "/first.wav").c_str(), 1000), 0);  // changed since it was written
    for (const std::uint64_t size : {std::uint64_t{bytes.size()}, std::uint64_t{999}}) {
        EXPECT_EQ(make_again_atomic(folder + "/first.wav", size, folder + "/third.wav", false, buffer), -1);
    }
    EXPECT_EQ(make_again_atomic(folder + "/gone.wav", 5, folder + "/third.wav", false, buffer), -1);
    EXPECT_EQ(names(), (std::vector<std::string>{"again.wav", "first.wav"}));
}

// A name of the longest a file name may be still gets a temporary beside it: the host and
// process of its ending never make it too long.
TEST_F(NoHardLinks, TheLongestNameStillHasATemporary) {
    const std::string longest(255, 'n');
    EXPECT_EQ(write_whole(longest, "bytes", false), 0);
    EXPECT_EQ(text_of(longest), "bytes");
    EXPECT_EQ(names(), std::vector<std::string>{longest});
}

}  // namespace
}  // namespace zel
