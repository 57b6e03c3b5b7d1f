// Runs the gapdist binary to check how it replaces its outputs: whole or not at
// all, the old file left as it was by a signal or an error, owner, mode and
// links kept. Signals are sent while the run is held at a FIFO this test reads,
// so it is always at the same point of its work when they come.
#include <gtest/gtest.h>

#include "files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string DATA = GAPDIST_DATA;

// Upper bound for a run that should end at once; only a broken program waits it out.
constexpr auto RUN_LIMIT = std::chrono::seconds(60);

using gapdisttest::List;
using gapdisttest::Slurp;
using gapdisttest::Spill;

class Scratch {
public:
    std::string m_Dir;
    Scratch()
    {
        char dirTemplate[] = "/tmp/gapdist_out_XXXXXX";
        if (mkdtemp(dirTemplate) != nullptr)
            m_Dir = dirTemplate;
        chmod(m_Dir.c_str(), 0755);
    }
    ~Scratch() { std::system(("rm -rf '" + m_Dir + "'").c_str()); }
};

const uid_t NOBODY = 65534;

struct Launch {
    bool m_AsNobody = false;
    int m_Ignored = 0; // a signal the run starts with ignored
};

// A copy of the file at path that every user can reach, in a directory made
// once for the test program: a second user cannot pass through the build's own
// directories when they sit in a private one (a fresh clone under mktemp -d).
std::string ReachableByAll(const std::string &path)
{
    static Scratch shared;
    const std::string copy = shared.m_Dir + "/" + path.substr(path.rfind('/') + 1);
    if (access(copy.c_str(), F_OK) != 0) {
        Spill(copy, Slurp(path));
        struct stat st;
        const mode_t exec = (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0) ? 0111 : 0;
        chmod(copy.c_str(), 0644 | exec);
    }
    return copy;
}

// Starts the program with its standard output and error in files and the
// stop signals at their defaults, but for the one asked to be ignored. Run as
// nobody, the program and the data files it is given are copies every user
// can reach.
pid_t Start(std::vector<std::string> args, const std::string &out, const std::string &err,
            const Launch &launch = Launch())
{
    std::string bin = GAPDIST_BIN;
    if (launch.m_AsNobody) {
        bin = ReachableByAll(bin);
        for (std::string &a : args)
            if (a.compare(0, DATA.size() + 1, DATA + "/") == 0)
                a = ReachableByAll(a);
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
        _exit(126);
    sigset_t all;
    sigemptyset(&all);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU}) {
        signal(sig, SIG_DFL);
        sigaddset(&all, sig);
    }
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    if (launch.m_Ignored != 0)
        signal(launch.m_Ignored, SIG_IGN);
    if (launch.m_AsNobody && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
        _exit(126);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
}

// The raw wait status; -1 if the run outlived RUN_LIMIT and had to be killed.
int Wait(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Opens a FIFO for reading without blocking and waits until the run has
// written something into it. Returns the descriptor, or -1 if the run ended
// (or outlived RUN_LIMIT) first.
int ReadFirstBytes(const std::string &fifo, pid_t pid, std::string *got)
{
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n > 0) {
                got->assign(buf, static_cast<size_t>(n));
                return fd;
            }
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
    }
    close(fd);
    return -1;
}

// Reads the rest of the FIFO, as a reader downstream of the run would.
std::string ReadRest(int fd)
{
    std::string all;
    fcntl(fd, F_SETFL, 0);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        all.append(buf, static_cast<size_t>(n));
    close(fd);
    return all;
}

// Enough pairs that neither output fits into a pipe: the run cannot end
// while the test holds the FIFO unread.
std::string ManySequences()
{
    std::string fasta;
    unsigned state = 12345;
    for (int s = 0; s < 120; ++s) {
        fasta += ">s" + std::to_string(s) + "\n";
        for (int k = 0; k < 20; ++k) {
            state = state * 1103515245u + 12345u;
            fasta.push_back("ACGT"[(state >> 16) & 3]);
        }
        fasta += "\n";
    }
    return fasta;
}

struct SignalCase {
    const char *m_Name;
    int m_Signal;
    bool m_AlignIsFifo; // else the output is the FIFO and the -d file the old one
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.m_Name;
}

class GapdistSignal : public testing::TestWithParam<SignalCase> {
};

