// Alignment paths: the run-length form both ways (and the checks on a damaged one),
// counts and bounds of a path, diagonals and the band box, logging and the
// enumeration of every path.

#include <gtest/gtest.h>

#include "align/path.h"
#include "assert_matcher.h"
#include "runtime/alloc.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;

namespace
{

// An empty fixture whose name ends in DeathTest, so gtest runs these death tests before the other
// suites of the binary; the tests that use it need no set-up of their own.
class PathDeathTest : public testing::Test
{
};

TEST(CompressPath, Forms)
{
	// A run of one letter is written with no count ("D" in "3MD2M") and a longer run as its count
	// then the letter, so 1000 M's become "1000M"; an empty path gives an empty string.
	const struct { std::string Path; const char *Compressed; } Cases[] =
	{
		{ "MMMDMM", "3MD2M" },
		{ "M", "M" },
		{ "", "" },
		{ std::string(1000, 'M'), "1000M" },
		{ "DMIIM", "DM2IM" },
		{ "IIDDDD", "2I4D" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Path);
		// The C-string and std::string entry points must give the same text for every case.
		EXPECT_STREQ(CompressPath(c.Path.c_str()), c.Compressed);
		EXPECT_STREQ(CompressPathStr(c.Path), c.Compressed);
	}
	// A null path has no runs to count and comes back as "?".
	EXPECT_STREQ(CompressPath(nullptr), "?");
}

// The buffer belongs to the thread, grows to the path length + 4096 only when the
// path does not fit, and is given back when the thread ends.
TEST(CompressPath, BufferGrowsPerThreadAndIsFreedWithIt)
{
	// Counts are taken as differences from this snapshot, so allocations made by earlier tests do
	// not disturb them.
	const AllocStats Before = GetAllocStats(ALLOC_comppath);
	std::vector<int64_t> Bytes;
	std::vector<std::string> Results;
	// A thread of its own starts with no buffer and frees it on exit, so both the growth and the
	// freeing show up in the counters.
	std::thread t([&]()
	  {
		Results.push_back(CompressPath("MMMDMM"));
		// The first call allocates the path length plus 4096: 6 + 4096 bytes for "MMMDMM".
		Bytes.push_back(GetAllocStats(ALLOC_comppath).Bytes - Before.Bytes);
		const std::string Fits(4101, 'D');
		// A 4101-letter path still fits the 4102-byte buffer, so the byte count stays at 6 + 4096.
		Results.push_back(CompressPathStr(Fits));
		Bytes.push_back(GetAllocStats(ALLOC_comppath).Bytes - Before.Bytes);
		// 4102 letters no longer fit; the buffer is replaced by one of 4102 + 4096 bytes and the
		// old one freed, so the difference is 4102 + 4096 rather than the sum of both.
		const std::string Longer(4102, 'I');
		Results.push_back(CompressPathStr(Longer));
		Bytes.push_back(GetAllocStats(ALLOC_comppath).Bytes - Before.Bytes);
	  });
	t.join();
	EXPECT_EQ(Results, (std::vector<std::string> { "3MD2M", "4101D", "4102I" }));
	EXPECT_EQ(Bytes, (std::vector<int64_t> { 6 + 4096, 6 + 4096, 4102 + 4096 }));
	const AllocStats After = GetAllocStats(ALLOC_comppath);
	// Two allocations (the first buffer and its replacement) and two frees (the replaced buffer
	// and the one released at thread exit), leaving the byte count where it started.
	EXPECT_EQ(After.Allocs - Before.Allocs, 2u);
	EXPECT_EQ(After.Frees - Before.Frees, 2u);
	EXPECT_EQ(After.Bytes, Before.Bytes);
}

TEST(DecompressPath, Forms)
{
	// A zero count acts like no count ("0M" is one M), a count with no letter after it is dropped
	// ("12", the "12" of "3M12"), and a letter with no count is one column ("M2D").
	const struct { const char *Compressed; const char *Path; } Cases[] =
	{
		{ "3MD2M", "MMMDMM" },
		{ "0M", "M" },
		{ "12", "" },
		{ "", "" },
		{ "3M12", "MMM" },
		{ "M2D", "MDD" },
		{ "10I", "IIIIIIIIII" },
		// Letters are the caller's to judge when no length is given.
		{ "?", "?" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Compressed);
		// The output starts non-empty to show that DecompressPath replaces it rather than
		// appending.
		std::string Path = "stale";
		DecompressPath(c.Compressed, Path);
		EXPECT_EQ(Path, c.Path);
	}
}

TEST(DecompressPath, RoundTripOfRandomPaths)
{
	std::mt19937 Rng(7);
	for (unsigned Iter = 0; Iter < 500; ++Iter)
	{
		std::string Path;
		const unsigned L = Rng() % 60;
		for (unsigned k = 0; k < L; ++k)
			Path += "MMMDI"[Rng() % 5];
		unsigned M, D, I;
		GetPathCounts(Path.c_str(), M, D, I);
		std::string Back;
		DecompressPath(CompressPathStr(Path), Back, M + D, M + I);
		ASSERT_EQ(Back, Path);
	}
}

TEST(DecompressPath, LengthsThatFitAreAccepted)
{
	std::string Path;
	DecompressPath("3MD2M", Path, 6, 5);
	EXPECT_EQ(Path, "MMMDMM");
	DecompressPath("2I", Path, 0, UINT_MAX);
	EXPECT_EQ(Path, "II");
	DecompressPath("", Path, 0, 0);
	EXPECT_EQ(Path, "");
}

// A damaged compressed path ends the run with a message, before anything is
// allocated for it.
TEST_F(PathDeathTest, DecompressPathRefusesBadRunCounts)
{
	// 4294967296 is one past UINT_MAX, so a single count overflows; two counts of UINT_MAX each
	// fit but sum to 8589934590 columns; "2MX" against lengths 3 and 3 reports the letter, not
	// M+D=2, so letters are checked before lengths.
	const struct { const char *Compressed; unsigned LA; unsigned LB; const char *Msg; } Cases[] =
	{
		{ "4294967296M", UINT_MAX, UINT_MAX,
		  "Invalid compressed path, run count overflow: 4294967296M" },
		{ "D99999999999999999999999M", UINT_MAX, UINT_MAX,
		  "Invalid compressed path, run count overflow: D99999999999999999999999M" },
		{ "4294967295M4294967295M", UINT_MAX, UINT_MAX,
		  "Invalid compressed path, 8589934590 columns: 4294967295M4294967295M" },
		{ "3MD2M", 5, UINT_MAX, "Invalid compressed path, M+D=6 but query length is 5: 3MD2M" },
		{ "3MD2M", 6, 4, "Invalid compressed path, M+I=5 but target length is 4: 3MD2M" },
		{ "4000000000M", 10, 10,
		  "Invalid compressed path, M+D=4000000000 but query length is 10: 4000000000M" },
		{ "2M", 3, 2, "Invalid compressed path, M+D=2 but query length is 3: 2M" },
		{ "2MX", 3, 3, "Invalid compressed path, letter 'X' is not M, D or I: 2MX" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Compressed);
		std::string Path;
		EXPECT_EXIT(DecompressPath(c.Compressed, Path, c.LA, c.LB), ExitedWithCode(1),
		  FatalMessage(c.Msg));
	}
}

TEST(DecompressPathRuns, OneEntryPerRun)
{
	// Both vectors start with a stale entry to show they are replaced; in "3MD0I2M7" the zero
	// count gives a run of 1 and the trailing 7 adds no run.
	std::vector<char> Letters = { 'x' };
	std::vector<unsigned> Counts = { 99 };
	DecompressPathRuns("3MD0I2M7", Letters, Counts);
	EXPECT_EQ(Letters, (std::vector<char> { 'M', 'D', 'I', 'M' }));
	EXPECT_EQ(Counts, (std::vector<unsigned> { 3, 1, 1, 2 }));
}

TEST(CompressedPathCounts, LengthsAndRuns)
{
	// LA is M + D and LB is M + I; in "10MI10MD" M = 20, D = 1 and I = 1, so both lengths are 21,
	// with two M runs and one run each of D and I; the run-count call returns the total over all
	// three letters.
	const struct { const char *Compressed; unsigned LA, LB, RunsM, RunsD, RunsI; } Cases[] =
	{
		{ "3MD2M", 6, 5, 2, 1, 0 },
		{ "2I3D", 3, 2, 0, 1, 1 },
		{ "", 0, 0, 0, 0, 0 },
		{ "10MI10MD", 21, 21, 2, 1, 1 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Compressed);
		// Every output starts at 99 so a value left unwritten would fail the check.
		unsigned LA = 99, LB = 99, M = 99, D = 99, I = 99;
		GetCompressedPathLengths(c.Compressed, LA, LB);
		EXPECT_EQ(LA, c.LA);
		EXPECT_EQ(LB, c.LB);
		EXPECT_EQ(GetCompressedPathRunCounts(c.Compressed, M, D, I), c.RunsM + c.RunsD + c.RunsI);
		EXPECT_EQ(M, c.RunsM);
		EXPECT_EQ(D, c.RunsD);
		EXPECT_EQ(I, c.RunsI);
	}
}

TEST_F(PathDeathTest, CountersRefuseOtherLetters)
{
	unsigned a, b, c;
	EXPECT_EXIT(GetCompressedPathLengths("3MX", a, b), ExitedWithCode(1), AssertFailure("path", "false"));
	EXPECT_EXIT(GetCompressedPathRunCounts("3M2S", a, b, c), ExitedWithCode(1),
	  AssertFailure("path", "false"));
	EXPECT_EXIT(GetPathCounts("MXM", a, b, c), ExitedWithCode(1), AssertFailure("path", "false"));
}

TEST(GetPathCounts, LetterCounts)
{
	unsigned M, D, I;
	GetPathCounts("MMDIMDD", M, D, I);
	EXPECT_EQ(M, 3u);
	EXPECT_EQ(D, 3u);
	EXPECT_EQ(I, 1u);
	GetPathCounts("", M, D, I);
	EXPECT_EQ(M + D + I, 0u);
}

TEST(GetPathMBounds, FirstAndLastM)
{
	const unsigned X = UINT_MAX;
	const struct { const char *Path; unsigned LoA, HiA, LoB, HiB, ColLo, ColHi; } Cases[] =
	{
		{ "DDMMIM", 2, 4, 0, 3, 2, 5 },
		{ "M", 0, 0, 0, 0, 0, 0 },
		{ "IMD", 0, 0, 1, 1, 1, 1 },
		{ "MIIDDM", 0, 3, 0, 3, 0, 5 },
		{ "", 0, 0, 0, 0, X, X },
		{ "DDII", 0, 0, 0, 0, X, X },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Path);
		// Every output starts at 7 to show each is written, even when the path has no M.
		unsigned LoA = 7, HiA = 7, LoB = 7, HiB = 7, ColLo = 7, ColHi = 7;
		GetPathMBounds(c.Path, LoA, HiA, LoB, HiB, ColLo, ColHi);
		EXPECT_EQ(LoA, c.LoA);
		EXPECT_EQ(HiA, c.HiA);
		EXPECT_EQ(LoB, c.LoB);
		EXPECT_EQ(HiB, c.HiB);
		EXPECT_EQ(ColLo, c.ColLo);
		EXPECT_EQ(ColHi, c.ColHi);
	}
}

