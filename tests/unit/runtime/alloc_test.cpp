// The accounting allocator: per-id counters, block properties, running out of
// memory, and the end-of-run allocation table.

#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;

namespace
{

std::vector<AllocStats> AllStats()
{
	std::vector<AllocStats> v;
	for (unsigned Id = 0; Id < AllocIdCount; ++Id)
		v.push_back(GetAllocStats(Id));
	return v;
}

bool SameStats(const std::vector<AllocStats> &a, const std::vector<AllocStats> &b)
{
	for (unsigned Id = 0; Id < AllocIdCount; ++Id)
		if (a[Id].Allocs != b[Id].Allocs || a[Id].Frees != b[Id].Frees || a[Id].Bytes != b[Id].Bytes)
			return false;
	return true;
}

TEST(AllocTest, IdNamesInTableOrder)
{
	ASSERT_EQ(AllocIdCount, 49);
	EXPECT_STREQ(g_AllocIdNames[0], "alignchime");
	EXPECT_STREQ(g_AllocIdNames[ALLOC_mx_h], "mx_h");
	EXPECT_EQ(int(ALLOC_mx_h), 16);
	EXPECT_STREQ(g_AllocIdNames[ALLOC_myutils], "myutils");
	EXPECT_EQ(int(ALLOC_myutils), 17);
	EXPECT_STREQ(g_AllocIdNames[ALLOC_seqinfo], "seqinfo");
	EXPECT_EQ(int(ALLOC_seqinfo), 28);
	EXPECT_STREQ(g_AllocIdNames[AllocIdCount - 1], "xlat");
}

TEST(AllocTest, CountersFollowAllocAndFree)
{
	const AllocStats Before = GetAllocStats(ALLOC_cons2);
	void *p = myalloc(100, ALLOC_cons2);
	void *q = myalloc<double>(3, ALLOC_cons2);
	AllocStats s = GetAllocStats(ALLOC_cons2);
	EXPECT_EQ(s.Allocs, Before.Allocs + 2);
	EXPECT_EQ(s.Frees, Before.Frees);
	EXPECT_EQ(s.Bytes, Before.Bytes + 100 + 3*int64_t(sizeof(double)));
	myfree(p);
	myfree(q);
	s = GetAllocStats(ALLOC_cons2);
	EXPECT_EQ(s.Frees, Before.Frees + 2);
	EXPECT_EQ(s.Bytes, Before.Bytes);
}

TEST(AllocTest, ByteCountIsExactForLargeBlocks)
{
	// 2^24 + 1 is the first count a single-precision float cannot hold.
	const AllocStats Before = GetAllocStats(ALLOC_zdb);
	void *p = myalloc(16777217, ALLOC_zdb);
	EXPECT_EQ(GetAllocStats(ALLOC_zdb).Bytes - Before.Bytes, 16777217);
	myfree(p);
	EXPECT_EQ(GetAllocStats(ALLOC_zdb).Bytes, Before.Bytes);
}

TEST(AllocTest, FreeOfNullChangesNothing)
{
	const std::vector<AllocStats> Before = AllStats();
	myfree(nullptr);
	EXPECT_TRUE(SameStats(AllStats(), Before));
}

TEST(AllocTest, ZeroByteRequestsGiveDistinctBlocks)
{
	const AllocStats Before = GetAllocStats(ALLOC_seed);
	void *a = myalloc(0, ALLOC_seed);
	void *b = myalloc(0, ALLOC_seed);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, b);
	EXPECT_EQ(GetAllocStats(ALLOC_seed).Allocs, Before.Allocs + 2);
	EXPECT_EQ(GetAllocStats(ALLOC_seed).Bytes, Before.Bytes);
	myfree(a);
	myfree(b);
	EXPECT_EQ(GetAllocStats(ALLOC_seed).Frees, Before.Frees + 2);
}

TEST(AllocTest, BlocksAre16ByteAlignedAndUsable)
{
	std::vector<unsigned char *> Blocks;
	std::set<unsigned char *> Distinct;
	for (size_t Bytes = 0; Bytes <= 100; ++Bytes)
	{
		unsigned char *p = (unsigned char *) myalloc(Bytes, ALLOC_path_h);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << Bytes << " bytes";
		for (size_t i = 0; i < Bytes; ++i)
			p[i] = (unsigned char) i;
		Blocks.push_back(p);
		Distinct.insert(p);
	}
	EXPECT_EQ(Distinct.size(), Blocks.size());
	for (size_t Bytes = 0; Bytes < Blocks.size(); ++Bytes)
	{
		for (size_t i = 0; i < Bytes; ++i)
			ASSERT_EQ(Blocks[Bytes][i], (unsigned char) i);
		myfree(Blocks[Bytes]);
	}
}

TEST(AllocDeathTest, UnrepresentableSizesAreOutOfMemory)
{
	// Both the allocator's own size check and a refusal by the heap end the run with
	// the out-of-memory messages: one line on standard error, then the fatal message.
	// (A sanitizer build may print a warning of its own before them.)
	const std::string Report =
	  "\nOut of memory mymalloc\\([0-9]+\\), curr [0-9.e+]+ bytes"
	  "\n\n\n\n---Fatal error---\nOut of memory, mymalloc\\([0-9]+\\), curr [0-9.e+]+ bytes\n\n$";
	EXPECT_EXIT(myalloc(SIZE_MAX, ALLOC_seqdb), ExitedWithCode(1), testing::ContainsRegex(Report));
	EXPECT_EXIT(myalloc(SIZE_MAX - 8, ALLOC_seqdb), ExitedWithCode(1), testing::ContainsRegex(Report));
	EXPECT_EXIT(myalloc(SIZE_MAX - 4096, ALLOC_seqdb), ExitedWithCode(1), testing::ContainsRegex(Report));
	EXPECT_EXIT(mymalloc(SIZE_MAX - 4096), ExitedWithCode(1), testing::ContainsRegex(Report));
}

