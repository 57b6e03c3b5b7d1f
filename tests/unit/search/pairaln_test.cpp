// The pair alignment entry points: each aligns one pair, hands the alignment to the
// hit output dispatch and returns its accept decision; a pair that does not align
// well enough is a reject record and false.

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "align/alndata.h"
#include "align/evalue.h"
#include "align/global/globalalign.h"
#include "align/hitsink.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/ungapped.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "search/out/hitout.h"
#include "search/out/px.h"
#include "search/searchpair.h"
#include "test_helpers.h"

using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;
using vxtest::SplitLines;

namespace
{

struct TestSeq
{
	std::string Label;
	std::string Letters;
	SeqData SD;

	TestSeq(const std::string &Lab, const std::string &Seq, unsigned Index)
	  : Label(Lab), Letters(Seq)
	{
		SD.Label = Label.c_str();
		SD.Seq = (const byte *) Letters.data();
		SD.L = unsigned(Letters.size());
		SD.Index = Index;
		SD.Nucleo = true;
	}
};

// The first n tab-separated fields of a line, joined by tabs again.
std::string Fields(const std::string &Line, unsigned n)
{
	size_t Pos = 0;
	for (unsigned i = 0; i < n && Pos != std::string::npos; ++i)
	{
		Pos = Line.find('\t', Pos);
		if (Pos != std::string::npos && i + 1 < n)
			++Pos;
	}
	return Line.substr(0, Pos);
}

std::string PathStr(const PathData &P)
{
	return P.Start == nullptr ? std::string() : std::string(P.Start);
}

// Hit outputs in scratch files, no limits, +1/-2 nucleotide scoring, the program-wide
// aligner set up from the options; everything restored afterwards.
class PairAlnTest : public testing::Test
{
protected:
	Restorer R;
	dptest::TestMatrix Nuc;
	dptest::FreshMatrixScope FreshMx;
	float **SavedSubstMx = g_SubstMx;
	AlnParams AP;

	void SetUp() override
	{
		for (bool *b : { &optset_id, &optset_weak_id, &optset_evalue, &optset_weak_evalue,
		  &optset_queryfract, &optset_targetfract, &opt_output_rejects, &opt_twohit,
		  &opt_fastalign, &opt_rev, &g_PXHitRecords })
			R.Save(*b);
		for (double *d : { &opt_id, &opt_evalue, &opt_queryalnfract, &opt_targetalnfract,
		  &opt_xdrop_u, &opt_xdrop_g, &opt_xdrop_ug, &opt_xdrop_nw, &opt_match,
		  &opt_mismatch })
			R.Save(*d);
		for (unsigned *u : { &opt_band, &opt_minhsp, &opt_iddef })
			R.Save(*u);
		for (std::string *s : { &opt_px, &opt_blast6out, &opt_blastout, &opt_fastapairs,
		  &opt_userout, &opt_seedsout, &opt_consout })
		{
			R.Save(*s);
			s->clear();
		}
		optset_id = optset_weak_id = optset_evalue = optset_weak_evalue = false;
		optset_queryfract = optset_targetfract = false;
		opt_queryalnfract = opt_targetalnfract = 0;
		opt_output_rejects = true;
		opt_twohit = false;
		opt_rev = false;
		g_PXHitRecords = true;
		opt_iddef = 0;
		opt_evalue = 10;
		opt_band = 16;
		opt_minhsp = 32;
		opt_xdrop_u = 16;
		opt_xdrop_g = 32;
		opt_xdrop_ug = 16;
		opt_xdrop_nw = 16;
		opt_id = 0;
		opt_match = 1;
		opt_mismatch = -2;

		Nuc.SetNucleo(1, -2);
		dptest::PenaltySets[0].Apply(AP);
		AP.SubstMx = Nuc.Rows;
		AP.Nucleo = true;
		AP.NucleoSet = true;
		InitEvalue(1000, true);

		opt_px = ScratchPath("pair.px");
		opt_blast6out = ScratchPath("pair.b6");
		OpenOutputFiles();
	}

	void TearDown() override
	{
		CloseOutputFiles();
		ResetGlobalAln();
		g_SubstMx = SavedSubstMx;
	}

