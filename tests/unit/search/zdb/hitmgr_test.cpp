// The hit manager of the threaded search with recording sinks: what the sinks see, the
// kept hits and their order, the target flags and the coverage test, the growth of
// every array before it is written, the return of the hits to the pool; and the
// output sink's blast6 lines and log tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "assert_matcher.h"
#include "runtime/alloc.h"
#include "runtime/myutils.h"
#include "search/zdb/accepter.h"
#include "search/zdb/hitmgr.h"
#include "search/zdb/scorer.h"
#include "search_test_helpers.h"
#include "test_helpers.h"

using searchtest::MakeGlobalHit;
using searchtest::MakeHSP;
using searchtest::MakeLocalHit;
using searchtest::MakeSeq;
using searchtest::OptSave;
using testing::ExitedWithCode;
using vxtest::AssertFailure;
using vxtest::LogCapture;
using vxtest::ReadFileText;
using vxtest::ScratchPath;

namespace
{

// Records every event, in order, into a list shared by all sinks of a test.
class RecordingSink : public HitSink
{
public:
	struct Offer
	{
		AlignResult *AR;
		float Score;
		bool Accepted;
	};

	std::string m_Name;
	HitMgr *m_HM;
	std::vector<std::string> *m_Events;
	std::vector<Offer> m_Offers;
	// The kept hits' targets, best first, as the sink saw them at the end of a query.
	std::vector<std::string> m_DoneTargets;

	RecordingSink(const std::string &Name, HitMgr *HM, std::vector<std::string> *Events)
	  : m_Name(Name), m_HM(HM), m_Events(Events) {}

	void OnHit(AlignResult *AR, float Score, bool Accepted) override
	{
		m_Offers.push_back({ AR, Score, Accepted });
		m_Events->push_back(m_Name + ":hit");
	}

	void OnQueryDone(SeqInfo *Query) override
	{
		m_Events->push_back(m_Name + ":done");
		m_DoneTargets.clear();
		for (unsigned i = 0; i < m_HM->GetHitCount(); ++i)
			m_DoneTargets.push_back(m_HM->GetHit(i)->m_Target->m_Label);
	}
};

// Holds a reference to every hit it is offered: breaks the rule that the manager
// holds the last reference of a kept hit.
class KeepingSink : public HitSink
{
public:
	void OnHit(AlignResult *AR, float Score, bool Accepted) override { AR->Up(); }
};

class HitMgrDeathTest : public testing::Test
{
};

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

// One worker's objects, accepting by --id alone at 0 unless a test gives others.
class Worker
{
public:
	searchtest::ScoringSetUp Set;
	ObjMgr OM;
	Scorer S{&Set.AP, &Set.ES};
	Accepter *A = nullptr;
	HitMgr *HM = nullptr;

	Worker()
	{
		A = new Accepter(&S, false);
		HM = new HitMgr(&OM, A);
	}
	~Worker()
	{
		delete HM;
		delete A;
	}
};

// Targets whose names and letters live as long as the test.
class TargetSet
{
public:
	std::vector<std::string> Labels;
	std::vector<std::string> Seqs;
	std::vector<SeqInfo *> Infos;

	~TargetSet()
	{
		for (SeqInfo *SI : Infos)
			SI->Down();
	}

	SeqInfo *Add(ObjMgr &OM, int Index, const std::string &Label, const std::string &Seq)
	{
		Labels.reserve(1000);
		Seqs.reserve(1000);
		asserta(Labels.size() < 1000);
		Labels.push_back(Label);
		Seqs.push_back(Seq);
		Infos.push_back(MakeSeq(OM, Index, Labels.back().c_str(), Seqs.back().c_str()));
		return Infos.back();
	}
};

} // namespace

