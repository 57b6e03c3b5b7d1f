// The searcher of the threaded k-mer index search on indexes built in memory: queries
// without words, words outside the alphabet, the --accel cut, the scan order, the
// ends of the ungapped extension, segments without an anchor, word hits inside a kept
// hit, positions past 2048, damaged postings, targets of several splits, the traces;
// and a plain reference searcher that finds word hits by reading the targets' letters,
// which must give the same hits in the same order on random protein sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/alignresult.h"
#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/path.h"
#include "align/xdrop/xdrop.h"
#include "child_checks.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "search/zdb/accepter.h"
#include "search/zdb/hitmgr.h"
#include "search/zdb/scorer.h"
#include "search/zdb/zdb.h"
#include "search/zdb/zdbsearcher.h"
#include "search_test_helpers.h"
#include "seq/objmgr.h"
#include "seq/seqdb.h"
#include "seq/seqinfo.h"
#include "test_helpers.h"

using searchtest::OptSave;
using testing::ExitedWithCode;
using vxtest::LogCapture;

namespace
{

const char *const PATTERN = "10111011";
const char *const ALPHA = "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST";
// Amino letter codes in order: the reduced alphabet's group g prints as AMINOS[g].
const char *const AMINOS = "ACDEFGHIKLMNPQRSTVWY";

struct TargetSeq
{
	std::string Label;
	std::string Seq;
};
typedef std::vector<TargetSeq> SplitSeqs;
typedef std::vector<SplitSeqs> SplitList;

// The options the searcher and its worker read, restored after each test: accepted by
// --evalue 10, --accel 1, no traces, targets not masked.
struct SearchOpts
{
	OptSave<double> Evalue{opt_evalue, optset_evalue};
	OptSave<double> Id{opt_id, optset_id};
	OptSave<double> Accel{opt_accel, optset_accel};
	OptSave<bool> LogQTV{opt_log_qtv, optset_log_qtv};
	OptSave<bool> LogQuery{opt_log_query, optset_log_query};
	OptSave<bool> LogQueryWords{opt_log_query_words, optset_log_query_words};
	OptSave<bool> Quiet{opt_quiet, optset_quiet};
	OptSave<std::string> DBMask{opt_dbmask, optset_dbmask};
	OptSave<std::string> ZDBName{opt_zdb, optset_zdb};
	OptSave<unsigned> RankW{opt_rankw, optset_rankw};
	OptSave<double> XDropU{opt_xdrop_u, optset_xdrop_u};
	OptSave<double> XDropG{opt_xdrop_g, optset_xdrop_g};

	SearchOpts()
	{
		Evalue.Give(10.0);
		Id.Unset();
		opt_accel = 1.0;
		opt_log_qtv = false;
		opt_log_query = false;
		opt_log_query_words = false;
		opt_quiet = true;
		opt_dbmask = "user";
		opt_zdb = "";
		opt_rankw = 0;
		opt_xdrop_u = 16.0;
		opt_xdrop_g = 32.0;
	}
};

// An index chain built in memory over sets of its own, released with the object.
class TestChain
{
public:
	ZDB *Head = nullptr;
	std::vector<SeqDB *> DBs;

	explicit TestChain(const std::vector<SplitSeqs> &Splits, const char *Pattern = PATTERN,
	  const char *Alpha = ALPHA)
	{
		ZDB *Prev = nullptr;
		unsigned First = 0;
		for (size_t s = 0; s < Splits.size(); ++s)
		{
			SeqDB *DB = new SeqDB;
			DBs.push_back(DB);
			for (const TargetSeq &T : Splits[s])
				DB->AddSeq(T.Label.c_str(), (const byte *) T.Seq.data(), unsigned(T.Seq.size()));
			ZDB *Z = new ZDB;
			Z->Init(Pattern, Alpha, false);
			Z->BuildIndex(*DB);
			Z->m_SplitIndex = unsigned(s);
			Z->m_FirstSeqIndex = First;
			First += DB->GetSeqCount();
			if (Prev == nullptr)
				Head = Z;
			else
				Prev->m_NextSplit = Z;
			Prev = Z;
		}
		Head->SetWordScores();
	}
	~TestChain()
	{
		Head->FreeAll();
		delete Head;
		for (SeqDB *DB : DBs)
			delete DB;
	}
	TestChain(const TestChain &) = delete;
	TestChain &operator=(const TestChain &) = delete;
};

// "query<TAB>target<TAB>Loi+Leni<TAB>Loj+Lenj<TAB>path"
std::string HitLine(const char *QLabel, const char *TLabel, const HSP &H, const char *Path)
{
	char Buffer[256];
	snprintf(Buffer, sizeof(Buffer), "%s\t%s\t%u+%u\t%u+%u\t", QLabel, TLabel, H.Loi, H.Leni,
	  H.Loj, H.Lenj);
	return Buffer + std::string(Path);
}

// The kept hits of each finished query, best first, as the sinks see them.
class HitRecorder : public HitSink
{
public:
	HitMgr *m_HM = nullptr;
	unsigned m_QueryDoneCount = 0;
	std::vector<std::string> m_Lines;
	std::vector<int> m_TargetIndexes;

	void OnQueryDone(SeqInfo *Query) override
	{
		++m_QueryDoneCount;
		m_Lines.clear();
		m_TargetIndexes.clear();
		for (unsigned i = 0; i < m_HM->GetHitCount(); ++i)
		{
			const AlignResult *AR = m_HM->GetHit(i);
			m_Lines.push_back(HitLine(AR->m_Query->m_Label, AR->m_Target->m_Label, AR->m_HSP,
			  AR->GetPath()));
			m_TargetIndexes.push_back(AR->m_Target->m_Index);
		}
	}
};

// One worker around a searcher: BLOSUM62, local gaps -10/-1, the X-drops of the
// options, E-values over the index's letters.
class Worker
{
public:
	dptest::TestMatrix Mx;
	AlnParams AP;
	AlnHeuristics AH;
	EStats ES;
	ObjMgr OM;
	Scorer S;
	Accepter A;
	HitMgr HM;
	HitRecorder Rec;
	ZDBSearcher Z;

