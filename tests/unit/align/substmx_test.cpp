// Substitution matrices: the nucleotide matrix (built once per process), BLOSUM62 (never
// replacing a matrix already set) and the matrix-file reader. The run-wide matrix is
// only ever set inside children that start as fresh processes, so no test here depends
// on the order of tests.

#include <gtest/gtest.h>

#include "align/substmx.h"
#include "child_checks.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;

namespace
{

// The published BLOSUM62 in its usual layout: rows and columns in this order.
const char STD_ORDER[] = "ARNDCQEGHILKMFPSTWYVBZX*";
// Each string is one row of 24 integer scores, read in order by ExpectedBLOSUM62; row i and column
// j belong to STD_ORDER[i] and STD_ORDER[j].
const char *const BLOSUM62_STD[24] =
{
	"  4  -1  -2  -2   0  -1  -1   0  -2  -1  -1  -1  -1  -2  -1   1   0  -3  -2   0  -2  -1   0  -4",
	" -1   5   0  -2  -3   1   0  -2   0  -3  -2   2  -1  -3  -2  -1  -1  -3  -2  -3  -1   0  -1  -4",
	" -2   0   6   1  -3   0   0   0   1  -3  -3   0  -2  -3  -2   1   0  -4  -2  -3   3   0  -1  -4",
	" -2  -2   1   6  -3   0   2  -1  -1  -3  -4  -1  -3  -3  -1   0  -1  -4  -3  -3   4   1  -1  -4",
	"  0  -3  -3  -3   9  -3  -4  -3  -3  -1  -1  -3  -1  -2  -3  -1  -1  -2  -2  -1  -3  -3  -2  -4",
	" -1   1   0   0  -3   5   2  -2   0  -3  -2   1   0  -3  -1   0  -1  -2  -1  -2   0   3  -1  -4",
	" -1   0   0   2  -4   2   5  -2   0  -3  -3   1  -2  -3  -1   0  -1  -3  -2  -2   1   4  -1  -4",
	"  0  -2   0  -1  -3  -2  -2   6  -2  -4  -4  -2  -3  -3  -2   0  -2  -2  -3  -3  -1  -2  -1  -4",
	" -2   0   1  -1  -3   0   0  -2   8  -3  -3  -1  -2  -1  -2  -1  -2  -2   2  -3   0   0  -1  -4",
	" -1  -3  -3  -3  -1  -3  -3  -4  -3   4   2  -3   1   0  -3  -2  -1  -3  -1   3  -3  -3  -1  -4",
	" -1  -2  -3  -4  -1  -2  -3  -4  -3   2   4  -2   2   0  -3  -2  -1  -2  -1   1  -4  -3  -1  -4",
	" -1   2   0  -1  -3   1   1  -2  -1  -3  -2   5  -1  -3  -1   0  -1  -3  -2  -2   0   1  -1  -4",
	" -1  -1  -2  -3  -1   0  -2  -3  -2   1   2  -1   5   0  -2  -1  -1  -1  -1   1  -3  -1  -1  -4",
	" -2  -3  -3  -3  -2  -3  -3  -3  -1   0   0  -3   0   6  -4  -2  -2   1   3  -1  -3  -3  -1  -4",
	" -1  -2  -2  -1  -3  -1  -1  -2  -2  -3  -3  -1  -2  -4   7  -1  -1  -4  -3  -2  -2  -1  -2  -4",
	"  1  -1   1   0  -1   0   0   0  -1  -2  -2   0  -1  -2  -1   4   1  -3  -2  -2   0   0   0  -4",
	"  0  -1   0  -1  -1  -1  -1  -2  -2  -1  -1  -1  -1  -2  -1   1   5  -2  -2   0  -1  -1   0  -4",
	" -3  -3  -4  -4  -2  -2  -3  -2  -2  -3  -2  -3  -1   1  -4  -3  -2  11   2  -3  -4  -3  -2  -4",
	" -2  -2  -2  -3  -2  -1  -2  -3   2  -1  -1  -2  -1   3  -3  -2  -2   2   7  -1  -3  -2  -1  -4",
	"  0  -3  -3  -3  -1  -2  -2  -3  -3   3   1  -2   1  -1  -2  -2   0  -3  -1   4  -3  -2  -1  -4",
	" -2  -1   3   4  -3   0   1  -1   0  -3  -4   0  -3  -3  -2   0  -1  -4  -3  -3   4   1  -1  -4",
	" -1   0   0   1  -3   3   4  -2   0  -3  -3   1  -1  -3  -1   0  -1  -3  -2  -2   1   4  -1  -4",
	"  0  -1  -1  -1  -2  -1  -1  -1  -1  -1  -1  -1  -1  -1  -2   0   0  -2  -1  -1  -1  -1  -1  -4",
	" -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4  -4   1",
};

// The whole 256 by 256 table BLOSUM62 must give: every case combination of two table
// letters, 0 elsewhere.
std::vector<float> ExpectedBLOSUM62()
{
	// A flat 256 x 256 copy indexed by first byte times 256 plus second byte, zero wherever no
	// table letter applies.
	std::vector<float> Want(256*256, 0.0f);
	for (unsigned i = 0; i < 24; ++i)
	{
		std::istringstream Row(BLOSUM62_STD[i]);
		for (unsigned j = 0; j < 24; ++j)
		{
			int v;
			Row >> v;
			const char a = STD_ORDER[i], b = STD_ORDER[j];
			// Each score is written for all four case combinations; for '*', tolower leaves the
			// byte unchanged, so the same cell is simply written again.
			for (char x : { a, char(tolower(a)) })
				for (char y : { b, char(tolower(b)) })
					Want[(unsigned char) x*256 + (unsigned char) y] = float(v);
		}
	}
	return Want;
}

// Cells of M that differ from Want, described (at most a few).
std::string DiffCells(float **M, const std::vector<float> &Want)
{
	// Every differing cell is counted but only the first five are described, so an empty string
	// means the tables are equal and a failure stays readable.
	std::string s;
	unsigned n = 0;
	for (unsigned i = 0; i < 256; ++i)
		for (unsigned j = 0; j < 256; ++j)
			if (M[i][j] != Want[i*256 + j] && n++ < 5)
				s += "cell " + std::to_string(i) + "," + std::to_string(j) + " = " +
				  std::to_string(M[i][j]) + " want " + std::to_string(Want[i*256 + j]) + "\n";
	return s;
}

std::string WriteMatrixFile(const std::string &Name, const std::string &Text)
{
	// The file is placed in the test's scratch directory, and its full path is what the reader's
	// messages name.
	const std::string Path = vxtest::ScratchPath(Name);
	vxtest::WriteFileText(Path, Text);
	return Path;
}

// The file-name part of the reader's messages.
std::string Cut32(const std::string &s)
{
	// The expected name or message is built from the first 32 characters of the path.
	return s.substr(0, 32);
}

} // namespace

