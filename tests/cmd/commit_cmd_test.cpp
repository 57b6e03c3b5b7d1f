// How a run's outputs reach their files at its end, where the plain rename is not the
// whole story: another user's file in a sticky directory, a bind-mounted file and a
// directory the run cannot write get their new content in place (same inode, owner
// and mode), and only at the end; a log or standard output that cannot be finished
// fails the run with nothing replaced; owners and set-ID bits; read-only outputs,
// symlink loops and closed standard streams refused before any work; deaths that no
// handler sees (SIGKILL) and the file-size limit leave no temporary file; and
// --mergesort runs sharing a --tmpdir, one of them killed.
//
// The cases that need a second user run the program as nobody (uid and gid 65534)
// from a test run as root, and are skipped otherwise; the bind mount needs a mount
// namespace of its own (unshare -m), skipped where that is refused.

#include "cmd_table.h"
#include "seqgen.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace
{

using namespace cmdtest;

const uid_t NOBODY = 65534;
const gid_t NOGROUP = 65534;

const std::string g_Nest = ReadFile(std::string(TEST_DATA_DIR) + "/lamell/nest.fa");

struct stat StatOf(const std::string &Path)
{
	struct stat st;
	memset(&st, 0, sizeof(st));
	EXPECT_EQ(stat(Path.c_str(), &st), 0) << Path;
	return st;
}

// ACLs in the attribute form the kernel takes: version 2, then per entry a tag and
// permissions (16 bits each) and an id (32 bits), little-endian, in tag order.
const char ACL_ACCESS[] = "system.posix_acl_access";
const char ACL_DEFAULT[] = "system.posix_acl_default";
enum : uint16_t { USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20 };

struct AclEntry
{
	uint16_t Tag;
	uint16_t Perm;
	uint32_t Id;
};

std::string AclBytes(const std::vector<AclEntry> &Entries)
{
	std::string s = std::string("\x02\0\0\0", 4);
	for (const AclEntry &e : Entries)
	{
		const uint32_t Id = (e.Tag == USER || e.Tag == 0x08) ? e.Id : 0xFFFFFFFFu;
		for (unsigned i = 0; i < 2; ++i)
			s += char((e.Tag >> (8*i)) & 0xFF);
		for (unsigned i = 0; i < 2; ++i)
			s += char((e.Perm >> (8*i)) & 0xFF);
		for (unsigned i = 0; i < 4; ++i)
			s += char((Id >> (8*i)) & 0xFF);
	}
	return s;
}

// The attribute's bytes, or "none" where the file has none.
std::string AttrOf(const std::string &Path, const char *Name)
{
	char Buffer[4096];
	const ssize_t n = getxattr(Path.c_str(), Name, Buffer, sizeof(Buffer));
	return n < 0 ? std::string("none") : std::string(Buffer, size_t(n));
}

// Sets the ACL Name of Path; false where the file system refuses it.
bool SetAcl(const std::string &Path, const char *Name, const std::vector<AclEntry> &Entries)
{
	const std::string Bytes = AclBytes(Entries);
	return setxattr(Path.c_str(), Name, Bytes.data(), Bytes.size(), 0) == 0;
}

// Removes the append-only and immutable flags of its file or directory at the end of a
// test, however it ends.
struct LockedFile
{
	std::string Path;
	~LockedFile() { (void) !system(("chattr -a -i '" + Path + "' 2>/dev/null").c_str()); }
};

// Pairs of sequences one letter apart (each pair a hit at --id 0.97), longest first.
std::string PairedFasta(unsigned Pairs)
{
	SeqGen g(7, true);
	std::string Text;
	for (unsigned i = 0; i < Pairs; ++i)
	{
		const std::string a = g.Random(400 - i);
		std::string b = a;
		b[200] = (b[200] == 'A') ? 'C' : 'A';
		Text += ">p" + std::to_string(i) + "a\n" + a + "\n>p" + std::to_string(i) + "b\n" + b + "\n";
	}
	return Text;
}

// Random sequences of distinct lengths, longest first: at --id 0.99 each is a clump.
std::string SingletonFasta(unsigned Count)
{
	SeqGen g(11, true);
	std::string Text;
	for (unsigned i = 0; i < Count; ++i)
		Text += ">r" + std::to_string(i) + "\n" + g.Random(400 - 2*i) + "\n";
	return Text;
}

// The file status flags of the descriptor by which process Pid has Path open (as
// /proc shows them, in octal), or -1.
int DescriptorFlags(pid_t Pid, const std::string &Path)
{
	const std::string Proc = "/proc/" + std::to_string(Pid);
	DIR *d = opendir((Proc + "/fd").c_str());
	if (d == nullptr)
		return -1;
	int Flags = -1;
	while (struct dirent *e = readdir(d))
	{
		char Target[4096];
		const std::string Fd = e->d_name;
		const ssize_t n = readlink((Proc + "/fd/" + Fd).c_str(), Target, sizeof(Target) - 1);
		if (n <= 0 || std::string(Target, size_t(n)) != Path)
			continue;
		const std::string Info = ReadFile(Proc + "/fdinfo/" + Fd);
		const size_t At = Info.find("flags:");
		if (At != std::string::npos)
			Flags = int(strtol(Info.c_str() + At + 6, nullptr, 8));
	}
	closedir(d);
	return Flags;
}

// Whether process Pid has Path open.
bool HasOpen(pid_t Pid, const std::string &Path)
{
	const std::vector<std::string> Names = OpenFileNames(Pid);
	return std::find(Names.begin(), Names.end(), Path) != Names.end();
}

// How a child is started: as whom, with what limits and environment.
struct Start
{
	bool AsNobody = false;
	rlim_t FileSizeLimit = RLIM_INFINITY;
	std::string TmpDir;
	// Standard output closed (`>&-`) instead of caught in a file.
	bool CloseStdout = false;
	// The run stops itself (SIGSTOP) after each copy in place, before it looks at the
	// name again.
	bool StopAfterCopy = false;
	// A shared object preloaded into the run, and the run's umask (-1: the test's).
	std::string Preload;
	int Umask = -1;
	// A program that the run is started through (as `unshare -m`), which ends in the
	// program's own process.
	std::vector<std::string> Wrapper;
};

class CommitTest : public CmdTest
{
protected:
	std::string m_Bin;
	pid_t m_LastPid = -1;

	// The run that Spawn started last.
	pid_t LastPid() const { return m_LastPid; }

	void SetUp() override
	{
		CmdTest::SetUp();
		// A second user must reach the directory and the program.
		ASSERT_EQ(chmod(m_Dir.c_str(), 0755), 0);
		m_Bin = m_Dir + "/vexor";
		ASSERT_EQ(system(("cp '" VEXOR_BIN "' '" + m_Bin + "'").c_str()), 0);
		WriteFile(m_Dir + "/s.fa", g_Nest);
	}

	void TearDown() override
	{
		// A test run by a normal user leaves read-only folders of its own.
		if (!m_Dir.empty() && geteuid() != 0)
			(void) !system(("chmod -R u+w '" + m_Dir + "' 2>/dev/null").c_str());
		CmdTest::TearDown();
	}

	static bool CanChangeUser() { return geteuid() == 0; }

	// The owner of the files a run of NobodyIn's works on: the second user, or the
	// test's own user where the test is not root.
	static uid_t RunnersUid() { return CanChangeUser() ? NOBODY : geteuid(); }

	// Starts the program in Dir (relative to the test's directory) with Args; returns
	// the child's pid. Standard output and error go to .stdout and .stderr there.
	pid_t Spawn(const std::string &Dir, const std::vector<std::string> &Args, const Start &How = Start())
	{
		std::vector<std::string> Argv = How.Wrapper;
		Argv.push_back(m_Bin);
		Argv.insert(Argv.end(), Args.begin(), Args.end());
		const std::string Where = m_Dir + "/" + Dir;
		const pid_t Pid = fork();
		if (Pid != 0)
		{
			m_LastPid = Pid;
			return Pid;
		}
		if (chdir(Where.c_str()) != 0)
			_exit(126);
		const int Out = open((m_Dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		const int Err = open((m_Dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (Out < 0 || Err < 0 || dup2(Out, 1) < 0 || dup2(Err, 2) < 0)
			_exit(126);
		if (How.CloseStdout)
			close(1);
		struct rlimit NoCore;
		NoCore.rlim_cur = NoCore.rlim_max = 0;
		setrlimit(RLIMIT_CORE, &NoCore);
		if (How.FileSizeLimit != RLIM_INFINITY)
		{
			struct rlimit Limit;
			Limit.rlim_cur = Limit.rlim_max = How.FileSizeLimit;
			setrlimit(RLIMIT_FSIZE, &Limit);
		}
		if (!How.TmpDir.empty())
			setenv("TMPDIR", How.TmpDir.c_str(), 1);
		if (How.StopAfterCopy)
			setenv("VEXOR_TEST_STOP_AFTER_COPY", "1", 1);
		if (!How.Preload.empty())
		{
			setenv("LD_PRELOAD", How.Preload.c_str(), 1);
			// A sanitized program refuses to start with another object loaded before
			// its runtime.
			const char *Asan = getenv("ASAN_OPTIONS");
			const std::string Options = (Asan != nullptr && Asan[0] != 0) ? std::string(Asan) + ":" : std::string();
			setenv("ASAN_OPTIONS", (Options + "verify_asan_link_order=0").c_str(), 1);
		}
		if (How.Umask >= 0)
			umask(mode_t(How.Umask));
		for (int Sig : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU })
			signal(Sig, SIG_DFL);
		if (How.AsNobody && (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0))
			_exit(125);
		std::vector<char *> Words;
		for (const std::string &a : Argv)
			Words.push_back(const_cast<char *>(a.c_str()));
		Words.push_back(nullptr);
		execvp(Words[0], Words.data());
		_exit(127);
	}

	// What the run that ended with WStatus gave: its status (the exit status, or 128 +
	// the signal) and what it wrote to standard output and error.
	RunResult ResultOf(int WStatus) const
	{
		RunResult r;
		r.Status = WIFEXITED(WStatus) ? WEXITSTATUS(WStatus) : 128 + WTERMSIG(WStatus);
		r.Out = ReadFile(m_Dir + "/.stdout");
		r.Err = ReadFile(m_Dir + "/.stderr");
		return r;
	}

	// Runs to the end.
	RunResult RunIn(const std::string &Dir, const std::vector<std::string> &Args, const Start &How = Start())
	{
		const pid_t Pid = Spawn(Dir, Args, How);
		int WStatus = 0;
		waitpid(Pid, &WStatus, 0);
		return ResultOf(WStatus);
	}

	// Every wait on a run is bounded, so that a run that fails at once or hangs cannot
	// hang the test: a minute or more, in steps of a millisecond.
	static const unsigned WAIT_STEPS = 60000;

	// Waits until Ready(); false where the run ended first or never got there.
	bool WaitUntil(pid_t Pid, const std::function<bool()> &Ready)
	{
		for (unsigned Try = 0; Try < WAIT_STEPS; ++Try)
		{
			if (Ready())
				return true;
			int WStatus;
			if (waitpid(Pid, &WStatus, WNOHANG) == Pid)
				return false;
			usleep(1000);
		}
		return false;
	}

	// Waits until the run has a temporary output open in Dir.
	bool WaitForTempOutput(pid_t Pid, const std::string &Dir)
	{
		return WaitUntil(Pid, [&] { return HasTempOutputOpen(Pid, Dir); });
	}

	// Waits for the run to end, or to stop where Flags has WUNTRACED; false where it does
	// neither, and it is then killed.
	bool WaitForEnd(pid_t Pid, int &WStatus, int Flags = 0)
	{
		for (unsigned Try = 0; Try < WAIT_STEPS; ++Try)
		{
			if (waitpid(Pid, &WStatus, WNOHANG | Flags) == Pid)
				return true;
			usleep(1000);
		}
		kill(Pid, SIGKILL);
		waitpid(Pid, &WStatus, 0);
		return false;
	}

	// Sends Sig and returns how the run ended (128 + signal, or the exit status).
	int StopWith(pid_t Pid, int Sig)
	{
		kill(Pid, Sig);
		int WStatus = 0;
		waitpid(Pid, &WStatus, 0);
		return WIFEXITED(WStatus) ? WEXITSTATUS(WStatus) : 128 + WTERMSIG(WStatus);
	}

	// The test's directory as seen from Dir (a folder of it, or "."): by a relative path,
	// which a mount over a directory above the test's does not hide.
	static std::string TopFrom(const std::string &Dir)
	{
		if (Dir == ".")
			return "./";
		std::string Up = "../";
		for (char c : Dir)
			if (c == '/')
				Up += "../";
		return Up;
	}

	// The program as a shell in Dir names it.
	static std::string ProgramFrom(const std::string &Dir)
	{
		return TopFrom(Dir) + "vexor";
	}

	// The fatal-error report of Message for a run of Args (the program named as Spawn
	// names it, unless Program is given).
	std::string DieText(const std::vector<std::string> &Args, const std::string &Message,
	  const std::string &Program = std::string()) const
	{
		std::string Words = Program.empty() ? m_Bin : Program;
		for (const std::string &a : Args)
			Words += " " + a;
		return "\n\n" + Words + "\n\n---Fatal error---\n" + Message + "\n";
	}

	static bool CanUnshare()
	{
		return geteuid() == 0 && system("unshare -m true >/dev/null 2>&1") == 0;
	}

	// Runs Args in Dir in a mount namespace of its own, as a shell there: Setup first
	// (shell words), then the program (as the second user where AsNobody, and then as
	// root in a user namespace of that user's where InUserNs; named as ProgramFrom(Dir)
	// names it), then After. False, with no run, where Setup fails: the machine refuses
	// what it needs.
	bool RunUnshared(const std::string &Dir, const std::string &Setup, const std::vector<std::string> &Args,
	  bool AsNobody, const std::string &After, RunResult &r, bool InUserNs = false)
	{
		std::string Words = ProgramFrom(Dir);
		for (const std::string &a : Args)
			Words += " " + a;
		const std::string Top = TopFrom(Dir);
		const std::string Cmd = "cd '" + m_Dir + "/" + Dir + "' && PATH=\"$PATH:/usr/sbin:/sbin\" unshare -m sh -c '" +
		  Setup + " || exit 99; " + (AsNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
		  (InUserNs ? "unshare -r " : "") + Words + " >" + Top + ".stdout 2>" + Top + ".stderr; echo $? >" + Top + ".status; " + After + "'";
		unlink((m_Dir + "/.status").c_str());
		const int Rc = system(Cmd.c_str());
		if (WIFEXITED(Rc) && WEXITSTATUS(Rc) == 99)
			return false;
		const std::string Status = ReadFile(m_Dir + "/.status");
		r.Status = Status.empty() ? -1 : atoi(Status.c_str());
		r.Out = ReadFile(m_Dir + "/.stdout");
		r.Err = ReadFile(m_Dir + "/.stderr");
		return true;
	}

	// Runs Args in Dir, where the output Hold (a FIFO there, opened after the run's
	// other outputs) holds the run until it is read: once Ready(Pid), While is called,
	// and the FIFO is then read to its end.
	RunResult RunHeldUntil(const std::string &Dir, const std::vector<std::string> &Args, const Start &How,
	  const std::function<bool(pid_t)> &Ready, const std::function<void()> &While,
	  const std::string &Hold = "hold.fifo")
	{
		// As the run's descriptor shows it.
		const std::string Fifo = m_Dir + (Dir == "." ? std::string() : "/" + Dir) + "/" + Hold;
		const pid_t Pid = Spawn(Dir, Args, How);
		if (!WaitUntil(Pid, [&] { return Ready(Pid); }))
		{
			kill(Pid, SIGKILL);
			waitpid(Pid, nullptr, 0);
			ADD_FAILURE() << "the run was not held: " << ReadFile(m_Dir + "/.stderr");
			return RunResult();
		}
		While();
		// Opened without blocking, so that a run that never opens the FIFO cannot hang
		// the test; read once the run holds it open too, until the run has closed it.
		const int fd = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		bool Reading = (fd >= 0);
		bool Held = false;
		bool Ended = false;
		int WStatus = 0;
		for (unsigned Try = 0; !Ended && Try < WAIT_STEPS; )
		{
			Held = Held || HasOpen(Pid, Fifo);
			if (Reading && Held)
			{
				char Buffer[4096];
				const ssize_t n = read(fd, Buffer, sizeof(Buffer));
				if (n > 0)
					continue;
				// No writer left.
				Reading = (n < 0);
			}
			Ended = (waitpid(Pid, &WStatus, WNOHANG) == Pid);
			if (!Ended)
			{
				usleep(1000);
				++Try;
			}
		}
		if (fd >= 0)
			close(fd);
		if (!Ended)
		{
			kill(Pid, SIGKILL);
			waitpid(Pid, &WStatus, 0);
			ADD_FAILURE() << "the run did not end once released: killed";
		}
		return ResultOf(WStatus);
	}

	// RunHeldUntil, While called once the run has a temporary output open in WaitDir.
	RunResult RunHeld(const std::string &Dir, const std::vector<std::string> &Args, const Start &How,
	  const std::string &WaitDir, const std::function<void()> &While)
	{
		return RunHeldUntil(Dir, Args, How, [&](pid_t Pid) { return HasTempOutputOpen(Pid, WaitDir); }, While);
	}

	// Runs Args, the run stopping itself after each copy in place: AtStop is called with
	// the run's pid at each stop (Stops counts them) before the run goes on.
	RunResult RunStoppingAfterCopies(const std::string &Dir, const std::vector<std::string> &Args, Start How,
	  const std::function<void(pid_t)> &AtStop, unsigned &Stops)
	{
		How.StopAfterCopy = true;
		const pid_t Pid = Spawn(Dir, Args, How);
		Stops = 0;
		int WStatus = 0;
		for (;;)
		{
			if (!WaitForEnd(Pid, WStatus, WUNTRACED))
			{
				ADD_FAILURE() << "the run neither stopped nor ended: killed";
				break;
			}
			if (!WIFSTOPPED(WStatus))
				break;
			++Stops;
			AtStop(Pid);
			kill(Pid, SIGCONT);
		}
		return ResultOf(WStatus);
	}

	// The folder w that everyone may write, holding ro, which the run may not (its
	// files the run's user owns are written in place: a second user's in a folder of
	// root's, or, where the test is not root, the user's own in its own read-only
	// folder), and tmp, everyone's, for TMPDIR; returns w's path.
	// Runs a copy in place into the second user's file, which a holder that retakes its
	// lease holds, by a run in a mount namespace of its own after Setup where Setup is
	// not empty. False where leases or Setup are refused.
	bool WaitsForALease(const std::string &Setup);

	std::string MakeSharedDirs()
	{
		const std::string W = m_Dir + "/w";
		for (const std::string &Dir : { W, W + "/ro", W + "/tmp" })
		{
			EXPECT_EQ(mkdir(Dir.c_str(), 0755), 0) << Dir;
			EXPECT_EQ(chmod(Dir.c_str(), Dir != W + "/ro" ? 0777 : CanChangeUser() ? 0755 : 0555), 0) << Dir;
		}
		return W;
	}

	// The run of MakeSharedDirs's folder (the second user's where the test is root), its
	// TMPDIR there.
	Start NobodyIn(const std::string &W) const
	{
		Start How;
		How.AsNobody = CanChangeUser();
		How.TmpDir = W + "/tmp";
		return How;
	}

	// Does Change with the folder of Path open to the test's user, where the test is not
	// root (which writes into any folder) and the folder is its own read-only one.
	static void InOpenDir(const std::string &Path, const std::function<void()> &Change)
	{
		const std::string Dir = Path.substr(0, Path.rfind('/'));
		struct stat st;
		const bool Shut = !CanChangeUser() && stat(Dir.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
		if (Shut)
		{
			EXPECT_EQ(chmod(Dir.c_str(), (st.st_mode & 07777) | S_IWUSR), 0) << Dir;
		}
		Change();
		if (Shut)
		{
			EXPECT_EQ(chmod(Dir.c_str(), st.st_mode & 07777), 0) << Dir;
		}
	}

	// A file of the run's user's (see RunnersUid) holding Text, with Mode.
	static void WriteNobodysFile(const std::string &Path, const std::string &Text, mode_t Mode = 0644)
	{
		InOpenDir(Path, [&] { WriteFile(Path, Text); });
		if (CanChangeUser())
		{
			ASSERT_EQ(chown(Path.c_str(), NOBODY, NOGROUP), 0) << Path;
		}
		ASSERT_EQ(chmod(Path.c_str(), Mode), 0) << Path;
	}

	// Another process's rename of From over To.
	static void RenameOver(const std::string &From, const std::string &To)
	{
		InOpenDir(To, [&] { EXPECT_EQ(rename(From.c_str(), To.c_str()), 0) << To; });
	}

	// The content of s.fa sorted, as a plain run writes it.
	std::string SortedNest()
	{
		RunResult r = RunIn(".", { "--quiet", "--sort", "s.fa", "--output", "sorted.fa" });
		EXPECT_EQ(r.Status, 0) << r.Err;
		return ReadFile(m_Dir + "/sorted.fa");
	}

	void MakeFifo(const std::string &Path)
	{
		ASSERT_EQ(mkfifo(Path.c_str(), 0666), 0);
		ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
	}

	// The outputs of a plain run of these clustering words, in a directory of its own,
	// with the same relative names.
	void Reference(const std::vector<std::string> &Args)
	{
		ASSERT_EQ(mkdir((m_Dir + "/ref").c_str(), 0755), 0);
		RunResult r = RunIn("ref", Args);
		ASSERT_EQ(r.Status, 0) << r.Err;
	}
};

// Run as a second user in a sticky directory (as /tmp), an output that another user
// owns and lets everyone write cannot be renamed over; its content is copied into it
// in place, after every other output is ready, and the run succeeds.
TEST_F(CommitTest, SecondUserInStickyDirectory)
{
	if (!CanChangeUser())
		GTEST_SKIP() << "needs root to run as a second user";
	const std::vector<std::string> Args = { "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--blast6out",
	  "shared.px", "--px", "mine.b6" };
	Reference(Args);
	const std::string Dir = m_Dir + "/sticky";
	ASSERT_EQ(mkdir(Dir.c_str(), 0777), 0);
	ASSERT_EQ(chmod(Dir.c_str(), 01777), 0);
	WriteFile(Dir + "/shared.px", "old shared\n");
	ASSERT_EQ(chmod((Dir + "/shared.px").c_str(), 0666), 0);
	WriteFile(Dir + "/mine.b6", "old mine\n");
	ASSERT_EQ(chown((Dir + "/mine.b6").c_str(), NOBODY, NOGROUP), 0);
	const struct stat Before = StatOf(Dir + "/shared.px");

	Start How;
	How.AsNobody = true;
	RunResult r = RunIn("sticky", Args, How);
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(Dir + "/shared.px"), ReadFile(m_Dir + "/ref/shared.px"));
	EXPECT_EQ(ReadFile(Dir + "/mine.b6"), ReadFile(m_Dir + "/ref/mine.b6"));
	const struct stat After = StatOf(Dir + "/shared.px");
	EXPECT_EQ(After.st_ino, Before.st_ino);
	EXPECT_EQ(After.st_uid, 0u);
	EXPECT_EQ(After.st_mode & 07777, 0666u);
	EXPECT_EQ(TempNames(Dir), std::vector<std::string>());
}

// A directory the run cannot write holding an output it may write: the new content
// waits in TMPDIR and is copied in at the end, so a run stopped half way leaves the
// old file whole.
TEST_F(CommitTest, UnwritableDirectoryKeepsTheOldFileUntilTheEnd)
{
	if (!CanChangeUser())
		GTEST_SKIP() << "needs root to run as a second user (root writes into any directory)";
	const std::vector<std::string> Args = { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "ro/o.px" };
	const std::string Ro = m_Dir + "/ro";
	const std::string Tmp = m_Dir + "/tmp";
	ASSERT_EQ(mkdir(Ro.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(Tmp.c_str(), 0777), 0);
	ASSERT_EQ(chmod(Tmp.c_str(), 0777), 0);
	WriteFile(Ro + "/o.px", "old records\n");
	ASSERT_EQ(chown((Ro + "/o.px").c_str(), NOBODY, NOGROUP), 0);
	ASSERT_EQ(mkfifo((m_Dir + "/b6.fifo").c_str(), 0666), 0);
	ASSERT_EQ(chmod((m_Dir + "/b6.fifo").c_str(), 0666), 0);
	const struct stat Before = StatOf(Ro + "/o.px");

	Start How;
	How.AsNobody = true;
	How.TmpDir = Tmp;
	std::vector<std::string> Held = Args;
	Held.insert(Held.end(), { "--blast6out", "b6.fifo" });
	const pid_t Pid = Spawn(".", Held, How);
	EXPECT_TRUE(WaitForTempOutput(Pid, Tmp)) << ReadFile(m_Dir + "/.stderr");
	EXPECT_EQ(StopWith(Pid, SIGTERM), 128 + SIGTERM);
	EXPECT_EQ(ReadFile(Ro + "/o.px"), "old records\n");
	EXPECT_EQ(TempNames(Tmp), std::vector<std::string>());

	Reference({ "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--px", "o.px" });
	RunResult r = RunIn(".", Args, How);
	EXPECT_EQ(r.Status, 0) << r.Err;
	const std::string Got = ReadFile(Ro + "/o.px");
	const std::string Want = ReadFile(m_Dir + "/ref/o.px");
	// The header names the output; the records are the same.
	EXPECT_EQ(Got.substr(Got.find("\nS\t")), Want.substr(Want.find("\nS\t")));
	EXPECT_EQ(StatOf(Ro + "/o.px").st_ino, Before.st_ino);
	EXPECT_EQ(TempNames(Tmp), std::vector<std::string>());
}

// A file bind-mounted over an output's name (how a container is handed one output
// file) cannot be renamed over: its content is copied in place, into the mounted file.
TEST_F(CommitTest, BindMountedOutputGetsItsContentInPlace)
{
	if (geteuid() != 0 || system("unshare -m true >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no mount namespace here";
	Reference({ "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--blast6out", "out.b6" });
	WriteFile(m_Dir + "/handed.b6", "old hits\n");
	WriteFile(m_Dir + "/out.b6", "");
	const std::string Cmd = "cd '" + m_Dir + "' && unshare -m sh -c 'mount --bind handed.b6 out.b6 && exec ./vexor "
	  "--quiet --cluster s.fa --id 0.97 --blast6out out.b6' 2>.stderr";
	const int Rc = system(Cmd.c_str());
	EXPECT_TRUE(WIFEXITED(Rc) && WEXITSTATUS(Rc) == 0) << ReadFile(m_Dir + "/.stderr");
	EXPECT_EQ(ReadFile(m_Dir + "/handed.b6"), ReadFile(m_Dir + "/ref/out.b6"));
	EXPECT_EQ(ReadFile(m_Dir + "/out.b6"), "");
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());
}

// A log that cannot be finished fails the run before any output is replaced.
TEST_F(CommitTest, LogThatCannotBeFinishedReplacesNothing)
{
	WriteFile(m_Dir + "/c.px", "old records\n");
	WriteFile(m_Dir + "/seeds.fa", ">old\nACGT\n");
	RunResult r = RunIn(".", { "--quiet", "--cluster", "s.fa", "--usersort", "--id", "0.97", "--px", "c.px",
	  "--seedsout", "seeds.fa", "--log", "/dev/full" });
	EXPECT_EQ(r.Status, 1);
	EXPECT_NE(r.Err.find("Writing /dev/full failed: No space left on device\n"), std::string::npos) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/c.px"), "old records\n");
	EXPECT_EQ(ReadFile(m_Dir + "/seeds.fa"), ">old\nACGT\n");
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());
}

// Outputs refused before any work, each file as it was: a read-only file (how a
// finished result is protected), a symlink loop, and standard output named while the
// run was started without it.
TEST_F(CommitTest, UnwritableOutputsRefusedBeforeAnyWork)
{
	WriteFile(m_Dir + "/old.px", "finished\n");
	ASSERT_EQ(chmod((m_Dir + "/old.px").c_str(), 0444), 0);
	ASSERT_EQ(chown((m_Dir + "/old.px").c_str(), CanChangeUser() ? NOBODY : geteuid(), CanChangeUser() ? NOGROUP : getegid()), 0);
	ASSERT_EQ(symlink("b", (m_Dir + "/a").c_str()), 0);
	ASSERT_EQ(symlink("a", (m_Dir + "/b").c_str()), 0);

	Start Nobody;
	Nobody.AsNobody = CanChangeUser();
	Start NoStdout;
	NoStdout.CloseStdout = true;
	const struct { const char *Name; std::vector<std::string> Args; Start How; const char *Message; } Cases[] =
	{
		{ "read-only", { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "old.px" }, Nobody,
		  "Cannot create old.px, errno=13 Permission denied" },
		{ "link loop", { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "a" }, Start(),
		  "Cannot create a, errno=40 Too many levels of symbolic links" },
		{ "closed stdout", { "--quiet", "--sort", "s.fa", "--output", "/dev/stdout" }, NoStdout,
		  "Cannot create /dev/stdout, errno=9 Bad file descriptor" },
	};
	for (const auto &c : Cases)
	{
		RunResult r = RunIn(".", c.Args, c.How);
		EXPECT_EQ(r.Status, 1) << c.Name;
		std::string Words = m_Bin;
		for (const std::string &a : c.Args)
			Words += " " + a;
		EXPECT_EQ(r.Err, "\n\n" + Words + "\n\n---Fatal error---\n" + c.Message + "\n") << c.Name;
	}
	EXPECT_EQ(ReadFile(m_Dir + "/old.px"), "finished\n");
	struct stat st;
	ASSERT_EQ(lstat((m_Dir + "/a").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());
}

// The replacing file keeps the old one's owner and mode where the run may set them;
// a set-ID bit never lands on a file whose owner is not the old one's.
TEST_F(CommitTest, OwnerKeptAndSetIdNeverMoved)
{
	if (!CanChangeUser())
		GTEST_SKIP() << "needs root for files of two users";
	const std::string Shared = m_Dir + "/shared";
	ASSERT_EQ(mkdir(Shared.c_str(), 0777), 0);
	ASSERT_EQ(chmod(Shared.c_str(), 0777), 0);
	WriteFile(Shared + "/in.fa", ">a\nACGT\n");
	WriteFile(Shared + "/users.fa", "old\n");
	ASSERT_EQ(chown((Shared + "/users.fa").c_str(), NOBODY, NOGROUP), 0);
	ASSERT_EQ(chmod((Shared + "/users.fa").c_str(), 04777), 0);
	WriteFile(Shared + "/roots.fa", "old\n");
	ASSERT_EQ(chmod((Shared + "/roots.fa").c_str(), 06777), 0);

	// Root on a user's file: still the user's, with the user's bits.
	RunResult r = RunIn("shared", { "--quiet", "--sort", "in.fa", "--output", "users.fa", "--minlen", "1" });
	EXPECT_EQ(r.Status, 0) << r.Err;
	struct stat st = StatOf(Shared + "/users.fa");
	EXPECT_EQ(ReadFile(Shared + "/users.fa"), ">a\nACGT\n");
	EXPECT_EQ(st.st_uid, NOBODY);
	EXPECT_EQ(st.st_gid, NOGROUP);
	EXPECT_EQ(st.st_mode & 07777, 04777u);

	// A user on root's file: the user's now, without the set-ID bits.
	Start How;
	How.AsNobody = true;
	r = RunIn("shared", { "--quiet", "--sort", "in.fa", "--output", "roots.fa", "--minlen", "1" }, How);
	EXPECT_EQ(r.Status, 0) << r.Err;
	st = StatOf(Shared + "/roots.fa");
	EXPECT_EQ(ReadFile(Shared + "/roots.fa"), ">a\nACGT\n");
	EXPECT_EQ(st.st_uid, NOBODY);
	EXPECT_EQ(st.st_mode & 07777, 0777u);

	// A user on the user's own set-user-ID file: the bit stays, though a write by a
	// process that may not keep it clears it.
	WriteFile(Shared + "/own.fa", "old\n");
	ASSERT_EQ(chown((Shared + "/own.fa").c_str(), NOBODY, NOGROUP), 0);
	ASSERT_EQ(chmod((Shared + "/own.fa").c_str(), 04755), 0);
	r = RunIn("shared", { "--quiet", "--sort", "in.fa", "--output", "own.fa", "--minlen", "1" }, How);
	EXPECT_EQ(r.Status, 0) << r.Err;
	st = StatOf(Shared + "/own.fa");
	EXPECT_EQ(ReadFile(Shared + "/own.fa"), ">a\nACGT\n");
	EXPECT_EQ(st.st_uid, NOBODY);
	EXPECT_EQ(st.st_mode & 07777, 04755u);
}

// Deaths that no handler sees (SIGKILL) or that a limit sends (SIGXFSZ) leave no
// temporary file, and the old output as it was. SIGKILL comes while the run waits to
// open its hit file, a FIFO nothing reads; the file-size limit cuts a sort's output.
TEST_F(CommitTest, KilledRunsLeaveNoTemporaryFile)
{
	WriteFile(m_Dir + "/o.px", "old records\n");
	ASSERT_EQ(mkfifo((m_Dir + "/b6.fifo").c_str(), 0644), 0);
	const pid_t Pid = Spawn(".", { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "o.px", "--blast6out",
	  "b6.fifo" });
	EXPECT_TRUE(WaitForTempOutput(Pid, m_Dir)) << ReadFile(m_Dir + "/.stderr");
	EXPECT_EQ(StopWith(Pid, SIGKILL), 128 + SIGKILL);
	EXPECT_EQ(ReadFile(m_Dir + "/o.px"), "old records\n");
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());

	WriteFile(m_Dir + "/big.fa", RandomFasta(3, 2000000));
	WriteFile(m_Dir + "/o.fa", "old sorted\n");
	Start Limited;
	Limited.FileSizeLimit = 1000000;
	RunResult r = RunIn(".", { "--quiet", "--sort", "big.fa", "--output", "o.fa" }, Limited);
	EXPECT_EQ(r.Status, 128 + SIGXFSZ) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/o.fa"), "old sorted\n");
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());
}

// Scratch files carry the run's tag: a run killed during its merge (by SIGKILL, so its
// splits stay) blocks no later run in that --tmpdir, and a run started while another
// holds its splits there works beside it.
TEST_F(CommitTest, MergeSortRunsShareATmpdir)
{
	const std::string Text = RandomFasta(11, 3000000);
	WriteFile(m_Dir + "/in.fa", Text);
	ASSERT_EQ(mkdir((m_Dir + "/td").c_str(), 0755), 0);
	ASSERT_EQ(mkfifo((m_Dir + "/out.fifo").c_str(), 0644), 0);
	RunResult Ref = RunIn(".", { "--quiet", "--mergesort", "in.fa", "--output", "ref.fa", "--split", "1" });
	ASSERT_EQ(Ref.Status, 0) << Ref.Err;

	// The first run stops at its merge: the output is a FIFO that nothing reads. Its
	// splits are the files of its tag.
	const pid_t Held = Spawn(".", { "--quiet", "--mergesort", "in.fa", "--output", "out.fifo", "--split", "1",
	  "--tmpdir", "td" });
	std::string HeldTag;
	for (unsigned Try = 0; Try < 60000 && HeldTag.empty(); ++Try)
	{
		const std::vector<std::string> Names = TempNames(m_Dir + "/td");
		if (!Names.empty())
		{
			const std::string &n = Names[0];
			const size_t Dot = n.find('.');
			HeldTag = n.substr(Dot, n.find('.', Dot + 1) - Dot + 1);
		}
		else
			usleep(1000);
	}
	ASSERT_FALSE(HeldTag.empty()) << "the held run made no split";
	auto OnlyHeldFiles = [&]()
	  {
		const std::vector<std::string> Names = TempNames(m_Dir + "/td");
		for (const std::string &n : Names)
			if (n.find(HeldTag) == std::string::npos)
				return false;
		return !Names.empty();
	  };

	const std::vector<std::string> Args = { "--quiet", "--mergesort", "in.fa", "--output", "a.fa", "--split", "1",
	  "--tmpdir", "td" };
	RunResult r = RunIn(".", Args);
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_TRUE(ReadFile(m_Dir + "/a.fa") == ReadFile(m_Dir + "/ref.fa"));
	EXPECT_TRUE(OnlyHeldFiles());

	EXPECT_EQ(StopWith(Held, SIGKILL), 128 + SIGKILL);
	EXPECT_TRUE(OnlyHeldFiles());
	unlink((m_Dir + "/a.fa").c_str());
	r = RunIn(".", Args);
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_TRUE(ReadFile(m_Dir + "/a.fa") == ReadFile(m_Dir + "/ref.fa"));
	EXPECT_TRUE(OnlyHeldFiles());
}

// A bind-mounted output on a full file system: its room is reserved before any output
// takes its name, so the run fails with every file as it was, the regular output
// that would have been renamed first included.
TEST_F(CommitTest, BindMountedOutputOnAFullFileSystemReplacesNothing)
{
	if (geteuid() != 0 || system("unshare -m true >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "no mount namespace here";
	WriteFile(m_Dir + "/p.fa", PairedFasta(20));
	const std::vector<std::string> Args = { "--quiet", "--cluster", "p.fa", "--id", "0.97", "--px", "mine.px",
	  "--userout", "m.u", "--userfields", "query+target+qrow+trow" };
	// The new hits need more than the old file's one page.
	RunResult Ref = RunIn(".", { "--quiet", "--cluster", "p.fa", "--id", "0.97", "--userout", "ref.u",
	  "--userfields", "query+target+qrow+trow" });
	ASSERT_EQ(Ref.Status, 0) << Ref.Err;
	ASSERT_GT(ReadFile(m_Dir + "/ref.u").size(), 8192u);
	WriteFile(m_Dir + "/mine.px", "old records\n");
	WriteFile(m_Dir + "/m.u", "");
	ASSERT_EQ(mkdir((m_Dir + "/full").c_str(), 0755), 0);
	std::string Words = "./vexor";
	for (const std::string &a : Args)
		Words += " " + a;
	// The mounted file system ends with the namespace: the mounted file is copied out.
	const std::string Cmd = "cd '" + m_Dir + "' && unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs full && "
	  "printf \"old hits\\n\" >full/host.u && { dd if=/dev/zero of=full/fill bs=4096 2>/dev/null; true; } && "
	  "mount --bind full/host.u m.u || exit 99; " + Words + " 2>.stderr; echo $? >.status; cp full/host.u host.after'";
	const int Rc = system(Cmd.c_str());
	if (WIFEXITED(Rc) && WEXITSTATUS(Rc) == 99)
		GTEST_SKIP() << "mounts refused here";
	EXPECT_EQ(ReadFile(m_Dir + "/.status"), "1\n");
	EXPECT_EQ(ReadFile(m_Dir + "/.stderr"), "\n\n" + Words +
	  "\n\n---Fatal error---\nCannot create m.u, errno=28 No space left on device\n");
	EXPECT_EQ(ReadFile(m_Dir + "/mine.px"), "old records\n");
	EXPECT_EQ(ReadFile(m_Dir + "/host.after"), "old hits\n");
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());
}

// An append-only output can be neither renamed over nor written in place: refused
// before any work when it is so from the start, and before any output takes its name
// when it is made so during the run. Every file stays as it was.
TEST_F(CommitTest, AppendOnlyOutputReplacesNothing)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for chattr";
	const std::vector<std::string> Args = { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "c.px",
	  "--blast6out", "c.b6" };
	std::vector<std::string> HeldArgs = Args;
	HeldArgs.insert(HeldArgs.end(), { "--userout", "hold.fifo", "--userfields", "query+target" });
	MakeFifo(m_Dir + "/hold.fifo");
	const LockedFile Guard = { m_Dir + "/c.b6" };
	const std::string Attr = "chattr +a '" + m_Dir + "/c.b6' 2>/dev/null";
	for (bool DuringTheRun : { false, true })
	{
		WriteFile(m_Dir + "/c.px", "old records\n");
		WriteFile(m_Dir + "/c.b6", "old hits\n");
		RunResult r;
		if (DuringTheRun)
			r = RunHeld(".", HeldArgs, Start(), m_Dir, [&] { ASSERT_EQ(system(Attr.c_str()), 0); });
		else
		{
			if (system(Attr.c_str()) != 0)
				GTEST_SKIP() << "chattr +a refused here";
			r = RunIn(".", Args);
		}
		ASSERT_EQ(system(("chattr -a '" + m_Dir + "/c.b6'").c_str()), 0);
		EXPECT_EQ(r.Status, 1) << DuringTheRun;
		EXPECT_EQ(r.Err, DieText(DuringTheRun ? HeldArgs : Args, "Cannot create c.b6, errno=1 Operation not permitted"))
		  << DuringTheRun;
		EXPECT_EQ(ReadFile(m_Dir + "/c.px"), "old records\n") << DuringTheRun;
		EXPECT_EQ(ReadFile(m_Dir + "/c.b6"), "old hits\n") << DuringTheRun;
		EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>()) << DuringTheRun;
	}
}

// A directory made unwritable by its owner while a second user's run works there: an
// old file the run may write gets its content in place and the run succeeds; a new
// file cannot be made there, and the run fails with every file as it was. Never some
// outputs new and others old.
TEST_F(CommitTest, DirectoryMadeUnwritableDuringTheRun)
{
	if (!CanChangeUser())
		GTEST_SKIP() << "needs root to run as a second user";
	const std::vector<std::string> Args = { "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--px", "a/c.px",
	  "--blast6out", "b/c.b6", "--userout", "hold.fifo", "--userfields", "query+target" };
	Reference({ "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--px", "c.px", "--blast6out", "c.b6" });
	const std::string W = m_Dir + "/w";
	for (const std::string &Dir : { W, W + "/a", W + "/b" })
	{
		ASSERT_EQ(mkdir(Dir.c_str(), 0777), 0);
		ASSERT_EQ(chmod(Dir.c_str(), 0777), 0);
	}
	MakeFifo(W + "/hold.fifo");
	Start How;
	How.AsNobody = true;
	for (bool OldFile : { true, false })
	{
		ASSERT_EQ(chmod((W + "/b").c_str(), 0777), 0);
		WriteFile(W + "/a/c.px", "old records\n");
		ASSERT_EQ(chown((W + "/a/c.px").c_str(), NOBODY, NOGROUP), 0);
		unlink((W + "/b/c.b6").c_str());
		if (OldFile)
		{
			WriteFile(W + "/b/c.b6", "old hits\n");
			ASSERT_EQ(chown((W + "/b/c.b6").c_str(), NOBODY, NOGROUP), 0);
		}
		const ino_t Before = OldFile ? StatOf(W + "/b/c.b6").st_ino : 0;
		RunResult r = RunHeld("w", Args, How, W + "/b",
		  [&] { ASSERT_EQ(chmod((W + "/b").c_str(), 0755), 0); });
		if (OldFile)
		{
			EXPECT_EQ(r.Status, 0) << r.Err;
			const std::string Got = ReadFile(W + "/a/c.px");
			const std::string Want = ReadFile(m_Dir + "/ref/c.px");
			// The header names the output; the records are the same.
			ASSERT_NE(Got.find("\nS\t"), std::string::npos) << Got;
			EXPECT_EQ(Got.substr(Got.find("\nS\t")), Want.substr(Want.find("\nS\t")));
			EXPECT_EQ(ReadFile(W + "/b/c.b6"), ReadFile(m_Dir + "/ref/c.b6"));
			EXPECT_EQ(StatOf(W + "/b/c.b6").st_ino, Before);
		}
		else
		{
			EXPECT_EQ(r.Status, 1);
			EXPECT_EQ(r.Err, DieText(Args, "Cannot create b/c.b6, errno=13 Permission denied"));
			EXPECT_EQ(ReadFile(W + "/a/c.px"), "old records\n");
			EXPECT_NE(access((W + "/b/c.b6").c_str(), F_OK), 0);
		}
		EXPECT_EQ(TempNames(W + "/a"), std::vector<std::string>()) << OldFile;
		EXPECT_EQ(TempNames(W + "/b"), std::vector<std::string>()) << OldFile;
	}
}

// A file renamed over an output's name while the run works is not the file the run
// meant to write in place: the run fails naming the output, every file as it was. A
// FIFO put there fails it as soon: the run, its stop signals held by then, never
// waits for a reader.
TEST_F(CommitTest, FileSwappedInDuringTheRunIsNotWrittenInPlace)
{
	if (!CanChangeUser())
		GTEST_SKIP() << "needs root to run as a second user";
	const std::vector<std::string> Args = { "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--px", "a/c.px",
	  "--blast6out", "ro/o.b6", "--userout", "hold.fifo", "--userfields", "query+target" };
	const std::string W = MakeSharedDirs();
	ASSERT_EQ(mkdir((W + "/a").c_str(), 0777), 0);
	ASSERT_EQ(chmod((W + "/a").c_str(), 0777), 0);
	MakeFifo(W + "/hold.fifo");
	for (bool Fifo : { false, true })
	{
		WriteNobodysFile(W + "/a/c.px", "old records\n");
		WriteNobodysFile(W + "/ro/o.b6", "old hits\n");
		if (Fifo)
			MakeFifo(W + "/ro/other");
		else
			WriteNobodysFile(W + "/ro/other", "another file\n");
		RunResult r = RunHeld("w", Args, NobodyIn(W), W + "/tmp",
		  [&] { ASSERT_EQ(rename((W + "/ro/other").c_str(), (W + "/ro/o.b6").c_str()), 0); });
		EXPECT_EQ(r.Status, 1) << Fifo;
		EXPECT_EQ(r.Err, DieText(Args,
		  "Cannot write ro/o.b6 in place: another file has taken its name since the run opened it")) << Fifo;
		if (Fifo)
		{
			EXPECT_TRUE(S_ISFIFO(StatOf(W + "/ro/o.b6").st_mode));
		}
		else
		{
			EXPECT_EQ(ReadFile(W + "/ro/o.b6"), "another file\n");
		}
		EXPECT_EQ(ReadFile(W + "/a/c.px"), "old records\n") << Fifo;
		EXPECT_EQ(TempNames(W + "/a"), std::vector<std::string>()) << Fifo;
		EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>()) << Fifo;
	}
}

// A new output gets the mode and ACL that creating the file there gives (the umask,
// or the directory's default ACL, which the umask does not touch): those of a file
// made with open(O_CREAT, 0666) beside it. Both forms of a new file are reached: a
// sort's one output (a file with no name until the end) and the clump files of
// --lamell past the 64th output of the run (named temporary files).
TEST_F(CommitTest, NewOutputsGetTheModeAndAclOfACreation)
{
	WriteFile(m_Dir + "/r.fa", SingletonFasta(80));
	const mode_t Umask = umask(0);
	umask(Umask);
	const struct { const char *Name; std::vector<AclEntry> Default; mode_t Mode; } Cases[] =
	{
		{ "no default ACL", {}, mode_t(0666 & ~Umask) },
		{ "private", { { USER_OBJ, 6, 0 }, { GROUP_OBJ, 4, 0 }, { OTHER, 0, 0 } }, 0640 },
		{ "named user", { { USER_OBJ, 6, 0 }, { USER, 6, NOBODY }, { GROUP_OBJ, 4, 0 }, { MASK, 6, 0 },
		  { OTHER, 4, 0 } }, 0664 },
	};
	unsigned Row = 0;
	for (const auto &c : Cases)
	{
		const std::string D = "d" + std::to_string(Row++);
		const std::string Dir = m_Dir + "/" + D;
		ASSERT_EQ(mkdir(Dir.c_str(), 0755), 0);
		if (!c.Default.empty() && !SetAcl(Dir, ACL_DEFAULT, c.Default))
			GTEST_SKIP() << "the file system refuses ACLs";
		const int fd = open((Dir + "/ref").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
		ASSERT_GE(fd, 0);
		close(fd);
		const mode_t RefMode = StatOf(Dir + "/ref").st_mode & 07777;
		const std::string RefAcl = AttrOf(Dir + "/ref", ACL_ACCESS);
		EXPECT_EQ(RefMode, c.Mode) << c.Name;
		EXPECT_EQ(RefAcl == "none", c.Default.size() <= 3) << c.Name;

		RunResult r = RunIn(".", { "--quiet", "--sort", "s.fa", "--output", D + "/new.fa" });
		EXPECT_EQ(r.Status, 0) << r.Err;
		r = RunIn(".", { "--quiet", "--lamell", "r.fa", "--ids", "99", "--hireout", D + "/lv.txt", "--seeds",
		  D + "/sd", "--maxclump", "1", "--clumpout", D + "/c.txt", "--clumpfasta", D + "/c." });
		EXPECT_EQ(r.Status, 0) << r.Err;
		unsigned Count = 0;
		DIR *d = opendir(Dir.c_str());
		ASSERT_NE(d, nullptr);
		while (dirent *e = readdir(d))
		{
			const std::string Name = e->d_name;
			if (Name == "." || Name == ".." || Name == "ref")
				continue;
			++Count;
			EXPECT_EQ(StatOf(Dir + "/" + Name).st_mode & 07777, RefMode) << c.Name << " " << Name;
			EXPECT_EQ(AttrOf(Dir + "/" + Name, ACL_ACCESS), RefAcl) << c.Name << " " << Name;
		}
		closedir(d);
		// The sort's output, 80 clumps, their master, table, levels and seeds.
		EXPECT_GE(Count, 84u) << c.Name;
	}
}

// A replaced output keeps the old file's access ACL, and one that had none gets none,
// whatever the directory's default ACL gives a new file; its mode stays.
TEST_F(CommitTest, ReplacedOutputKeepsItsAcl)
{
	RunResult r = RunIn(".", { "--quiet", "--sort", "s.fa", "--output", "sorted.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	const struct { const char *Name; mode_t Mode; std::vector<AclEntry> Access, Default; } Cases[] =
	{
		{ "named entry kept", 0644, { { USER_OBJ, 6, 0 }, { USER, 4, NOBODY }, { GROUP_OBJ, 4, 0 }, { MASK, 4, 0 },
		  { OTHER, 4, 0 } }, {} },
		{ "none stays none", 0640, {}, { { USER_OBJ, 6, 0 }, { USER, 6, NOBODY }, { GROUP_OBJ, 4, 0 },
		  { MASK, 6, 0 }, { OTHER, 4, 0 } } },
	};
	unsigned Row = 0;
	for (const auto &c : Cases)
	{
		const std::string D = "a" + std::to_string(Row++);
		const std::string Path = m_Dir + "/" + D + "/out.fa";
		ASSERT_EQ(mkdir((m_Dir + "/" + D).c_str(), 0755), 0);
		WriteFile(Path, "old\n");
		ASSERT_EQ(chmod(Path.c_str(), c.Mode), 0);
		if ((!c.Access.empty() && !SetAcl(Path, ACL_ACCESS, c.Access)) ||
		  (!c.Default.empty() && !SetAcl(m_Dir + "/" + D, ACL_DEFAULT, c.Default)))
			GTEST_SKIP() << "the file system refuses ACLs";
		const std::string Before = AttrOf(Path, ACL_ACCESS);
		EXPECT_EQ(Before == "none", c.Access.empty()) << c.Name;

		r = RunIn(".", { "--quiet", "--sort", "s.fa", "--output", D + "/out.fa" });
		EXPECT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(ReadFile(Path), ReadFile(m_Dir + "/sorted.fa")) << c.Name;
		EXPECT_EQ(AttrOf(Path, ACL_ACCESS), Before) << c.Name;
		EXPECT_EQ(StatOf(Path).st_mode & 07777, c.Mode) << c.Name;
	}
}

// Random sequences, longest first, each its own seed at --id 0.97: seeds of about 77
// KB, more than a few blocks of any file system.
std::string BigFasta()
{
	SeqGen g(5, true);
	std::string Text;
	for (unsigned i = 0; i < 300; ++i)
		Text += ">b" + std::to_string(i) + "\n" + g.Random(260 - i/8) + "\n";
	return Text;
}

// A copy in place on a file system without fallocate (ext2, on a loop device): its
// room is found from the free space, so a full disk fails the run before any output
// takes its name, the renamed one included, and the old file is left whole, not cut.
TEST_F(CommitTest, FullFileSystemWithoutFallocateReplacesNothing)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	const std::string W = MakeSharedDirs();
	const std::string Old(20000, 'x');
	WriteFile(W + "/big.fa", BigFasta());
	WriteNobodysFile(W + "/mine.px", "old\n");
	WriteNobodysFile(m_Dir + "/o.old", Old);
	ASSERT_EQ(mkdir((m_Dir + "/mnt").c_str(), 0755), 0);
	const std::vector<std::string> Args = { "--quiet", "--cluster", "big.fa", "--id", "0.97", "--px", "mine.px",
	  "--seedsout", "../mnt/d/o.fa" };
	// The mounted file system ends with the namespace: the old file is copied out.
	RunResult r;
	if (!RunUnshared("w", "export TMPDIR=" + W + "/tmp && truncate -s 4M ../img && mkfs.ext2 -q -F ../img && "
	  "mount -o loop ../img ../mnt && mkdir -m 755 ../mnt/d && cp -p ../o.old ../mnt/d/o.fa && "
	  "{ dd if=/dev/zero of=../mnt/fill bs=4096 2>/dev/null; true; }", Args, true, "cp ../mnt/d/o.fa ../o.after", r))
		GTEST_SKIP() << "loop mounts of ext2 refused here";
	EXPECT_EQ(r.Status, 1);
	EXPECT_EQ(r.Err, DieText(Args, "Cannot create ../mnt/d/o.fa, errno=28 No space left on device", ProgramFrom("w")));
	EXPECT_EQ(ReadFile(W + "/mine.px"), "old\n");
	EXPECT_TRUE(ReadFile(m_Dir + "/o.after") == Old);
	EXPECT_EQ(TempNames(W), std::vector<std::string>());
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
}

// The copies in place come before the renames, so that a copy that fails leaves every
// file a rename would have replaced as it was; and once a copy is done its name is
// looked at again: a file renamed over it during the copy fails the run, as the
// result is then under no name.
TEST_F(CommitTest, CopiesInPlaceComeFirstAndTheirNamesAreCheckedAfter)
{
	const std::vector<std::string> Args = { "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--blast6out",
	  "mine.b6", "--seedsout", "ro/o.fa" };
	Reference({ "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--blast6out", "mine.b6", "--seedsout", "o.fa" });
	const std::string NewHits = ReadFile(m_Dir + "/ref/mine.b6");
	const std::string NewSeeds = ReadFile(m_Dir + "/ref/o.fa");
	const std::string W = MakeSharedDirs();
	for (bool Swap : { false, true })
	{
		WriteNobodysFile(W + "/mine.b6", "old hits\n");
		WriteNobodysFile(W + "/ro/o.fa", "old seeds\n");
		WriteNobodysFile(W + "/ro/other", "another file\n");
		const ino_t Before = StatOf(W + "/ro/o.fa").st_ino;
		unsigned Stops = 0;
		RunResult r = RunStoppingAfterCopies("w", Args, NobodyIn(W), [&](pid_t Pid)
		  {
			EXPECT_EQ(ReadFile(W + "/mine.b6"), "old hits\n") << Swap;
			EXPECT_EQ(ReadFile(W + "/ro/o.fa"), NewSeeds) << Swap;
			// The copy's writes wait as any write does: no O_NONBLOCK left from the open.
			const int Flags = DescriptorFlags(Pid, W + "/ro/o.fa");
			EXPECT_GE(Flags, 0) << Swap;
			EXPECT_EQ(Flags & O_NONBLOCK, 0) << Swap;
			if (Swap)
				RenameOver(W + "/ro/other", W + "/ro/o.fa");
		  }, Stops);
		EXPECT_EQ(Stops, 1u) << Swap;
		if (Swap)
		{
			EXPECT_EQ(r.Status, 1);
			EXPECT_EQ(r.Err, DieText(Args, "Cannot write ro/o.fa in place: another file took its name during the "
			  "copy, so the result is not there"));
			EXPECT_EQ(ReadFile(W + "/ro/o.fa"), "another file\n");
			EXPECT_EQ(ReadFile(W + "/mine.b6"), "old hits\n");
		}
		else
		{
			EXPECT_EQ(r.Status, 0) << r.Err;
			EXPECT_EQ(ReadFile(W + "/ro/o.fa"), NewSeeds);
			EXPECT_EQ(StatOf(W + "/ro/o.fa").st_ino, Before);
			EXPECT_EQ(ReadFile(W + "/mine.b6"), NewHits);
		}
		EXPECT_EQ(TempNames(W), std::vector<std::string>()) << Swap;
		EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>()) << Swap;
	}
}

// The room reserved in an old file for its copy in place is given back when the run
// fails after it was reserved (here the log's flush, after the outputs were made
// ready): the file keeps its blocks and its modification time as well as its content.
// A file that a reader holds open through the run gets no room reserved at all (room
// could not be given back while another process may write), and keeps its time too.
TEST_F(CommitTest, RoomReservedForACopyIsGivenBackOnFailure)
{
	const std::string W = MakeSharedDirs();
	WriteFile(W + "/big.fa", BigFasta());
	RunResult r = RunIn("w", { "--quiet", "--cluster", "big.fa", "--id", "0.97", "--seedsout", "tmp/ref.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	ASSERT_GT(ReadFile(W + "/tmp/ref.fa").size(), 65536u);
	unlink((W + "/tmp/ref.fa").c_str());
	const std::string Path = W + "/ro/o.fa";
	for (bool Reader : { false, true })
	{
		WriteNobodysFile(Path, "old\n");
		const struct timespec Times[2] = { { 0, UTIME_OMIT }, { 1000000000, 123456789 } };
		ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
		const struct stat Before = StatOf(Path);
		const int Read = Reader ? open(Path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
		r = RunIn("w", { "--quiet", "--cluster", "big.fa", "--id", "0.97", "--seedsout", "ro/o.fa", "--log",
		  "/dev/full" }, NobodyIn(W));
		if (Read >= 0)
			close(Read);
		EXPECT_EQ(r.Status, 1) << Reader;
		EXPECT_NE(r.Err.find("Writing /dev/full failed: No space left on device\n"), std::string::npos) << r.Err;
		const struct stat After = StatOf(Path);
		EXPECT_EQ(ReadFile(Path), "old\n") << Reader;
		EXPECT_EQ(After.st_size, Before.st_size) << Reader;
		EXPECT_EQ(After.st_blocks, Before.st_blocks) << Reader;
		EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec) << Reader;
		EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec) << Reader;
		EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>()) << Reader;
	}
}

// Where no temporary file can be made for an output that must be copied in place
// (beside it, in --tmpdir, TMPDIR or /tmp), the old file is written in place from the
// start: the run works, and says what a failure would have left.
TEST_F(CommitTest, NoPlaceForATemporaryFileWritesInPlaceWithAWarning)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	// A cross build starts the program through a script that hands the emulator the
	// program's absolute path, which the mount over /tmp hides where it lies there.
	const std::string Runner = ReadFile(VEXOR_BIN);
	if (Runner.compare(0, 2, "#!") == 0 && Runner.find(" '/tmp/") != std::string::npos)
		GTEST_SKIP() << "the emulated program lies under /tmp, which this test mounts over";
	const std::string Sorted = SortedNest();
	const std::string W = MakeSharedDirs();
	WriteNobodysFile(W + "/ro/o.fa", "old\n");
	const ino_t Before = StatOf(W + "/ro/o.fa").st_ino;
	const std::vector<std::string> Args = { "--quiet", "--sort", "../s.fa", "--output", "ro/o.fa" };
	// The test's own directory is under /tmp: the run reaches it by relative names.
	RunResult r;
	if (!RunUnshared("w", "unset TMPDIR && mount -t tmpfs -o ro tmpfs /tmp", Args, true, "", r))
		GTEST_SKIP() << "mounts refused here";
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(r.Err, "\nWARNING: ro/o.fa is written in place, as no temporary file can be made beside it, in "
	  "--tmpdir, TMPDIR or /tmp: a run that fails or is stopped leaves it cut. Give --tmpdir or TMPDIR a "
	  "directory that takes files to keep it whole.\n\n");
	EXPECT_EQ(ReadFile(W + "/ro/o.fa"), Sorted);
	EXPECT_EQ(StatOf(W + "/ro/o.fa").st_ino, Before);
}

// An append-only directory takes new names but removes none, so a hidden name there
// could never go: a new output is linked in at its name from a file that has none,
// an old one gets its content in place. An immutable directory takes no new file.
TEST_F(CommitTest, AppendOnlyOrImmutableDirectory)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for chattr";
	const std::string Sorted = SortedNest();
	ASSERT_EQ(mkdir((m_Dir + "/tmp").c_str(), 0755), 0);
	Start How;
	How.TmpDir = m_Dir + "/tmp";
	const struct { const char *Dir, *Flag, *Old; int Status; const char *Message; } Cases[] =
	{
		{ "w1", "+a", nullptr, 0, nullptr },
		{ "w2", "+a", "old\n", 0, nullptr },
		{ "w3", "+i", nullptr, 1, "Cannot create w3/new.fa, errno=1 Operation not permitted" },
	};
	for (const auto &c : Cases)
	{
		const std::string Dir = m_Dir + "/" + c.Dir;
		const std::string Name = std::string(c.Dir) + (c.Old != nullptr ? "/old.fa" : "/new.fa");
		ASSERT_EQ(mkdir(Dir.c_str(), 0755), 0);
		if (c.Old != nullptr)
			WriteFile(m_Dir + "/" + Name, c.Old);
		const ino_t Before = c.Old != nullptr ? StatOf(m_Dir + "/" + Name).st_ino : 0;
		const LockedFile Guard = { Dir };
		if (system(("chattr " + std::string(c.Flag) + " '" + Dir + "' 2>/dev/null").c_str()) != 0)
			GTEST_SKIP() << "chattr refused here";
		const std::vector<std::string> Args = { "--quiet", "--sort", "s.fa", "--output", Name };
		RunResult r = RunIn(".", Args, How);
		EXPECT_EQ(r.Status, c.Status) << c.Dir << ": " << r.Err;
		if (c.Message == nullptr)
		{
			EXPECT_EQ(ReadFile(m_Dir + "/" + Name), Sorted) << c.Dir;
		}
		else
		{
			EXPECT_EQ(r.Err, DieText(Args, c.Message)) << c.Dir;
			EXPECT_NE(access((m_Dir + "/" + Name).c_str(), F_OK), 0) << c.Dir;
		}
		if (c.Old != nullptr)
		{
			EXPECT_EQ(StatOf(m_Dir + "/" + Name).st_ino, Before) << c.Dir;
		}
		EXPECT_EQ(TempNames(Dir), std::vector<std::string>()) << c.Dir;
		EXPECT_EQ(TempNames(m_Dir + "/tmp"), std::vector<std::string>()) << c.Dir;
	}
}

// The hidden names in Dir of the output Base: ".Base.tmp-SUFFIX", as SUFFIX, sorted.
std::vector<std::string> HiddenSuffixes(const std::string &Dir, const std::string &Base)
{
	const std::string Head = "." + Base + ".tmp-";
	std::vector<std::string> Suffixes;
	for (const std::string &n : TempNames(Dir))
		if (n.compare(0, Head.size(), Head) == 0)
			Suffixes.push_back(n.substr(Head.size()));
	return Suffixes;
}

// A run of many outputs in one folder (the first 64 outputs of a run are files with
// no name, the rest named ones) whose folder is made append-only while the run works:
// no unnamed file is given a hidden name there, which nothing could remove, and the
// run tells the truth: either every output is in place, or the run fails with none
// created, leaving only the named files made before the flag.
TEST_F(CommitTest, FolderMadeAppendOnlyDuringARunOfManyOutputs)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for chattr";
	WriteFile(m_Dir + "/r.fa", SingletonFasta(80));
	const std::string D = m_Dir + "/cl";
	ASSERT_EQ(mkdir(D.c_str(), 0755), 0);
	// The last clump file holds the run: every other output is made by then.
	MakeFifo(D + "/c.clump.79");
	const std::vector<std::string> Args = { "--quiet", "--lamell", "r.fa", "--ids", "99", "--hireout", "cl/lv.txt",
	  "--seeds", "cl/sd", "--maxclump", "1", "--clumpout", "cl/c.txt", "--clumpfasta", "cl/c." };
	// In the order the run makes them.
	std::vector<std::string> Outputs = { "sd.99", "lv.txt", "c.txt", "c.master" };
	for (unsigned i = 0; i < 79; ++i)
		Outputs.push_back("c.clump." + std::to_string(i));
	const LockedFile Guard = { D };
	bool Flagged = false;
	// Held once the last named file is made: what follows is the same whenever the
	// flag comes.
	RunResult r = RunHeldUntil(".", Args, Start(),
	  [&](pid_t) { return !HiddenSuffixes(D, Outputs.back()).empty(); },
	  [&] { Flagged = (system(("chattr +a '" + D + "' 2>/dev/null").c_str()) == 0); }, "cl/c.clump.79");
	if (!Flagged)
		GTEST_SKIP() << "chattr +a refused here";
	if (r.Status == 0)
	{
		for (const std::string &o : Outputs)
			EXPECT_EQ(access((D + "/" + o).c_str(), F_OK), 0) << o;
		EXPECT_EQ(TempNames(D), std::vector<std::string>());
		return;
	}
	EXPECT_EQ(r.Status, 1);
	for (const std::string &o : Outputs)
		EXPECT_NE(access((D + "/" + o).c_str(), F_OK), 0) << o;
	// mkstemp's six letters, never a name linked at the end (the run's tag and a number).
	size_t Left = 0;
	for (size_t i = 0; i < Outputs.size(); ++i)
	{
		const std::vector<std::string> Suffixes = HiddenSuffixes(D, Outputs[i]);
		Left += Suffixes.size();
		if (i < 64)
		{
			EXPECT_EQ(Suffixes, std::vector<std::string>()) << Outputs[i];
		}
		else if (Suffixes.size() != 1 || Suffixes[0].size() != 6)
			ADD_FAILURE() << Outputs[i] << ": " << Suffixes.size() << " hidden names";
	}
	EXPECT_EQ(Left, TempNames(D).size());
	const std::vector<std::string> First = HiddenSuffixes(D, Outputs[64]);
	ASSERT_EQ(First.size(), 1u);
	EXPECT_EQ(r.Err, DieText(Args, "Cannot create cl/" + Outputs[64] + ": its directory has been made append-only "
	  "or immutable, so " + D + "/." + Outputs[64] + ".tmp-" + First[0] + " can be neither renamed nor removed"));
}

// A replaced output takes the mode and ACL that its file has at the end of the run,
// not those it had when the run opened it: a change made meanwhile is kept. A file
// that is not a regular one put under the name meanwhile (a FIFO, here everyone's)
// lends nothing, and an old file removed meanwhile leaves the output new: either
// way the new file gets what a new file gets there (the umask).
TEST_F(CommitTest, ReplacedOutputTakesTheModeAndAclOfTheEnd)
{
	Reference({ "--quiet", "--cluster", "../s.fa", "--id", "0.97", "--blast6out", "o.b6" });
	const std::vector<std::string> Args = { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--blast6out", "o.b6",
	  "--userout", "hold.fifo", "--userfields", "query+target" };
	MakeFifo(m_Dir + "/hold.fifo");
	const std::string Path = m_Dir + "/o.b6";
	const std::vector<AclEntry> NobodyShut = { { USER_OBJ, 6, 0 }, { USER, 0, NOBODY }, { GROUP_OBJ, 4, 0 },
	  { MASK, 4, 0 }, { OTHER, 4, 0 } };
	const struct { const char *Name; std::function<bool()> Change; mode_t Mode; std::string Acl; } Cases[] =
	{
		{ "mode narrowed", [&] { return chmod(Path.c_str(), 0600) == 0; }, 0600, "none" },
		{ "ACL entry added", [&] { return SetAcl(Path, ACL_ACCESS, NobodyShut); }, 0644, AclBytes(NobodyShut) },
		{ "old file removed", [&] { return unlink(Path.c_str()) == 0; }, 0644, "none" },
		{ "FIFO put under the name", [&]
		  {
			const std::string Fifo = m_Dir + "/other.fifo";
			return mkfifo(Fifo.c_str(), 0666) == 0 && chmod(Fifo.c_str(), 0666) == 0 &&
			  (!CanChangeUser() || chown(Fifo.c_str(), NOBODY, NOGROUP) == 0) && rename(Fifo.c_str(), Path.c_str()) == 0;
		  }, 0644, "none" },
	};
	for (const auto &c : Cases)
	{
		unlink(Path.c_str());
		WriteFile(Path, "old\n");
		ASSERT_EQ(chmod(Path.c_str(), 0644), 0);
		bool Changed = false;
		Start How;
		How.Umask = 022;
		RunResult r = RunHeld(".", Args, How, m_Dir, [&] { Changed = c.Change(); });
		if (!Changed)
			GTEST_SKIP() << "the file system refuses ACLs";
		EXPECT_EQ(r.Status, 0) << c.Name << ": " << r.Err;
		EXPECT_EQ(ReadFile(Path), ReadFile(m_Dir + "/ref/o.b6")) << c.Name;
		EXPECT_EQ(StatOf(Path).st_mode & 07777, c.Mode) << c.Name;
		EXPECT_EQ(StatOf(Path).st_uid, geteuid()) << c.Name;
		EXPECT_EQ(AttrOf(Path, ACL_ACCESS), c.Acl) << c.Name;
	}
}

// A write by a process that may not keep set-ID bits clears them, a copy in place
// too: the user's own set-user-ID file, in a folder the user cannot write, keeps them.
TEST_F(CommitTest, SetIdKeptThroughACopyInPlace)
{
	const std::string Sorted = SortedNest();
	const std::string W = MakeSharedDirs();
	WriteNobodysFile(W + "/ro/own.fa", "old\n", 04755);
	const ino_t Before = StatOf(W + "/ro/own.fa").st_ino;
	RunResult r = RunIn("w", { "--quiet", "--sort", "../s.fa", "--output", "ro/own.fa" }, NobodyIn(W));
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(W + "/ro/own.fa"), Sorted);
	const struct stat st = StatOf(W + "/ro/own.fa");
	EXPECT_EQ(st.st_ino, Before);
	EXPECT_EQ(st.st_uid, RunnersUid());
	EXPECT_EQ(st.st_mode & 07777, 04755u);
}