// Only M columns count, on diagonal LA - i + j: for "MMDM" in 4 x 3 the cells (0,0) and (1,1) lie
// on 4 and (3,2) on 3, so the range is 3 to 4; a path with no M gives UINT_MAX for both ends.
TEST(GetPathDiagRange, MColumnsOnly)
{
	const unsigned X = UINT_MAX;
	const struct { unsigned LA, LB; const char *Path; unsigned Lo, Hi; } Cases[] =
	{
		{ 4, 3, "MMDM", 3, 4 },
		{ 2, 3, "IMM", 3, 3 },
		{ 3, 3, "DMIIM", 2, 4 },
		{ 3, 3, "MMM", 3, 3 },
		{ 2, 2, "DDII", X, X },
		{ 0, 0, "", X, X },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Path);
		unsigned Lo = 7, Hi = 7;
		GetPathDiagRange(c.LA, c.LB, c.Path, Lo, Hi);
		EXPECT_EQ(Lo, c.Lo);
		EXPECT_EQ(Hi, c.Hi);
	}
}

// With diagonal LA - i + j, diagonal 3 of a 5 x 3 matrix holds (2,0), (3,1), (4,2) and diagonal 6
// holds (0,1), (1,2); (3,0) is on diagonal 2 and (0,2) on 7, so both lie outside the box.
TEST(DiagBox, WorkedExample)
{
	DiagBox Box;
	Box.Init(5, 3, 3, 6);
	EXPECT_EQ(Box.LA, 5u);
	EXPECT_EQ(Box.LB, 3u);
	EXPECT_EQ(Box.DiagLo, 3u);
	EXPECT_EQ(Box.DiagHi, 6u);
	EXPECT_EQ(std::make_pair(Box.dlo_mini, Box.dlo_minj), std::make_pair(2u, 0u));
	EXPECT_EQ(std::make_pair(Box.dlo_maxi, Box.dlo_maxj), std::make_pair(4u, 2u));
	EXPECT_EQ(std::make_pair(Box.dhi_mini, Box.dhi_minj), std::make_pair(0u, 1u));
	EXPECT_EQ(std::make_pair(Box.dhi_maxi, Box.dhi_maxj), std::make_pair(1u, 2u));
	EXPECT_TRUE(Box.InBox(2, 0));
	EXPECT_TRUE(Box.InBox(0, 1));
	EXPECT_FALSE(Box.InBox(3, 0));
	EXPECT_FALSE(Box.InBox(0, 2));
}

