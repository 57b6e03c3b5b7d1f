// The hit output dispatch: the accept, weak and coverage options on one hit, the order
// in which the outputs are written, the fillers (strand, alphabet and ORF link kept),
// the opening and closing of the outputs, and the cluster-record forwarders.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "align/evalue.h"
#include "align/hitsink.h"
#include "align/identity/identity.h"
#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/out/blastout.h"
#include "search/out/cons.h"
#include "search/out/hitout.h"
#include "search/out/px.h"
#include "search/out/userout.h"
#include "seq/orf.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;
using vxtest::SplitLines;

namespace
{

// A sequence view over letters held by the object.
struct TestSeq
{
	std::string Label;
	std::string Letters;
	SeqData SD;

	TestSeq(const std::string &Lab, const std::string &Seq, bool Nucleo,
	  unsigned Index = 0, bool RevComp = false)
	  : Label(Lab), Letters(Seq)
	{
		SD.Label = Label.c_str();
		SD.Seq = (const byte *) Letters.data();
		SD.L = unsigned(Letters.size());
		SD.Index = Index;
		SD.Nucleo = Nucleo;
		SD.RevComp = RevComp;
	}
};

std::string PathStr(const AlnData &AD)
{
	return AD.Path.Start == nullptr ? std::string("(null)") : std::string(AD.Path.Start);
}

// Every option the dispatch reads, cleared for the test (as if none was given) and
// restored afterwards; the outputs are closed at the end either way.
class HitOutTest : public testing::Test
{
protected:
	Restorer R;

	void SetUp() override
	{
		R.Save(opt_id); R.Save(optset_id);
		R.Save(opt_weak_id); R.Save(optset_weak_id);
		R.Save(opt_evalue); R.Save(optset_evalue);
		R.Save(opt_weak_evalue); R.Save(optset_weak_evalue);
		R.Save(opt_queryalnfract); R.Save(optset_queryalnfract);
		R.Save(opt_targetalnfract); R.Save(optset_targetalnfract);
		R.Save(opt_queryfract); R.Save(optset_queryfract);
		R.Save(opt_targetfract); R.Save(optset_targetfract);
		R.Save(opt_output_rejects);
		R.Save(opt_px); R.Save(opt_blastout); R.Save(opt_blast6out);
		R.Save(opt_fastapairs); R.Save(opt_userout); R.Save(opt_userfields);
		R.Save(opt_seedsout); R.Save(opt_consout);
		R.Save(opt_rowlen); R.Save(opt_iddef); R.Save(opt_rev);
		R.Save(opt_flushpx);
		R.Save(g_PXHitRecords);
		R.Save(g_UserFieldCount); R.Save(g_UserFieldIndexes);
		g_UserFieldIndexes = nullptr;
		g_UserFieldCount = 0;

		ClearLimits();
		opt_output_rejects = false;
		opt_px.clear(); opt_blastout.clear(); opt_blast6out.clear();
		opt_fastapairs.clear(); opt_userout.clear(); opt_userfields.clear();
		opt_seedsout.clear(); opt_consout.clear();
		opt_rowlen = 64;
		opt_iddef = 0;
		opt_rev = false;
		opt_flushpx = false;
		g_PXHitRecords = true;
		ResetBlastOutLabels();
		InitEvalue(1000, true);
	}

	void TearDown() override
	{
		CloseOutputFiles();
		myfree(g_UserFieldIndexes);
		g_UserFieldIndexes = nullptr;
		ResetBlastOutLabels();
	}

