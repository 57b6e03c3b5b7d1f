// The blast6 hit table: lines written from hand-built hit records of both kinds
// against text written by hand, the twelve columns read back to the same values,
// "*" read as not computed, and the damaged-input and internal-fault paths.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "align/alndata.h"
#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/out/blast6.h"
#include "search_test_helpers.h"
#include "seq/orf.h"
#include "test_helpers.h"

using searchtest::OptSave;
using searchtest::U8;
using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

// Six codons on the nucleotide record, read on plus frame 2 (from position 1) and on
// minus frame 1 (from position 17 down to 0).
ORF MakeORF(int Frame, unsigned NucLo, unsigned NucHi)
{
	ORF o;
	o.Frame = Frame;
	o.NucLo = NucLo;
	o.NucHi = NucHi;
	o.AminoL = 6;
	o.NucLength = 18;
	return o;
}

const ORF g_ORFPlus = MakeORF(2, 1, 18);
const ORF g_ORFMinus = MakeORF(-1, 0, 17);

struct HitSpec
{
	const char *QLabel;
	const char *QSeq;
	const char *TLabel;
	const char *TSeq;
	bool Nucleo;
	bool TRevComp;
	const ORF *QORF;
	unsigned Loi, Loj, Leni, Lenj;
	const char *Path;
	float Evalue;
	float BitScore;
};

void Fill(AlnData &AD, const HitSpec &h)
{
	AD.SA.Label = h.QLabel;
	AD.SA.Seq = U8(h.QSeq);
	AD.SA.L = unsigned(strlen(h.QSeq));
	AD.SA.Nucleo = h.Nucleo;
	AD.SA.ORFParent = h.QORF;
	AD.SB.Label = h.TLabel;
	AD.SB.Seq = U8(h.TSeq);
	AD.SB.L = unsigned(strlen(h.TSeq));
	AD.SB.Nucleo = h.Nucleo;
	AD.SB.RevComp = h.TRevComp;
	AD.HSP = searchtest::MakeHSP(h.Loi, h.Loj, h.Leni, h.Lenj);
	const unsigned n = unsigned(strlen(h.Path));
	AD.Path.Alloc(n + 1);
	memcpy(AD.Path.Buffer, h.Path, n + 1);
	AD.Path.Start = AD.Path.Buffer;
	AD.Evalue = h.Evalue;
	AD.BitScore = h.BitScore;
}

std::string WriteToText(const std::vector<HitSpec> &Hits, const std::string &Name)
{
	const std::string FileName = ScratchPath(Name);
	FILE *f = fopen(FileName.c_str(), "w");
	EXPECT_NE(f, nullptr);
	for (const HitSpec &h : Hits)
	{
		AlnData AD;
		Fill(AD, h);
		WriteBlast6(f, AD);
	}
	fclose(f);
	return ReadFileText(FileName);
}

struct Row
{
	HitSpec Hit;
	const char *Line;
};

