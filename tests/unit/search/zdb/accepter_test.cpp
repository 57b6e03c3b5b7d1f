// The accept test (identity, E-value, both), the E-value histogram rows, the search
// statistics (counted by several threads at once, read once), their end-of-run report,
// and the stop rule of a best-first scan.

#include <gtest/gtest.h>

#include <cfloat>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "assert_matcher.h"
#include "runtime/myutils.h"
#include "search/zdb/accepter.h"
#include "search/zdb/scorer.h"
#include "search_test_helpers.h"
#include "test_helpers.h"

using searchtest::MakeHSP;
using searchtest::MakeLocalHit;
using searchtest::MakeSeq;
using searchtest::OptSave;
using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::FatalMessage;
using vxtest::LogCapture;

namespace
{

class AccepterDeathTest : public testing::Test
{
};

// The accept options of one test, restored afterwards.
struct AcceptOpts
{
	OptSave<double> Id{opt_id, optset_id};
	OptSave<double> Evalue{opt_evalue, optset_evalue};
	OptSave<unsigned> IdDef{opt_iddef, optset_iddef};

	AcceptOpts()
	{
		Id.Unset();
		Evalue.Unset();
		opt_iddef = 0;
	}
};

struct StatsSnapshot
{
	uint64_t QuerySeqs, TotalQueryLength, Accepts, Rejects;
	uint32_t Hist[EVALUE_HIST_ROWS];

	StatsSnapshot()
	{
		QuerySeqs = g_SearchStats.QuerySeqs;
		TotalQueryLength = g_SearchStats.TotalQueryLength;
		Accepts = g_SearchStats.Accepts;
		Rejects = g_SearchStats.Rejects;
		for (unsigned b = 0; b < EVALUE_HIST_ROWS; ++b)
			Hist[b] = g_SearchStats.EvalueHist[b];
	}
};

// A query and three targets whose hits were scored by hand (see the scorer test):
// "same" identity 1.0, E 0.653; "gap" identity 1.0 (0.9 by --iddef 1), E 35.8;
// "mis" identity 0.9, E 7.22.
class HitSet
{
public:
	ObjMgr OM;
	SeqInfo *Q = nullptr;
	SeqInfo *T[3] = {};
	AlignResult *Same = nullptr;
	AlignResult *Gap = nullptr;
	AlignResult *Mis = nullptr;