	// The program-wide aligner with its finder, scoring +1/-2.
	void SetUpGlobalAligner()
	{
		opt_fastalign = true;
		ResetGlobalAln();
		if (g_SubstMx == nullptr)
			g_SubstMx = Nuc.Rows;
		InitGlobalAln(true);
		g_GlobalAP.SubstMx = Nuc.Rows;
	}

	// The records and lines written so far (the outputs are closed).
	std::vector<std::string> PXRecords()
	{
		CloseOutputFiles();
		std::vector<std::string> Lines = SplitLines(ReadFileText(opt_px));
		EXPECT_GE(Lines.size(), 8u);
		Lines.erase(Lines.begin(), Lines.begin() + 8);
		return Lines;
	}

	std::vector<std::string> Blast6Lines()
	{
		CloseOutputFiles();
		return SplitLines(ReadFileText(opt_blast6out));
	}
};

// Two 60-letter sequences; the second lacks the first's letter 30.
const std::string S60 = "GCTAAAGACAATTACATAACATACACGTCAGCACGAAACTTGTTGGCCCAGTGTGAATCG";
const std::string S59 = "GCTAAAGACAATTACATAACATACACGTCACACGAAACTTGTTGGCCCAGTGTGAATCG";
const std::string Other = "CTTAAGGGTTAAGTAAGTGTGATGCATACGCCTTTACTTGCTGTGTCCACCCCATCGGAC";

TEST_F(PairAlnTest, GlobalViterbiWritesAWholePairHit)
{
	const TestSeq Q("q", S59, 0);
	const TestSeq T("t", S60, 5);
	AlnData AD;
	EXPECT_TRUE(AlignGlobalViterbiAD(Q.SD, T.SD, AP, AD));
	PathData Ref;
	ViterbiFast(Q.SD.Seq, Q.SD.L, T.SD.Seq, T.SD.L, AP, Ref);
	EXPECT_EQ(PathStr(AD.Path), PathStr(Ref));
	EXPECT_EQ(PathStr(AD.Path), std::string(30, 'M') + "I" + std::string(29, 'M'));
	EXPECT_EQ(AD.HSP.Leni, 59u);
	EXPECT_EQ(AD.HSP.Lenj, 60u);
	EXPECT_EQ(AD.Evalue, FLT_MAX);
	EXPECT_EQ(AD.SB.Index, 5u);

	// Under --evalue a whole-pair hit, which has no E-value, is rejected.
	optset_evalue = true;
	EXPECT_FALSE(AlignGlobalViterbiAD(Q.SD, T.SD, AP, AD));
	const std::vector<std::string> Lines = Blast6Lines();
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Lines[0], "q\tt\t98.3\t60\t0\t1\t1\t59\t1\t60\t*\t*");
	const std::vector<std::string> Recs = PXRecords();
	ASSERT_EQ(Recs.size(), 2u);
	EXPECT_EQ(Recs[0].substr(0, 2), "H\t");
	EXPECT_EQ(Recs[1].substr(0, 2), "R\t");
}

TEST_F(PairAlnTest, GlobalSeededAlignsOrGivesUp)
{
	SetUpGlobalAligner();
	HSPFinder &HF = g_GlobalHF;
	const TestSeq Q("q", S59, 0);
	const TestSeq T("t", S60, 5);
	HF.SetA(Q.SD);
	HF.SetB(T.SD);
	AlnData AD;
	EXPECT_TRUE(AlignGlobalHSPAD(Q.SD, T.SD, g_GlobalAP, g_GlobalAH, HF, AD));
	EXPECT_EQ(PathStr(AD.Path), std::string(30, 'M') + "I" + std::string(29, 'M'));
	EXPECT_EQ(AD.Evalue, FLT_MAX);

	// Unrelated letters: no HSP, the pair is given up and reported as a reject with no
	// identity and no path; the record keeps its cleared values.
	const TestSeq U("u", Other, 9);
	HF.SetB(U.SD);
	EXPECT_FALSE(AlignGlobalHSPAD(Q.SD, U.SD, g_GlobalAP, g_GlobalAH, HF, AD));
	EXPECT_EQ(AD.Path.Start, nullptr);
	EXPECT_EQ(AD.Path.Buffer, nullptr);
	EXPECT_EQ(AD.FractId, -1);
	EXPECT_EQ(AD.RawScore, -1);
	EXPECT_EQ(AD.BitScore, -1);
	EXPECT_EQ(AD.Evalue, -1);
	const std::vector<std::string> Recs = PXRecords();
	ASSERT_EQ(Recs.size(), 2u);
	EXPECT_EQ(Recs[1], "R\t9\t59\t*\t+\t0\t0\t*\tq\tu");
}

