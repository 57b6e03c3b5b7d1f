/*
 * Keeps a registry of the scratch files this run made, guarded by one mutex. Each entry holds the
 * file's name, its device and inode, and its slot in the discard list. CreateScratchFd creates the
 * file, lists it and records it. DeleteScratchFile removes both the file and its entry.
 * FindScratchFile matches by device and inode, so any name that reaches the same file is
 * recognised. DeleteScratchFiles unlinks whatever entries remain.
 */
#include "runtime/scratchfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "runtime/discardlist.h"
#include "runtime/myutils.h"
#include "runtime/outputnames.h"

namespace
{

struct ScratchFile
{
	std::string Name;
	dev_t Dev = 0;
	ino_t Ino = 0;
	unsigned Slot = 0;
};

std::mutex g_ScratchLock;
std::vector<ScratchFile> g_Scratch;

} // namespace

int CreateScratchFd(const std::string &Name)
{
	StopSignalsHeld Held;
	// O_CLOEXEC keeps the descriptor out of programs started by exec. The 0666 mode is reduced by
	// the umask.
	const int fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
	// Listed before anything else can fail, so a failure never misses it.
	s.Slot = ListFile(Name);
	struct stat st;
	// If fstat fails, the file is already listed, so it is still removed when the run dies.
	if (fstat(fd, &st) != 0)
	{
		const int e = errno;
		Die("fstat(%s) failed, errno=%d %s", Name.c_str(), e, strerror(e));
	}
	s.Dev = st.st_dev;
	s.Ino = st.st_ino;
	std::lock_guard<std::mutex> Lock(g_ScratchLock);
	g_Scratch.push_back(s);
	return fd;
}

void DeleteScratchFile(const std::string &Name)
{
	StopSignalsHeld Held;
	DeleteStdioFile(Name);
	std::lock_guard<std::mutex> Lock(g_ScratchLock);
	// Entries match by the exact name string given at creation, and an unknown name dies after the
	// file was already removed.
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
	std::lock_guard<std::mutex> Lock(g_ScratchLock);
	for (const ScratchFile &s : g_Scratch)
		if (s.Dev == st.st_dev && s.Ino == st.st_ino)
			return s.Name;
	return std::string();
}

void DeleteScratchFiles()
{
	std::lock_guard<std::mutex> Lock(g_ScratchLock);
	for (const ScratchFile &s : g_Scratch)
	{
		// unlink failures are ignored here, since a file that is already gone needs nothing more.
		unlink(s.Name.c_str());
		UnlistFile(s.Slot);
	}
	g_Scratch.clear();
}