	HitSet()
	{
		Q = MakeSeq(OM, 0, "q", "MKVLATWHEQ");
		T[0] = MakeSeq(OM, 1, "same", "MKVLATWHEQ");
		T[1] = MakeSeq(OM, 2, "gap", "PMKVATWHEQP");
		T[2] = MakeSeq(OM, 3, "mis", "MKILATWHEQ");
		Same = MakeLocalHit(OM, Q, T[0], MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
		Gap = MakeLocalHit(OM, Q, T[1], MakeHSP(0, 1, 10, 9), "MMMDMMMMMM");
		Mis = MakeLocalHit(OM, Q, T[2], MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
	}

	~HitSet()
	{
		for (AlignResult *AR : { Same, Gap, Mis })
			AR->Down();
		Q->Down();
		for (SeqInfo *SI : T)
			SI->Down();
	}
};

} // namespace

// Row 15 at or below 1e-64 (a zero E-value included, before any logarithm); otherwise
// 0.5 - log10 E truncated, held inside 0..15: E-values above about 31.6 would give a
// negative row and count in row 0.
TEST(EvalueHist, Rows)
{
	const struct
	{
		float E;
		unsigned Row;
	} Cases[] =
	{
		{ 0.0f, 15 },
		{ 1e-40f, 15 },
		{ FLT_MIN, 15 },
		{ 1e-20f, 15 },
		{ 1e-15f, 15 },
		{ 1e-14f, 14 },
		{ 1e-3f, 3 },
		{ 3e-4f, 4 },
		{ 0.3f, 1 },
		{ 0.32f, 0 },
		{ 1.0f, 0 },
		{ 5.0f, 0 },
		{ 31.0f, 0 },
		{ 32.0f, 0 },
		{ 35.8f, 0 },
		{ 1e10f, 0 },
		{ FLT_MAX, 0 },
		{ INFINITY, 0 },
		{ NAN, 0 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.E);
		EXPECT_EQ(EvalueHistRow(c.E), c.Row);
	}
}

TEST_F(AccepterDeathTest, NeedsIdOrEvalue)
{
	AcceptOpts Opts;
	// Default values do not count: only options named on the command line do.
	opt_id = 0.9;
	opt_evalue = 10;
	EXPECT_EXIT(Accepter(nullptr, false), ExitedWithCode(1),
	  FatalMessage("Must specify --id and/or --evalue"));
}

TEST(Accepter, ThresholdsFromGivenOptions)
{
	const struct
	{
		bool IdSet;
		bool EvalueSet;
		unsigned Mode;
		float MinFractId;
		float MaxEvalue;
	} Cases[] =
	{
		{ true, false, 2, 0.75f, -1.0f },
		{ false, true, 1, -1.0f, 0.001f },
		{ true, true, 1, 0.75f, 0.001f },
	};
	for (const auto &c : Cases)
	{
		AcceptOpts Opts;
		opt_id = 0.75;
		opt_evalue = 0.001;
		optset_id = c.IdSet;
		optset_evalue = c.EvalueSet;
		Accepter A(nullptr, true);
		EXPECT_EQ(A.m_Mode, c.Mode);
		EXPECT_EQ(A.m_MinFractId, c.MinFractId);
		EXPECT_EQ(A.m_MaxEvalue, c.MaxEvalue);
		EXPECT_FALSE(A.m_Verbose);
	}
}

// Each row: the options, the hit, the outcome, the score it gets, and where it counts.
TEST(Accepter, AcceptTest)
{
	searchtest::ScoringSetUp Set;
	HitSet H;
	Scorer S(&Set.AP, &Set.ES);

	// The E-values as the scorer computes them, so that thresholds can sit exactly on
	// them.
	S.SetAR(H.Same);
	const float ESame = S.GetEvalue();
	const float BitsSame = S.GetBitScore();
	S.SetAR(H.Mis);
	const float EMis = S.GetEvalue();
	const float BitsMis = S.GetBitScore();
	S.SetAR(nullptr);
	ASSERT_NEAR(ESame, 0.65306f, 1e-4);
	ASSERT_NEAR(EMis, 7.2204f, 1e-3);

	enum ScoreKind { NONE, ID, BITS };
	const struct
	{
		const char *Name;
		bool IdSet;
		double Id;
		bool EvalueSet;
		double Evalue;
		unsigned IdDef;
		AlignResult *AR;
		bool Accept;
		ScoreKind Kind;
		float Score;
		int HistRow;
	} Cases[] =
	{
		// --id 0 alone: neither test runs, every non-empty hit passes with score -1.
		{ "id 0", true, 0.0, false, 0, 0, H.Mis, true, NONE, -1.0f, -1 },
		{ "id below", true, 0.95, false, 0, 0, H.Mis, false, ID, 0.9f, -1 },
		// An identity equal to --id passes; the score is the identity.
		{ "id equal", true, 0.9, false, 0, 0, H.Mis, true, ID, 0.9f, -1 },
		{ "id by iddef 1", true, 0.95, false, 0, 1, H.Gap, false, ID, 0.9f, -1 },
		// --evalue alone: the score is the bit score.
		{ "evalue pass", false, 0, true, 1.0, 0, H.Same, true, BITS, BitsSame, 0 },
		{ "evalue equal", false, 0, true, EMis, 0, H.Mis, true, BITS, BitsMis, 0 },
		{ "evalue just below", false, 0, true, std::nextafter(EMis, 0.0f), 0, H.Mis, false,
		    NONE, -1.0f, 0 },
		// E 35.8 counts in row 0, not in a negative row.
		{ "evalue high", false, 0, true, 10.0, 0, H.Gap, false, NONE, -1.0f, 0 },
		// Both: identity first (a failing identity is never E-tested), then E-value;
		// the accepted hit is ordered by bit score.
		{ "both pass", true, 0.9, true, 1.0, 0, H.Same, true, BITS, BitsSame, 0 },
		{ "both id fails", true, 0.95, true, 10.0, 0, H.Mis, false, ID, 0.9f, -1 },
		{ "both E fails", true, 0.9, true, 1.0, 0, H.Mis, false, ID, 0.9f, 0 },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		AcceptOpts Opts;
		if (c.IdSet)
			Opts.Id.Give(c.Id);
		if (c.EvalueSet)
			Opts.Evalue.Give(c.Evalue);
		opt_iddef = c.IdDef;
		Accepter A(&S, false);
		const StatsSnapshot Before;
		const unsigned RefCount = c.AR->m_RefCount;

		float Score = 123.0f;
		EXPECT_EQ(A.IsAccept(c.AR, &Score), c.Accept);
		if (c.Kind == NONE)
			EXPECT_EQ(Score, -1.0f);
		else
			EXPECT_FLOAT_EQ(Score, c.Score);
		// The scorer is empty again and kept no reference.
		EXPECT_EQ(S.m_AR, nullptr);
		EXPECT_EQ(c.AR->m_RefCount, RefCount);

		const StatsSnapshot After;
		EXPECT_EQ(After.Accepts - Before.Accepts, c.Accept ? 1u : 0u);
		EXPECT_EQ(After.Rejects - Before.Rejects, c.Accept ? 0u : 1u);
		for (unsigned b = 0; b < EVALUE_HIST_ROWS; ++b)
			EXPECT_EQ(After.Hist[b] - Before.Hist[b], int(b) == c.HistRow ? 1u : 0u) << b;
	}
}

// A null or empty hit is not accepted, and neither counts nor touches the scorer.
TEST(Accepter, NullAndEmptyHits)
{
	searchtest::ScoringSetUp Set;
	AcceptOpts Opts;
	Opts.Evalue.Give(10.0);
	Scorer S(&Set.AP, &Set.ES);
	Accepter A(&S, false);
	ObjMgr OM;
	AlignResult *Empty = GetAlignResult(&OM);
	const StatsSnapshot Before;
	for (AlignResult *AR : { (AlignResult *) nullptr, Empty })
	{
		float Score = 5.0f;
		EXPECT_FALSE(A.IsAccept(AR, &Score));
		EXPECT_EQ(Score, -1.0f);
	}
	const StatsSnapshot After;
	EXPECT_EQ(After.Accepts, Before.Accepts);
	EXPECT_EQ(After.Rejects, Before.Rejects);
	for (unsigned b = 0; b < EVALUE_HIST_ROWS; ++b)
		EXPECT_EQ(After.Hist[b], Before.Hist[b]);
	EXPECT_EQ(Empty->m_RefCount, 1u);
	Empty->Down();
}

TEST(Accepter, VerboseLog)
{
	searchtest::ScoringSetUp Set;
	HitSet H;
	AcceptOpts Opts;
	Opts.Id.Give(0.95);
	Opts.Evalue.Give(1.0);
	Scorer S(&Set.AP, &Set.ES);
	Accepter A(&S, false);
	A.m_Verbose = true;
	LogCapture Cap("accepter_verbose.log");
	float Score;
	A.SetQuery(H.Q);
	A.IsAccept(H.Same, &Score);
	A.IsAccept(H.Mis, &Score);
	Opts.Id.Give(0.5);
	Accepter A2(&S, false);
	A2.m_Verbose = true;
	A2.IsAccept(H.Gap, &Score);
	EXPECT_EQ(Cap.Finish(),
	  "\nAccepter::SetQuery(q)\n"
	  "Accepter::IsAccept, id 100.0%, Evalue 0.65, accept >same\n"
	  "Accepter::IsAccept, id 90.0%, reject >mis\n"
	  "Accepter::IsAccept, id 100.0%, Evalue 36, reject >gap\n");
}

// Workers count into the same counters at once; no increment may be lost. The threads
// start together and mostly run the cheap counting calls, so that they collide often.
TEST(SearchStats, ConcurrentIncrementsAreNotLost)
{
	const unsigned ThreadCount = 8;
	const unsigned Queries = 100000;
	const unsigned Tests = 500;
	searchtest::ScoringSetUp Set;
	AcceptOpts Opts;
	Opts.Evalue.Give(1.0);
	ResetSearchStats();

	std::atomic<bool> Go(false);
	auto Worker = [&]()
	  {
		HitSet H;
		Scorer S(&Set.AP, &Set.ES);
		Accepter A(&S, false);
		while (!Go.load())
			std::this_thread::yield();
		for (unsigned i = 0; i < Queries; ++i)
		{
			A.SetQuery(H.Q);
			AddStat(g_SearchStats.Seeds, 3);
			AddStat(g_SearchStats.SeedPairs, 7);
			AddStat(g_SearchStats.GappedExtensions);
		}
		for (unsigned i = 0; i < Tests; ++i)
		{
			float Score;
			A.IsAccept(H.Same, &Score);
			A.IsAccept(H.Mis, &Score);
		}
	  };
	std::vector<std::thread> Threads;
	for (unsigned t = 0; t < ThreadCount; ++t)
		Threads.emplace_back(Worker);
	Go = true;
	for (std::thread &t : Threads)
		t.join();

	const uint64_t n = uint64_t(ThreadCount)*Queries;
	const uint64_t m = uint64_t(ThreadCount)*Tests;
	EXPECT_EQ(g_SearchStats.QuerySeqs.load(), n);
	EXPECT_EQ(g_SearchStats.TotalQueryLength.load(), 10*n);
	EXPECT_EQ(g_SearchStats.Seeds.load(), 3*n);
	EXPECT_EQ(g_SearchStats.SeedPairs.load(), 7*n);
	EXPECT_EQ(g_SearchStats.GappedExtensions.load(), n);
	EXPECT_EQ(g_SearchStats.Accepts.load(), m);
	EXPECT_EQ(g_SearchStats.Rejects.load(), m);
	// E 0.653 and E 7.22 both count in row 0.
	EXPECT_EQ(g_SearchStats.EvalueHist[0].load(), 2*m);
	for (unsigned b = 1; b < EVALUE_HIST_ROWS; ++b)
		EXPECT_EQ(g_SearchStats.EvalueHist[b].load(), 0u);
	ResetSearchStats();
}

TEST(SearchStats, ReportIsEmptyWithoutQueries)
{
	ResetSearchStats();
	g_SearchStats.Seeds = 5;
	LogCapture Cap("stats_none.log");
	LogSearchStats();
	EXPECT_EQ(Cap.Finish(), "");
	ResetSearchStats();
}

TEST(SearchStats, Report)
{
	ResetSearchStats();
	g_SearchStats.QuerySeqs = 3;
	g_SearchStats.TotalQueryLength = 1234;
	g_SearchStats.Seeds = 12345;
	g_SearchStats.SeedPairs = 1000000;
	g_SearchStats.GappedExtensions = 7;
	g_SearchStats.Accepts = 2;
	g_SearchStats.Rejects = 5;
	g_SearchStats.EvalueHist[0] = 1;
	g_SearchStats.EvalueHist[3] = 1;
	g_SearchStats.EvalueHist[15] = 70000;
	LogCapture Cap("stats.log");
	LogSearchStats();
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "Search stats\n"
	  "         3  Query seqs\n"
	  "    1234.0  Total query length\n"
	  "     12.3k  Seeds\n"
	  "      1.0M  Seed pairs\n"
	  "      81.0  Avg targets per seed\n"
	  "         7  Gapped extensions\n"
	  "         2  Accepts\n"
	  "         5  Rejects\n"
	  "\n"
	  "Max Evalue        Hits\n"
	  "----------  ----------\n"
	  "10^- 0               1\n"
	  "10^- 1               0\n"
	  "10^- 2               0\n"
	  "10^- 3               1\n"
	  "10^- 4               0\n"
	  "10^- 5               0\n"
	  "10^- 6               0\n"
	  "10^- 7               0\n"
	  "10^- 8               0\n"
	  "10^- 9               0\n"
	  "10^-10               0\n"
	  "10^-11               0\n"
	  "10^-12               0\n"
	  "10^-13               0\n"
	  "10^-14               0\n"
	  "10^-15           70.0k\n");
	ResetSearchStats();
}

// Queries without any seed or hit: the report is written, with zeros.
TEST(SearchStats, ReportOfQueriesWithoutHits)
{
	ResetSearchStats();
	g_SearchStats.QuerySeqs = 1;
	g_SearchStats.TotalQueryLength = 5;
	LogCapture Cap("stats_zero.log");
	LogSearchStats();
	std::string Want =
	  "\n"
	  "Search stats\n"
	  "         1  Query seqs\n"
	  "         5  Total query length\n"
	  "         0  Seeds\n"
	  "         0  Seed pairs\n"
	  "       0.0  Avg targets per seed\n"
	  "         0  Gapped extensions\n"
	  "         0  Accepts\n"
	  "         0  Rejects\n"
	  "\n"
	  "Max Evalue        Hits\n"
	  "----------  ----------\n";
	for (const char *b : { " 0", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", "10",
	  "11", "12", "13", "14", "15" })
		Want += std::string("10^-") + b + "               0\n";
	EXPECT_EQ(Cap.Finish(), Want);
	ResetSearchStats();
}

// A = accepted candidate, R = rejected; the scan stops at the candidate marked by the
// expected index (-1: never).
TEST(Terminator, StopRule)
{
	const struct
	{
		bool Sorted;
		unsigned MaxAccepts;
		unsigned MaxRejects;
		const char *Seq;
		int StopAt;
	} Cases[] =
	{
		{ true, 1, 32, "RRAR", 2 },
		{ true, 0, 0, "AAAARRRRRRRR", -1 },
		{ true, 2, 3, "ARRAR", 3 },
		{ true, 2, 3, "RARR", 3 },
		{ true, 0, 2, "AAAAARAR", 7 },
		{ true, 3, 0, "RRRRRRRRRRAAA", 12 },
		// The accept limit is tested first.
		{ true, 1, 1, "A", 0 },
		{ false, 0, 0, "AAAARRRR", -1 },
	};
	OptSave<unsigned> MA(opt_maxaccepts, optset_maxaccepts);
	OptSave<unsigned> MR(opt_maxrejects, optset_maxrejects);
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Seq);
		opt_maxaccepts = c.MaxAccepts;
		opt_maxrejects = c.MaxRejects;
		optset_maxaccepts = optset_maxrejects = c.Sorted;
		Terminator T;
		T.Init(c.Sorted);
		int StopAt = -1;
		for (int i = 0; c.Seq[i] != 0; ++i)
			if (T.Terminate(c.Seq[i] == 'A'))
			{
				StopAt = i;
				break;
			}
		EXPECT_EQ(StopAt, c.StopAt);
		T.Reset();
		EXPECT_EQ(T.m_AcceptCount, 0u);
		EXPECT_EQ(T.m_RejectCount, 0u);
	}
}