	explicit Worker(const ZDB &Index)
	  : ES(false, float(Index.GetTotalLetters()), float(opt_evalue)), S(&AP, &ES),
	  A(&S, false), HM(&OM, &A)
	{
		Mx.SetBLOSUM62Copy();
		AP.SubstMx = Mx.Rows;
		AP.Nucleo = false;
		AP.NucleoSet = true;
		AP.LocalOpen = -10.0f;
		AP.LocalExt = -1.0f;
		AH.XDropU = float(opt_xdrop_u);
		AH.XDropG = float(opt_xdrop_g);
		Rec.m_HM = &HM;
		HM.AddSink(&Rec);
		Z.Init(Index, AP, AH, ES, &HM, &OM);
	}

	// Letters may lie inside a longer text: only L of them are the query.
	std::vector<std::string> Search(const std::string &Label, const char *Letters, unsigned L)
	{
		SeqInfo *Q = GetSeqInfo(&OM);
		Q->Init(0, Label.c_str(), (const byte *) Letters, L);
		Z.Search(Q);
		Q->Down();
		return Rec.m_Lines;
	}
	std::vector<std::string> Search(const std::string &Label, const std::string &Seq)
	{
		return Search(Label, Seq.c_str(), unsigned(Seq.size()));
	}
};

struct StatsSnap
{
	uint64_t QuerySeqs, TotalQueryLength, Seeds, SeedPairs, GappedExtensions, Accepts,
	  Rejects;
};

StatsSnap Snap()
{
	const SearchStats &S = g_SearchStats;
	return { S.QuerySeqs.load(), S.TotalQueryLength.load(), S.Seeds.load(), S.SeedPairs.load(),
	  S.GappedExtensions.load(), S.Accepts.load(), S.Rejects.load() };
}

StatsSnap Delta(const StatsSnap &Before)
{
	const StatsSnap Now = Snap();
	return { Now.QuerySeqs - Before.QuerySeqs, Now.TotalQueryLength - Before.TotalQueryLength,
	  Now.Seeds - Before.Seeds, Now.SeedPairs - Before.SeedPairs,
	  Now.GappedExtensions - Before.GappedExtensions, Now.Accepts - Before.Accepts,
	  Now.Rejects - Before.Rejects };
}

// The data lines of a --log_qtv trace (the header may or may not be in this log: it
// is written once per process).
std::vector<std::string> TraceLines(const std::string &Log)
{
	std::vector<std::string> Lines;
	for (const std::string &Line : vxtest::SplitLines(Log))
		if (Line.rfind("@QTV  Y  ", 0) == 0 && Line.find("QPos") == std::string::npos)
			Lines.push_back(Line);
	return Lines;
}

// The UXScore field (the ungapped score) of a trace line: its ninth word.
double TraceUXScore(const std::string &Line)
{
	std::istringstream In(Line);
	std::string Word;
	for (int i = 0; i < 9; ++i)
		In >> Word;
	return atof(Word.c_str());
}

class ZDBSearcherDeathTest : public testing::Test
{
};

} // namespace

// A query shorter than the pattern has no word: nothing is scanned, but the query
// still goes through the hit manager and is counted.
TEST(ZDBSearcher, QueryShorterThanThePatternScansNothing)
{
	SearchOpts Opts;
	TestChain Chain(SplitList{ { { "t", "MKVLATWHEQPRSTGC" } } });
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	const StatsSnap Before = Snap();
	EXPECT_TRUE(W.Search("q7", "MKVLATW").empty());
	EXPECT_TRUE(W.Search("q0", "").empty());
	EXPECT_EQ(W.Rec.m_QueryDoneCount, 2u);
	const StatsSnap D = Delta(Before);
	EXPECT_EQ(D.QuerySeqs, 2u);
	EXPECT_EQ(D.TotalQueryLength, 7u);
	EXPECT_EQ(D.Seeds, 0u);
	EXPECT_EQ(D.SeedPairs, 0u);
	EXPECT_EQ(W.Z.m_WordCount, 0u);
	EXPECT_EQ(W.HM.m_Query, nullptr);
	// A query of exactly the pattern's length has one word, and finds the target.
	EXPECT_EQ(W.Search("q8", "LATWHEQP"), std::vector<std::string>({ "q8\tt\t0+8\t3+8\tMMMMMMMM" }));
}

// With pattern 10111011 a character outside the alphabet (X, lower case) invalidates
// only the words that read it at a used position; invalid words score 9e9, sort after
// every valid word and end the scan, so only the valid words are searched.
TEST(ZDBSearcher, WordsOutsideTheAlphabetSortLastAndEndTheScan)
{
	SearchOpts Opts;
	TestChain Chain(SplitList{ { { "t", "ACDEFGHIKLMNPQRSTVWY" } } });
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	const struct
	{
		const char *Query;
		std::vector<unsigned> Order;
		std::vector<bool> Valid;
	} Cases[] =
	{
		{ "ACDEFGHIKX", { 0, 1, 2 }, { true, true, false } },
		{ "XCDEFGHIKL", { 1, 2, 0 }, { false, true, true } },
		{ "aCDEFGHIKL", { 1, 2, 0 }, { false, true, true } },
		// X at position 1 is not read by the word at 0, but by the word at 1.
		{ "AXDEFGHIKL", { 0, 2, 1 }, { true, false, true } },
		{ "ACDEFGHIxL", { 0, 1, 2 }, { true, false, false } },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Query);
		const StatsSnap Before = Snap();
		W.Search("q", c.Query);
		ASSERT_EQ(W.Z.m_WordCount, 3u);
		unsigned ValidCount = 0;
		for (unsigned p = 0; p < 3; ++p)
		{
			EXPECT_EQ(W.Z.m_WordOrder.Data[p], c.Order[p]);
			EXPECT_EQ(W.Z.m_QueryWords.Data[p] != UINT_MAX, c.Valid[p]);
			if (c.Valid[p])
			{
				EXPECT_EQ(W.Z.m_QueryWordScores.Data[p], 1.0f);
				++ValidCount;
			}
			else
				EXPECT_EQ(W.Z.m_QueryWordScores.Data[p], 9e9f);
		}
		EXPECT_EQ(Delta(Before).Seeds, ValidCount);
	}
}