TEST(SubstMx, SetBLOSUM62FillsTheWholeTableInEveryCase)
{
	// SetBLOSUM62 must build only into the Mx it is given; the run-wide pointer is compared before
	// and after.
	float **Before = g_SubstMx;
	Mx<float> M;
	SetBLOSUM62(M);
	EXPECT_EQ(g_SubstMx, Before) << "SetBLOSUM62 must not touch the run-wide matrix";
	EXPECT_STREQ(M.m_Name, "BLOSUM62");
	// The alphabet is expected in this order, not in STD_ORDER.
	EXPECT_STREQ(M.m_Alpha, "*ACBEDGFIHKMLNQPSRTWVYXZ");
	// 256 rows and columns, so any byte can index the table directly.
	EXPECT_EQ(M.m_RowCount, 256u);
	EXPECT_EQ(M.m_ColCount, 256u);
	EXPECT_EQ(DiffCells(M.m_Data, ExpectedBLOSUM62()), "");
}

TEST(SubstMx, InitBLOSUM62ScoresByRawBytes)
{
	// Lower-case letters score as their upper-case forms, and letters outside the table ('J', '-',
	// '.') score 0 against anything.
	EXPECT_IN_CHILD([](vxtest::ChildChecks &C)
	{
		InitBLOSUM62();
		C.True(g_SubstMx != nullptr, "matrix set");
		C.Eq(std::string(g_SubstMxf.m_Name), "BLOSUM62", "name");
		C.Eq(GetSubstMx(), g_SubstMx, "GetSubstMx");
		struct { char a, b; float Want; } Cases[] =
		{
			{ 'W', 'W', 11 }, { '*', '*', 1 }, { '*', 'A', -4 }, { 'a', '*', -4 },
			{ 'w', 'W', 11 }, { 'W', 'y', 2 }, { 'x', 'x', -1 }, { 'B', 'd', 4 },
			{ 'J', 'J', 0 }, { 'J', 'A', 0 }, { '-', 'A', 0 }, { 'A', '-', 0 }, { '.', '.', 0 },
		};
		for (const auto &c : Cases)
			C.Eq(g_SubstMx[(unsigned char) c.a][(unsigned char) c.b], c.Want,
			  std::string("score ") + c.a + c.b);
		C.Eq(DiffCells(g_SubstMx, ExpectedBLOSUM62()), std::string(), "whole table");
	});
}

