// The chimera report line in its three forms and the alignment block, byte for byte:
// blocks laid out by hand (one piece and two, lower case against the query, gaps,
// diff, vote and model rows, a vote blanked by a gap across a piece edge, zero
// totals) and the null stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "chimera/chimehit.h"
#include "chimera/writechhit.h"
#include "runtime/myutils.h"
#include "assert_matcher.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::Restorer;

namespace
{

class ChimeReportTest : public testing::Test
{
protected:
	Restorer R;
	FILE *m_f = nullptr;

	void SetUp() override
	{
		R.Save(opt_minh);
		R.Save(opt_mindiv);
		R.Save(opt_mindiffs);
		opt_minh = 0.28;
		opt_mindiv = 0.8;
		opt_mindiffs = 3;
		m_f = tmpfile();
		ASSERT_NE(m_f, nullptr);
	}
	void TearDown() override { fclose(m_f); }

	std::string Text()
	{
		std::string s;
		rewind(m_f);
		int c;
		while ((c = fgetc(m_f)) != EOF)
			s.push_back(char(c));
		return s;
	}
};

ChimeHit ScoredHit()
{
	ChimeHit h;
	h.QLabel = "q1;size=3";
	h.ALabel = "pA";
	h.BLabel = "pB";
	h.Score = 0.4567891;
	h.IdQM = 99.96;
	h.IdQA = 95.04;
	h.IdQB = 94.25;
	h.IdAB = 90.0;
	h.IdQT = 96.0;
	h.Div = 3.96;
	h.LY = 4;
	h.LN = 1;
	h.LA = 0;
	h.RY = 3;
	h.RN = 0;
	h.RA = 2;
	return h;
}

TEST_F(ChimeReportTest, LineForms)
{
	ChimeHit NoPair;
	NoPair.Reset();
	NoPair.QLabel = "q0";

	ChimeHit OneParent = NoPair;
	OneParent.Score = 0.0;
	OneParent.ALabel = "p";
	ChimeHit OneParentId = OneParent;
	OneParentId.IdQA = 97.26;

	ChimeHit Yes = ScoredHit();
	ChimeHit LowRY = Yes;
	LowRY.RY = 2;
	ChimeHit LowDiv = Yes;
	LowDiv.Div = 0.79;
	ChimeHit LowScore = Yes;
	LowScore.Score = 0.27999;
	ChimeHit AtLimits = Yes;
	AtLimits.Score = 0.28;
	AtLimits.Div = 0.8;
	AtLimits.LY = 3;
	AtLimits.RY = 3;

	const std::string Scored = "\tq1;size=3\tpA\tpB\t100.0\t95.0\t94.2\t90.0\t96.0\t";
	const struct { const char *Name; const ChimeHit *Hit; std::string Line; } Cases[] =
	{
		{ "NoPair", &NoPair, "0.0000\tq0\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\tN\n" },
		// IdQA -1.0 is written as 0.0.
		{ "OneParent", &OneParent, "0.0000\tq0\tp\t*\t*\t0.0\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\tN\n" },
		{ "OneParentId", &OneParentId, "0.0000\tq0\tp\t*\t*\t97.3\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\tN\n" },
		{ "Yes", &Yes, "0.4568" + Scored + "4\t1\t0\t3\t0\t2\t3.96\tY\n" },
		{ "LowRY", &LowRY, "0.4568" + Scored + "4\t1\t0\t2\t0\t2\t3.96\tN\n" },
		{ "LowDiv", &LowDiv, "0.4568" + Scored + "4\t1\t0\t3\t0\t2\t0.79\tN\n" },
		{ "LowScore", &LowScore, "0.2800" + Scored + "4\t1\t0\t3\t0\t2\t3.96\tN\n" },
		{ "AtLimits", &AtLimits, "0.2800" + Scored + "3\t1\t0\t3\t0\t2\t0.80\tY\n" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		rewind(m_f);
		ASSERT_EQ(ftruncate(fileno(m_f), 0), 0);
		WriteChimeraLine(m_f, *c.Hit);
		const std::string Got = Text();
		EXPECT_EQ(Got, c.Line);
		EXPECT_EQ(vxtest::CountOccurrences(Got, "\t"), 16u);
	}
}

// The heading names the columns of a scored line, one name a column after the
// nameless score column.
TEST_F(ChimeReportTest, HeaderLinesUpWithTheColumns)
{
	WriteChimeraHeader(nullptr);
	WriteChimeraHeader(m_f);
	const std::string Header = Text();
	EXPECT_EQ(Header, "\tQuery\tA\tB\tIdQM\tIdQA\tIdQB\tIdAB\tIdQT\tLY\tLN\tLA\tRY\tRN\tRA\tDiv\tY\n");
	WriteChimeraLine(m_f, ScoredHit());
	const std::vector<std::string> Lines = vxtest::SplitLines(Text());
	ASSERT_EQ(Lines.size(), 2u);
	std::vector<std::string> Names, Values;
	Split(Lines[0], Names, '\t');
	Split(Lines[1], Values, '\t');
	ASSERT_EQ(Names.size(), 17u);
	ASSERT_EQ(Values.size(), Names.size());
	EXPECT_EQ(Names[0], "");
	const char *Want[][2] =
	{
		{ "Query", "q1;size=3" }, { "A", "pA" }, { "B", "pB" }, { "IdQM", "100.0" },
		{ "IdQT", "96.0" }, { "LY", "4" }, { "RA", "2" }, { "Div", "3.96" }, { "Y", "Y" },
	};
	for (const auto &w : Want)
	{
		const size_t i = size_t(std::find(Names.begin(), Names.end(), w[0]) - Names.begin());
		ASSERT_LT(i, Names.size()) << w[0];
		EXPECT_EQ(Values[i], w[1]) << w[0];
	}
}

TEST_F(ChimeReportTest, NullStreamAndNoDivergence)
{
	ChimeHit h = ScoredHit();
	h.Q3 = h.A3 = h.B3 = "ACGTACGT";
	h.ColXLo = h.ColXHi = 4;
	WriteChimeraLine(nullptr, h);
	WriteChimeraAln(nullptr, h);
	h.Div = 0.0;
	WriteChimeraAln(m_f, h);
	h.Div = -2.0;
	WriteChimeraAln(m_f, h);
	EXPECT_EQ(Text(), "");
}

// One piece. Terminal query gaps (columns 0 and 11) are not shown; column 7 is a
// query gap that A fills; crossover 5..6.
TEST_F(ChimeReportTest, BlockOnePiece)
{
	ChimeHit h;
	h.QLabel = "q";
	h.ALabel = "a";
	h.BLabel = "b";
	h.Q3 = "-ACGTAC-TAC-";
	h.A3 = "GACGAACGAACT";
	h.B3 = "-ATGTA--TAG-";
	h.ColXLo = 5;
	h.ColXHi = 6;
	h.IdQA = 80.0;
	h.IdQB = 70.0;
	h.IdAB = 60.0;
	h.IdQM = 90.0;
	h.Div = 5.0;
	h.LY = 1;
	h.LN = 1;
	h.LA = 0;
	h.RY = 1;
	h.RN = 0;
	h.RA = 0;
	h.Score = 0.1234;
	WriteChimeraAln(m_f, h);
	const std::string Want =
	  "\n"
	  "------------------------------------------------------------------------\n"
	  "Query   (    9 nt) q\n"
	  "ParentA (   12 nt) a\n"
	  "ParentB (    8 nt) b\n"
	  "\n"
	  "A     2 ACGaACgaAC 11\n"
	  "Q     1 ACGTAC-TAC 9\n"
	  "B     1 AtGTA--TAg 8\n"
	  "Diffs    A b   B a\n"
	  "Votes    + !      \n"
	  "Model   AAAAxxBBBB\n"
	  "\n"
	  "Ids.  QA 80.0%, QB 70.0%, AB 60.0%, QModel 90.0%, Div. +12.5%\n"
	  "Diffs Left 2: N 1, A 0, Y 1 (50.0%); Right 1: N 0, A 0, Y 1 (100.0%), Score 0.1234\n";
	EXPECT_EQ(Text(), Want);
}

// 81 columns: a piece of 80 and a piece of 1. Column 79 differs (query follows B on
// the right) but its vote is blank: column 80, in the next piece, has a gap in B.
TEST_F(ChimeReportTest, BlockTwoPieces)
{
	std::string Q;
	for (int i = 0; i < 20; ++i)
		Q += "ACGT";
	Q += "A";
	ChimeHit h;
	h.QLabel = "q";
	h.ALabel = "a";
	h.BLabel = "b";
	h.Q3 = Q;
	h.A3 = Q;
	h.A3[79] = 'A';   // query T
	h.B3 = Q;
	h.B3[40] = 'C';   // query A
	h.B3[80] = '-';
	h.ColXLo = 50;
	h.ColXHi = 50;
	h.IdQA = 98.8;
	h.IdQB = 98.8;
	h.IdAB = 97.5;
	h.IdQM = 100.0;
	h.Div = 1.2;
	h.LY = 0;
	h.LN = 0;
	h.LA = 0;
	h.RY = 1;
	h.RN = 0;
	h.RA = 0;
	h.Score = 0.0001;
	WriteChimeraAln(m_f, h);

	const std::string P1 = Q.substr(0, 80);
	std::string A1 = P1, B1 = P1;
	A1[79] = 'a';
	B1[40] = 'c';
	const std::string Diffs1 = std::string(40, ' ') + "A" + std::string(38, ' ') + "B";
	const std::string Votes1 = std::string(40, ' ') + "+" + std::string(39, ' ');
	const std::string Model1 = std::string(50, 'A') + "x" + std::string(29, 'B');
	const std::string Want =
	  "\n" + std::string(72, '-') + "\n"
	  "Query   (   81 nt) q\n"
	  "ParentA (   81 nt) a\n"
	  "ParentB (   80 nt) b\n"
	  "\n"
	  "A     1 " + A1 + " 80\n"
	  "Q     1 " + P1 + " 80\n"
	  "B     1 " + B1 + " 80\n"
	  "Diffs   " + Diffs1 + "\n"
	  "Votes   " + Votes1 + "\n"
	  "Model   " + Model1 + "\n"
	  "\n"
	  "A    81 A 81\n"
	  "Q    81 A 81\n"
	  "B    81 - 80\n"
	  "Diffs    \n"
	  "Votes    \n"
	  "Model   B\n"
	  "\n"
	  "Ids.  QA 98.8%, QB 98.8%, AB 97.5%, QModel 100.0%, Div. +1.2%\n"
	  "Diffs Left 0: N 0, A 0, Y 0 (0.0%); Right 1: N 0, A 0, Y 1 (100.0%), Score 0.0001\n";
	EXPECT_EQ(Text(), Want);
}

// Exactly 80 shown columns make one piece; the diff-row forms of both parts.
TEST_F(ChimeReportTest, BlockOfEightyAndDiffForms)
{
	std::string Q;
	for (int i = 0; i < 20; ++i)
		Q += "ACGT";
	ChimeHit h;
	h.Q3 = Q;
	h.A3 = Q;
	h.B3 = Q;
	// Left (below 40): q=a!=b 'A', q=b!=a 'b', a=b!=q 'N', all differ '?'.
	h.B3[10] = 'T';   // q C
	h.A3[20] = 'C';   // q A
	h.A3[30] = 'A'; h.B3[30] = 'A';   // q G
	h.A3[34] = 'C'; h.B3[34] = 'T';   // q G
	// Right (above 40): 'a', 'B', 'N', '?'.
	h.B3[50] = 'A';   // q G
	h.A3[60] = 'C';   // q A
	h.A3[70] = 'T'; h.B3[70] = 'T';   // q G
	h.A3[74] = 'A'; h.B3[74] = 'C';   // q G
	h.ColXLo = h.ColXHi = 40;
	h.IdQA = h.IdQB = h.IdAB = h.IdQM = 90.0;
	h.Div = 1.0;
	h.LY = h.LN = h.LA = h.RY = h.RN = h.RA = 0;
	h.Score = 0.5;
	WriteChimeraAln(m_f, h);
	const std::string Got = Text();
	EXPECT_EQ(vxtest::CountOccurrences(Got, "\nA "), 1u);
	std::string Diffs(80, ' '), Votes(80, ' ');
	Diffs[10] = 'A'; Votes[10] = '+';
	Diffs[20] = 'b'; Votes[20] = '!';
	Diffs[30] = 'N'; Votes[30] = '0';
	Diffs[34] = '?'; Votes[34] = '0';
	Diffs[50] = 'a'; Votes[50] = '!';
	Diffs[60] = 'B'; Votes[60] = '+';
	Diffs[70] = 'N'; Votes[70] = '0';
	Diffs[74] = '?'; Votes[74] = '0';
	EXPECT_EQ(vxtest::CountOccurrences(Got, "\nDiffs   " + Diffs + "\n"), 1u);
	EXPECT_EQ(vxtest::CountOccurrences(Got, "\nVotes   " + Votes + "\n"), 1u);
	// Equal identities: a relative divergence of 0; no votes: zero totals.
	EXPECT_EQ(vxtest::CountOccurrences(Got, "Div. +0.0%\n"), 1u);
	EXPECT_EQ(vxtest::CountOccurrences(Got, "Left 0: N 0, A 0, Y 0 (0.0%); Right 0: N 0, A 0, Y 0 (0.0%)"), 1u);
}

// With no identity to either parent the relative divergence is written as 0.0, not
// as a NaN.
TEST_F(ChimeReportTest, BlockZeroParentIdentity)
{
	ChimeHit h;
	h.Q3 = h.A3 = h.B3 = "ACGTAC";
	h.ColXLo = h.ColXHi = 3;
	h.IdQA = h.IdQB = h.IdAB = h.IdQM = 0.0;
	h.IdQT = -1.0;
	h.Div = 1.0;
	h.LY = h.LN = h.LA = h.RY = h.RN = h.RA = 0;
	h.Score = 0.5;
	WriteChimeraAln(m_f, h);
	EXPECT_EQ(vxtest::CountOccurrences(Text(), "QModel 0.0%, Div. +0.0%\n"), 1u);
}

class ChimeReportDeathTest : public testing::Test
{
};

void WriteUnequalRows()
{
	ChimeHit h;
	h.Q3 = "ACGT";
	h.A3 = "ACGT";
	h.B3 = "ACG";
	h.ColXLo = h.ColXHi = 1;
	h.Div = 1.0;
	WriteChimeraAln(stderr, h);
}

TEST_F(ChimeReportDeathTest, RowsOfUnequalLength)
{
	EXPECT_EXIT(WriteUnequalRows(), ExitedWithCode(1),
	  AssertFailure("writechhit", "SIZE(A3) == ColCount && SIZE(B3) == ColCount"));
}

} // namespace