// Each line was worked out by hand from the letters, the path and the scores.
const Row g_Rows[] =
{
	// Amino acids: V/I and A/S differ, 5 of 7 identical.
	{ { "q_amino", "MKVLATW", "t_amino", "MKILSTW", false, false, nullptr, 0, 0, 7, 7,
	    "MMMMMMM", 1e-10f, 45.5f },
	  "q_amino\tt_amino\t71.4\t7\t2\t0\t1\t7\t1\t7\t1e-10\t45.5\n" },
	// Nucleotides, plus strand: MMDDM over ACgtA / ACA, one gap open, 3 of 5.
	{ { "q_nuc", "GGACGTAC", "t_plus", "TACA", true, false, nullptr, 2, 1, 5, 3,
	    "MMDDM", 0.0023f, 30.2f },
	  "q_nuc\tt_plus\t60.0\t5\t0\t1\t3\t7\t2\t4\t0.0023\t30.2\n" },
	// Minus strand: the target view is the reverse complement of a 10-letter record;
	// its letters 2..5 are positions 8 down to 5 of the record. Lower case matches.
	{ { "q_low", "acgT", "t_minus", "TTACGATTTT", true, true, nullptr, 0, 2, 4, 4,
	    "MMMM", 2e-5f, 28.0f },
	  "q_low\tt_minus\t75.0\t4\t1\t0\t1\t4\t8\t5\t2e-05\t28.0\n" },
	// A global hit: no scores. The leading I opens a gap, and so does the D after M.
	{ { "q_glob", "CATG", "t_glob", "GCAT", true, false, nullptr, 0, 0, 4, 4,
	    "IMMMD", FLT_MAX, FLT_MAX },
	  "q_glob\tt_glob\t60.0\t5\t0\t2\t1\t4\t1\t4\t*\t*\n" },
	// Amino-acid query translated on a plus frame: codons 1..4 of the ORF are the
	// nucleotides 4..15 (0-based).
	{ { "q_orf+", "MKVLAT", "t_orf", "KVIA", false, false, &g_ORFPlus, 1, 0, 4, 4,
	    "MMMM", 5e-8f, 40.0f },
	  "q_orf+\tt_orf\t75.0\t4\t1\t0\t4\t15\t1\t4\t5e-08\t40.0\n" },
	// The same on a minus frame: codon 1 starts at 14, codon 4 ends at 3.
	{ { "q_orf-", "MKVLAT", "t_orf", "KVIA", false, false, &g_ORFMinus, 1, 0, 4, 4,
	    "MMMM", 5e-8f, 40.0f },
	  "q_orf-\tt_orf\t75.0\t4\t1\t0\t14\t3\t1\t4\t5e-08\t40.0\n" },
	// The two score columns are independent.
	{ { "q_mixed", "WWWW", "t_mixed", "WWWW", false, false, nullptr, 0, 0, 4, 4,
	    "MMMM", 3.0f, FLT_MAX },
	  "q_mixed\tt_mixed\t100.0\t4\t0\t0\t1\t4\t1\t4\t3\t*\n" },
};

// Segments shorter than two letters on either side are left out of the table.
const HitSpec g_Skipped[] =
{
	{ "q_one", "ACGT", "t_one", "ACGT", true, false, nullptr, 1, 1, 1, 1, "M", 1.0f, 2.0f },
	{ "q_thin", "ACGT", "t_thin", "ACGT", true, false, nullptr, 0, 0, 2, 1, "MD", 1.0f, 2.0f },
};

// The values of each golden line as read back; the same as written, at the
// precision of the text.
struct RecValues
{
	const char *Q;
	const char *T;
	float PctId;
	unsigned Cols, Mismatches, GapOpens, QLo, QHi, TLo, THi;
	float Evalue, BitScore;
};

const RecValues g_Values[] =
{
	{ "q_amino", "t_amino", 71.4f, 7, 2, 0, 1, 7, 1, 7, 1e-10f, 45.5f },
	{ "q_nuc", "t_plus", 60.0f, 5, 0, 1, 3, 7, 2, 4, 0.0023f, 30.2f },
	{ "q_low", "t_minus", 75.0f, 4, 1, 0, 1, 4, 8, 5, 2e-5f, 28.0f },
	{ "q_glob", "t_glob", 60.0f, 5, 0, 2, 1, 4, 1, 4, FLT_MAX, FLT_MAX },
	{ "q_orf+", "t_orf", 75.0f, 4, 1, 0, 4, 15, 1, 4, 5e-8f, 40.0f },
	{ "q_orf-", "t_orf", 75.0f, 4, 1, 0, 14, 3, 1, 4, 5e-8f, 40.0f },
	{ "q_mixed", "t_mixed", 100.0f, 4, 0, 0, 1, 4, 1, 4, 3.0f, FLT_MAX },
};

std::string GoldenText()
{
	std::string Text;
	for (const Row &r : g_Rows)
		Text += r.Line;
	return Text;
}

void ExpectValues(const Blast6Rec &Rec, const RecValues &v)
{
	SCOPED_TRACE(v.Q);
	EXPECT_EQ(Rec.QueryLabel, v.Q);
	EXPECT_EQ(Rec.TargetLabel, v.T);
	EXPECT_EQ(Rec.PctId, v.PctId);
	EXPECT_EQ(Rec.Cols, v.Cols);
	EXPECT_EQ(Rec.Mismatches, v.Mismatches);
	EXPECT_EQ(Rec.GapOpens, v.GapOpens);
	EXPECT_EQ(Rec.QLo, v.QLo);
	EXPECT_EQ(Rec.QHi, v.QHi);
	EXPECT_EQ(Rec.TLo, v.TLo);
	EXPECT_EQ(Rec.THi, v.THi);
	EXPECT_EQ(Rec.Evalue, v.Evalue);
	EXPECT_EQ(Rec.BitScore, v.BitScore);
}