	static void ClearLimits()
	{
		opt_id = opt_weak_id = opt_evalue = opt_weak_evalue = 0;
		optset_id = optset_weak_id = optset_evalue = optset_weak_evalue = false;
		opt_queryalnfract = opt_targetalnfract = opt_queryfract = opt_targetfract = 0;
		optset_queryalnfract = optset_targetalnfract = false;
		optset_queryfract = optset_targetfract = false;
	}
};

// ---- The accept test ----

// A limit below 0 is not given.
struct AcceptCase
{
	const char *Why;
	double Id, WeakId, Evalue, WeakEvalue;
	double QueryAlnFract, TargetAlnFract, QueryFract, TargetFract;
	bool OutputRejects;
	bool PXHitRecords;
	bool NoPath;
	float HitEvalue;
	// Expected: the result, the hit lines written, the H and R records.
	bool Accept, Written, HRec, RRec;
};

const double N = -1;
const float E = 0.25f;

// The hit: query of 20, target of 25, segment of 10 in each, path 4M 2D 4M 2I (8 M
// columns): query HSP fraction 0.5, target HSP fraction 0.4, query M fraction 0.4,
// target M fraction 0.32; identity 0.75. All limits compare strictly, so a limit
// equal to the measured value passes.
const AcceptCase AcceptCases[] =
{
	{ "no limits", N, N, N, N, 0, 0, N, N, false, true, false, E, true, true, true, false },
	{ "--id equal to the identity", 0.75, N, N, N, 0, 0, N, N, false, true, false, E, true, true, true, false },
	{ "--id above the identity", 0.8, N, N, N, 0, 0, N, N, false, true, false, E, false, false, false, false },
	{ "--id reject with --output_rejects", 0.8, N, N, N, 0, 0, N, N, true, true, false, E, false, false, false, true },
	{ "weak by --weak_id", 0.8, 0.7, N, N, 0, 0, N, N, false, true, false, E, false, true, false, false },
	{ "weak hit with --output_rejects", 0.8, 0.7, N, N, 0, 0, N, N, true, true, false, E, false, true, false, true },
	{ "--weak_id above the identity too", 0.8, 0.76, N, N, 0, 0, N, N, false, true, false, E, false, false, false, false },
	{ "--weak_id without --id is not tested", N, 0.9, 0.125, N, 0, 0, N, N, false, true, false, E, false, true, false, false },
	{ "--id passes, --evalue fails, --weak_id given", 0.7, 0.9, 0.125, N, 0, 0, N, N, false, true, false, E, false, true, false, false },
	{ "--evalue equal to the E-value", N, N, 0.25, N, 0, 0, N, N, false, true, false, E, true, true, true, false },
	{ "--evalue below the E-value", N, N, 0.125, N, 0, 0, N, N, false, true, false, E, false, false, false, false },
	{ "weak by --weak_evalue", N, N, 0.125, 0.5, 0, 0, N, N, false, true, false, E, false, true, false, false },
	{ "--weak_evalue below the E-value too", N, N, 0.125, 0.2, 0, 0, N, N, false, true, false, E, false, false, false, false },
	{ "a global hit has no E-value", N, N, 10, N, 0, 0, N, N, false, true, false, FLT_MAX, false, false, false, false },
	{ "--queryalnfract equal", N, N, N, N, 0.5, 0, N, N, false, true, false, E, true, true, true, false },
	{ "--queryalnfract above, weak cleared", 0.8, 0.5, N, N, 0.6, 0, N, N, false, true, false, E, false, false, false, false },
	{ "--targetalnfract equal", N, N, N, N, 0, 0.4, N, N, false, true, false, E, true, true, true, false },
	{ "--targetalnfract above", N, N, N, N, 0, 0.45, N, N, false, true, false, E, false, false, false, false },
	{ "--queryfract equal", N, N, N, N, 0, 0, 0.4, N, false, true, false, E, true, true, true, false },
	{ "--queryfract above, also after --id passed", 0.5, N, N, N, 0, 0, 0.45, N, false, true, false, E, false, false, false, false },
	{ "--queryfract above, weak cleared", 0.8, 0.5, N, N, 0, 0, 0.45, N, false, true, false, E, false, false, false, false },
	{ "--targetfract below", N, N, N, N, 0, 0, N, 0.3, false, true, false, E, true, true, true, false },
	{ "--targetfract above", N, N, N, N, 0, 0, N, 0.35, false, true, false, E, false, false, false, false },
	{ "--queryfract 0 given passes", N, N, N, N, 0, 0, 0, N, false, true, false, E, true, true, true, false },
	{ "no path covers nothing", N, N, N, N, 0, 0, N, 0.1, true, true, true, E, false, false, false, true },
	{ "no H record while g_PXHitRecords is false", N, N, N, N, 0, 0, N, N, false, false, false, E, true, true, false, false },
};

void SetLimit(double v, double &Opt, bool &OptSet)
{
	Opt = (v < 0 ? 0 : v);
	OptSet = (v >= 0);
}

unsigned CountPrefix(const std::string &Text, const std::string &Prefix)
{
	unsigned n = 0;
	for (const std::string &Line : SplitLines(Text))
		if (Line.compare(0, Prefix.size(), Prefix) == 0)
			++n;
	return n;
}

TEST_F(HitOutTest, AcceptWeakAndCoverageTable)
{
	const TestSeq Q("q1", "ACGTACGTACGTACGTACGT", true, 0);
	const TestSeq T("t1", "ACGTTTACGTACGTACGTACGTACG", true, 7);
	HSP H;
	H.Loi = 0;
	H.Loj = 0;
	H.Leni = 10;
	H.Lenj = 10;
	H.Score = 5;

	const std::string PX = ScratchPath("accept.px");
	const std::string B6 = ScratchPath("accept.b6");
	const std::string FP = ScratchPath("accept.fa");
	for (const AcceptCase &c : AcceptCases)
	{
		SCOPED_TRACE(c.Why);
		ClearLimits();
		SetLimit(c.Id, opt_id, optset_id);
		SetLimit(c.WeakId, opt_weak_id, optset_weak_id);
		SetLimit(c.Evalue, opt_evalue, optset_evalue);
		SetLimit(c.WeakEvalue, opt_weak_evalue, optset_weak_evalue);
		opt_queryalnfract = c.QueryAlnFract;
		opt_targetalnfract = c.TargetAlnFract;
		SetLimit(c.QueryFract, opt_queryfract, optset_queryfract);
		SetLimit(c.TargetFract, opt_targetfract, optset_targetfract);
		opt_output_rejects = c.OutputRejects;
		g_PXHitRecords = c.PXHitRecords;
		opt_px = PX;
		opt_blast6out = B6;
		opt_fastapairs = FP;
		OpenOutputFiles();

		AlnData AD;
		HSPPathToAD(Q.SD, T.SD, H, "MMMMDDMMMMII", AD);
		AD.FractId = 0.75f;
		AD.Evalue = c.HitEvalue;
		if (c.NoPath)
			AD.Path.Start = nullptr;
		const bool Accept = WriteHit(AD);
		CloseOutputFiles();

		EXPECT_EQ(Accept, c.Accept);
		const std::string B6Text = ReadFileText(B6);
		const std::string FPText = ReadFileText(FP);
		EXPECT_EQ(SplitLines(B6Text).size(), c.Written ? 1u : 0u) << B6Text;
		EXPECT_EQ(FPText.empty(), !c.Written) << FPText;
		const std::string PXText = ReadFileText(PX);
		EXPECT_EQ(CountPrefix(PXText, "H\t"), c.HRec ? 1u : 0u) << PXText;
		EXPECT_EQ(CountPrefix(PXText, "R\t"), c.RRec ? 1u : 0u) << PXText;
	}
}

// An identity equal to the limit passes although the float identity and the double
// limit differ in their last bits (57/60 is below 0.95 in double precision).
TEST_F(HitOutTest, IdentityEqualToLimitPasses)
{
	const TestSeq Q("q1", "ACGTACGTACGTACGTACGT", true, 0);
	const TestSeq T("t1", "ACGTACGTACGTACGTACGT", true, 7);
	struct Case
	{
		unsigned Ids;
		unsigned Cols;
		double Id;
		double WeakId;
		bool Accept;
	};
	const Case Cases[] =
	{
		{ 57, 60, 0.95, -1, true },
		{ 56, 60, 0.95, -1, false },
		{ 97, 100, 0.97, -1, true },
		{ 1, 3, 1.0/3.0, -1, true },
		{ 56, 60, 0.95, 56.0/60.0, false },
	};
	EXPECT_LT(double(57.0f/60.0f), 0.95);
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(std::to_string(c.Ids) + "/" + std::to_string(c.Cols));
		ClearLimits();
		SetLimit(c.Id, opt_id, optset_id);
		SetLimit(c.WeakId, opt_weak_id, optset_weak_id);
		AlnData AD;
		PathToAD(Q.SD, T.SD, "MMMMMMMMMMMMMMMMMMMM", AD);
		AD.FractId = float(c.Ids)/float(c.Cols);
		EXPECT_EQ(WriteHit(AD), c.Accept);
	}
}

