// Alignment log printers and the maximum-scoring segment. Printers whose match row
// depends on the run-wide matrix run in a child that sets BLOSUM62.

#include <gtest/gtest.h>

#include "align/alnprint.h"
#include "align/substmx.h"
#include "child_checks.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::ChildChecks;
using vxtest::HasSubstr;

namespace
{

const unsigned char *U8(const char *s)
{
	return (const unsigned char *) s;
}

const unsigned char *U8(const std::string &s)
{
	return (const unsigned char *) s.c_str();
}

} // namespace

TEST(MaxSegment, Examples)
{
	struct Case
	{
		std::vector<float> Scores;
		float Want;
		unsigned Lo, Hi;	// 99: left unchanged
	};
	const Case Cases[] =
	{
		{ { 2, -5, 3, 1, -1, 2 }, 5, 2, 5 },
		{ { -1, -2 }, -1, 99, 99 },
		{ { 1, -1, 1 }, 1, 0, 0 },
		{ { 3 }, 3, 0, 0 },
		{ { 0 }, -1, 99, 99 },
		{ { 0, 2 }, 2, 1, 1 },
		{ { 1, 2, -10, 4 }, 4, 3, 3 },
		// The first of equal maxima wins.
		{ { 3, -3, 3 }, 3, 0, 0 },
		{ { -2, 3, -1, 1, 0, -5, 2, 1 }, 3, 1, 1 },
		{ { 0.5f, 0.25f, -0.125f, 0.5f }, 1.125f, 0, 3 },
	};
	for (const Case &c : Cases)
	{
		unsigned Lo = 99, Hi = 99;
		const float Got = MaxSegment(c.Scores.data(), unsigned(c.Scores.size()), Lo, Hi);
		EXPECT_EQ(Got, c.Want) << testing::PrintToString(c.Scores);
		EXPECT_EQ(Lo, c.Lo) << testing::PrintToString(c.Scores);
		EXPECT_EQ(Hi, c.Hi) << testing::PrintToString(c.Scores);
	}
}

// Against every segment on random integer scores (exact in floats): the value is the
// best segment sum and the bounds hold a segment of that sum.
TEST(MaxSegment, AgainstAllSegments)
{
	std::mt19937 Rng(7);
	for (unsigned Rep = 0; Rep < 500; ++Rep)
	{
		const unsigned N = 1 + Rng() % 40;
		std::vector<float> s(N);
		for (float &v : s)
			v = float(int(Rng() % 11) - 6);
		float Best = -1;
		for (unsigned i = 0; i < N; ++i)
		{
			float Sum = 0;
			for (unsigned j = i; j < N; ++j)
			{
				Sum += s[j];
				if (Sum > Best)
					Best = Sum;
			}
		}
		unsigned Lo = 99, Hi = 99;
		const float Got = MaxSegment(s.data(), N, Lo, Hi);
		// With no positive element the result is -1, whatever the best sum.
		ASSERT_EQ(Got, Best > 0 ? Best : -1.0f) << testing::PrintToString(s);
		if (Best > 0)
		{
			ASSERT_LE(Lo, Hi);
			ASSERT_LT(Hi, N);
			float Sum = 0;
			for (unsigned j = Lo; j <= Hi; ++j)
				Sum += s[j];
			ASSERT_EQ(Sum, Best) << testing::PrintToString(s);
		}
		else
		{
			ASSERT_EQ(Lo, 99u);
			ASSERT_EQ(Hi, 99u);
		}
	}
}

// Identical letters print "|" whatever matrix is set, so the block layout is checked
// here: 170 columns make blocks of 80, 80 and 10, with positions from 1.
TEST(LogAln, BlocksOfEightyColumns)
{
	std::string A;
	for (unsigned i = 0; i < 170; ++i)
		A.push_back("ACDEFGHIKLMNPQRSTVWY"[i % 20]);
	const std::string Path(170, 'M');
	vxtest::LogCapture Cap("logaln_blocks.log");
	LogAln(U8(A), U8(A), Path.c_str(), false);
	const std::vector<std::string> Lines = vxtest::SplitLines(Cap.Finish());
	ASSERT_EQ(Lines.size(), 9u);
	const std::string Bars80(80, '|');
	EXPECT_EQ(Lines[0], "    1 " + A.substr(0, 80) + " 80");
	EXPECT_EQ(Lines[1], "      " + Bars80);
	EXPECT_EQ(Lines[2], "    1 " + A.substr(0, 80) + " 80");
	EXPECT_EQ(Lines[3], "   81 " + A.substr(80, 80) + " 160");
	EXPECT_EQ(Lines[6], "  161 " + A.substr(160) + " 170");
	EXPECT_EQ(Lines[7], "      ||||||||||");
	EXPECT_EQ(Lines[8], "  161 " + A.substr(160) + " 170");
}

TEST(LogAln, RowsAndMatchRow)
{
	const std::string LogPath = vxtest::ScratchPath("logaln_rows.log");
	EXPECT_IN_CHILD([&](ChildChecks &C)
	{
		InitBLOSUM62();
		SetLogFileName(LogPath);
		// I/V scores 3 ("+"), W/A scores -3 (blank).
		LogAln(U8("IAKLW"), U8("VAGLA"), "MMDIMM", false);
		// Only the first to the last M, positions counted from there.
		LogAln(U8("KIALW"), U8("GVAWQ"), "DIMMDMI", true);
		// S columns are aligned in the row printers.
		LogAlnRows(U8("IAKLW"), U8("VAGLA"), "SMDIMS");
		LogAlnRowsN(U8("IAKLW"), U8("VAGLA"), "SMDIMS", 3);
		SetLogFileName("");
		C.Eq(vxtest::ReadFileText(LogPath), std::string(
		  "    1 IAK-LW 5\n"
		  "      +|  | \n"
		  "    1 VA-GLA 5\n"
		  "    2 IALW 5\n"
		  "      +| |\n"
		  "    2 VA-W 4\n"
		  "IAK-LW\n"
		  "+|  | \n"
		  "VA-GLA\n"
		  "IAK\n"
		  "+| \n"
		  "VA-\n"), "log");
	});
}

TEST(LogAln, MOnlyNeedsAnM)
{
	EXPECT_EXIT(LogAln(U8("AC"), U8("GT"), "DDII", true), ExitedWithCode(1),
	  HasSubstr("assert failed: ColHi >= ColLo"));
}
