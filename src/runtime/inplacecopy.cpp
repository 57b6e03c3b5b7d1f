#include "runtime/inplacecopy.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "runtime/myutils.h"

namespace
{

[[noreturn]] void DieInPlace(const InPlaceTarget &t, int e)
{
	Die("Cannot write %s in place, errno=%d %s", t.Name.c_str(), e, strerror(e));
}

[[noreturn]] void DieTakenBefore(InPlaceTarget &t)
{
	if (t.Fd >= 0)
		close(t.Fd);
	t.Fd = -1;
	Die("Cannot write %s in place: another file has taken its name since the run opened it",
	  t.Name.c_str());
}

// File systems that write an overwritten block anew: the free space must hold the
// whole new content, whatever the old file holds or was reserved.
bool WritesOverwritesAnew(const struct statfs &fs)
{
	const unsigned long Type = (unsigned long) fs.f_type;
	return Type == 0x9123683EUL /* btrfs */ || Type == 0x2FC12FC1UL /* ZFS */ ||
	  Type == 0xCA451A4EUL /* bcachefs */;
}

// The blocks that the copies in place of the run take from the free space of each
// file system, so far: two copies that each fit alone may not fit together.
struct FreeSpaceUse
{
	dev_t Dev;
	uint64_t Blocks;
};
std::vector<FreeSpaceUse> g_FreeSpaceUse;

// Whether the free space of the file system of t (fs, as the run's user may use it:
// the blocks kept for root are not counted, since root in a user namespace may not
// use them) holds what the copy of Size bytes needs besides what the run's other
// copies there need: the whole size (Whole), else what it adds to the blocks the old
// file holds; with room to spare for the blocks that map the new ones. Counts it in
// where it does.
bool RoomIsThere(const InPlaceTarget &t, const struct statfs &fs, off_t Size, bool Whole)
{
	const uint64_t Unit = fs.f_frsize > 0 ? uint64_t(fs.f_frsize) : uint64_t(fs.f_bsize);
	if (Unit == 0)
		return true;
	uint64_t Need = (uint64_t(Size) + Unit - 1)/Unit;
	if (!Whole)
	{
		const uint64_t Held = uint64_t(t.OldBlocks)*512/Unit;
		Need = Need > Held ? Need - Held : 0;
	}
	if (Need == 0)
		return true;
	Need += Need/64 + 16;
	FreeSpaceUse *Use = nullptr;
	for (FreeSpaceUse &u : g_FreeSpaceUse)
		if (u.Dev == t.Dev)
			Use = &u;
	if (Use == nullptr)
	{
		g_FreeSpaceUse.push_back(FreeSpaceUse{ t.Dev, 0 });
		Use = &g_FreeSpaceUse.back();
	}
	if (uint64_t(fs.f_bavail) < Use->Blocks + Need)
		return false;
	Use->Blocks += Need;
	return true;
}

// Makes sure of the room for Size bytes in the open old file; 0 or ENOSPC (EDQUOT).
int MakeRoom(InPlaceTarget &t, off_t Size)
{
	if (Size <= 0)
		return 0;
	struct statfs fs;
	const bool Known = (fstatfs(t.Fd, &fs) == 0);
	const bool Anew = Known && WritesOverwritesAnew(fs);
	const int e = (fallocate(t.Fd, FALLOC_FL_KEEP_SIZE, 0, Size) == 0) ? 0 : errno;
	// A refused fallocate may still have reserved part of the room, and even one that
	// reserves nothing (ext2) may set the modification time: where the file changed,
	// a failure gives it back, from the file as the reservation left it.
	struct stat Reserved;
	if (fstat(t.Fd, &Reserved) == 0 && (Reserved.st_blocks > t.OldBlocks ||
	  Reserved.st_mtim.tv_sec != t.OldMtime.tv_sec || Reserved.st_mtim.tv_nsec != t.OldMtime.tv_nsec))
		t.RoomSlot = ListReservedRoom(t.Fd, Reserved.st_size, Reserved.st_mtim, t.OldMtime);
	if (e == ENOSPC || e == EDQUOT)
		return e;
	// Nothing reserved (no fallocate here): the free space tells.
	if (e != 0)
		return (!Known || RoomIsThere(t, fs, Size, Anew)) ? 0 : ENOSPC;
	return (!Anew || RoomIsThere(t, fs, Size, true)) ? 0 : ENOSPC;
}

// A test's way to change the name at the one moment nothing else reaches: the process
// stops itself after each copy in place, before it looks at the name again.
void StopAfterCopyForTest()
{
	static const char *const s_Env = getenv("VEXOR_TEST_STOP_AFTER_COPY");
	static const bool s_Stop = (s_Env != nullptr && s_Env[0] != 0);
	if (s_Stop)
		raise(SIGSTOP);
}

} // namespace

