#include "runtime/outputfiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "runtime/myutils.h"

namespace
{

// The files that a failure or a stop signal removes. The stop handler may run on any
// thread at any moment, so the list only grows: a slot's name is written in full
// before the slot is counted, and a file taken off the list keeps its slot and text
// (reachable, for the leak checker) with its flag cleared.
const unsigned CHUNK_SLOTS = 1024;
const unsigned MAX_CHUNKS = 4096;

struct SlotChunk
{
	char *Names[CHUNK_SLOTS] = {};
	std::atomic<bool> Listed[CHUNK_SLOTS] = {};
};

std::atomic<SlotChunk *> g_Chunks[MAX_CHUNKS];
std::atomic<unsigned> g_SlotCount(0);

// A run's output written under a temporary name until the run ends.
struct StagedOutput
{
	std::string Final;
	std::string Temp;
	unsigned Slot = 0;
	FILE *File = nullptr;
};

struct ScratchFile
{
	std::string Name;
	dev_t Dev = 0;
	ino_t Ino = 0;
	unsigned Slot = 0;
};

// Guards the two lists and the slot table's growth; the stop handler takes no lock.
std::mutex g_Lock;
std::vector<StagedOutput> g_Staged;
std::vector<ScratchFile> g_Scratch;
bool g_Staging = false;
mode_t g_Umask = 022;
std::atomic<int> g_StopLogFd(-1);

const int STOP_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };
const char *const STOP_SIGNAL_NAMES[] = { "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE" };
const unsigned STOP_SIGNAL_COUNT = sizeof(STOP_SIGNALS)/sizeof(STOP_SIGNALS[0]);

// The stop signals are held back on this thread while a file and its slot are made or
// removed together, so the handler never meets one without the other.
class StopSignalsHeld
{
public:
	sigset_t m_Old;

	StopSignalsHeld()
	{
		sigset_t Set;
		sigemptyset(&Set);
		for (int Sig : STOP_SIGNALS)
			sigaddset(&Set, Sig);
		pthread_sigmask(SIG_BLOCK, &Set, &m_Old);
	}
	~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_Old, nullptr); }
	StopSignalsHeld(const StopSignalsHeld &) = delete;
	StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;
};

// Caller holds g_Lock.
unsigned ListFile(const std::string &Name)
{
	const unsigned Slot = g_SlotCount.load();
	const unsigned ChunkIndex = Slot/CHUNK_SLOTS;
	if (ChunkIndex >= MAX_CHUNKS)
		Die("Too many output files in one run (%u)", Slot);
	SlotChunk *Chunk = g_Chunks[ChunkIndex].load();
	if (Chunk == nullptr)
	{
		Chunk = new SlotChunk;
		g_Chunks[ChunkIndex].store(Chunk);
	}
	const unsigned i = Slot%CHUNK_SLOTS;
	Chunk->Names[i] = strdup(Name.c_str());
	if (Chunk->Names[i] == nullptr)
		Die("Out of memory listing output file %s", Name.c_str());
	Chunk->Listed[i].store(true);
	g_SlotCount.store(Slot + 1);
	return Slot;
}

void UnlistFile(unsigned Slot)
{
	g_Chunks[Slot/CHUNK_SLOTS].load()->Listed[Slot%CHUNK_SLOTS].store(false);
}

void WriteAll(int fd, const char *s)
{
	size_t n = strlen(s);
	while (n > 0)
	{
		const ssize_t w = write(fd, s, n);
		if (w <= 0)
			return;
		s += w;
		n -= size_t(w);
	}
}

void OnStopSignal(int Sig)
{
	DiscardOutputs();
	const int fd = g_StopLogFd.load();
	if (fd >= 0)
	{
		const char *Name = "a signal";
		for (unsigned i = 0; i < STOP_SIGNAL_COUNT; ++i)
			if (STOP_SIGNALS[i] == Sig)
				Name = STOP_SIGNAL_NAMES[i];
		WriteAll(fd, "\n---Stopped by ");
		WriteAll(fd, Name);
		WriteAll(fd, "---\n");
	}
	signal(Sig, SIG_DFL);
	raise(Sig);
}

