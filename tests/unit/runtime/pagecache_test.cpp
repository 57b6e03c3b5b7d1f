// The page cache is left as a sequential read found it: pages that were cached stay,
// pages the read brought in go, for a cold, a warm and a half-warm file (a whole number
// of pages), dropped as the read goes or all at the end.

#include <gtest/gtest.h>

#include "runtime/pagecache.h"
#include "test_helpers.h"

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const size_t FILE_BYTES = 16u << 20;

// Residency of each page of the file now.
std::vector<bool> Cached(int fd, size_t Bytes)
{
	const size_t Page = size_t(sysconf(_SC_PAGESIZE));
	void *p = mmap(nullptr, Bytes, PROT_READ, MAP_SHARED, fd, 0);
	EXPECT_NE(p, MAP_FAILED);
	std::vector<unsigned char> Vec((Bytes + Page - 1)/Page);
	EXPECT_EQ(mincore(p, Bytes, Vec.data()), 0);
	munmap(p, Bytes);
	std::vector<bool> r;
	for (unsigned char c : Vec)
		r.push_back((c & 1) != 0);
	return r;
}

void ReadRange(int fd, size_t Lo, size_t Hi)
{
	std::vector<char> Buffer(65536);
	for (size_t Pos = Lo; Pos < Hi; )
	{
		const size_t n = std::min(Buffer.size(), Hi - Pos);
		ASSERT_EQ(pread(fd, Buffer.data(), n, off_t(Pos)), ssize_t(n));
		Pos += n;
	}
}

} // namespace

TEST(PageCacheKeeper, LeavesCacheAsFound)
{
	const std::string Path = ScratchPath("pagecache.bin");
	WriteFileText(Path, std::string(FILE_BYTES, 'x'));
	const int fd = open(Path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(fdatasync(fd), 0);
	const size_t Page = size_t(sysconf(_SC_PAGESIZE));
	const size_t Pages = (FILE_BYTES + Page - 1)/Page;

	// Cached before the read: none, all, or the first half; read in one call per 64 KB,
	// with Consumed after each piece or only at the end.
	const struct { const char *Name; size_t WarmBytes; bool Stepwise; } Cases[] =
	{
		{ "cold", 0, true },
		{ "cold_at_end", 0, false },
		{ "warm", FILE_BYTES, true },
		{ "half_warm", FILE_BYTES/2, true },
	};
	for (const auto &c : Cases)
	{
		ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
		if (Cached(fd, FILE_BYTES) != std::vector<bool>(Pages, false))
			GTEST_SKIP() << "this file system keeps its pages (tmpfs?)";
		// Warmed through a descriptor without read-ahead, so that exactly those pages are
		// cached.
		const int WarmFd = open(Path.c_str(), O_RDONLY);
		ASSERT_GE(WarmFd, 0);
		ASSERT_EQ(posix_fadvise(WarmFd, 0, 0, POSIX_FADV_RANDOM), 0);
		ReadRange(WarmFd, 0, c.WarmBytes);
		close(WarmFd);
		// Read-ahead may have cached more than was read: what counts is the state at Start.
		const std::vector<bool> Before = Cached(fd, FILE_BYTES);
		ASSERT_EQ(Before[0], c.WarmBytes > 0) << c.Name;
		ASSERT_EQ(Before[Pages - 1], c.WarmBytes == FILE_BYTES) << c.Name;

		PageCacheKeeper Keeper;
		Keeper.Start(fd, FILE_BYTES, 1);
		ASSERT_TRUE(Keeper.m_Active) << c.Name;
		for (size_t Pos = 0; Pos < FILE_BYTES; Pos += 65536)
		{
			ReadRange(fd, Pos, std::min(FILE_BYTES, Pos + 65536));
			if (c.Stepwise)
				Keeper.Consumed(std::min(FILE_BYTES, Pos + 65536));
		}
		Keeper.Finish();

		const std::vector<bool> After = Cached(fd, FILE_BYTES);
		for (size_t i = 0; i < Pages; ++i)
			ASSERT_EQ(After[i], Before[i]) << c.Name << ", page " << i;
	}
	close(fd);
}

TEST(PageCacheKeeper, SmallFileLeftAlone)
{
	const std::string Path = ScratchPath("pagecache_small.bin");
	WriteFileText(Path, std::string(8192, 'x'));
	const int fd = open(Path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	PageCacheKeeper Keeper;
	Keeper.Start(fd, 8192);
	EXPECT_FALSE(Keeper.m_Active);
	Keeper.Consumed(8192);
	Keeper.Finish();
	close(fd);
}