// The words kept are the integer part of WordCount x --accel.
TEST(ZDBSearcher, AccelKeepsATruncatedFraction)
{
	SearchOpts Opts;
	TestChain Chain(SplitList{ { { "t", "MKVLATWHEQPRSTGC" } } });
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	const struct
	{
		double Accel;
		unsigned Words;
		unsigned Seeds;
	} Cases[] =
	{
		{ 0.0, 10, 0 },
		{ 1.0, 10, 10 },
		{ 0.8, 10, 8 },
		{ 0.8, 9, 7 },
		{ 0.5, 1, 0 },
	};
	for (const auto &c : Cases)
	{
		opt_accel = c.Accel;
		const std::string Query = std::string(AMINOS).substr(0, c.Words + 7);
		const StatsSnap Before = Snap();
		W.Search("q", Query);
		EXPECT_EQ(W.Z.m_WordCount, c.Words);
		EXPECT_EQ(Delta(Before).Seeds, c.Seeds) << c.Accel << " " << c.Words;
	}
}

// Rarest first (the number of places of the word in all splits), equal counts by
// query position: many ties, over two splits.
TEST(ZDBSearcher, WordsRarestFirstTiesByPosition)
{
	SearchOpts Opts;
	std::mt19937 Rng(7);
	std::uniform_int_distribution<int> Letter(0, 19);
	std::string Query;
	for (int i = 0; i < 60; ++i)
		Query += AMINOS[Letter(Rng)];
	// Stretches of the query in both splits, one of them twice.
	const std::vector<SplitSeqs> Splits = {
		{ { "a", "PPP" + Query.substr(10, 14) + "PPP" }, { "b", Query.substr(30, 20) } },
		{ { "c", Query.substr(12, 9) }, { "d", Query.substr(35, 9) } },
	};
	TestChain Chain(Splits);
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	W.Search("q", Query);

	// The counts by reading every target's letters.
	const unsigned WordCount = unsigned(Query.size()) - 7;
	std::vector<unsigned> Count(WordCount, 0);
	for (unsigned p = 0; p < WordCount; ++p)
	{
		const unsigned w = Index->GetWord((const byte *) Query.c_str() + p);
		for (const SplitSeqs &S : Splits)
			for (const TargetSeq &T : S)
				for (size_t t = 0; t + 8 <= T.Seq.size(); ++t)
					Count[p] += (Index->GetWord((const byte *) T.Seq.c_str() + t) == w);
	}
	std::vector<unsigned> Want(WordCount);
	for (unsigned p = 0; p < WordCount; ++p)
		Want[p] = p;
	std::stable_sort(Want.begin(), Want.end(), [&](unsigned a, unsigned b) { return Count[a] < Count[b]; });
	ASSERT_EQ(W.Z.m_WordCount, WordCount);
	const std::vector<unsigned> Got(W.Z.m_WordOrder.Data, W.Z.m_WordOrder.Data + WordCount);
	EXPECT_EQ(Got, Want);
	for (unsigned p = 0; p < WordCount; ++p)
		EXPECT_EQ(W.Z.m_QueryWordScores.Data[p], float(Count[p])) << p;
	EXPECT_GT(*std::max_element(Count.begin(), Count.end()), 1u);
}

// The ends of the ungapped extension, seen in the trace's ungapped score (BLOSUM62:
// W/W 11, C/C 9, H/H 8, A/A 4, P/P 7). A hit at the first column of either sequence
// extends left over that column only; at the last column of either it does not
// extend right. The query's letters lie inside a longer text, so a read past its end
// would change the score.
TEST(ZDBSearcher, UngappedExtensionStopsAtTheEnds)
{
	SearchOpts Opts;
	opt_log_qtv = true;
	const struct
	{
		const char *Why;
		const char *Pattern;
		const char *TSeq;
		const char *QueryText;
		unsigned QueryLength;
		std::vector<double> Scores;
	} Cases[] =
	{
		{ "query column 0: left is the hit column, right runs to the end", "111", "PPPPPWCW",
		  "WCWHHH", 3, { 31 } },
		// PPP first (the words PPW and PWC are in no target and sort first): 7 + 7 + 7.
		{ "target column 0", "111", "WCWPPP", "PPPWCWHH", 6, { 21, 31 } },
		{ "last target column: no rightward extension", "1", "AAW", "WWWW", 1, { 11 } },
		{ "last query column: no rightward extension", "1", "WHH", "AAWH", 3, { 11 } },
		// C first (H has two places): two columns each way, then every other word hit
		// lies inside the hit.
		{ "both sides", "1", "PHCWHA", "HCWHAAAA", 4, { 8 + 9 + 11 + 8 } },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Why);
		TestChain Chain(SplitList{ { { "t", c.TSeq } } }, c.Pattern);
		const ZDB *Index = Chain.Head;
		Worker W(*Index);
		LogCapture Cap("zdbsearcher_ends.log");
		W.Search("q", c.QueryText, c.QueryLength);
		const std::vector<std::string> Lines = TraceLines(Cap.Finish());
		std::vector<double> Scores;
		for (const std::string &Line : Lines)
			Scores.push_back(TraceUXScore(Line));
		EXPECT_EQ(Scores, c.Scores);
	}
}