// The end cells of every diagonal of small matrices, against a scan of the cells.
TEST(GetDiagEnds, MatchesACellScan)
{
	// Diagonals run from 1 to LA + LB - 1, the full range, and the cells are scanned in increasing
	// i, so the first cell found is the low end and the last the high end.
	for (unsigned LA = 1; LA <= 6; ++LA)
	for (unsigned LB = 1; LB <= 6; ++LB)
	for (unsigned d = 1; d <= LA + LB - 1; ++d)
	{
		std::vector<std::pair<unsigned, unsigned>> Cells;
		for (unsigned i = 0; i < LA; ++i)
			for (unsigned j = 0; j < LB; ++j)
				if (LA - i + j == d)
					Cells.push_back({ i, j });
		// Each diagonal in the range holds at least one cell, so front and back are defined.
		ASSERT_FALSE(Cells.empty());
		unsigned mini, minj, maxi, maxj;
		GetDiagEnds(LA, LB, d, mini, minj, maxi, maxj);
		ASSERT_EQ(std::make_pair(mini, minj), Cells.front()) << LA << "x" << LB << " d=" << d;
		ASSERT_EQ(std::make_pair(maxi, maxj), Cells.back()) << LA << "x" << LB << " d=" << d;
	}
}

TEST_F(PathDeathTest, DiagBoxChecksItsDiagonals)
{
	const struct { unsigned LA, LB, Lo, Hi; const char *Expr; } Cases[] =
	{
		{ 5, 3, 4, 3, "DiagLo <= DiagHi" },
		{ 5, 3, 0, 3, "DiagLo >= 1" },
		{ 5, 3, 1, 8, "DiagHi <= LA + LB - 1" },
		// An empty matrix has no diagonal at all; LA + LB - 1 must not wrap.
		{ 0, 0, 1, 1, "DiagHi <= LA + LB - 1" },
	};
	for (const auto &c : Cases)
	{
		DiagBox Box;
		SCOPED_TRACE(c.Expr);
		// Init reports a bad range as an assertion in "diagbox" naming the expression that failed.
		EXPECT_EXIT(Box.Init(c.LA, c.LB, c.Lo, c.Hi), ExitedWithCode(1),
		  AssertFailure("diagbox", c.Expr));
	}
}