// A pair that no alignment takes to --id is rejected before it is aligned, unless an
// output needs its alignment: the reject record of --output_rejects, the weak hit of
// --weak_id. Definition 2 has no such bound. A pair given up without an alignment
// leaves the record cleared (identity -1).
TEST_F(PairAlnTest, GlobalSeededRejectsWithoutAlignmentOnlyWhenNothingNeedsIt)
{
	SetUpGlobalAligner();
	HSPFinder &HF = g_GlobalHF;
	// 120 letters, and a copy with three substitutions: 97.5% identical.
	std::string Letters;
	unsigned x = 12345;
	for (unsigned i = 0; i < 120; ++i)
	{
		x = x*1103515245u + 12345u;
		Letters += "ACGT"[(x >> 16)%4];
	}
	std::string Copy = Letters;
	for (unsigned Pos : { 30u, 70u, 100u })
		Copy[Pos] = (Copy[Pos] == 'A' ? 'C' : 'A');
	const TestSeq Q("q", Letters, 0);
	const TestSeq T("t", Copy, 5);

	struct Case { bool OutputRejects; bool WeakId; unsigned IdDef; bool Aligned;
	  unsigned Records; unsigned Blast6; };
	const Case Cases[] = {
		{ false, false, 0, false, 0, 0 },
		{ false, false, 1, false, 0, 0 },
		{ false, false, 4, false, 0, 0 },
		{ true, false, 0, true, 1, 0 },
		{ false, true, 0, true, 0, 1 },
		{ false, false, 2, true, 0, 0 },
	};
	unsigned n = 0;
	for (const Case &C : Cases)
	{
		SCOPED_TRACE(n);
		CloseOutputFiles();
		opt_px = ScratchPath("bound" + std::to_string(n) + ".px");
		opt_blast6out = ScratchPath("bound" + std::to_string(n) + ".b6");
		++n;
		OpenOutputFiles();
		opt_id = 0.99;
		optset_id = true;
		opt_output_rejects = C.OutputRejects;
		opt_weak_id = 0.9;
		optset_weak_id = C.WeakId;
		opt_iddef = C.IdDef;
		HF.SetA(Q.SD);
		HF.SetB(T.SD);
		AlnData AD;
		EXPECT_FALSE(AlignGlobalHSPAD(Q.SD, T.SD, g_GlobalAP, g_GlobalAH, HF, AD));
		EXPECT_FLOAT_EQ(AD.FractId, C.Aligned ? 0.975f : -1.0f);
		const std::vector<std::string> Lines = Blast6Lines();
		ASSERT_EQ(Lines.size(), C.Blast6);
		if (C.Blast6 > 0)
		{
			EXPECT_EQ(Fields(Lines[0], 3), "q\tt\t97.5");
		}
		const std::vector<std::string> Recs = PXRecords();
		ASSERT_EQ(Recs.size(), C.Records);
		if (C.Records > 0)
		{
			EXPECT_EQ(Fields(Recs[0], 4), "R\t5\t120\t97.5");
		}
	}
}