// Older kernels gave a file with no name the mode asked, untouched by the umask, on
// file systems without ACLs (the preload does so here): a new output is narrowed to
// the umask all the same.
TEST_F(CommitTest, NewUnnamedOutputNarrowedToTheUmask)
{
#ifndef TMPFILE_SHIM
	GTEST_SKIP() << "no preload in this build";
#else
	const std::string Sorted = SortedNest();
	Start How;
	How.Preload = TMPFILE_SHIM;
	How.Umask = 022;
	RunResult r = RunIn(".", { "--quiet", "--sort", "s.fa", "--output", "new.fa" }, How);
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/new.fa"), Sorted);
	EXPECT_EQ(StatOf(m_Dir + "/new.fa").st_mode & 07777, 0644u);
#endif
}

// A run that fails after it reserved room in old files gives the room back only where a
// file is still as the run left it: one that another process changed meanwhile (a line
// appended, the file rewritten larger, at the same size, emptied and written anew) is
// left as that process left it, its size and modification time too. Here the first copy in place
// fails (another file is renamed over its name) while the second file waits for its
// own, its room reserved.
TEST_F(CommitTest, FailedRunLeavesAFileAnotherWriterChanged)
{
	const std::string W = MakeSharedDirs();
	WriteFile(W + "/big.fa", BigFasta());
	const std::vector<std::string> Args = { "--quiet", "--cluster", "big.fa", "--id", "0.97", "--seedsout", "ro/a.fa",
	  "--consout", "ro/b.fa" };
	const std::string Old(4200, 'o');
	const struct { const char *Name; std::function<void(const std::string &)> Change; } Cases[] =
	{
		{ "line appended", [](const std::string &Path)
		  { std::ofstream(Path, std::ios::binary | std::ios::app) << "a line of another writer\n"; } },
		{ "rewritten larger", [](const std::string &Path) { WriteFile(Path, std::string(9000, 'n')); } },
		{ "emptied, then 10 bytes", [](const std::string &Path) { WriteFile(Path, "0123456789"); } },
		{ "rewritten at the same size", [](const std::string &Path)
		  {
			std::fstream f(Path, std::ios::binary | std::ios::in | std::ios::out);
			f << std::string(4200, 's');
		  } },
	};
	for (const auto &c : Cases)
	{
		const struct timespec Times[2] = { { 0, UTIME_OMIT }, { 1000000000, 123456789 } };
		for (const char *Name : { "/ro/a.fa", "/ro/b.fa" })
		{
			WriteNobodysFile(W + Name, Old);
			ASSERT_EQ(utimensat(AT_FDCWD, (W + Name).c_str(), Times, 0), 0);
		}
		WriteNobodysFile(W + "/ro/other", "another file\n");
		std::string Copied, Waiting, Left;
		struct stat Changed;
		memset(&Changed, 0, sizeof(Changed));
		unsigned Stops = 0;
		RunResult r = RunStoppingAfterCopies("w", Args, NobodyIn(W), [&](pid_t)
		  {
			const bool AFirst = (ReadFile(W + "/ro/a.fa") != Old);
			Copied = AFirst ? "ro/a.fa" : "ro/b.fa";
			Waiting = AFirst ? "ro/b.fa" : "ro/a.fa";
			EXPECT_EQ(ReadFile(W + "/" + Waiting), Old) << c.Name;
			c.Change(W + "/" + Waiting);
			Left = ReadFile(W + "/" + Waiting);
			Changed = StatOf(W + "/" + Waiting);
			RenameOver(W + "/ro/other", W + "/" + Copied);
		  }, Stops);
		EXPECT_EQ(Stops, 1u) << c.Name;
		EXPECT_EQ(r.Status, 1) << c.Name;
		EXPECT_EQ(r.Err, DieText(Args, "Cannot write " + Copied + " in place: another file took its name during the "
		  "copy, so the result is not there")) << c.Name;
		const struct stat After = StatOf(W + "/" + Waiting);
		EXPECT_EQ(ReadFile(W + "/" + Waiting), Left) << c.Name;
		EXPECT_EQ(After.st_size, Changed.st_size) << c.Name;
		EXPECT_EQ(After.st_mtim.tv_sec, Changed.st_mtim.tv_sec) << c.Name;
		EXPECT_EQ(After.st_mtim.tv_nsec, Changed.st_mtim.tv_nsec) << c.Name;
		EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>()) << c.Name;
	}
}