TEST(Terminator, DefaultsWhenPrioritySorted)
{
	OptSave<unsigned> MA(opt_maxaccepts, optset_maxaccepts);
	OptSave<unsigned> MR(opt_maxrejects, optset_maxrejects);
	MA.Unset();
	MR.Unset();
	opt_maxaccepts = 1;
	opt_maxrejects = 32;
	Terminator T;
	T.Init(true);
	EXPECT_EQ(T.m_MaxAccepts, 1u);
	EXPECT_EQ(T.m_MaxRejects, 32u);
	T.Init(false);
	EXPECT_EQ(T.m_MaxAccepts, 0u);
	EXPECT_EQ(T.m_MaxRejects, 0u);
}

TEST_F(AccepterDeathTest, TerminatorLimitsNeedAPrioritySortedScan)
{
	const std::string Msg = "Search is not priority sorted, --maxaccepts and --maxrejects not "
	  "supported with these options";
	OptSave<unsigned> MA(opt_maxaccepts, optset_maxaccepts);
	OptSave<unsigned> MR(opt_maxrejects, optset_maxrejects);
	MA.Unset();
	MR.Unset();
	EXPECT_EXIT({ optset_maxaccepts = true; Terminator T; T.Init(false); }, ExitedWithCode(1),
	  FatalMessage(Msg));
	EXPECT_EXIT({ optset_maxrejects = true; Terminator T; T.Init(false); }, ExitedWithCode(1),
	  FatalMessage(Msg));
}

// Going on after the stop is a fault of the caller, found at the reset.
TEST_F(AccepterDeathTest, TerminatorResetFindsCountsPastTheLimit)
{
	OptSave<unsigned> MA(opt_maxaccepts, optset_maxaccepts);
	OptSave<unsigned> MR(opt_maxrejects, optset_maxrejects);
	opt_maxaccepts = 1;
	opt_maxrejects = 2;
	EXPECT_EXIT(
	  {
		Terminator T;
		T.Init(true);
		T.Terminate(true);
		T.Terminate(true);
		T.Reset();
	  }, ExitedWithCode(1),
	  AssertFailure("accepter", "m_MaxAccepts == 0 || m_AcceptCount <= m_MaxAccepts"));
	EXPECT_EXIT(
	  {
		Terminator T;
		T.Init(true);
		for (int i = 0; i < 3; ++i)
			T.Terminate(false);
		T.Reset();
	  }, ExitedWithCode(1),
	  AssertFailure("accepter", "m_MaxRejects == 0 || m_RejectCount <= m_MaxRejects"));
}
