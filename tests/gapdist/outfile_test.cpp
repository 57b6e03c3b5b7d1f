// Outputs replaced only on success, with both kinds of temporary file: the
// unnamed one and the named one file systems without O_TMPFILE get. Each
// case runs in a child process, so its signal handlers, the signals blocked
// by the commit and the table of open outputs stay out of the test process.
#include "outfile.h"
#include "util.h"

#include <gtest/gtest.h>

#include "files.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU};

using gapdisttest::List;
using gapdisttest::Slurp;
using gapdisttest::Spill;

// Exit codes a child uses to tell what went wrong before its ending.
constexpr int CHILD_SETUP_FAILED = 90;
constexpr int CHILD_NO_TEMP_SEEN = 91;
constexpr int CHILD_SURVIVED = 92;
constexpr int CHILD_NO_CHATTR = 93;

// Runs body in a child with the stop signals at their defaults and no core
// dump; returns the raw wait status.
int InChild(const std::function<void()> &body)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : STOP_SIGNALS) {
            signal(sig, SIG_DFL);
            sigaddset(&set, sig);
        }
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class Scratch {
public:
    std::string m_Dir;
    Scratch()
    {
        char dirTemplate[] = "/tmp/gapdist_outfile_XXXXXX";
        if (mkdtemp(dirTemplate) != nullptr)
            m_Dir = dirTemplate;
    }
    ~Scratch() { std::system(("rm -rf '" + m_Dir + "'").c_str()); }
};

const std::string OLD = "old content\n";

// Opens an output over the old file and a new one, writes both past their
// stream buffers and, with named temporaries, checks that their names are
// there to be removed.
void OpenTwoAndWrite(const std::string &dir, bool unnamed, OutFile *old, OutFile *fresh)
{
    UseUnnamedTemporaries(unnamed);
    InstallStopSignalCleanup();
    if (!old->Open((dir + "/out.txt").c_str()) || !fresh->Open((dir + "/new.txt").c_str()))
        _exit(CHILD_SETUP_FAILED);
    const std::string line(100, 'x');
    for (int k = 0; k < 1000; ++k) {
        fprintf(old->m_File, "%s\n", line.c_str());
        fprintf(fresh->m_File, "%s\n", line.c_str());
    }
    const size_t expected = unnamed ? 1 : 3;
    if (List(dir).size() != expected)
        _exit(CHILD_NO_TEMP_SEEN);
}

class GapdistOutFile : public testing::TestWithParam<bool> {
};

// A stop signal mid-run removes the temporary files and ends the process as
// Commits every closed output; false where one could not be put in place.
bool CommitAll()
{
    std::string failed;
    int err;
    return CommitOutputs(&failed, &err);
}