TEST(SubstMx, InitBLOSUM62NeverReplacesASetMatrix)
{
	EXPECT_IN_CHILD([](vxtest::ChildChecks &C)
	{
		// The nucleotide matrix is set first; InitBLOSUM62 then leaves it in place, so W/W keeps
		// the nucleotide table's 0.
		SetNucSubstMx(2, -3);
		float **Nuc = g_SubstMx;
		InitBLOSUM62();
		C.Eq(g_SubstMx, Nuc, "pointer");
		C.Eq(std::string(g_SubstMxf.m_Name), "NUCMX", "name");
		C.Eq(g_SubstMx['W']['W'], 0.0f, "W/W stays a nucleotide score");
		C.Eq(g_SubstMx['A']['A'], 2.0f, "A/A");
	});
}

// Worker threads of the index search build BLOSUM62 at the same time; one build wins
// and every thread sees the finished matrix.
TEST(SubstMx, InitBLOSUM62FromManyThreads)
{
	EXPECT_IN_CHILD([](vxtest::ChildChecks &C)
	{
		// Each thread writes only its own slot of Seen and WW, and all are joined before any
		// check, so the checks read finished values.
		const unsigned N = 8;
		std::vector<float **> Seen(N);
		std::vector<float> WW(N);
		std::vector<std::thread> Threads;
		for (unsigned t = 0; t < N; ++t)
			Threads.emplace_back([&, t]
			{
				InitBLOSUM62();
				Seen[t] = g_SubstMx;
				WW[t] = g_SubstMx['W']['W'];
			});
		for (std::thread &t : Threads)
			t.join();
		for (unsigned t = 0; t < N; ++t)
		{
			C.Eq(Seen[t], Seen[0], "same matrix on thread " + std::to_string(t));
			C.Eq(WW[t], 11.0f, "W/W on thread " + std::to_string(t));
		}
	});
}

TEST(SubstMx, NucleotideMatrixScoresAndActsOnce)
{
	EXPECT_IN_CHILD([](vxtest::ChildChecks &C)
	{
		SetNucSubstMx(2, -3);
		float **M = g_SubstMx;
		C.True(M != nullptr, "matrix set");
		C.Eq(std::string(g_SubstMxf.m_Name), "NUCMX", "name");
		C.Eq(std::string(g_SubstMxf.m_Alpha), "ACGT", "alphabet");
		// Lower case against upper case on the four letters gives 4 x 2 = 8.
		const unsigned char *Lower = (const unsigned char *) "acgt";
		const unsigned char *Upper = (const unsigned char *) "ACGT";
		float Sum = 0;
		for (unsigned i = 0; i < 4; ++i)
			Sum += M[Lower[i]][Upper[i]];
		C.Eq(Sum, 8.0f, "acgt against ACGT");

		// U scores as T, while ambiguity letters (N, R, Y) and gap characters score 0 against
		// anything.
		struct { char a, b; float Want; } Cases[] =
		{
			{ 'A', 'A', 2 }, { 'a', 'A', 2 }, { 't', 't', 2 }, { 'U', 'U', 2 }, { 'u', 'U', 2 },
			{ 'T', 'U', -3 }, { 'u', 't', -3 }, { 'A', 'C', -3 }, { 'g', 'C', -3 },
			{ 'A', 'N', 0 }, { 'n', 'u', 0 }, { 'N', 'N', 0 }, { 'A', 'R', 0 }, { 'Y', 'C', 0 },
			{ '-', 'A', 0 }, { 'A', '.', 0 },
		};
		for (const auto &c : Cases)
			C.Eq(M[(unsigned char) c.a][(unsigned char) c.b], c.Want,
			  std::string("score ") + c.a + c.b);

		// A second call with other scores changes nothing.
		SetNucSubstMx(5, -7);
		// The second call keeps both the pointer and the first scores, 2 and -3.
		C.Eq(g_SubstMx, M, "pointer after second call");
		C.Eq(M['A']['A'], 2.0f, "A/A after second call");
		C.Eq(M['A']['C'], -3.0f, "A/C after second call");
	});
}