// D/Q and E/N score 0 in BLOSUM62: the segment of DENQ against QNED has no column
// above 0, so it has no length and no anchor, and nothing is extended, though its
// score of 0 passes the minimum and is traced.
TEST(ZDBSearcher, SegmentWithoutPositiveColumnIsNotExtended)
{
	SearchOpts Opts;
	opt_log_qtv = true;
	TestChain Chain(SplitList{ { { "t", "QNED" } } }, "1111");
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	LogCapture Cap("zdbsearcher_noanchor.log");
	const StatsSnap Before = Snap();
	EXPECT_TRUE(W.Search("q", "DENQ").empty());
	const StatsSnap D = Delta(Before);
	const std::vector<std::string> Lines = TraceLines(Cap.Finish());
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(TraceUXScore(Lines[0]), 0.0);
	EXPECT_EQ(D.SeedPairs, 1u);
	EXPECT_EQ(D.GappedExtensions, 0u);
}

// Every word of the query is also a word of the identical target. The first word's
// hit covers the whole target, so every later word hit on it is skipped before it is
// even counted as a pair: one pair, one extension, one hit per target.
TEST(ZDBSearcher, WordHitsInsideAKeptHitAreSkipped)
{
	SearchOpts Opts;
	const std::string Seq = "MSTNPKRCGHWYFDEQAVLIRSTKPGCWHDNEQYFAVLMG";
	const struct
	{
		std::vector<SplitSeqs> Splits;
		unsigned Pairs;
		std::vector<std::string> Hits;
	} Cases[] =
	{
		{ { { { "t", Seq } } }, 1, { "q\tt\t0+40\t0+40\t40M" } },
		{ { { { "t1", Seq }, { "t2", "PPPP" + Seq } } }, 2,
		  { "q\tt1\t0+40\t0+40\t40M", "q\tt2\t0+40\t4+40\t40M" } },
	};
	for (const auto &c : Cases)
	{
		TestChain Chain(c.Splits);
		const ZDB *Index = Chain.Head;
		Worker W(*Index);
		const StatsSnap Before = Snap();
		std::vector<std::string> Hits = W.Search("q", Seq);
		for (std::string &h : Hits)
			h.replace(h.rfind('\t') + 1, std::string::npos, CompressPath(h.substr(h.rfind('\t') + 1).c_str()));
		EXPECT_EQ(Hits, c.Hits);
		const StatsSnap D = Delta(Before);
		EXPECT_EQ(D.Seeds, 33u);
		EXPECT_EQ(D.SeedPairs, c.Pairs);
		EXPECT_EQ(D.GappedExtensions, c.Pairs);
	}
}

// Postings keep 11 bits of the position. In a target of 2300 letters the query (one
// word) is at 52 and at 2100, both stored as 52: the second posting is resolved to
// 2100, traced there and not taken for a second look at 52 (which the hit there would
// cover), so both places give a hit.
TEST(ZDBSearcher, PositionsPast2048AreResolved)
{
	SearchOpts Opts;
	opt_log_qtv = true;
	std::mt19937 Rng(11);
	std::uniform_int_distribution<int> Letter(0, 19);
	std::string Long;
	for (int i = 0; i < 2300; ++i)
		Long += AMINOS[Letter(Rng)];
	const std::string Query = "WCHWYFMK";
	Long.replace(52, 8, Query);
	Long.replace(2100, 8, Query);
	TestChain Chain(SplitList{ { { "short", "MKVLATWHEQ" }, { "long", Long } } });
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	LogCapture Cap("zdbsearcher_2048.log");
	EXPECT_EQ(W.Search("q", Query), std::vector<std::string>({ "q\tlong\t0+8\t52+8\tMMMMMMMM",
	  "q\tlong\t0+8\t2100+8\tMMMMMMMM" }));
	const std::vector<std::string> Lines = TraceLines(Cap.Finish());
	ASSERT_EQ(Lines.size(), 2u);
	EXPECT_EQ(Lines[0].substr(0, 23), "@QTV  Y      0     52  ");
	EXPECT_EQ(Lines[1].substr(0, 23), "@QTV  Y      0   2100  ");
}

// A posting that does not name a place of its word is a damaged index: the run ends
// with a message that names the index file. The one posting of the query's word lies
// at 2500 of a target of 3000 letters, stored as 452.
TEST_F(ZDBSearcherDeathTest, DamagedPostingsEndTheRun)
{
	const struct
	{
		const char *Why;
		uint32_t (*Damage)(uint32_t Posting);
		const char *Message;
	} Cases[] =
	{
		{ "a position where the word is not", [](uint32_t p) { return p ^ 1u; },
		  "at stored position 453 is not a place of that word in sequence 0 (length 3000)" },
		{ "a sequence beyond the split", [](uint32_t p) { return p + (5u << 11); },
		  "names sequence 5 of 1" },
	};
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Why);
		const std::string Head = "---Fatal error---\nDamaged index damaged.zdb: split 0, a posting of word ";
		EXPECT_EXIT(
		  {
			SearchOpts Opts;
			opt_zdb = "damaged.zdb";
			std::string Long(3000, 'A');
			const std::string Word = "MKVLWHEQ";
			Long.replace(2500, 8, Word);
			TestChain Chain(SplitList{ { { "long", Long } } });
			ZDB *Index = Chain.Head;
			const unsigned w = Index->GetWord((const byte *) Word.c_str());
			if (Index->m_Sizes[w] != 1 || ZDBPostingPos(Index->m_Lists[w][0]) != 452)
				_exit(3);
			Index->m_Lists[w][0] = c.Damage(Index->m_Lists[w][0]);
			Worker W(*Index);
			W.Search("q", Word);
			_exit(0);
		  }, ExitedWithCode(1), vxtest::Satisfies([&](const std::string &Err)
		  {
			return Err.find(Head) != std::string::npos && Err.find(c.Message) != std::string::npos;
		  }, c.Message));
	}
}

