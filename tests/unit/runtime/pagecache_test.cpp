// Which files have the pages that a read brought in dropped again, and which byte
// ranges are handed to the kernel for that. Decided from the file's size against a
// memory figure and from the noted bitmap alone, so nothing here depends on what the
// page cache holds, which the kernel changes as the machine's load goes.

#include <gtest/gtest.h>

#include "runtime/pagecache.h"
#include "runtime/sysinfo.h"
#include "test_helpers.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using vxtest::ScratchPath;

namespace
{

const uint64_t MB = uint64_t(1) << 20;
const uint64_t GB = uint64_t(1) << 30;

typedef std::vector<std::pair<uint64_t, uint64_t>> RangeVec;

// A keeper over a file of Pages pages of 4096 bytes (the last one Tail bytes when Tail
// is not 0), with the pages marked '1' in Cached noted as cached.
PageCacheKeeper MakeKeeper(const std::string &Cached, uint64_t Tail = 0)
{
	PageCacheKeeper k;
	k.m_PageBytes = 4096;
	const uint64_t Pages = Cached.size();
	k.m_FileSize = Pages*4096 - (Tail == 0 ? 0 : 4096 - Tail);
	k.m_WasCached.assign((Pages + 63)/64, 0);
	for (uint64_t i = 0; i < Pages; ++i)
		if (Cached[i] == '1')
			k.m_WasCached[i/64] |= uint64_t(1) << (i%64);
	k.m_Active = true;
	return k;
}

} // namespace

// Only a file larger than the memory that could cache it; an unknown figure drops
// nothing.
TEST(PageCacheKeeper, DropsPagesOnlyAboveMemory)
{
	const struct { uint64_t FileSize; uint64_t MemBytes; bool Drops; } Cases[] =
	{
		{ 0, 24*GB, false },
		{ 8192, 24*GB, false },
		{ 542*MB, 24*GB, false },
		{ 20*GB, 24*GB, false },
		{ 24*GB, 24*GB, false },
		{ 24*GB + 1, 24*GB, true },
		{ 100*GB, 24*GB, true },
		{ 3*GB, 2*GB, true },
		{ 100*GB, 0, false },
	};
	for (const auto &c : Cases)
		EXPECT_EQ(PageCacheKeeper::DropsPages(c.FileSize, c.MemBytes), c.Drops)
		  << c.FileSize << " bytes against " << c.MemBytes;
}

// A file of hundreds of megabytes on a machine that can hold it stays under the
// kernel's rule; the same file held against less memory has its pages noted. The file
// is sparse: its size costs no disk and no reading.
TEST(PageCacheKeeper, StartsOnlyAboveMemory)
{
	const uint64_t Size = 300*MB;
	if (GetPhysMemBytes() <= double(Size))
		GTEST_SKIP() << "this machine cannot hold " << Size << " bytes";
	const std::string Path = ScratchPath("pagecache_sparse.bin");
	const int fd = open(Path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(ftruncate(fd, off_t(Size)), 0);

	PageCacheKeeper Machine;
	Machine.Start(fd, Size);
	EXPECT_FALSE(Machine.m_Active);
	EXPECT_TRUE(Machine.m_WasCached.empty());
	Machine.Consumed(Size);
	Machine.Finish();

	PageCacheKeeper Small;
	Small.Start(fd, Size, 100*MB);
	EXPECT_TRUE(Small.m_Active);
	const uint64_t Pages = (Size + Small.m_PageBytes - 1)/Small.m_PageBytes;
	EXPECT_EQ(Small.m_WasCached.size(), (Pages + 63)/64);
	close(fd);
	unlink(Path.c_str());
}

// Pages cached before the read are never handed over; each run of others is one range,
// and a run that reaches the last page runs to the end of the file (length 0), which
// takes a last page that the file fills only partly.
TEST(PageCacheKeeper, DropRangesSkipCachedPages)
{
	const struct
	{
		const char *Name;
		const char *Cached;
		uint64_t Tail;
		uint64_t First;
		uint64_t End;
		RangeVec Expected;
	} Cases[] =
	{
		{ "cold_whole", "0000", 0, 0, 4, { { 0, 0 } } },
		{ "cold_window", "0000", 0, 1, 3, { { 4096, 8192 } } },
		{ "warm", "1111", 0, 0, 4, {} },
		{ "half_warm", "11110000", 0, 0, 8, { { 4*4096, 0 } } },
		{ "half_warm_window", "11110000", 0, 2, 6, { { 4*4096, 2*4096 } } },
		{ "holes", "0110100", 0, 0, 7, { { 0, 4096 }, { 3*4096, 4096 }, { 5*4096, 0 } } },
		{ "cached_last", "0001", 0, 0, 4, { { 0, 3*4096 } } },
		{ "partial_last_page", "100", 100, 0, 3, { { 4096, 0 } } },
		{ "empty_window", "000", 0, 2, 2, {} },
	};
	for (const auto &c : Cases)
	{
		const PageCacheKeeper k = MakeKeeper(c.Cached, c.Tail);
		EXPECT_EQ(k.DropRanges(c.First, c.End), c.Expected) << c.Name;
	}
	// Across a word of the bitmap.
	std::string Long(130, '0');
	for (unsigned i = 60; i < 70; ++i)
		Long[i] = '1';
	const PageCacheKeeper k = MakeKeeper(Long);
	EXPECT_EQ(k.DropRanges(0, 130), (RangeVec{ { 0, 60*4096 }, { 70*4096, 0 } }));
	EXPECT_EQ(k.DropRanges(62, 128), (RangeVec{ { 70*4096, 58*4096 } }));
}

TEST(PageCacheKeeper, SmallFileLeftAlone)
{
	const std::string Path = ScratchPath("pagecache_small.bin");
	vxtest::WriteFileText(Path, std::string(8192, 'x'));
	const int fd = open(Path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	PageCacheKeeper Keeper;
	Keeper.Start(fd, 8192);
	EXPECT_FALSE(Keeper.m_Active);
	Keeper.Consumed(8192);
	Keeper.Finish();
	close(fd);
}