// The run is in its pair loop, blocked on the FIFO, when the signal comes (for
// SIGPIPE: when the reader goes away). It ends killed by that signal, and
// the regular output it was replacing is byte-identical, with no temporary
// file beside it.
TEST_P(GapdistSignal, LeavesTheOldOutput)
{
    const SignalCase &c = GetParam();
    Scratch s;
    const std::string dir = s.m_Dir + "/out";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string seqs = s.m_Dir + "/seqs.fa", fifo = dir + "/fifo";
    const std::string regular = dir + (c.m_AlignIsFifo ? "/out.txt" : "/rows.fa");
    Spill(seqs, ManySequences());
    const std::string old = "old content\nno final newline";
    Spill(regular, old);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    const std::string align = c.m_AlignIsFifo ? fifo : regular;
    const std::string output = c.m_AlignIsFifo ? regular : fifo;
    const pid_t pid = Start({"-a", "-d", align, seqs, output}, s.m_Dir + "/stdout",
                           s.m_Dir + "/stderr");
    ASSERT_GT(pid, 0);
    std::string first;
    const int fd = ReadFirstBytes(fifo, pid, &first);
    EXPECT_GE(fd, 0) << "the run wrote nothing to its FIFO";
    EXPECT_EQ(first.substr(0, 1), c.m_AlignIsFifo ? ">" : "0");
    if (c.m_Signal == SIGPIPE) {
        close(fd);
    } else {
        kill(pid, c.m_Signal);
    }
    const int status = Wait(pid);
    if (fd >= 0 && c.m_Signal != SIGPIPE)
        close(fd);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.m_Signal);
    EXPECT_EQ(Slurp(regular), old);
    EXPECT_EQ(List(dir), (std::vector<std::string>{"fifo", c.m_AlignIsFifo ? "out.txt" : "rows.fa"}));
    EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, GapdistSignal,
    testing::Values(SignalCase{"SIGTERM_output", SIGTERM, true},
                    SignalCase{"SIGINT_output", SIGINT, true},
                    SignalCase{"SIGPIPE_output", SIGPIPE, true},
                    SignalCase{"SIGHUP_output", SIGHUP, true},
                    SignalCase{"SIGTERM_align", SIGTERM, false},
                    SignalCase{"SIGPIPE_align", SIGPIPE, false}),
    [](const testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.m_Name); });

// A signal the run was started with ignored stays ignored: sent mid-run, the
// run goes on to the end and replaces its output as usual.
TEST(GapdistOutputs, IgnoredSignalStaysIgnored)
{
    Scratch s;
    const std::string seqs = s.m_Dir + "/seqs.fa", fifo = s.m_Dir + "/fifo";
    const std::string rows = s.m_Dir + "/rows.fa", expected = s.m_Dir + "/expected.fa";
    Spill(seqs, ManySequences());
    Spill(rows, "old\n");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // the same run into a plain new file gives the content to expect
    pid_t pid = Start({"-a", "-d", expected, seqs, "/dev/null"}, s.m_Dir + "/stdout",
                      s.m_Dir + "/stderr");
    int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Launch launch;
    launch.m_Ignored = SIGTERM;
    pid = Start({"-a", "-d", rows, seqs, fifo}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
    std::string lines;
    const int fd = ReadFirstBytes(fifo, pid, &lines);
    ASSERT_GE(fd, 0);
    kill(pid, SIGTERM);
    lines += ReadRest(fd);
    status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 120 * 119 / 2);
    EXPECT_EQ(Slurp(rows), Slurp(expected));
}

// A successful run puts a new file in place (a new inode) with the old one's
// mode; a new output gets 0666 less the umask. No other file is left.
TEST(GapdistOutputs, ReplacedWithTheOldMode)
{
    Scratch s;
    const std::string dir = s.m_Dir + "/out";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string out = dir + "/out.txt", rows = dir + "/rows.fa";
    Spill(out, "old\n");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(out.c_str(), &before), 0);

    const mode_t oldMask = umask(027);
    const pid_t pid = Start({"-d", rows, DATA + "/ex.fa", DATA + "/pairs.txt", out},
                            s.m_Dir + "/stdout", s.m_Dir + "/stderr");
    umask(oldMask);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(out), Slurp(DATA + "/ex_dist.txt"));
    EXPECT_EQ(Slurp(rows), Slurp(DATA + "/ex_rows.fa"));
    struct stat after, created;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    ASSERT_EQ(stat(rows.c_str(), &created), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(created.st_mode & 07777, 0640u);
    EXPECT_EQ(List(dir), (std::vector<std::string>{"out.txt", "rows.fa"}));
}