// that signal: the old file is as it was, and nothing else is left.
TEST_P(GapdistOutFile, StopSignalLeavesOldFile)
{
    const bool unnamed = GetParam();
    for (int sig : STOP_SIGNALS) {
        Scratch s;
        Spill(s.m_Dir + "/out.txt", OLD);
        const int status = InChild([&] {
            OutFile old, fresh;
            OpenTwoAndWrite(s.m_Dir, unnamed, &old, &fresh);
            raise(sig);
            _exit(CHILD_SURVIVED);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig) << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(List(s.m_Dir), std::vector<std::string>{"out.txt"}) << strsignal(sig);
        EXPECT_EQ(Slurp(s.m_Dir + "/out.txt"), OLD);
    }
}

// Die removes them too, also after the outputs were closed.
TEST_P(GapdistOutFile, DieLeavesOldFile)
{
    const bool unnamed = GetParam();
    for (const bool closed : {false, true}) {
        Scratch s;
        Spill(s.m_Dir + "/out.txt", OLD);
        const int status = InChild([&] {
            OutFile old, fresh;
            OpenTwoAndWrite(s.m_Dir, unnamed, &old, &fresh);
            if (closed && (!old.Close() || !fresh.Close()))
                _exit(CHILD_SETUP_FAILED);
            Die("stop");
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(List(s.m_Dir), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(Slurp(s.m_Dir + "/out.txt"), OLD);
    }
}

// An output dropped without being closed takes its temporary file with it.
TEST_P(GapdistOutFile, UnclosedOutputIsDropped)
{
    const bool unnamed = GetParam();
    Scratch s;
    Spill(s.m_Dir + "/out.txt", OLD);
    const int status = InChild([&] {
        {
            OutFile old, fresh;
            OpenTwoAndWrite(s.m_Dir, unnamed, &old, &fresh);
        }
        std::string failed;
        int err;
        if (!CommitOutputs(&failed, &err))
            _exit(CHILD_SETUP_FAILED);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(List(s.m_Dir), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(Slurp(s.m_Dir + "/out.txt"), OLD);
}

// The commit puts both files in place, the old one's mode kept (the set-group-ID
// bit too, the owner being the same) and the new one's from the umask. From the
// commit on the stop signals are held: the process still ends with status 0.
TEST_P(GapdistOutFile, CommitReplacesAndHoldsSignals)
{
    const bool unnamed = GetParam();
    Scratch s;
    const std::string out = s.m_Dir + "/out.txt";
    Spill(out, OLD);
    ASSERT_EQ(chmod(out.c_str(), 02640), 0);
    struct stat before;
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    const int status = InChild([&] {
        umask(026);
        OutFile old, fresh;
        OpenTwoAndWrite(s.m_Dir, unnamed, &old, &fresh);
        std::string failed;
        int err;
        if (!old.Close() || !fresh.Close() || !CommitOutputs(&failed, &err))
            _exit(CHILD_SETUP_FAILED);
        raise(SIGTERM);
        raise(SIGINT);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(List(s.m_Dir), (std::vector<std::string>{"new.txt", "out.txt"}));
    std::string expected;
    for (int k = 0; k < 1000; ++k)
        expected += std::string(100, 'x') + "\n";
    EXPECT_EQ(Slurp(out), expected);
    EXPECT_EQ(Slurp(s.m_Dir + "/new.txt"), expected);
    struct stat after, fresh;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    ASSERT_EQ(stat((s.m_Dir + "/new.txt").c_str(), &fresh), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 02640u);
    EXPECT_EQ(fresh.st_mode & 07777, 0640u);
}

// An ACL as the system.posix_acl_* attributes hold it: version 2, then
// {tag, permissions, id} entries, little-endian.
std::string Acl(const std::vector<std::vector<unsigned>> &entries)
{
    std::string bytes = {2, 0, 0, 0};
    for (const auto &e : entries)
        for (const unsigned v : {e[0] | e[1] << 16, e[2]})
            for (int k = 0; k < 4; ++k)
                bytes.push_back(static_cast<char>(v >> (8 * k)));
    return bytes;
}

const unsigned USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20;
const unsigned NO_ID = 0xffffffffu, NOBODY = 65534;

// The mode bits and the access ACL ("none" without one) of a file.
std::string Permissions(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return "missing";
    char buf[1024];
    const ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof(buf));
    return std::to_string(st.st_mode & 07777) + " " +
           (n < 0 ? std::string("none") : std::string(buf, static_cast<size_t>(n)));
}

// With either kind of temporary file, a new output has the mode and ACL that a
// plain create with mode 0666 gives in its directory (a default ACL there
// rules, not the umask), and a replaced one the old file's mode and access ACL
// (none when it had none, whatever the directory's default would give).
TEST_P(GapdistOutFile, PermissionsAsTheDirectoryAndTheOldFileGive)
{
    const bool unnamed = GetParam();
    const std::string oldAcl = Acl({{USER_OBJ, 6, NO_ID}, {USER, 4, NOBODY}, {GROUP_OBJ, 0, NO_ID},
                                    {MASK, 4, NO_ID}, {OTHER, 0, NO_ID}});
    const std::vector<std::pair<const char *, std::string>> defaults = {
        {"no default ACL", ""},
        {"private", Acl({{USER_OBJ, 6, NO_ID}, {GROUP_OBJ, 4, NO_ID}, {OTHER, 0, NO_ID}})},
        {"named user", Acl({{USER_OBJ, 7, NO_ID}, {USER, 6, NOBODY}, {GROUP_OBJ, 4, NO_ID},
                            {MASK, 7, NO_ID}, {OTHER, 1, NO_ID}})},
    };
    for (const auto &d : defaults) {
        SCOPED_TRACE(d.first);
        Scratch s;
        const std::string plain = s.m_Dir + "/plain.txt", withAcl = s.m_Dir + "/acl.txt";
        Spill(plain, OLD);
        Spill(withAcl, OLD);
        ASSERT_EQ(chmod(plain.c_str(), 0604), 0);
        if (setxattr(withAcl.c_str(), "system.posix_acl_access", oldAcl.data(), oldAcl.size(), 0) != 0 ||
            (!d.second.empty() &&
             setxattr(s.m_Dir.c_str(), "system.posix_acl_default", d.second.data(), d.second.size(), 0) != 0))
            GTEST_SKIP() << "no ACLs here";
        const std::string plainBefore = Permissions(plain), aclBefore = Permissions(withAcl);
        const int status = InChild([&] {
            umask(027);
            const int ref = open((s.m_Dir + "/ref").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            UseUnnamedTemporaries(unnamed);
            OutFile fresh, old1, old2;
            std::string failed;
            int err;
            if (ref < 0 || !fresh.Open((s.m_Dir + "/new.txt").c_str()) || !old1.Open(plain.c_str()) ||
                !old2.Open(withAcl.c_str()) || !fresh.Close() || !old1.Close() || !old2.Close() ||
                !CommitOutputs(&failed, &err))
                _exit(CHILD_SETUP_FAILED);
        });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Permissions(s.m_Dir + "/new.txt"), Permissions(s.m_Dir + "/ref"));
        EXPECT_EQ(Permissions(plain), plainBefore);
        EXPECT_EQ(Permissions(withAcl), aclBefore);
        EXPECT_EQ(List(s.m_Dir), (std::vector<std::string>{"acl.txt", "new.txt", "plain.txt", "ref"}));
    }
}

// The second output's directory is made unwritable after the outputs are
// closed. A new file cannot be put there: the commit fails before the first
// output is replaced, leaving both directories as they were. An old file there
// is rewritten in place instead, keeping its inode. Root passes every mode
// check, so as root the child runs as nobody, in directories it owns.
TEST_P(GapdistOutFile, UnwritableDirectoryFoundBeforeAnyRename)
{
    const bool unnamed = GetParam();
    const bool root = geteuid() == 0;
    for (const bool secondExists : {false, true}) {
        SCOPED_TRACE(secondExists ? "old second" : "new second");
        Scratch s;
        const std::string a = s.m_Dir + "/a", b = s.m_Dir + "/b";
        const std::string first = a + "/first.txt", second = b + "/second.txt";
        ASSERT_EQ(chmod(s.m_Dir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
        Spill(first, OLD);
        if (secondExists)
            Spill(second, OLD);
        for (const std::string &path : {a, b, first, second})
            if (root && access(path.c_str(), F_OK) == 0) {
                ASSERT_EQ(chown(path.c_str(), NOBODY, NOBODY), 0);
            }
        struct stat before;
        const bool hadSecond = stat(second.c_str(), &before) == 0;
        const int status = InChild([&] {
            if (root && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
                _exit(CHILD_SETUP_FAILED);
            UseUnnamedTemporaries(unnamed);
            OutFile one, two;
            if (!one.Open(first.c_str()) || !two.Open(second.c_str()) ||
                fputs("new\n", one.m_File) < 0 || fputs("new\n", two.m_File) < 0 || !one.Close() ||
                !two.Close() || chmod(b.c_str(), 0555) != 0)
                _exit(CHILD_SETUP_FAILED);
            std::string failed;
            int err = 0;
            const bool ok = CommitOutputs(&failed, &err);
            chmod(b.c_str(), 0755);
            RemoveTemporaryOutputs(); // as Die does
            if (ok)
                _exit(0);
            _exit(failed == second && err == EACCES ? 1 : CHILD_SURVIVED);
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), secondExists ? 0 : 1);
        EXPECT_EQ(Slurp(first), secondExists ? "new\n" : OLD);
        EXPECT_EQ(List(a), std::vector<std::string>{"first.txt"});
        // A named temporary file in a directory made unwritable cannot be
        // removed after its content was copied in place.
        if (unnamed || !secondExists) {
            EXPECT_EQ(List(b), secondExists ? std::vector<std::string>{"second.txt"}
                                            : std::vector<std::string>());
        }
        if (hadSecond) {
            struct stat after;
            ASSERT_EQ(stat(second.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(Slurp(second), "new\n");
        }
    }
}

// A final name of 255 bytes, the most a name may have, new or old: the hidden
// name keeps only its first 200 bytes, so it can be made, and the commit puts
// the file in place with nothing left beside it.
TEST_P(GapdistOutFile, LongNameGetsACutHiddenName)
{
    const bool unnamed = GetParam();
    const std::string name = std::string(251, 'n') + ".txt";
    const std::string hidden = "." + name.substr(0, 200) + ".tmp-";
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "old file" : "new file");
        Scratch s;
        const std::string out = s.m_Dir + "/" + name;
        if (existed)
            Spill(out, OLD);
        const int status = InChild([&] {
            UseUnnamedTemporaries(unnamed);
            OutFile file;
            if (!file.Open(out.c_str()) || fputs("new\n", file.m_File) < 0 || !file.Close())
                _exit(CHILD_SETUP_FAILED);
            const std::vector<std::string> names = List(s.m_Dir);
            const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string &n) {
                return n.size() == hidden.size() + 6 && n.compare(0, hidden.size(), hidden) == 0;
            });
            if (!unnamed && !seen)
                _exit(CHILD_NO_TEMP_SEEN);
            if (!CommitAll())
                _exit(CHILD_SURVIVED);
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Slurp(out), "new\n");
        EXPECT_EQ(List(s.m_Dir), std::vector<std::string>{name});
    }
}

// An old file replaced by a FIFO of mode 0666 before the commit: the new
// regular file takes the name with the mode a new file gets there (0666 less
// the umask), neither the FIFO's nor a named temporary file's 0600.
TEST_P(GapdistOutFile, OldFileTurnedFifoGetsANewFilesMode)
{
    const bool unnamed = GetParam();
    Scratch s;
    const std::string out = s.m_Dir + "/out.txt", fifo = s.m_Dir + "/fifo";
    Spill(out, OLD);
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const int status = InChild([&] {
        umask(022);
        UseUnnamedTemporaries(unnamed);
        OutFile file;
        if (!file.Open(out.c_str()) || fputs("new\n", file.m_File) < 0 || !file.Close() ||
            mkfifo(fifo.c_str(), 0666) != 0 || chmod(fifo.c_str(), 0666) != 0 ||
            rename(fifo.c_str(), out.c_str()) != 0)
            _exit(CHILD_SETUP_FAILED);
        if (!CommitAll())
            _exit(CHILD_SURVIVED);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Slurp(out), "new\n");
    EXPECT_EQ(List(s.m_Dir), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, GapdistOutFile, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Unnamed" : "Named");
                         });

struct LockCase {
    const char *m_Name;
    bool m_Existed;       // else the output is a new name
    bool m_LockBeforeOpen; // else its directory is made append-only after Close
    int m_Exit;           // the child's: 0 committed, 10 refused at Open, 11 stranded
    std::string m_After;  // the output's content then ("" for none)
};

// Named temporary files (no O_TMPFILE) and an append-only directory, where a
// name once made stays for good. Made so before Open, no hidden name is made
// there: an old file gets its content from a temporary file elsewhere, a new
// one is refused. Made so after the temporary file was named, the commit is
// refused, naming the file left behind.
TEST(GapdistOutFileLocks, AppendOnlyDirectoryGetsNoHiddenName)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for chattr";
    const std::vector<LockCase> cases = {
        {"old file, locked before Open", true, true, 0, "new\n"},
        {"new file, locked before Open", false, true, 10, ""},
        {"old file, locked after Close", true, false, 11, OLD},
        {"new file, locked after Close", false, false, 11, ""},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.m_Name);
        Scratch s;
        const std::string dir = s.m_Dir + "/d", out = dir + "/out.txt";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (c.m_Existed)
            Spill(out, OLD);
        const std::string lock = "chattr +a '" + dir + "' 2>/dev/null";
        const int status = InChild([&] {
            UseUnnamedTemporaries(false);
            if (c.m_LockBeforeOpen && std::system(lock.c_str()) != 0)
                _exit(CHILD_NO_CHATTR);
            OutFile file;
            if (!file.Open(out.c_str()))
                _exit(file.m_Errno == EPERM ? 10 : CHILD_SURVIVED);
            if (fputs("new\n", file.m_File) < 0 || !file.Close())
                _exit(CHILD_SETUP_FAILED);
            if (!c.m_LockBeforeOpen && std::system(lock.c_str()) != 0)
                _exit(CHILD_NO_CHATTR);
            std::string failed, temp;
            int err = 0;
            if (CommitOutputs(&failed, &err, &temp))
                _exit(0);
            const bool named = temp.compare(0, dir.size() + 14, dir + "/.out.txt.tmp-") == 0 &&
                               access(temp.c_str(), F_OK) == 0;
            _exit(err == OUTPUT_STRANDED && failed == out && named ? 11 : CHILD_SURVIVED);
        });
        std::system(("chattr -a '" + dir + "' 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == CHILD_NO_CHATTR)
            GTEST_SKIP() << "chattr +a refused here";
        EXPECT_EQ(WEXITSTATUS(status), c.m_Exit);
        EXPECT_EQ(Slurp(out), c.m_After);
        const std::vector<std::string> names = List(dir);
        EXPECT_EQ(names.size(), (c.m_Existed ? 1u : 0u) + (c.m_Exit == 11 ? 1u : 0u));
    }
}

// The mount point is the fifth field of a mount table line, with blanks and
// backslashes written as octal escapes; no other field counts.
TEST(GapdistMountInfo, FindsTheMountPointField)
{
    const std::string table = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                              "35 22 0:31 /host.txt /data/out\\040file.txt rw - tmpfs tmpfs rw\n"
                              "36 22 0:32 / /back\\134slash rw - tmpfs tmpfs rw\n"
                              "too short\n"
                              "37 22 0:33 /data/plain /elsewhere rw - tmpfs tmpfs rw";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/", true},           {"/data/out file.txt", true}, {"/back\\slash", true},
        {"/elsewhere", true},  {"/data/out\\040file.txt", false}, {"/data/plain", false},
        {"/host.txt", false},  {"/data", false},             {"short", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MountInfoHasMountPoint(table, c.first), c.second) << c.first;
}

// A stop signal ignored when the program started stays ignored.
TEST(GapdistOutFileSignals, IgnoredSignalStaysIgnored)
{
    const int status = InChild([] {
        signal(SIGHUP, SIG_IGN);
        InstallStopSignalCleanup();
        raise(SIGHUP);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What is not a regular file is written directly and never replaced.
TEST(GapdistOutFileSignals, DeviceWrittenDirectly)
{
    const int status = InChild([] {
        OutFile out;
        std::string failed;
        int err;
        if (!out.Open("/dev/null") || fputs("x\n", out.m_File) < 0 || !out.Close() ||
            !CommitOutputs(&failed, &err))
            _exit(CHILD_SETUP_FAILED);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

} // namespace
