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

INSTANTIATE_TEST_SUITE_P(Temporaries, GapdistOutFile, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Unnamed" : "Named");
                         });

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
