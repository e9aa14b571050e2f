// Where the programs' output goes, as an attacker or an unlucky user meets it: standard streams
// closed at start, outputs that are devices, FIFOs or links, modes of replaced files, a folder
// swapped during a run, and bundle bytes in messages to a terminal. (Temporaries left by a killed
// run: stale_temporaries_test.cpp, which Windows runs too.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/wav_builder.h"
#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using test::Bytes;

class OutputFiles : public test::ZelbundleFolder {
public:
    test::ProgramRun zelextract(const test::RunOptions& options = {}) {
        return test::run_program(ZELEXTRACT_PATH, {}, folder, options);
    }
    void write_wav(const std::string& name) {
        Bytes samples;
        for (int i = 0; i < 400; ++i) samples.push_back(static_cast<std::uint8_t>(i * 7));
        test::write_file(at(name), test::wav_of(test::fmt_body(1, 8000, 8), samples));
    }
    mode_t mode_of(const std::string& name) const {
        struct stat status {};
        return ::lstat(at(name).c_str(), &status) == 0 ? status.st_mode : 0;
    }
};

// Reads everything from the FIFO `path` on a thread of its own, as `cat FIFO` would. The test
// holds the FIFO open for writing too, so that the reader never waits for a writer that does
// not come (a program that replaced the FIFO instead): it reads to the end once the program is
// done and finish() lets it go.
struct FifoReader {
    int held = -1;
    Bytes got;
    std::thread thread;
    explicit FifoReader(const std::string& path)
        : held(::open(path.c_str(), O_RDWR | O_CLOEXEC)), thread([this, path] { got = test::read_file(path); }) {}
    Bytes finish() {
        ::close(held);
        thread.join();
        return got;
    }
};