// The records of one accepted and one rejected hit, field by field.
TEST_F(HitOutTest, ClusterRecordsOfHitAndReject)
{
	const TestSeq Q("q1", "ACGTACGTAC", true, 0);
	const TestSeq T("t1", "ACGTTCGTAC", true, 3);
	opt_px = ScratchPath("records.px");
	opt_output_rejects = true;
	OpenOutputFiles();
	AlnData AD;
	EXPECT_TRUE(WriteHitPath(Q.SD, T.SD, "MMMMMMMMMM", AD));
	opt_id = 0.95;
	optset_id = true;
	EXPECT_FALSE(WriteHitPath(Q.SD, T.SD, "MMMMMMMMMM", AD));
	CloseOutputFiles();
	const std::vector<std::string> Lines = SplitLines(ReadFileText(opt_px));
	ASSERT_EQ(Lines.size(), 10u);
	EXPECT_EQ(Lines[8], "H\t3\t10\t90.0\t+\t0\t0\t10M\tq1\tt1");
	EXPECT_EQ(Lines[9], "R\t3\t10\t90.0\t+\t0\t0\t10M\tq1\tt1");
}

// A rejected hit with --output_rejects but no --px file writes nothing anywhere.
TEST_F(HitOutTest, RejectWithoutPXWritesNothing)
{
	const TestSeq Q("q1", "ACGTACGTAC", true, 0);
	const TestSeq T("t1", "ACGTTCGTAC", true, 3);
	opt_output_rejects = true;
	opt_id = 0.95;
	optset_id = true;
	opt_blast6out = ScratchPath("nopx.b6");
	OpenOutputFiles();
	AlnData AD;
	EXPECT_FALSE(WriteHitPath(Q.SD, T.SD, "MMMMMMMMMM", AD));
	OutputReject(Q.SD, T.SD, AD);
	CloseOutputFiles();
	EXPECT_EQ(ReadFileText(opt_blast6out), "");
	EXPECT_EQ(g_PXOut.m_File, nullptr);
}

