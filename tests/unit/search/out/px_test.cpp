// The cluster-record file: every record type as its writer formats it, the reader
// (fields cut in place, numbers from their leading digits, damaged lines refused with
// the line number), the record order, the whole-file writer and the layout of a
// sequence along a record's path.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "align/alndata.h"
#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/out/px.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::MutateText;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const std::string DataDir = std::string(TEST_DATA_DIR) + "/px/";

// The command line of the first comment line, for the duration of a test.
struct ArgvGuard
{
	std::vector<std::string> Saved = g_Argv;
	explicit ArgvGuard(const std::string &CmdLine) { Split(CmdLine, g_Argv, ' '); }
	~ArgvGuard() { g_Argv = Saved; }
};

struct OptGuard
{
	bool Rev = opt_rev;
	bool FlushPX = opt_flushpx;
	unsigned IdDef = opt_iddef;
	~OptGuard()
	{
		opt_rev = Rev;
		opt_flushpx = FlushPX;
		opt_iddef = IdDef;
	}
};

void SetView(SeqData &SD, const char *Label, const char *Seq, unsigned Index, bool Nucleo,
  bool RevComp = false)
{
	SD.Label = Label;
	SD.Seq = (const byte *) Seq;
	SD.L = unsigned(strlen(Seq));
	SD.Index = Index;
	SD.Nucleo = Nucleo;
	SD.RevComp = RevComp;
}

void SetPath(PathData &PD, const char *Path)
{
	const unsigned L = unsigned(strlen(Path));
	PD.Alloc(L + 1);
	PD.Start = PD.End - L;
	memcpy(PD.Start, Path, L);
	*PD.End = 0;
}

void SetHit(AlnData &AD, unsigned Loi, unsigned Loj, const char *Path, float FractId)
{
	AD.HSP.Loi = Loi;
	AD.HSP.Loj = Loj;
	SetPath(AD.Path, Path);
	AD.FractId = FractId;
}

// Writes the records of all_types.px, every writer and every branch of its format,
// in the order of that file.
void WriteAllTypes(PXFile &PF)
{
	PF.WriteS(0, 250, "s0");
	PF.WriteL(1, 300, "lib1");
	PF.WriteH(0, 248, 96.4, "10M2D236M", '+', 0, 2, "h1", "s0");
	PF.WriteH(1, 120, 99.0, "?", '?', -1, -1, "h2", "lib1");
	PF.WriteN(90, "n1");
	PF.WriteC(0, 2, 0.964, "s0");
	PF.WriteC(2, 1, 0.0, "s2");
	PF.WriteD(1, 2, 0.99, "lib1");
	PF.WriteD(3, 1, 1.0, "lib3");

	{
		AlnData AD;
		SetView(AD.SA, "q3", "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT", 9, true);
		SetView(AD.SB, "s2", "ACGT", 2, true);
		SetHit(AD, 3, 0, "MMMDM", 0.975f);
		PF.WriteHit(AD);
	}
	{
		// Minus strand under --rev: seed 7 is the reverse complement of cluster 3;
		// the identity is not set, so it comes from the letters (3 of 4).
		opt_rev = true;
		AlnData AD;
		SetView(AD.SA, "q4", "TTACGTAA", 5, true);
		SetView(AD.SB, "s3", "ACGA", 7, true, true);
		SetHit(AD, 2, 0, "MMMM", FLT_MAX);
		PF.WriteHit(AD);
		opt_rev = false;
	}
	{
		AlnData AD;
		SetView(AD.SA, "p1", "PMKWLAEQ", 0, false);
		SetView(AD.SB, "p0", "MRLGWK", 4, false);
		SetHit(AD, 1, 0, "MMDMMM", 0.4f);
		PF.WriteHit(AD);
	}

	static const std::string A50(50, 'A'), A60(60, 'A'), A20(20, 'A');
	SeqData q5, s0, q6, lib1, p2, p0, q7, s2;
	SetView(q5, "q5", A50.c_str(), 1, true);
	SetView(s0, "s0", "ACGT", 0, true);
	PF.WriteReject(q5, s0, 0.5, "MMIM");
	SetView(q6, "q6", A60.c_str(), 2, true);
	SetView(lib1, "lib1", "ACGT", 1, true, true);
	PF.WriteReject(q6, lib1, -1.0, nullptr);
	SetView(p2, "p2", "MKWLAEQPP", 3, false);
	SetView(p0, "p0", "MRLGWK", 4, false);
	PF.WriteReject(p2, p0, 0.25, "MDM");
	SetView(q7, "q7", A20.c_str(), 4, true);
	SetView(s2, "s2", "ACGT", 2, true);
	PF.WriteHitRec(q7, s2, 0.8, "MM");
}