class Blast6DeathTest : public testing::Test
{
};

} // namespace

TEST(Blast6, LinesFromHitRecordsMatchHandWrittenText)
{
	for (const Row &r : g_Rows)
	{
		SCOPED_TRACE(r.Hit.QLabel);
		EXPECT_EQ(WriteToText({ r.Hit }, "one.b6"), r.Line);
	}
	std::vector<HitSpec> All;
	for (const Row &r : g_Rows)
		All.push_back(r.Hit);
	All.insert(All.begin() + 2, std::begin(g_Skipped), std::end(g_Skipped));
	EXPECT_EQ(WriteToText(All, "all.b6"), GoldenText());
}

TEST(Blast6, NullStreamWritesNothing)
{
	AlnData AD;
	Fill(AD, g_Rows[0].Hit);
	WriteBlast6(nullptr, AD);
	WriteBlast6AR(nullptr, AlignResult(), 1.0f, 1.0f);
}

TEST(Blast6, GoldenLinesReadBackToTheWrittenValues)
{
	OptSave<unsigned> QL(opt_querylen, optset_querylen);
	OptSave<unsigned> TL(opt_targetlen, optset_targetlen);
	OptSave<bool> Quiet(opt_quiet, optset_quiet);
	opt_quiet = true;
	opt_querylen = 500;
	opt_targetlen = 500;

	const std::string FileName = ScratchPath("golden.b6");
	WriteFileText(FileName, GoldenText());
	std::vector<Blast6Rec> Recs;
	Recs.resize(3);
	ReadBlast6(FileName, Recs);
	const size_t n = sizeof(g_Values)/sizeof(g_Values[0]);
	ASSERT_EQ(Recs.size(), n);
	for (size_t i = 0; i < n; ++i)
	{
		ExpectValues(Recs[i], g_Values[i]);
		EXPECT_EQ(Recs[i].QueryLen, 500u);
		EXPECT_EQ(Recs[i].TargetLen, 500u);
	}
}

// "*" is what the writer shows for a value that was not computed: it must read back as
// that, not as 0, or a global hit would pass for the best E-value there is.
TEST(Blast6, StarReadsAsNotComputed)
{
	const struct
	{
		const char *Line;
		float Evalue;
		float BitScore;
	} Cases[] =
	{
		{ "q\tt\t90.0\t10\t1\t0\t1\t10\t1\t10\t*\t*", FLT_MAX, FLT_MAX },
		{ "q\tt\t90.0\t10\t1\t0\t1\t10\t1\t10\t*\t12.5", FLT_MAX, 12.5f },
		{ "q\tt\t90.0\t10\t1\t0\t1\t10\t1\t10\t1e-5\t*", 1e-5f, FLT_MAX },
		{ "q\tt\t90.0\t10\t1\t0\t1\t10\t1\t10\t0\t0", 0.0f, 0.0f },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Line);
		Blast6Rec Rec;
		ParseBlast6Line(c.Line, Rec);
		EXPECT_EQ(Rec.Evalue, c.Evalue);
		EXPECT_EQ(Rec.BitScore, c.BitScore);
	}
}

TEST(Blast6, LengthColumnsAndTheirDefaults)
{
	OptSave<unsigned> QL(opt_querylen, optset_querylen);
	OptSave<unsigned> TL(opt_targetlen, optset_targetlen);
	opt_querylen = 111;
	opt_targetlen = 222;
	const std::string Base = "q\tt\t50.0\t4\t2\t0\t1\t4\t1\t4\t0.5\t9.0";
	const struct
	{
		std::string Line;
		unsigned QueryLen;
		unsigned TargetLen;
	} Cases[] =
	{
		{ Base, 111, 222 },
		{ Base + "\t300", 300, 222 },
		{ Base + "\t300\t400", 300, 400 },
		// A number field that is not a number reads as 0.
		{ Base + "\tx\t400", 0, 400 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Line);
		Blast6Rec Rec;
		ParseBlast6Line(c.Line, Rec);
		EXPECT_EQ(Rec.QueryLen, c.QueryLen);
		EXPECT_EQ(Rec.TargetLen, c.TargetLen);
		EXPECT_EQ(Rec.Cols, 4u);
		EXPECT_EQ(Rec.Evalue, 0.5f);
	}
}

