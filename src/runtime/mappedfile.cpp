#include "runtime/mappedfile.h"
#include "runtime/discardlist.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Address ranges of the live mappings, read by the bus-error handler. A slot is
// published by storing Hi last and retired by storing Hi = 0 first.
struct GuardSlot
{
	std::atomic<uintptr_t> Lo{0};
	std::atomic<uintptr_t> Hi{0};
	char Msg[512];
	size_t MsgBytes = 0;
};

const unsigned GUARD_SLOTS = 16;
GuardSlot g_Slots[GUARD_SLOTS];
std::mutex g_GuardMutex;
bool g_HandlerSet = false;
struct sigaction g_OldAction;

void OnBusError(int Sig, siginfo_t *Info, void *Context)
{
	const uintptr_t a = uintptr_t(Info->si_addr);
	for (unsigned i = 0; i < GUARD_SLOTS; ++i)
	{
		const uintptr_t Hi = g_Slots[i].Hi.load();
		if (Hi != 0 && a >= g_Slots[i].Lo.load() && a < Hi)
		{
			// Only async-signal-safe calls here. The run fails: what it had begun to
			// write never replaces a file.
			ssize_t r = write(2, g_Slots[i].Msg, g_Slots[i].MsgBytes);
			(void) r;
			DiscardOutputs();
			_exit(1);
		}
	}
	// Not a mapped file: the earlier disposition takes the fault.
	if ((g_OldAction.sa_flags & SA_SIGINFO) != 0 && g_OldAction.sa_sigaction != nullptr)
	{
		g_OldAction.sa_sigaction(Sig, Info, Context);
		return;
	}
	if (g_OldAction.sa_handler != SIG_DFL && g_OldAction.sa_handler != SIG_IGN &&
	  g_OldAction.sa_handler != nullptr)
	{
		g_OldAction.sa_handler(Sig);
		return;
	}
	// The faulting access runs again under the default action, which ends the process.
	DiscardOutputs();
	signal(SIGBUS, SIG_DFL);
}

// A slot for [Lo, Hi), or GUARD_SLOTS when every slot is taken or no handler could be
// set (then the caller does not map).
unsigned TakeGuardSlot(uintptr_t Lo, uintptr_t Hi, const std::string &FileName)
{
	std::lock_guard<std::mutex> Lock(g_GuardMutex);
	if (!g_HandlerSet)
	{
		struct sigaction Action;
		memset(&Action, 0, sizeof(Action));
		Action.sa_sigaction = OnBusError;
		Action.sa_flags = SA_SIGINFO;
		sigemptyset(&Action.sa_mask);
		if (sigaction(SIGBUS, &Action, &g_OldAction) != 0)
			return GUARD_SLOTS;
		g_HandlerSet = true;
	}
	for (unsigned i = 0; i < GUARD_SLOTS; ++i)
	{
		GuardSlot &S = g_Slots[i];
		if (S.Hi.load() != 0)
			continue;
		const int n = snprintf(S.Msg, sizeof(S.Msg),
		  "\n\nvexor: file %s was cut short by another program while it was being read\n",
		  FileName.c_str());
		S.MsgBytes = (n < 0) ? 0 : std::min(size_t(n), sizeof(S.Msg) - 1);
		S.Lo.store(Lo);
		S.Hi.store(Hi);
		return i;
	}
	return GUARD_SLOTS;
}

void ReleaseGuardSlot(unsigned i)
{
	std::lock_guard<std::mutex> Lock(g_GuardMutex);
	g_Slots[i].Hi.store(0);
	g_Slots[i].Lo.store(0);
}

} // namespace

MappedFile *MappedFile::Map(FILE *f, const std::string &FileName, uint64_t Bytes)
{
	if (Bytes == 0 || Bytes > uint64_t(SIZE_MAX))
		return nullptr;
	void *p = mmap(nullptr, size_t(Bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE, fileno(f), 0);
	if (p == MAP_FAILED)
		return nullptr;
	const uintptr_t Lo = uintptr_t(p);
	const unsigned Slot = TakeGuardSlot(Lo, Lo + size_t(Bytes), FileName);
	if (Slot == GUARD_SLOTS)
	{
		munmap(p, size_t(Bytes));
		return nullptr;
	}
	MappedFile *M = new MappedFile;
	M->m_Data = (unsigned char *) p;
	M->m_Bytes = Bytes;
	M->m_GuardSlot = Slot;
	return M;
}

MappedFile::~MappedFile()
{
	// The range leaves the guard before it is unmapped: an address reused by a later
	// mapping is never taken for this file.
	ReleaseGuardSlot(m_GuardSlot);
	munmap(m_Data, size_t(m_Bytes));
}

bool MappedFile::Holds(const void *p) const
{
	const uintptr_t a = uintptr_t(p);
	const uintptr_t Lo = uintptr_t(m_Data);
	return a >= Lo && a - Lo < m_Bytes;
}