// Each split numbers its targets from 0, so a0 and b0 (and a1 and b1) share an index
// within their splits. Numbered over the chain they are four targets: each query hits
// one in each split, and neither hit covers or relabels the other.
TEST(ZDBSearcher, TargetsOfSeveralSplitsAreToldApart)
{
	SearchOpts Opts;
	const std::string X = "MSTNPKRCGHWYFDEQAVLIRSTKPGCW";
	const std::string Y = "HDNEQYFAVLMGWPRKTSCIVAELNDGH";
	TestChain Chain(SplitList{ { { "a0", X }, { "a1", Y } }, { { "b0", X }, { "b1", Y } } });
	const ZDB *Index = Chain.Head;
	EXPECT_EQ(Index->m_NextSplit->m_FirstSeqIndex, 2u);
	Worker W(*Index);
	const std::string M28(28, 'M');
	EXPECT_EQ(W.Search("x", X), std::vector<std::string>({ "x\ta0\t0+28\t0+28\t" + M28,
	  "x\tb0\t0+28\t0+28\t" + M28 }));
	EXPECT_EQ(W.Rec.m_TargetIndexes, std::vector<int>({ 0, 2 }));
	EXPECT_EQ(W.Search("y", Y), std::vector<std::string>({ "y\ta1\t0+28\t0+28\t" + M28,
	  "y\tb1\t0+28\t0+28\t" + M28 }));
	EXPECT_EQ(W.Rec.m_TargetIndexes, std::vector<int>({ 1, 3 }));
}

// --log_query_words: each valid word in scan order with at most six of the query
// letters left from its position (the pattern 111 is shorter than six) and its text,
// group g shown as the g-th amino letter. The query's letters lie inside a longer
// text: letters past its end must not show.
TEST(ZDBSearcher, QueryWordsLog)
{
	SearchOpts Opts;
	opt_log_query_words = true;
	TestChain Chain(SplitList{ { { "t", "MKVLW" } } }, "111");
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	LogCapture Cap("zdbsearcher_words.log");
	W.Search("q", "MKVLWAAAAAA", 5);
	// M, V, L: group 6 ('H'); K: 1 ('C'); W: 7 ('I').
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "Q>q\n"
	  "  Pos  Score     Seq  RedSeq\n"
	  "-----  -----  ------  ------\n"
	  "    0   MKVLW  HCH\n"
	  "    1    KVLW  CHH\n"
	  "    2     VLW  HHI\n");
}

// Word texts: '.' at the pattern's 0 positions, '*' throughout for an invalid word.
TEST(ZDBSearcher, WordToStr)
{
	SearchOpts Opts;
	TestChain Chain(SplitList{ { { "t", "MKVLATWHEQ" } } });
	const ZDB *Index = Chain.Head;
	Worker W(*Index);
	// M K V L A T W H over 10111011: M . V L A . W H -> groups 6 . 6 6 0 . 7 5.
	const unsigned w = W.Z.SeqToWord((const byte *) "MKVLATWH");
	EXPECT_EQ(w, Index->GetWord((const byte *) "MKVLATWH"));
	EXPECT_EQ(std::string(W.Z.WordToStr(w)), "H.HHA.IG");
	EXPECT_EQ(std::string(W.Z.WordToStr(UINT_MAX)), "********");
	EXPECT_EQ(W.Z.SeqToWord((const byte *) "MKVLATWx"), UINT_MAX);
	EXPECT_EQ(W.Z.SeqToWord((const byte *) "MxVLATWH"), w);
}

namespace
{

struct ThreadSearch
{
	Worker *W;
	const char *Label;
};

void SearchOnThread(void *Arg)
{
	ThreadSearch *TS = (ThreadSearch *) Arg;
	TS->W->Search(TS->Label, "MKVLATWHEQPRSTGC");
}

} // namespace

// --log_query: the progress line belongs to the main thread's worker; a started
// worker writes its query lines to the log only.
TEST(ZDBSearcher, LogQueryOfOtherWorkersGoesToTheLogOnly)
{
	SearchOpts Opts;
	opt_log_query = true;
	opt_quiet = false;
	TestChain Chain(SplitList{ { { "t", "MKVLATWHEQPRSTGC" } } });
	const ZDB *Index = Chain.Head;
	Worker W0(*Index);
	Worker W1(*Index);
	LogCapture Cap("zdbsearcher_logquery.log");
	testing::internal::CaptureStderr();
	W0.Search("main_query", "MKVLATWHEQPRSTGC");
	ThreadSearch TS = { &W1, "worker_query" };
	ThreadStart(SearchOnThread, &TS);
	WaitForThreads();
	const std::string Err = testing::internal::GetCapturedStderr();
	const std::string Log = Cap.Finish();
	EXPECT_NE(Err.find(" Q>main_query"), std::string::npos) << Err;
	EXPECT_EQ(Err.find("worker_query"), std::string::npos) << Err;
	EXPECT_NE(Log.find(" Q>main_query\n"), std::string::npos) << Log;
	EXPECT_NE(Log.find(" Q>worker_query\n"), std::string::npos) << Log;
	EXPECT_EQ(W1.Rec.m_Lines.size(), 1u);
}