// ---- Order of the outputs and the strand of both views ----

// All four hit streams on one file: the lines show up in the order blastout,
// blast6out, fastapairs, userout. Texts written by hand.
struct OrderCase
{
	const char *Why;
	bool RevComp;
	const char *Expected;
};

const OrderCase OrderCases[] =
{
	{ "plus strand", false,
	  "\n"
	  "Query     10nt >q1\n"
	  "Target    10nt >t1\n"
	  "\n"
	  " 1 + ACGTACGTAC 10\n"
	  "     |||| |||||\n"
	  " 1 + ACGTTCGTAC 10\n"
	  "\n"
	  "10 cols, 9 ids (90.0%), 1 diffs (10.0%), 0 gaps (0.0%)\n"
	  "q1\tt1\t90.0\t10\t1\t0\t1\t10\t1\t10\t*\t*\n"
	  ">q1\nACGTACGTAC\n>t1+\nACGTTCGTAC\n\n"
	  "q1\tt1\t+\n" },
	// The target view is the reverse complement: the report counts down on the
	// target's own strand, blast6 gives its coordinates in descending order, the pair
	// heading and the user field show "-".
	{ "minus strand", true,
	  "\n"
	  "Query     10nt >q1\n"
	  "Target    10nt >t1\n"
	  "\n"
	  " 1 + ACGTACGTAC 10\n"
	  "     |||| |||||\n"
	  "10 - ACGTTCGTAC 1\n"
	  "\n"
	  "10 cols, 9 ids (90.0%), 1 diffs (10.0%), 0 gaps (0.0%)\n"
	  "q1\tt1\t90.0\t10\t1\t0\t1\t10\t10\t1\t*\t*\n"
	  ">q1\nACGTACGTAC\n>t1-\nACGTTCGTAC\n\n"
	  "q1\tt1\t-\n" },
};

TEST_F(HitOutTest, OutputsInFixedOrderAndStrandKept)
{
	for (const OrderCase &c : OrderCases)
	{
		SCOPED_TRACE(c.Why);
		ResetBlastOutLabels();
		const TestSeq Q("q1", "ACGTACGTAC", true, 0);
		const TestSeq T("t1", "ACGTTCGTAC", true, 0, c.RevComp);
		ParseUserFields("query+target+strand");
		const std::string Path = ScratchPath("order.txt");
		FILE *f = CreateStdioFile(Path);
		g_fBlastOut = g_fBlast6Out = g_fFastaPairs = g_fUserOut = f;

		AlnData AD;
		PathToAD(Q.SD, T.SD, "MMMMMMMMMM", AD);
		// The identity note has a text of its own; without it the report has no Id line.
		AD.Note[0] = 0;
		const bool Accept = WriteHit(AD);

		g_fBlastOut = g_fBlast6Out = g_fFastaPairs = g_fUserOut = nullptr;
		CloseStdioFile(f);
		EXPECT_TRUE(Accept);
		EXPECT_EQ(ReadFileText(Path), c.Expected);
	}
}

// ---- Fillers ----