// --evalue 10: "same" (E 0.653, 23.9 bits) and "mis" (E 7.22, 20.4 bits) pass, "gap"
// (E 35.8) fails. Every sink sees every offered hit, rejected ones too, in the order
// the sinks were added; the kept hits come out best first; after the query nothing is
// kept, flagged or held.
TEST(HitMgr, KeepsAcceptedHitsAndTellsEverySink)
{
	AcceptOpts Opts;
	Opts.Evalue.Give(10.0);
	Worker W;
	HitMgr &HM = *W.HM;
	std::vector<std::string> Events;
	RecordingSink S1("s1", &HM, &Events);
	RecordingSink S2("s2", &HM, &Events);
	HM.AddSink(&S1);
	HM.AddSink(&S2);

	SeqInfo *Q = MakeSeq(W.OM, 0, "q", "MKVLATWHEQ");
	TargetSet T;
	SeqInfo *Same = T.Add(W.OM, 3, "same", "MKVLATWHEQ");
	SeqInfo *Gap = T.Add(W.OM, 200, "gap", "PMKVATWHEQP");
	SeqInfo *Mis = T.Add(W.OM, 1, "mis", "MKILATWHEQ");
	AlignResult *HMis = MakeLocalHit(W.OM, Q, Mis, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
	AlignResult *HGap = MakeLocalHit(W.OM, Q, Gap, MakeHSP(0, 1, 10, 9), "MMMDMMMMMM");
	AlignResult *HSame = MakeLocalHit(W.OM, Q, Same, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");

	// The caller's reference, one per hit, and now the manager's.
	HM.SetQuery(Q);
	EXPECT_EQ(Q->m_RefCount, 5u);
	EXPECT_FALSE(HM.AppendHit(nullptr));
	EXPECT_TRUE(HM.AppendHit(HMis));
	EXPECT_FALSE(HM.AppendHit(HGap));
	EXPECT_TRUE(HM.AppendHit(HSame));
	EXPECT_EQ(Events, std::vector<std::string>({ "s1:hit", "s2:hit", "s1:hit", "s2:hit",
	  "s1:hit", "s2:hit" }));
	ASSERT_EQ(S1.m_Offers.size(), 3u);
	EXPECT_TRUE(S1.m_Offers[0].Accepted);
	EXPECT_NEAR(S1.m_Offers[0].Score, 20.401f, 0.001f);
	EXPECT_EQ(S1.m_Offers[1].AR, HGap);
	EXPECT_FALSE(S1.m_Offers[1].Accepted);
	EXPECT_NEAR(S1.m_Offers[2].Score, 23.868f, 0.001f);

	// The manager holds one reference of each kept hit, none of a rejected one.
	EXPECT_EQ(HMis->m_RefCount, 2u);
	EXPECT_EQ(HGap->m_RefCount, 1u);
	EXPECT_EQ(HM.GetHitCount(), 2u);
	EXPECT_EQ(HM.GetHit(0), HSame);
	EXPECT_EQ(HM.GetHit(1), HMis);
	EXPECT_EQ(HM.m_TargetCount, 2u);
	EXPECT_EQ(HM.m_TargetIndexes[0], 1u);
	EXPECT_EQ(HM.m_TargetIndexes[1], 3u);
	EXPECT_FALSE(HM.IsCovered(200, 1));
	EXPECT_TRUE(HM.IsCovered(3, 9));

	LogCapture Cap("hitmgr_logme.log");
	HM.LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "HitMgr::LogMe()\n"
	  "Targets:  1 3\n"
	  "    Target    Qlo    Qhi   Qlen    Tlo    Thi   Tlen\n"
	  "----------  -----  -----  -----  -----  -----  -----\n"
	  "         1      0      9     10      0      9     10\n"
	  "         3      0      9     10      0      9     10\n"
	  "\n");

	// The caller lets go of its own references; the manager now holds the last.
	for (AlignResult *AR : { HMis, HGap, HSame })
		AR->Down();
	EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 2u);

	Events.clear();
	HM.OnQueryDone(Q);
	EXPECT_EQ(Events, std::vector<std::string>({ "s1:done", "s2:done" }));
	EXPECT_EQ(S1.m_DoneTargets, std::vector<std::string>({ "same", "mis" }));
	EXPECT_EQ(HM.GetHitCount(), 0u);
	EXPECT_EQ(HM.m_TargetCount, 0u);
	EXPECT_EQ(HM.m_TargetHasHit[1], 0);
	EXPECT_EQ(HM.m_TargetHasHit[3], 0);
	EXPECT_EQ(HM.m_Query, nullptr);
	EXPECT_EQ(Q->m_RefCount, 1u);
	EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 0u);
	EXPECT_FALSE(HM.IsCovered(3, 0));

	// Sinks are removed by identity, the others keep their order.
	HM.AddSink(&S1);
	HM.DeleteSink(&S1);
	EXPECT_EQ(HM.m_Sinks, std::vector<HitSink *>({ &S2, &S1 }));
	Q->Down();
}