namespace
{

// Searches one small index with the trace on, from two workers on two threads at
// once; runs in a process of its own, where no trace was written before.
void TraceFromTwoThreads(vxtest::ChildChecks &C)
{
	SearchOpts Opts;
	opt_log_qtv = true;
	const std::string Path = vxtest::ScratchPath("zdbsearcher_trace.log");
	SetLogFileName(Path);
	// Target position 5, query position 0, word WCW: the fields worked out by hand.
	TestChain Chain(SplitList{ { { "tgt", "PPPPPWCW" } } }, "111");
	const ZDB *Index = Chain.Head;
	Worker W1(*Index);
	Worker W2(*Index);
	std::thread T1([&] { for (int i = 0; i < 50; ++i) W1.Search("q1", "WCW"); });
	std::thread T2([&] { for (int i = 0; i < 50; ++i) W2.Search("q2", "WCW"); });
	T1.join();
	T2.join();
	SetLogFileName("");
	const std::vector<std::string> Lines = vxtest::SplitLines(vxtest::ReadFileText(Path));

	const float Min = W1.ES.GetMinUngappedScore(3);
	// W C W: groups 7 3 7, word 737 = 0x2e1, shown as I E I.
	char Want1[256];
	char Want2[256];
	snprintf(Want1, sizeof(Want1), "@QTV  Y      0      5  000002e1  IEI  WCW      1.0     31.0  %8.1f  q1, tgt", Min);
	snprintf(Want2, sizeof(Want2), "@QTV  Y      0      5  000002e1  IEI  WCW      1.0     31.0  %8.1f  q2, tgt", Min);
	unsigned Headers = 0;
	unsigned N1 = 0;
	unsigned N2 = 0;
	for (size_t i = 0; i < Lines.size(); ++i)
	{
		const std::string &L = Lines[i];
		if (L.rfind("@QTV", 0) != 0)
			continue;
		if (L == "@QTV  Y   QPos   TPos      Word      Word       Seq   WScore  UXScore  MinScore  Labels")
		{
			++Headers;
			C.True(i + 1 < Lines.size() && Lines[i + 1] ==
			  "@QTV  -  -----  -----  --------  --------  --------  -------  -------  --------  ------",
			  "second header line follows the first");
			C.Eq(N1 + N2, 0u, "trace lines before the header");
			continue;
		}
		if (L.rfind("@QTV  -", 0) == 0)
			continue;
		if (L == Want1)
			++N1;
		else if (L == Want2)
			++N2;
		else
			C.True(false, "unexpected trace line: " + L);
	}
	C.Eq(Headers, 1u, "header lines");
	C.Eq(N1, 50u, "lines of q1");
	C.Eq(N2, 50u, "lines of q2");
}

} // namespace

TEST_F(ZDBSearcherDeathTest, TraceHeaderOncePerProcess)
{
	EXPECT_IN_CHILD(TraceFromTwoThreads);
}

///////////////////////////////////////////////////////////////////////////////
// The reference searcher.

namespace
{

// Finds every word hit by reading the targets' letters, positions in full, targets in
// split order, index order, positions ascending; then takes each word hit through the
// steps of the search written out plainly: coverage by the query's kept hits, the
// ungapped extension, the anchor, the gapped extension (the library's), the E-value,
// the same alignment only once, the accept test by E-value, and the kept hits ordered
// by bit score, equal scores in the order kept.
class RefSearcher
{
public:
	struct Place
	{
		unsigned SplitSeqs;
		unsigned Index;
		unsigned Pos;
	};
	struct Kept
	{
		unsigned SplitSeqs;
		unsigned Index;
		HSP H;
		std::string Path;
		float Bits;
	};

	std::vector<SplitSeqs> m_Splits;
	std::string m_Pattern;
	byte m_Group[256];
	unsigned m_AlphaSize = 0;
	float *const *m_Mx = nullptr;
	const AlnParams *m_AP = nullptr;
	const EStats *m_ES = nullptr;
	std::map<uint64_t, std::vector<Place>> m_Places;
	XDPMem m_Mem;

	// Splits: the targets' letters as the index holds them (masked).
	RefSearcher(const std::vector<SplitSeqs> &Splits, const Worker &W)
	  : m_Splits(Splits), m_Pattern(PATTERN), m_Mx(W.AP.SubstMx), m_AP(&W.AP), m_ES(&W.ES)
	{
		memset(m_Group, 255, sizeof(m_Group));
		unsigned g = 0;
		for (const char *p = ALPHA; *p; ++p)
		{
			if (*p == ',')
				++g;
			else
				m_Group[byte(*p)] = byte(g);
		}
		m_AlphaSize = g + 1;
		for (unsigned s = 0; s < m_Splits.size(); ++s)
			for (unsigned i = 0; i < m_Splits[s].size(); ++i)
			{
				const std::string &T = m_Splits[s][i].Seq;
				for (unsigned t = 0; t + m_Pattern.size() <= T.size(); ++t)
				{
					const uint64_t w = Word((const byte *) T.c_str() + t);
					if (w != UINT64_MAX)
						m_Places[w].push_back({ s, i, t });
				}
			}
	}

	uint64_t Word(const byte *s) const
	{
		uint64_t w = 0;
		for (size_t j = 0; j < m_Pattern.size(); ++j)
		{
			if (m_Pattern[j] == '0')
				continue;
			if (m_Group[s[j]] == 255)
				return UINT64_MAX;
			w = w*m_AlphaSize + m_Group[s[j]];
		}
		return w;
	}

	std::vector<std::string> Search(const std::string &Label, const std::string &QS)
	{
		const byte *Q = (const byte *) QS.c_str();
		const unsigned L = unsigned(QS.size());
		const unsigned PL = unsigned(m_Pattern.size());
		const float Min = m_ES->GetMinUngappedScore(L);
		std::vector<unsigned> Positions;
		std::vector<float> Scores;
		std::vector<uint64_t> Words;
		for (unsigned p = 0; p + PL <= L; ++p)
		{
			const uint64_t w = Word(Q + p);
			Positions.push_back(p);
			Words.push_back(w);
			if (w == UINT64_MAX)
				Scores.push_back(9e9f);
			else
			{
				std::map<uint64_t, std::vector<Place>>::const_iterator it = m_Places.find(w);
				Scores.push_back(it == m_Places.end() ? 0.0f : float(it->second.size()));
			}
		}
		std::stable_sort(Positions.begin(), Positions.end(),
		  [&](unsigned a, unsigned b) { return Scores[a] < Scores[b]; });

		std::vector<Kept> KeptHits;
		const unsigned Keep = unsigned(double(Positions.size())*opt_accel);
		for (unsigned k = 0; k < Keep; ++k)
		{
			const unsigned qp = Positions[k];
			if (Words[qp] == UINT64_MAX)
				break;
			std::map<uint64_t, std::vector<Place>>::const_iterator it = m_Places.find(Words[qp]);
			if (it == m_Places.end())
				continue;
			for (const Place &P : it->second)
				OnWordHit(Q, L, qp, P, Min, KeptHits);
		}

		std::vector<unsigned> Order;
		for (unsigned i = 0; i < KeptHits.size(); ++i)
			Order.push_back(i);
		std::stable_sort(Order.begin(), Order.end(),
		  [&](unsigned a, unsigned b) { return KeptHits[a].Bits > KeptHits[b].Bits; });
		std::vector<std::string> Lines;
		for (unsigned i : Order)
		{
			const Kept &K = KeptHits[i];
			Lines.push_back(HitLine(Label.c_str(), m_Splits[K.SplitSeqs][K.Index].Label.c_str(), K.H,
			  K.Path.c_str()));
		}
		return Lines;
	}