TEST(SubstMx, NucleotideScoresMustHaveTheirSigns)
{
	// The first set-up of the process is the one that checks, and no matrix exists
	// before it.
	const vxtest::FreshProcessDeathTests Fresh;
	EXPECT_EXIT(SetNucSubstMx(0, -2), ExitedWithCode(1), FatalMessage("Match score should be +ve"));
	EXPECT_EXIT(SetNucSubstMx(-1, -2), ExitedWithCode(1), FatalMessage("Match score should be +ve"));
	EXPECT_EXIT(SetNucSubstMx(1, 0), ExitedWithCode(1),
	  FatalMessage("Mismatch score should be -ve"));
	// No matrix exists yet in the fresh process, so GetSubstMx fails its assertion.
	EXPECT_EXIT(GetSubstMx(), ExitedWithCode(1), HasSubstr("assert failed: g_SubstMx != 0"));
}

// Rows with a leading letter and rows of numbers only are read alike; comments and
// empty lines before the heading are skipped; "-1" starts an unlabelled row.
TEST(SubstMx, ReadSubstMxRowForms)
{
	// The labelled file has comments and a blank line before the heading and an extra line after
	// the three rows; the bare file starts its heading with a tab; the mixed file uses explicit
	// "+" signs. All three must read alike.
	const std::string Labelled = WriteMatrixFile("labelled.mx",
	  "# comment\n\n#another\n   A  C  g\nA  4  0 -1.5\nC  0  9 -3\ng -1 -3  6\nextra line\n");
	const std::string Bare = WriteMatrixFile("bare.mx",
	  "\tA C g\n4 0 -1.5\n0 9 -3\n-1 -3 6\n");
	const std::string Mixed = WriteMatrixFile("mixed.mx",
	  " A C g\nA 4 0 -1.5\n+0 9 -3\n-1 -3 +6\n");
	for (const std::string &Path : { Labelled, Bare, Mixed })
	{
		SCOPED_TRACE(Path);
		Mx<float> M;
		ReadSubstMx(Path, M);
		// The matrix name is the path cut to 31 characters.
		EXPECT_STREQ(M.m_Name, Cut32(Path).substr(0, 31).c_str());
		// The alphabet keeps each heading letter as written, lower-case g included.
		EXPECT_STREQ(M.m_Alpha, "ACg");
		EXPECT_EQ(M.m_RowCount, 256u);
		std::vector<float> Want(256*256, 0.0f);
		const char *Letters = "ACG";
		const float Values[3][3] = { { 4, 0, -1.5f }, { 0, 9, -3 }, { -1, -3, 6 } };
		for (unsigned i = 0; i < 3; ++i)
			for (unsigned j = 0; j < 3; ++j)
				for (char x : { Letters[i], char(tolower(Letters[i])) })
					for (char y : { Letters[j], char(tolower(Letters[j])) })
						Want[(unsigned char) x*256 + (unsigned char) y] = Values[i][j];
		// Only the given direction is written: A/g is -1.5 but g/A is -1.
		EXPECT_EQ(DiffCells(M.m_Data, Want), "");
	}
}