// Text up to and with the last '/', or "" for a name in the current directory.
std::string DirPart(const std::string &Path)
{
	const size_t Slash = Path.find_last_of('/');
	return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string FollowLinks(const std::string &Name)
{
	std::string Path = Name;
	// As the system's own limit on links in one lookup; a loop is left to the open.
	for (int Hop = 0; Hop < 40; ++Hop)
	{
		struct stat st;
		if (lstat(Path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			return Path;
		char Target[PATH_MAX];
		const ssize_t n = readlink(Path.c_str(), Target, sizeof(Target) - 1);
		if (n <= 0)
			return Path;
		Target[n] = 0;
		Path = (Target[0] == '/') ? std::string(Target) : DirPart(Path) + Target;
	}
	return Path;
}

std::string RealPath(const std::string &Path)
{
	char *p = realpath(Path.c_str(), nullptr);
	if (p == nullptr)
		return std::string();
	std::string s = p;
	free(p);
	return s;
}

FILE *OpenOrDie(const std::string &Path, const char *Mode, const std::string &Name)
{
	FILE *f = fopen(Path.c_str(), Mode);
	if (f == nullptr)
		DieCannotCreate(Name, errno);
	return f;
}

// A stream on fd (-1: the call that made it failed, with errno set).
FILE *FdOpenOrDie(int fd, const char *Mode, const std::string &Name)
{
	FILE *f = (fd < 0) ? nullptr : fdopen(fd, Mode);
	if (f == nullptr)
		DieCannotCreate(Name, errno);
	return f;
}

// Whether st is the file behind descriptor 1 or 2: the descriptor, or -1.
int StdStreamFd(const struct stat &st)
{
	for (int fd = 1; fd <= 2; ++fd)
	{
		struct stat s;
		if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino)
			return fd;
	}
	return -1;
}

FILE *OpenStdStream(int StdFd, const std::string &Name)
{
	return FdOpenOrDie(dup(StdFd), "wb", Name);
}

// The temporary file sits beside the final one, so the rename never crosses devices.
FILE *OpenStaged(const std::string &Name, const struct stat *Existing)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	const std::string Final = CanonicalOutputName(Name);
	// One output written again in the same run (two levels of one whole percentage)
	// starts its temporary file again.
	for (StagedOutput &s : g_Staged)
		if (s.Final == Final)
		{
			s.File = OpenOrDie(s.Temp, "wb+", Name);
			return s.File;
		}

	const std::string Dir = DirPart(Final);
	std::string Base = Final.substr(Dir.size());
	// Room for the dot and the suffix within the usual limit on a name's length.
	if (Base.size() > 200)
		Base.resize(200);
	std::string Temp = Dir + "." + Base + ".tmp-XXXXXX";

	StopSignalsHeld Held;
	const int fd = mkstemp(&Temp[0]);
	if (fd < 0)
	{
		const int e = errno;
		// A file that can be written in a directory that cannot: as before staging.
		if (Existing != nullptr && (e == EACCES || e == EPERM || e == EROFS))
			return OpenOrDie(Name, "wb+", Name);
		DieCannotCreate(Name, e);
	}
	StagedOutput s;
	s.Final = Final;
	s.Temp = Temp;
	s.Slot = ListFile(Temp);
	// The file that replaces another keeps its permissions; a new one gets the usual.
	const mode_t Mode = (Existing != nullptr) ? (Existing->st_mode & 07777) : (0666 & ~g_Umask);
	(void) fchmod(fd, Mode);
	s.File = FdOpenOrDie(fd, "wb+", Name);
	g_Staged.push_back(s);
	return s.File;
}

} // namespace

void DieCannotCreate(const std::string &Name, int e)
{
	Die("Cannot create %s, errno=%d %s", Name.c_str(), e, strerror(e));
}

void StageOutputs(bool On)
{
	g_Staging = On;
	const mode_t Old = umask(0);
	umask(Old);
	g_Umask = Old;
}

FILE *CreateOutputFile(const std::string &Name, bool InPlace)
{
	struct stat st;
	const bool Exists = (stat(Name.c_str(), &st) == 0);
	if (Exists)
	{
		const int StdFd = StdStreamFd(st);
		if (StdFd >= 0)
			return OpenStdStream(StdFd, Name);
		// A stream opened for reading too would keep a pipe or FIFO open for reading by
		// this very process, so a write after the real reader went away would neither
		// fail nor raise SIGPIPE, and the run would block for ever on a full pipe.
		if (!S_ISREG(st.st_mode))
			return OpenOrDie(Name, "wb", Name);
	}
	if (InPlace || !g_Staging)
		return OpenOrDie(Name, "wb+", Name);
	return OpenStaged(Name, Exists ? &st : nullptr);
}

void NoteOutputClosed(FILE *f)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (StagedOutput &s : g_Staged)
		if (s.File == f)
			s.File = nullptr;
}

std::string GetWrittenName(const std::string &Name)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	if (g_Staged.empty())
		return Name;
	const std::string Final = CanonicalOutputName(Name);
	for (const StagedOutput &s : g_Staged)
		if (s.Final == Final)
			return s.Temp;
	return Name;
}