// A symbolic link named as the output stays a link; the file it points to
// gets the content, created when it is not there yet.
TEST(GapdistOutputs, SymlinkStaysALink)
{
    for (const bool targetExists : {true, false}) {
        Scratch s;
        const std::string sub = s.m_Dir + "/sub", link = s.m_Dir + "/link.txt";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        if (targetExists) {
            Spill(sub + "/target.txt", "old\n");
            ASSERT_EQ(chmod((sub + "/target.txt").c_str(), 0600), 0);
        }
        ASSERT_EQ(symlink("sub/target.txt", link.c_str()), 0);
        const pid_t pid =
            Start({"-a", DATA + "/three.fa", link}, s.m_Dir + "/stdout", s.m_Dir + "/stderr");
        const int status = Wait(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        char target[256] = {};
        EXPECT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0);
        EXPECT_EQ(std::string(target), "sub/target.txt");
        EXPECT_EQ(Slurp(sub + "/target.txt"), Slurp(DATA + "/three_all.txt"));
        EXPECT_EQ(List(sub), std::vector<std::string>{"target.txt"});
        if (targetExists) {
            struct stat st;
            ASSERT_EQ(stat(link.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
}

// Outputs that are not regular files are written as they are: a FIFO gets
// every line as the run goes, and /dev/stdout writes into the file the
// standard output already is.
TEST(GapdistOutputs, NonRegularOutputsWrittenDirectly)
{
    Scratch s;
    const std::string fifo = s.m_Dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    pid_t pid = Start({"-a", DATA + "/three.fa", fifo}, s.m_Dir + "/stdout", s.m_Dir + "/stderr");
    std::string got;
    const int fd = ReadFirstBytes(fifo, pid, &got);
    ASSERT_GE(fd, 0);
    got += ReadRest(fd);
    EXPECT_EQ(got, Slurp(DATA + "/three_all.txt"));
    int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    pid = Start({"-d", "/dev/stdout", DATA + "/ex.fa", DATA + "/pairs.txt", "/dev/null"},
                s.m_Dir + "/stdout", s.m_Dir + "/stderr");
    status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(s.m_Dir + "/stdout"), Slurp(DATA + "/ex_rows.fa"));
    EXPECT_EQ(List(s.m_Dir), (std::vector<std::string>{"fifo", "stderr", "stdout"}));
}

// An existing output this run may not write is refused before any work (no
// -v line is printed), with the message a failed create gives, and stays as
// it was, though its directory would allow replacing it. Root may write
// anything, so root runs the case as nobody.
TEST(GapdistOutputs, ReadOnlyOutputRefused)
{
    const bool root = geteuid() == 0;
    const struct {
        bool m_Align;
        const char *m_Stderr;
    } cases[] = {
        {false, "Create Output File Error\ngapdist: cannot create output file '@/ro.txt': "
                "Permission denied\n"},
        {true, "FASTA Create File Failed\ngapdist: cannot create alignment file '@/ro.txt': "
               "Permission denied\n"},
    };
    for (const auto &c : cases) {
        Scratch s;
        const std::string dir = s.m_Dir + "/open";
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        const std::string ro = dir + "/ro.txt", other = dir + "/other.txt";
        Spill(ro, "old\n");
        ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
        std::vector<std::string> args = {"-v", "-a"};
        if (c.m_Align)
            args.insert(args.end(), {"-d", ro, DATA + "/three.fa", other});
        else
            args.insert(args.end(), {DATA + "/three.fa", ro});
        Launch launch;
        launch.m_AsNobody = root;
        const pid_t pid = Start(args, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
        const int status = Wait(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(Slurp(s.m_Dir + "/stdout"), "");
        std::string expected = c.m_Stderr;
        expected.replace(expected.find('@'), 1, dir);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), expected);
        EXPECT_EQ(Slurp(ro), "old\n");
        EXPECT_EQ(List(dir), std::vector<std::string>{"ro.txt"});
    }
}

// Another user's file that this run may write but not replace keeps its
// inode, owner and mode and gets the new content: in a sticky directory the
// rename is refused and the content copied in; in a directory that allows no
// new file the output is written in place as it is. Needs two users, so only
// root runs it (as nobody against root's file).
TEST(GapdistOutputs, UnreplaceableFileWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    for (const mode_t dirMode : {mode_t(01777), mode_t(0755)}) {
        SCOPED_TRACE(dirMode);
        Scratch s;
        const std::string dir = s.m_Dir + "/dir";
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.c_str(), dirMode), 0);
        const std::string out = dir + "/out.txt";
        Spill(out, "old\n");
        ASSERT_EQ(chmod(out.c_str(), 0666), 0);
        struct stat before;
        ASSERT_EQ(stat(out.c_str(), &before), 0);
        Launch launch;
        launch.m_AsNobody = true;
        const pid_t pid =
            Start({"-a", DATA + "/three.fa", out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
        const int status = Wait(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
        EXPECT_EQ(Slurp(out), Slurp(DATA + "/three_all.txt"));
        struct stat after;
        ASSERT_EQ(stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_EQ(List(dir), std::vector<std::string>{"out.txt"});
    }
}

// A directory that takes no new file: the new content waits in TMPDIR and is
// copied in only at the end, so a run stopped half way leaves the old file
// whole and TMPDIR empty.
TEST(GapdistOutputs, UnreplaceableFileKeptUntilTheEnd)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    Scratch s;
    const std::string dir = s.m_Dir + "/dir", tmp = s.m_Dir + "/tmp";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);
    const std::string seqs = s.m_Dir + "/seqs.fa", fifo = s.m_Dir + "/fifo", out = dir + "/out.txt";
    Spill(seqs, ManySequences());
    Spill(out, "old\n");
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
    ASSERT_EQ(setenv("TMPDIR", tmp.c_str(), 1), 0);
    Launch launch;
    launch.m_AsNobody = true;
    const pid_t pid = Start({"-a", "-d", fifo, seqs, out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
    unsetenv("TMPDIR");
    std::string first;
    const int fd = ReadFirstBytes(fifo, pid, &first);
    EXPECT_GE(fd, 0) << "the run wrote nothing to its FIFO";
    kill(pid, SIGTERM);
    const int status = Wait(pid);
    if (fd >= 0)
        close(fd);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Slurp(out), "old\n");
    EXPECT_EQ(List(tmp), std::vector<std::string>());
    EXPECT_EQ(List(dir), std::vector<std::string>{"out.txt"});
}

} // namespace