TEST(PXFile, EveryRecordTypeAsWritten)
{
	ArgvGuard Argv("vexor --cluster in.fa --id 0.9 --px out.px");
	OptGuard Opts;
	const std::string Path = ScratchPath("all_types.px");
	PXFile PF;
	PF.Open(Path);
	WriteAllTypes(PF);
	PF.Close();
	EXPECT_EQ(PF.m_File, nullptr);
	EXPECT_EQ(ReadFileText(Path), ReadFileText(DataDir + "all_types.px"));
}

// Cluster sizes are abundance totals and may pass 2^32 with --sizein.
TEST(PXFile, SummarySizesAre64Bit)
{
	const std::string Path = ScratchPath("big.px");
	PXFile PF;
	PF.Open(Path);
	PF.WriteC(0, 5000000000ull, 0.5, "s0");
	PF.WriteD(1, 4294967296ull, 1.0, "lib1");
	PF.Close();
	const std::string Text = ReadFileText(Path);
	EXPECT_NE(Text.find("C\t0\t5000000000\t50.0\t*\t*\t*\t*\ts0\t*\n"), std::string::npos) << Text;
	EXPECT_NE(Text.find("D\t1\t4294967296\t100.0\t*\t*\t*\t*\tlib1\t*\n"), std::string::npos) << Text;
}

TEST(PXFile, WritersDoNothingWhileClosed)
{
	OptGuard Opts;
	PXFile PF;
	WriteAllTypes(PF);
	EXPECT_EQ(PF.m_File, nullptr);
	EXPECT_EQ(PF.GetRecordCount(), 0u);
}

TEST(PXFile, FlushPXLeavesEveryRecordInTheFile)
{
	ArgvGuard Argv("vexor");
	OptGuard Opts;
	opt_flushpx = true;
	const std::string Path = ScratchPath("flush.px");
	PXFile PF;
	PF.Open(Path);
	PF.WriteS(4, 10, "s4");
	const std::vector<std::string> Lines = vxtest::SplitLines(ReadFileText(Path));
	ASSERT_EQ(Lines.size(), 9u);
	EXPECT_EQ(Lines[0], "# vexor");
	EXPECT_EQ(Lines[8], "S\t4\t10\t*\t*\t*\t*\t*\ts4\t*");
	PF.Close();
}

struct Rec
{
	char Type;
	unsigned ClusterNr;
	unsigned Size;
	float PctId;
	char Strand;
	int QueryStart;
	int SeedStart;
	const char *Path;
	const char *QueryLabel;
	const char *TargetLabel;
};

void ExpectRecord(const PXFile &PF, unsigned i, const Rec &r)
{
	SCOPED_TRACE("record " + std::to_string(i));
	EXPECT_EQ(PF.m_Types[i], r.Type);
	EXPECT_EQ(PF.m_ClusterNrs[i], r.ClusterNr);
	EXPECT_EQ(PF.m_Sizes[i], r.Size);
	EXPECT_EQ(PF.m_PctIds[i], r.PctId);
	EXPECT_EQ(PF.m_Strands[i], r.Strand);
	EXPECT_EQ(PF.m_QueryStarts[i], r.QueryStart);
	EXPECT_EQ(PF.m_SeedStarts[i], r.SeedStart);
	EXPECT_STREQ(PF.m_Paths[i], r.Path);
	EXPECT_STREQ(PF.m_QueryLabels[i], r.QueryLabel);
	EXPECT_STREQ(PF.m_TargetLabels[i], r.TargetLabel);
}