int OpenInPlace(InPlaceTarget &t, off_t Size)
{
	if (t.Fd >= 0)
		return 0;
	// No O_CREAT on a file that is there: in a sticky directory the system may refuse
	// that on another user's file that the run may well write. O_NONBLOCK: a FIFO put
	// under the name must not hold the run, whose stop signals wait by now. A lease on
	// the file (a file served by Samba or an NFS server) fails such an open at once
	// while its holder is told to let go: it is tried again until the holder has, or
	// the system has broken the lease, as a blocking open would wait.
	const int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
	for (;;)
	{
		t.Fd = t.HadFinal ? open(t.Final.c_str(), Flags) : open(t.Final.c_str(), Flags | O_CREAT | O_EXCL, 0666);
		if (t.Fd >= 0 || errno != EWOULDBLOCK)
			break;
		const struct timespec Pause = { 0, 10000000 };
		nanosleep(&Pause, nullptr);
	}
	if (t.Fd < 0)
	{
		const int e = errno;
		// A FIFO that no one reads; a name taken where there was none.
		if (t.HadFinal ? e == ENXIO : e == EEXIST)
			DieTakenBefore(t);
		return e;
	}
	struct stat st;
	if (fstat(t.Fd, &st) != 0 || !S_ISREG(st.st_mode) ||
	  (t.HadFinal && (st.st_dev != t.Dev || st.st_ino != t.Ino)))
		DieTakenBefore(t);
	// A regular file: the copy's writes wait as any write does (on a network file
	// system one may otherwise fail with EAGAIN).
	if (fcntl(t.Fd, F_SETFL, 0) != 0)
	{
		const int e = errno;
		close(t.Fd);
		t.Fd = -1;
		return e;
	}
	t.Dev = st.st_dev;
	t.Ino = st.st_ino;
	t.OldBlocks = st.st_blocks;
	t.OldMode = st.st_mode;
	t.OldMtime = st.st_mtim;
	t.NewSize = Size;
	return MakeRoom(t, Size);
}

void CopyInPlace(InPlaceTarget &t, int From, off_t Size)
{
	const int e = OpenInPlace(t, Size);
	if (e != 0)
		DieInPlace(t, e);
	// From here the reserved room is the copy's.
	UnlistFile(t.RoomSlot);
	t.RoomSlot = NO_SLOT;
	std::vector<char> Buffer(1 << 20);
	off_t Pos = 0;
	while (Pos < Size)
	{
		const ssize_t n = pread(From, Buffer.data(), Buffer.size(), Pos);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			DieInPlace(t, n < 0 ? errno : EIO);
		for (ssize_t Done = 0; Done < n; )
		{
			const ssize_t w = pwrite(t.Fd, Buffer.data() + Done, size_t(n - Done), Pos + Done);
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
				DieInPlace(t, w < 0 ? errno : EIO);
			Done += w;
		}
		Pos += n;
	}
	if (ftruncate(t.Fd, Size) != 0)
		DieInPlace(t, errno);
	// A write by a process that may not keep set-ID bits clears them: the file keeps
	// its mode.
	if ((t.OldMode & (S_ISUID | S_ISGID)) != 0)
		(void) fchmod(t.Fd, t.OldMode & 07777);
	StopAfterCopyForTest();
	struct stat Named;
	const bool StillNamed = (stat(t.Final.c_str(), &Named) == 0 && Named.st_dev == t.Dev &&
	  Named.st_ino == t.Ino);
	const int Fd = t.Fd;
	t.Fd = -1;
	if (close(Fd) != 0)
		DieInPlace(t, errno);
	if (!StillNamed)
		Die("Cannot write %s in place: another file took its name during the copy, so the result "
		  "is not there", t.Name.c_str());
}