// `zelbundle pack -o p.bun -v a.wav >&-`: standard output closed by the shell. The bundle never
// takes descriptor 1, so the -v lines cannot land in it; their loss is said, status 1.
TEST_F(OutputFiles, ClosedStandardOutputIsAFailureAndNeverBytesInAFile) {
    write_wav("a.wav");
    const test::ProgramRun run =
        test::run_program(ZELBUNDLE_PATH, {"pack", "-o", "p.bun", "-v", "a.wav"}, folder, {.closed = {1}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zelbundle: cannot write to standard output: Bad file descriptor\n");
    const test::ProgramRun tested = zelbundle({"test", "p.bun"});
    EXPECT_EQ(tested.status, 0) << tested.out;
    // The same bundle as with standard output open.
    ASSERT_EQ(zelbundle({"pack", "-o", "q.bun", "-v", "a.wav"}).status, 0);
    EXPECT_EQ(file("p.bun"), file("q.bun"));

    // zelextract with all three closed: its files are the same, its messages are lost, status 1.
    Bytes tags = test::bytes_of("ABCD");
    test::write_file(at("zelmusic.bun"), test::shared_entry_bundle({.blocks = {{0, test::sound(tags)}}}, 84));
    const test::ProgramRun closed = zelextract({.closed = {0, 1, 2}});
    EXPECT_EQ(closed.status, 1);
    EXPECT_TRUE(test::no_hidden_files(test::list_directory(folder)));
    const test::ProgramRun open = zelextract();
    EXPECT_EQ(open.status, 0);
    EXPECT_TRUE(open.out.starts_with("Unknown bundle header ABCDSound 0 has no DATA chunk\n")) << open.out;
}

// A FIFO or a device given as an output is written into, as `cp` does, and stays what it was,
// with or without --force; so is one where zelextract writes a WAV file.
TEST_F(OutputFiles, DevicesAndFifosAreWrittenIntoNeverReplaced) {
    write_wav("a.wav");
    ASSERT_EQ(zelbundle({"pack", "-o", "plain.bun", "a.wav"}).status, 0);
    ASSERT_EQ(zelbundle({"extract", "plain.bun", "-o", "plain"}).status, 0);

    // A character device like /dev/null (made only where the test may make device nodes).
    const bool devices = ::mknod(at("null.bun").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    if (devices) {
        for (const bool force : {false, true}) {
            std::vector<std::string> arguments = {"pack", "-o", "null.bun", "a.wav"};
            if (force) arguments.push_back("--force");
            const test::ProgramRun run = zelbundle(arguments);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(S_ISCHR(mode_of("null.bun")));
        }
    }

    // A FIFO as zelextract's first file: it gets the file's bytes.
    test::write_file(at("zelmusic.bun"), file("plain.bun"));
    ASSERT_EQ(::mkfifo(at("zelmusic000.wav").c_str(), 0644), 0);
    FifoReader reader(at("zelmusic000.wav"));
    const test::ProgramRun run = zelextract();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(reader.finish(), file("plain/zelmusic000.wav"));
    EXPECT_TRUE(S_ISFIFO(mode_of("zelmusic000.wav")));

    // A FIFO as the manifest, without --force.
    ASSERT_EQ(::mkfifo(at("m.json").c_str(), 0644), 0);
    FifoReader manifest(at("m.json"));
    const test::ProgramRun extracted = zelbundle({"extract", "plain.bun", "-o", "x", "--manifest", "m.json"});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(manifest.finish().size() > 100);
    EXPECT_TRUE(S_ISFIFO(mode_of("m.json")));

    // A bundle needs its directory's offset written back, which a FIFO cannot take: said, and
    // the FIFO stays.
    ASSERT_EQ(::mkfifo(at("fifo.bun").c_str(), 0644), 0);
    FifoReader bundle(at("fifo.bun"));
    const test::ProgramRun packed = zelbundle({"pack", "-o", "fifo.bun", "a.wav", "--force"});
    EXPECT_EQ(packed.status, 1);
    EXPECT_EQ(packed.err, "zelbundle: cannot write \"fifo.bun\": Illegal seek\n");
    bundle.finish();
    EXPECT_TRUE(S_ISFIFO(mode_of("fifo.bun")));
    EXPECT_TRUE(test::no_hidden_files(test::list_directory(folder)));
}

// A link given as -o is followed: its target is replaced, beside itself, and the link stays. A
// replaced bundle keeps its mode (and owner and group, where the test may set them).
TEST_F(OutputFiles, LinksAreFollowedAndReplacedFilesKeepTheirMode) {
    write_wav("a.wav");
    ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
    ASSERT_EQ(zelbundle({"pack", "-o", "real/b.bun", "a.wav"}).status, 0);
    ASSERT_EQ(::chmod(at("real/b.bun").c_str(), 0640), 0);
    const bool owners = ::getuid() == 0 && ::chown(at("real/b.bun").c_str(), 1234, 4321) == 0;
    ASSERT_EQ(::symlink("real/b.bun", at("link.bun").c_str()), 0);

    const test::ProgramRun refused = zelbundle({"pack", "-o", "link.bun", "a.wav", "a.wav"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zelbundle: link.bun is already there; not replaced (--force replaces it)\n");

    const test::ProgramRun run = zelbundle({"pack", "-o", "link.bun", "a.wav", "a.wav", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(mode_of("link.bun")));
    EXPECT_EQ(mode_of("real/b.bun") & 07777, 0640u);
    EXPECT_EQ(zelbundle({"list", "-1", "real/b.bun"}).out, "a~0.wav\na~1.wav\n");
    EXPECT_EQ(test::list_directory(at("real")), std::vector<std::string>{"b.bun"});

    // replace B -o B --force: the same file, its mode and owner kept.
    const test::ProgramRun replaced = zelbundle({"replace", "real/b.bun", "-o", "real/b.bun", "--force", "0=a.wav"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    struct stat status {};
    ASSERT_EQ(::stat(at("real/b.bun").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (owners) {
        EXPECT_EQ(status.st_uid, 1234u);
        EXPECT_EQ(status.st_gid, 4321u);
    }
    EXPECT_TRUE(test::no_hidden_files(test::list_directory(at("real"))));
    EXPECT_TRUE(test::no_hidden_files(test::list_directory(folder)));
}

// 70,000 records naming one entry: past the 65,000 links that ext4 gives one file (EMLINK), the
// later records' files are copies, and every record has its file.
TEST_F(OutputFiles, RecordsPastTheLinkLimitAreCopies) {
    const Bytes samples(64, 0x80);
    const Bytes sound = test::sound(test::concat({test::frmt_chunk(8, 8000, 1), test::data_chunk(samples)}));
    test::write_file(at("many.bun"), test::shared_entry_bundle({.blocks = {{0, sound}}}, 70'000));
    const test::ProgramRun run = zelbundle({"extract", "many.bun", "-o", "out", "-q"});
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 400);
    const std::vector<std::string> names = test::list_directory(at("out"));
    EXPECT_EQ(names.size(), 70'000u);
    EXPECT_EQ(test::read_file(at("out/") + names.back()), test::read_file(at("out/") + names.front()));
}

// The output folder renamed and replaced by a link while a run writes into it: every file goes
// on into the folder that was opened, none into the link's target, and no temporary is left. The
// records that name an entry already written are linked to its file there too.
TEST_F(OutputFiles, AFolderSwappedDuringARunNeverReceivesAFile) {
    Bytes payload(10'000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes head = test::sound(test::concat({test::frmt_chunk(12, 8'000, 1), test::data_chunk(200 * 10'000, {})}));
    test::TestBundle bundle;
    bundle.entries.assign(12, test::shared_payload_entry(head, 0, payload, 200));
    for (std::size_t i = 0; i < 12; ++i) bundle.entries.push_back({.same_as = i});
    test::write_file(at("big.bun"), test::build_bundle(bundle));
    ASSERT_EQ(::mkdir(at("o").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("victim").c_str(), 0755), 0);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, at("o").c_str(), IN_CREATE), 0);
    test::StartedProgram started = test::start_program(ZELBUNDLE_PATH, {"extract", "big.bun", "-o", "o", "-q"}, folder);
    const bool caught = test::stop_while_writing(started.pid, watch, at("o"));
    ::close(watch);
    if (caught) {
        EXPECT_EQ(::rename(at("o").c_str(), at("o.real").c_str()), 0);
        EXPECT_EQ(::symlink("victim", at("o").c_str()), 0);
        ::kill(started.pid, SIGCONT);
    }
    const test::ProgramRun run = test::finish_program(started);
    ASSERT_TRUE(caught) << "the program ended before a file was caught in flight";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::list_directory(at("victim")), std::vector<std::string>{});
    const std::vector<std::string> written = test::list_directory(at("o.real"));
    EXPECT_EQ(written.size(), 24u);
    EXPECT_TRUE(test::no_hidden_files(written));
    for (int i = 12; i < 24; ++i) {
        struct stat status {};
        const std::string name = "o.real/zelmusic0" + std::to_string(i) + ".wav";
        ASSERT_EQ(::stat(at(name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_nlink, 2u) << name;
    }
}

// zelextract says at most 4,096 unknown tags of one sound, then one line; to a terminal the
// bundle's bytes that are not printable ASCII are written \xHH, to a file as they are.
TEST_F(OutputFiles, UnknownTagsAreBoundedAndEscapedOnATerminal) {
    Bytes tags;
    for (int i = 0; i < 5000; ++i) tags.insert(tags.end(), {'A', 'B', 'C', 'D'});
    const Bytes clears = {0x1B, 0x5B, 0x32, 0x4A};  // ESC [ 2 J: clear the screen
    test::TestBundle bundle;
    bundle.entries = {{.blocks = {{0, test::sound(tags)}}}, {.blocks = {{0, test::sound(clears)}}}};
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));

    std::string expected = "ZEL music bundle has only 2 entries\n";
    for (int i = 0; i < 4096; ++i) expected += "Unknown bundle header ABCD";
    expected += "Sound 0 has too many unknown tags to show\nSound 0 has no DATA chunk\n";
    const std::string raw_second = "Unknown bundle header \x1B[2JSound 1 has no DATA chunk\n";
    const test::ProgramRun to_file = zelextract();
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out, expected + raw_second);

    const test::ProgramRun on_terminal = test::run_program_on_terminal(ZELEXTRACT_PATH, {}, folder);
    EXPECT_EQ(on_terminal.status, 0);
    std::string shown = expected + "Unknown bundle header \\x1B[2JSound 1 has no DATA chunk\n";
    for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 2)) {
        shown.insert(at, "\r");
    }
    EXPECT_EQ(on_terminal.out, shown);
}

}  // namespace
}  // namespace zel