// Every field of every record comes back as written; "*" and "?" read as 0, except
// that an R record keeps its unknown identity negative.
TEST(PXFile, ReadsBackEveryField)
{
	const Rec Expected[] =
	{
		{ 'S', 0, 250, 0.0f, '*', 0, 0, "*", "s0", "*" },
		{ 'L', 1, 300, 0.0f, '*', 0, 0, "*", "lib1", "*" },
		{ 'H', 0, 248, 96.4f, '+', 0, 2, "10M2D236M", "h1", "s0" },
		{ 'H', 1, 120, 99.0f, '?', 0, 0, "?", "h2", "lib1" },
		{ 'N', 0, 90, 0.0f, '*', 0, 0, "*", "n1", "*" },
		{ 'C', 0, 2, 96.4f, '*', 0, 0, "*", "s0", "*" },
		{ 'C', 2, 1, 0.0f, '*', 0, 0, "*", "s2", "*" },
		{ 'D', 1, 2, 99.0f, '*', 0, 0, "*", "lib1", "*" },
		{ 'H', 2, 40, 97.5f, '+', 3, 0, "3MDM", "q3", "s2" },
		{ 'H', 3, 8, 75.0f, '-', 2, 0, "4M", "q4", "s3" },
		{ 'H', 4, 8, 40.0f, '.', 1, 0, "2MD3M", "p1", "p0" },
		{ 'R', 0, 50, 50.0f, '+', 0, 0, "2MIM", "q5", "s0" },
		{ 'R', 1, 60, -1.0f, '-', 0, 0, "*", "q6", "lib1" },
		{ 'R', 4, 9, 25.0f, '.', 0, 0, "MDM", "p2", "p0" },
		{ 'H', 2, 20, 80.0f, '+', 0, 0, "2M", "q7", "s2" },
	};
	const unsigned N = unsigned(sizeof(Expected)/sizeof(Expected[0]));
	PXFile PF;
	PF.FromFile(DataDir + "all_types.px");
	ASSERT_EQ(PF.GetRecordCount(), N);
	for (unsigned i = 0; i < N; ++i)
		ExpectRecord(PF, i, Expected[i]);

	// Cluster ascending, then type S R N L H D C, then identity ascending.
	const std::vector<unsigned> Order = { 0, 11, 4, 2, 5, 12, 1, 3, 7, 14, 8, 6, 9, 13, 10 };
	EXPECT_EQ(PF.m_Order, Order);
}

// The reader then the whole-file writer: the records in sorted order, a start written
// "?" back as 0, and the R records in their own format.
TEST(PXFile, SortedRoundTrip)
{
	ArgvGuard Argv("vexor --sortpx all_types.px --output sorted.px");
	const std::string Path = ScratchPath("sorted.px");
	PXFile PF;
	PF.FromFile(DataDir + "all_types.px");
	PF.ToFile(Path);
	EXPECT_EQ(PF.m_File, nullptr);
	EXPECT_EQ(ReadFileText(Path), ReadFileText(DataDir + "all_types_sorted.px"));

	// A sorted file reads back to the same records and writes out unchanged.
	PXFile PF2;
	PF2.FromFile(Path);
	ASSERT_EQ(PF2.GetRecordCount(), PF.GetRecordCount());
	const std::string Path2 = ScratchPath("sorted2.px");
	PF2.ToFile(Path2);
	EXPECT_EQ(ReadFileText(Path2), ReadFileText(Path));
}