// Where nothing can be reserved (ext2, on a loop device), what every copy in place of a
// run adds on one file system is counted together: three copies that each fit the free
// space alone but not all together fail the run before any output takes its name, and
// no old file is changed, its modification time included (which even a refused
// fallocate sets here).
TEST_F(CommitTest, CopiesOnOneFileSystemCountedTogether)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	const std::string W = MakeSharedDirs();
	WriteFile(W + "/big.fa", BigFasta());
	const char *const Opts[3] = { "--seedsout", "--consout", "--px" };
	const char *const Names[3] = { "a.fa", "b.fa", "c.px" };
	std::vector<std::string> RefArgs = { "--quiet", "--cluster", "big.fa", "--id", "0.97" };
	std::vector<std::string> Args = RefArgs;
	for (unsigned i = 0; i < 3; ++i)
	{
		RefArgs.insert(RefArgs.end(), { Opts[i], std::string("tmp/") + Names[i] });
		Args.insert(Args.end(), { Opts[i], std::string("../mnt/d/") + Names[i] });
	}
	RunResult Ref = RunIn("w", RefArgs);
	ASSERT_EQ(Ref.Status, 0) << Ref.Err;
	// In blocks of 1 KB, as the run counts them: what each adds to the old file's one
	// block, with its margin (a block in 64, and 16 once for the file system); the free
	// space is left half way between the largest alone and all together.
	uint64_t Sum = 0, Most = 0;
	for (const char *Name : Names)
	{
		const std::string Ref = W + "/tmp/" + Name;
		uint64_t Need = (ReadFile(Ref).size() + 1023)/1024 - 1;
		Need += (Need + 63)/64;
		Sum += Need;
		Most = std::max(Most, Need);
		unlink(Ref.c_str());
	}
	const uint64_t Free = (Most + Sum)/2 + 16;
	ASSERT_EQ(mkdir((m_Dir + "/mnt").c_str(), 0755), 0);
	const std::string Files = "../mnt/d/a.fa ../mnt/d/b.fa ../mnt/d/c.px";
	// A spacer of the free space wanted, the rest filled, then the spacer removed (with
	// its one block of addresses).
	RunResult r;
	if (!RunUnshared("w", "export TMPDIR=" + W + "/tmp && truncate -s 4M ../img && mkfs.ext2 -q -F -m 0 -b 1024 "
	  "../img && mount -o loop ../img ../mnt && mkdir -m 755 ../mnt/d && for f in " + Files + "; do "
	  "printf \"old\\n\" >$f; done && chown 65534:65534 " + Files + " && "
	  "dd if=/dev/zero of=../mnt/spacer bs=1024 count=" + std::to_string(Free - 1) + " 2>/dev/null && "
	  "{ dd if=/dev/zero of=../mnt/fill bs=1024 2>/dev/null; true; } && rm ../mnt/spacer && sync && "
	  "stat -c %y " + Files + " >../mtime.before", Args, true,
	  "stat -c %y " + Files + " >../mtime.after; cat " + Files + " >../old.after", r))
		GTEST_SKIP() << "loop mounts of ext2 refused here";
	EXPECT_EQ(r.Status, 1);
	const std::string Message = "errno=28 No space left on device";
	bool Named = false;
	for (const char *Name : Names)
		Named = Named || r.Err == DieText(Args, "Cannot create ../mnt/d/" + std::string(Name) + ", " + Message,
		  ProgramFrom("w"));
	EXPECT_TRUE(Named) << r.Err;
	EXPECT_EQ(ReadFile(m_Dir + "/old.after"), "old\nold\nold\n");
	EXPECT_EQ(ReadFile(m_Dir + "/mtime.after"), ReadFile(m_Dir + "/mtime.before"));
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
}