// Diagonal sums near the top of the unsigned range neither wrap nor fail.
TEST(DiagBox, LargestMatrix)
{
	// With LB = 1 each diagonal has one cell: diagonal 1 needs UINT_MAX - i = 1, so i = UINT_MAX -
	// 1, and diagonal UINT_MAX needs i = 0.
	DiagBox Box;
	Box.Init(UINT_MAX, 1, 1, UINT_MAX);
	EXPECT_EQ(std::make_pair(Box.dlo_mini, Box.dlo_minj), std::make_pair(UINT_MAX - 1, 0u));
	EXPECT_EQ(std::make_pair(Box.dlo_maxi, Box.dlo_maxj), std::make_pair(UINT_MAX - 1, 0u));
	EXPECT_EQ(std::make_pair(Box.dhi_mini, Box.dhi_minj), std::make_pair(0u, 0u));
	EXPECT_EQ(std::make_pair(Box.dhi_maxi, Box.dhi_maxj), std::make_pair(0u, 0u));
}

// Each path logs its letters (with "*" when the second argument is true), a row with A under M and
// D, a row with B under M and I, then a blank line; an empty path logs only "(Path empty)".
TEST(LogPath, Rows)
{
	vxtest::LogCapture Cap("logpath.log");
	LogPath("MDIM", true);
	LogPath("", false);
	LogPath("IID", false);
	EXPECT_EQ(Cap.Finish(),
	  "MDIM*\n"
	  "AA-A\n"
	  "B-BB\n"
	  "\n"
	  "(Path empty)\n"
	  "IID\n"
	  "--A\n"
	  "BB-\n"
	  "\n");
}