// 300 hits on 300 targets whose indexes come in scrambled order, a second hit on every
// tenth target, over two queries: every array is grown before it is written (the
// address sanitizer build would see a store past a block) and the target list holds
// each flagged target once.
TEST(HitMgr, ArraysGrowBeforeTheyAreWritten)
{
	AcceptOpts Opts;
	Opts.Id.Give(0.0);
	Worker W;
	HitMgr &HM = *W.HM;
	HM.m_Validate = true;
	const AllocStats Before = GetAllocStats(ALLOC_hitmgr);

	SeqInfo *Q = MakeSeq(W.OM, 0, "q", "ACGTACGT");
	TargetSet T;
	const unsigned N = 300;
	std::vector<SeqInfo *> Targets;
	for (unsigned i = 0; i < N; ++i)
	{
		// A permutation of 0..299 that jumps about.
		const unsigned Index = (i*7919u)%N;
		Targets.push_back(T.Add(W.OM, int(Index), "t" + std::to_string(Index), "ACGTACGT"));
	}

	for (unsigned Round = 0; Round < 2; ++Round)
	{
		HM.SetQuery(Q);
		unsigned Kept = 0;
		for (unsigned i = 0; i < N; ++i)
		{
			for (unsigned k = 0; k < (i%10 == 0 ? 2u : 1u); ++k)
			{
				AlignResult *AR = MakeLocalHit(W.OM, Q, Targets[i], MakeHSP(k, k, 4, 4), "MMMM");
				EXPECT_TRUE(HM.AppendHit(AR));
				AR->Down();
				++Kept;
				EXPECT_EQ(HM.GetHitCount(), Kept);
				EXPECT_LE(HM.GetHitCount(), HM.m_MaxHitCount);
				EXPECT_LE(HM.m_TargetCount, HM.m_MaxTargetCount);
			}
		}
		EXPECT_EQ(HM.GetHitCount(), 330u);
		EXPECT_EQ(HM.m_MaxHitCount, 384u);
		EXPECT_EQ(HM.m_TargetCount, N);
		EXPECT_EQ(HM.m_MaxTargetCount, 384u);
		EXPECT_EQ(HM.m_MaxTargetIndex, 384u);
		std::set<unsigned> Listed(HM.m_TargetIndexes, HM.m_TargetIndexes + HM.m_TargetCount);
		EXPECT_EQ(Listed.size(), size_t(N));
		EXPECT_EQ(*Listed.rbegin(), N - 1);
		for (unsigned t = 0; t <= HM.m_MaxTargetIndex; ++t)
			EXPECT_EQ(HM.m_TargetHasHit[t] != 0, t < N) << t;
		// Scores are all -1 (--id 0 alone): every kept hit is reachable by rank.
		std::set<AlignResult *> Ranked;
		for (unsigned i = 0; i < HM.GetHitCount(); ++i)
			Ranked.insert(HM.GetHit(i));
		EXPECT_EQ(Ranked.size(), size_t(330));
		HM.OnQueryDone(Q);
		EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 0u);
	}
	// Capacity is kept from query to query and released with the manager.
	EXPECT_EQ(HM.m_MaxHitCount, 384u);
	delete W.HM;
	W.HM = nullptr;
	const AllocStats After = GetAllocStats(ALLOC_hitmgr);
	EXPECT_EQ(After.Bytes, Before.Bytes);
	EXPECT_EQ(After.Allocs - Before.Allocs, After.Frees - Before.Frees);
	Q->Down();
}

// The flag array covers indexes 0..m_MaxTargetIndex and grows to the next multiple of
// 128 above the index that does not fit (an index equal to the maximum included).
TEST(HitMgr, TargetFlagArrayGrowth)
{
	AcceptOpts Opts;
	Opts.Id.Give(0.0);
	const struct
	{
		std::vector<int> Indexes;
		std::vector<unsigned> Max;
	} Cases[] =
	{
		{ { 0, 5, 127, 128 }, { 128, 128, 128, 256 } },
		{ { 127 }, { 256 } },
		{ { 100, 128, 255, 256 }, { 128, 256, 256, 384 } },
		{ { 1000 }, { 1024 } },
	};
	for (const auto &c : Cases)
	{
		Worker W;
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", "ACGT");
		TargetSet T;
		W.HM->SetQuery(Q);
		for (size_t i = 0; i < c.Indexes.size(); ++i)
		{
			SCOPED_TRACE(c.Indexes[i]);
			SeqInfo *Target = T.Add(W.OM, c.Indexes[i], "t", "ACGT");
			AlignResult *AR = MakeLocalHit(W.OM, Q, Target, MakeHSP(0, 0, 4, 4), "MMMM");
			W.HM->AppendHit(AR);
			AR->Down();
			EXPECT_EQ(W.HM->m_MaxTargetIndex, c.Max[i]);
			EXPECT_EQ(W.HM->m_TargetHasHit[c.Indexes[i]], 1);
		}
		W.HM->OnQueryDone(Q);
		Q->Down();
	}
}

