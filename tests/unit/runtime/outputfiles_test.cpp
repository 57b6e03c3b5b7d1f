// Staged outputs: a file is replaced only when the run commits, a failure or a stop
// signal leaves every file as it was and no temporary file behind, a later read of an
// output sees what was written, links and standard streams are written through, and
// closed standard descriptors are filled before anything is opened.

#include "runtime/discardlist.h"
#include "runtime/filefacts.h"
#include "runtime/inplacecopy.h"
#include "runtime/myutils.h"
#include "runtime/outputfiles.h"
#include "runtime/outputnames.h"
#include "runtime/scratchfiles.h"
#include "test_helpers.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;
using testing::KilledBySignal;
using vxtest::DirEntries;
using vxtest::FreshDir;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

void WriteText(FILE *f, const std::string &Text)
{
	WriteStdioFile(f, Text.data(), unsigned(Text.size()));
}

class OutputFilesTest : public testing::Test
{
protected:
	void SetUp() override { StageOutputs(true); }
	void TearDown() override { StageOutputs(false); }
};

TEST_F(OutputFilesTest, FileReplacedOnlyWhenTheRunCommits)
{
	const std::string Dir = FreshDir("out_commit");
	const std::string Old = Dir + "/old.txt";
	const std::string New = Dir + "/new.txt";
	WriteFileText(Old, "before\n");
	ASSERT_EQ(chmod(Old.c_str(), 0640), 0);

	FILE *f = CreateStdioFile(Old);
	WriteText(f, "after\n");
	CloseStdioFile(f);
	FILE *g = CreateStdioFile(New);
	WriteText(g, "made\n");
	// Left open: the commit closes it.
	FlushStdioFile(g);

	EXPECT_EQ(ReadFileText(Old), "before\n");
	// Before the commit the new output has no name (its temporary file has none, or a
	// hidden one).
	const std::vector<std::string> Before = DirEntries(Dir);
	EXPECT_EQ(std::count(Before.begin(), Before.end(), "new.txt"), 0);
	// A later step of the run reads what it wrote, by the output's name.
	FILE *r = OpenStdioFile(Old);
	std::string Line;
	EXPECT_TRUE(ReadLineStdioFile(r, Line));
	EXPECT_EQ(Line, "after");
	CloseStdioFile(r);
	int64_t Size = 0;
	unsigned char *All = ReadAllStdioFile(New, Size);
	EXPECT_EQ(std::string((const char *) All, size_t(Size)), "made\n");
	myfree(All);

	CommitOutputs();
	EXPECT_EQ(ReadFileText(Old), "after\n");
	EXPECT_EQ(ReadFileText(New), "made\n");
	EXPECT_EQ(DirEntries(Dir), (std::vector<std::string>{ "new.txt", "old.txt" }));
	struct stat st;
	ASSERT_EQ(stat(Old.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Two levels of one whole percentage write one file in turn: the later one is what
// stays.
TEST_F(OutputFilesTest, OneOutputWrittenTwiceKeepsTheLater)
{
	const std::string Dir = FreshDir("out_twice");
	const std::string Path = Dir + "/s.fa";
	for (const char *Text : { "first and longer\n", "second\n" })
	{
		FILE *f = CreateStdioFile(Path);
		WriteText(f, Text);
		CloseStdioFile(f);
	}
	CommitOutputs();
	EXPECT_EQ(ReadFileText(Path), "second\n");
	EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{ "s.fa" });
}

// A name that is a link (even to a file not made yet) replaces the link's target, and
// the link stays a link.
TEST_F(OutputFilesTest, LinkReplacesItsTarget)
{
	const std::string Dir = FreshDir("out_link");
	ASSERT_EQ(mkdir((Dir + "/sub").c_str(), 0777), 0);
	ASSERT_EQ(symlink("sub/t.txt", (Dir + "/l.txt").c_str()), 0);
	FILE *f = CreateStdioFile(Dir + "/l.txt");
	WriteText(f, "through the link\n");
	CloseStdioFile(f);
	CommitOutputs();
	struct stat st;
	ASSERT_EQ(lstat((Dir + "/l.txt").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(ReadFileText(Dir + "/sub/t.txt"), "through the link\n");
	EXPECT_EQ(CanonicalOutputName(Dir + "/l.txt"), CanonicalOutputName(Dir + "/sub/./t.txt"));
}

// Die, with outputs open and closed, new and replacing: every old file as it was,
// nothing new, no temporary file; the scratch files go too.
TEST_F(OutputFilesTest, DieLeavesEveryFileAsItWas)
{
	const std::string Dir = FreshDir("out_die");
	WriteFileText(Dir + "/old.txt", "before\n");
	EXPECT_EXIT(
	  {
		FILE *a = CreateStdioFile(Dir + "/old.txt");
		WriteText(a, "cut");
		FILE *b = CreateStdioFile(Dir + "/new.txt");
		WriteText(b, "whole\n");
		CloseStdioFile(b);
		close(CreateScratchFd(Dir + "/split.0.tmp"));
		Die("stop");
	  }, ExitedWithCode(1), vxtest::FatalMessage("stop"));
	EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{ "old.txt" });
	EXPECT_EQ(ReadFileText(Dir + "/old.txt"), "before\n");
}

// Every step that can fail is taken before the first rename: after CloseOutputs each
// new file has a hidden name that a failure still removes, and an output that cannot
// be put in place (its name now a directory) fails the run there, so the output made
// before it is not replaced either.
TEST_F(OutputFilesTest, FailureAfterCloseOutputsReplacesNothing)
{
	const std::string Dir = FreshDir("out_close");
	WriteFileText(Dir + "/a.txt", "old a\n");
	WriteFileText(Dir + "/b.txt", "old b\n");
	for (bool BecomesDir : { false, true })
	{
		EXPECT_EXIT(
		  {
			FILE *a = CreateStdioFile(Dir + "/a.txt");
			WriteText(a, "new a\n");
			FILE *n = CreateStdioFile(Dir + "/new.txt");
			WriteText(n, "new\n");
			FILE *b = CreateStdioFile(Dir + "/b.txt");
			WriteText(b, "new b\n");
			if (BecomesDir && (unlink((Dir + "/b.txt").c_str()) != 0 || mkdir((Dir + "/b.txt").c_str(), 0755) != 0))
				_exit(2);
			CloseOutputs();
			Die("stop");
		  }, ExitedWithCode(1), vxtest::FatalMessage(BecomesDir ?
		    "Cannot create " + Dir + "/b.txt, errno=21 Is a directory" : std::string("stop")));
		EXPECT_EQ(ReadFileText(Dir + "/a.txt"), "old a\n") << BecomesDir;
		EXPECT_EQ(DirEntries(Dir), (std::vector<std::string>{ "a.txt", "b.txt" })) << BecomesDir;
	}
}

// Opens Path to be written in place as the run's close does, with room for a megabyte
// past its end made sure of; the descriptor, or -1.
int OpenWithRoom(const std::string &Path)
{
	struct stat st;
	if (stat(Path.c_str(), &st) != 0)
		return -1;
	InPlaceTarget t;
	t.Name = Path;
	t.Final = Path;
	t.HadFinal = true;
	t.Dev = st.st_dev;
	t.Ino = st.st_ino;
	return OpenInPlace(t, 1 << 20) == 0 ? t.Fd : -1;
}

// Gives Path a modification time of the past, which no clock's grain can match.
void SetPastTime(const std::string &Path)
{
	const struct timespec Times[2] = { { 0, UTIME_OMIT }, { 1000000000, 123456789 } };
	ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
}

// Whether Path has the modification time of Before.
bool SameTime(const std::string &Path, const struct stat &Before)
{
	struct stat Now;
	return stat(Path.c_str(), &Now) == 0 && Now.st_mtim.tv_sec == Before.st_mtim.tv_sec &&
	  Now.st_mtim.tv_nsec == Before.st_mtim.tv_nsec;
}

// Sets another writer's modification time on fd, which no clock's grain can match.
bool GiveTheirTime(int fd)
{
	const struct timespec Theirs[2] = { { 0, UTIME_OMIT }, { 1500000000, 7 } };
	return futimens(fd, Theirs) == 0;
}

// Room reserved past the end of an old file that the run means to write in place
// leaves its modification time as it was, and is given back by a failure: the old
// file is left as it was, blocks included.
TEST_F(OutputFilesTest, ReservedRoomGivenBackWhenTheRunFails)
{
	const std::string Dir = FreshDir("out_room");
	const std::string Old = Dir + "/old.txt";
	WriteFileText(Old, "old\n");
	SetPastTime(Old);
	struct stat Before;
	ASSERT_EQ(stat(Old.c_str(), &Before), 0);
	EXPECT_EXIT(
	  {
		if (OpenWithRoom(Old) < 0)
			_exit(2);
		if (!SameTime(Old, Before))
			_exit(3);
		Die("stop");
	  }, ExitedWithCode(1), vxtest::FatalMessage("stop"));
	struct stat After;
	ASSERT_EQ(stat(Old.c_str(), &After), 0);
	EXPECT_EQ(ReadFileText(Old), "old\n");
	EXPECT_EQ(After.st_blocks, Before.st_blocks);
	EXPECT_TRUE(SameTime(Old, Before));
}

// A file that another process changed after the room was reserved is left as that
// process left it: its bytes, its size and its modification time, never cut back to
// the size the run saw nor given the run's old time, even where its size is the same.
TEST_F(OutputFilesTest, ReservedRoomLeftWhereAnotherWriterChangedTheFile)
{
	const std::string Dir = FreshDir("out_room_changed");
	const std::string Old = Dir + "/old.txt";
	const std::string OldText(4200, 'o');
	const struct { const char *Name; std::function<void()> Change; std::string Left; } Cases[] =
	{
		{ "line appended", [&] { std::ofstream(Old, std::ios::app) << "a line of another writer\n"; },
		  OldText + "a line of another writer\n" },
		{ "rewritten larger", [&] { WriteFileText(Old, std::string(9000, 'n')); }, std::string(9000, 'n') },
		{ "emptied, then 10 bytes", [&] { WriteFileText(Old, "0123456789"); }, "0123456789" },
		{ "rewritten at the same size", [&]
		  {
			const int fd = open(Old.c_str(), O_WRONLY);
			const std::string Text(4200, 's');
			if (fd < 0 || write(fd, Text.data(), Text.size()) != ssize_t(Text.size()))
				_exit(2);
			close(fd);
		  }, std::string(4200, 's') },
	};
	for (const auto &c : Cases)
	{
		WriteFileText(Old, OldText);
		SetPastTime(Old);
		EXPECT_EXIT(
		  {
			const int fd = OpenWithRoom(Old);
			if (fd < 0)
				_exit(2);
			c.Change();
			if (!GiveTheirTime(fd))
				_exit(2);
			Die("stop");
		  }, ExitedWithCode(1), vxtest::FatalMessage("stop")) << c.Name;
		struct stat After;
		ASSERT_EQ(stat(Old.c_str(), &After), 0);
		EXPECT_EQ(ReadFileText(Old), c.Left) << c.Name;
		EXPECT_EQ(After.st_mtim.tv_sec, 1500000000) << c.Name;
		EXPECT_EQ(After.st_mtim.tv_nsec, 7) << c.Name;
	}
}

// A file that another process holds open may be written by it at any moment: the run
// reserves nothing in it, so neither its modification time nor its blocks change, and
// a failure has nothing to give back.
TEST_F(OutputFilesTest, NothingReservedWhileAnotherProcessHasTheFileOpen)
{
	const std::string Dir = FreshDir("out_room_open");
	const std::string Old = Dir + "/old.txt";
	WriteFileText(Old, "old\n");
	SetPastTime(Old);
	struct stat Before;
	ASSERT_EQ(stat(Old.c_str(), &Before), 0);
	const int Other = open(Old.c_str(), O_RDONLY);
	ASSERT_GE(Other, 0);
	EXPECT_EXIT(
	  {
		if (OpenWithRoom(Old) < 0)
			_exit(2);
		struct stat Opened;
		if (stat(Old.c_str(), &Opened) != 0 || Opened.st_blocks != Before.st_blocks)
			_exit(3);
		if (!SameTime(Old, Before))
			_exit(4);
		Die("stop");
	  }, ExitedWithCode(1), vxtest::FatalMessage("stop"));
	close(Other);
	struct stat After;
	ASSERT_EQ(stat(Old.c_str(), &After), 0);
	EXPECT_EQ(ReadFileText(Old), "old\n");
	EXPECT_EQ(After.st_size, Before.st_size);
	EXPECT_EQ(After.st_blocks, Before.st_blocks);
	EXPECT_TRUE(SameTime(Old, Before));
}

// The facts a cache gave stay valid while it looks up more directories (the close
// holds one directory's facts while it looks at others).
TEST_F(OutputFilesTest, DirFactsStayValidAsTheCacheGrows)
{
	const std::string Dir = FreshDir("out_dirfacts");
	DirFactsCache Facts;
	const DirFacts &First = Facts.Get(Dir + "/");
	for (unsigned i = 0; i < 100; ++i)
	{
		const std::string Other = Dir + "/d" + std::to_string(i);
		ASSERT_EQ(mkdir(Other.c_str(), 0755), 0);
		EXPECT_EQ(Facts.Get(Other + "/").Dir, Other + "/");
	}
	EXPECT_EQ(First.Dir, Dir + "/");
	EXPECT_EQ(First.Err, 0);
	EXPECT_TRUE(S_ISDIR(First.Facts.St.st_mode));
	EXPECT_EQ(&Facts.Get(Dir + "/"), &First);
}

// The mount table read where statx does not tell a mount's root: the fifth field of a
// line is the mount point, with blanks, tabs, newlines and backslashes in octal.
TEST(OutputFilesMountInfo, FindsTheMountPointField)
{
	const std::string Info =
	  "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
	  "40 22 0:35 / /data/run rw - tmpfs tmpfs rw\n"
	  "41 40 8:1 /home/u/handed.b6 /data/run/out.b6 rw - ext4 /dev/sda1 rw\n"
	  "42 22 8:1 /x /data/my\\040dir/o\\134.px rw - ext4 /dev/sda1 rw\n";
	const struct { const char *Path; bool Listed; } Cases[] =
	{
		{ "/data/run/out.b6", true },
		{ "/data/run", true },
		{ "/data/my dir/o\\.px", true },
		{ "/data/run/o.px", false },
		{ "/home/u/handed.b6", false },
		{ "/data/my\\040dir/o\\134.px", false },
		{ "8:1", false },
	};
	for (const auto &c : Cases)
		EXPECT_EQ(MountInfoHasMountPoint(Info, c.Path), c.Listed) << c.Path;
	EXPECT_FALSE(MountInfoHasMountPoint("", "/"));
	EXPECT_FALSE(MountInfoHasMountPoint("22 1 8:1", "/"));
}

// Each stop signal removes the temporary files, writes its name to the log (which is
// written in place) and ends the process as the signal does.
TEST_F(OutputFilesTest, StopSignalRemovesTemporaryFilesAndTellsTheLog)
{
	const struct { int Sig; const char *Name; } Stops[] =
	  { { SIGINT, "SIGINT" }, { SIGTERM, "SIGTERM" }, { SIGHUP, "SIGHUP" }, { SIGPIPE, "SIGPIPE" } };
	for (const auto &Stop : Stops)
	{
		const std::string Dir = FreshDir("out_signal");
		WriteFileText(Dir + "/old.txt", "before\n");
		EXPECT_EXIT(
		  {
			signal(Stop.Sig, SIG_DFL);
			CatchStopSignals();
			SetLogFileName(Dir + "/run.log");
			Log("started\n");
			FILE *f = CreateStdioFile(Dir + "/old.txt");
			WriteText(f, "cut");
			FlushStdioFile(f);
			raise(Stop.Sig);
			_exit(0);
		  }, KilledBySignal(Stop.Sig), "");
		EXPECT_EQ(DirEntries(Dir), (std::vector<std::string>{ "old.txt", "run.log" })) << Stop.Name;
		EXPECT_EQ(ReadFileText(Dir + "/old.txt"), "before\n") << Stop.Name;
		EXPECT_EQ(ReadFileText(Dir + "/run.log"), std::string("started\n\n---Stopped by ") + Stop.Name +
		  "---\n");
	}
}

// From HoldStopSignals on, a stop signal waits for the process to end: one sent in the
// commit (here before it, so that it is surely pending there) neither stops the commit
// half way nor changes the status. A worker thread, which starts with the stop signals
// blocked, takes none either, so a signal to the process cannot slip past the hold.
TEST_F(OutputFilesTest, SignalInTheCommitWaitsForTheEnd)
{
	const std::string Dir = FreshDir("out_held");
	WriteFileText(Dir + "/a.txt", "old a\n");
	WriteFileText(Dir + "/b.txt", "old b\n");
	for (bool Worker : { false, true })
	{
		EXPECT_EXIT(
		  {
			signal(SIGTERM, SIG_DFL);
			CatchStopSignals();
			static std::atomic<bool> s_Done(false);
			if (Worker)
				ThreadStart([](void *) { while (!s_Done.load()) usleep(1000); }, nullptr);
			FILE *a = CreateStdioFile(Dir + "/a.txt");
			WriteText(a, "new a\n");
			FILE *b = CreateStdioFile(Dir + "/b.txt");
			WriteText(b, "new b\n");
			CloseOutputs();
			HoldStopSignals();
			kill(getpid(), SIGTERM);
			// Time for a thread that did not block the signal to take it.
			usleep(100000);
			CommitOutputs();
			s_Done.store(true);
			_exit(0);
		  }, ExitedWithCode(0), "");
		EXPECT_EQ(ReadFileText(Dir + "/a.txt"), "new a\n") << Worker;
		EXPECT_EQ(ReadFileText(Dir + "/b.txt"), "new b\n") << Worker;
		EXPECT_EQ(DirEntries(Dir), (std::vector<std::string>{ "a.txt", "b.txt" }));
		WriteFileText(Dir + "/a.txt", "old a\n");
		WriteFileText(Dir + "/b.txt", "old b\n");
	}
}

// SIGQUIT, SIGXFSZ and SIGXCPU are stop signals too: the files go and the process
// ends by the signal. SIGQUIT's core is not wanted here.
TEST_F(OutputFilesTest, CoreSignalsRemoveTemporaryFiles)
{
	for (int Sig : { SIGQUIT, SIGXFSZ, SIGXCPU })
	{
		const std::string Dir = FreshDir("out_core_signal");
		WriteFileText(Dir + "/old.txt", "before\n");
		EXPECT_EXIT(
		  {
			struct rlimit NoCore;
			NoCore.rlim_cur = NoCore.rlim_max = 0;
			setrlimit(RLIMIT_CORE, &NoCore);
			signal(Sig, SIG_DFL);
			CatchStopSignals();
			FILE *f = CreateStdioFile(Dir + "/old.txt");
			WriteText(f, "cut");
			FlushStdioFile(f);
			close(CreateScratchFd(Dir + "/split.0.tmp"));
			raise(Sig);
			_exit(0);
		  }, KilledBySignal(Sig), "");
		EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{ "old.txt" }) << Sig;
		EXPECT_EQ(ReadFileText(Dir + "/old.txt"), "before\n") << Sig;
	}
}

// A signal the run was started to ignore stays ignored.
TEST_F(OutputFilesTest, IgnoredSignalStaysIgnored)
{
	EXPECT_EXIT(
	  {
		signal(SIGHUP, SIG_IGN);
		CatchStopSignals();
		raise(SIGHUP);
		_exit(3);
	  }, ExitedWithCode(3), "");
}

// An output that is the file of standard output (appended to, as `>> f` does) is
// written through descriptor 1: what the file held stays, and nothing is renamed.
TEST_F(OutputFilesTest, StandardOutputFileIsAppendedThroughItsDescriptor)
{
	const std::string Dir = FreshDir("out_stdout");
	const std::string Path = Dir + "/app.txt";
	WriteFileText(Path, "before\n");
	EXPECT_EXIT(
	  {
		const int fd = open(Path.c_str(), O_WRONLY | O_APPEND);
		if (fd < 0 || dup2(fd, 1) < 0)
			_exit(2);
		close(fd);
		FILE *f = CreateStdioFile(Path);
		WriteText(f, "after\n");
		CloseStdioFile(f);
		FILE *g = CreateStdioFile("/dev/stdout");
		WriteText(g, "again\n");
		CloseStdioFile(g);
		CommitOutputs();
		_exit(0);
	  }, ExitedWithCode(0), "");
	EXPECT_EQ(ReadFileText(Path), "before\nafter\nagain\n");
	EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{ "app.txt" });
}

// Closed standard descriptors get /dev/null, so the first file opened takes none of
// them.
TEST(OutputFilesDeathTest, ClosedStandardDescriptorsAreFilled)
{
	const std::string Path = ScratchPath("out_fd.txt");
	EXPECT_EXIT(
	  {
		close(0);
		close(2);
		OpenClosedStdStreams();
		const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		_exit(fd > 2 && fcntl(0, F_GETFD) != -1 && fcntl(2, F_GETFD) != -1 ? 0 : 4);
	  }, ExitedWithCode(0), "");
}

} // namespace
