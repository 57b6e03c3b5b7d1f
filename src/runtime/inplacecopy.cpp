#include "runtime/inplacecopy.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "runtime/myutils.h"
#include "runtime/outputnames.h"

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

const unsigned long BTRFS_MAGIC_TYPE = 0x9123683EUL;
const unsigned long ZFS_MAGIC_TYPE = 0x2FC12FC1UL;
const unsigned long BCACHEFS_MAGIC_TYPE = 0xCA451A4EUL;

// File systems that write an overwritten block anew: the free space must hold the
// whole new content, whatever the old file holds or was reserved. They are also those
// whose volumes (btrfs subvolumes, ZFS datasets, bcachefs subvolumes) share one pool.
bool WritesOverwritesAnew(const struct statfs &fs)
{
	const unsigned long Type = (unsigned long) fs.f_type;
	return Type == BTRFS_MAGIC_TYPE || Type == ZFS_MAGIC_TYPE || Type == BCACHEFS_MAGIC_TYPE;
}

// What a file system's free space is drawn from: the file system itself (its device),
// or the pool its volumes share, whose volumes each have a device of their own.
struct Pool
{
	unsigned long Type = 0;
	uint64_t Id[2] = {};

	bool operator==(const Pool &p) const { return Type == p.Type && Id[0] == p.Id[0] && Id[1] == p.Id[1]; }
};

// The pool of the open file fd on device Dev. A btrfs file system names its pool by the
// fsid its statfs mixes with the subvolume's id; bcachefs's statfs gives the pool's
// own. Nothing simple names a ZFS pool: every dataset is counted as one, the safe side.
Pool PoolOf(int fd, dev_t Dev, const struct statfs &fs)
{
	Pool p;
	if (!WritesOverwritesAnew(fs))
	{
		p.Id[0] = uint64_t(Dev);
		return p;
	}
	p.Type = (unsigned long) fs.f_type;
	if (p.Type == BTRFS_MAGIC_TYPE)
	{
		struct btrfs_ioctl_fs_info_args Info;
		memset(&Info, 0, sizeof(Info));
		if (ioctl(fd, BTRFS_IOC_FS_INFO, &Info) == 0)
			memcpy(p.Id, Info.fsid, sizeof(p.Id));
	}
	else if (p.Type == BCACHEFS_MAGIC_TYPE)
		memcpy(p.Id, &fs.f_fsid, sizeof(fs.f_fsid));
	return p;
}

// The blocks that each copy in place of the run counted so far takes from the free
// space of its pool.
struct CopyNeed
{
	Pool Of;
	uint64_t Blocks;
};
std::vector<CopyNeed> g_CopyNeeds;

// The blocks a file system may take beside the data, once however many files grow.
const uint64_t FIXED_MARGIN = 16;

// Whether the free space of the file system of t (fs, as the run's user may use it:
// the blocks kept for root are not counted, since root in a user namespace may not
// use them) holds what the copy of Size bytes needs besides what the run's other
// copies drawing on the same pool need: the whole size (Whole), else what it adds to
// the blocks the old file holds. Each copy adds one block in 64 for the blocks that
// map the new ones (an indirect block maps 256 to 1024 of them on ext2), and the pool
// a fixed margin once. Counts it in where it does.
bool RoomIsThere(const InPlaceTarget &t, const struct statfs &fs, off_t Size, bool Whole)
{
	const uint64_t Unit = fs.f_frsize > 0 ? uint64_t(fs.f_frsize) : uint64_t(fs.f_bsize);
	if (Unit == 0)
		return true;
	uint64_t Added = (uint64_t(Size) + Unit - 1)/Unit;
	if (!Whole)
	{
		const uint64_t Held = uint64_t(t.OldBlocks)*512/Unit;
		Added = Added > Held ? Added - Held : 0;
	}
	if (Added == 0)
		return true;
	const CopyNeed Need = { PoolOf(t.Fd, t.Dev, fs), Added + (Added + 63)/64 };
	uint64_t Sum = Need.Blocks + FIXED_MARGIN;
	for (const CopyNeed &n : g_CopyNeeds)
		if (n.Of == Need.Of)
			Sum += n.Blocks;
	if (uint64_t(fs.f_bavail) < Sum)
		return false;
	g_CopyNeeds.push_back(Need);
	return true;
}