// A word hit inside the target range of a kept hit on the same target is covered, one
// outside is not; above 64 kept hits a hit anywhere on a flagged target is.
TEST(HitMgr, Coverage)
{
	AcceptOpts Opts;
	Opts.Id.Give(0.0);
	const std::string Long(100, 'A');
	for (unsigned Extra : { 63u, 64u })
	{
		SCOPED_TRACE(Extra);
		Worker W;
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", Long.c_str());
		TargetSet T;
		W.HM->SetQuery(Q);
		EXPECT_FALSE(W.HM->IsCovered(5, 12));
		SeqInfo *Five = T.Add(W.OM, 5, "five", Long);
		AlignResult *AR = MakeLocalHit(W.OM, Q, Five, MakeHSP(0, 10, 6, 6), "MMMMMM");
		W.HM->AppendHit(AR);
		AR->Down();
		// Further hits on other targets (indexes 10 and up), at 50..53.
		for (unsigned i = 0; i < Extra; ++i)
		{
			SeqInfo *Other = T.Add(W.OM, int(10 + i), "other", Long);
			AlignResult *O = MakeLocalHit(W.OM, Q, Other, MakeHSP(0, 50, 4, 4), "MMMM");
			W.HM->AppendHit(O);
			O->Down();
		}
		const bool Many = (W.HM->GetHitCount() > 64);
		EXPECT_EQ(W.HM->GetHitCount(), 1 + Extra);
		const struct
		{
			unsigned Target;
			unsigned Pos;
			bool Covered;
		} Cases[] =
		{
			{ 5, 10, true },
			{ 5, 15, true },
			{ 5, 12, true },
			{ 5, 9, Many },
			{ 5, 16, Many },
			{ 5, 0, Many },
			{ 10, 50, true },
			{ 10, 54, Many },
			{ 6, 12, false },
			{ 7, 12, false },
			{ 100000, 12, false },
			{ UINT_MAX, 12, false },
		};
		for (const auto &c : Cases)
			EXPECT_EQ(W.HM->IsCovered(c.Target, c.Pos), c.Covered) << c.Target << " " << c.Pos;
		W.HM->OnQueryDone(Q);
		Q->Down();
	}
}

TEST_F(HitMgrDeathTest, Invariants)
{
	AcceptOpts Opts;
	Opts.Id.Give(0.0);
	EXPECT_EXIT(
	  {
		Worker W;
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", "ACGT");
		W.HM->SetQuery(Q);
		W.HM->SetQuery(Q);
	  }, ExitedWithCode(1), AssertFailure("hitmgr", "m_Query == 0"));
	EXPECT_EXIT(
	  {
		Worker W;
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", "ACGT");
		SeqInfo *Q2 = MakeSeq(W.OM, 1, "q2", "ACGT");
		W.HM->SetQuery(Q);
		W.HM->OnQueryDone(Q2);
	  }, ExitedWithCode(1), AssertFailure("hitmgr", "m_Query == Query"));
	EXPECT_EXIT(
	  {
		Worker W;
		HitSink S;
		W.HM->DeleteSink(&S);
	  }, ExitedWithCode(1), AssertFailure("hitmgr", "false"));
	// A hit of another query.
	EXPECT_EXIT(
	  {
		Worker W;
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", "ACGT");
		SeqInfo *Q2 = MakeSeq(W.OM, 1, "q2", "ACGT");
		W.HM->SetQuery(Q);
		W.HM->AppendHit(MakeLocalHit(W.OM, Q2, Q, MakeHSP(0, 0, 4, 4), "MMMM"));
	  }, ExitedWithCode(1),
	  AssertFailure("hitmgr", "AR->m_Query != 0 && AR->m_Query == m_Query"));
	// A sink that keeps a reference past the end of the query.
	EXPECT_EXIT(
	  {
		Worker W;
		KeepingSink S;
		W.HM->AddSink(&S);
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", "ACGT");
		W.HM->SetQuery(Q);
		AlignResult *AR = MakeLocalHit(W.OM, Q, Q, MakeHSP(0, 0, 4, 4), "MMMM");
		W.HM->AppendHit(AR);
		AR->Down();
		W.HM->OnQueryDone(Q);
	  }, ExitedWithCode(1), AssertFailure("hitmgr", "AR->GetRefCount() == 0"));
}

