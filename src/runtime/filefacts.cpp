#include "runtime/filefacts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x2000
#endif

namespace
{

// The append-only and immutable flags of a file system that statx does not report.
void GetLockFlags(const std::string &Path, FileFacts &f)
{
	const bool IsDir = S_ISDIR(f.St.st_mode);
	const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
	  (IsDir ? O_DIRECTORY : 0));
	if (fd < 0)
		return;
	int Flags = 0;
	if (ioctl(fd, FS_IOC_GETFLAGS, &Flags) == 0)
	{
		f.Append = (Flags & FS_APPEND_FL) != 0;
		f.Immutable = (Flags & FS_IMMUTABLE_FL) != 0;
	}
	close(fd);
}

// Whether Path, a file with the facts f in a directory with the facts Dir, is a mount
// point: a file mounted over the name (bind-mounted into place).
bool IsMountPoint(DirFactsCache &Facts, const std::string &Path, const FileFacts &f, const FileFacts &Dir)
{
	if (f.MountRoot >= 0)
		return f.MountRoot == 1;
	const std::string &Info = Facts.MountInfo();
	if (!Info.empty())
		return MountInfoHasMountPoint(Info, Path);
	return f.St.st_dev != Dir.St.st_dev;
}

// Whether a rename in a sticky directory (as /tmp) onto a file with owner FileUid is
// refused: the run's user owns neither the file nor the directory.
bool StickyRefuses(const struct stat &Dir, uid_t FileUid)
{
	const uid_t Me = geteuid();
	return (Dir.st_mode & S_ISVTX) != 0 && Me != 0 && FileUid != Me && Dir.st_uid != Me;
}

} // namespace

int GetFileFacts(const std::string &Path, FileFacts &f)
{
	memset(&f.St, 0, sizeof(f.St));
	f.Append = false;
	f.Immutable = false;
	f.MountRoot = -1;
	struct statx sx;
	if (statx(AT_FDCWD, Path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &sx) == 0)
	{
		f.St.st_mode = sx.stx_mode;
		f.St.st_uid = sx.stx_uid;
		f.St.st_gid = sx.stx_gid;
		f.St.st_ino = ino_t(sx.stx_ino);
		f.St.st_size = off_t(sx.stx_size);
		f.St.st_blocks = blkcnt_t(sx.stx_blocks);
		f.St.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
		const uint64_t Lock = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
		if ((sx.stx_attributes_mask & Lock) == Lock)
		{
			f.Append = (sx.stx_attributes & STATX_ATTR_APPEND) != 0;
			f.Immutable = (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
		}
		else if (S_ISREG(f.St.st_mode) || S_ISDIR(f.St.st_mode))
			GetLockFlags(Path, f);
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
		GetLockFlags(Path, f);
	return 0;
}

const DirFacts &DirFactsCache::Get(const std::string &Dir)
{
	for (const DirFacts &d : m_Dirs)
		if (d.Dir == Dir)
			return d;
	m_Dirs.emplace_back();
	DirFacts &d = m_Dirs.back();
	d.Dir = Dir;
	const std::string D = Dir.empty() ? std::string(".") : Dir;
	d.Err = GetFileFacts(D, d.Facts);
	d.WriteErr = (faccessat(AT_FDCWD, D.c_str(), W_OK | X_OK, AT_EACCESS) == 0) ? 0 : errno;
	return d;
}

const std::string &DirFactsCache::MountInfo()
{
	if (!m_MountInfoRead)
	{
		m_MountInfoRead = true;
		const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
		if (fd >= 0)
		{
			char Buffer[65536];
			ssize_t n;
			while ((n = read(fd, Buffer, sizeof(Buffer))) > 0)
				m_MountInfo.append(Buffer, size_t(n));
			close(fd);
		}
	}
	return m_MountInfo;
}

bool RenameRefused(DirFactsCache &Facts, const DirFacts &d, const std::string &Path, const FileFacts &File)
{
	if (d.Err != 0 || d.WriteErr != 0 || d.Facts.Locked())
		return true;
	return StickyRefuses(d.Facts.St, File.St.st_uid) || IsMountPoint(Facts, Path, File, d.Facts);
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
