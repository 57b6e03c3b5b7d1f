// Runs the gapdist binary to check how it replaces its outputs: whole or not at
// all, the old file left as it was by a signal or an error, owner, mode and
// links kept. Signals are sent while the run is held at a FIFO this test reads,
// so it is always at the same point of its work when they come.
#include <gtest/gtest.h>

#include "files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
    // As nobody, then root of a user namespace nobody makes (a rootless
    // container's root): root's name, none of its powers outside.
    bool m_UserNamespace = false;
    std::string m_TmpDir; // the run's TMPDIR, where not empty
    bool m_StopAfterCopy = false; // the run stops itself after each copy in place
    // The run sees no /proc (a chroot, a bare container): a tmpfs over it in a
    // mount namespace of the run's own. Needs root; where refused, the run
    // ends with status 125 and never starts.
    bool m_NoProc = false;
};

// Makes the process, which runs as uid and gid, root of a user namespace of
// its own, as unshare -r does. False where the machine refuses. Having left
// root without an exec, it is made dumpable again, else its /proc/self files
// stay root's and it could not write its own maps.
bool EnterUserNamespace(uid_t uid, gid_t gid)
{
    if (prctl(PR_SET_DUMPABLE, 1) != 0 || unshare(CLONE_NEWUSER) != 0)
        return false;
    const auto put = [](const char *file, const std::string &text) {
        const int fd = open(file, O_WRONLY);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            close(fd);
        return ok;
    };
    return put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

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
    if (!launch.m_TmpDir.empty() && setenv("TMPDIR", launch.m_TmpDir.c_str(), 1) != 0)
        _exit(126);
    if (launch.m_StopAfterCopy && setenv("GAPDIST_TEST_STOP_AFTER_COPY", "1", 1) != 0)
        _exit(126);
    if (launch.m_NoProc && (unshare(CLONE_NEWNS) != 0 ||
                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                            mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0))
        _exit(125);
    if (launch.m_AsNobody && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
        _exit(126);
    if (launch.m_UserNamespace && !EnterUserNamespace(NOBODY, NOBODY))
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
// while the test holds the FIFO unread. With -a, count sequences give
// count * (count - 1) / 2 pairs: 400 make outputs of several MB.
std::string ManySequences(int count = 120)
{
    std::string fasta;
    unsigned state = 12345;
    for (int s = 0; s < count; ++s) {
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
// new file the new content is written to a temporary file in TMPDIR or /tmp
// and copied in at the end. Needs two users, so only root runs it (as nobody
// against root's file).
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
    Launch launch;
    launch.m_TmpDir = tmp;
    launch.m_AsNobody = true;
    const pid_t pid = Start({"-a", "-d", fifo, seqs, out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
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

// --- outputs that are inputs, or each other ---

// Everything in dir, each regular file's name with its content.
std::vector<std::string> Contents(const std::string &dir)
{
    std::vector<std::string> all;
    for (const std::string &name : List(dir)) {
        struct stat st;
        const bool regular = stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        all.push_back(name + (regular ? "=" + Slurp(dir + "/" + name) : ""));
    }
    return all;
}


struct SharedCase {
    const char *m_Name;
    std::vector<std::string> m_Setup; // shell lines run in the scratch directory first
    std::vector<std::string> m_Args;  // "@T/" is the scratch directory
    int m_Status;
    std::string m_Stderr;
    std::vector<std::string> m_Absent = {}; // names no run may create
};

// An output that names an input (the sequence file, the pair file) or the
// other output, by any name, is refused before anything is read or written (no
// -v line), and every file is left as it was. Devices may be named twice.
TEST(GapdistOutputs, SharedFilesRefused)
{
    const std::string pairs = "0 1\n";
    const std::vector<SharedCase> cases = {
        {"forgotten output name", {}, {"-a", "@T/in.fa", "@T/in.fa"}, 1,
         "gapdist: output and seq_file name the same file '@T/in.fa': the output would overwrite "
         "the input\n"},
        {"output a hard link of the FASTA", {"ln in.fa hard.fa"}, {"-a", "@T/in.fa", "@T/hard.fa"}, 1,
         "gapdist: output and seq_file name the same file '@T/hard.fa': the output would "
         "overwrite the input\n"},
        {"output a symbolic link to the FASTA", {"mkdir sub", "ln -s ../in.fa sub/soft.fa"},
         {"-a", "@T/in.fa", "@T/sub/soft.fa"}, 1,
         "gapdist: output and seq_file name the same file '@T/sub/soft.fa': the output would "
         "overwrite the input\n"},
        {"-d the FASTA", {}, {"-a", "-d", "@T/./in.fa", "@T/in.fa", "@T/out.txt"}, 1,
         "gapdist: -d and seq_file name the same file '@T/./in.fa': the output would overwrite "
         "the input\n", {"@T/out.txt"}},
        {"output the pair file", {}, {"@T/in.fa", "@T/pairs.txt", "@T/pairs.txt"}, 1,
         "gapdist: output and dist_file name the same file '@T/pairs.txt': the output would "
         "overwrite the input\n"},
        {"-d the pair file", {}, {"-d", "@T/pairs.txt", "@T/in.fa", "@T/pairs.txt", "@T/out.txt"}, 1,
         "gapdist: -d and dist_file name the same file '@T/pairs.txt': the output would "
         "overwrite the input\n", {"@T/out.txt"}},
        {"two new outputs of one name", {"mkdir sub"}, {"-a", "-d", "@T/sub/../x.dist", "@T/in.fa", "@T/x.dist"}, 1,
         "gapdist: -d and output name the same file '@T/sub/../x.dist': one output would "
         "overwrite the other\n", {"@T/x.dist"}},
        {"a link to a new output", {"ln -s x.dist link.dist"}, {"-a", "-d", "@T/link.dist", "@T/in.fa", "@T/x.dist"}, 1,
         "gapdist: -d and output name the same file '@T/link.dist': one output would overwrite "
         "the other\n", {"@T/x.dist"}},
        {"two existing outputs of one file", {"echo old >x.dist", "ln x.dist y.dist"},
         {"-a", "-d", "@T/x.dist", "@T/in.fa", "@T/y.dist"}, 1,
         "gapdist: -d and output name the same file '@T/x.dist': one output would overwrite the "
         "other\n"},
        {"a FIFO as both outputs", {"mkfifo fifo"}, {"-a", "-d", "@T/fifo", "@T/in.fa", "@T/fifo"}, 1,
         "gapdist: -d and output name the same file '@T/fifo': one output would overwrite the "
         "other\n"},
        {"a device twice", {}, {"-a", "-d", "/dev/null", "@T/in.fa", "/dev/null"}, 0, ""},
    };
    for (const SharedCase &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string work = s.m_Dir + "/w";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        Spill(work + "/in.fa", Slurp(DATA + "/three.fa"));
        Spill(work + "/pairs.txt", pairs);
        std::string setup = "cd '" + work + "'";
        for (const std::string &line : c.m_Setup)
            setup += " && " + line;
        ASSERT_EQ(std::system(setup.c_str()), 0);
        const auto expand = [&](std::string text) {
            for (size_t p; (p = text.find("@T")) != std::string::npos;)
                text.replace(p, 2, work);
            return text;
        };
        const std::vector<std::string> before = Contents(work);
        std::vector<std::string> args = {"-v"};
        for (const std::string &a : c.m_Args)
            args.push_back(expand(a));
        const int status = Wait(Start(args, s.m_Dir + "/stdout", s.m_Dir + "/stderr"));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.m_Status);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), expand(c.m_Stderr));
        if (c.m_Status != 0) {
            EXPECT_EQ(Slurp(s.m_Dir + "/stdout"), "");
        }
        EXPECT_EQ(Contents(work), before);
        for (const std::string &name : c.m_Absent)
            EXPECT_NE(access(expand(name).c_str(), F_OK), 0) << name;
    }
}

// --- nothing that can fail after the first output is replaced ---

// Whether this process has mounts of its own, which it may change without
// touching anyone else's: needs root, and unshare -m where the machine allows.
bool PrivateMounts()
{
    static const int ok = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

// A tmpfs of 1 MiB at dir, taken off again by the destructor; Fill leaves it
// without a free page.
class SmallTmpfs {
public:
    std::string m_Dir;
    bool m_Mounted = false;
    explicit SmallTmpfs(const std::string &dir) : m_Dir(dir)
    {
        m_Mounted = (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) &&
                    mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,mode=755") == 0;
    }
    ~SmallTmpfs()
    {
        if (m_Mounted)
            umount2(m_Dir.c_str(), MNT_DETACH);
    }
    bool Fill() const { return FillUp(m_Dir); }

    // Leaves the file system of dir without a free block, root's share too.
    static bool FillUp(const std::string &dir)
    {
        const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        const std::string page(4096, 'f');
        ssize_t n;
        while ((n = write(fd, page.data(), page.size())) > 0) {
        }
        const bool full = n < 0 && errno == ENOSPC;
        close(fd);
        return full;
    }
};

// A 4 MiB ext2 file system, which reserves no room (fallocate answers
// EOPNOTSUPP), mounted at dir from the image file image; taken off again by
// the destructor. mkfsOptions go to mkfs.ext2 ("-m 0": no blocks kept for root).
class SmallExt2 {
public:
    std::string m_Dir;
    bool m_Mounted = false;
    SmallExt2(const std::string &dir, const std::string &image, const std::string &mkfsOptions = "")
        : m_Dir(dir)
    {
        m_Mounted = mkdir(dir.c_str(), 0755) == 0 &&
                    std::system(("truncate -s 4M '" + image + "' && mkfs.ext2 -q -F " +
                                 mkfsOptions + " '" + image + "' >/dev/null 2>&1 && mount -o loop '" +
                                 image + "' '" + dir + "' 2>/dev/null")
                                    .c_str()) == 0;
    }
    ~SmallExt2()
    {
        if (m_Mounted)
            umount2(m_Dir.c_str(), MNT_DETACH);
    }
};

// /tmp bound read-only over itself for as long as it lives: what is there
// stays readable, nothing new can be made.
class ReadOnlyTmp {
public:
    bool m_Bound = mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr) == 0;
    bool m_ReadOnly =
        m_Bound && mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    ~ReadOnlyTmp()
    {
        if (m_Bound)
            umount2("/tmp", MNT_DETACH);
    }
};

// The end of a run refused room for its copy in place of path: status 1,
// saying so.
void ExpectNoRoom(pid_t pid, const std::string &stderrPath, const std::string &path)
{
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Slurp(stderrPath), "gapdist: cannot replace output file '" + path + "': No space left on device\n");
}

// A directory every user may write (a second user's TMPDIR) and a file of many
// sequences (count) every user may read.
void MakeSharedTmpAndSequences(const std::string &tmp, const std::string &seqs, int count = 120)
{
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);
    Spill(seqs, ManySequences(count));
    ASSERT_EQ(chmod(seqs.c_str(), 0644), 0);
}

// A second user, in a directory it cannot write, replaces a file it may write
// on a full file system: the new content waits in TMPDIR, and the room for it
// in the old file is reserved before anything is written there. The run ends
// with status 1, the old result byte for byte as it was and TMPDIR empty.
TEST(GapdistOutputs, InPlaceCopyOnAFullFileSystemKeepsTheOldResult)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    Scratch s;
    const std::string tmp = s.m_Dir + "/tmp", seqs = s.m_Dir + "/g.fa";
    ASSERT_NO_FATAL_FAILURE(MakeSharedTmpAndSequences(tmp, seqs));
    SmallTmpfs fs(s.m_Dir + "/out");
    ASSERT_TRUE(fs.m_Mounted);
    const std::string out = fs.m_Dir + "/d.txt", old = "0 1     0.250000\n0 2     0.5";
    Spill(out, old);
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    ASSERT_TRUE(fs.Fill());

    Launch launch;
    launch.m_TmpDir = tmp;
    launch.m_AsNobody = true;
    const pid_t pid = Start({"-a", seqs, out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
    ExpectNoRoom(pid, s.m_Dir + "/stderr", out);
    EXPECT_EQ(Slurp(out), old);
    EXPECT_EQ(List(tmp), std::vector<std::string>());
    EXPECT_EQ(List(fs.m_Dir), (std::vector<std::string>{"d.txt", "filler"}));
}

// The output is a file bind-mounted from another file system, which no rename
// can replace: its content is copied in place. With no room for it there, the
// run ends before the -d file, committed first, is replaced; with room, both
// are new and the output keeps its inode.
// Programs started while it lives run with the object shim preloaded (none: as
// they are); a sanitizer's runtime is told not to insist on coming first.
class Preload {
public:
    explicit Preload(const char *shim)
    {
        if (shim == nullptr)
            return;
        m_Set = true;
        const char *asan = getenv("ASAN_OPTIONS");
        m_HadAsan = asan != nullptr;
        m_OldAsan = m_HadAsan ? asan : "";
        const std::string withShim =
            (m_OldAsan.empty() ? "" : m_OldAsan + ":") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", withShim.c_str(), 1);
        setenv("LD_PRELOAD", shim, 1);
    }
    ~Preload()
    {
        if (!m_Set)
            return;
        unsetenv("LD_PRELOAD");
        if (m_HadAsan)
            setenv("ASAN_OPTIONS", m_OldAsan.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }
    Preload(const Preload &) = delete;
    Preload &operator=(const Preload &) = delete;

private:
    bool m_Set = false;
    bool m_HadAsan = false;
    std::string m_OldAsan;
};

#ifdef STATX_SHIM
const char *const EMULATED_STATX = STATX_SHIM;
#else
const char *const EMULATED_STATX = nullptr;
#endif
#ifdef TMPFILE_SHIM
const char *const TMPFILE_SHIM_OR_NONE = TMPFILE_SHIM;
#else
const char *const TMPFILE_SHIM_OR_NONE = nullptr;
#endif

TEST(GapdistOutputs, BindMountedOutputPreparedBeforeAnyRename)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    const std::string old = "old distances\n", oldRows = ">old\nAC\n";
    // statx as an emulator gives it (mount ids 0, nothing said of a mount's root)
    // must not hide the mount point: the mount table tells.
    const struct {
        bool m_Full;
        bool m_Emulated;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const auto &row : cases) {
        const bool full = row.m_Full;
        if (row.m_Emulated && EMULATED_STATX == nullptr)
            continue;
        SCOPED_TRACE(std::string(full ? "full" : "room") + (row.m_Emulated ? ", emulated statx" : ""));
        Scratch s;
        const std::string dir = s.m_Dir + "/run", seqs = s.m_Dir + "/g.fa";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        Spill(seqs, ManySequences());
        SmallTmpfs fs(s.m_Dir + "/host");
        ASSERT_TRUE(fs.m_Mounted);
        const std::string host = fs.m_Dir + "/host.txt", out = dir + "/out.txt", rows = dir + "/rows.fa";
        Spill(host, old);
        Spill(out, "");
        Spill(rows, oldRows);
        ASSERT_EQ(mount(host.c_str(), out.c_str(), nullptr, MS_BIND, nullptr), 0);
        struct stat before;
        ASSERT_EQ(stat(out.c_str(), &before), 0);
        // the same run into plain new files gives the contents to expect
        const std::string expOut = s.m_Dir + "/exp.txt", expRows = s.m_Dir + "/exp.fa";
        ASSERT_EQ(Wait(Start({"-a", "-d", expRows, seqs, expOut}, s.m_Dir + "/stdout", s.m_Dir + "/stderr")), 0);
        if (full) {
            ASSERT_TRUE(fs.Fill());
        }

        pid_t pid;
        {
            const Preload preload(row.m_Emulated ? EMULATED_STATX : nullptr);
            pid = Start({"-a", "-d", rows, seqs, out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr");
        }
        const int status = Wait(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        struct stat after;
        ASSERT_EQ(stat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (full) {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(Slurp(s.m_Dir + "/stderr"),
                      "gapdist: cannot replace output file '" + out + "': No space left on device\n");
            EXPECT_TRUE(Slurp(out) == old);
            EXPECT_TRUE(Slurp(rows) == oldRows);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
            EXPECT_TRUE(Slurp(out) == Slurp(expOut));
            EXPECT_TRUE(Slurp(rows) == Slurp(expRows));
        }
        EXPECT_EQ(List(dir), (std::vector<std::string>{"out.txt", "rows.fa"}));
        umount2(out.c_str(), MNT_DETACH);
    }
}

// On a file system that reserves no room for the copy in place (ext2), the
// free space is looked at instead: with none, a second user's run that must
// rewrite a file in place (its directory takes no new file) ends with status 1
// before anything is written, the -d file (renamed) and the old output both as
// they were.
TEST(GapdistOutputs, NoRoomFoundWhereNoneCanBeReserved)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    Scratch s;
    const std::string w = s.m_Dir + "/w", tmp = s.m_Dir + "/tmp";
    for (const std::string &d : {w, tmp}) {
        ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
        ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    }
    const std::string seqs = w + "/g.fa", aln = w + "/aln.out", oldAln = ">old\nAC\n";
    Spill(seqs, ManySequences());
    Spill(aln, oldAln);
    ASSERT_EQ(chmod(aln.c_str(), 0666), 0);
    SmallExt2 fs(w + "/d", s.m_Dir + "/ext2.img");
    if (!fs.m_Mounted)
        GTEST_SKIP() << "no loop-mounted ext2 here";
    // Longer than a page, which a write over its own blocks could fill.
    const std::string dist = fs.m_Dir + "/g.dist";
    std::string old;
    for (int k = 0; k < 300; ++k)
        old += "0 1     0.250000\n";
    Spill(dist, old);
    ASSERT_EQ(chmod(dist.c_str(), 0666), 0);
    ASSERT_TRUE(SmallTmpfs::FillUp(fs.m_Dir));

    Launch launch;
    launch.m_TmpDir = tmp;
    launch.m_AsNobody = true;
    const pid_t pid =
        Start({"-a", "-d", aln, seqs, dist}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
    ExpectNoRoom(pid, s.m_Dir + "/stderr", dist);
    EXPECT_TRUE(Slurp(dist) == old);
    EXPECT_TRUE(Slurp(aln) == oldAln);
    EXPECT_EQ(List(w), (std::vector<std::string>{"aln.out", "d", "g.fa"}));
    EXPECT_EQ(List(tmp), std::vector<std::string>());
}

// The free space of the file system of dir, as the kernel counts it once what
// was written there is settled: all of it (f_bfree), what a process without
// the right to root's reserve may use (f_bavail) and the block size.
struct statfs FreeSpace(const std::string &dir)
{
    struct statfs fs = {};
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        fstatfs(fd, &fs);
        close(fd);
    }
    return fs;
}

// The blocks of unit bytes the content of newFile adds to those oldFile holds.
uint64_t BlocksAdded(const std::string &newFile, const std::string &oldFile, uint64_t unit)
{
    struct stat n = {}, o = {};
    stat(newFile.c_str(), &n);
    stat(oldFile.c_str(), &o);
    const uint64_t need = (static_cast<uint64_t>(n.st_size) + unit - 1) / unit;
    const uint64_t held = static_cast<uint64_t>(o.st_blocks) * 512 / unit;
    return need > held ? need - held : 0;
}

// What a copy in place is counted for that adds blocks new ones to its file:
// one in 64 more, for the blocks that map them.
uint64_t WithMargin(uint64_t blocks)
{
    return blocks + (blocks + 63) / 64;
}

// The blocks kept free once on a file system (or a pool of volumes), however
// many copies draw on it.
constexpr uint64_t POOL_MARGIN = 16;

// Leaves the file system of dir with about blocks free blocks: a spacer of that
// size is written, the rest filled up and the spacer removed.
bool LeaveFree(const std::string &dir, uint64_t blocks, uint64_t unit)
{
    Spill(dir + "/spacer", std::string(blocks * unit, 's'));
    return SmallTmpfs::FillUp(dir) && unlink((dir + "/spacer").c_str()) == 0;
}

// How much the free space holds of what two copies need, as the run counts it.
enum class Room {
    Either,         // one volume: either copy, not both
    BothOneMargin,  // one volume: both with the margin once, not once per copy
    EachOwnVolume,  // two volumes: each its own copy, not both
};

struct RoomCase {
    const char *m_Name;
    Room m_Room;
    bool m_Fits; // the run replaces both outputs
};

// Two outputs copied in place (nobody's own files, in a directory it cannot
// write) on ext2 volumes (no fallocate, no blocks kept for root). What the
// copies drawing on one volume need is added up, each with a block in 64 for
// the blocks that map the new ones and the volume's fixed margin once: room
// for either copy but not both refuses the second before any output is
// touched, rather than running out of space half way through its copy after
// the first one was done, and leaves both old files as they were, their
// modification time included (which even a refused fallocate sets here). Room
// for both with one margin, though not with one per copy, takes both, and so
// do two volumes each with room for its own copy, counted apart.
TEST(GapdistOutputs, FreeSpaceAddedUpForTheCopiesInPlace)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    const RoomCase cases[] = {
        {"one volume, room for either copy", Room::Either, false},
        {"one volume, room for both with one margin", Room::BothOneMargin, true},
        {"two volumes, room for one copy on each", Room::EachOwnVolume, true},
    };
    for (const RoomCase &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string tmp = s.m_Dir + "/tmp", seqs = s.m_Dir + "/g.fa";
        ASSERT_NO_FATAL_FAILURE(MakeSharedTmpAndSequences(tmp, seqs));
        // the same run into plain new files gives the copies
        const std::string expRows = s.m_Dir + "/exp.fa", expDist = s.m_Dir + "/exp.txt";
        ASSERT_EQ(Wait(Start({"-a", "-d", expRows, seqs, expDist}, s.m_Dir + "/stdout", s.m_Dir + "/stderr")), 0);
        SmallExt2 fs(s.m_Dir + "/d", s.m_Dir + "/ext2.img", "-m 0");
        if (!fs.m_Mounted)
            GTEST_SKIP() << "no loop-mounted ext2 here";
        const bool twoVolumes = c.m_Room == Room::EachOwnVolume;
        std::unique_ptr<SmallExt2> second;
        if (twoVolumes) {
            second.reset(new SmallExt2(s.m_Dir + "/e", s.m_Dir + "/ext2-e.img", "-m 0"));
            ASSERT_TRUE(second->m_Mounted);
        }
        const std::string rowsDir = twoVolumes ? second->m_Dir : fs.m_Dir;
        const std::string rows = rowsDir + "/a.out", dist = fs.m_Dir + "/b.out";
        const std::string oldRows = ">old\nAC\n", oldDist = "0 1     0.250000\n";
        Spill(rows, oldRows);
        Spill(dist, oldDist);
        for (const std::string &f : {rows, dist}) {
            ASSERT_EQ(chown(f.c_str(), NOBODY, NOBODY), 0);
        }
        const uint64_t unit = static_cast<uint64_t>(FreeSpace(fs.m_Dir).f_frsize);
        ASSERT_GT(unit, 0u);
        const uint64_t addedRows = BlocksAdded(expRows, rows, unit);
        const uint64_t addedDist = BlocksAdded(expDist, dist, unit);
        const uint64_t needRows = WithMargin(addedRows), needDist = WithMargin(addedDist);
        const uint64_t both = needRows + needDist + POOL_MARGIN;
        const uint64_t half = std::min(addedRows, addedDist) / 2;
        if (c.m_Room == Room::Either) {
            const uint64_t either = std::max(needRows, needDist) + POOL_MARGIN;
            ASSERT_TRUE(LeaveFree(fs.m_Dir, either + half, unit));
            const uint64_t left = FreeSpace(fs.m_Dir).f_bavail;
            ASSERT_GE(left, either);
            // none for both even as written
            ASSERT_LT(left, addedRows + addedDist);
        } else if (c.m_Room == Room::BothOneMargin) {
            ASSERT_TRUE(LeaveFree(fs.m_Dir, both, unit));
            const uint64_t left = FreeSpace(fs.m_Dir).f_bavail;
            ASSERT_GE(left, both);
            const uint64_t perCopy = addedRows + addedRows / 64 + POOL_MARGIN + addedDist +
                                     addedDist / 64 + POOL_MARGIN;
            ASSERT_LT(left, perCopy);
        } else {
            const std::pair<std::string, uint64_t> volumes[] = {{rowsDir, needRows}, {fs.m_Dir, needDist}};
            for (const auto &volume : volumes) {
                ASSERT_TRUE(LeaveFree(volume.first, volume.second + POOL_MARGIN + half, unit));
                const uint64_t left = FreeSpace(volume.first).f_bavail;
                ASSERT_GE(left, volume.second + POOL_MARGIN);
                ASSERT_LT(left, both);
            }
        }
        struct stat before[2];
        ASSERT_EQ(stat(rows.c_str(), &before[0]), 0);
        ASSERT_EQ(stat(dist.c_str(), &before[1]), 0);

        Launch launch;
        launch.m_TmpDir = tmp;
        launch.m_AsNobody = true;
        const pid_t pid =
            Start({"-a", "-d", rows, seqs, dist}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
        if (c.m_Fits) {
            const int status = Wait(pid);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
            EXPECT_TRUE(Slurp(rows) == Slurp(expRows));
            EXPECT_TRUE(Slurp(dist) == Slurp(expDist));
        } else {
            ExpectNoRoom(pid, s.m_Dir + "/stderr", dist);
            EXPECT_TRUE(Slurp(rows) == oldRows);
            EXPECT_TRUE(Slurp(dist) == oldDist);
            for (int k = 0; k < 2; ++k) {
                struct stat after;
                ASSERT_EQ(stat(k == 0 ? rows.c_str() : dist.c_str(), &after), 0);
                EXPECT_EQ(after.st_mtim.tv_sec, before[k].st_mtim.tv_sec) << k;
                EXPECT_EQ(after.st_mtim.tv_nsec, before[k].st_mtim.tv_nsec) << k;
            }
        }
        const std::vector<std::string> oneVolume = {"a.out", "b.out", "filler", "lost+found"};
        const std::vector<std::string> distVolume = {"b.out", "filler", "lost+found"};
        EXPECT_EQ(List(fs.m_Dir), twoVolumes ? distVolume : oneVolume);
        EXPECT_EQ(List(tmp), std::vector<std::string>());
    }
}

// A btrfs file system of 120 MB, mounted at dir from the image file image, with
// two subvolumes (s1 and s2) that draw on its one pool of free space, each with
// a device of its own; taken off again by the destructor.
class SmallBtrfs {
public:
    std::string m_Dir;
    bool m_Mounted = false;
    bool m_Subvolumes = false;
    SmallBtrfs(const std::string &dir, const std::string &image) : m_Dir(dir)
    {
        m_Mounted = mkdir(dir.c_str(), 0755) == 0 &&
                    std::system(("truncate -s 120M '" + image + "' && mkfs.btrfs -q -f '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + dir +
                                 "' 2>/dev/null")
                                    .c_str()) == 0;
        const std::string create = "btrfs subvolume create '" + dir + "/s1' >/dev/null 2>&1 && "
                                   "btrfs subvolume create '" + dir + "/s2' >/dev/null 2>&1";
        m_Subvolumes = m_Mounted && std::system(create.c_str()) == 0;
    }
    ~SmallBtrfs()
    {
        if (m_Mounted)
            umount2(m_Dir.c_str(), MNT_DETACH);
    }
};

// Two outputs copied in place (nobody's own files, in directories it cannot
// write), one in each of two subvolumes of one btrfs pool. btrfs writes every
// block anew, so each copy needs its whole size; the old files are as large as
// the new ones, so nothing is reserved. The pool holds either copy but not
// both: though the subvolumes have two devices, the copies are counted
// together, and the second is refused before any output is touched, both old
// files whole, rather than cut half way.
TEST(GapdistOutputs, CopiesInSubvolumesOfOnePoolCountedTogether)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    Scratch s;
    const std::string tmp = s.m_Dir + "/tmp", seqs = s.m_Dir + "/g.fa";
    ASSERT_NO_FATAL_FAILURE(MakeSharedTmpAndSequences(tmp, seqs, 400));
    const std::string expRows = s.m_Dir + "/exp.fa", expDist = s.m_Dir + "/exp.txt";
    ASSERT_EQ(Wait(Start({"-a", "-d", expRows, seqs, expDist}, s.m_Dir + "/stdout", s.m_Dir + "/stderr")), 0);
    SmallBtrfs fs(s.m_Dir + "/pool", s.m_Dir + "/btrfs.img");
    if (!fs.m_Subvolumes)
        GTEST_SKIP() << "no loop-mounted btrfs with subvolumes here";
    const std::string rows = fs.m_Dir + "/s1/a.out", dist = fs.m_Dir + "/s2/b.out";
    const std::string oldRows(Slurp(expRows).size(), 'a'), oldDist(Slurp(expDist).size(), 'b');
    Spill(rows, oldRows);
    Spill(dist, oldDist);
    for (const std::string &f : {rows, dist}) {
        ASSERT_EQ(chown(f.c_str(), NOBODY, NOBODY), 0);
    }
    struct stat rowsSt, distSt;
    ASSERT_EQ(stat(rows.c_str(), &rowsSt), 0);
    ASSERT_EQ(stat(dist.c_str(), &distSt), 0);
    ASSERT_NE(rowsSt.st_dev, distSt.st_dev);
    const uint64_t unit = static_cast<uint64_t>(FreeSpace(fs.m_Dir).f_frsize);
    ASSERT_GT(unit, 0u);
    const uint64_t blocksRows = (oldRows.size() + unit - 1) / unit;
    const uint64_t blocksDist = (oldDist.size() + unit - 1) / unit;
    const uint64_t needRows = WithMargin(blocksRows), needDist = WithMargin(blocksDist);
    const uint64_t either = std::max(needRows, needDist) + POOL_MARGIN;
    ASSERT_TRUE(LeaveFree(fs.m_Dir, either + std::min(blocksRows, blocksDist) / 2, unit));
    const uint64_t left = FreeSpace(fs.m_Dir + "/s1").f_bavail;
    ASSERT_GE(left, either);
    ASSERT_LT(left, needRows + needDist + POOL_MARGIN);

    Launch launch;
    launch.m_TmpDir = tmp;
    launch.m_AsNobody = true;
    const pid_t pid = Start({"-a", "-d", rows, seqs, dist}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
    ExpectNoRoom(pid, s.m_Dir + "/stderr", dist);
    EXPECT_TRUE(Slurp(rows) == oldRows);
    EXPECT_TRUE(Slurp(dist) == oldDist);
    EXPECT_EQ(List(tmp), std::vector<std::string>());
}

// Whether nobody may make a user namespace of its own here.
bool UserNamespacesForNobody()
{
    static const bool ok = [] {
        if (geteuid() != 0)
            return false;
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0 &&
                          EnterUserNamespace(NOBODY, NOBODY)
                      ? 0
                      : 1);
        const int status = Wait(pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return ok;
}

// Root of a user namespace (a rootless container's root) is not let into the
// blocks an ext2 volume keeps for root. On one where only those are free, its
// copy in place of a file it owns (in a directory it cannot write) is refused
// before anything is written: status 1, the old file whole.
TEST(GapdistOutputs, RootOfAUserNamespaceGetsNoReservedBlocks)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    if (!UserNamespacesForNobody())
        GTEST_SKIP() << "no user namespaces for a second user here";
    Scratch s;
    const std::string tmp = s.m_Dir + "/tmp", seqs = s.m_Dir + "/g.fa", expected = s.m_Dir + "/exp.txt";
    ASSERT_NO_FATAL_FAILURE(MakeSharedTmpAndSequences(tmp, seqs));
    ASSERT_EQ(Wait(Start({"-a", seqs, expected}, s.m_Dir + "/stdout", s.m_Dir + "/stderr")), 0);
    SmallExt2 fs(s.m_Dir + "/d", s.m_Dir + "/ext2.img");
    if (!fs.m_Mounted)
        GTEST_SKIP() << "no loop-mounted ext2 here";
    const std::string out = fs.m_Dir + "/d.txt";
    std::string old;
    for (int k = 0; k < 1000; ++k)
        old += "0 1     0.2500000000\n";
    old.resize(20000);
    Spill(out, old);
    ASSERT_EQ(chown(out.c_str(), NOBODY, NOBODY), 0);
    const struct statfs empty = FreeSpace(fs.m_Dir);
    const uint64_t unit = static_cast<uint64_t>(empty.f_frsize);
    const uint64_t reserved = static_cast<uint64_t>(empty.f_bfree - empty.f_bavail);
    ASSERT_GT(reserved, 32u);
    ASSERT_TRUE(LeaveFree(fs.m_Dir, reserved - 16, unit));
    // Only root's blocks are free, enough to hold the copy.
    const struct statfs full = FreeSpace(fs.m_Dir);
    ASSERT_EQ(full.f_bavail, 0u);
    ASSERT_GE(static_cast<uint64_t>(full.f_bfree), WithMargin(BlocksAdded(expected, out, unit)) + POOL_MARGIN);

    Launch launch;
    launch.m_TmpDir = tmp;
    launch.m_AsNobody = true;
    launch.m_UserNamespace = true;
    const pid_t pid = Start({"-a", seqs, out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
    ExpectNoRoom(pid, s.m_Dir + "/stderr", out);
    EXPECT_TRUE(Slurp(out) == old) << Slurp(out).size() << " bytes";
    EXPECT_EQ(List(fs.m_Dir), (std::vector<std::string>{"d.txt", "filler", "lost+found"}));
    EXPECT_EQ(List(tmp), std::vector<std::string>());
}

// Where no temporary file can be made (the output's directory, TMPDIR and
// /tmp all refuse one), the old file is written in place from the start, the
// only way left, with a warning that a failed run would leave it cut.
TEST(GapdistOutputs, NoPlaceForATemporaryFileWarns)
{
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root and a mount namespace of its own";
    Scratch s;
    // What nobody's run reads is copied while /tmp still takes files.
    ReachableByAll(GAPDIST_BIN);
    ReachableByAll(DATA + "/three.fa");
    const std::string noTmp = s.m_Dir + "/notmp";
    ASSERT_EQ(mkdir(noTmp.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((s.m_Dir + "/fs").c_str(), 0755), 0);
    ReadOnlyTmp readOnly;
    ASSERT_TRUE(readOnly.m_ReadOnly);
    SmallTmpfs fs(s.m_Dir + "/fs");
    ASSERT_TRUE(fs.m_Mounted);
    const std::string dir = fs.m_Dir + "/d", out = dir + "/out.txt";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    Spill(out, "old\n");
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);

    Launch launch;
    launch.m_AsNobody = true;
    launch.m_TmpDir = noTmp;
    const pid_t pid =
        Start({"-a", DATA + "/three.fa", out}, fs.m_Dir + "/stdout", fs.m_Dir + "/stderr", launch);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(fs.m_Dir + "/stderr"),
              "gapdist: warning: '" + out + "' is written in place, as no temporary file can be "
              "made beside it, in TMPDIR or /tmp: a run that fails or is stopped leaves it cut. Set "
              "TMPDIR to a directory that takes files to keep it whole.\n");
    EXPECT_EQ(Slurp(out), Slurp(DATA + "/three_all.txt"));
    EXPECT_EQ(List(dir), std::vector<std::string>{"out.txt"});
}

// Whether the process has ended, without reaping it.
bool Ended(pid_t pid)
{
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid;
}

// Holds a run of the pair form that reads its pairs from fifo: opens the FIFO,
// gives it 100 pairs and waits until its -v progress line says they are
// computed, so the outputs are open and written. Returns the FIFO's write end,
// whose close lets the run finish, or -1 if the run ended first.
int HoldAtPairs(const std::string &fifo, pid_t pid, const std::string &stdoutPath)
{
    const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
    int fd = -1;
    while (fd < 0 && !Ended(pid) && std::chrono::steady_clock::now() < end) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (fd < 0)
        return -1;
    fcntl(fd, F_SETFL, 0);
    std::string pairs;
    for (int k = 0; k < 100; ++k)
        pairs += "0 1\n";
    if (write(fd, pairs.data(), pairs.size()) != static_cast<ssize_t>(pairs.size())) {
        close(fd);
        return -1;
    }
    while (Slurp(stdoutPath).find("100 Pairs Computed") == std::string::npos) {
        if (Ended(pid) || std::chrono::steady_clock::now() > end) {
            close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fd;
}

struct LateCase {
    const char *m_Name;
    bool m_AsNobody;
    bool m_OutExists; // else the output is a new name
    const char *m_Change; // shell lines run while the run is held ("@" is the scratch directory)
    std::string m_Reason; // the end of the failure message
    std::string m_OutAfter; // "" for no file, "FIFO" for a FIFO
    // The outputs' directories: 0755 (nobody's run writes an old file there
    // in place, from TMPDIR) or 01777 (another user's file is written in place).
    mode_t m_RowsDir = 0777;
    mode_t m_OutDir = 0777;
};

// What makes the output's rename or rewrite fail appears while the run works:
// the output made append-only, its directory made unwritable, the file to be
// rewritten in place swapped for another (a FIFO among them, which must not
// hold the run), a new output's name taken by a file the rename cannot
// replace. The run finds it before the -d file (committed first) is replaced,
// and ends with status 1, both files as they were (the room reserved in a -d
// file to be written in place, the run's own, given back) and no temporary file
// left.
TEST(GapdistOutputs, LateRefusalFoundBeforeAnyRename)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a second user and chattr";
    const std::string swapped = "another file was put under its name during the run";
    const std::vector<LateCase> cases = {
        {"output made append-only", false, true, "chattr +a @/b/out.txt",
         "Operation not permitted", "old out\n"},
        {"directory made unwritable", true, false, "chmod 755 @/b", "Permission denied", ""},
        {"file swapped", true, true, "echo other >@/b/new && chmod 666 @/b/new && mv @/b/new @/b/out.txt",
         swapped, "other\n", 0777, 0755},
        {"FIFO swapped in", true, true, "mkfifo -m 666 @/b/new && mv @/b/new @/b/out.txt", swapped,
         "FIFO", 0777, 0755},
        {"-d written in place, directory made unwritable", true, false, "chmod 755 @/b",
         "Permission denied", "", 0755},
        {"new name taken in a sticky directory", true, false, "echo other >@/b/out.txt", swapped,
         "other\n", 01777, 01777},
    };
    for (const LateCase &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string a = s.m_Dir + "/a", b = s.m_Dir + "/b", tmp = s.m_Dir + "/tmp";
        for (const std::string &d : {a, b, tmp}) {
            ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
            ASSERT_EQ(chmod(d.c_str(), 0777), 0);
        }
        const std::string rows = a + "/rows.fa", out = b + "/out.txt", fifo = s.m_Dir + "/pairs";
        Spill(rows, ">old\nAC\n");
        ASSERT_EQ(chmod(rows.c_str(), 0666), 0);
        // The second user's own -d file, so that its run may hold it alone to give
        // back the room it reserved there.
        if (c.m_AsNobody) {
            ASSERT_EQ(chown(rows.c_str(), NOBODY, NOBODY), 0);
        }
        if (c.m_OutExists) {
            Spill(out, "old out\n");
            ASSERT_EQ(chmod(out.c_str(), 0666), 0);
        }
        ASSERT_EQ(chmod(a.c_str(), c.m_RowsDir), 0);
        ASSERT_EQ(chmod(b.c_str(), c.m_OutDir), 0);
        struct stat rowsBefore;
        ASSERT_EQ(stat(rows.c_str(), &rowsBefore), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
        Launch launch;
        launch.m_TmpDir = tmp;
        launch.m_AsNobody = c.m_AsNobody;
        const pid_t pid = Start({"-v", "-d", rows, DATA + "/three.fa", fifo, out}, s.m_Dir + "/stdout",
                                s.m_Dir + "/stderr", launch);
        const int fd = HoldAtPairs(fifo, pid, s.m_Dir + "/stdout");
        EXPECT_GE(fd, 0) << "the run was not held at its pairs";
        std::string change = c.m_Change;
        for (size_t p; (p = change.find('@')) != std::string::npos;)
            change.replace(p, 1, s.m_Dir);
        const int changed = std::system(change.c_str());
        if (fd >= 0) {
            // More pairs, so that the new -d file needs blocks the old one has not.
            std::string pairs;
            for (int k = 0; k < 300; ++k)
                pairs += "0 1\n";
            EXPECT_EQ(write(fd, pairs.data(), pairs.size()), static_cast<ssize_t>(pairs.size()));
            close(fd);
        }
        const int status = Wait(pid);
        std::system(("chattr -a '" + out + "' 2>/dev/null").c_str());
        if (changed != 0)
            GTEST_SKIP() << "refused here: " << change;
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"),
                  "gapdist: cannot replace output file '" + out + "': " + c.m_Reason + "\n");
        EXPECT_TRUE(Slurp(rows) == ">old\nAC\n");
        struct stat rowsAfter;
        ASSERT_EQ(stat(rows.c_str(), &rowsAfter), 0);
        EXPECT_EQ(rowsAfter.st_blocks, rowsBefore.st_blocks);
        EXPECT_EQ(List(a), std::vector<std::string>{"rows.fa"});
        EXPECT_EQ(List(b), c.m_OutAfter.empty() ? std::vector<std::string>()
                                                : std::vector<std::string>{"out.txt"});
        struct stat outAfter;
        if (c.m_OutAfter == "FIFO") {
            EXPECT_TRUE(lstat(out.c_str(), &outAfter) == 0 && S_ISFIFO(outAfter.st_mode));
        } else if (!c.m_OutAfter.empty()) {
            EXPECT_EQ(Slurp(out), c.m_OutAfter);
        }
        EXPECT_EQ(List(tmp), std::vector<std::string>());
    }
}

// Waits until the run stops itself with SIGSTOP, without reaping it; false if
// it ended (or outlived RUN_LIMIT) first.
bool WaitStopped(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (std::chrono::steady_clock::now() < end) {
        siginfo_t info = {};
        const int options = WSTOPPED | WEXITED | WNOHANG | WNOWAIT;
        if (waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0)
            return false;
        if (info.si_pid == pid)
            return info.si_code == CLD_STOPPED;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Renames a new file in dir over path, as another process would, and lets the
// run stopped after its copy go on.
void SwapInAndGoOn(pid_t pid, const std::string &dir, const std::string &path)
{
    Spill(dir + "/other", "other\n");
    EXPECT_EQ(rename((dir + "/other").c_str(), path.c_str()), 0);
    kill(pid, SIGCONT);
}

// The end of a run whose copied file path had another renamed over it: status
// 1, saying so.
void ExpectTakenDuringTheCopy(pid_t pid, const std::string &stderrPath, const std::string &path)
{
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Slurp(stderrPath), "gapdist: cannot replace output file '" + path +
                                     "': another file took its name during the copy, so the "
                                     "result is not there\n");
}

// The run stops right after its copy in place (GAPDIST_TEST_STOP_AFTER_COPY),
// before it looks at the name again: the copies come before the renames, so
// the -d file is still old. Another file renamed over the name then ends the
// run with status 1, the -d file as it was.
TEST(GapdistOutputs, NameTakenDuringTheCopy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    Scratch s;
    const std::string d = s.m_Dir + "/d", w = s.m_Dir + "/w", tmp = s.m_Dir + "/tmp";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (const std::string &dir : {w, tmp}) {
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    }
    const std::string out = d + "/out.txt", rows = w + "/rows.fa", oldRows = ">old\nAC\n";
    Spill(out, "old\n");
    Spill(rows, oldRows);
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    ASSERT_EQ(chmod(rows.c_str(), 0666), 0);
    Launch launch;
    launch.m_StopAfterCopy = true;
    launch.m_TmpDir = tmp;
    launch.m_AsNobody = true;
    const pid_t pid = Start({"-a", "-d", rows, DATA + "/three.fa", out}, s.m_Dir + "/stdout",
                            s.m_Dir + "/stderr", launch);
    const bool stopped = WaitStopped(pid);
    EXPECT_TRUE(stopped) << "the run did not stop after its copy in place";
    if (stopped) {
        EXPECT_EQ(Slurp(out), Slurp(DATA + "/three_all.txt"));
        EXPECT_EQ(Slurp(rows), oldRows);
        SwapInAndGoOn(pid, d, out);
    }
    ExpectTakenDuringTheCopy(pid, s.m_Dir + "/stderr", out);
    EXPECT_EQ(Slurp(out), "other\n");
    EXPECT_EQ(Slurp(rows), oldRows);
    EXPECT_EQ(List(d), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(List(w), std::vector<std::string>{"rows.fa"});
    EXPECT_EQ(List(tmp), std::vector<std::string>());
}

struct OtherWriterCase {
    const char *m_Name;
    int m_Flags;        // how the other writer opens the file: O_APPEND, O_TRUNC, or 0 (writes at 0)
    std::string m_Text; // what it writes then; "": it does not
    bool m_Reader;      // a reader holds the file open from before the run until after it
};

// Two outputs written in place (nobody's own files in a directory it cannot
// write), both growing, so room is looked for in both before the first copy.
// The run stops after that copy (the -d file); another writer changes the
// second output's file and another file is renamed over the first one's name,
// so the run fails and gives the room back. The second file is left exactly
// as the other writer left it, even one that rewrote it at the same size: never
// cut back, extended or given its old time again. Left alone, it gets back its
// old size, time and blocks. Held open by a reader, it has none reserved and
// keeps them all.
TEST(GapdistOutputs, GiveBackLeavesAnotherWritersData)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const std::string oldDist = "0 1     0.250000\n", oldRows = ">old\nAC\n";
    const std::vector<OtherWriterCase> cases = {
        {"a line appended by another writer", O_APPEND, "9 9     1.000000\n", false},
        {"rewritten to a larger size", O_TRUNC, oldDist + oldDist + oldDist, false},
        {"emptied and given 10 bytes", O_TRUNC, "0123456789", false},
        {"rewritten at the same size", 0, "9 9     1.000000\n", false},
        {"left alone", 0, "", false},
        {"held open by a reader", 0, "", true},
    };
    for (const OtherWriterCase &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string d = s.m_Dir + "/d", tmp = s.m_Dir + "/tmp", seqs = s.m_Dir + "/g.fa";
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        ASSERT_NO_FATAL_FAILURE(MakeSharedTmpAndSequences(tmp, seqs));
        const std::string rows = d + "/a.out", dist = d + "/b.out";
        Spill(rows, oldRows);
        Spill(dist, oldDist);
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        for (const std::string &f : {rows, dist}) {
            ASSERT_EQ(chown(f.c_str(), NOBODY, NOBODY), 0);
            ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), past, 0), 0);
        }
        struct stat before;
        ASSERT_EQ(stat(dist.c_str(), &before), 0);
        const int reader = c.m_Reader ? open(dist.c_str(), O_RDONLY) : -1;
        if (c.m_Reader) {
            ASSERT_GE(reader, 0);
        }
        Launch launch;
        launch.m_StopAfterCopy = true;
        launch.m_TmpDir = tmp;
        launch.m_AsNobody = true;
        const pid_t pid = Start({"-a", "-d", rows, seqs, dist}, s.m_Dir + "/stdout",
                                s.m_Dir + "/stderr", launch);
        const bool stopped = WaitStopped(pid);
        EXPECT_TRUE(stopped) << "the run did not stop after its copy in place";
        const bool writes = !c.m_Text.empty();
        std::string left;
        struct stat leftSt = {};
        if (stopped) {
            EXPECT_EQ(Slurp(dist), oldDist);
            if (writes) {
                const int fd = open(dist.c_str(), O_WRONLY | c.m_Flags);
                EXPECT_GE(fd, 0);
                EXPECT_EQ(write(fd, c.m_Text.data(), c.m_Text.size()), static_cast<ssize_t>(c.m_Text.size()));
                close(fd);
            }
            left = Slurp(dist);
            EXPECT_EQ(stat(dist.c_str(), &leftSt), 0);
            SwapInAndGoOn(pid, d, rows);
        }
        ExpectTakenDuringTheCopy(pid, s.m_Dir + "/stderr", rows);
        if (reader >= 0)
            close(reader);
        // Written by another, the file is as it was left; alone, as before the
        // run (the reservation may have moved its modification time).
        const struct stat &want = writes ? leftSt : before;
        struct stat after;
        ASSERT_EQ(stat(dist.c_str(), &after), 0);
        EXPECT_EQ(Slurp(dist), writes ? left : oldDist);
        EXPECT_EQ(after.st_size, want.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, want.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, want.st_mtim.tv_nsec);
        if (!writes) {
            EXPECT_EQ(after.st_blocks, before.st_blocks);
        }
        EXPECT_EQ(Slurp(rows), "other\n");
        EXPECT_EQ(List(d), (std::vector<std::string>{"a.out", "b.out"}));
        EXPECT_EQ(List(tmp), std::vector<std::string>());
    }
}

// Reads one byte from fd, waiting at most RUN_LIMIT; 0 if none came.
char ReadByte(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(RUN_LIMIT).count())) > 0 &&
        read(fd, &byte, 1) != 1)
        byte = 0;
    return byte;
}

// The state of process pid as /proc gives it ('R', 'S', 'Z'...), 0 once it is
// gone.
char ProcessState(pid_t pid)
{
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() ? 0 : stat[name + 2];
}

// Waits until process pid sleeps in an interruptible wait, as a run does in an
// open the kernel holds until a lease is let go; false if it ended (or went on
// for RUN_LIMIT) first.
bool WaitAsleep(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + RUN_LIMIT;
    while (std::chrono::steady_clock::now() < end) {
        const char state = ProcessState(pid);
        if (state == 'S')
            return true;
        if (state == 0 || state == 'Z' || state == 'X')
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Another process holding a read lease on a file, as Samba or an NFS server
// does for a client: it tells 'L' once it holds one ('R' where it is refused).
// Watching a run (Watch), it looks at its lease: once a break is pending and the
// run waits, asleep, it tells 'B' (the first time), and a holder that lets go
// lets go and at once tries to take a new lease, again and again. Stop ends it:
// one that lets go with the number of breaks it saw, one that never does with 0
// while its lease is still there (the system has not broken it), else 1.
class LeaseHolder {
public:
    bool m_Holds = false;

    LeaseHolder(const std::string &path, bool letsGo)
    {
        int told[2], ask[2];
        if (pipe(told) != 0)
            return;
        if (pipe(ask) != 0) {
            close(told[0]);
            close(told[1]);
            return;
        }
        fflush(nullptr);
        m_Pid = fork();
        if (m_Pid == 0) {
            close(told[0]);
            close(ask[1]);
            Hold(path, letsGo, told[1], ask[0]);
        }
        close(told[1]);
        close(ask[0]);
        m_Told = told[0];
        m_Ask = ask[1];
        m_Holds = m_Pid > 0 && ReadByte(m_Told) == 'L';
    }
    ~LeaseHolder()
    {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        close(m_Told);
        close(m_Ask);
    }
    LeaseHolder(const LeaseHolder &) = delete;
    LeaseHolder &operator=(const LeaseHolder &) = delete;

    void Watch(pid_t run)
    {
        EXPECT_EQ(write(m_Ask, &run, sizeof(run)), static_cast<ssize_t>(sizeof(run)));
    }

    // What the holder tells next; 0 if it told nothing within RUN_LIMIT.
    char Told() { return ReadByte(m_Told); }

    // Its exit status, or -1.
    int Stop()
    {
        const int status = write(m_Ask, "q", 1) == 1 ? Wait(m_Pid) : -1;
        m_Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Told = -1;
    int m_Ask = -1;

    [[noreturn]] static void Hold(const std::string &path, bool letsGo, int told, int ask)
    {
        signal(SIGIO, SIG_IGN);
        const int fd = open(path.c_str(), O_RDONLY);
        bool holding = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
        if (write(told, holding ? "L" : "R", 1) != 1 || !holding)
            _exit(100);
        pid_t run = 0;
        if (read(ask, &run, sizeof(run)) != static_cast<ssize_t>(sizeof(run)))
            _exit(101);
        fcntl(ask, F_SETFL, O_NONBLOCK);
        int breaks = 0;
        bool pending = false;
        const auto end = std::chrono::steady_clock::now() + 2 * RUN_LIMIT;
        for (;;) {
            char c = 0;
            const ssize_t n = read(ask, &c, 1);
            if (n == 1 && c == 'q')
                _exit(letsGo ? std::min(breaks, 99) : fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 1);
            if (n == 0 || std::chrono::steady_clock::now() > end)
                _exit(102);
            if (holding && !pending && fcntl(fd, F_GETLEASE) == F_UNLCK) {
                pending = true;
                if (!WaitAsleep(run))
                    _exit(103);
                if (++breaks == 1 && write(told, "B", 1) != 1)
                    _exit(104);
                if (letsGo) {
                    fcntl(fd, F_SETLEASE, F_UNLCK);
                    holding = pending = false;
                }
            }
            if (letsGo && !holding)
                holding = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// A file the run writes in place (nobody's own, in a directory it cannot
// write) that the stop test and the lease test share: d/out.txt holding "old",
// and a TMPDIR nobody may write.
struct LeasedOutput {
    std::string m_Dir, m_Tmp, m_Out;
    ino_t m_Ino = 0;
};

void MakeLeasedOutput(const Scratch &s, LeasedOutput *o)
{
    o->m_Dir = s.m_Dir + "/d";
    o->m_Tmp = s.m_Dir + "/tmp";
    o->m_Out = o->m_Dir + "/out.txt";
    ASSERT_EQ(mkdir(o->m_Dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(o->m_Tmp.c_str(), 0777), 0);
    ASSERT_EQ(chmod(o->m_Tmp.c_str(), 0777), 0);
    Spill(o->m_Out, "old\n");
    ASSERT_EQ(chown(o->m_Out.c_str(), NOBODY, NOBODY), 0);
    struct stat st;
    ASSERT_EQ(stat(o->m_Out.c_str(), &st), 0);
    o->m_Ino = st.st_ino;
}

pid_t StartIntoLeasedOutput(const Scratch &s, const LeasedOutput &o, bool noProc = false)
{
    Launch launch;
    launch.m_TmpDir = o.m_Tmp;
    launch.m_AsNobody = true;
    launch.m_NoProc = noProc;
    return Start({"-a", DATA + "/three.fa", o.m_Out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr", launch);
}

// Another process (Samba, an NFS server) holds a lease on the file to be
// written in place. The run's open starts the kernel breaking it and waits;
// the holder, told so, lets go once the run waits, and at once tries to take
// a new lease, again and again until the run has ended. The run holds the file
// open for writing while it waits, so every new lease is refused until its
// copy is done: the holder sees one break, and the run goes on: status 0, the
// new content in the same inode. So too where the run sees no /proc, which
// cannot reopen the file found under the name: the name itself is opened.
TEST(GapdistOutputs, LeaseOnTheOldFileIsWaitedOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    for (const bool noProc : {false, true}) {
        SCOPED_TRACE(noProc ? "without /proc" : "with /proc");
#if defined(__SANITIZE_ADDRESS__)
        if (noProc)
            GTEST_SKIP() << "the sanitizers read /proc";
#endif
        Scratch s;
        LeasedOutput o;
        ASSERT_NO_FATAL_FAILURE(MakeLeasedOutput(s, &o));
        LeaseHolder holder(o.m_Out, true);
        if (!holder.m_Holds)
            GTEST_SKIP() << "F_SETLEASE refused here";
        const pid_t pid = StartIntoLeasedOutput(s, o, noProc);
        holder.Watch(pid);
        const int status = Wait(pid);
        const int breaks = holder.Stop();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (noProc && WEXITSTATUS(status) == 125)
            GTEST_SKIP() << "mount namespaces refused here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
        EXPECT_EQ(Slurp(o.m_Out), Slurp(DATA + "/three_all.txt"));
        struct stat after;
        ASSERT_EQ(stat(o.m_Out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, o.m_Ino);
        EXPECT_EQ(breaks, 1) << "breaks the holder saw";
        EXPECT_EQ(List(o.m_Dir), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(List(o.m_Tmp), std::vector<std::string>());
    }
}

// A stop signal ends a run that waits for a lease at once, with nothing
// replaced and no temporary file left: the holder, which never lets go, still
// has its lease once the run has ended, which the system would have broken
// after lease-break-time.
TEST(GapdistOutputs, StopSignalEndsTheWaitForALease)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    if (atoi(Slurp("/proc/sys/fs/lease-break-time").c_str()) < 10)
        GTEST_SKIP() << "the system breaks leases in under 10 s here";
    Scratch s;
    LeasedOutput o;
    ASSERT_NO_FATAL_FAILURE(MakeLeasedOutput(s, &o));
    LeaseHolder holder(o.m_Out, false);
    if (!holder.m_Holds)
        GTEST_SKIP() << "F_SETLEASE refused here";
    const pid_t pid = StartIntoLeasedOutput(s, o);
    holder.Watch(pid);
    EXPECT_EQ(holder.Told(), 'B') << "the run never waited for the lease";
    kill(pid, SIGTERM);
    const int status = Wait(pid);
    EXPECT_EQ(holder.Stop(), 0) << "the system broke the lease before the run ended";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(Slurp(o.m_Out), "old\n");
    struct stat after;
    ASSERT_EQ(stat(o.m_Out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, o.m_Ino);
    EXPECT_EQ(List(o.m_Dir), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(List(o.m_Tmp), std::vector<std::string>());
}

// Outputs whose names are near the longest a file may have: their hidden
// names keep only the first 200 bytes of the name, so new outputs and old
// ones are put in place alike, with no hidden name left behind.
TEST(GapdistOutputs, LongNamesCommitted)
{
    const struct {
        size_t m_Length;
        bool m_Existed;
    } cases[] = {{200, false}, {201, false}, {250, false}, {255, false}, {250, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.m_Length) + (c.m_Existed ? " bytes, old files" : " bytes, new files"));
        Scratch s;
        const std::string dir = s.m_Dir + "/d";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string outName = std::string(c.m_Length - 4, 'o') + ".txt";
        const std::string rowsName = std::string(c.m_Length - 3, 'r') + ".fa";
        const std::string out = dir + "/" + outName, rows = dir + "/" + rowsName;
        if (c.m_Existed) {
            Spill(out, "old\n");
            Spill(rows, ">old\nAC\n");
        }
        const int status = Wait(Start({"-d", rows, DATA + "/ex.fa", DATA + "/pairs.txt", out},
                                      s.m_Dir + "/stdout", s.m_Dir + "/stderr"));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
        EXPECT_EQ(Slurp(out), Slurp(DATA + "/ex_dist.txt"));
        EXPECT_EQ(Slurp(rows), Slurp(DATA + "/ex_rows.fa"));
        EXPECT_EQ(List(dir), (std::vector<std::string>{outName, rowsName}));
    }
}

// An append-only output (the rename and the rewrite would both be refused) is
// refused before any work, as a read-only one is.
TEST(GapdistOutputs, AppendOnlyOutputRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for chattr";
    for (const bool align : {false, true}) {
        SCOPED_TRACE(align ? "-d" : "output");
        Scratch s;
        const std::string locked = s.m_Dir + "/locked.txt", other = s.m_Dir + "/other.txt";
        Spill(locked, "old\n");
        Spill(other, "other old\n");
        if (std::system(("chattr +a '" + locked + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "chattr +a refused here";
        std::vector<std::string> args = {"-v", "-a", "-d", align ? locked : other, DATA + "/three.fa",
                                         align ? other : locked};
        const int status = Wait(Start(args, s.m_Dir + "/stdout", s.m_Dir + "/stderr"));
        std::system(("chattr -a '" + locked + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(Slurp(s.m_Dir + "/stdout"), "");
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"),
                  align ? "FASTA Create File Failed\ngapdist: cannot create alignment file '" + locked +
                              "': Operation not permitted\n"
                        : "Create Output File Error\ngapdist: cannot create output file '" + locked +
                              "': Operation not permitted\n");
        EXPECT_EQ(Slurp(locked), "old\n");
        EXPECT_EQ(Slurp(other), "other old\n");
    }
}

// In an append-only directory a name once made stays for good: new outputs
// are linked straight to their names at the commit, old ones copied in place.
// The run succeeds and leaves no hidden temporary name.
TEST(GapdistOutputs, AppendOnlyDirectoryLeavesNoHiddenName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for chattr";
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "old outputs" : "new outputs");
        Scratch s;
        const std::string dir = s.m_Dir + "/d", out = dir + "/out.txt", rows = dir + "/rows.fa";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (existed) {
            Spill(out, "old\n");
            Spill(rows, ">old\nAC\n");
        }
        struct stat before = {};
        stat(out.c_str(), &before);
        struct Unlock {
            std::string m_Dir;
            ~Unlock() { std::system(("chattr -a '" + m_Dir + "' 2>/dev/null").c_str()); }
        } unlock{dir};
        if (std::system(("chattr +a '" + dir + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "chattr +a refused here";
        const int status = Wait(Start({"-d", rows, DATA + "/ex.fa", DATA + "/pairs.txt", out},
                                      s.m_Dir + "/stdout", s.m_Dir + "/stderr"));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
        EXPECT_EQ(Slurp(out), Slurp(DATA + "/ex_dist.txt"));
        EXPECT_EQ(Slurp(rows), Slurp(DATA + "/ex_rows.fa"));
        EXPECT_EQ(List(dir), (std::vector<std::string>{"out.txt", "rows.fa"}));
        if (existed) {
            struct stat after;
            ASSERT_EQ(stat(out.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
}

// --- permissions ---

// An ACL as the system.posix_acl_* attributes hold it: version 2, then
// {tag, permissions, id} entries, little-endian.
std::string Acl(const std::vector<std::array<unsigned, 3>> &entries)
{
    std::string bytes = {2, 0, 0, 0};
    for (const auto &e : entries) {
        const unsigned char entry[8] = {
            static_cast<unsigned char>(e[0]), static_cast<unsigned char>(e[0] >> 8),
            static_cast<unsigned char>(e[1]), static_cast<unsigned char>(e[1] >> 8),
            static_cast<unsigned char>(e[2]), static_cast<unsigned char>(e[2] >> 8),
            static_cast<unsigned char>(e[2] >> 16), static_cast<unsigned char>(e[2] >> 24)};
        bytes.append(reinterpret_cast<const char *>(entry), 8);
    }
    return bytes;
}

const unsigned USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20;
const unsigned NO_ID = 0xffffffffu;

// The attribute's value, or "none".
std::string Attribute(const std::string &path, const char *name)
{
    char buf[1024];
    const ssize_t n = getxattr(path.c_str(), name, buf, sizeof(buf));
    return n < 0 ? std::string("none") : std::string(buf, static_cast<size_t>(n));
}

// A new output gets the mode and ACL that creating a file there gives: its
// directory's default ACL rules, not the umask.
TEST(GapdistOutputs, NewOutputAsTheDirectoryGivesIt)
{
    const std::vector<std::pair<const char *, std::string>> defaults = {
        {"private", Acl({{USER_OBJ, 6, NO_ID}, {GROUP_OBJ, 4, NO_ID}, {OTHER, 0, NO_ID}})},
        {"named user", Acl({{USER_OBJ, 7, NO_ID}, {USER, 6, NOBODY}, {GROUP_OBJ, 4, NO_ID},
                            {MASK, 6, NO_ID}, {OTHER, 0, NO_ID}})},
    };
    for (const auto &d : defaults) {
        SCOPED_TRACE(d.first);
        Scratch s;
        const std::string priv = s.m_Dir + "/priv";
        ASSERT_EQ(mkdir(priv.c_str(), 0755), 0);
        if (setxattr(priv.c_str(), "system.posix_acl_default", d.second.data(), d.second.size(), 0) != 0)
            GTEST_SKIP() << "no ACLs here";
        const mode_t oldMask = umask(022);
        const int ref = open((priv + "/ref").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        const pid_t pid = Start({"-a", "-d", priv + "/rows.fa", DATA + "/three.fa", priv + "/new.txt"},
                                s.m_Dir + "/stdout", s.m_Dir + "/stderr");
        umask(oldMask);
        ASSERT_GE(ref, 0);
        close(ref);
        const int status = Wait(pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat want;
        ASSERT_EQ(stat((priv + "/ref").c_str(), &want), 0);
        for (const char *name : {"/new.txt", "/rows.fa"}) {
            struct stat got;
            ASSERT_EQ(stat((priv + name).c_str(), &got), 0);
            EXPECT_EQ(got.st_mode & 07777, want.st_mode & 07777) << name;
            EXPECT_EQ(Attribute(priv + name, "system.posix_acl_access"),
                      Attribute(priv + "/ref", "system.posix_acl_access"))
                << name;
        }
    }
}

// A replaced output keeps the old file's access ACL, and has none when the
// old one had none, whatever the directory's default ACL would give.
TEST(GapdistOutputs, ReplacedOutputKeepsItsAcl)
{
    const std::string oldAcl = Acl({{USER_OBJ, 6, NO_ID}, {USER, 4, NOBODY}, {GROUP_OBJ, 4, NO_ID},
                                    {MASK, 4, NO_ID}, {OTHER, 0, NO_ID}});
    const std::string dirDefault = Acl({{USER_OBJ, 6, NO_ID}, {USER, 6, NOBODY}, {GROUP_OBJ, 6, NO_ID},
                                        {MASK, 6, NO_ID}, {OTHER, 4, NO_ID}});
    for (const bool oldHasAcl : {true, false}) {
        SCOPED_TRACE(oldHasAcl ? "old ACL" : "no old ACL");
        Scratch s;
        const std::string dir = s.m_Dir + "/d", out = dir + "/acl.txt";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        Spill(out, "old\n");
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        if (setxattr(dir.c_str(), "system.posix_acl_default", dirDefault.data(), dirDefault.size(), 0) != 0 ||
            (oldHasAcl && setxattr(out.c_str(), "system.posix_acl_access", oldAcl.data(), oldAcl.size(), 0) != 0))
            GTEST_SKIP() << "no ACLs here";
        const std::string before = Attribute(out, "system.posix_acl_access");
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        const mode_t mode = st.st_mode & 07777;
        const int status = Wait(Start({"-a", DATA + "/three.fa", out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr"));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(out), Slurp(DATA + "/three_all.txt"));
        EXPECT_EQ(Attribute(out, "system.posix_acl_access"), oldHasAcl ? before : "none");
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// The mode bits and the access ACL ("none" without one) of a file.
std::string Permissions(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_mode & 07777) + " " + Attribute(path, "system.posix_acl_access");
}

enum class EndChange { MadePrivate, Removed, FifoPutThere };

// A replaced output gets the mode and ACL its old file has when the run ends,
// not those it had when the run began: a file made private during the run
// stays private; one removed, or replaced by a FIFO of mode 0666, is replaced
// by a file as new ones are made (0666 less the umask), even where the kernel
// gives an unnamed file no umask (the preloaded shim, where there is one).
TEST(GapdistOutputs, ModeAndAclFromTheEndOfTheRun)
{
    const struct {
        const char *m_Name;
        EndChange m_Change;
        const char *m_Shim;
    } cases[] = {
        {"made private", EndChange::MadePrivate, nullptr},
        {"removed", EndChange::Removed, nullptr},
        {"FIFO put there", EndChange::FifoPutThere, TMPFILE_SHIM_OR_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string out = s.m_Dir + "/out.txt", fifo = s.m_Dir + "/pairs";
        Spill(out, "old\n");
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const mode_t oldMask = umask(022);
        pid_t pid;
        {
            const Preload preload(c.m_Shim);
            pid = Start({"-v", DATA + "/three.fa", fifo, out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr");
        }
        umask(oldMask);
        const int fd = HoldAtPairs(fifo, pid, s.m_Dir + "/stdout");
        EXPECT_GE(fd, 0) << "the run was not held at its pairs";
        std::string expected = "420 none";
        if (c.m_Change == EndChange::Removed) {
            EXPECT_EQ(unlink(out.c_str()), 0);
        } else if (c.m_Change == EndChange::FifoPutThere) {
            const std::string other = s.m_Dir + "/other";
            EXPECT_EQ(mkfifo(other.c_str(), 0666), 0);
            EXPECT_EQ(chmod(other.c_str(), 0666), 0);
            EXPECT_EQ(rename(other.c_str(), out.c_str()), 0);
        } else {
            EXPECT_EQ(chmod(out.c_str(), 0600), 0);
            // Where the file system takes ACLs, one is added too.
            const std::string acl = Acl({{USER_OBJ, 6, NO_ID}, {USER, 4, NOBODY}, {GROUP_OBJ, 0, NO_ID},
                                         {MASK, 4, NO_ID}, {OTHER, 0, NO_ID}});
            (void)setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0);
            expected = Permissions(out);
        }
        if (fd >= 0)
            close(fd);
        const int status = Wait(pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(s.m_Dir + "/stderr"), "");
        EXPECT_EQ(Permissions(out), expected);
        struct stat st;
        EXPECT_TRUE(lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    }
}

// Where the kernel leaves an unnamed file's mode untouched by the umask, as
// older ones did on file systems without POSIX ACLs (the preloaded shim makes
// this one do so), a new output still gets 0666 less the umask.
TEST(GapdistOutputs, NewOutputGetsTheUmaskWhereTheKernelGivesNone)
{
#ifndef TMPFILE_SHIM
    GTEST_SKIP() << "no preload shim in this build";
#else
    Scratch s;
    const std::string out = s.m_Dir + "/new.txt";
    const mode_t oldMask = umask(022);
    pid_t pid;
    {
        const Preload preload(TMPFILE_SHIM);
        pid = Start({"-a", DATA + "/three.fa", out}, s.m_Dir + "/stdout", s.m_Dir + "/stderr");
    }
    umask(oldMask);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(out), Slurp(DATA + "/three_all.txt"));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
}

struct SetIdCase {
    const char *m_Name;
    mode_t m_Mode;
    bool m_OwnDirectory; // else root's, where the file is written in place
    gid_t m_Group;
    mode_t m_After;
};

// A second user's own set-ID file keeps its bits when replaced (they are set
// after the last write, which clears set-user-ID) and when written in place
// (set again after the copy), but loses both when the new file cannot have
// the old one's group.
TEST(GapdistOutputs, OwnSetIdFileKeepsItsBits)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const std::vector<SetIdCase> cases = {
        {"set-user-ID, replaced", 04755, true, NOBODY, 04755},
        {"both, replaced", 06750, true, NOBODY, 06750},
        {"set-user-ID, written in place", 04755, false, NOBODY, 04755},
        {"group the run cannot give", 04755, true, 0, 0755},
    };
    for (const SetIdCase &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string dir = s.m_Dir + "/mine", out = dir + "/out.txt";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (c.m_OwnDirectory) {
            ASSERT_EQ(chown(dir.c_str(), NOBODY, NOBODY), 0);
        }
        Spill(out, "old\n");
        ASSERT_EQ(chown(out.c_str(), NOBODY, c.m_Group), 0);
        ASSERT_EQ(chmod(out.c_str(), c.m_Mode), 0);
        Launch launch;
        launch.m_AsNobody = true;
        const int status = Wait(Start({"-a", DATA + "/three.fa", out}, s.m_Dir + "/stdout",
                                      s.m_Dir + "/stderr", launch));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(out), Slurp(DATA + "/three_all.txt"));
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.m_After);
        EXPECT_EQ(st.st_uid, NOBODY);
    }
}

} // namespace