// Every filler keeps the strand, the alphabet and the ORF link
// of both views (a reset would make a minus-strand nucleotide hit read as a plus-
// strand amino-acid one).
TEST_F(HitOutTest, FillersKeepStrandAlphabetAndORFLink)
{
	ORF Parent;
	Parent.Frame = -2;
	struct ViewCase
	{
		const char *Why;
		bool QNucleo, TNucleo, TRevComp;
		const ORF *QORF;
	};
	const ViewCase Views[] =
	{
		{ "nucleotide plus", true, true, false, nullptr },
		{ "nucleotide minus", true, true, true, nullptr },
		{ "amino acid", false, false, false, nullptr },
		{ "translated query", false, false, false, &Parent },
	};
	for (const ViewCase &v : Views)
	{
		TestSeq Q("q", "ACGTACGT", v.QNucleo, 4);
		TestSeq T("t", "ACGTACGT", v.TNucleo, 9, v.TRevComp);
		Q.SD.ORFParent = v.QORF;
		HSP H;
		H.Loi = 1;
		H.Loj = 2;
		H.Leni = 4;
		H.Lenj = 4;
		H.Score = 4;
		for (int Filler = 0; Filler < 3; ++Filler)
		{
			SCOPED_TRACE(std::string(v.Why) + " filler " + std::to_string(Filler));
			AlnData AD;
			// Whatever the record showed before is replaced.
			AD.SA.RevComp = true;
			AD.SB.Nucleo = !v.TNucleo;
			AD.SB.ORFParent = &Parent;
			if (Filler == 0)
				HSPToAD(Q.SD, T.SD, H, AD);
			else if (Filler == 1)
				PathToAD(Q.SD, T.SD, "MMMMMMMM", AD);
			else
				HSPPathToAD(Q.SD, T.SD, H, "MMMM", AD);
			EXPECT_EQ(AD.SA.Nucleo, v.QNucleo);
			EXPECT_EQ(AD.SB.Nucleo, v.TNucleo);
			EXPECT_FALSE(AD.SA.RevComp);
			EXPECT_EQ(AD.SB.RevComp, v.TRevComp);
			EXPECT_EQ(AD.SA.ORFParent, v.QORF);
			EXPECT_EQ(AD.SB.ORFParent, nullptr);
			EXPECT_EQ(AD.SA.Index, 4u);
			EXPECT_EQ(AD.SB.Index, 9u);
			EXPECT_EQ(AD.SA.Label, Q.SD.Label);
			EXPECT_EQ(AD.SB.Seq, T.SD.Seq);
			EXPECT_EQ(AD.SA.L, 8u);
			EXPECT_EQ(AD.SB.SeqBuffer, nullptr);
		}
	}
}

TEST_F(HitOutTest, FillerSegmentsPathsAndScores)
{
	// Query ACGTTGCA, target gACGaTGCAt: the segment 0..7 against 1..8 has one
	// mismatch.
	const TestSeq Q("q", "ACGTTGCA", true, 0);
	const TestSeq T("t", "gACGaTGCAt", true, 1);
	HSP H;
	H.Loi = 0;
	H.Loj = 1;
	H.Leni = 8;
	H.Lenj = 8;
	H.Score = 5;
	H.User = 77;

	AlnData AD;
	HSPToAD(Q.SD, T.SD, H, AD);
	EXPECT_EQ(PathStr(AD), "MMMMMMMM");
	EXPECT_EQ(AD.HSP.Loj, 1u);
	EXPECT_EQ(AD.HSP.User, 77u);
	EXPECT_FLOAT_EQ(AD.FractId, 7.0f/8.0f);
	EXPECT_STREQ(AD.Note, "");
	EXPECT_EQ(AD.RawScore, 5.0f);
	EXPECT_EQ(AD.BitScore, float(GetBitScoreUngapped(5)));
	EXPECT_EQ(AD.Evalue, float(GetEvalueUngapped(5, 8)));
	EXPECT_NE(AD.Evalue, float(GetEvalueGapped(5, 8)));

	HSPPathToAD(Q.SD, T.SD, H, "MMMMMMMM", AD);
	EXPECT_EQ(AD.BitScore, float(GetBitScoreGapped(5)));
	EXPECT_EQ(AD.Evalue, float(GetEvalueGapped(5, 8)));
	EXPECT_STREQ(AD.Note, "");

	// A whole-pair path: the segment is both whole sequences, no scores, and the
	// identity comes with its note.
	PathToAD(Q.SD, T.SD, "IMMMMMMMMI", AD);
	EXPECT_EQ(PathStr(AD), "IMMMMMMMMI");
	EXPECT_EQ(AD.HSP.Loi, 0u);
	EXPECT_EQ(AD.HSP.Loj, 0u);
	EXPECT_EQ(AD.HSP.Leni, 8u);
	EXPECT_EQ(AD.HSP.Lenj, 10u);
	EXPECT_EQ(AD.RawScore, FLT_MAX);
	EXPECT_EQ(AD.BitScore, FLT_MAX);
	EXPECT_EQ(AD.Evalue, FLT_MAX);
	char Note[IDENTITY_EXPLANATION_BYTES];
	const double Id = GetFractIdPath(Q.SD.Seq, T.SD.Seq, "IMMMMMMMMI", true, Note);
	EXPECT_EQ(AD.FractId, float(Id));
	EXPECT_STREQ(AD.Note, Note);
	EXPECT_NE(AD.Note[0], 0);
}