TEST(PXFile, SortOrderWithinAndAcrossClusters)
{
	PXFile PF;
	// Index: type cluster identity.
	PF.AppendRecord('C', 5, 3, 90.0f, '*', 0, 0, "*", "c5", "*");       // 0
	PF.AppendRecord('H', 5, 9, 99.5f, '+', 0, 0, "9M", "h5b", "s5");    // 1
	PF.AppendRecord('D', 5, 3, 90.0f, '*', 0, 0, "*", "d5", "*");       // 2
	PF.AppendRecord('H', 5, 9, 91.0f, '+', 0, 0, "9M", "h5a", "s5");    // 3
	PF.AppendRecord('L', 5, 9, 0.0f, '*', 0, 0, "*", "l5", "*");        // 4
	PF.AppendRecord('N', 5, 9, 0.0f, '*', 0, 0, "*", "n5", "*");        // 5
	PF.AppendRecord('R', 5, 9, 20.0f, '+', 0, 0, "9M", "r5", "s5");     // 6
	PF.AppendRecord('S', 5, 9, 0.0f, '*', 0, 0, "*", "s5", "*");        // 7
	PF.AppendRecord('H', 4000000000u, 9, 10.0f, '+', 0, 0, "9M", "hbig", "s"); // 8
	PF.AppendRecord('C', 0, 1, 0.0f, '*', 0, 0, "*", "c0", "*");        // 9
	PF.AppendRecord('H', 5, 9, 91.0f, '+', 0, 0, "9M", "h5c", "s5");    // 10
	PF.Sort();
	const std::vector<unsigned> Order = { 9, 7, 6, 5, 4, 3, 10, 1, 2, 0, 8 };
	EXPECT_EQ(PF.m_Order, Order);

	// A second Sort keeps the first order, whatever the records say now.
	PF.m_ClusterNrs[9] = 99;
	PF.Sort();
	EXPECT_EQ(PF.m_Order, Order);

	// Adding a record makes the order stale, and the next Sort covers it.
	PF.AppendRecord('S', 1, 9, 0.0f, '*', 0, 0, "*", "s1", "*");
	EXPECT_TRUE(PF.m_Order.empty());
	PF.Sort();
	EXPECT_EQ(PF.m_Order.size(), 12u);
	EXPECT_EQ(PF.m_Order[0], 11u);
}

// Appended texts are private copies that stay put while more records come in.
TEST(PXFile, AppendedTextsStayValid)
{
	PXFile PF;
	std::string Long(100000, 'x');
	for (unsigned i = 0; i < 3000; ++i)
	{
		const std::string Label = "label" + std::to_string(i);
		PF.AppendRecord('H', i, i, 1.0f, '+', 0, 0, i % 1000 == 0 ? Long.c_str() : "3M",
		  Label.c_str(), "t");
	}
	for (unsigned i = 0; i < 3000; ++i)
	{
		EXPECT_EQ(std::string(PF.m_QueryLabels[i]), "label" + std::to_string(i));
		EXPECT_EQ(std::string(PF.m_Paths[i]), i % 1000 == 0 ? Long : "3M");
	}
	PF.Clear();
	EXPECT_EQ(PF.GetRecordCount(), 0u);
	EXPECT_TRUE(PF.m_TextBlocks.empty());
}

struct ReadCase
{
	const char *Name;
	std::string Text;
	unsigned Count;
	const char *LastTarget;
};

TEST(PXFile, ReaderEdgeCases)
{
	const ReadCase Cases[] =
	{
		{ "empty", "", 0, nullptr },
		{ "comments_only", "# one\n# two\n", 0, nullptr },
		// The buffer's own zero byte ends a last line without a line feed.
		{ "no_final_newline", "S\t0\t5\t*\t*\t*\t*\t*\ts\t*", 1, "*" },
		{ "extra_tabs_in_field_10", "H\t0\t9\t90.0\t+\t1\t2\t9M\tq\tt\textra\tmore\n", 1,
		  "t\textra\tmore" },
		{ "carriage_return_kept", "S\t0\t5\t*\t*\t*\t*\t*\ts\tt\r\n", 1, "t\r" },
		{ "comment_between", "S\t0\t5\t*\t*\t*\t*\t*\ts\t*\n#\nS\t1\t5\t*\t*\t*\t*\t*\tt\tu", 2, "u" },
	};
	for (const ReadCase &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = ScratchPath(std::string(c.Name) + ".px");
		WriteFileText(Path, c.Text);
		PXFile PF;
		PF.FromFile(Path);
		ASSERT_EQ(PF.GetRecordCount(), c.Count);
		if (c.Count > 0)
		{
			EXPECT_STREQ(PF.m_TargetLabels[c.Count - 1], c.LastTarget);
		}
	}
}

