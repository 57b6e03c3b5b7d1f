/*
 * Turns output names into the files they reach, and tracks the standard streams and the run's tag.
 * OpenClosedStdStreams records in g_StdClosed which of descriptors 0 to 2 the run started without,
 * then fills those from /dev/null. FollowLinks later reads those marks to report when a name's
 * symlink chain passes through such a stream. CanonicalOutputName builds on FollowLinks, realpath
 * and DirPart. GetRunTag makes a random eight-character tag once and caches it in g_RunTag, which
 * SetRunTagForTest can overwrite.
 */
#include "runtime/outputnames.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "runtime/myutils.h"

namespace
{

// Set only by OpenClosedStdStreams, so FollowLinks can report a closed stream only after that
// function has run.
bool g_StdClosed[3] = { false, false, false };
std::string g_RunTag;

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
	// Each directory form matches only a single digit from 0 to 2 after it: "/dev/fd/1" gives 1,
	// while "/dev/fd/12" fails the size test.
	for (const std::string &Dir : { std::string("/dev/fd/"), std::string("/proc/self/fd/"), Own })
		if (Path.size() == Dir.size() + 1 && Path.compare(0, Dir.size(), Dir) == 0 &&
		  Path.back() >= '0' && Path.back() <= '2')
			return Path.back() - '0';
	return -1;
}

std::string RealPath(const std::string &Path)
{
	// With a null buffer, realpath allocates the result, which is freed here. A name that does not
	// exist gives "".
	char *p = realpath(Path.c_str(), nullptr);
	if (p == nullptr)
		return std::string();
	std::string s = p;
	free(p);
	return s;
}

} // namespace

std::string DirPart(const std::string &Path)
{
	const size_t Slash = Path.find_last_of('/');
	return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string GetPrefixDir(const std::string &Prefix)
{
	const std::string Dir = DirPart(Prefix);
	return Dir.empty() ? std::string(".") : Dir;
}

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
		// A relative target resolves from the link's own directory: a link "d/l" to "t" becomes
		// "d/t".
		Path = (Target[0] == '/') ? std::string(Target) : DirPart(Path) + Target;
	}
	// Forty hops without reaching a non-link count as a loop, and the last name reached is
	// returned.
	Loop = true;
	return Path;
}

std::string CanonicalOutputName(const std::string &Name)
{
	bool Loop, ClosedStd;
	const std::string Path = FollowLinks(Name, Loop, ClosedStd);
	std::string s = RealPath(Path);
	if (!s.empty())
		return s;
	const std::string Dir = DirPart(Path);
	const std::string Base = Path.substr(Dir.size());
	// A missing file under "sub/" resolves the directory alone: with "sub/" at "/w/sub",
	// "sub/o.px" becomes "/w/sub/o.px".
	if (Base.empty() || Base == "." || Base == "..")
		return Path;
	const std::string RealDir = RealPath(Dir.empty() ? "." : Dir);
	if (RealDir.empty())
		return Path;
	// The root keeps its single slash, so "/o.px" does not become "//o.px".
	return (RealDir == "/" ? RealDir : RealDir + "/") + Base;
}

std::string ProcFdName(int fd)
{
	return "/proc/self/fd/" + std::to_string(fd);
}

int StdStreamFd(const struct stat &st)
{
	// Only descriptors 1 and 2 are compared, and a closed one fails fstat and is skipped.
	for (int fd = 1; fd <= 2; ++fd)
	{
		struct stat s;
		if (fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino)
			return fd;
	}
	return -1;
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
			// random_device may throw where it has no source; the time and pid seed is then used
			// on its own.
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
	// An empty tag makes the next GetRunTag call draw a new one.
	g_RunTag = Tag;
}

void DieCannotCreate(const std::string &Name, int e)
{
	Die("Cannot create %s, errno=%d %s", Name.c_str(), e, strerror(e));
}