// Reserves room for Size bytes in the open old file under a write lease, which the
// system grants only where the run may (its own file) and no other process has the
// file open, and which holds back every other open until it is let go: the
// modification time that fallocate moves (even a refused one may) is put back before
// any other process can see it, and a time another process set is never touched.
// Returns 0, the errno of fallocate, or EAGAIN where no lease is granted and nothing
// was reserved.
int ReserveUnderLease(InPlaceTarget &t, off_t Size)
{
	// An open held back tells the lease's holder by a signal: SIGURG, which is
	// ignored, not SIGIO, which would end the run.
	if (fcntl(t.Fd, F_SETSIG, SIGURG) != 0 || fcntl(t.Fd, F_SETLEASE, F_WRLCK) != 0)
		return EAGAIN;
	struct stat Now;
	int e = EAGAIN;
	if (fstat(t.Fd, &Now) == 0)
	{
		e = (fallocate(t.Fd, FALLOC_FL_KEEP_SIZE, 0, Size) == 0) ? 0 : errno;
		const struct timespec Times[2] = { { 0, UTIME_OMIT }, Now.st_mtim };
		(void) futimens(t.Fd, Times);
		// Even a refused fallocate may have reserved part of the room.
		t.RoomSlot = ListReservedRoom(t.Fd, Now.st_size, Now.st_mtim, Now.st_blocks);
	}
	(void) fcntl(t.Fd, F_SETLEASE, F_UNLCK);
	return e;
}

// Makes sure of the room for Size bytes in the open old file; 0 or ENOSPC (EDQUOT).
int MakeRoom(InPlaceTarget &t, off_t Size)
{
	if (Size <= 0)
		return 0;
	struct statfs fs;
	const bool Known = (fstatfs(t.Fd, &fs) == 0);
	const bool Anew = Known && WritesOverwritesAnew(fs);
	const int e = ReserveUnderLease(t, Size);
	if (e == ENOSPC || e == EDQUOT)
		return e;
	// Nothing reserved (no lease, no fallocate here): the free space tells.
	if (e != 0)
		return (!Known || RoomIsThere(t, fs, Size, Anew)) ? 0 : ENOSPC;
	return (!Anew || RoomIsThere(t, fs, Size, true)) ? 0 : ENOSPC;
}

// Opens for writing, past a lease, the file that t.Final names: a non-blocking open
// failed, as a lease's holder (Samba, an NFS server) is being told to let go. A
// blocking open waits until it has, or until the system breaks the lease
// (lease-break-time), and meanwhile holds the file open for writing, so that the
// holder cannot take a new lease; it is made only of the file found a regular one,
// through a descriptor that holds it, so that a FIFO put under the name cannot hold the
// run, nor the lease of a file swapped in since. Without /proc (a chroot, a bare
// container) the name itself is opened once it was found that file: one put there in
// the moment between is refused by the caller's look, or, a FIFO, holds the run until
// a stop signal. A stop signal ends the wait, and the run. Returns the descriptor, or
// -1 with errno set (ENXIO where the name no longer holds the file the output was
// opened for).
int OpenPastLease(const InPlaceTarget &t)
{
	const int Held = open(t.Final.c_str(), O_PATH | O_CLOEXEC);
	if (Held < 0)
		return -1;
	struct stat st;
	if (fstat(Held, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != t.Dev || st.st_ino != t.Ino)
	{
		close(Held);
		errno = ENXIO;
		return -1;
	}
	const std::string Proc = ProcFdName(Held);
	const char *Path = access(Proc.c_str(), F_OK) == 0 ? Proc.c_str() : t.Final.c_str();
	int fd;
	{
		StopSignalsLetThrough Stoppable;
		do
			fd = open(Path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
		while (fd < 0 && errno == EINTR);
	}
	const int e = errno;
	close(Held);
	errno = e;
	return fd;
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
	// under the name must not hold the run.
	const int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
	t.Fd = t.HadFinal ? open(t.Final.c_str(), Flags) : open(t.Final.c_str(), Flags | O_CREAT | O_EXCL, 0666);
	if (t.Fd < 0 && t.HadFinal && errno == EWOULDBLOCK)
		t.Fd = OpenPastLease(t);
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
