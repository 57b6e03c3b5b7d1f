// The sparse distance matrix and its .sd file: reading, later lines replacing earlier
// ones, rows against a plain reference, the damaged-file messages, the progress count
// and the release of every block.

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>

#include "assert_matcher.h"
#include "commands/trees/sparsedistmx.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

namespace
{

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

// A two-item file in the layout every test here builds on: the header, N=, one index<TAB>label
// line per item, #StartDists, the distance lines, then #EndDists.
const std::string EXAMPLE =
  "#SparseDist\nN=2\n0\tA\n1\tB\n#StartDists\n0\t1\t0.25\n#EndDists\n";

// Returns the scratch path so a test can write the file and pass it straight to FromFile in one
// expression.
std::string Write(const std::string &Name, const std::string &Text)
{
	const std::string Path = ScratchPath(Name);
	WriteFileText(Path, Text);
	return Path;
}

// Labels L0, L1, ... then the given distance lines.
std::string SdText(unsigned N, const std::string &Dists)
{
	// Each line in Dists must end in a newline, because #EndDists is appended directly after it.
	// Example: SdText(2, "0 1 5\n") gives "#SparseDist\nN=2\n0\tL0\n1\tL1\n#StartDists\n0 1
	// 5\n#EndDists\n".
	std::string s = "#SparseDist\nN=" + std::to_string(N) + "\n";
	for (unsigned i = 0; i < N; ++i)
		s += std::to_string(i) + "\tL" + std::to_string(i) + "\n";
	return s + "#StartDists\n" + Dists + "#EndDists\n";
}

// m_Restore keeps the saved opt_quiet. Every test in this fixture then reads files silently,
// except ProgressCountsFromOne, which turns output back on itself.
class SparseDist : public ::testing::Test
{
protected:
	vxtest::Restorer m_Restore;
	void SetUp() override
	{
		m_Restore.Save(opt_quiet);
		opt_quiet = true;
	}
};

// A stored pair answers in both index orders and by label. The diagonal is never stored, so it
// returns the default.
TEST_F(SparseDist, ExampleFile)
{
	SparseDistMx M;
	M.FromFile(Write("example.sd", EXAMPLE));
	EXPECT_EQ(M.GetSize(), 2u);
	EXPECT_EQ(M.GetIndex("B"), 1u);
	EXPECT_EQ(M.GetDist(0, 1, -1), 0.25f);
	EXPECT_EQ(M.GetDist(1, 0, -1), 0.25f);
	EXPECT_EQ(M.GetDist("B", "A", -1), 0.25f);
	EXPECT_EQ(M.GetDist(0, 0, -1), -1.0f);
	EXPECT_EQ(M.GetRowDist(0, 1, -1), 0.25f);
	EXPECT_EQ(M.GetRowDist(1, 0, -1), 0.25f);
	EXPECT_EQ(M.GetRowDist(1, 1, -1), -1.0f);
	// FromFile builds the rows itself; no BuildRows call is needed before reading m_RowLens.
	ASSERT_NE(M.m_RowLens, nullptr);
	EXPECT_EQ(M.m_RowLens[0], 1u);
	EXPECT_EQ(M.m_RowLens[1], 1u);
	M.AssertSymmetric();

	// LogMe is checked as captured text: a count line, then index, size and label per item.
	vxtest::LogCapture Cap("sdlog.txt");
	M.LogMe();
	EXPECT_EQ(Cap.Finish(), "\n2 labels\nIndex   Size  Label\n-----  -----  -----\n"
	  "    0      1  A\n    1      1  B\n");
}

TEST_F(SparseDist, EdgeCases)
{
	SparseDistMx M;
	// N=0: only the two markers.
	M.FromFile(Write("n0.sd", "#SparseDist\nN=0\n#StartDists\n#EndDists\n"));
	EXPECT_EQ(M.GetSize(), 0u);
	EXPECT_EQ(M.GetPairCount(), 0u);

	// "1 0" is stored as (0, 1); a later line replaces an earlier one in either order;
	// blanks and tabs both separate; lines after #EndDists are not read.
	M.FromFile(Write("pairs.sd", SdText(4,
	  "1 0 0.5\n2\t3\t1\n 0  1  0.75 \n3 2 2e0\n") + "junk\n"));
	// Tracing the lines: "1 0 0.5" sets pair (0,1); "2\t3\t1" sets (2,3); " 0  1  0.75 " replaces
	// (0,1) with 0.75; "3 2 2e0" replaces (2,3) with 2. That leaves two pairs.
	EXPECT_EQ(M.GetSize(), 4u);
	EXPECT_EQ(M.GetPairCount(), 2u);
	EXPECT_EQ(M.GetDist(0, 1, -1), 0.75f);
	EXPECT_EQ(M.GetDist(1, 0, -1), 0.75f);
	EXPECT_EQ(M.GetDist(3, 2, -1), 2.0f);
	EXPECT_EQ(M.GetDist(0, 2, -1), -1.0f);

	// An item with no distances has an empty row.
	M.FromFile(Write("empty_row.sd", SdText(3, "0 2 0.1\n")));
	// Item 1 appears in no line, so its row is empty and every GetRowDist on it returns the
	// default, 7.
	EXPECT_EQ(M.m_RowLens[1], 0u);
	EXPECT_EQ(M.GetRowDist(1, 0, 7), 7.0f);
	EXPECT_EQ(M.GetRowDist(1, 2, 7), 7.0f);
	// The line read "0 2", yet row 2 still holds column 0, so each pair is entered in both rows.
	EXPECT_EQ(M.GetRowDist(2, 0, 7), 0.1f);
}

// Random files with repeated pairs against a map that keeps the last line of each.
TEST_F(SparseDist, RandomAgainstMap)
{
	// The fixed seed makes every trial the same on each run. N is 1 to 40 and there are up to 2999
	// candidate lines.
	std::mt19937 Rng(17);
	for (unsigned Trial = 0; Trial < 20; ++Trial)
	{
		const unsigned N = 1 + Rng()%40;
		const unsigned Lines = Rng()%3000;
		std::map<std::pair<unsigned, unsigned>, float> Want;
		std::string Dists;
		// With N = 1 every draw would be a self pair, so no lines are written and the file has no
		// distances.
		for (unsigned k = 0; k < Lines && N > 1; ++k)
		{
			unsigned i = Rng()%N;
			unsigned j = Rng()%N;
			// Self pairs are skipped because the reader stops on them (see the "self" row in
			// DamagedFiles).
			if (i == j)
				continue;
			// A multiple of 1/16 below 625 is exact in float, and std::to_string prints it
			// exactly. For example, 1234/16 = 77.125 becomes "77.125000", so the reader must
			// return the very same float.
			const float d = float(Rng()%10000)/16.0f;
			Dists += std::to_string(i) + "\t" + std::to_string(j) + "\t" + std::to_string(d) + "\n";
			// The key is the unordered pair as (min, max), and assignment keeps the last line.
			// This mirrors the file rule that a later line replaces an earlier one.
			Want[std::make_pair(std::min(i, j), std::max(i, j))] = d;
		}
		SparseDistMx M;
		M.FromFile(Write("random.sd", SdText(N, Dists)));
		ASSERT_EQ(M.GetPairCount(), Want.size());
		std::vector<unsigned> Lens(N, 0);
		for (unsigned i = 0; i < N; ++i)
			for (unsigned j = 0; j < N; ++j)
			{
				auto p = Want.find(std::make_pair(std::min(i, j), std::max(i, j)));
				// Absent pairs and the diagonal both expect the default, -1.
				const float w = (p == Want.end() || i == j ? -1.0f : p->second);
				ASSERT_EQ(M.GetDist(i, j, -1), w) << i << " " << j;
				ASSERT_EQ(M.GetRowDist(i, j, -1), w) << i << " " << j;
				// Lens[i] counts every partner of i, whichever side of the pair i was written on.
				if (w != -1.0f)
					++Lens[i];
			}
		for (unsigned i = 0; i < N; ++i)
		{
			ASSERT_EQ(M.m_RowLens[i], Lens[i]);
			// The columns of each row must be strictly increasing: sorted, with no duplicate
			// column.
			for (unsigned k = 1; k < Lens[i]; ++k)
				ASSERT_LT(M.m_RowCols[i][k - 1], M.m_RowCols[i][k]);
		}
		M.AssertSymmetric();
	}
}

// Distances set after reading: a known pair in place, new pairs in the rows once
// they are built again.
TEST_F(SparseDist, SetDistAfterReading)
{
	SparseDistMx M;
	// After SetDist(1,0,5) the pair (0,1) holds 5. The pairs (0,3) and (1,2) are new, so the count
	// becomes 2 + 2 = 4. GetDist sees all three at once.
	M.FromFile(Write("set.sd", SdText(4, "0 1 1\n2 3 2\n")));
	M.SetDist(1, 0, 5);
	M.SetDist("L3", "L0", 6);
	M.SetDist(2, 1, 7);
	EXPECT_EQ(M.GetDist(0, 1, -1), 5.0f);
	EXPECT_EQ(M.GetDist(0, 3, -1), 6.0f);
	EXPECT_EQ(M.GetPairCount(), 4u);
	// The rows are built again. Row 0 then holds columns 1 and 3, and row 1 holds 0 and 2, while
	// the pair (2,3) read from the file keeps its 2.
	M.BuildRows();
	EXPECT_EQ(M.m_RowLens[0], 2u);
	EXPECT_EQ(M.m_RowLens[1], 2u);
	EXPECT_EQ(M.GetRowDist(3, 0, -1), 6.0f);
	EXPECT_EQ(M.GetRowDist(1, 2, -1), 7.0f);
	EXPECT_EQ(M.GetDist(2, 3, -1), 2.0f);
	M.AssertSymmetric();
}

// Every block goes back: after Clear, and when a second file replaces the first.
TEST_F(SparseDist, ReleasesMemory)
{
	// The matrix lives in an inner scope, so its destructor has run before After is taken. Both
	// the byte total and the alloc/free balance must return to where they were.
	const AllocStats Before = GetAllocStats(ALLOC_sdmx);
	{
		SparseDistMx M;
		M.FromFile(Write("mem.sd", SdText(50, "0 1 1\n3 4 2\n49 0 3\n")));
		M.SetDist(5, 6, 1);
		M.BuildRows();
		// This second FromFile on a loaded matrix, after SetDist and BuildRows, checks that
		// replacing the data returns the first file's blocks.
		M.FromFile(Write("mem2.sd", SdText(3, "0 1 1\n")));
		M.Clear();
		EXPECT_EQ(M.GetSize(), 0u);
		// Loading again after Clear must still balance when the destructor runs.
		M.FromFile(Write("mem3.sd", SdText(3, "0 2 1\n")));
	}
	const AllocStats After = GetAllocStats(ALLOC_sdmx);
	EXPECT_EQ(After.Bytes, Before.Bytes);
	EXPECT_EQ(After.Allocs - Before.Allocs, After.Frees - Before.Frees);
}

TEST_F(SparseDist, ProgressCountsFromOne)
{
	// This test alone needs progress text on stderr; the fixture had set opt_quiet.
	opt_quiet = false;
	std::string Dists;
	// There are 2999 lines for the same pair, with values 0 to 2998. The last wins, which the
	// final check reads back as 2998.
	for (unsigned k = 0; k < 2999; ++k)
		Dists += "0 1 " + std::to_string(k) + "\n";
	const std::string Path = Write("progress.sd", SdText(2, Dists));
	testing::internal::CaptureStderr();
	SparseDistMx M;
	M.FromFile(Path);
	const std::string Err = testing::internal::GetCapturedStderr();
	// Shown at 1000, 2000 and 3000 while reading, then once more as the last line.
	EXPECT_EQ(vxtest::CountOccurrences(Err, "Reading dists 1000"), 1u) << Err;
	EXPECT_EQ(vxtest::CountOccurrences(Err, "Reading dists 3000"), 2u) << Err;
	const size_t Last = Err.rfind("Reading dists 3000");
	// The offset 18 is the length of "Reading dists 3000". After the last such text only blanks
	// may come before the newline.
	const size_t Eol = Err.find_first_not_of(' ', Last + 18);
	ASSERT_NE(Eol, std::string::npos);
	EXPECT_EQ(Err[Eol], '\n') << Err;
	// The raw count of distance lines, 2999, is never printed.
	EXPECT_EQ(Err.find("Reading dists 2999"), std::string::npos) << Err;
	EXPECT_NE(Err.find("Build rows\n"), std::string::npos) << Err;
	EXPECT_EQ(M.GetDist(1, 0, -1), 2998.0f);
}

// Name labels the scratch file and the failing row. Text is the whole file content.
struct BadFile
{
	const char *Name;
	std::string Text;
	std::string Message;   // after "<file>: "
};

TEST(SparseDistDeathTest, DamagedFiles)
{
	const std::string Head = "#SparseDist\nN=2\n0\tA\n1\tB\n#StartDists\n";
	// The reported line numbers count from 1. N=4294967295 is rejected, while 4294967294 is
	// accepted and fails only when the file runs out. An index too big to parse is reported as
	// "not below N", not as non-decimal. Distances must be plain decimals within float range, so
	// 1e39, which exceeds FLT_MAX, is rejected along with hex, nan and inf.
	const BadFile Rows[] =
	{
		{ "empty", "", "unexpected end-of-file (line 1)" },
		{ "not_sd", "#SparseDistX\n", "not .sd file (line 1)" },
		{ "no_count", "#SparseDist\n", "unexpected end-of-file (line 2)" },
		{ "count_name", "#SparseDist\nM=2\n", "expected N=, got: M=2 (line 2)" },
		{ "count_empty", "#SparseDist\nN=\n", "expected N=, got: N= (line 2)" },
		{ "count_sign", "#SparseDist\nN=-1\n", "expected N=, got: N=-1 (line 2)" },
		{ "count_text", "#SparseDist\nN=2x\n", "expected N=, got: N=2x (line 2)" },
		{ "count_two_equals", "#SparseDist\nN=2=3\n", "expected N=, got: N=2=3 (line 2)" },
		{ "count_too_big", "#SparseDist\nN=4294967295\n", "expected N=, got: N=4294967295 (line 2)" },
		{ "huge_count_short_file", "#SparseDist\nN=4294967294\n0\tA\n", "unexpected end-of-file (line 4)" },
		{ "label_index", "#SparseDist\nN=2\n1\tA\n", "expected 0<TAB>Label, got: 1\tA (line 3)" },
		{ "label_fields", "#SparseDist\nN=2\n0\tA\n1\tB C\n", "expected 1<TAB>Label, got: 1\tB C (line 4)" },
		{ "label_missing", "#SparseDist\nN=2\n0\n", "expected 0<TAB>Label, got: 0 (line 3)" },
		{ "label_index_plus", "#SparseDist\nN=2\n+0\tA\n", "expected 0<TAB>Label, got: +0\tA (line 3)" },
		{ "label_twice", "#SparseDist\nN=2\n0\tA\n1\tA\n", "duplicate label A (line 4)" },
		{ "labels_short", "#SparseDist\nN=2\n0\tA\n#StartDists\n", "expected 1<TAB>Label, got: #StartDists (line 4)" },
		{ "no_start", "#SparseDist\nN=1\n0\tA\n0 0 1\n", "expected #StartDists, got: 0 0 1 (line 4)" },
		{ "no_end", Head + "0\t1\t0.5\n", "unexpected end-of-file (line 7)" },
		{ "dist_fields", Head + "0\t1\n", "expected Dist<TAB>Label1<TAB>Label2, got: 0\t1 (line 6)" },
		{ "dist_four", Head + "0\t1\t2\t3\n", "expected Dist<TAB>Label1<TAB>Label2, got: 0\t1\t2\t3 (line 6)" },
		{ "blank_line", Head + "\n#EndDists\n", "expected Dist<TAB>Label1<TAB>Label2, got:  (line 6)" },
		{ "index_text", Head + "0\tB\t1\n", "index B is not a decimal number, got: 0\tB\t1 (line 6)" },
		{ "index_negative", Head + "-1\t1\t1\n", "index -1 is not a decimal number, got: -1\t1\t1 (line 6)" },
		{ "index_not_below_n", Head + "0\t2\t1\n", "index 2 not below N=2, got: 0\t2\t1 (line 6)" },
		{ "index_huge", Head + "99999999999999999999\t1\t1\n",
		  "index 99999999999999999999 not below N=2, got: 99999999999999999999\t1\t1 (line 6)" },
		{ "self", Head + "0\t1\t1\n1\t1\t0\n", "self distance, got: 1\t1\t0 (line 7)" },
		{ "dist_text", Head + "0\t1\tx\n", "distance x is not a finite decimal number within float range, got: 0\t1\tx (line 6)" },
		{ "dist_trailing", Head + "0\t1\t0.5x\n", "distance 0.5x is not a finite decimal number within float range, got: 0\t1\t0.5x (line 6)" },
		{ "dist_nan", Head + "0\t1\tnan\n", "distance nan is not a finite decimal number within float range, got: 0\t1\tnan (line 6)" },
		{ "dist_inf", Head + "0\t1\tinf\n", "distance inf is not a finite decimal number within float range, got: 0\t1\tinf (line 6)" },
		{ "dist_hex", Head + "0\t1\t0x10\n", "distance 0x10 is not a finite decimal number within float range, got: 0\t1\t0x10 (line 6)" },
		{ "dist_too_big", Head + "0\t1\t1e39\n", "distance 1e39 is not a finite decimal number within float range, got: 0\t1\t1e39 (line 6)" },
		{ "dist_overflow", Head + "0\t1\t1e999\n", "distance 1e999 is not a finite decimal number within float range, got: 0\t1\t1e999 (line 6)" },
	};
	for (const BadFile &r : Rows)
	{
		const std::string Path = ScratchPath(std::string("bad_") + r.Name + ".sd");
		WriteFileText(Path, r.Text);
		// This is a plain TEST without the fixture, so opt_quiet is set inside the statement that
		// runs in the child process.
		EXPECT_EXIT({ opt_quiet = true; SparseDistMx M; M.FromFile(Path); }, ExitedWithCode(1),
		  FatalMessage(Path + ": " + r.Message)) << r.Name;
	}
}

TEST(SparseDistDeathTest, ApiChecks)
{
	const std::string Path = ScratchPath("api.sd");
	WriteFileText(Path, SdText(3, "0 1 1\n"));
	// Each death statement loads a fresh three-item matrix, so valid indices are 0 to 2.
	auto Load = [&](SparseDistMx &M) { opt_quiet = true; M.FromFile(Path); };
	EXPECT_EXIT({ SparseDistMx M; Load(M); M.GetIndex("X"); }, ExitedWithCode(1),
	  FatalMessage("GetIndex(X), not found"));
	EXPECT_EXIT({ SparseDistMx M; Load(M); M.SetDist(3, 0, 1); }, ExitedWithCode(1),
	  vxtest::AssertFailure("sparsedistmx", "i < m_Size"));
	EXPECT_EXIT({ SparseDistMx M; Load(M); M.GetRowDist(0, 3, 1); }, ExitedWithCode(1),
	  vxtest::AssertFailure("sparsedistmx", "j < m_Size"));
	// A pair of an item with itself, set directly, is counted twice and filled once.
	EXPECT_EXIT({ SparseDistMx M; Load(M); M.SetDist(2, 2, 1); M.BuildRows(); }, ExitedWithCode(1),
	  vxtest::AssertFailure("sparsedistmx", "RowPos[i] == m_RowLens[i]"));
	// The open failure reports the path with errno and its text.
	EXPECT_EXIT({ opt_quiet = true; SparseDistMx M; M.FromFile(ScratchPath("nosuch.sd")); },
	  ExitedWithCode(1), FatalMessage("Cannot open " + ScratchPath("nosuch.sd") +
	  ", errno=2 No such file or directory"));
}

// Damaged copies of a valid file either load or stop with status 1, never a crash.
TEST(SparseDistDeathTest, Fuzz)
{
	std::mt19937 Rng(23);
	const std::string Good = SdText(4, "0 1 0.5\n2 1 1e-3\n3 0 7\n0 3 8\n");
	for (unsigned Trial = 0; Trial < 60; ++Trial)
	{
		// The character set passed in is made of characters the format itself uses: digits,
		// separators, markers and number characters.
		const std::string Text = vxtest::MutateText(Rng, Good, "0123 \t\n#N=.e-x");
		const std::string Path = ScratchPath("fuzz.sd");
		WriteFileText(Path, Text);
		// A file that loads and passes AssertSymmetric also ends in exit(1), and the empty pattern
		// matches any output. Only a crash or another exit code fails a trial.
		EXPECT_EXIT({ opt_quiet = true; SparseDistMx M; M.FromFile(Path); M.AssertSymmetric();
		  exit(1); }, ExitedWithCode(1), "") << Text;
	}
}

} // namespace