void CommitOutputs()
{
	std::vector<FILE *> Open;
	{
		std::lock_guard<std::mutex> Lock(g_Lock);
		for (const StagedOutput &s : g_Staged)
			if (s.File != nullptr)
				Open.push_back(s.File);
	}
	for (FILE *f : Open)
		CloseStdioFile(f);

	std::lock_guard<std::mutex> Lock(g_Lock);
	for (size_t i = 0; i < g_Staged.size(); ++i)
	{
		const StagedOutput &s = g_Staged[i];
		StopSignalsHeld Held;
		if (rename(s.Temp.c_str(), s.Final.c_str()) != 0)
		{
			const int e = errno;
			Die("Cannot rename %s to %s, errno=%d %s", s.Temp.c_str(), s.Final.c_str(), e,
			  strerror(e));
		}
		UnlistFile(s.Slot);
	}
	g_Staged.clear();
	// A command deletes its scratch files; any left are only scratch.
	for (const ScratchFile &s : g_Scratch)
	{
		StopSignalsHeld Held;
		unlink(s.Name.c_str());
		UnlistFile(s.Slot);
	}
	g_Scratch.clear();
}

void DiscardOutputs()
{
	const unsigned Count = g_SlotCount.load();
	for (unsigned Slot = 0; Slot < Count; ++Slot)
	{
		SlotChunk *Chunk = g_Chunks[Slot/CHUNK_SLOTS].load();
		const unsigned i = Slot%CHUNK_SLOTS;
		if (Chunk != nullptr && Chunk->Listed[i].exchange(false))
			unlink(Chunk->Names[i]);
	}
}

void CatchStopSignals()
{
	for (int Sig : STOP_SIGNALS)
	{
		struct sigaction Old;
		if (sigaction(Sig, nullptr, &Old) != 0 || Old.sa_handler == SIG_IGN)
			continue;
		struct sigaction Action;
		memset(&Action, 0, sizeof(Action));
		Action.sa_handler = OnStopSignal;
		sigemptyset(&Action.sa_mask);
		for (int Other : STOP_SIGNALS)
			sigaddset(&Action.sa_mask, Other);
		sigaction(Sig, &Action, nullptr);
	}
}

void SetStopLogFd(int fd)
{
	g_StopLogFd.store(fd);
}

void OpenClosedStdStreams()
{
	for (int fd = 0; fd <= 2; ++fd)
	{
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// open returns the lowest free descriptor: this one.
		const int New = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
		if (New != fd && New >= 0)
		{
			dup2(New, fd);
			close(New);
		}
	}
}

int CreateScratchFd(const std::string &Name)
{
	StopSignalsHeld Held;
	const int fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
	if (fd < 0)
	{
		const int e = errno;
		if (e == EEXIST)
			Die("Temporary file %s already exists (another run's?); remove it or use "
			  "another --tmpdir", Name.c_str());
		DieCannotCreate(Name, e);
	}
	ScratchFile s;
	s.Name = Name;
	{
		// Listed before anything else can fail, so a failure never misses it.
		std::lock_guard<std::mutex> Lock(g_Lock);
		s.Slot = ListFile(Name);
	}
	struct stat st;
	if (fstat(fd, &st) != 0)
	{
		const int e = errno;
		Die("fstat(%s) failed, errno=%d %s", Name.c_str(), e, strerror(e));
	}
	s.Dev = st.st_dev;
	s.Ino = st.st_ino;
	std::lock_guard<std::mutex> Lock(g_Lock);
	g_Scratch.push_back(s);
	return fd;
}

void DeleteScratchFile(const std::string &Name)
{
	StopSignalsHeld Held;
	DeleteStdioFile(Name);
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (size_t i = 0; i < g_Scratch.size(); ++i)
		if (g_Scratch[i].Name == Name)
		{
			UnlistFile(g_Scratch[i].Slot);
			g_Scratch.erase(g_Scratch.begin() + i);
			return;
		}
	Die("DeleteScratchFile(%s), not a scratch file of this run", Name.c_str());
}

std::string FindScratchFile(const struct stat &st)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (const ScratchFile &s : g_Scratch)
		if (s.Dev == st.st_dev && s.Ino == st.st_ino)
			return s.Name;
	return std::string();
}

std::string GetPrefixDir(const std::string &Prefix)
{
	const std::string Dir = DirPart(Prefix);
	return Dir.empty() ? std::string(".") : Dir;
}

std::string CanonicalOutputName(const std::string &Name)
{
	const std::string Path = FollowLinks(Name);
	std::string s = RealPath(Path);
	if (!s.empty())
		return s;
	const std::string Dir = DirPart(Path);
	const std::string Base = Path.substr(Dir.size());
	if (Base.empty() || Base == "." || Base == "..")
		return Path;
	const std::string RealDir = RealPath(Dir.empty() ? "." : Dir);
	if (RealDir.empty())
		return Path;
	return (RealDir == "/" ? RealDir : RealDir + "/") + Base;
}