TEST(PXFile, NoRecordsWritesOnlyTheComments)
{
	ArgvGuard Argv("vexor --sortpx empty.px --output out.px");
	const std::string In = ScratchPath("empty_in.px");
	const std::string Out = ScratchPath("empty_out.px");
	WriteFileText(In, "");
	PXFile PF;
	PF.FromFile(In);
	PF.ToFile(Out);
	const std::string Sorted = ReadFileText(DataDir + "all_types_sorted.px");
	const std::string Header = Sorted.substr(0, Sorted.find("\nS\t") + 1);
	EXPECT_EQ(ReadFileText(Out), "# vexor --sortpx empty.px --output out.px\n" +
	  Header.substr(Header.find('\n') + 1));
}

TEST(PXFile, WriteHitUsesTheHalvedTargetIndexUnderRev)
{
	ArgvGuard Argv("vexor");
	OptGuard Opts;
	opt_rev = true;
	const std::string Path = ScratchPath("rev.px");
	PXFile PF;
	PF.Open(Path);
	AlnData AD;
	SetView(AD.SA, "q", "ACGT", 0, true);
	SetView(AD.SB, "t", "ACGT", 7, true);
	SetHit(AD, 0, 0, "MMMM", 1.0f);
	PF.WriteHit(AD);
	PF.Close();
	const std::vector<std::string> Lines = vxtest::SplitLines(ReadFileText(Path));
	ASSERT_EQ(Lines.size(), 9u);
	EXPECT_EQ(Lines[8], "H\t3\t4\t100.0\t+\t0\t0\t4M\tq\tt");
}

class PXFileDeathTest : public testing::Test
{
};

struct BadCase
{
	const char *Name;
	std::string Text;
	std::string Message;
};

TEST_F(PXFileDeathTest, DamagedLinesNameTheLine)
{
	const BadCase Cases[] =
	{
		{ "short", "# c\nS\t0\t5\n", "line 2: not enough fields" },
		{ "empty_line", "S\t0\t5\t*\t*\t*\t*\t*\ts\t*\n\nS\t0\t5\t*\t*\t*\t*\t*\ts\t*\n",
		  "line 2: not enough fields" },
		// The buffer's zero byte ends the last line, so a short one is read safely.
		{ "short_last_line", "S\t0\t5\t*\t*\t*\t*\t*\ts\t*\nS\t0", "line 2: not enough fields" },
		{ "two_char_type", "#\n#\nSS\t0\t5\t*\t*\t*\t*\t*\ts\t*\n", "line 3: type 'SS'" },
		{ "empty_type", "\t0\t5\t*\t*\t*\t*\t*\ts\t*\n", "line 1: type ''" },
		{ "empty_strand", "H\t0\t5\t9.0\t\t0\t0\t5M\ts\tt\n", "line 1: strand ''" },
		{ "long_strand", "H\t0\t5\t9.0\t+-\t0\t0\t5M\ts\tt\n", "line 1: strand '+-'" },
		{ "cluster_too_big", "S\t4294967296\t5\t*\t*\t*\t*\t*\ts\t*\n",
		  "line 1: cluster number '4294967296'" },
		{ "start_too_big", "H\t0\t5\t9.0\t+\t2147483648\t0\t5M\ts\tt\n",
		  "line 1: query start '2147483648'" },
	};
	for (const BadCase &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = ScratchPath(std::string("bad_") + c.Name + ".px");
		WriteFileText(Path, c.Text);
		EXPECT_EXIT({ PXFile PF; PF.FromFile(Path); }, ExitedWithCode(1),
		  FatalMessage("Error in '" + Path + "', line " + c.Message.substr(5)));
	}
}

// Before dying the reader logs the line with its cut points and the fields so far.
TEST_F(PXFileDeathTest, DamagedLineIsLogged)
{
	const std::string Path = ScratchPath("dump.px");
	WriteFileText(Path, "S\t0\t5\n");
	EXPECT_EXIT({ vxtest::LogToStderr(); PXFile PF; PF.FromFile(Path); }, ExitedWithCode(1),
	  HasSubstr("\nLine=<0>S<1> 0<2> 5\nFields:\n[0]='S'\n[1]='0'\n"));
}