// Each copy in place that grows its file is counted with a block in 64 for the blocks
// that map the new ones, and the file system's fixed margin once, not once per copy:
// a --lamell that rewrites its 148 clump files and its master in place on a nearly
// full ext2 volume (4 KB blocks, about 600 free: 159 are written, 16 blocks of margin
// per copy would ask for 2,500) writes them all.
TEST_F(CommitTest, ManyGrowingCopiesShareOneMargin)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	const std::string W = MakeSharedDirs();
	WriteFile(W + "/in.fa", SingletonFasta(148));
	ASSERT_EQ(mkdir((m_Dir + "/ref").c_str(), 0755), 0);
	ASSERT_EQ(mkdir((m_Dir + "/ref/c").c_str(), 0755), 0);
	const std::vector<std::string> Words = { "--quiet", "--lamell", "../w/in.fa", "--ids", "99", "--maxclump", "1",
	  "--hireout", "lv.txt", "--seeds", "sd", "--clumpout", "c.txt", "--clumpfasta" };
	std::vector<std::string> Args = Words;
	Args.push_back("c/");
	RunResult r = RunIn("ref", Args);
	ASSERT_EQ(r.Status, 0) << r.Err;
	ASSERT_EQ(access((m_Dir + "/ref/c/clump.147").c_str(), F_OK), 0);
	ASSERT_EQ(mkdir((m_Dir + "/mnt").c_str(), 0755), 0);
	Args = Words;
	Args.push_back("../mnt/c/");
	if (!RunUnshared("w", "export TMPDIR=" + W + "/tmp && truncate -s 8M ../img && mkfs.ext2 -q -F -m 0 -b 4096 "
	  "../img && mount -o loop ../img ../mnt && mkdir -m 755 ../mnt/c && for i in $(seq 0 147); do "
	  ": >../mnt/c/clump.$i; done && : >../mnt/c/master && chown 65534:65534 ../mnt/c/* && "
	  "dd if=/dev/zero of=../mnt/spacer bs=4096 count=600 2>/dev/null && "
	  "{ dd if=/dev/zero of=../mnt/fill bs=4096 2>/dev/null; true; } && rm ../mnt/spacer && sync", Args, true,
	  "cp -r ../mnt/c ../c.after", r))
		GTEST_SKIP() << "loop mounts of ext2 refused here";
	EXPECT_EQ(r.Status, 0) << r.Err;
	unsigned Same = 0;
	for (unsigned i = 0; i < 149; ++i)
	{
		const std::string Name = i < 148 ? "clump." + std::to_string(i) : std::string("master");
		const std::string Want = ReadFile(m_Dir + "/ref/c/" + Name);
		EXPECT_FALSE(Want.empty()) << Name;
		Same += (ReadFile(m_Dir + "/c.after/" + Name) == Want);
	}
	EXPECT_EQ(Same, 149u);
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
}