// The path buffer grows to the path length + 129 when it is too small, and is reused
// otherwise, also when the new path already lies in it.
TEST_F(HitOutTest, PathBufferGrowsAndIsReused)
{
	const TestSeq Q10("q", std::string(10, 'A'), true, 0);
	const TestSeq Q300("q", std::string(300, 'A'), true, 0);
	AlnData AD;
	PathToAD(Q10.SD, Q10.SD, std::string(10, 'M').c_str(), AD);
	EXPECT_EQ(AD.Path.Bytes, 10u + 129u);
	const char *Buffer = AD.Path.Buffer;
	PathToAD(Q10.SD, Q10.SD, std::string(10, 'M').c_str(), AD);
	EXPECT_EQ(AD.Path.Buffer, Buffer);
	PathToAD(Q300.SD, Q300.SD, std::string(300, 'M').c_str(), AD);
	EXPECT_EQ(AD.Path.Bytes, 300u + 129u);
	EXPECT_EQ(PathStr(AD), std::string(300, 'M'));

	// The hit's own path handed back in: the letters are moved within the buffer.
	std::string Own(300, 'M');
	Own[0] = 'D';
	Own[299] = 'I';
	memcpy(AD.Path.Start, Own.data(), Own.size());
	HSPPathToAD(Q300.SD, Q300.SD, HSP(), AD.Path.Start, AD);
	EXPECT_EQ(PathStr(AD), Own);
	EXPECT_EQ(AD.Path.Bytes, 300u + 129u);
}

// A view that owned its letters gives them up when the record is refilled.
TEST_F(HitOutTest, OwnBuffersOfTheRecordAreFreed)
{
	const TestSeq Q("q", "ACGT", true, 0);
	const TestSeq T("t", "ACGT", true, 1);
	const int64_t Before = GetAllocStats(ALLOC_seq_h).Bytes;
	AlnData AD;
	AD.SA.SeqBuffer = (byte *) myalloc(64, ALLOC_seq_h);
	AD.SA.SeqBufferBytes = 64;
	AD.SB.LabelBuffer = (char *) myalloc(32, ALLOC_seq_h);
	AD.SB.LabelBufferBytes = 32;
	PathToAD(Q.SD, T.SD, "MMMM", AD);
	EXPECT_EQ(GetAllocStats(ALLOC_seq_h).Bytes, Before);
	EXPECT_EQ(AD.SA.SeqBuffer, nullptr);
	EXPECT_EQ(AD.SB.LabelBuffer, nullptr);
	EXPECT_EQ(AD.SA.Seq, Q.SD.Seq);
}

TEST_F(HitOutTest, BrokenInputsFailTheirAssertions)
{
	const TestSeq Q("q", "ACGT", true, 0);
	const TestSeq T("t", "ACGTA", true, 1);
	const TestSeq Empty("e", "", true, 2);
	struct DeathCase
	{
		const char *Expr;
		std::function<void()> Run;
	};
	const DeathCase Cases[] =
	{
		{ "HSP.Leni == HSP.Lenj", [&]() { AlnData AD; HSP H; H.Leni = 3; H.Lenj = 2;
			HSPToAD(Q.SD, T.SD, H, AD); } },
		{ "uint64_t(HSP.Loi) + HSP.Leni <= Query.L", [&]() { AlnData AD; HSP H; H.Loi = 1;
			H.Leni = 4; H.Lenj = 4; HSPToAD(Q.SD, T.SD, H, AD); } },
		{ "uint64_t(HSP.Loj) + HSP.Lenj <= Target.L", [&]() { AlnData AD; HSP H; H.Loj = 2;
			H.Leni = 4; H.Lenj = 4; HSPPathToAD(Q.SD, T.SD, H, "MMMM", AD); } },
		{ "i == LA && j == LB", [&]() { AlnData AD; PathToAD(Q.SD, T.SD, "MMMM", AD); } },
		{ "false", [&]() { AlnData AD; PathToAD(Q.SD, T.SD, "MMMXMI", AD); } },
		{ "i == LA && j == LB", [&]() { CheckPathLengths("MMMMD", 4, 5); } },
		// Letters counted sixteen at a time: a long path one letter off, or with a
		// letter other than M, D and I inside a block of sixteen.
		{ "i == LA && j == LB", [&]() { CheckPathLengths("MMMMMMMMMMMMMMMMMMMMDDI", 22, 22); } },
		{ "false", [&]() { CheckPathLengths("MMMMMMMMMMMMMMMMMMMMDDI", 22, 21) ,
			CheckPathLengths("MMMMMMMMMMXMMMMMMMMMMDDI", 23, 22); } },
		// Past the 255 blocks whose counts are summed together.
		{ "i == LA && j == LB", [&]() { const std::string Long = std::string(4100, 'M') +
			"DI"; CheckPathLengths(Long.c_str(), 4101, 4102); } },
		{ "AD.SA.L > 0", [&]() { AlnData AD; opt_queryalnfract = 0.5;
			PathToAD(Empty.SD, T.SD, "IIIII", AD); WriteHit(AD); } },
		{ "AD.SB.L > 0", [&]() { AlnData AD; opt_targetalnfract = 0.5;
			PathToAD(Q.SD, Empty.SD, "DDDD", AD); WriteHit(AD); } },
	};
	for (const DeathCase &c : Cases)
		EXPECT_EXIT(c.Run(), ExitedWithCode(1), AssertFailure("hitout", c.Expr)) << c.Expr;
}