TEST_F(PXFileDeathTest, MissingFile)
{
	const std::string Path = ScratchPath("nosuch.px");
	EXPECT_EXIT({ PXFile PF; PF.FromFile(Path); }, ExitedWithCode(1),
	  FatalMessage("Cannot open " + Path + ", errno=2 No such file or directory"));
}

TEST_F(PXFileDeathTest, WholeFileWriterRefusesUnknownTypes)
{
	const std::string In = ScratchPath("x_type.px");
	const std::string Out = ScratchPath("x_type_out.px");
	WriteFileText(In, "S\t0\t5\t*\t*\t*\t*\t*\ts\t*\nX\t0\t5\t*\t*\t*\t*\t*\tx\t*\n");
	EXPECT_EXIT({ PXFile PF; PF.FromFile(In); PF.ToFile(Out); }, ExitedWithCode(1),
	  FatalMessage("PXFile::ToFile, Invalid rec type 'X'"));
}

TEST_F(PXFileDeathTest, HitRecordInvariants)
{
	const std::string Path = ScratchPath("assert.px");
	EXPECT_EXIT(
	  {
		PXFile PF;
		PF.Open(Path);
		AlnData AD;
		SetView(AD.SA, "q", "ACGT", 0, true);
		SetView(AD.SB, "t", "ACGT", 0, false);
		SetHit(AD, 0, 0, "MMMM", 1.0f);
		PF.WriteHit(AD);
	  }, ExitedWithCode(1), AssertFailure("px", "SB.Nucleo == Nucleo"));
	EXPECT_EXIT(
	  {
		PXFile PF;
		PF.Open(Path);
		AlnData AD;
		SetView(AD.SA, "q", "ACGT", 0, true, true);
		SetView(AD.SB, "t", "ACGT", 0, true);
		SetHit(AD, 0, 0, "MMMM", 1.0f);
		PF.WriteHit(AD);
	  }, ExitedWithCode(1), AssertFailure("px", "!AD.SA.RevComp"));
	EXPECT_EXIT(
	  {
		PXFile PF;
		PF.Open(Path);
		SeqData SA;
		SeqData SB;
		SetView(SA, "q", "ACGT", 0, false);
		SetView(SB, "t", "ACGT", 0, true);
		PF.WriteReject(SA, SB, 0.5, "MMMM");
	  }, ExitedWithCode(1), AssertFailure("px", "SA.Nucleo == SB.Nucleo"));
}

void ChildLeavesAfterDie()
{
	fflush(nullptr);
	_exit(1);
}

// Damaged copies of a good file (bytes changed, inserted or cut, the file truncated):
// each is read and written back in a child of its own, which must either succeed or
// end through the fatal-error path, never crash or read out of bounds.
TEST(PXFile, DamagedFilesNeverCrash)
{
	const std::string Good = ReadFileText(DataDir + "all_types.px");
	const char Alphabet[] = "\t\n\r#*?.-+0123456789MDIHSRNLCDX \x00\xff";
	std::mt19937 Rng(11);
	for (unsigned Trial = 0; Trial < 80; ++Trial)
	{
		const std::string Text = MutateText(Rng, Good, std::string(Alphabet, sizeof(Alphabet) - 1));
		const std::string In = ScratchPath("fuzz_in.px");
		const std::string Out = ScratchPath("fuzz_out.px");
		const std::string Err = ScratchPath("fuzz_err.txt");
		WriteFileText(In, Text);
		fflush(nullptr);
		const pid_t Pid = fork();
		ASSERT_GE(Pid, 0);
		if (Pid == 0)
		{
			if (freopen(Err.c_str(), "wb", stderr) == nullptr)
				_exit(3);
			// Die's exit must not run the parent's exit-time clean-up (the scratch
			// directory is the parent's), so the child leaves before it.
			atexit(ChildLeavesAfterDie);
			opt_quiet = true;
			PXFile PF;
			PF.FromFile(In);
			PF.ToFile(Out);
			PF.Clear();
			_exit(0);
		}
		int Status = 0;
		waitpid(Pid, &Status, 0);
		const std::string ErrText = ReadFileText(Err);
		ASSERT_TRUE(WIFEXITED(Status)) << "trial " << Trial << "\n" << ErrText;
		const int Code = WEXITSTATUS(Status);
		ASSERT_TRUE(Code == 0 || (Code == 1 && ErrText.find("---Fatal error---") != std::string::npos &&
		  ErrText.find("Sanitizer") == std::string::npos))
		  << "trial " << Trial << ", status " << Code << "\n" << ErrText;
	}
}