// Random sequences of 200 bases, each under a long label, all distinct: their
// dereplication writes some 4 MB of seeds and 3.5 MB of records.
std::string LabelledFasta()
{
	SeqGen g(13, true);
	std::string Text;
	const std::string Tail(150, 'x');
	for (unsigned i = 0; i < 20000; ++i)
		Text += ">d" + std::to_string(i) + "_" + Tail + "\n" + g.Random(200) + "\n";
	return Text;
}

// The subvolumes of one btrfs file system draw on one pool of free space, though each
// has a device of its own: two copies in place, one in each, that fit the pool alone
// but not together fail the run before any output takes its name, with both old files
// whole, instead of cutting the second half way.
TEST_F(CommitTest, CopiesInSubvolumesOfOnePoolCountedTogether)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	const std::string W = MakeSharedDirs();
	WriteFile(W + "/big.fa", LabelledFasta());
	RunResult r = RunIn("w", { "--quiet", "--derep_fullseq", "--cluster", "big.fa", "--seedsout", "tmp/a.ref", "--px",
	  "tmp/b.ref" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	// In blocks of 4 KB: btrfs writes a copy's every block anew, so each needs its whole
	// size, with its margin; the old files are as large, so that nothing is reserved.
	uint64_t Blocks[2], Need[2];
	for (unsigned i = 0; i < 2; ++i)
	{
		const std::string Ref = W + (i == 0 ? "/tmp/a.ref" : "/tmp/b.ref");
		const uint64_t Size = ReadFile(Ref).size();
		Blocks[i] = (Size + 4095)/4096;
		Need[i] = Blocks[i] + (Blocks[i] + 63)/64;
		WriteFile(m_Dir + (i == 0 ? "/a.old" : "/b.old"), std::string(Size, i == 0 ? 'a' : 'b'));
		unlink(Ref.c_str());
	}
	const uint64_t Free = std::max(Need[0], Need[1]) + 16 + std::min(Blocks[0], Blocks[1])/2;
	ASSERT_LT(Free, Blocks[0] + Blocks[1]);
	ASSERT_EQ(mkdir((m_Dir + "/mnt").c_str(), 0755), 0);
	const std::vector<std::string> Args = { "--quiet", "--derep_fullseq", "--cluster", "big.fa", "--seedsout",
	  "../mnt/s1/a.fa", "--px", "../mnt/s2/b.px" };
	if (!RunUnshared("w", "export TMPDIR=" + W + "/tmp && truncate -s 128M ../img && mkfs.btrfs -q -f ../img "
	  ">/dev/null 2>&1 && mount -o loop ../img ../mnt && btrfs subvolume create ../mnt/s1 >/dev/null && "
	  "btrfs subvolume create ../mnt/s2 >/dev/null && cp ../a.old ../mnt/s1/a.fa && cp ../b.old ../mnt/s2/b.px && "
	  "chown 65534:65534 ../mnt/s1/a.fa ../mnt/s2/b.px && sync && dd if=/dev/zero of=../mnt/spacer bs=4096 count=" +
	  std::to_string(Free) + " 2>/dev/null && { dd if=/dev/zero of=../mnt/fill bs=4096 2>/dev/null; true; } && "
	  "rm ../mnt/spacer && sync && stat -f -c %a ../mnt/s1 >../free && stat -c %d ../mnt/s1 ../mnt/s2 >../devices",
	  Args, true, "cat ../mnt/s1/a.fa >../a.after; cat ../mnt/s2/b.px >../b.after", r))
		GTEST_SKIP() << "loop mounts of btrfs refused here";
	// Two devices, and free space for either copy as the run counts it, not both.
	const std::string Devices = ReadFile(m_Dir + "/devices");
	ASSERT_NE(Devices.substr(0, Devices.find('\n')), Devices.substr(Devices.find('\n') + 1)) << Devices;
	const uint64_t Left = strtoull(ReadFile(m_Dir + "/free").c_str(), nullptr, 10);
	ASSERT_GE(Left, std::max(Need[0], Need[1]) + 16);
	ASSERT_LT(Left, Need[0] + Need[1] + 16);
	EXPECT_EQ(r.Status, 1);
	const std::string Message = "errno=28 No space left on device";
	EXPECT_TRUE(r.Err == DieText(Args, "Cannot create ../mnt/s1/a.fa, " + Message, ProgramFrom("w")) ||
	  r.Err == DieText(Args, "Cannot create ../mnt/s2/b.px, " + Message, ProgramFrom("w"))) << r.Err;
	EXPECT_TRUE(ReadFile(m_Dir + "/a.after") == ReadFile(m_Dir + "/a.old"));
	EXPECT_TRUE(ReadFile(m_Dir + "/b.after") == ReadFile(m_Dir + "/b.old"));
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
}

// Root in a user namespace (a rootless container) may not use the blocks a file
// system keeps for root, so they do not count as room for a copy in place: on an ext2
// volume that only those blocks are left on, the run fails before the copy, with the
// old file whole, instead of cutting it half way.
TEST_F(CommitTest, RootInAUserNamespaceCountsNoBlocksKeptForRoot)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	if (system("setpriv --reuid=65534 --regid=65534 --clear-groups unshare -r true >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "user namespaces refused to a user here";
	const std::string W = MakeSharedDirs();
	const std::string Old(20000, 'x');
	WriteFile(W + "/big.fa", BigFasta());
	WriteNobodysFile(m_Dir + "/o.old", Old);
	ASSERT_EQ(mkdir((m_Dir + "/mnt").c_str(), 0755), 0);
	const std::vector<std::string> Args = { "--quiet", "--cluster", "big.fa", "--id", "0.97", "--seedsout",
	  "../mnt/d/o.fa" };
	// Filled by the second user, who stops where the blocks kept for root begin.
	RunResult r;
	if (!RunUnshared("w", "export TMPDIR=" + W + "/tmp && truncate -s 4M ../img && mkfs.ext2 -q -F -b 1024 ../img && "
	  "mount -o loop ../img ../mnt && mkdir -m 755 ../mnt/d && mkdir -m 777 ../mnt/f && cp -p ../o.old ../mnt/d/o.fa && "
	  "{ setpriv --reuid=65534 --regid=65534 --clear-groups dd if=/dev/zero of=../mnt/f/fill bs=1024 2>/dev/null; "
	  "true; }", Args, true, "cp ../mnt/d/o.fa ../o.after", r, true))
		GTEST_SKIP() << "loop mounts of ext2 refused here";
	EXPECT_EQ(r.Status, 1);
	EXPECT_EQ(r.Err, DieText(Args, "Cannot create ../mnt/d/o.fa, errno=28 No space left on device", ProgramFrom("w")));
	EXPECT_TRUE(ReadFile(m_Dir + "/o.after") == Old);
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
}

// Where statx does not say whether a file is a mount's root (kernels before 5.8,
// qemu-user; the preload makes it so here), the mount table is read again at the end:
// a file bind-mounted over an output during the run is found there, and the run fails
// before any output takes its name.
TEST_F(CommitTest, FileMountedOverAnOutputDuringTheRunFoundAtTheEnd)
{
#ifndef STATX_SHIM
	GTEST_SKIP() << "no preload in this build";
#else
	if (!CanUnshare())
		GTEST_SKIP() << "needs root and a mount namespace";
	const std::vector<std::string> Args = { "--quiet", "--cluster", "s.fa", "--id", "0.97", "--px", "a.px",
	  "--blast6out", "b.b6", "--userout", "hold.fifo", "--userfields", "query+target" };
	WriteFile(m_Dir + "/a.px", "old records\n");
	WriteFile(m_Dir + "/b.b6", "old hits\n");
	WriteFile(m_Dir + "/handed.b6", "handed\n");
	MakeFifo(m_Dir + "/hold.fifo");
	Start How;
	How.Preload = STATX_SHIM;
	How.Wrapper = { "unshare", "-m" };
	bool Mounted = false;
	RunResult r = RunHeld(".", Args, How, m_Dir, [&]
	  {
		Mounted = (system(("nsenter -t " + std::to_string(LastPid()) + " -m mount --bind '" + m_Dir + "/handed.b6' '" +
		  m_Dir + "/b.b6' 2>/dev/null").c_str()) == 0);
	  });
	if (!Mounted)
		GTEST_SKIP() << "mounts refused here";
	EXPECT_EQ(r.Status, 1);
	EXPECT_EQ(r.Err, DieText(Args, "Cannot write b.b6 in place: another file has taken its name since the run opened "
	  "it"));
	EXPECT_EQ(ReadFile(m_Dir + "/a.px"), "old records\n");
	EXPECT_EQ(ReadFile(m_Dir + "/b.b6"), "old hits\n");
	EXPECT_EQ(ReadFile(m_Dir + "/handed.b6"), "handed\n");
	EXPECT_EQ(TempNames(m_Dir), std::vector<std::string>());
#endif
}

// Where statx does not say whether a file is a mount's root (the preload makes it so),
// the mount table tells; it is read once, at the close, for all of a run's outputs,
// and not again at each output's open: a --lamell over its own old clump files.
TEST_F(CommitTest, MountTableReadOnceAtTheClose)
{
#ifndef STATX_SHIM
	GTEST_SKIP() << "no preload in this build";
#else
	WriteFile(m_Dir + "/in.fa", SingletonFasta(40));
	ASSERT_EQ(mkdir((m_Dir + "/c").c_str(), 0755), 0);
	const std::vector<std::string> Args = { "--quiet", "--lamell", "in.fa", "--ids", "99", "--maxclump", "1",
	  "--hireout", "lv.txt", "--seeds", "sd", "--clumpout", "c.txt", "--clumpfasta", "c/" };
	RunResult r = RunIn(".", Args);
	ASSERT_EQ(r.Status, 0) << r.Err;
	ASSERT_EQ(access((m_Dir + "/c/clump.39").c_str(), F_OK), 0);
	const std::string Log = m_Dir + "/mountinfo.log";
	setenv("STATX_SHIM_MOUNTINFO_LOG", Log.c_str(), 1);
	Start How;
	How.Preload = STATX_SHIM;
	r = RunIn(".", Args, How);
	unsetenv("STATX_SHIM_MOUNTINFO_LOG");
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(Log), "mountinfo\n");
#endif
}

// A process that holds a read lease on a file, as Samba or an NFS server does for a
// client: it says whether it took one ('y' or 'n') and, once a break is pending, 'b'.
// Asked to let go, it lets go; where it retakes, it at once takes a new lease, and
// keeps trying while the run holds none, until it is told to stop ('q'): it then ends
// with the number of breaks it saw. Where it never lets go, it is told 'q' and ends
// with 0 where its lease is still there (the system has not broken it), else 1.
class LeaseHolder
{
public:
	pid_t m_Pid = -1;
	bool m_Holds = false;

	LeaseHolder(const std::string &Path, bool Retakes)
	{
		int ToTest[2], ToHolder[2];
		if (pipe(ToTest) != 0 || pipe(ToHolder) != 0)
			return;
		m_Pid = fork();
		if (m_Pid == 0)
		{
			close(ToTest[0]);
			close(ToHolder[1]);
			fcntl(ToHolder[0], F_SETFL, O_NONBLOCK);
			signal(SIGIO, SIG_IGN);
			const int fd = open(Path.c_str(), O_RDONLY);
			bool Holding = (fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0);
			if (write(ToTest[1], Holding ? "y" : "n", 1) != 1 || !Holding)
				_exit(100);
			unsigned Breaks = 0;
			// A bounded patience: a run that never gets in ends the test all the same.
			const auto Start = std::chrono::steady_clock::now();
			for (;;)
			{
				const auto Waited = std::chrono::steady_clock::now() - Start;
				if (Waited > std::chrono::seconds(150))
					break;
				char c = 0;
				if (read(ToHolder[0], &c, 1) == 1 && c == 'q')
					_exit(Retakes ? int(std::min(Breaks, 99u)) : fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 1);
				if (Holding && fcntl(fd, F_GETLEASE) == F_UNLCK)
				{
					if (++Breaks == 1 && write(ToTest[1], "b", 1) != 1)
						_exit(101);
					if (Retakes)
						Holding = (fcntl(fd, F_SETLEASE, F_UNLCK) != 0);
				}
				if (!Holding && Retakes && Waited < std::chrono::seconds(20))
					Holding = (fcntl(fd, F_SETLEASE, F_RDLCK) == 0);
				usleep(1000);
			}
			_exit(102);
		}
		close(ToTest[1]);
		close(ToHolder[0]);
		m_Told = ToTest[0];
		m_Ask = ToHolder[1];
		m_Holds = (ReadByte() == 'y');
	}

	~LeaseHolder()
	{
		if (m_Pid > 0 && !m_Ended)
		{
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
		}
		if (m_Told >= 0)
			close(m_Told);
		if (m_Ask >= 0)
			close(m_Ask);
	}

	// The next byte the holder tells, waiting a minute at most; 0 where none came.
	char ReadByte()
	{
		struct pollfd p = { m_Told, POLLIN, 0 };
		char c = 0;
		if (poll(&p, 1, 60000) != 1 || read(m_Told, &c, 1) != 1)
			return 0;
		return c;
	}

	// Tells the holder to stop and returns its exit status, or -1.
	int Stop()
	{
		int WStatus = 0;
		m_Ended = true;
		if (write(m_Ask, "q", 1) != 1 || waitpid(m_Pid, &WStatus, 0) != m_Pid || !WIFEXITED(WStatus))
			return -1;
		return WEXITSTATUS(WStatus);
	}

private:
	int m_Told = -1;
	int m_Ask = -1;
	bool m_Ended = false;
};

bool CommitTest::WaitsForALease(const std::string &Setup)
{
	const std::string Sorted = SortedNest();
	const std::string W = MakeSharedDirs();
	const std::string Path = W + "/ro/o.fa";
	WriteNobodysFile(Path, "old\n");
	const ino_t Before = StatOf(Path).st_ino;
	LeaseHolder Holder(Path, true);
	if (!Holder.m_Holds)
		return false;
	const std::vector<std::string> Args = { "--quiet", "--sort", "../s.fa", "--output", "ro/o.fa" };
	RunResult r;
	if (Setup.empty())
		r = RunIn("w", Args, NobodyIn(W));
	else if (!RunUnshared("w", "export TMPDIR=\"" + W + "/tmp\" && " + Setup, Args, true, "", r))
		return false;
	const int Breaks = Holder.Stop();
	EXPECT_EQ(r.Status, 0) << r.Err;
	EXPECT_EQ(ReadFile(Path), Sorted);
	EXPECT_EQ(StatOf(Path).st_ino, Before);
	EXPECT_GE(Breaks, 1);
	EXPECT_LE(Breaks, 2);
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
	return true;
}

// A file under a lease (as Samba or an NFS server takes one) is waited for, as any
// program's open waits until the lease's holder lets go: its copy in place is made. The
// run holds the file open for writing while it waits, so that a holder that takes a
// new lease as soon as it has let go of one (a busy share) cannot keep it out: the
// holder sees one break, or two where it was quicker than the run's second open.
TEST_F(CommitTest, CopyInPlaceWaitsForALease)
{
	if (!WaitsForALease(""))
		GTEST_SKIP() << "leases refused here";
}

// Where /proc is not mounted (a chroot, a bare container), the file found under the
// name cannot be reopened through it: the name itself is opened, and waits the same.
TEST_F(CommitTest, CopyInPlaceWaitsForALeaseWithoutProc)
{
	if (!CanChangeUser() || !CanUnshare())
		GTEST_SKIP() << "needs root, a second user and a mount namespace";
	// An emulator, which a cross build starts the program with, may need /proc itself.
	if (ReadFile(VEXOR_BIN).compare(0, 2, "#!") == 0)
		GTEST_SKIP() << "the program is started through a runner script";
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "the sanitizers read /proc";
#endif
	if (!WaitsForALease("mount -t tmpfs tmpfs /proc"))
		GTEST_SKIP() << "leases or mounts refused here";
}

// A stop signal ends a run that waits for a lease at once, with nothing replaced: the
// holder, which never lets go, still has its lease when the run has ended, which the
// system would have broken after lease-break-time.
TEST_F(CommitTest, StopSignalEndsTheWaitForALease)
{
	if (atoi(ReadFile("/proc/sys/fs/lease-break-time").c_str()) < 10)
		GTEST_SKIP() << "the system breaks leases in under 10 s here";
	const std::string W = MakeSharedDirs();
	const std::string Path = W + "/ro/o.fa";
	WriteNobodysFile(Path, "old\n");
	const ino_t Before = StatOf(Path).st_ino;
	LeaseHolder Holder(Path, false);
	if (!Holder.m_Holds)
		GTEST_SKIP() << "leases refused here";
	const pid_t Pid = Spawn("w", { "--quiet", "--sort", "../s.fa", "--output", "ro/o.fa" }, NobodyIn(W));
	ASSERT_EQ(Holder.ReadByte(), 'b') << "the run never asked for the lease";
	EXPECT_EQ(StopWith(Pid, SIGTERM), 128 + SIGTERM);
	EXPECT_EQ(Holder.Stop(), 0) << "the lease was broken before the run ended";
	EXPECT_EQ(ReadFile(Path), "old\n");
	EXPECT_EQ(StatOf(Path).st_ino, Before);
	EXPECT_EQ(TempNames(W + "/tmp"), std::vector<std::string>());
	EXPECT_EQ(TempNames(W + "/ro"), std::vector<std::string>());
}

} // namespace