TEST(AllocDeathTest, OverflowingElementCountIsOutOfMemory)
{
	EXPECT_EXIT(myalloc<double>(SIZE_MAX/4, ALLOC_seqdb), ExitedWithCode(1),
	  testing::ContainsRegex("---Fatal error---\nOut of memory[^\n]*\n$"));
	EXPECT_EXIT(myalloc<uint32_t>(SIZE_MAX/4 + 1, ALLOC_seqdb), ExitedWithCode(1),
	  testing::ContainsRegex("---Fatal error---\nOut of memory[^\n]*\n$"));
}

TEST(AllocDeathTest, IdOutOfRangeIsAnAssertionFailure)
{
	EXPECT_EXIT(myalloc(8, AllocIdCount), ExitedWithCode(1),
	  testing::ContainsRegex("assert failed: Id < AllocIdCount\n$"));
}

const char *const TABLE_HEADER =
  "\n"
  "              Id      Allocs       Frees     Pct         Bytes\n"
  "----------------  ----------  ----------  ------  ------------\n";
const char *const TABLE_RULE =
  "----------------  ----------  ----------  ------  ------------\n";

TEST(AllocTableDeathTest, LargestFirstAndStopsAtFirstZeroId)
{
	// Run in a fresh process so that the counters hold only what this test allocates,
	// plus the 32000-byte buffer of the log file itself: the run-wide work buffers of
	// earlier tests stay allocated.
	const std::string LogPath = vxtest::ScratchPath("alloc_table.log");
	remove(LogPath.c_str());
	const vxtest::FreshProcessDeathTests Fresh;
	EXPECT_EXIT(
	  ([&] {
		SetLogFileName(LogPath);
		for (int i = 0; i < 5; ++i)
			myfree(myalloc(64, ALLOC_cons));
		void *Seqs[4];
		for (void *&p : Seqs)
			p = myalloc(1000, ALLOC_seqinfo);
		myfree(Seqs[0]);
		myalloc(7000, ALLOC_mx_h);
		LogAllocStats();
		fflush(nullptr);
		_exit(0);
	  })(),
	  ExitedWithCode(0), "");

	const std::string Expected = std::string(TABLE_HEADER) +
	  "         myutils           1           0   76.2%        32.0kb\n"
	  "            mx_h           1           0   16.7%       7000.0b\n"
	  "         seqinfo           4           1    7.1%       3000.0b\n" +
	  TABLE_RULE +
	  "           Total           6           1  100.0%        42.0kb\n";
	EXPECT_EQ(vxtest::ReadFileText(LogPath), Expected);
}

TEST(AllocTableDeathTest, EverythingFreedGivesOnlyTheTotalRow)
{
	// The log here is a plain stream on standard error, not an accounted one.
	const std::string Expected = std::string(TABLE_HEADER) + TABLE_RULE +
	  "           Total           0           0    0.0%          0.0b\n";
	const vxtest::FreshProcessDeathTests Fresh;
	EXPECT_EXIT(
	  ([&] {
		vxtest::LogToStderr();
		for (unsigned Id = 0; Id < AllocIdCount; ++Id)
			myfree(myalloc(10*Id, Id));
		LogAllocStats();
		fflush(nullptr);
		_exit(0);
	  })(),
	  ExitedWithCode(0), testing::Matcher<const std::string &>(testing::Eq(Expected)));
}

// Large tables on huge-page boundaries: the counters follow the requested size, the
// block comes zero-filled and can be written all over, myfree takes it back, and a small request is a plain
// block. myrealloc refuses such a block rather than handing the heap a wrong pointer.
TEST(AllocTest, HugeBlocks)
{
	const size_t Huge = size_t(2) << 20;
	for (size_t Bytes : { size_t(100), Huge - 1, Huge, Huge + 1, 3*Huge + 12345 })
	{
		SCOPED_TRACE(Bytes);
		const AllocStats Before = GetAllocStats(ALLOC_cons2);
		unsigned char *p = myallocHuge<unsigned char>(Bytes, ALLOC_cons2);
		AllocStats s = GetAllocStats(ALLOC_cons2);
		EXPECT_EQ(s.Allocs, Before.Allocs + 1);
		EXPECT_EQ(s.Bytes, Before.Bytes + int64_t(Bytes));
		EXPECT_EQ(uintptr_t(p) % 16, 0u);
		size_t NonZero = 0;
		for (size_t i = 0; i < Bytes; ++i)
			NonZero += (p[i] != 0);
		EXPECT_EQ(NonZero, 0u);
		if (Bytes >= Huge)
		{
			EXPECT_EQ(uintptr_t(p) % Huge, 0u);
		}
		memset(p, 0xA5, Bytes);
		EXPECT_EQ(p[Bytes - 1], 0xA5);
		myfree(p);
		s = GetAllocStats(ALLOC_cons2);
		EXPECT_EQ(s.Frees, Before.Frees + 1);
		EXPECT_EQ(s.Bytes, Before.Bytes);
	}
}

TEST(AllocDeathTest, HugeBlockRefusesRealloc)
{
	uint32_t *w = myallocHuge<uint32_t>(size_t(1) << 20, ALLOC_cons2);
	EXPECT_EXIT(myrealloc(w, 16, ALLOC_cons2), ExitedWithCode(1),
	  vxtest::AssertFailure("alloc", "Magic == BLOCK_MAGIC"));
	myfree(w);
}

} // namespace