	void OnWordHit(const byte *Q, unsigned L, unsigned qp, const Place &P, float Min,
	  std::vector<Kept> &KeptHits)
	{
		const std::string &TS = m_Splits[P.SplitSeqs][P.Index].Seq;
		const byte *T = (const byte *) TS.c_str();
		const unsigned TL = unsigned(TS.size());
		const unsigned tp = P.Pos;

		bool OnTarget = false;
		bool Inside = false;
		for (const Kept &K : KeptHits)
			if (K.SplitSeqs == P.SplitSeqs && K.Index == P.Index)
			{
				OnTarget = true;
				if (tp >= K.H.Loj && tp < K.H.Loj + K.H.Lenj)
					Inside = true;
			}
		if (OnTarget && (Inside || KeptHits.size() > 64))
			return;

		// Ungapped: left from the hit column, right from the next one.
		const float X = float(opt_xdrop_u);
		float Sum = 0;
		float BestLeft = 0;
		unsigned LeftLen = 0;
		for (unsigned k = 0; k <= qp && k <= tp; ++k)
		{
			Sum += m_Mx[Q[qp - k]][T[tp - k]];
			if (Sum > BestLeft)
			{
				BestLeft = Sum;
				LeftLen = k + 1;
			}
			else if (BestLeft - Sum > X)
				break;
		}
		Sum = 0;
		float BestRight = 0;
		unsigned RightLen = 0;
		for (unsigned k = 1; qp + k < L && tp + k < TL; ++k)
		{
			Sum += m_Mx[Q[qp + k]][T[tp + k]];
			if (Sum > BestRight)
			{
				BestRight = Sum;
				RightLen = k;
			}
			else if (BestRight - Sum > X)
				break;
		}
		const float Score = BestLeft + BestRight;
		if (Score < Min)
			return;
		const unsigned QLo = qp + 1 - LeftLen;
		const unsigned TLo = tp + 1 - LeftLen;
		const unsigned Len = LeftLen + RightLen;

		// Anchor: the best run of positive columns, the leftmost of equal ones.
		float BestRun = 0;
		unsigned RunLo = 0;
		unsigned RunLen = 0;
		for (unsigned k = 0; k < Len; )
		{
			if (!(m_Mx[Q[QLo + k]][T[TLo + k]] > 0))
			{
				++k;
				continue;
			}
			unsigned e = k;
			float s = 0;
			while (e < Len && m_Mx[Q[QLo + e]][T[TLo + e]] > 0)
				s += m_Mx[Q[QLo + e]][T[TLo + e]], ++e;
			if (s > BestRun)
			{
				BestRun = s;
				RunLo = k;
				RunLen = e - k;
			}
			k = e;
		}
		if (!(BestRun > 0))
			return;

		HSP H;
		PathData PD;
		XDropAlignMem(m_Mem, Q, L, T, TL, QLo + RunLo, TLo + RunLo, RunLen, *m_AP,
		  float(opt_xdrop_g), H, PD);
		if (!(H.Score > 0))
			return;
		if (m_ES->GetEvalue(H.Score, L, true) > float(opt_evalue))
			return;
		const std::string Path = PD.Start;

		for (const Kept &K : KeptHits)
			if (K.SplitSeqs == P.SplitSeqs && K.Index == P.Index && K.H.Loi == H.Loi && K.H.Leni == H.Leni &&
			  K.H.Loj == H.Loj && K.H.Lenj == H.Lenj)
				return;
		const float Raw = m_AP->ScorePath(Q + H.Loi, T + H.Loj, Path.c_str());
		if (m_ES->GetEvalue(Raw, L, true) > float(opt_evalue))
			return;
		KeptHits.push_back({ P.SplitSeqs, P.Index, H, Path, m_ES->GetBitScore(Raw, true) });
	}
};

std::string RandomProtein(std::mt19937 &Rng, unsigned L)
{
	std::discrete_distribution<int> Letter(g_AminoBackgroundFreqs, g_AminoBackgroundFreqs + 20);
	std::string s;
	for (unsigned i = 0; i < L; ++i)
		s += AMINOS[Letter(Rng)];
	return s;
}

// Substitutions at rate Sub, single-letter insertions and deletions at rate Indel each.
std::string Mutate(std::mt19937 &Rng, const std::string &s, double Sub, double Indel)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::uniform_int_distribution<int> Letter(0, 19);
	std::string t;
	for (char c : s)
	{
		const double r = U(Rng);
		if (r < Indel)
			continue;
		if (r < 2*Indel)
			t += AMINOS[Letter(Rng)];
		t += (U(Rng) < Sub) ? AMINOS[Letter(Rng)] : c;
	}
	return t;
}

struct RandomSet
{
	std::vector<SplitSeqs> Splits;
	std::vector<TargetSeq> Queries;
};