TEST_F(HitOutTest, LongPathsOfEveryLengthPassTheLengthCheck)
{
	// Lengths around the sixteen-column blocks and the 255 blocks summed together.
	const size_t Lengths[] = { 0, 1, 15, 16, 17, 4079, 4080, 4081, 4095, 4096, 8160, 8161,
	  12000 };
	uint32_t r = 12345;
	for (size_t n : Lengths)
	{
		std::string Path(n, 'M');
		uint64_t i = 0;
		uint64_t j = 0;
		for (size_t k = 0; k < n; ++k)
		{
			r = r*1103515245u + 12345u;
			const unsigned x = (r >> 16) % 3;
			Path[k] = "MDI"[x];
			i += (x != 2);
			j += (x != 1);
		}
		CheckPathLengths(Path.c_str(), unsigned(i), unsigned(j));
		if (n > 0)
		{
			EXPECT_EXIT(CheckPathLengths(Path.c_str(), unsigned(i), unsigned(j + 1)),
			  ExitedWithCode(1), AssertFailure("hitout", "i == LA && j == LB")) << n;
		}
	}
}

// The SSE2 count of M, D and I columns against the plain loop: random paths of those
// letters with now and then another byte, lengths around the 16-column steps and the
// 255 steps whose counts are summed together.
TEST(HitOutPathLetters, SSE2CountsEqualPlain)
{
	if (!VEXOR_X86_KERNELS)
		GTEST_SKIP() << "no x86 kernels in this build";
	std::mt19937 Rng(4519);
	for (unsigned Iter = 0; Iter < 2000; ++Iter)
	{
		const unsigned Drawn = Rng() % (Iter % 50 == 0 ? 20000 : 600);
		const size_t n = (Iter < 100 ? Iter : Drawn);
		const unsigned Offset = Rng() % 16;
		std::string Path(n + Offset, 'M');
		for (char &c : Path)
		{
			const unsigned Draw = Rng();
			c = (Draw % 64 == 0 ? char(Draw >> 8) : "MDI"[(Draw >> 8) % 3]);
		}
		uint64_t Ms = 0, Ds = 0, Is = 0;
		uint64_t PMs = 0, PDs = 0, PIs = 0;
		CountPathLetters_sse2(Path.c_str() + Offset, n, Ms, Ds, Is);
		CountPathLettersPlain(Path.c_str() + Offset, n, PMs, PDs, PIs);
		ASSERT_EQ(Ms, PMs) << "length " << n;
		ASSERT_EQ(Ds, PDs) << "length " << n;
		ASSERT_EQ(Is, PIs) << "length " << n;
	}
}

// ---- Opening and closing ----

TEST_F(HitOutTest, OpenWritesHeadersAndInstallsTheJudge)
{
	opt_blastout = ScratchPath("open.blastout");
	opt_blast6out = ScratchPath("open.b6");
	opt_fastapairs = ScratchPath("open.fa");
	opt_userout = ScratchPath("open.user");
	opt_userfields = "query+target+id";
	opt_px = ScratchPath("open.px");
	OpenOutputFiles();
	EXPECT_NE(g_fBlastOut, nullptr);
	EXPECT_NE(g_fBlast6Out, nullptr);
	EXPECT_NE(g_fFastaPairs, nullptr);
	EXPECT_NE(g_fUserOut, nullptr);
	EXPECT_NE(g_PXOut.m_File, nullptr);
	EXPECT_EQ(g_WriteHitHSP, &WriteHitHSP);
	CloseOutputFiles();
	EXPECT_EQ(g_fBlastOut, nullptr);
	EXPECT_EQ(g_fBlast6Out, nullptr);
	EXPECT_EQ(g_fFastaPairs, nullptr);
	EXPECT_EQ(g_fUserOut, nullptr);
	EXPECT_EQ(g_PXOut.m_File, nullptr);
	EXPECT_EQ(g_WriteHitHSP, &WriteHitHSPCountOnly);

	std::string CmdLine;
	GetCmdLine(CmdLine);
	EXPECT_EQ(ReadFileText(opt_blastout), "# " + CmdLine + "\n# version=5.2." VEXOR_BUILD "\n");
	EXPECT_EQ(ReadFileText(opt_blast6out), "");
	EXPECT_EQ(ReadFileText(opt_fastapairs), "");
	// Three fields: three names and two tabs.
	EXPECT_EQ(ReadFileText(opt_userout), "query\ttarget\tid\n");
	EXPECT_EQ(SplitLines(ReadFileText(opt_px)).size(), 8u);
}