namespace
{

// The five output options and the two log switches of one test, restored afterwards;
// the files are closed at the end even when a check failed.
struct OutputOpts
{
	OptSave<std::string> BlastOut{opt_blastout, optset_blastout};
	OptSave<std::string> Blast6Out{opt_blast6out, optset_blast6out};
	OptSave<std::string> UserOut{opt_userout, optset_userout};
	OptSave<std::string> FastaPairs{opt_fastapairs, optset_fastapairs};
	OptSave<std::string> PX{opt_px, optset_px};
	OptSave<unsigned> MaxHits{opt_maxhits, optset_maxhits};
	OptSave<bool> LogHitCounts{opt_log_hitcounts, optset_log_hitcounts};
	OptSave<bool> LogHits{opt_loghits, optset_loghits};
	OptSave<bool> Quiet{opt_quiet, optset_quiet};

	OutputOpts()
	{
		opt_blastout = opt_blast6out = opt_userout = opt_fastapairs = opt_px = "";
		opt_maxhits = 100;
		opt_log_hitcounts = false;
		opt_loghits = false;
		opt_quiet = true;
	}
	~OutputOpts()
	{
		OutputSink::CloseOutputFiles();
	}
};

} // namespace

// Only the named outputs are created, all empty but blast6; closing clears every handle.
TEST(OutputSink, OpensAndClosesTheNamedFiles)
{
	OutputOpts Opts;
	const std::string BlastOut = ScratchPath("sink.blastout");
	const std::string PX = ScratchPath("sink.px");
	remove(BlastOut.c_str());
	remove(PX.c_str());
	opt_blastout = BlastOut;
	opt_px = PX;
	OutputSink::OpenOutputFiles();
	EXPECT_NE(OutputSink::m_fBlastOut, nullptr);
	EXPECT_NE(OutputSink::m_fPXOut, nullptr);
	EXPECT_EQ(OutputSink::m_fBlast6Out, nullptr);
	EXPECT_EQ(OutputSink::m_fUserOut, nullptr);
	EXPECT_EQ(OutputSink::m_fFastaPairs, nullptr);
	OutputSink::CloseOutputFiles();
	for (FILE *f : { OutputSink::m_fBlastOut, OutputSink::m_fBlast6Out, OutputSink::m_fUserOut,
	  OutputSink::m_fFastaPairs, OutputSink::m_fPXOut })
		EXPECT_EQ(f, nullptr);
	EXPECT_TRUE(StdioFileExists(BlastOut));
	EXPECT_TRUE(StdioFileExists(PX));
	EXPECT_EQ(ReadFileText(BlastOut), "");
	EXPECT_EQ(ReadFileText(PX), "");
	// Closing again is harmless.
	OutputSink::CloseOutputFiles();
}