TEST(SubstMx, ReadSubstMxHeadingCounts)
{
	// Thirty headings fit the alphabet; an only-blank heading gives an empty matrix.
	std::string Thirty = " ";
	std::string Row;
	const std::string Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	for (unsigned i = 0; i < 30; ++i)
	{
		Thirty += std::string(" ") + Letters[i];
		Row += " 1";
	}
	Thirty += "\n";
	for (unsigned i = 0; i < 30; ++i)
		Thirty += Row + "\n";
	{
		Mx<float> M;
		ReadSubstMx(WriteMatrixFile("thirty.mx", Thirty), M);
		EXPECT_EQ(std::string(M.m_Alpha), Letters.substr(0, 30));
		// '3' is the thirtieth letter (26 capitals, then 0, 1, 2, 3), so the last row and column
		// were read.
		EXPECT_EQ(M.m_Data['3']['3'], 1.0f);
	}
	{
		Mx<float> M;
		// A heading of blanks only gives an empty alphabet, and the number row after it sets no
		// cell.
		ReadSubstMx(WriteMatrixFile("blank.mx", "   \n1 2 3\n"), M);
		EXPECT_STREQ(M.m_Alpha, "");
		float Sum = 0;
		for (unsigned i = 0; i < 256; ++i)
			for (unsigned j = 0; j < 256; ++j)
				Sum += M.m_Data[i][j] != 0;
		EXPECT_EQ(Sum, 0.0f);
	}

	std::string ThirtyOne = " ";
	Row.clear();
	for (unsigned i = 0; i < 31; ++i)
	{
		ThirtyOne += std::string(" ") + Letters[i];
		Row += " 1";
	}
	ThirtyOne += "\n";
	for (unsigned i = 0; i < 31; ++i)
		ThirtyOne += Row + "\n";
	// Thirty-one heading letters trip the assertion on the size of m_Alpha.
	const std::string Path31 = WriteMatrixFile("thirtyone.mx", ThirtyOne);
	EXPECT_EXIT({ Mx<float> M; ReadSubstMx(Path31, M); }, ExitedWithCode(1),
	  HasSubstr("assert failed: N < sizeof(Mxf.m_Alpha) - 1"));
}

// Letters are bytes: a heading above 127 indexes its own row, never one before the table.
TEST(SubstMx, ReadSubstMxHighByteHeadings)
{
	// 0xe9 is a byte above 127 used as a heading letter.
	const std::string Path = WriteMatrixFile("highbyte.mx", " A \xe9\nA 1 2\n\xe9 3 4\n");
	Mx<float> M;
	ReadSubstMx(Path, M);
	EXPECT_EQ(M.m_Data['A'][0xe9], 2.0f);
	// The lower-case row 'a' is filled from row 'A', and the 0xe9 column is reached the same way.
	EXPECT_EQ(M.m_Data['a'][0xe9], 2.0f);
	EXPECT_EQ(M.m_Data[0xe9]['a'], 3.0f);
	EXPECT_EQ(M.m_Data[0xe9][0xe9], 4.0f);
}