// EnumPaths is handed RecordPath, which reaches the test only through this global, so each call of
// Enum clears it first.
std::vector<std::pair<std::string, bool>> g_Seen;

void RecordPath(const std::string &Path, bool Complete)
{
	g_Seen.push_back({ Path, Complete });
}

// Returns the (path, complete) calls of one enumeration in the order EnumPaths made them.
std::vector<std::pair<std::string, bool>> Enum(unsigned LA, unsigned LB, bool All)
{
	g_Seen.clear();
	EnumPaths(LA, LB, All, RecordPath);
	return g_Seen;
}

// Every arrangement of the letters of a path over LA x LB with no D next to an I,
// made without any walk through the matrix.
std::set<std::string> PathsByPermutation(unsigned LA, unsigned LB)
{
	std::set<std::string> Paths;
	for (unsigned M = 0; M <= std::min(LA, LB); ++M)
	{
		// For M matches the path has LA - M D's and LB - M I's; sorting first lets
		// next_permutation visit each distinct arrangement exactly once.
		std::string s = std::string(LA - M, 'D') + std::string(LB - M, 'I') + std::string(M, 'M');
		std::sort(s.begin(), s.end());
		do
		{
			if (s.find("DI") == std::string::npos && s.find("ID") == std::string::npos)
				Paths.insert(s);
		} while (std::next_permutation(s.begin(), s.end()));
	}
	return Paths;
}

TEST(EnumPaths, OneByOneIsOnlyM)
{
	typedef std::vector<std::pair<std::string, bool>> Calls;
	EXPECT_EQ(Enum(1, 1, false), (Calls { { "M", true } }));
	// With All, every prefix in depth-first order: M before D before I, and neither
	// D nor I may turn into the other.
	EXPECT_EQ(Enum(1, 1, true), (Calls { { "", false }, { "M", true }, { "D", false }, { "I", false } }));
	// An empty matrix gives the empty path once, already complete, with or without All.
	EXPECT_EQ(Enum(0, 0, false), (Calls { { "", true } }));
	EXPECT_EQ(Enum(0, 0, true), (Calls { { "", true } }));
}

