// The verbose alignment report: headings, blocks, match rows and summary lines as
// golden text written by hand, the strand and ORF numbering taken from the hit's
// views, and the refusals (empty path, row length below its minimum, views that
// disagree). Amino-acid match rows read the run-wide matrix, so they run in a child
// that sets BLOSUM62.

#include <gtest/gtest.h>

#include "align/alndata.h"
#include "align/substmx.h"
#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/out/blastout.h"
#include "seq/orf.h"
#include "test_helpers.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;

namespace
{

// One hit described as plain strings and numbers. The members with defaults (FLT_MAX, an empty
// note, no ORF) are what the one-column and global cases leave unset, and those reports have no
// Score line.
struct TestHit
{
	const char *QueryLabel;
	const char *QuerySeq;
	const char *TargetLabel;
	const char *TargetSeq;
	bool Nucleo;
	bool Minus;
	// Zero-based starts of the segment in query and target. The report prints them one-based:
	// NucPlus's Loj 2 shows as target 3.
	unsigned Loi;
	unsigned Loj;
	const char *Path;
	float FractId = FLT_MAX;
	const char *Note = "";
	float Score = FLT_MAX;
	float BitScore = FLT_MAX;
	float Evalue = FLT_MAX;
	const ORF *Orf = nullptr;
};

// The path is placed so that it ends at End, with Start L letters before it and a zero written at
// End. The writer reads columns from Start up to that zero, which is why the empty-path refusal
// only has to zero Start[0].
void SetPath(PathData &PD, const char *Path)
{
	const unsigned L = unsigned(strlen(Path));
	PD.Alloc(L + 129);
	PD.Start = PD.End - L;
	memcpy(PD.Start, Path, L);
	*PD.End = 0;
}

// The views point at the test's strings; the segment lengths follow from the path.
void FillHit(AlnData &AD, const TestHit &h)
{
	AD.SA.Label = h.QueryLabel;
	AD.SA.Seq = (const byte *) h.QuerySeq;
	AD.SA.L = unsigned(strlen(h.QuerySeq));
	AD.SA.Nucleo = h.Nucleo;
	AD.SA.ORFParent = h.Orf;
	AD.SB.Label = h.TargetLabel;
	AD.SB.Seq = (const byte *) h.TargetSeq;
	AD.SB.L = unsigned(strlen(h.TargetSeq));
	AD.SB.Nucleo = h.Nucleo;
	AD.SB.RevComp = h.Minus;
	// Every letter other than M or D counts as I, so a stray letter lengthens the target side.
	unsigned M = 0, D = 0, I = 0;
	for (const char *p = h.Path; *p; ++p)
	{
		if (*p == 'M')
			++M;
		else if (*p == 'D')
			++D;
		else
			++I;
	}
	AD.HSP.Loi = h.Loi;
	AD.HSP.Loj = h.Loj;
	// Segment lengths follow from the path. For NucPlus "MMMMDMMMMIMMM" there are 11 M, 1 D and 1
	// I, so Leni = 12 and Lenj = 12. That covers the whole query and target positions 2..13,
	// printed 3..14.
	AD.HSP.Leni = M + D;
	AD.HSP.Lenj = M + I;
	AD.HSP.Score = h.Score;
	SetPath(AD.Path, h.Path);
	// The note is copied into the fixed buffer and cut to its size.
	snprintf(AD.Note, sizeof(AD.Note), "%s", h.Note);
	AD.FractId = h.FractId;
	AD.BitScore = h.BitScore;
	AD.Evalue = h.Evalue;
}

// Collects everything Write puts on the stream in memory. Buffer and Size hold the text only after
// fclose, so the copy comes after it, and the buffer is freed once copied.
std::string Capture(const std::function<void(FILE *)> &Write)
{
	char *Buffer = nullptr;
	size_t Size = 0;
	FILE *f = open_memstream(&Buffer, &Size);
	Write(f);
	fclose(f);
	std::string Text(Buffer, Size);
	free(Buffer);
	return Text;
}

// All hits go to one stream, each in a fresh AlnData. This lets the run-wide last heading suppress
// the heading of a repeated query/target pair.
std::string Report(const std::vector<TestHit> &Hits)
{
	return Capture([&](FILE *f)
	  {
		for (const TestHit &h : Hits)
		{
			AlnData AD;
			FillHit(AD, h);
			WriteBlastOut(f, AD);
		}
	  });
}

// The report's options and its last heading are run-wide; each test starts from the
// registered defaults and a fresh heading, and restores the options it found.
class BlastOutTest : public testing::Test
{
protected:
	// Captured when the fixture is built, before SetUp changes them, so TearDown can restore the
	// values the test found.
	unsigned m_RowLen = opt_rowlen;
	bool m_TermGaps = opt_blast_termgaps;
	std::string m_IdChar = opt_idchar;
	std::string m_DiffChar = opt_diffchar;

