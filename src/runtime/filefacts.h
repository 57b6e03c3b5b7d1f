#pragma once

// What the file system says of a name, as the end of a run needs it: a file's stat,
// whether it takes appends only or no change at all, whether it is a mount's root,
// what a directory lets the run do, and so whether a rename onto a name will be
// refused.

#include <deque>
#include <string>
#include <sys/stat.h>

struct FileFacts
{
	struct stat St;
	// Append-only (FS_APPEND_FL) and immutable (FS_IMMUTABLE_FL): a file with either
	// takes neither a rename over it nor a write in place; a directory with either
	// takes no removal of a name, and an immutable one no new name either.
	bool Append = false;
	bool Immutable = false;
	// The root of a mount (a file bind-mounted into place): 1 or 0 where the kernel
	// says, else -1.
	int MountRoot = -1;

	bool Locked() const { return Append || Immutable; }
};

// 0, or the errno of the failed look-up: one statx where the kernel has it.
int GetFileFacts(const std::string &Path, FileFacts &f);

// A directory's facts, looked up once for all the outputs it holds.
struct DirFacts
{
	std::string Dir;
	int Err = 0;
	FileFacts Facts;
	// 0 when the run may make and remove names there, else the errno.
	int WriteErr = 0;
};

// The facts of directories and the mount table, each looked up once for all the
// outputs that one step of a run (an output's open, the close of all) looks at: a
// later step makes a cache of its own, as the file system may have changed since.
class DirFactsCache
{
public:
	// ReadsMountTable false: the mount table is never read here (an output's open,
	// where the close looks again with the table anyway), and a mount point is then
	// told only by statx, or by a device that differs from its directory's.
	explicit DirFactsCache(bool ReadsMountTable = true) : m_MountInfoRead(!ReadsMountTable) {}

	// The facts of Dir ("" for the current directory); the reference stays valid for
	// the life of the cache.
	const DirFacts &Get(const std::string &Dir);
	// The mount table's text (as /proc/self/mountinfo gives it), read at its first use
	// here; "" where it cannot be read or is not to be.
	const std::string &MountInfo();

private:
	std::deque<DirFacts> m_Dirs;
	bool m_MountInfoRead = false;
	std::string m_MountInfo;
};

// Whether the rename of a new file onto Path, a file with the facts File in the
// directory d, will be refused: a directory the run cannot write, one that takes no
// removal (append-only or immutable), a sticky one where the file is another user's,
// or a file mounted over the name (from Facts' mount table where statx does not tell).
bool RenameRefused(DirFactsCache &Facts, const DirFacts &d, const std::string &Path, const FileFacts &File);

// Whether the mount table's text (as /proc/self/mountinfo gives it) lists Path as a
// mount point, for kernels whose statx does not tell a mount's root.
bool MountInfoHasMountPoint(const std::string &MountInfo, const std::string &Path);