// Two local hits of one query: the log table and the blast6 lines, worked out by hand
// (see the scorer test for the scores); a query without hits writes nothing anywhere.
TEST(OutputSink, LinesAndLogTablesOfAQuery)
{
	OutputOpts Opts;
	AcceptOpts Accept;
	Accept.Evalue.Give(10.0);
	const std::string Blast6 = ScratchPath("sink_local.b6");
	opt_blast6out = Blast6;
	opt_loghits = true;
	opt_log_hitcounts = true;
	OutputSink::OpenOutputFiles();

	Worker W;
	OutputSink Sink(&W.S, W.HM);
	W.HM->AddSink(&Sink);
	SeqInfo *Q = MakeSeq(W.OM, 0, "q", "MKVLATWHEQ");
	SeqInfo *Empty = MakeSeq(W.OM, 9, "nohits", "MKVLATWHEQ");
	TargetSet T;
	SeqInfo *Same = T.Add(W.OM, 3, "same", "MKVLATWHEQ");
	SeqInfo *Mis = T.Add(W.OM, 1, "mis", "MKILATWHEQ");

	LogCapture Cap("sink_local.log");
	W.HM->SetQuery(Empty);
	W.HM->OnQueryDone(Empty);

	W.HM->SetQuery(Q);
	for (SeqInfo *Target : { Mis, Same })
	{
		AlignResult *AR = MakeLocalHit(W.OM, Q, Target, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
		W.HM->AppendHit(AR);
		AR->Down();
	}
	W.HM->OnQueryDone(Q);
	EXPECT_EQ(W.S.m_AR, nullptr);
	EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 0u);
	OutputSink::CloseOutputFiles();

	EXPECT_EQ(Cap.Finish(),
	  "@HitCount(2) Q>q\n"
	  "\n"
	  "Query 10 >q\n"
	  "    Evalue    PctId  Target\n"
	  "      0.65    100.0  same\n"
	  "       7.2     90.0  mis\n");
	EXPECT_EQ(ReadFileText(Blast6),
	  "q\tsame\t100.0\t10\t0\t0\t1\t10\t1\t10\t0.65\t23.9\n"
	  "q\tmis\t90.0\t10\t1\t0\t1\t10\t1\t10\t7.2\t20.4\n");
	Q->Down();
	Empty->Down();
}

