#include "runtime/outputfiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <random>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "runtime/myutils.h"

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x2000
#endif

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

const unsigned NO_SLOT = UINT_MAX;

// An unnamed temporary file lives only as long as a descriptor of it, so each keeps
// one open until the commit; past this many outputs the rest are named, so that a run
// with thousands of outputs does not run out of descriptors.
const unsigned MAX_UNNAMED = 64;

// A run's output written to a temporary file until the run ends.
struct StagedOutput
{
	// The name as given (for messages) and the file it writes to.
	std::string Name;
	std::string Final;
	// The temporary file's name and slot; "" and NO_SLOT while it has none.
	std::string Temp;
	unsigned Slot = NO_SLOT;
	// The descriptor that keeps an unnamed temporary file, else -1.
	int KeptFd = -1;
	FILE *File = nullptr;
	// The directory that holds the temporary file.
	std::string TempDir;
	// The content goes into the old file in place: its rename would be refused.
	bool CopyBack = false;
	// The file that Final named when the output was opened, and what the new file
	// takes from it: owner, group, mode and access ACL (the attribute's bytes).
	bool HadFinal = false;
	dev_t FinalDev = 0;
	ino_t FinalIno = 0;
	uid_t FinalUid = 0;
	gid_t FinalGid = 0;
	mode_t FinalMode = 0;
	bool HadAcl = false;
	std::string FinalAcl;
	// CopyBack: the old file, opened for writing by CloseOutputs.
	int FinalFd = -1;
	// CloseOutputs has made it ready: nothing is left but its rename or its copy.
	bool Ready = false;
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
unsigned g_UnnamedCount = 0;
bool g_Staging = false;
mode_t g_Umask = 022;
std::atomic<int> g_StopLogFd(-1);
std::atomic<bool> g_Holding(false);
bool g_CatchesPipe = false;
bool g_StdClosed[3] = { false, false, false };
std::string g_RunTag;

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

// The stop signals are held back on this thread while a file and its slot are made or
// removed together, so the handler never meets one without the other.
class StopSignalsHeld
{
public:
	sigset_t m_Old;

