#include "runtime/discardlist.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/myutils.h"

namespace
{

// A slot's name is written in full before the slot is counted, and a file taken off
// the list keeps its slot and text (reachable, for the leak checker) with its flag
// cleared.
const unsigned CHUNK_SLOTS = 1024;
const unsigned MAX_CHUNKS = 4096;

// An old file whose reserved room a failure gives back, as the reservation left it.
struct ReservedRoom
{
	int Fd;
	off_t Size;
	struct timespec Mtime;
	blkcnt_t Blocks;
};

// A slot holds a file to remove (its name) or reserved room (Rooms, else null). The
// records of reserved room live apart, made one per reservation, so that a run's first
// listed file does not pay for them.
struct SlotChunk
{
	char *Names[CHUNK_SLOTS] = {};
	ReservedRoom *Rooms[CHUNK_SLOTS] = {};
	std::atomic<bool> Listed[CHUNK_SLOTS] = {};
};

std::atomic<SlotChunk *> g_Chunks[MAX_CHUNKS];
std::atomic<unsigned> g_SlotCount(0);
// Guards the table's growth; the stop handler takes no lock.
std::mutex g_SlotLock;

std::atomic<int> g_StopLogFd(-1);
std::atomic<bool> g_Holding(false);
bool g_CatchesPipe = false;

const int STOP_SIGNALS[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU };
const char *const STOP_SIGNAL_NAMES[] =
  { "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE", "SIGQUIT", "SIGXFSZ", "SIGXCPU" };
const unsigned STOP_SIGNAL_COUNT = sizeof(STOP_SIGNALS)/sizeof(STOP_SIGNALS[0]);

void GetStopSignalSet(sigset_t &Set)
{
	sigemptyset(&Set);
	for (int Sig : STOP_SIGNALS)
		sigaddset(&Set, Sig);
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

// Gives back the room reserved in an old file where the file is still as the
// reservation left it, with more blocks: a truncation to its size frees the blocks
// past its end, and the modification time that the truncation moves is put back. The
// file is held meanwhile with a write lease, which the system grants only where no
// other process has it open and which holds back every other open until it is let go,
// so nothing another process writes comes between the look and the truncation. Where
// no lease is granted (the file open elsewhere, another user's file, a file system
// without leases) the room is left.
void GiveBackRoom(const ReservedRoom &r)
{
	// An open held back tells the lease's holder by a signal: SIGURG, which is
	// ignored, not SIGIO, which would end the process half way through its discards.
	if (fcntl(r.Fd, F_SETSIG, SIGURG) != 0 || fcntl(r.Fd, F_SETLEASE, F_WRLCK) != 0)
		return;
	struct stat st;
	if (fstat(r.Fd, &st) == 0 && st.st_size == r.Size && st.st_blocks > r.Blocks &&
	  st.st_mtim.tv_sec == r.Mtime.tv_sec && st.st_mtim.tv_nsec == r.Mtime.tv_nsec &&
	  ftruncate(r.Fd, r.Size) == 0)
	{
		const struct timespec Times[2] = { { 0, UTIME_OMIT }, r.Mtime };
		(void) futimens(r.Fd, Times);
	}
	(void) fcntl(r.Fd, F_SETLEASE, F_UNLCK);
}

// The next slot, its chunk made where needed, for the caller to fill and then count.
// Caller holds g_SlotLock.
SlotChunk *NextSlot(unsigned &Slot)
{
	Slot = g_SlotCount.load();
	const unsigned ChunkIndex = Slot/CHUNK_SLOTS;
	if (ChunkIndex >= MAX_CHUNKS)
		Die("Too many output files in one run (%u)", Slot);
	SlotChunk *Chunk = g_Chunks[ChunkIndex].load();
	if (Chunk == nullptr)
	{
		Chunk = new SlotChunk;
		g_Chunks[ChunkIndex].store(Chunk);
	}
	return Chunk;
}

} // namespace

unsigned ListFile(const std::string &Name)
{
	std::lock_guard<std::mutex> Lock(g_SlotLock);
	unsigned Slot;
	SlotChunk *Chunk = NextSlot(Slot);
	const unsigned i = Slot%CHUNK_SLOTS;
	Chunk->Names[i] = strdup(Name.c_str());
	if (Chunk->Names[i] == nullptr)
		Die("Out of memory listing output file %s", Name.c_str());
	Chunk->Listed[i].store(true);
	g_SlotCount.store(Slot + 1);
	return Slot;
}

unsigned ListReservedRoom(int fd, off_t Size, const struct timespec &Mtime, blkcnt_t Blocks)
{
	std::lock_guard<std::mutex> Lock(g_SlotLock);
	unsigned Slot;
	SlotChunk *Chunk = NextSlot(Slot);
	const unsigned i = Slot%CHUNK_SLOTS;
	Chunk->Rooms[i] = new ReservedRoom{ fd, Size, Mtime, Blocks };
	Chunk->Listed[i].store(true);
	g_SlotCount.store(Slot + 1);
	return Slot;
}

void UnlistFile(unsigned Slot)
{
	if (Slot != NO_SLOT)
		g_Chunks[Slot/CHUNK_SLOTS].load()->Listed[Slot%CHUNK_SLOTS].store(false);
}

void DiscardOutputs()
{
	const unsigned Count = g_SlotCount.load();
	for (unsigned Slot = 0; Slot < Count; ++Slot)
	{
		SlotChunk *Chunk = g_Chunks[Slot/CHUNK_SLOTS].load();
		const unsigned i = Slot%CHUNK_SLOTS;
		if (Chunk == nullptr || !Chunk->Listed[i].exchange(false))
			continue;
		if (Chunk->Rooms[i] == nullptr)
			unlink(Chunk->Names[i]);
		else
			GiveBackRoom(*Chunk->Rooms[i]);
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
		GetStopSignalSet(Action.sa_mask);
		if (sigaction(Sig, &Action, nullptr) == 0 && Sig == SIGPIPE)
			g_CatchesPipe = true;
	}
}

void SetStopLogFd(int fd)
{
	g_StopLogFd.store(fd);
}

void BlockStopSignals(sigset_t &Old)
{
	sigset_t Set;
	GetStopSignalSet(Set);
	pthread_sigmask(SIG_BLOCK, &Set, &Old);
}

void HoldStopSignals()
{
	sigset_t Old;
	BlockStopSignals(Old);
	g_Holding.store(true);
}

bool StopSignalsHeldForGood()
{
	return g_Holding.load();
}

StopSignalsLetThrough::StopSignalsLetThrough()
{
	if (g_Holding.load())
		return;
	sigset_t Set;
	GetStopSignalSet(Set);
	m_Changed = (pthread_sigmask(SIG_UNBLOCK, &Set, &m_Old) == 0);
}

StopSignalsLetThrough::~StopSignalsLetThrough()
{
	if (m_Changed)
		pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
}

void EndIfBrokenPipe(int e)
{
	if (e != EPIPE || !g_CatchesPipe || g_Holding.load())
		return;
	sigset_t Set;
	sigemptyset(&Set);
	sigaddset(&Set, SIGPIPE);
	pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
	raise(SIGPIPE);
}
