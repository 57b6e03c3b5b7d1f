#include "runtime/tempfiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/filefacts.h"
#include "runtime/filemodes.h"
#include "runtime/myutils.h"
#include "runtime/outputnames.h"

namespace
{

// An unnamed temporary file lives only as long as a descriptor of it, so each keeps
// one open until the commit; past this many at once the rest are named, so that a run
// with thousands of outputs does not run out of descriptors.
const unsigned MAX_UNNAMED = 64;
unsigned g_UnnamedCount = 0;

// An unnamed file in D, where the file system allows and /proc can link it in at the
// end; -1 elsewhere.
int MakeUnnamed(const std::string &D, mode_t Mode, TempFile &t)
{
#ifdef O_TMPFILE
	const int fd = open(D.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
	if (fd < 0)
		return -1;
	// Whether /proc can link the file in at the end is the same for every one.
	static int s_ProcFdUsable = -1;
	const int Kept = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	if (Kept >= 0 && s_ProcFdUsable < 0)
		s_ProcFdUsable = (access(ProcFdName(Kept).c_str(), F_OK) == 0) ? 1 : 0;
	if (Kept >= 0 && s_ProcFdUsable == 1)
	{
		if (Mode != 0600)
			NarrowCreatedMode(fd, D, Mode);
		t.Dir = D;
		t.KeptFd = Kept;
		++g_UnnamedCount;
		return fd;
	}
	if (Kept >= 0)
		close(Kept);
	close(fd);
#else
	(void) D;
	(void) Mode;
	(void) t;
#endif
	return -1;
}

} // namespace

std::string TempFile::WrittenName() const
{
	return Unnamed() ? ProcFdName(KeptFd) : Name;
}

off_t TempFile::WrittenSize() const
{
	struct stat st;
	if (KeptFd >= 0 ? fstat(KeptFd, &st) != 0 : stat(Name.c_str(), &st) != 0)
		return -1;
	return st.st_size;
}

std::string HiddenName(const std::string &Dir, const std::string &Base, const std::string &Suffix)
{
	// Room for the dot and the suffix within the usual limit on a name's length.
	const std::string Short = Base.size() > 200 ? Base.substr(0, 200) : Base;
	return Dir + "." + Short + ".tmp-" + Suffix;
}

int MakeTempFile(const std::string &Dir, const std::string &Base, TempFile &t, int &e, mode_t Mode)
{
	const std::string D = Dir.empty() ? std::string(".") : Dir;
	const bool Unnamed = (g_UnnamedCount < MAX_UNNAMED);
	if (Unnamed)
	{
		const int fd = MakeUnnamed(D, Mode, t);
		if (fd >= 0)
			return fd;
		// Unsupported here (or failing for a reason that the named form meets too):
		// the named form says which.
	}
	// A hidden name in a directory that takes new names but removes none
	// (append-only) could never go: there the file is unnamed or not made.
	FileFacts d;
	if (GetFileFacts(D, d) == 0 && d.Append)
	{
		const int fd = Unnamed ? -1 : MakeUnnamed(D, Mode, t);
		if (fd < 0)
			e = EPERM;
		return fd;
	}
	std::string Temp = HiddenName(Dir, Base, "XXXXXX");
	const int fd = mkstemp(&Temp[0]);
	if (fd < 0)
	{
		e = errno;
		return -1;
	}
	t.Name = Temp;
	t.Dir = D;
	t.Slot = ListFile(Temp);
	return fd;
}

int MakeTempElsewhere(const std::string &Base, TempFile &t)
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
		const int fd = MakeTempFile(Dir.back() == '/' ? Dir : Dir + "/", Base, t, e);
		if (fd >= 0)
			return fd;
	}
	return -1;
}

int LinkHidden(TempFile &t, const std::string &Final)
{
	const std::string Proc = ProcFdName(t.KeptFd);
	const std::string Dir = DirPart(Final);
	const std::string Base = Final.substr(Dir.size());
	for (unsigned Try = 0; Try < 100; ++Try)
	{
		const std::string Temp = HiddenName(Dir, Base, GetRunTag() + std::to_string(Try));
		if (linkat(AT_FDCWD, Proc.c_str(), AT_FDCWD, Temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
		{
			t.Name = Temp;
			t.Slot = ListFile(Temp);
			return 0;
		}
		if (errno != EEXIST)
			return errno;
	}
	return EEXIST;
}

void ReleaseTempFile(TempFile &t)
{
	if (t.KeptFd >= 0)
	{
		close(t.KeptFd);
		t.KeptFd = -1;
		if (g_UnnamedCount > 0)
			--g_UnnamedCount;
	}
}