	StopSignalsHeld() { BlockStopSignals(m_Old); }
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
	if (Slot != NO_SLOT)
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

// The standard descriptor (0 to 2) that a path names by itself (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1, /proc/PID/fd/1), or -1.
int StdFdNamed(const std::string &Path)
{
	if (Path == "/dev/stdin")
		return 0;
	if (Path == "/dev/stdout")
		return 1;
	if (Path == "/dev/stderr")
		return 2;
	const std::string Own = "/proc/" + std::to_string(getpid()) + "/fd/";
	for (const std::string &Dir : { std::string("/dev/fd/"), std::string("/proc/self/fd/"), Own })
		if (Path.size() == Dir.size() + 1 && Path.compare(0, Dir.size(), Dir) == 0 &&
		  Path.back() >= '0' && Path.back() <= '2')
			return Path.back() - '0';
	return -1;
}

// Follows the symlinks of Name; Loop is set when they never end (the limit is the
// system's own on links in one lookup). ClosedStd is set when one of the names passed
// through is a standard stream that the run was started without.
std::string FollowLinks(const std::string &Name, bool &Loop, bool &ClosedStd)
{
	Loop = false;
	ClosedStd = false;
	const bool AnyStdClosed = g_StdClosed[0] || g_StdClosed[1] || g_StdClosed[2];
	std::string Path = Name;
	for (int Hop = 0; Hop < 40; ++Hop)
	{
		const int StdFd = AnyStdClosed ? StdFdNamed(Path) : -1;
		if (StdFd >= 0 && g_StdClosed[StdFd])
			ClosedStd = true;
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
	Loop = true;
	return Path;
}

std::string FollowLinks(const std::string &Name)
{
	bool Loop, ClosedStd;
	return FollowLinks(Name, Loop, ClosedStd);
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

std::string ProcFdName(int fd)
{
	return "/proc/self/fd/" + std::to_string(fd);
}

// The name a later step of the run opens to read what it wrote to s.
std::string WrittenName(const StagedOutput &s)
{
	return s.Temp.empty() ? ProcFdName(s.KeptFd) : s.Temp;
}

// A temporary file in Dir for the output whose final file is named Base: unnamed
// where the file system allows and it can later be linked in through /proc, else
// `.Base.tmp-XXXXXX`, listed for removal. -1 with e set when neither can be made.
// An unnamed file is made with Mode (the umask or the directory's default ACL
// applied, as on any creation); a named one is 0600 until its close sets its mode.
// Caller holds g_Lock and the stop signals.
int MakeTempFile(const std::string &Dir, const std::string &Base, StagedOutput &s, int &e,
  mode_t Mode = 0600)
{
	const std::string D = Dir.empty() ? std::string(".") : Dir;
#ifdef O_TMPFILE
	if (g_UnnamedCount < MAX_UNNAMED)
	{
		const int fd = open(D.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
		if (fd >= 0)
		{
			// Whether /proc can link the file in at the end is the same for every one.
			static int s_ProcFdUsable = -1;
			const int Kept = fcntl(fd, F_DUPFD_CLOEXEC, 3);
			if (Kept >= 0 && s_ProcFdUsable < 0)
				s_ProcFdUsable = (access(ProcFdName(Kept).c_str(), F_OK) == 0) ? 1 : 0;
			if (Kept >= 0 && s_ProcFdUsable == 1)
			{
				s.TempDir = D;
				s.KeptFd = Kept;
				++g_UnnamedCount;
				return fd;
			}
			if (Kept >= 0)
				close(Kept);
			close(fd);
		}
		// Unsupported here (or failing for a reason that the named form meets too):
		// the named form says which.
	}
#endif
	std::string Short = Base;
	// Room for the dot and the suffix within the usual limit on a name's length.
	if (Short.size() > 200)
		Short.resize(200);
	std::string Temp = (Dir.empty() ? std::string() : Dir) + "." + Short + ".tmp-XXXXXX";
	const int fd = mkstemp(&Temp[0]);
	if (fd < 0)
	{
		e = errno;
		return -1;
	}
	s.Temp = Temp;
	s.TempDir = D;
	s.Slot = ListFile(Temp);
	return fd;
}

// Whether a rename in a sticky directory (as /tmp) onto a file with owner FileUid is
// refused: the run's user owns neither the file nor the directory.
bool StickyRefuses(const struct stat &Dir, uid_t FileUid)
{
	const uid_t Me = geteuid();
	return (Dir.st_mode & S_ISVTX) != 0 && Me != 0 && FileUid != Me && Dir.st_uid != Me;
}

// Whether the rename of a new file onto Existing in Dir will be refused: a directory
// the run cannot write, or a sticky one where the file is another user's.
bool RenameRefused(const std::string &Dir, const struct stat &Existing)
{
	const std::string D = Dir.empty() ? std::string(".") : Dir;
	if (faccessat(AT_FDCWD, D.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
		return true;
	struct stat ds;
	if (stat(D.c_str(), &ds) != 0)
		return false;
	return StickyRefuses(ds, Existing.st_uid);
}

// What the end of a run asks of a file beyond its stat: whether it takes appends only
// or no change at all (then a rename over it and a write in place are both refused),
// and whether it is the root of a mount (a file bind-mounted into place), 1 or 0 where
// the kernel says, else -1.
struct FileFacts
{
	struct stat St;
	bool Locked = false;
	int MountRoot = -1;
};

// The append-only and immutable flags of a file system that statx does not report.
bool LockedByFlags(const std::string &Path, bool IsDir)
{
	const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
	  (IsDir ? O_DIRECTORY : 0));
	if (fd < 0)
		return false;
	int Flags = 0;
	const bool Locked = (ioctl(fd, FS_IOC_GETFLAGS, &Flags) == 0 &&
	  (Flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0);
	close(fd);
	return Locked;
}

// 0, or the errno of the failed look-up: one statx where the kernel has it.
int GetFileFacts(const std::string &Path, FileFacts &f)
{
	memset(&f.St, 0, sizeof(f.St));
	f.Locked = false;
	f.MountRoot = -1;
	struct statx sx;
	if (statx(AT_FDCWD, Path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &sx) == 0)
	{
		f.St.st_mode = sx.stx_mode;
		f.St.st_uid = sx.stx_uid;
		f.St.st_gid = sx.stx_gid;
		f.St.st_ino = ino_t(sx.stx_ino);
		f.St.st_size = off_t(sx.stx_size);
		f.St.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
		const uint64_t Lock = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
		if ((sx.stx_attributes_mask & Lock) == Lock)
			f.Locked = ((sx.stx_attributes & Lock) != 0);
		else if (S_ISREG(f.St.st_mode) || S_ISDIR(f.St.st_mode))
			f.Locked = LockedByFlags(Path, S_ISDIR(f.St.st_mode));
		if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
			f.MountRoot = ((sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) ? 1 : 0;
		return 0;
	}
	// A kernel (or a container's filter) without statx.
	if (errno != ENOSYS && errno != EPERM)
		return errno;
	if (stat(Path.c_str(), &f.St) != 0)
		return errno;
	if (S_ISREG(f.St.st_mode) || S_ISDIR(f.St.st_mode))
		f.Locked = LockedByFlags(Path, S_ISDIR(f.St.st_mode));
	return 0;
}

// The mount table's text, read once, for kernels whose statx does not say whether a
// file is a mount's root; "" where it cannot be read.
const std::string &GetMountInfo()
{
	static bool s_Read = false;
	static std::string s_Text;
	if (!s_Read)
	{
		s_Read = true;
		const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
		if (fd >= 0)
		{
			char Buffer[65536];
			ssize_t n;
			while ((n = read(fd, Buffer, sizeof(Buffer))) > 0)
				s_Text.append(Buffer, size_t(n));
			close(fd);
		}
	}
	return s_Text;
}

// Whether the rename onto Path, a file with the facts f in a directory with the facts
// Dir, meets a mount point: a file mounted over the name (bind-mounted into place).
bool IsMountPoint(const std::string &Path, const FileFacts &f, const FileFacts &Dir)
{
	if (f.MountRoot >= 0)
		return f.MountRoot == 1;
	const std::string &Info = GetMountInfo();
	if (!Info.empty())
		return MountInfoHasMountPoint(Info, Path);
	return f.St.st_dev != Dir.St.st_dev;
}

// A directory's facts, looked up once for all the outputs it holds.
struct DirFacts
{
	std::string Dir;
	int Err = 0;
	FileFacts Facts;
	// 0 when the run may make and remove names there, else the errno.
	int WriteErr = 0;
};

const DirFacts &GetDirFacts(std::vector<DirFacts> &Dirs, const std::string &Dir)
{
	for (const DirFacts &d : Dirs)
		if (d.Dir == Dir)
			return d;
	DirFacts d;
	d.Dir = Dir;
	const std::string D = Dir.empty() ? std::string(".") : Dir;
	d.Err = GetFileFacts(D, d.Facts);
	d.WriteErr = (faccessat(AT_FDCWD, D.c_str(), W_OK | X_OK, AT_EACCESS) == 0) ? 0 : errno;
	Dirs.push_back(d);
	return Dirs.back();
}

// Whether the rename of a new file onto Path (with the facts f) will be refused, seen
// just before the commit: a directory the run cannot write (any more), one that takes
// no removal (append-only or immutable), a sticky one where the file is another
// user's, or a file mounted over the name.
bool RenameRefusedAt(const DirFacts &d, const std::string &Path, const FileFacts &f)
{
	if (d.Err != 0 || d.WriteErr != 0 || d.Facts.Locked)
		return true;
	return StickyRefuses(d.Facts.St, f.St.st_uid) || IsMountPoint(Path, f, d.Facts);
}

const char ACL_ACCESS[] = "system.posix_acl_access";
const char ACL_DEFAULT[] = "system.posix_acl_default";

// The extended attribute Name of Path, or false where it has none.
bool GetAttribute(const std::string &Path, const char *Name, std::string &Value)
{
	char Buffer[512];
	ssize_t n = getxattr(Path.c_str(), Name, Buffer, sizeof(Buffer));
	if (n >= 0)
	{
		Value.assign(Buffer, size_t(n));
		return true;
	}
	// Larger than the buffer: ask its size (it may change between the calls).
	for (unsigned Try = 0; Try < 3 && errno == ERANGE; ++Try)
	{
		n = getxattr(Path.c_str(), Name, nullptr, 0);
		if (n < 0)
			return false;
		Value.resize(size_t(n) + 1);
		n = getxattr(Path.c_str(), Name, &Value[0], Value.size());
		if (n >= 0)
		{
			Value.resize(size_t(n));
			return true;
		}
	}
	return false;
}

// The mode that a file created with mode 0666 in Dir gets. Where the directory has a
// default ACL the kernel ignores the umask and makes the file's ACL of the default
// one, each class limited to rw-; the group class is the mask where there is one.
mode_t CreationMode(const std::string &Dir)
{
	std::string Acl;
	const mode_t Plain = 0666 & ~g_Umask;
	// Version 2 in four little-endian bytes, then entries of tag, perm (16 bits each)
	// and id (32 bits).
	if (!GetAttribute(Dir, ACL_DEFAULT, Acl) || Acl.size() < 4 || (Acl.size() - 4)%8 != 0 ||
	  Acl.compare(0, 4, std::string("\x02\0\0\0", 4)) != 0)
		return Plain;
	int User = -1, Group = -1, Mask = -1, Other = -1;
	for (size_t i = 4; i < Acl.size(); i += 8)
	{
		const unsigned Tag = unsigned((unsigned char) Acl[i]) | unsigned((unsigned char) Acl[i + 1]) << 8;
		const int Perm = int((unsigned char) Acl[i + 2] & 7);
		if (Tag == 0x01)
			User = Perm;
		else if (Tag == 0x04)
			Group = Perm;
		else if (Tag == 0x10)
			Mask = Perm;
		else if (Tag == 0x20)
			Other = Perm;
	}
	if (User < 0 || Group < 0 || Other < 0)
		return Plain;
	const int Middle = (Mask >= 0) ? Mask : Group;
	return mode_t(((User & 6) << 6) | ((Middle & 6) << 3) | (Other & 6));
}

// A temporary file for an output whose content will be copied in place: in --tmpdir
// (when given), TMPDIR or /tmp, readable by the run's user alone. -1 where none can
// be made.
int MakeTempElsewhere(const std::string &Base, StagedOutput &s)
{
	std::vector<std::string> Dirs;
	if (optset_tmpdir && !opt_tmpdir.empty())
		Dirs.push_back(opt_tmpdir);
	const char *Env = getenv("TMPDIR");
	if (Env != nullptr && Env[0] != 0)
		Dirs.push_back(Env);
	Dirs.push_back("/tmp");
	for (const std::string &Dir : Dirs)
	{
		int e = 0;
		const int fd = MakeTempFile(Dir.back() == '/' ? Dir : Dir + "/", Base, s, e);
		if (fd >= 0)
			return fd;
	}
	return -1;
}

// Gives the new file of s, after its last write (a write by a process that may not
// keep set-ID bits clears them), what creating or replacing its file gives: a new
// output the mode of a file created there (an unnamed one was created so already); a
// replacing one the old file's owner and group where the run may set them, its access
// ACL (or none, whatever the directory's default ACL gave), then its mode, with a
// set-ID bit only where the owner and group are the old ones.
void SetClosedPermissions(const StagedOutput &s)
{
	const bool Unnamed = s.Temp.empty();
	if (!s.HadFinal && Unnamed)
		return;
	const int fd = Unnamed ? s.KeptFd : open(s.Temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return;
	if (!s.HadFinal)
		(void) fchmod(fd, CreationMode(s.TempDir));
	else
	{
		if (fchown(fd, s.FinalUid, s.FinalGid) != 0)
			(void) fchown(fd, uid_t(-1), s.FinalGid);
		if (s.HadAcl)
			(void) fsetxattr(fd, ACL_ACCESS, s.FinalAcl.data(), s.FinalAcl.size(), 0);
		else
			(void) fremovexattr(fd, ACL_ACCESS);
		mode_t Mode = s.FinalMode & 07777;
		struct stat Now;
		if (fstat(fd, &Now) != 0 || Now.st_uid != s.FinalUid || Now.st_gid != s.FinalGid)
			Mode &= ~mode_t(S_ISUID | S_ISGID);
		(void) fchmod(fd, Mode);
	}
	if (!Unnamed)
		close(fd);
}

FILE *OpenStaged(const std::string &Name, const struct stat *Existing)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	const std::string Final = CanonicalOutputName(Name);
	// One output written again in the same run (two levels of one whole percentage)
	// starts its temporary file again.
	for (StagedOutput &s : g_Staged)
		if (s.Final == Final)
		{
			s.File = OpenOrDie(WrittenName(s), "wb+", Name);
			return s.File;
		}

	StagedOutput s;
	s.Name = Name;
	s.Final = Final;
	if (Existing != nullptr)
	{
		s.HadFinal = true;
		s.FinalDev = Existing->st_dev;
		s.FinalIno = Existing->st_ino;
		s.FinalUid = Existing->st_uid;
		s.FinalGid = Existing->st_gid;
		s.FinalMode = Existing->st_mode;
		s.HadAcl = GetAttribute(Final, ACL_ACCESS, s.FinalAcl);
	}
	const std::string Dir = DirPart(Final);
	const std::string Base = Final.substr(Dir.size());
	s.CopyBack = (Existing != nullptr && RenameRefused(Dir, *Existing));

	StopSignalsHeld Held;
	int fd = -1;
	if (!s.CopyBack)
	{
		int e = 0;
		fd = MakeTempFile(Dir, Base, s, e, Existing == nullptr ? 0666 : 0600);
		if (fd < 0)
		{
			if (Existing == nullptr || (e != EACCES && e != EPERM && e != EROFS))
				DieCannotCreate(Name, e);
			s.CopyBack = true;
		}
	}
	if (s.CopyBack)
	{
		fd = MakeTempElsewhere(Base, s);
		// No temporary file anywhere: the only way left is the file itself.
		if (fd < 0)
			return OpenOrDie(Name, "wb+", Name);
	}
	s.File = FdOpenOrDie(fd, "wb+", Name);
	g_Staged.push_back(s);
	return s.File;
}

[[noreturn]] void DieInPlace(const StagedOutput &s, int e)
{
	Die("Cannot write %s in place, errno=%d %s", s.Name.c_str(), e, strerror(e));
}

// Opens the file the content of s is to be copied into and makes room there for Size
// bytes beyond what it holds, where the file system can, so that the copy does not
// run out of space half way; once per output (a later call finds it open). Returns
// errno, 0 on success. A file that is not the one the output named when it was opened
// (swapped in since, or made since where there was none) ends the run: the run's
// content is not for it.
int OpenInPlace(StagedOutput &s, off_t Size)
{
	if (s.FinalFd >= 0)
		return 0;
	// No O_CREAT on a file that is there: in a sticky directory the system may refuse
	// that on another user's file that the run may well write.
	s.FinalFd = s.HadFinal ? open(s.Final.c_str(), O_WRONLY | O_CLOEXEC) :
	  open(s.Final.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (s.FinalFd < 0 && (s.HadFinal || errno != EEXIST))
		return errno;
	struct stat st;
	if (s.FinalFd < 0 || (s.HadFinal && (fstat(s.FinalFd, &st) != 0 || st.st_dev != s.FinalDev ||
	  st.st_ino != s.FinalIno)))
	{
		if (s.FinalFd >= 0)
			close(s.FinalFd);
		s.FinalFd = -1;
		Die("Cannot write %s in place: another file has taken its name since the run opened it",
		  s.Name.c_str());
	}
#if defined(FALLOC_FL_KEEP_SIZE)
	if (Size > 0 && fallocate(s.FinalFd, FALLOC_FL_KEEP_SIZE, 0, Size) != 0 &&
	  (errno == ENOSPC || errno == EDQUOT))
		return errno;
#else
	(void) Size;
#endif
	return 0;
}

// The size of what was written to s, or -1.
off_t WrittenSize(const StagedOutput &s)
{
	struct stat st;
	if (s.KeptFd >= 0 ? fstat(s.KeptFd, &st) != 0 : stat(s.Temp.c_str(), &st) != 0)
		return -1;
	return st.st_size;
}

// Copies what was written to s over the old file, which keeps its inode, owner and
// mode. Ends the run when a write fails.
void CopyInPlace(StagedOutput &s)
{
	const int From = (s.KeptFd >= 0) ? s.KeptFd : open(s.Temp.c_str(), O_RDONLY | O_CLOEXEC);
	if (From < 0)
		DieInPlace(s, errno);
	const off_t Size = WrittenSize(s);
	if (Size < 0)
		DieInPlace(s, errno);
	const int e = OpenInPlace(s, Size);
	if (e != 0)
		DieInPlace(s, e);
	std::vector<char> Buffer(1 << 20);
	off_t Pos = 0;
	while (Pos < Size)
	{
		const ssize_t n = pread(From, Buffer.data(), Buffer.size(), Pos);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			DieInPlace(s, n < 0 ? errno : EIO);
		for (ssize_t Done = 0; Done < n; )
		{
			const ssize_t w = pwrite(s.FinalFd, Buffer.data() + Done, size_t(n - Done), Pos + Done);
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
				DieInPlace(s, w < 0 ? errno : EIO);
			Done += w;
		}
		Pos += n;
	}
	if (ftruncate(s.FinalFd, Size) != 0)
		DieInPlace(s, errno);
	const int Fd = s.FinalFd;
	s.FinalFd = -1;
	if (close(Fd) != 0)
		DieInPlace(s, errno);
	if (From != s.KeptFd)
		close(From);
}

// Gives the unnamed temporary file of s a hidden name beside its final file, listed
// for removal, for the rename. Returns 0, or the errno of the failed link.
int LinkHidden(StagedOutput &s)
{
	const std::string Proc = ProcFdName(s.KeptFd);
	const std::string Dir = DirPart(s.Final);
	std::string Base = s.Final.substr(Dir.size());
	if (Base.size() > 200)
		Base.resize(200);
	for (unsigned Try = 0; Try < 100; ++Try)
	{
		const std::string Temp = Dir + "." + Base + ".tmp-" + GetRunTag() + std::to_string(Try);
		if (linkat(AT_FDCWD, Proc.c_str(), AT_FDCWD, Temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
		{
			s.Temp = Temp;
			s.Slot = ListFile(Temp);
			return 0;
		}
		if (errno != EEXIST)
			return errno;
	}
	return EEXIST;
}

void OpenInPlaceOrDie(StagedOutput &s)
{
	const int e = OpenInPlace(s, WrittenSize(s));
	if (e != 0)
		DieCannotCreate(s.Name, e);
}

// Makes s ready for a commit that only renames its file or copies it into a file
// already open with its room reserved: every step that can fail is taken here, while
// a failure still changes nothing. The final file is looked at again, since the run
// may have been long: a file made append-only or immutable (neither renamed over nor
// written in place), and a rename that is now refused (a directory no longer
// writable, a file mounted over the name) turns into a copy in place. Caller holds
// g_Lock and the stop signals.
void PrepareCommit(StagedOutput &s, std::vector<DirFacts> &Dirs)
{
	if (s.CopyBack)
	{
		OpenInPlaceOrDie(s);
		return;
	}
	const std::string Dir = DirPart(s.Final);
	FileFacts Final;
	const bool Exists = (GetFileFacts(s.Final, Final) == 0);
	if (Exists)
	{
		if (S_ISDIR(Final.St.st_mode))
			DieCannotCreate(s.Name, EISDIR);
		if (Final.Locked)
			DieCannotCreate(s.Name, EPERM);
		if (RenameRefusedAt(GetDirFacts(Dirs, Dir), s.Final, Final))
		{
			s.CopyBack = true;
			OpenInPlaceOrDie(s);
			return;
		}
	}
	SetClosedPermissions(s);
	if (s.Temp.empty())
	{
		const int e = LinkHidden(s);
		if (e == 0)
			return;
		if (Exists && (e == EACCES || e == EPERM))
		{
			s.CopyBack = true;
			OpenInPlaceOrDie(s);
			return;
		}
		DieCannotCreate(s.Name, e);
	}
	if (!Exists)
	{
		const int e = GetDirFacts(Dirs, Dir).WriteErr;
		if (e != 0)
			DieCannotCreate(s.Name, e);
	}
}

// Puts one output in place: a rename, or a copy into the file CloseOutputs opened.
// Where a rename is refused all the same (the directory changed since), the copy in
// place is tried. Caller holds g_Lock and the stop signals.
void CommitOne(StagedOutput &s)
{
	if (!s.CopyBack)
	{
		if (rename(s.Temp.c_str(), s.Final.c_str()) == 0)
		{
			UnlistFile(s.Slot);
			return;
		}
		const int e = errno;
		if (e != EBUSY && e != EXDEV && e != EPERM && e != EACCES)
			Die("Cannot rename %s to %s, errno=%d %s", s.Temp.c_str(), s.Final.c_str(), e,
			  strerror(e));
	}
	CopyInPlace(s);
	if (!s.Temp.empty())
	{
		unlink(s.Temp.c_str());
		UnlistFile(s.Slot);
	}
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

void RefuseUnwritableOutput(const std::string &Name)
{
	bool Loop, ClosedStd;
	FollowLinks(Name, Loop, ClosedStd);
	if (ClosedStd)
		DieCannotCreate(Name, EBADF);
	FileFacts f;
	const int e = GetFileFacts(Name, f);
	if (e != 0)
	{
		if (e == ELOOP || Loop)
			DieCannotCreate(Name, ELOOP);
		return;
	}
	const struct stat &st = f.St;
	if (S_ISDIR(st.st_mode))
		DieCannotCreate(Name, EISDIR);
	// A file made read-only is kept as a finished result: the run may not replace it.
	if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, Name.c_str(), W_OK, AT_EACCESS) != 0)
		DieCannotCreate(Name, errno);
	// Nor one made append-only or immutable, which neither a rename nor a write in
	// place may change; a file that standard output appends to is written through it.
	if (S_ISREG(st.st_mode) && f.Locked && StdStreamFd(st) < 0)
		DieCannotCreate(Name, EPERM);
}

FILE *CreateOutputFile(const std::string &Name, bool InPlace)
{
	RefuseUnwritableOutput(Name);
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

std::string GetOutputLabel(const std::string &Name, FILE *f)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (const StagedOutput &s : g_Staged)
		if (s.File == f)
		{
			// The final file's directory is already resolved; another is shown as given.
			std::string Dir = s.TempDir;
			if (Dir.back() != '/')
				Dir += '/';
			return Name + " (new file in " + Dir + ")";
		}
	return Name;
}

void NoteOutputClosed(FILE *f)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	for (StagedOutput &s : g_Staged)
		if (s.File == f)
			s.File = nullptr;
}

bool FindWrittenOutput(const std::string &Name, const struct stat *Opened, std::string &Written)
{
	std::lock_guard<std::mutex> Lock(g_Lock);
	if (g_Staged.empty())
		return false;
	const StagedOutput *Match = nullptr;
	if (Opened != nullptr)
	{
		for (const StagedOutput &s : g_Staged)
			if (s.HadFinal && s.FinalDev == Opened->st_dev && s.FinalIno == Opened->st_ino)
				Match = &s;
	}
	else
	{
		const std::string Final = CanonicalOutputName(Name);
		for (const StagedOutput &s : g_Staged)
			if (s.Final == Final)
				Match = &s;
	}
	if (Match == nullptr)
		return false;
	Written = WrittenName(*Match);
	return true;
}

void CloseOutputs()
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
	// A hidden name is made and listed together.
	StopSignalsHeld Held;
	std::vector<DirFacts> Dirs;
	for (StagedOutput &s : g_Staged)
		if (!s.Ready)
		{
			PrepareCommit(s, Dirs);
			s.Ready = true;
		}
}

void HoldStopSignals()
{
	sigset_t Old;
	BlockStopSignals(Old);
	g_Holding.store(true);
}

void CommitOutputs()
{
	CloseOutputs();
	// Held for the commit alone where the run did not hold them for the rest of the
	// process already.
	sigset_t Old;
	BlockStopSignals(Old);
	{
		std::lock_guard<std::mutex> Lock(g_Lock);
		for (StagedOutput &s : g_Staged)
		{
			CommitOne(s);
			if (s.KeptFd >= 0)
				close(s.KeptFd);
		}
		g_Staged.clear();
		g_UnnamedCount = 0;
		// A command deletes its scratch files; any left are only scratch.
		for (const ScratchFile &s : g_Scratch)
		{
			unlink(s.Name.c_str());
			UnlistFile(s.Slot);
		}
		g_Scratch.clear();
	}
	if (!g_Holding.load())
		pthread_sigmask(SIG_SETMASK, &Old, nullptr);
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

void OpenClosedStdStreams()
{
	for (int fd = 0; fd <= 2; ++fd)
	{
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		g_StdClosed[fd] = true;
		// open returns the lowest free descriptor: this one.
		const int New = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
		if (New != fd && New >= 0)
		{
			dup2(New, fd);
			close(New);
		}
	}
}

const std::string &GetRunTag()
{
	if (g_RunTag.empty())
	{
		static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
		uint64_t Seed = uint64_t(getpid())*0x9E3779B97F4A7C15ull ^ uint64_t(time(nullptr));
		try
		{
			std::random_device Device;
			Seed ^= (uint64_t(Device()) << 32) ^ Device();
		}
		catch (...)
		{
		}
		std::mt19937_64 Rng(Seed);
		std::string Tag;
		for (int i = 0; i < 8; ++i)
			Tag += Letters[Rng()%36];
		g_RunTag = Tag;
	}
	return g_RunTag;
}

void SetRunTagForTest(const std::string &Tag)
{
	g_RunTag = Tag;
}

int CreateScratchFd(const std::string &Name)
{
	StopSignalsHeld Held;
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

bool MountInfoHasMountPoint(const std::string &MountInfo, const std::string &Path)
{
	size_t Pos = 0;
	while (Pos < MountInfo.size())
	{
		size_t End = MountInfo.find('\n', Pos);
		if (End == std::string::npos)
			End = MountInfo.size();
		// Fields: mount id, parent id, major:minor, root, mount point, ...
		size_t Field = Pos;
		for (int i = 0; i < 4 && Field < End; ++i)
		{
			const size_t Blank = MountInfo.find(' ', Field);
			Field = (Blank == std::string::npos || Blank > End) ? End : Blank + 1;
		}
		size_t FieldEnd = MountInfo.find(' ', Field);
		if (FieldEnd == std::string::npos || FieldEnd > End)
			FieldEnd = End;
		// Blank, tab, newline and backslash are written as three octal digits.
		std::string Point;
		for (size_t i = Field; i < FieldEnd; ++i)
		{
			const char c = MountInfo[i];
			if (c == '\\' && i + 3 < FieldEnd &&
			  MountInfo[i + 1] >= '0' && MountInfo[i + 1] <= '3' &&
			  MountInfo[i + 2] >= '0' && MountInfo[i + 2] <= '7' &&
			  MountInfo[i + 3] >= '0' && MountInfo[i + 3] <= '7')
			{
				Point += char(((MountInfo[i + 1] - '0') << 6) | ((MountInfo[i + 2] - '0') << 3) |
				  (MountInfo[i + 3] - '0'));
				i += 3;
			}
			else
				Point += c;
		}
		if (Field < End && Point == Path)
			return true;
		Pos = End + 1;
	}
	return false;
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