// The self-test logs each complete path of 4 x 3, marked, with its two rows, in the
// enumeration's order: first MMMD, and every path of the permutation set once.
TEST(EnumPaths, SelfTestLogsEveryPathOfFourByThree)
{
	vxtest::LogCapture Cap("enumpaths_selftest.log");
	TestEnumPaths();
	const std::vector<std::string> Lines = vxtest::SplitLines(Cap.Finish());
	// Each logged path takes four lines: the marked path, the A row, the B row and a blank line.
	ASSERT_EQ(Lines.size()%4, 0u);
	ASSERT_GE(Lines.size(), 4u);
	EXPECT_EQ(Lines[0], "MMMD*");
	EXPECT_EQ(Lines[1], "AAAA");
	EXPECT_EQ(Lines[2], "BBB-");
	EXPECT_EQ(Lines[3], "");

	std::vector<std::string> Logged;
	for (size_t i = 0; i < Lines.size(); i += 4)
	{
		const std::string &Head = Lines[i];
		ASSERT_FALSE(Head.empty());
		ASSERT_EQ(Head.back(), '*') << Head;
		const std::string Path = Head.substr(0, Head.size() - 1);
		Logged.push_back(Path);
		ASSERT_EQ(Lines[i+1].size(), Path.size());
		ASSERT_EQ(Lines[i+2].size(), Path.size());
		// Four letters of A and three of B in every pair of rows.
		EXPECT_EQ(std::count(Lines[i+1].begin(), Lines[i+1].end(), 'A'), 4) << Path;
		EXPECT_EQ(std::count(Lines[i+2].begin(), Lines[i+2].end(), 'B'), 3) << Path;
		for (size_t k = 0; k < Path.size(); ++k)
		{
			EXPECT_EQ(Lines[i+1][k] == 'A', Path[k] != 'I') << Path;
			EXPECT_EQ(Lines[i+2][k] == 'B', Path[k] != 'D') << Path;
		}
		EXPECT_EQ(Lines[i+3], "");
	}
	const std::set<std::string> Want = PathsByPermutation(4, 3);
	EXPECT_EQ(std::set<std::string>(Logged.begin(), Logged.end()), Want);
	EXPECT_EQ(Logged.size(), Want.size());
	// The log must follow the same order as a plain enumeration of 4 x 3, not just hold the same
	// set.
	std::vector<std::string> Order;
	for (const auto &c : Enum(4, 3, false))
		Order.push_back(c.first);
	EXPECT_EQ(Logged, Order);
}

TEST(EnumPaths, SmallSizes)
{
	// For 2 x 2 the three paths are MM, DMI and IMD; MDIM, DDII and every other arrangement put a
	// D next to an I.
	const struct { unsigned LA, LB, Count; } Known[] =
	{
		{ 0, 0, 1 }, { 1, 0, 1 }, { 0, 3, 1 }, { 1, 1, 1 }, { 2, 1, 2 }, { 1, 2, 2 }, { 2, 2, 3 },
	};
	for (const auto &k : Known)
		EXPECT_EQ(Enum(k.LA, k.LB, false).size(), k.Count) << k.LA << "x" << k.LB;

	for (unsigned LA = 0; LA <= 4; ++LA)
	for (unsigned LB = 0; LB <= 4; ++LB)
	{
		SCOPED_TRACE(std::to_string(LA) + "x" + std::to_string(LB));
		std::set<std::string> Complete;
		for (const auto &c : Enum(LA, LB, false))
		{
			EXPECT_TRUE(c.second);
			EXPECT_TRUE(Complete.insert(c.first).second) << "twice: " << c.first;
		}
		EXPECT_EQ(Complete, PathsByPermutation(LA, LB));

		// With All: every path into every cell, once each, flagged complete only at
		// the last cell (some of them dead ends, such as D in a 1 x 1 matrix).
		std::set<std::string> Prefixes;
		// The prefixes with All are the valid paths into every cell (a, b) up to (LA, LB),
		// gathered from the permutation sets of each smaller size.
		for (unsigned a = 0; a <= LA; ++a)
			for (unsigned b = 0; b <= LB; ++b)
				for (const std::string &p : PathsByPermutation(a, b))
					Prefixes.insert(p);
		std::set<std::string> Seen;
		for (const auto &c : Enum(LA, LB, true))
		{
			EXPECT_TRUE(Seen.insert(c.first).second) << "twice: " << c.first;
			// A call is flagged complete exactly when its path is one of the full LA x LB paths.
			EXPECT_EQ(c.second, Complete.count(c.first) == 1) << c.first;
		}
		EXPECT_EQ(Seen, Prefixes);
	}
}

} // namespace