// The walk shared by both writers: a D right after an I (or the reverse) continues a
// gap; a path starting with a gap opens one.
TEST(Blast6, PathCounts)
{
	const struct
	{
		const char *A;
		const char *B;
		const char *Path;
		unsigned Cols, Ids, Mismatches, GapOpens;
	} Cases[] =
	{
		{ "ACGTA", "ACA", "MMDDM", 5, 3, 0, 1 },
		{ "AC", "GAC", "IMM", 3, 2, 0, 1 },
		{ "AGC", "ATC", "MIDM", 4, 2, 0, 1 },
		{ "AGC", "ATC", "MDIM", 4, 2, 0, 1 },
		{ "aBc", "AbC", "MMM", 3, 3, 0, 0 },
		{ "AC", "GT", "MM", 2, 0, 2, 0 },
		{ "A", "A", "", 0, 0, 0, 0 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Path);
		Blast6Counts C;
		GetBlast6Counts(U8(c.A), strlen(c.A), U8(c.B), strlen(c.B), c.Path, C);
		EXPECT_EQ(C.Cols, c.Cols);
		EXPECT_EQ(C.Ids, c.Ids);
		EXPECT_EQ(C.Mismatches, c.Mismatches);
		EXPECT_EQ(C.GapOpens, c.GapOpens);
	}
}

// The threaded-search form: coordinates on the sequences as searched, no skip of short
// segments, "*" for both scores of a global hit.
TEST(Blast6, LinesFromAlignResults)
{
	ObjMgr OM;
	SeqInfo *Q = searchtest::MakeSeq(OM, 0, "query", "MKVLATWHE");
	SeqInfo *T = searchtest::MakeSeq(OM, 7, "target", "PPMKILATWPP");
	SeqInfo *TGap = searchtest::MakeSeq(OM, 8, "target2", "PPMKLATWPP");
	SeqInfo *QG = searchtest::MakeSeq(OM, 1, "gq", "ACGT");
	SeqInfo *TG = searchtest::MakeSeq(OM, 2, "gt", "ACT");

	const std::string FileName = ScratchPath("ar.b6");
	FILE *f = fopen(FileName.c_str(), "w");
	ASSERT_NE(f, nullptr);

	// MKVLATW against target letters 2..8, MKILATW: one mismatch.
	AlignResult *Local = searchtest::MakeLocalHit(OM, Q, T, searchtest::MakeHSP(0, 2, 7, 7),
	  "MMMMMMM");
	WriteBlast6AR(f, *Local, 3.5e-12f, 51.3f);
	// MKVLATW against MK-LATW: the V faces a gap.
	AlignResult *Gapped = searchtest::MakeLocalHit(OM, Q, TGap,
	  searchtest::MakeHSP(0, 2, 7, 6), "MMDMMMM");
	WriteBlast6AR(f, *Gapped, 0.25f, 20.0f);
	// One column, A against A.
	AlignResult *One = searchtest::MakeLocalHit(OM, Q, T, searchtest::MakeHSP(4, 6, 1, 1), "M");
	WriteBlast6AR(f, *One, 9.0f, 3.0f);
	AlignResult *Global = searchtest::MakeGlobalHit(OM, QG, TG, "MMDM");
	WriteBlast6AR(f, *Global, FLT_MAX, 0.0f);
	fclose(f);

	EXPECT_EQ(ReadFileText(FileName),
	  "query\ttarget\t85.7\t7\t1\t0\t1\t7\t3\t9\t3.5e-12\t51.3\n"
	  "query\ttarget2\t85.7\t7\t0\t1\t1\t7\t3\t8\t0.25\t20.0\n"
	  "query\ttarget\t100.0\t1\t0\t0\t5\t5\t7\t7\t9\t3.0\n"
	  "gq\tgt\t75.0\t4\t0\t1\t1\t4\t1\t3\t*\t*\n");

	for (AlignResult *AR : { Local, Gapped, One, Global })
		AR->Down();
	for (SeqInfo *SI : { Q, T, TGap, QG, TG })
		SI->Down();
	EXPECT_EQ(OM.GetBusyCount(OT_AlignResult), 0u);
	EXPECT_EQ(OM.GetBusyCount(OT_SeqInfo), 0u);
	EXPECT_EQ(OM.GetBusyCount(OT_PathInfo), 0u);
}