// WriteHit writes one line per call, in the order of the calls, straight to the file:
// the same lines the end of the query writes for these hits (see above), and "*"
// for the E-value and bit score of a global hit. Closed, it writes nothing.
TEST(OutputSink, WriteHitWritesOneLineAtOnce)
{
	OutputOpts Opts;
	AcceptOpts Accept;
	Accept.Evalue.Give(10.0);
	Worker W;
	OutputSink Sink(&W.S, W.HM);
	SeqInfo *Q = MakeSeq(W.OM, 0, "q", "MKVLATWHEQ");
	TargetSet T;
	SeqInfo *Same = T.Add(W.OM, 3, "same", "MKVLATWHEQ");
	SeqInfo *Mis = T.Add(W.OM, 1, "mis", "MKILATWHEQ");
	AlignResult *ARMis = MakeLocalHit(W.OM, Q, Mis, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
	AlignResult *ARSame = MakeLocalHit(W.OM, Q, Same, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
	AlignResult *ARGlobal = MakeGlobalHit(W.OM, Q, Mis, "MMMMMMMMMM");

	// Nothing is open: nothing is written and nothing fails.
	W.S.SetAR(ARMis);
	Sink.WriteHit(ARMis);

	const std::string Blast6 = ScratchPath("sink_writehit.b6");
	opt_blast6out = Blast6;
	OutputSink::OpenOutputFiles();
	for (AlignResult *AR : { ARMis, ARSame, ARGlobal })
	{
		W.S.SetAR(AR);
		Sink.WriteHit(AR);
		// Each line is in the file before the next call.
		ASSERT_EQ(fflush(OutputSink::m_fBlast6Out), 0);
		EXPECT_EQ(ReadFileText(Blast6).back(), '\n');
	}
	W.S.SetAR(0);
	OutputSink::CloseOutputFiles();
	EXPECT_EQ(ReadFileText(Blast6),
	  "q\tmis\t90.0\t10\t1\t0\t1\t10\t1\t10\t7.2\t20.4\n"
	  "q\tsame\t100.0\t10\t0\t0\t1\t10\t1\t10\t0.65\t23.9\n"
	  "q\tmis\t90.0\t10\t1\t0\t1\t10\t1\t10\t*\t*\n");
	for (AlignResult *AR : { ARMis, ARSame, ARGlobal })
		AR->Down();
	EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 0u);
	Q->Down();
}

namespace
{

// Counts the calls of the further hook besides the other two events.
class HookCountingSink : public HitSink
{
public:
	unsigned m_Hits = 0;
	unsigned m_Others = 0;
	unsigned m_Dones = 0;
	void OnHit(AlignResult *AR, float Score, bool Accepted) override { ++m_Hits; }
	void OnOther() override { ++m_Others; }
	void OnQueryDone(SeqInfo *Query) override { ++m_Dones; }
};

} // namespace

// The further hook is never called by the manager: not for offered, kept or rejected
// hits, nor at the end of a query; the base form does nothing.
TEST(HitMgr, FurtherHookIsNeverCalled)
{
	AcceptOpts Opts;
	Opts.Evalue.Give(10.0);
	Worker W;
	HookCountingSink S;
	W.HM->AddSink(&S);
	SeqInfo *Q = MakeSeq(W.OM, 0, "q", "MKVLATWHEQ");
	TargetSet T;
	SeqInfo *Same = T.Add(W.OM, 3, "same", "MKVLATWHEQ");
	SeqInfo *Gap = T.Add(W.OM, 200, "gap", "PMKVATWHEQP");
	W.HM->SetQuery(Q);
	AlignResult *Kept = MakeLocalHit(W.OM, Q, Same, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
	AlignResult *Rejected = MakeLocalHit(W.OM, Q, Gap, MakeHSP(0, 1, 10, 9), "MMMDMMMMMM");
	EXPECT_TRUE(W.HM->AppendHit(Kept));
	EXPECT_FALSE(W.HM->AppendHit(Rejected));
	Kept->Down();
	Rejected->Down();
	W.HM->OnQueryDone(Q);
	EXPECT_EQ(S.m_Hits, 2u);
	EXPECT_EQ(S.m_Dones, 1u);
	EXPECT_EQ(S.m_Others, 0u);
	HitSink Plain;
	Plain.OnOther();
	Q->Down();
}

// 150 kept global hits ordered by identity (--id alone): the 100 best are written,
// best first, and the hit-count line reports all 150. Target i has i mismatches in
// 200 letters, so its identity is (200 - i) / 200.
TEST(OutputSink, WritesTheBestMaxHits)
{
	OutputOpts Opts;
	AcceptOpts Accept;
	Accept.Id.Give(0.1);
	const std::string Blast6 = ScratchPath("sink_global.b6");
	opt_blast6out = Blast6;
	opt_log_hitcounts = true;
	opt_loghits = true;
	OutputSink::OpenOutputFiles();

	Worker W;
	OutputSink Sink(&W.S, W.HM);
	W.HM->AddSink(&Sink);
	const std::string QSeq(200, 'A');
	SeqInfo *Q = MakeSeq(W.OM, 0, "q", QSeq.c_str());
	const std::string Path(200, 'M');
	TargetSet T;
	// Offered in an order unrelated to their identity.
	std::vector<unsigned> Offer;
	for (unsigned i = 0; i < 150; ++i)
		Offer.push_back((i*37u)%150);
	W.HM->SetQuery(Q);
	for (unsigned i : Offer)
	{
		std::string Seq = QSeq;
		for (unsigned k = 0; k < i; ++k)
			Seq[k] = 'C';
		SeqInfo *Target = T.Add(W.OM, int(i), "t" + std::to_string(i), Seq);
		AlignResult *AR = MakeGlobalHit(W.OM, Q, Target, Path.c_str());
		EXPECT_TRUE(W.HM->AppendHit(AR));
		AR->Down();
	}

	LogCapture Cap("sink_global.log");
	W.HM->OnQueryDone(Q);
	OutputSink::CloseOutputFiles();
	const std::string LogText = Cap.Finish();

	std::string Want;
	std::string WantLog = "@HitCount(150) Q>q\n\nQuery 200 >q\n  PctId  Target\n";
	for (unsigned i = 0; i < 100; ++i)
	{
		char Line[128];
		snprintf(Line, sizeof(Line), "q\tt%u\t%.1f\t200\t%u\t0\t1\t200\t1\t200\t*\t*\n", i,
		  (200 - i)/2.0, i);
		Want += Line;
		snprintf(Line, sizeof(Line), "  %7.1f  t%u\n", (200 - i)/2.0, i);
		WantLog += Line;
	}
	EXPECT_EQ(ReadFileText(Blast6), Want);
	EXPECT_EQ(LogText, WantLog);
	EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 0u);
	Q->Down();
}

// A hit with the target and the HSP of one already kept is the same alignment found
// again: it is dropped before the accept test, so no sink sees it and nothing counts
// it. Another HSP on that target, the same HSP on another target, and a rejected hit
// offered again all go through.
TEST(HitMgr, SameAlignmentIsKeptOnce)
{
	AcceptOpts Opts;
	Opts.Evalue.Give(10.0);
	Worker W;
	HitMgr &HM = *W.HM;
	std::vector<std::string> Events;
	RecordingSink Sink("s", &HM, &Events);
	HM.AddSink(&Sink);

	SeqInfo *Q = MakeSeq(W.OM, 0, "q", "MKVLATWHEQ");
	TargetSet T;
	SeqInfo *Same = T.Add(W.OM, 3, "same", "MKVLATWHEQ");
	SeqInfo *Twin = T.Add(W.OM, 4, "twin", "MKVLATWHEQ");
	SeqInfo *Gap = T.Add(W.OM, 200, "gap", "PMKVATWHEQP");
	const std::string Ten(10, 'M');
	const std::string Nine(9, 'M');
	const struct
	{
		SeqInfo *Target;
		HSP H;
		const char *Path;
		bool Kept;
		bool Offered;
	} Cases[] =
	{
		{ Same, MakeHSP(0, 0, 10, 10), Ten.c_str(), true, true },
		{ Same, MakeHSP(0, 0, 10, 10), Ten.c_str(), false, false },
		{ Same, MakeHSP(1, 1, 9, 9), Nine.c_str(), true, true },
		{ Twin, MakeHSP(0, 0, 10, 10), Ten.c_str(), true, true },
		{ Same, MakeHSP(1, 1, 9, 9), Nine.c_str(), false, false },
		{ Gap, MakeHSP(0, 1, 10, 9), "MMMDMMMMMM", false, true },
		{ Gap, MakeHSP(0, 1, 10, 9), "MMMDMMMMMM", false, true },
	};
	HM.SetQuery(Q);
	const uint64_t Accepts = g_SearchStats.Accepts.load();
	const uint64_t Rejects = g_SearchStats.Rejects.load();
	size_t Offers = 0;
	for (const auto &c : Cases)
	{
		AlignResult *AR = MakeLocalHit(W.OM, Q, c.Target, c.H, c.Path);
		EXPECT_EQ(HM.AppendHit(AR), c.Kept) << c.Target->m_Label << " " << c.Path;
		Offers += c.Offered;
		EXPECT_EQ(Sink.m_Offers.size(), Offers);
		AR->Down();
	}
	EXPECT_EQ(HM.GetHitCount(), 3u);
	EXPECT_EQ(g_SearchStats.Accepts.load() - Accepts, 3u);
	EXPECT_EQ(g_SearchStats.Rejects.load() - Rejects, 2u);
	HM.OnQueryDone(Q);
	EXPECT_EQ(Sink.m_DoneTargets, std::vector<std::string>({ "same", "twin", "same" }));
	EXPECT_EQ(W.OM.GetBusyCount(OT_AlignResult), 0u);
	Q->Down();
}

// Hits of equal score come out in the order they were kept, so the --maxhits cut and
// the written order depend on the query alone. 150 hits alternate between two
// scores ("same", 23.9 bits, and "mis", 20.4 bits), enough that an unstable sort
// would mix the equal ones; and 150 hits all of score -1 (--id 0 alone).
TEST(HitMgr, EqualScoresKeepTheOrderTheyWereKept)
{
	for (const bool ByEvalue : { true, false })
	{
		SCOPED_TRACE(ByEvalue);
		AcceptOpts Opts;
		if (ByEvalue)
			Opts.Evalue.Give(10.0);
		else
			Opts.Id.Give(0.0);
		Worker W;
		SeqInfo *Q = MakeSeq(W.OM, 0, "q", "MKVLATWHEQ");
		TargetSet T;
		W.HM->SetQuery(Q);
		std::vector<std::string> Better;
		std::vector<std::string> Worse;
		for (unsigned i = 0; i < 150; ++i)
		{
			const bool Good = !ByEvalue || i%2 == 0;
			const std::string Label = "t" + std::to_string(i);
			SeqInfo *Target = T.Add(W.OM, int(i), Label, Good ? "MKVLATWHEQ" : "MKILATWHEQ");
			AlignResult *AR = MakeLocalHit(W.OM, Q, Target, MakeHSP(0, 0, 10, 10), "MMMMMMMMMM");
			EXPECT_TRUE(W.HM->AppendHit(AR));
			AR->Down();
			(Good ? Better : Worse).push_back(Label);
		}
		std::vector<std::string> Want = Better;
		Want.insert(Want.end(), Worse.begin(), Worse.end());
		std::vector<std::string> Got;
		for (unsigned i = 0; i < W.HM->GetHitCount(); ++i)
			Got.push_back(W.HM->GetHit(i)->m_Target->m_Label);
		EXPECT_EQ(Got, Want);
		W.HM->OnQueryDone(Q);
		Q->Down();
	}
}