// Three splits of families: parents of 60 to 600 letters and six of 2100 to 4500, each
// with one to four members mutated by 5 to 40%, spread over the splits; and one family
// of 75 members, so that some queries keep more than 64 hits. Queries: stretches of
// targets (many past position 2048 of the long ones) mutated by 0 to 45%, some with a
// lower-case stretch, some unrelated.
RandomSet MakeRandomSet(unsigned Seed, unsigned QueryCount)
{
	std::mt19937 Rng(Seed);
	std::uniform_real_distribution<double> U(0, 1);
	RandomSet R;
	R.Splits.resize(3);
	std::vector<std::string> All;
	unsigned n = 0;
	auto AddTarget = [&](const std::string &Seq)
	  {
		const unsigned s = unsigned(U(Rng)*3) % 3;
		R.Splits[s].push_back({ "t" + std::to_string(n++), Seq });
		All.push_back(Seq);
	  };
	for (unsigned f = 0; f < 46; ++f)
	{
		const bool Long = (f < 6);
		const unsigned L = Long ? 2100 + unsigned(U(Rng)*2400) : 60 + unsigned(U(Rng)*540);
		const std::string Parent = RandomProtein(Rng, L);
		const unsigned Members = 1 + unsigned(U(Rng)*4);
		for (unsigned m = 0; m < Members; ++m)
			AddTarget(m == 0 ? Parent : Mutate(Rng, Parent, 0.05 + 0.35*U(Rng), 0.02));
	}
	const std::string Big = RandomProtein(Rng, 150);
	for (unsigned m = 0; m < 75; ++m)
		AddTarget(Mutate(Rng, Big, 0.05 + 0.15*U(Rng), 0.01));

	for (unsigned q = 0; q < QueryCount; ++q)
	{
		std::string Seq;
		const double r = U(Rng);
		if (r < 0.1)
			Seq = RandomProtein(Rng, 20 + unsigned(U(Rng)*300));
		else if (r < 0.2)
			Seq = Mutate(Rng, Big, 0.1, 0.01);
		else
		{
			const std::string &T = All[unsigned(U(Rng)*All.size()) % All.size()];
			unsigned Lo = unsigned(U(Rng)*T.size()*0.8);
			if (T.size() > 2100 && U(Rng) < 0.6)
				Lo = 2048 + unsigned(U(Rng)*(T.size() - 2100));
			const unsigned Len = std::min(unsigned(T.size()) - Lo, 8 + unsigned(U(Rng)*400));
			Seq = Mutate(Rng, T.substr(Lo, Len), 0.45*U(Rng), 0.03*U(Rng));
		}
		if (U(Rng) < 0.1 && Seq.size() > 30)
			for (size_t i = 10; i < 25; ++i)
				Seq[i] = char(tolower(Seq[i]));
		R.Queries.push_back({ "q" + std::to_string(q), Seq });
	}
	return R;
}

// The targets' letters as the index holds them after masking.
std::vector<SplitSeqs> IndexedLetters(const ZDB *Index, const std::vector<SplitSeqs> &Splits)
{
	std::vector<SplitSeqs> Out = Splits;
	const ZDB *Z = Index;
	for (SplitSeqs &S : Out)
	{
		for (unsigned i = 0; i < S.size(); ++i)
			S[i].Seq.assign((const char *) Z->m_SeqDB->GetSeq(i), Z->m_SeqDB->GetSeqLength(i));
		Z = Z->m_NextSplit;
	}
	return Out;
}

} // namespace

// The searcher against the reference, query by query; then again in reverse order
// on the same worker (a query's hits do not depend on what was searched before) and
// spread over four threads with a worker each.
TEST(ZDBSearcher, SameHitsAsAPlainReferenceSearcher)
{
	SearchOpts Opts;
	opt_dbmask = "";
	unsigned TotalHits = 0;
	unsigned LongHits = 0;
	unsigned ManyHitQueries = 0;
	for (unsigned Round = 0; Round < 2; ++Round)
	{
		SCOPED_TRACE(Round);
		opt_accel = (Round == 0 ? 0.8 : 1.0);
		const RandomSet R = MakeRandomSet(100 + Round, 150);
		TestChain Chain(R.Splits);
		const ZDB *Index = Chain.Head;
		ASSERT_EQ(Index->GetSplitCount(), 3u);
		Worker W(*Index);
		RefSearcher Ref(IndexedLetters(Index, R.Splits), W);

		std::vector<std::vector<std::string>> Got;
		for (const TargetSeq &Q : R.Queries)
		{
			Got.push_back(W.Search(Q.Label, Q.Seq));
			const std::vector<std::string> Want = Ref.Search(Q.Label, Q.Seq);
			EXPECT_EQ(Got.back(), Want) << Q.Label << " " << Q.Seq;
			TotalHits += unsigned(Want.size());
			ManyHitQueries += (Want.size() > 64);
			for (const std::string &Line : Want)
			{
				const size_t Tab = Line.find('\t', Line.find('\t', Line.find('\t') + 1) + 1);
				LongHits += (atoi(Line.c_str() + Tab + 1) >= 2048);
			}
		}

		for (size_t i = R.Queries.size(); i > 0; --i)
			EXPECT_EQ(W.Search(R.Queries[i - 1].Label, R.Queries[i - 1].Seq), Got[i - 1]);

		std::vector<std::vector<std::string>> Threaded(R.Queries.size());
		std::vector<std::thread> Threads;
		for (unsigned t = 0; t < 4; ++t)
			Threads.emplace_back([&, t]
			  {
				Worker TW(*Index);
				for (size_t i = t; i < R.Queries.size(); i += 4)
					Threaded[i] = TW.Search(R.Queries[i].Label, R.Queries[i].Seq);
			  });
		for (std::thread &t : Threads)
			t.join();
		EXPECT_EQ(Threaded, Got);
	}
	// The sets reach what the comparison is about.
	EXPECT_GT(TotalHits, 1000u);
	EXPECT_GT(LongHits, 20u);
	EXPECT_GT(ManyHitQueries, 3u);
}