TEST_F(Blast6DeathTest, ShortRecordsAreFatal)
{
	EXPECT_EXIT({ Blast6Rec R; ParseBlast6Line("q\tt\t90\t1\t2\t3\t4\t5\t6\t7\t8", R); },
	  ExitedWithCode(1),
	  FatalMessage("Invalid blast6 record, 11 fields: 'q\tt\t90\t1\t2\t3\t4\t5\t6\t7\t8'"));
	// A trailing TAB does not make an empty twelfth field.
	EXPECT_EXIT({ Blast6Rec R; ParseBlast6Line("q\tt\t90\t1\t2\t3\t4\t5\t6\t7\t8\t", R); },
	  ExitedWithCode(1), FatalMessage(
	    "Invalid blast6 record, 11 fields: 'q\tt\t90\t1\t2\t3\t4\t5\t6\t7\t8\t'"));
}

// The reader does not skip blank lines: an empty line has no field. The message names
// the file and the line.
TEST_F(Blast6DeathTest, EmptyLineInAFileIsFatal)
{
	const std::string FileName = ScratchPath("blank.b6");
	WriteFileText(FileName, std::string(g_Rows[0].Line) + "\n" + g_Rows[1].Line);
	EXPECT_EXIT({ std::vector<Blast6Rec> R; ReadBlast6(FileName, R); }, ExitedWithCode(1),
	  FatalMessage("Invalid blast6 record, 0 fields: '' (" + FileName + ", line 2)"));
}

// Progress before lines 0, 10000, ... and a closing count, with at most 32 characters
// of the file name.
TEST_F(Blast6DeathTest, ReaderProgress)
{
	const std::string FileName = ScratchPath("progress_of_the_blast6_reader.b6");
	std::string Text;
	for (unsigned i = 0; i < 10001; ++i)
		Text += g_Rows[0].Line;
	WriteFileText(FileName, Text);
	const std::string Head = "Reading " + FileName.substr(0, 32) + " (";
	ASSERT_GT(FileName.size(), 32u);
	EXPECT_EXIT(
	  {
		opt_quiet = false;
		std::vector<Blast6Rec> R;
		ReadBlast6(FileName, R);
		fflush(stderr);
		exit(R.size() == 10001 ? 0 : 2);
	  }, ExitedWithCode(0), vxtest::Satisfies([&](const std::string &Err)
	  {
		const size_t a = Err.find(Head + "0)");
		const size_t b = Err.find(Head + "10000)");
		const size_t c = Err.find(Head + "10001)");
		return a != std::string::npos && b != std::string::npos && c != std::string::npos &&
		  a < b && b < c && Err.find('\r', a) < b && Err.find('\r', b) < c &&
		  Err.find('\n', c) != std::string::npos &&
		  vxtest::CountOccurrences(Err, Head) == 3;
	  }, "three progress lines of the reader"));
}

TEST_F(Blast6DeathTest, MissingFile)
{
	const std::string FileName = ScratchPath("nosuch.b6");
	EXPECT_EXIT({ std::vector<Blast6Rec> R; ReadBlast6(FileName, R); }, ExitedWithCode(1),
	  FatalMessage("Cannot open " + FileName + ", errno=2 No such file or directory"));
}

// Hit records that the single-threaded roads never make.
TEST_F(Blast6DeathTest, InternalFaults)
{
	ORF TargetORF = MakeORF(1, 0, 17);
	const struct
	{
		const char *Name;
		HitSpec Hit;
		bool SBNucleo;
		bool SARevComp;
		const ORF *TORF;
		const char *Assertion;
	} Cases[] =
	{
		{ "alphabets differ", g_Rows[1].Hit, false, false, nullptr, "AD.SB.Nucleo == Nucleo" },
		{ "target is an ORF", g_Rows[0].Hit, false, false, &TargetORF, "AD.SB.ORFParent == 0" },
		{ "query reversed", g_Rows[1].Hit, true, true, nullptr, "!AD.SA.RevComp" },
		{ "bad path letter", { "q", "ACGT", "t", "ACGT", true, false, nullptr, 0, 0, 4, 4,
		    "MMXM", 1.0f, 1.0f }, true, false, nullptr, "false" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_EXIT(
		  {
			AlnData AD;
			Fill(AD, c.Hit);
			AD.SB.Nucleo = c.SBNucleo;
			AD.SA.RevComp = c.SARevComp;
			AD.SB.ORFParent = c.TORF;
			WriteBlast6(stdout, AD);
		  }, ExitedWithCode(1), AssertFailure("blast6", c.Assertion));
	}
}