	void SetUp() override
	{
		opt_rowlen = 64;
		opt_blast_termgaps = false;
		opt_idchar = "|";
		opt_diffchar = " ";
		// Without this reset, the previous test's last pair could match and suppress the first
		// heading.
		ResetBlastOutLabels();
	}
	void TearDown() override
	{
		opt_rowlen = m_RowLen;
		opt_blast_termgaps = m_TermGaps;
		opt_idchar = m_IdChar;
		opt_diffchar = m_DiffChar;
		ResetBlastOutLabels();
	}
};

// Query aCGTACGTAAGA against target positions 3..14 of GGACGTCGTACAGTCC: one
// deletion, one insertion, one mismatch and a lower-case identity.
const TestHit NucPlus = { "q1", "aCGTACGTAAGA", "t1", "GGACGTCGTACAGTCC", true, false, 0, 2,
  "MMMMDMMMMIMMM", 10.0f/11.0f, "(10 ids / 11 aligned)", 15.0f, 30.5f, 1.5e-5f };

// A target of length 100 on the minus strand, aligned from target start 10 over 5
// letters: its numbers run from 90 down to 86. A global hit: no E-value, no note.
const std::string MinusTarget = std::string(10, 'A') + "GATCA" + std::string(85, 'C');
// The minus-strand target numbers count down from 100 - 10 = 90 over five letters to 86. GATTA
// against GATCA gives 4 ids and 1 diff.
const TestHit NucMinus = { "q2", "GATTA", "t2", MinusTarget.c_str(), true, true, 0, 10, "MMMMM",
  0.8f };

// One column.
const TestHit NucOneCol = { "q3", "ACGT", "t3", "TTGA", true, false, 2, 2, "M" };

// Two query letters before the target starts (DD) and two target letters after the query ends
// (II). Cutting them leaves 3 columns: query 3..5, target 1..3. Keeping them gives 7 columns with
// 4 gaps, 4/7 = 57.1%.
const TestHit TermGaps = { "q4", "TTACG", "t4", "ACGCC", true, false, 0, 0, "DDMMMII" };

// ORFs of a 30-letter record: codons 1..18 in frame +2 and 12..29 in frame -1.
ORF MakeORF(int Frame, unsigned NucLo, unsigned NucHi)
{
	ORF Orf;
	Orf.Frame = Frame;
	// The heading prints this as the query length (30nt), not the amino-acid length.
	Orf.NucLength = 30;
	Orf.NucLo = NucLo;
	Orf.NucHi = NucHi;
	Orf.AminoL = 6;
	return Orf;
}
const ORF OrfPlus2 = MakeORF(2, 1, 18);
const ORF OrfMinus1 = MakeORF(-1, 12, 29);

// The segment starts at query letter 1 (K) and covers KVLA. The golden query numbers start at
// NucLo + 3*1 + 1 = 5 in frame +2 and at NucHi - 3*1 + 1 = 27 in frame -1.
TestHit OrfHit(const ORF &Orf)
{
	TestHit h = { "orfq", "MKVLAW", "tk", "KVLA", false, false, 1, 0, "MMMM" };
	h.Orf = &Orf;
	return h;
}

TEST_F(BlastOutTest, GoldenReports)
{
	// Each case sets the four options itself, so cases don't depend on each other's settings.
	struct Case
	{
		const char *Name;
		std::vector<TestHit> Hits;
		unsigned RowLen;
		bool TermGaps;
		const char *IdChar;
		const char *DiffChar;
		std::string Want;
	};
	// In the first case, 13 columns in rows of 8 split into blocks of 8 and 5. The percentages are
	// taken over 13 columns (10/13 = 76.9%), while the Id line is taken over 11 aligned (90.9%).
	// Lower-case a against A still shows '|', and numbers are padded to the width of "10".
	const Case Cases[] =
	{
		{ "two blocks of 8; the repeated pair has no heading; a new pair has one",
		  { NucPlus, NucPlus, NucOneCol }, 8, false, "|", " ",
		  "\n"
		  "Query     12nt >q1\n"
		  "Target    16nt >t1\n"
		  "\n"
		  " 1 + aCGTACGT 8\n"
		  "     |||| |||\n"
		  " 3 + ACGT-CGT 9\n"
		  "\n"
		  " 9 + A-AGA 12\n"
		  "     | || \n"
		  "10 + ACAGT 14\n"
		  "\n"
		  "13 cols, 10 ids (76.9%), 1 diffs (7.7%), 2 gaps (15.4%)\n"
		  "Id 90.9% (10 ids / 11 aligned)\n"
		  "Score 15.0 (30.5 bits), Evalue 1.5e-05\n"
		  "\n"
		  " 1 + aCGTACGT 8\n"
		  "     |||| |||\n"
		  " 3 + ACGT-CGT 9\n"
		  "\n"
		  " 9 + A-AGA 12\n"
		  "     | || \n"
		  "10 + ACAGT 14\n"
		  "\n"
		  "13 cols, 10 ids (76.9%), 1 diffs (7.7%), 2 gaps (15.4%)\n"
		  "Id 90.9% (10 ids / 11 aligned)\n"
		  "Score 15.0 (30.5 bits), Evalue 1.5e-05\n"
		  "\n"
		  "Query      4nt >q3\n"
		  "Target     4nt >t3\n"
		  "\n"
		  "3 + G 3\n"
		  "    |\n"
		  "3 + G 3\n"
		  "\n"
		  "1 cols, 1 ids (100.0%), 0 diffs (0.0%), 0 gaps (0.0%)\n" },

		{ "minus-strand target, global hit", { NucMinus }, 64, false, "|", " ",
		  "\n"
		  "Query      5nt >q2\n"
		  "Target   100nt >t2\n"
		  "\n"
		  " 1 + GATTA 5\n"
		  "     ||| |\n"
		  "90 - GATCA 86\n"
		  "\n"
		  "5 cols, 4 ids (80.0%), 1 diffs (20.0%), 0 gaps (0.0%)\n" },

		{ "match characters from --idchar and --diffchar", { NucMinus }, 64, false, ":", "x",
		  "\n"
		  "Query      5nt >q2\n"
		  "Target   100nt >t2\n"
		  "\n"
		  " 1 + GATTA 5\n"
		  "     :::x:\n"
		  "90 - GATCA 86\n"
		  "\n"
		  "5 cols, 4 ids (80.0%), 1 diffs (20.0%), 0 gaps (0.0%)\n" },

		{ "terminal gaps cut", { TermGaps }, 64, false, "|", " ",
		  "\n"
		  "Query      5nt >q4\n"
		  "Target     5nt >t4\n"
		  "\n"
		  "3 + ACG 5\n"
		  "    |||\n"
		  "1 + ACG 3\n"
		  "\n"
		  "3 cols, 3 ids (100.0%), 0 diffs (0.0%), 0 gaps (0.0%)\n" },

		{ "terminal gaps kept with --blast_termgaps", { TermGaps }, 64, true, "|", " ",
		  "\n"
		  "Query      5nt >q4\n"
		  "Target     5nt >t4\n"
		  "\n"
		  "1 + TTACG-- 5\n"
		  "      |||  \n"
		  "1 + --ACGCC 5\n"
		  "\n"
		  "7 cols, 3 ids (42.9%), 0 diffs (0.0%), 4 gaps (57.1%)\n" },

		{ "ORF query in frame +2", { OrfHit(OrfPlus2) }, 64, false, "|", " ",
		  "\n"
		  "Query     30nt >orfq\n"
		  "Target     4aa >tk\n"
		  "\n"
		  " 5 KVLA 13\n"
		  "   ||||\n"
		  " 1 KVLA 4\n"
		  "\n"
		  "Frame +2, 4 cols, 4 ids (100.0%), 0 diffs (0.0%), 0 gaps (0.0%)\n" },

		{ "ORF query in frame -1", { OrfHit(OrfMinus1) }, 64, false, "|", " ",
		  "\n"
		  "Query     30nt >orfq\n"
		  "Target     4aa >tk\n"
		  "\n"
		  "27 KVLA 17\n"
		  "   ||||\n"
		  " 1 KVLA 4\n"
		  "\n"
		  "Frame -1, 4 cols, 4 ids (100.0%), 0 diffs (0.0%), 0 gaps (0.0%)\n" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		// Each case starts with no last heading, so its first hit always gets one. Within a case
		// the heading state carries over from hit to hit.
		ResetBlastOutLabels();
		opt_rowlen = c.RowLen;
		opt_blast_termgaps = c.TermGaps;
		opt_idchar = c.IdChar;
		opt_diffchar = c.DiffChar;
		EXPECT_EQ(Report(c.Hits), c.Want);
	}
}

// L/I scores 2 in BLOSUM62 (':'), A/S 1 ('.'), A/W -3 (' '); a/A is an identity.
// Runs in the child that owns the matrix; ends it with status 0 on a match.
[[noreturn]] void CheckAminoMatchRow()
{
	// Sets the run-wide matrix, which is why this runs only in the death test's child process.
	InitBLOSUM62();
	opt_rowlen = 64;
	ResetBlastOutLabels();
	const TestHit h = { "p1", "LAAa", "p2", "ISWA", false, false, 0, 0, "MMMM", 0.25f,
	  "(1 ids / 4 cols)", 7.0f, 12.3f, 0.0021f };
	const std::string Want =
	  "\n"
	  "Query      4aa >p1\n"
	  "Target     4aa >p2\n"
	  "\n"
	  "1 LAAa 4\n"
	  "  :. |\n"
	  "1 ISWA 4\n"
	  "\n"
	  "4 cols, 1 ids (25.0%), 3 diffs (75.0%), 0 gaps (0.0%)\n"
	  "Id 25.0% (1 ids / 4 cols)\n"
	  "Score 7.0 (12.3 bits), Evalue 0.0021\n";
	const std::string Got = Report({ h });
	// The child can only report through its exit status, so a mismatch prints both texts to stderr
	// and exits 1.
	if (Got != Want)
	{
		fprintf(stderr, "got:\n%s\nwant:\n%s\n", Got.c_str(), Want.c_str());
		exit(1);
	}
	exit(0);
}

TEST(BlastOut, AminoMatchRow)
{
	const vxtest::FreshProcessDeathTests Fresh;
	// The check runs in a child process, so the BLOSUM62 matrix set there stays out of the other
	// tests.
	EXPECT_EXIT(CheckAminoMatchRow(), ExitedWithCode(0), "");
}

TEST_F(BlastOutTest, BlocksOfRowLen)
{
	struct Case
	{
		unsigned Cols;
		unsigned RowLen;
		std::vector<unsigned> Blocks;
	};
	const Case Cases[] =
	{
		{ 130, 64, { 64, 64, 2 } },
		{ 16, 8, { 8, 8 } },
		{ 9, 8, { 8, 1 } },
		{ 1, 8, { 1 } },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(std::to_string(c.Cols) + " columns, rows of " + std::to_string(c.RowLen));
		ResetBlastOutLabels();
		opt_rowlen = c.RowLen;
		std::string Q, T;
		for (unsigned k = 0; k < c.Cols; ++k)
		{
			// Query letters cycle every column while target letters change every third column.
			// This mixes identities and diffs: columns 0, 5 and 10 match.
			Q += "ACGT"[k%4];
			T += "ACGT"[(k/3)%4];
		}
		const std::string Path(c.Cols, 'M');
		const TestHit h = { "q", Q.c_str(), "t", T.c_str(), true, false, 0, 0, Path.c_str() };

		// Every number printed is at most Cols, so its digit count is the padding width. For
		// example, 130 columns give 3.
		const unsigned Width = c.Cols <= 9 ? 1 : c.Cols <= 99 ? 2 : 3;
		// The length is right-aligned in five characters after "Query  " and "Target ". For
		// example, 12 gives "Query     12nt".
		std::string Want = "\nQuery  " + std::string(5 - std::to_string(c.Cols).size(), ' ') +
		  std::to_string(c.Cols) + "nt >q\nTarget " + std::string(5 - std::to_string(c.Cols).size(), ' ') +
		  std::to_string(c.Cols) + "nt >t\n\n";
		unsigned Ids = 0;
		unsigned Lo = 0;
		for (unsigned n : c.Blocks)
		{
			std::string Start = std::to_string(Lo + 1);
			Start = std::string(Width - Start.size(), ' ') + Start;
			std::string Match;
			for (unsigned k = Lo; k < Lo + n; ++k)
			{
				Match += (Q[k] == T[k] ? '|' : ' ');
				Ids += (Q[k] == T[k]);
			}
			Want += Start + " + " + Q.substr(Lo, n) + " " + std::to_string(Lo + n) + "\n";
			// The match row is indented past the number and " + ".
			Want += std::string(Width + 3, ' ') + Match + "\n";
			Want += Start + " + " + T.substr(Lo, n) + " " + std::to_string(Lo + n) + "\n\n";
			Lo += n;
		}
		// Guards the table itself: its block sizes must add up to the column count.
		ASSERT_EQ(Lo, c.Cols);
		char Summary[128];
		snprintf(Summary, sizeof(Summary),
		  "%u cols, %u ids (%.1f%%), %u diffs (%.1f%%), 0 gaps (0.0%%)\n", c.Cols, Ids,
		  100.0*Ids/c.Cols, c.Cols - Ids, 100.0*(c.Cols - Ids)/c.Cols);
		Want += Summary;
		EXPECT_EQ(Report({ h }), Want);
	}
}

TEST_F(BlastOutTest, NothingForNullStreamOrEmptySegment)
{
	AlnData AD;
	FillHit(AD, NucPlus);
	// A null stream must not count as having written the q1/t1 heading. The check at the end would
	// fail if it did.
	WriteBlastOut(nullptr, AD);

	// A segment empty on one side is skipped before its heading, so the next hit of
	// the same pair still gets one.
	const TestHit OnlyD = { "q1", "aCGTACGTAAGA", "t1", "GGACGTCGTACAGTCC", true, false, 0, 2, "D" };
	const TestHit OnlyI = { "q1", "aCGTACGTAAGA", "t1", "GGACGTCGTACAGTCC", true, false, 0, 2, "I" };
	// Each of these has one side of length 0 (Lenj 0 for D, Leni 0 for I).
	EXPECT_EQ(Report({ OnlyD, OnlyI }), "");
	const std::string Heading = "\nQuery     12nt >q1\nTarget    16nt >t1\n";
	EXPECT_EQ(Report({ NucPlus }).substr(0, Heading.size()), Heading);
}

// The report refuses an empty path, and the views must agree with each other and
// with the segment.
TEST_F(BlastOutTest, RefusedHits)
{
	struct Case
	{
		const char *Name;
		std::function<void(AlnData &)> Spoil;
		const char *Expr;
	};
	// The lambda holds a reference, so this copy must outlive the loop. The refusal expected is
	// "!Nucleo", since NucPlus is nucleotide.
	const ORF Orf = OrfPlus2;
	const Case Cases[] =
	{
		{ "empty path", [](AlnData &AD) { AD.Path.Start[0] = 0; }, "ColCount > 0" },
		{ "no path", [](AlnData &AD) { AD.Path.Start = nullptr; }, "ColCount > 0" },
		{ "alphabets differ", [](AlnData &AD) { AD.SB.Nucleo = false; },
		  "AD.SB.Nucleo == Nucleo" },
		{ "query reverse-complemented", [](AlnData &AD) { AD.SA.RevComp = true; },
		  "!AD.SA.RevComp" },
		{ "nucleotide ORF query", [&Orf](AlnData &AD) { AD.SA.ORFParent = &Orf; }, "!Nucleo" },
		{ "path longer than the segment", [](AlnData &AD) { AD.HSP.Leni -= 1; },
		  "M + D == H.Leni && M + I == H.Lenj" },
		{ "segment past the query end", [](AlnData &AD) { AD.HSP.Loi = 1; },
		  "uint64_t(H.Loi) + H.Leni <= AD.SA.L && uint64_t(H.Loj) + H.Lenj <= AD.SB.L" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		// Each case spoils an otherwise valid NucPlus hit. The child must exit 1 with an assertion
		// naming the failed expression. For example, Loi 1 plus Leni 12 exceeds the query length
		// of 12.
		EXPECT_EXIT(
		  {
			AlnData AD;
			FillHit(AD, NucPlus);
			c.Spoil(AD);
			WriteBlastOut(stdout, AD);
		  }, ExitedWithCode(1), AssertFailure("blastout", c.Expr));
	}
}

TEST_F(BlastOutTest, RowLenBelowMinimumIsRefused)
{
	const std::string Path = vxtest::ScratchPath("rowlen.blastout");
	for (unsigned RowLen : { 0u, 1u, 7u })
	{
		SCOPED_TRACE(RowLen);
		const std::string Msg = "Invalid --rowlen " + std::to_string(RowLen) + ", must be at least 8";
		EXPECT_EXIT({ opt_rowlen = RowLen; OpenBlastOut(Path); }, ExitedWithCode(1),
		  FatalMessage(Msg));
		// The refusal comes before the file is created.
		EXPECT_FALSE(StdioFileExists(Path));
		// The writer never lays out blocks of a refused length either.
		EXPECT_EXIT(
		  {
			opt_rowlen = RowLen;
			AlnData AD;
			FillHit(AD, NucPlus);
			WriteBlastOut(stdout, AD);
		  }, ExitedWithCode(1), FatalMessage(Msg));
	}
}

TEST_F(BlastOutTest, OpenWritesHeaderLines)
{
	const std::string Path = vxtest::ScratchPath("header.blastout");
	// The heading line echoes g_Argv, so it is set to a known command and restored afterwards.
	const std::vector<std::string> SavedArgv = g_Argv;
	g_Argv = { "vexor", "--search_pairs", "in.fa", "--blastout", "x.txt" };
	opt_rowlen = 8;
	FILE *f = OpenBlastOut(Path);
	AlnData AD;
	FillHit(AD, NucOneCol);
	WriteBlastOut(f, AD);
	CloseStdioFile(f);
	g_Argv = SavedArgv;
	// Two '#' lines (the command, then the version) come before the first hit's report.
	EXPECT_EQ(vxtest::ReadFileText(Path),
	  "# vexor --search_pairs in.fa --blastout x.txt\n"
	  "# version=5.2.32\n"
	  "\n"
	  "Query      4nt >q3\n"
	  "Target     4nt >t3\n"
	  "\n"
	  "3 + G 3\n"
	  "    |\n"
	  "3 + G 3\n"
	  "\n"
	  "1 cols, 1 ids (100.0%), 0 diffs (0.0%), 0 gaps (0.0%)\n");
	remove(Path.c_str());
}

} // namespace