// Which options count as outputs for the "No output file specified" warning.
TEST_F(HitOutTest, WarningWhenNoOutputIsNamed)
{
	struct WarnCase
	{
		const char *Why;
		std::string *Opt;
		bool Warn;
	};
	const WarnCase Cases[] =
	{
		{ "nothing", nullptr, true },
		{ "--consout only", &opt_consout, false },
		{ "--seedsout only", &opt_seedsout, false },
		{ "--blast6out only", &opt_blast6out, false },
	};
	for (const WarnCase &c : Cases)
	{
		SCOPED_TRACE(c.Why);
		opt_consout.clear();
		opt_seedsout.clear();
		opt_blast6out.clear();
		if (c.Opt != nullptr)
			*c.Opt = ScratchPath("warn.out");
		testing::internal::CaptureStderr();
		OpenOutputFiles();
		CloseOutputFiles();
		const std::string Err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(Err.find("WARNING: No output file specified") != std::string::npos,
		  c.Warn) << Err;
	}
}

TEST_F(HitOutTest, UseroutNeedsUserfields)
{
	const std::string Path = ScratchPath("nofields.user");
	const std::string Blast6 = ScratchPath("nofields.b6");
	remove(Path.c_str());
	EXPECT_EXIT({ opt_userout = Path; opt_blast6out = Blast6; OpenOutputFiles(); },
	  ExitedWithCode(1), "Must specify --userfields with --userout");
	EXPECT_FALSE(StdioFileExists(Path));
	// A bad field list fails before the file is created.
	EXPECT_EXIT({ opt_userout = Path; opt_userfields = "query+nosuch"; OpenOutputFiles(); },
	  ExitedWithCode(1), "Invalid user field name 'nosuch'");
	EXPECT_FALSE(StdioFileExists(Path));
}

// ---- Forwarders to the cluster-record file ----

TEST_F(HitOutTest, ForwardersWriteTheirRecordsOnlyWhileOpen)
{
	// Closed: nothing happens.
	OutputNewSeed(0, "s", 10);
	OutputNoHit("n", 7);

	opt_px = ScratchPath("fwd.px");
	OpenOutputFiles();
	OutputNewSeed(0, "s0", 10);
	OutputLibSeed(1, "l1", 12);
	OutputNewCluster(0, 3, 0.975, "s0");
	OutputNewCluster(2, 1, 0, "s2");
	OutputLibCluster(1, 2, 0.5, "l1");
	OutputLibCluster(3, 1, 0, "l3");
	OutputNoHit("n", 7);
	CloseOutputFiles();
	std::vector<std::string> Lines = SplitLines(ReadFileText(opt_px));
	ASSERT_EQ(Lines.size(), 8u + 6u);
	Lines.erase(Lines.begin(), Lines.begin() + 8);
	const std::vector<std::string> Want =
	{
		"S\t0\t10\t*\t*\t*\t*\t*\ts0\t*",
		"L\t1\t12\t*\t*\t*\t*\t*\tl1\t*",
		"C\t0\t3\t97.5\t*\t*\t*\t*\ts0\t*",
		"C\t2\t1\t*\t*\t*\t*\t*\ts2\t*",
		"D\t1\t2\t50.0\t*\t*\t*\t*\tl1\t*",
		"N\t*\t7\t*\t*\t*\t*\t*\tn\t*",
	};
	EXPECT_EQ(Lines, Want);
}

// An accepted hit joins its seed's profile; a weak or rejected one does not.
TEST_F(HitOutTest, OnlyAcceptedHitsReachTheConsensus)
{
	R.Save(opt_maxaccepts);
	R.Save(opt_consalns);
	R.Save(opt_cons_termgaps);
	opt_maxaccepts = 1;
	opt_consalns.clear();
	opt_cons_termgaps = false;
	opt_consout = ScratchPath("accept.cons");
	SeqDB Seeds;
	Seeds.Init(true);
	Seeds.AddSeq("seed", (const byte *) "ACGTACGTAC", 10);
	ConsInit(&Seeds);
	ConsAlloc(0);

	const TestSeq Q("q;size=5;", "ACGTTCGTAC", true, 1);
	const TestSeq T("seed", "ACGTACGTAC", true, 0);
	opt_id = 0.95;
	optset_id = true;
	opt_weak_id = 0.5;
	optset_weak_id = true;
	AlnData AD;
	EXPECT_FALSE(WriteHitPath(Q.SD, T.SD, "MMMMMMMMMM", AD));
	EXPECT_EQ(g_ProfileSizes[0], 1u);
	opt_id = 0.85;
	EXPECT_TRUE(WriteHitPath(Q.SD, T.SD, "MMMMMMMMMM", AD));
	EXPECT_EQ(g_ProfileSizes[0], 6u);
	ConsFree();
}

} // namespace