TEST_F(PairAlnTest, LocalUngappedBestSegmentOrReject)
{
	// The best ungapped segment is ACGTACG at 2 in both.
	const TestSeq Q("q", "TTACGTACGTTT", 0);
	const TestSeq T("t", "GGACGTACGGG", 3);
	AlnData AD;
	EXPECT_TRUE(AlignLocalUngappedAD(Q.SD, T.SD, AP, AD));
	EXPECT_EQ(AD.HSP.Loi, 2u);
	EXPECT_EQ(AD.HSP.Loj, 2u);
	EXPECT_EQ(AD.HSP.Leni, 7u);
	EXPECT_EQ(AD.HSP.Lenj, 7u);
	EXPECT_EQ(AD.RawScore, 7);
	EXPECT_EQ(PathStr(AD.Path), "MMMMMMM");
	EXPECT_EQ(AD.FractId, 1);
	EXPECT_EQ(AD.Evalue, float(GetEvalueUngapped(7, 12)));

	// No positive column anywhere: a reject record and false.
	const TestSeq A("a", "AAAA", 1);
	const TestSeq C("c", "CCCC", 4);
	EXPECT_FALSE(AlignLocalUngappedAD(A.SD, C.SD, AP, AD));
	EXPECT_EQ(AD.Path.Start, nullptr);
	EXPECT_EQ(AD.Evalue, -1);
	const std::vector<std::string> Lines = Blast6Lines();
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Fields(Lines[0], 10), "q\tt\t100.0\t7\t0\t0\t3\t9\t3\t9");
	const std::vector<std::string> Recs = PXRecords();
	ASSERT_EQ(Recs.size(), 2u);
	EXPECT_EQ(Recs[0], "H\t3\t12\t100.0\t+\t2\t2\t7M\tq\tt");
	EXPECT_EQ(Recs[1], "R\t4\t4\t*\t+\t0\t0\t*\ta\tc");
}

// The ungapped HSP aligner judges its HSPs through this dispatch once the outputs are
// open: each accepted HSP is a hit line, and the record keeps the lowest E-value.
class UngappedPairAlnTest : public PairAlnTest
{
protected:
	AlnHeuristics AH;
	HSPFinder HF;
	std::string X1 = "GTGTACGTTGCATGCAGTCA";
	std::string X2 = "TTGACCATGGTACTGAGCTGGTCATGTGCA";
	TestSeq Q{ "q", X1 + std::string(20, 'A') + X2, 0 };
	TestSeq T{ "t", X1 + std::string(20, 'C') + X2, 2 };

	void SetUp() override
	{
		PairAlnTest::SetUp();
		AH.HSPWordLength = 8;
		HF.Init(true, &AH, Nuc.Rows);
		HF.SetA(Q.SD);
		HF.SetB(T.SD);
	}
};

TEST_F(UngappedPairAlnTest, EveryAcceptedHSPIsWritten)
{
	ASSERT_EQ(g_WriteHitHSP, &WriteHitHSP);
	AlnData AD;
	EXPECT_TRUE(UngappedBlastPair(Q.SD, T.SD, AP, 16, HF, AD));
	EXPECT_EQ(AD.HSP.Loi, 40u);
	EXPECT_EQ(AD.HSP.Leni, 30u);
	EXPECT_EQ(AD.RawScore, 30);
	EXPECT_EQ(AD.Evalue, float(GetEvalueUngapped(30, 70)));
	EXPECT_EQ(PathStr(AD.Path), std::string(30, 'M'));
	const std::vector<std::string> Lines = Blast6Lines();
	ASSERT_EQ(Lines.size(), 2u);
	EXPECT_EQ(Fields(Lines[0], 10), "q\tt\t100.0\t20\t0\t0\t1\t20\t1\t20");
	EXPECT_EQ(Fields(Lines[1], 10), "q\tt\t100.0\t30\t0\t0\t41\t70\t41\t70");
}

TEST_F(UngappedPairAlnTest, NoAcceptedHSPLeavesTheRecordCleared)
{
	// Both HSPs are found, and both cover too little of the query.
	opt_queryalnfract = 0.9;
	AlnData AD;
	EXPECT_FALSE(UngappedBlastPair(Q.SD, T.SD, AP, 16, HF, AD));
	EXPECT_EQ(HF.m_UngappedHSPCount, 2u);
	EXPECT_EQ(AD.FractId, -1);
	EXPECT_EQ(AD.RawScore, -1);
	EXPECT_EQ(AD.BitScore, -1);
	EXPECT_EQ(AD.Evalue, -1);
	EXPECT_EQ(AD.Path.Start, nullptr);
	EXPECT_TRUE(Blast6Lines().empty());
	// Each rejected HSP is an R record.
	const std::vector<std::string> Recs = PXRecords();
	ASSERT_EQ(Recs.size(), 2u);
	EXPECT_EQ(Recs[0], "R\t2\t70\t100.0\t+\t0\t0\t20M\tq\tt");
}

} // namespace