// One sequence along a record's path, into a string.
std::string Layout(const char *Seq, const char *CPath)
{
	char *Buffer = nullptr;
	size_t Size = 0;
	FILE *f = open_memstream(&Buffer, &Size);
	PathToSeqStr(f, (const byte *) Seq, unsigned(strlen(Seq)), CPath);
	fclose(f);
	std::string s(Buffer, Size);
	free(Buffer);
	return s;
}

TEST(PathToSeqStr, LaysOutTheQueryRow)
{
	struct Case
	{
		const char *Seq;
		const char *CPath;
		const char *Row;
	};
	const Case Cases[] =
	{
		// No alignment: the letters upper-cased.
		{ "acgTn", nullptr, "ACGTN\n" },
		{ "acgTn", "?", "ACGTN\n" },
		{ "acgTn", "*", "ACGTN\n" },
		{ "acgTn", "(5M)", "ACGTN\n" },
		// M upper, D (query letter against a seed gap) lower, I (a seed letter
		// against a query gap) a dash.
		{ "acGTtaC", "2MI5M", "AC-GTTAC\n" },
		{ "ACGTT", "2M2DM", "ACgtT\n" },
		{ "acgt", "I2MDIM", "-ACg-T\n" },
		{ "", "", "\n" },
		{ "", "3I", "---\n" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(std::string(c.Seq) + " " + (c.CPath == nullptr ? "null" : c.CPath));
		EXPECT_EQ(Layout(c.Seq, c.CPath), c.Row);
	}
	PathToSeqStr(nullptr, (const byte *) "ACGT", 4, "4M");
}

// A cluster's rows: the seed unaligned, and each hit laid out with a dash for every
// seed letter it lacks, so rows without D columns have the seed's length.
TEST(PathToSeqStr, ClusterRowsLineUp)
{
	const std::string Seed = Layout("ACGTACGT", "*");
	const std::string Hit1 = Layout("ACTACGT", "2MI5M");
	const std::string Hit2 = Layout("CGTAC", "I5M2I");
	EXPECT_EQ(Seed, "ACGTACGT\n");
	EXPECT_EQ(Hit1, "AC-TACGT\n");
	EXPECT_EQ(Hit2, "-CGTAC--\n");
}

class PathToSeqStrDeathTest : public testing::Test
{
};

// The path is checked against the sequence before anything is written, so a path
// that names more letters than there are never reads past the sequence and never
// expands a huge run.
TEST_F(PathToSeqStrDeathTest, PathMustUseEveryLetter)
{
	struct Case
	{
		const char *Name;
		const char *Seq;
		const char *CPath;
		std::string Message;
	};
	const Case Cases[] =
	{
		{ "bad_letter", "ACGT", "2MX2M", "Invalid state in path X, compressed 2MX2M" },
		{ "too_few", "ACGTA", "3M", "Seq length 5, compressed L 3 3M" },
		{ "too_many", "ACG", "2M2D", "Seq length 3, compressed L 4 2M2D" },
		{ "huge_runs", "ACGTACGTAC", "4294967295M4294967295M",
		  "Seq length 10, compressed L 4294967295 4294967295M4294967295M" },
		{ "count_overflow", "ACGT", "99999999999M",
		  "Invalid compressed path, run count overflow: 99999999999M" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		const std::string Path = ScratchPath(std::string("layout_") + c.Name + ".txt");
		EXPECT_EXIT(
		  {
			FILE *f = fopen(Path.c_str(), "wb");
			PathToSeqStr(f, (const byte *) c.Seq, unsigned(strlen(c.Seq)), c.CPath);
			fclose(f);
		  }, ExitedWithCode(1), FatalMessage(c.Message));
		EXPECT_EQ(ReadFileText(Path), "");
	}
}

} // namespace