TEST(SubstMx, ReadSubstMxErrors)
{
	struct Case
	{
		const char *Name;
		const char *Text;
		const char *Message;	// %s is the file name cut to 32 characters
	};
	// Labelled rows need the letter plus one field per column (3 for two letters) and bare rows
	// one field per column (2). A comment between rows is split into 5 fields ("#", "a",
	// "comment", "between", "rows"), and an empty row gives 0. 1e39 is beyond the float range, so
	// it counts as not finite.
	const Case Cases[] =
	{
		{ "nodata.mx", "# only\n\n# comments\n", "ReadSubstMx, end-of-file in %s without finding data" },
		{ "empty.mx", "", "ReadSubstMx, end-of-file in %s without finding data" },
		{ "noblank.mx", "A C\n1 2\n3 4\n", "ReadSubstMx, file %s has unexpected line 'A C'" },
		{ "longline.mx", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\n",
		  "ReadSubstMx, file %s has unexpected line 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef'" },
		{ "twoletters.mx", " A CC\nA 1 2\nC 3 4\n", "ReadSubstMx(%s), heading 'CC' not one char" },
		{ "firsttwo.mx", " AB C\n1 2\n3 4\n", "ReadSubstMx(%s), heading 'AB' not one char" },
		{ "short.mx", " A C\nA 1 2\n", "ReadSubstMx, premature end-of-file in %s" },
		{ "fields.mx", " A C\nA 1 2 3\nC 3 4\n", "ReadSubstMx(%s), expected 3 fields, got 4" },
		{ "barefields.mx", " A C\n1\nC 3 4\n", "ReadSubstMx(%s), expected 2 fields, got 1" },
		{ "comment.mx", " A C\nA 1 2\n# a comment between rows\nC 3 4\n",
		  "ReadSubstMx(%s), expected 3 fields, got 5" },
		{ "emptyrow.mx", " A C\nA 1 2\n\nC 3 4\n", "ReadSubstMx(%s), expected 2 fields, got 0" },
		{ "word.mx", " A C\nA 1 x\nC 3 4\n", "ReadSubstMx(%s), score 'x' is not a number" },
		{ "suffix.mx", " A C\nA 1 2q\nC 3 4\n", "ReadSubstMx(%s), score '2q' is not a number" },
		{ "label.mx", " A C\nA 1 2\nC 3 C\n", "ReadSubstMx(%s), score 'C' is not a number" },
		{ "inf.mx", " A C\nA 1 inf\nC 3 4\n", "ReadSubstMx(%s), score 'inf' is not finite" },
		{ "nan.mx", " A C\nA 1 2\nC nan 4\n", "ReadSubstMx(%s), score 'nan' is not finite" },
		{ "huge.mx", " A C\nA 1 1e999\nC 3 4\n", "ReadSubstMx(%s), score '1e999' is not finite" },
		{ "floatmax.mx", " A C\nA 1 1e39\nC 3 4\n", "ReadSubstMx(%s), score '1e39' is not finite" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = WriteMatrixFile(c.Name, c.Text);
		char Msg[256];
		// Each expected message is formed by inserting the path, cut to 32 characters, at the %s
		// of its case.
		snprintf(Msg, sizeof(Msg), c.Message, Cut32(Path).c_str());
		EXPECT_EXIT({ Mx<float> M; ReadSubstMx(Path, M); }, ExitedWithCode(1), FatalMessage(Msg));
	}
	// A file that does not exist ends the run with a message that contains its full path.
	const std::string Missing = vxtest::ScratchPath("no_such_matrix.mx");
	EXPECT_EXIT({ Mx<float> M; ReadSubstMx(Missing, M); }, ExitedWithCode(1),
	  HasSubstr(Missing));
}

// The reset of the tests gives back a process without a matrix: InitBLOSUM62 sets one
// again, and the next nucleotide set-up acts (and checks its scores) as a first one.
TEST(SubstMx, ResetForTestStartsOverInOneProcess)
{
	EXPECT_IN_CHILD([](vxtest::ChildChecks &C)
	{
		SetNucSubstMx(2, -3);
		ResetSubstMxForTest();
		C.True(g_SubstMx == nullptr, "no matrix after the reset");
		InitBLOSUM62();
		C.Eq(std::string(g_SubstMxf.m_Name), "BLOSUM62", "BLOSUM62 set after the reset");
		C.Eq(g_SubstMx['W']['W'], 11.0f, "W/W");
		ResetSubstMxForTest();
		SetNucSubstMx(5, -7);
		C.Eq(std::string(g_SubstMxf.m_Name), "NUCMX", "nucleotide matrix set after the reset");
		C.Eq(g_SubstMx['A']['A'], 5.0f, "A/A");
		C.Eq(g_SubstMx['A']['C'], -7.0f, "A/C");
	});
	// After the reset the sign checks run again: (1, -2) is accepted, and after the next reset (0,
	// -2) is refused.
	EXPECT_EXIT({ SetNucSubstMx(1, -2); ResetSubstMxForTest(); SetNucSubstMx(0, -2); },
	  ExitedWithCode(1), FatalMessage("Match score should be +ve"));
}
