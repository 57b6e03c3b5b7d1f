// The single-query k-mer index search (ZDB::Search, ZDB::SearchPair) on indexes built
// in memory: which query words are used and in what order, the skip test against
// accepted hits, full target positions beyond 2047, the trace lines, the failures, and
// a plain searcher that scans the targets' letters instead of the posting lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/substmx.h"
#include "align/xdrop/xdrop.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"
#include "search/out/hitout.h"
#include "search/zdb/zdb.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::LogCapture;
using vxtest::ReadFileText;
using vxtest::Restorer;
using vxtest::ScratchPath;
using vxtest::SplitLines;

namespace
{

struct Rec
{
	std::string Label;
	std::string Seq;
};

// Q: 30 letters whose 23 words are all different. A, B, X, Y: random letters without
// P, so that runs of P are unrelated filler.
const std::string Q = "MKTAYIAKQRQISFVKSHFSRQLEERLGLI";
const std::string A = "MFQCDWENYCVHCDRRDIDWRCYEIYCYYQCICWFLRFWE";
const std::string B = "YLWGEYYHNEWDYCHTWRMSYSNLIGIDYLVTMSLDEVRG";
const std::string X = "MFTRCDWYMM";
const std::string Y = "NTYSDDKTDC";

std::string Ps(unsigned n)
{
	return std::string(n, 'P');
}

// An index built in memory over its own sequence set.
struct TestIndex
{
	SeqDB DB;
	ZDB Z;

	TestIndex() = default;
	TestIndex(const TestIndex &) = delete;
	TestIndex &operator=(const TestIndex &) = delete;

	// The index leaves its hit records (in the pool, or in a target's list after a
	// pair searched on its own) to the owner.
	~TestIndex()
	{
		std::vector<AlnData *> Records;
		for (AlnData *AD = Z.m_FreeADs; AD != nullptr; AD = AD->Next)
			Records.push_back(AD);
		for (unsigned i = 0; i < Z.m_TargetCount; ++i)
			for (AlnData *AD = Z.m_Target2ADList[Z.m_TargetIndexes[i]]; AD != nullptr; AD = AD->Next)
				Records.push_back(AD);
		for (AlnData *AD : Records)
			delete AD;
		Z.m_FreeADs = nullptr;
		Z.m_TargetCount = 0;
		Z.FreeAll();
	}
};

// Default pattern and alphabet; --dbmask user (set by the tests) keeps the letters
// as given.
std::unique_ptr<TestIndex> MakeIndex(const std::vector<Rec> &Targets)
{
	std::unique_ptr<TestIndex> TI(new TestIndex);
	TI->DB.Init(false);
	for (const Rec &r : Targets)
		TI->DB.AddSeq(r.Label.c_str(), (const byte *) r.Seq.data(), unsigned(r.Seq.size()));
	TI->Z.Init(ZDB_DEFAULT_PATTERN, ZDB_DEFAULT_ALPHA, false);
	TI->Z.BuildIndex(TI->DB);
	TI->Z.m_SplitIndex = 0;
	return TI;
}

// A query view over its own copy of the record.
struct QueryView
{
	Rec R;
	SeqData SD;
	QueryView(const Rec &r, unsigned Index) : R(r)
	{
		SD.Label = R.Label.c_str();
		SD.Seq = (const byte *) R.Seq.data();
		SD.L = unsigned(R.Seq.size());
		SD.Index = Index;
	}
	QueryView(const QueryView &) = delete;
	QueryView &operator=(const QueryView &) = delete;
};

// One traced word hit.
struct YLine
{
	unsigned QPos = 0;
	unsigned TPos = 0;
	std::string Target;
	float WScore = 0;
	float UXScore = 0;
};

bool operator==(const YLine &a, const YLine &b)
{
	return a.QPos == b.QPos && a.TPos == b.TPos && a.Target == b.Target &&
	  a.WScore == b.WScore;
}

std::ostream &operator<<(std::ostream &os, const YLine &y)
{
	return os << "(" << y.QPos << "," << y.Target << ":" << y.TPos << " w" << y.WScore << ")";
}

struct Result
{
	std::vector<std::string> B6;
	std::vector<YLine> Y;
	unsigned HCount = 0;
};

// Columns 1 to 10 of a blast6 line (labels, identity, columns, mismatches, gap opens,
// coordinates): what the search decides, without the statistics.
std::string Head10(const std::string &Line)
{
	size_t Pos = 0;
	for (int i = 0; i < 10; ++i)
	{
		Pos = Line.find('\t', Pos);
		if (Pos == std::string::npos)
			return Line;
		++Pos;
	}
	return Line.substr(0, Pos - 1);
}

Result Parse(const std::string &B6Text, const std::string &LogText)
{
	Result r;
	for (const std::string &Line : SplitLines(B6Text))
		if (!Line.empty())
			r.B6.push_back(Head10(Line));
	for (const std::string &Line : SplitLines(LogText))
	{
		if (Line.rfind("@QTV  H", 0) == 0)
		{
			++r.HCount;
			continue;
		}
		if (Line.rfind("@QTV  Y  ", 0) != 0 || Line.rfind("@QTV  Y   QPos", 0) == 0)
			continue;
		YLine y;
		char Word[64];
		float Min = 0;
		EXPECT_EQ(sscanf(Line.c_str(), "@QTV  Y  %u  %u  %63s  %f  %f  %f", &y.QPos, &y.TPos,
		  Word, &y.WScore, &y.UXScore, &Min), 6) << Line;
		const size_t Comma = Line.rfind(", ");
		y.Target = Line.substr(Comma + 2);
		r.Y.push_back(y);
	}
	return r;
}

// Every option the search and the hit output read, set as a plain run would have
// them, and restored afterwards.
class SearchZDBTest : public testing::Test
{
protected:
	// The search scores with the run-wide matrix, which its set-up makes BLOSUM62 only
	// where no other matrix has been set up before.
	dptest::FreshMatrixScope FreshMx;
	Restorer R;

	void SetUp() override
	{
		R.Save(opt_quiet);
		R.Save(opt_accel); R.Save(optset_accel);
		R.Save(opt_xdrop_ug); R.Save(opt_xdrop_g); R.Save(opt_xdrop_u);
		R.Save(opt_evalue); R.Save(optset_evalue);
		R.Save(opt_weak_evalue); R.Save(optset_weak_evalue);
		R.Save(opt_id); R.Save(optset_id);
		R.Save(opt_weak_id); R.Save(optset_weak_id);
		R.Save(opt_queryalnfract); R.Save(opt_targetalnfract);
		R.Save(optset_queryfract); R.Save(optset_targetfract);
		R.Save(opt_self); R.Save(opt_log_qtv);
		R.Save(opt_dbmask); R.Save(opt_rankw);
		R.Save(opt_px); R.Save(opt_blastout); R.Save(opt_blast6out);
		R.Save(opt_fastapairs); R.Save(opt_userout); R.Save(opt_seedsout);
		R.Save(opt_consout); R.Save(opt_output_rejects); R.Save(opt_iddef);
		R.Save(opt_matrix); R.Save(optset_lopen); R.Save(optset_lext);
		R.Save(opt_gapopen); R.Save(opt_gapext);

		opt_quiet = true;
		opt_accel = 1.0;
		opt_xdrop_ug = 16;
		opt_xdrop_g = 32;
		opt_xdrop_u = 16;
		opt_evalue = 10;
		optset_evalue = true;
		opt_weak_evalue = 0;
		optset_weak_evalue = false;
		opt_id = 0;
		optset_id = false;
		opt_weak_id = 0;
		optset_weak_id = false;
		opt_queryalnfract = 0;
		opt_targetalnfract = 0;
		optset_queryfract = optset_targetfract = false;
		opt_self = false;
		opt_log_qtv = true;
		opt_dbmask = "user";
		opt_rankw = 0;
		opt_px.clear(); opt_blastout.clear(); opt_fastapairs.clear();
		opt_userout.clear(); opt_seedsout.clear(); opt_consout.clear();
		opt_output_rejects = false;
		opt_iddef = 0;
		opt_matrix.clear();
		optset_lopen = optset_lext = false;
		opt_gapopen.clear();
		opt_gapext.clear();
		opt_blast6out = ScratchPath("searchzdb.b6");
	}

	void TearDown() override
	{
		CloseOutputFiles();
	}

	// Nothing is accepted: no hit covers anything, so every posting of every used word
	// is extended and traced.
	static void RejectAll()
	{
		opt_queryalnfract = 2.0;
	}

	Result Run(TestIndex &TI, const std::vector<Rec> &Queries)
	{
		InitSearchZDBParams();
		InitEvalue(TI.Z.GetTotalLetters(), false);
		OpenOutputFiles();
		LogCapture Cap("searchzdb.log");
		for (size_t i = 0; i < Queries.size(); ++i)
		{
			QueryView QV(Queries[i], unsigned(i));
			TI.Z.Search(QV.SD);
		}
		CloseOutputFiles();
		return Parse(ReadFileText(opt_blast6out), Cap.Finish());
	}
};

// ---- Which words, in which order ----

// t1 = Q holds each of Q's 23 words once; t2 = Q[0..11] holds the words at 0..4 again,
// so they weigh 2 and come last.
YLine Hit(unsigned QPos, const char *Target, unsigned TPos, float Weight)
{
	YLine y;
	y.QPos = QPos;
	y.TPos = TPos;
	y.Target = Target;
	y.WScore = Weight;
	return y;
}

std::vector<YLine> Expected(const std::vector<unsigned> &Positions)
{
	std::vector<YLine> v;
	for (unsigned p : Positions)
	{
		if (p <= 4)
		{
			v.push_back(Hit(p, "t1", p, 2));
			v.push_back(Hit(p, "t2", p, 2));
		}
		else
			v.push_back(Hit(p, "t1", p, 1));
	}
	return v;
}

std::vector<unsigned> Span(unsigned Lo, unsigned Hi)
{
	std::vector<unsigned> v;
	for (unsigned i = Lo; i <= Hi; ++i)
		v.push_back(i);
	return v;
}

std::vector<unsigned> Cat(std::vector<unsigned> a, const std::vector<unsigned> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

std::string Lowered(std::string s, unsigned Pos)
{
	s[Pos] = char(tolower(s[Pos]));
	return s;
}

struct WordCase
{
	const char *Name;
	std::string Query;
	double Accel;
	std::vector<unsigned> Order;
};

TEST_F(SearchZDBTest, WordsUsedRarestFirstAndCutByAccel)
{
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t1", Q }, { "t2", Q.substr(0, 12) } });
	TestIndex &TI = *Owned;
	const std::vector<unsigned> AllWords = Cat(Span(5, 22), Span(0, 4));
	// Pattern 10111011: a masked letter at 10 spoils the words starting at 10, 8, 7, 6,
	// 4 and 3 (care offsets 0, 2, 3, 4, 6, 7); at 9 and 5 it falls on a don't-care
	// offset.
	const WordCase Cases[] =
	{
		{ "accel_0", Q, 0.0, {} },
		{ "accel_half_truncated", Q, 0.5, Span(5, 15) },              // 23 x 0.5 = 11.5
		{ "accel_default", Q, 0.8, Span(5, 22) },                     // 18.4
		{ "accel_1_every_word", Q, 1.0, AllWords },
		{ "shorter_than_pattern", Q.substr(0, 7), 1.0, {} },
		{ "one_word", Q.substr(0, 8), 1.0, { 0 } },
		{ "masked_care_letter", Lowered(Q, 10), 1.0,
		  Cat(Cat({ 5, 9 }, Span(11, 22)), { 0, 1, 2 }) },
	};
	RejectAll();
	for (const WordCase &c : Cases)
	{
		opt_accel = c.Accel;
		const Result r = Run(TI, { { "q", c.Query } });
		EXPECT_EQ(r.Y, Expected(c.Order)) << c.Name;
		EXPECT_TRUE(r.B6.empty()) << c.Name;
	}
}

// ---- The skip test against accepted hits ----

TEST_F(SearchZDBTest, WordHitsInsideAnAcceptedHitGiveOneAlignment)
{
	// The query's two halves lie 30 letters apart in the target: the hit from word 0
	// covers query 0..39, so words 1..39 are skipped; word 40 lies outside it and
	// finds the second half.
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", A + Ps(30) + B } });
	TestIndex &TI = *Owned;
	const Result r = Run(TI, { { "q", A + B } });
	const std::vector<YLine> WantY = { Hit(0, "t", 0, 1), Hit(40, "t", 70, 1) };
	EXPECT_EQ(r.Y, WantY);
	EXPECT_EQ(r.HCount, 2u);
	const std::vector<std::string> WantB6 =
	{
		"q\tt\t100.0\t40\t0\t0\t1\t40\t1\t40",
		"q\tt\t100.0\t40\t0\t0\t41\t80\t71\t110",
	};
	EXPECT_EQ(r.B6, WantB6);
}

TEST_F(SearchZDBTest, TargetInTwoPostingsOfOneWord)
{
	// Every word of A is on t twice, at p and p + 70.
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", A + Ps(30) + A } });
	TestIndex &TI = *Owned;

	// Accepted: the first copy's hit covers every word, the second copy is never
	// aligned.
	Result r = Run(TI, { { "q", A } });
	EXPECT_EQ(r.Y, std::vector<YLine>({ Hit(0, "t", 0, 2) }));
	EXPECT_EQ(r.B6, std::vector<std::string>({ "q\tt\t100.0\t40\t0\t0\t1\t40\t1\t40" }));

	// Rejected: nothing covers, both postings of all 33 words are aligned.
	RejectAll();
	r = Run(TI, { { "q", A } });
	ASSERT_EQ(r.Y.size(), 66u);
	EXPECT_EQ(r.Y[0], Hit(0, "t", 0, 2));
	EXPECT_EQ(r.Y[1], Hit(0, "t", 70, 2));
	EXPECT_EQ(r.Y[65], Hit(32, "t", 102, 2));
	EXPECT_TRUE(r.B6.empty());
}

TEST_F(SearchZDBTest, EachAlignmentWrittenOncePerQuery)
{
	// t is Q with K15W: 29 of 30 identical. At --id 1.0 the hit is not accepted but
	// weak (--weak_id 0.5), so it covers nothing and every word finds it again; the
	// words over position 15 are not on t (17 of 23 remain).
	std::string T = Q;
	T[15] = 'W';
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", T } });
	TestIndex &TI = *Owned;
	opt_id = 1.0;
	optset_id = true;
	opt_weak_id = 0.5;
	optset_weak_id = true;
	const Result r = Run(TI, { { "q", Q }, { "q2", Q } });
	EXPECT_EQ(r.Y.size(), 34u);
	EXPECT_EQ(r.HCount, 0u);
	const std::vector<std::string> WantB6 =
	{
		"q\tt\t96.7\t30\t1\t0\t1\t30\t1\t30",
		"q2\tt\t96.7\t30\t1\t0\t1\t30\t1\t30",
	};
	EXPECT_EQ(r.B6, WantB6);
}

// ---- Targets and positions ----

TEST_F(SearchZDBTest, SelfSkipsTheTargetWithTheQueryLabel)
{
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "q", Q }, { "other", Q } });
	TestIndex &TI = *Owned;
	const struct { bool Self; std::vector<std::string> B6; } Cases[] =
	{
		{ false, { "q\tq\t100.0\t30\t0\t0\t1\t30\t1\t30", "q\tother\t100.0\t30\t0\t0\t1\t30\t1\t30" } },
		{ true, { "q\tother\t100.0\t30\t0\t0\t1\t30\t1\t30" } },
	};
	for (const auto &c : Cases)
	{
		opt_self = c.Self;
		const Result r = Run(TI, { { "q", Q } });
		EXPECT_EQ(r.B6, c.B6) << "self " << c.Self;
	}
}

TEST_F(SearchZDBTest, HitsReachTheFirstAndLastColumns)
{
	const struct { const char *Name; std::string Target; std::string Query; const char *B6; } Cases[] =
	{
		{ "whole", Q, Q, "q\tt\t100.0\t30\t0\t0\t1\t30\t1\t30" },
		{ "query_end_target_start", Q + Y, X + Q, "q\tt\t100.0\t30\t0\t0\t11\t40\t1\t30" },
		{ "query_start_target_end", Ps(20) + Q, Q + Y, "q\tt\t100.0\t30\t0\t0\t1\t30\t21\t50" },
	};
	for (const auto &c : Cases)
	{
		std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", c.Target } });
		TestIndex &TI = *Owned;
		const Result r = Run(TI, { { "q", c.Query } });
		EXPECT_EQ(r.B6, std::vector<std::string>({ c.B6 })) << c.Name;
	}
}

TEST_F(SearchZDBTest, SearchPairAtTheLastWordOfBoth)
{
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", Q } });
	TestIndex &TI = *Owned;
	InitSearchZDBParams();
	InitEvalue(TI.Z.GetTotalLetters(), false);
	OpenOutputFiles();
	SeqData T;
	TI.DB.GetSeqData(0, T);
	QueryView QV({ "q", Q }, 0);
	TI.Z.SearchPair(QV.SD, T, 22, 22, 10.0f);
	CloseOutputFiles();
	const Result r = Parse(ReadFileText(opt_blast6out), "");
	EXPECT_EQ(r.B6, std::vector<std::string>({ "q\tt\t100.0\t30\t0\t0\t1\t30\t1\t30" }));
}

TEST_F(SearchZDBTest, SegmentWithoutPositiveColumnIsNotExtended)
{
	// N against Q scores 0 in BLOSUM62 and both are in group DENQ: 3 query words x 3
	// postings reach the (negative) minimum with score 0 and go no further.
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", std::string(10, 'Q') } });
	TestIndex &TI = *Owned;
	opt_evalue = 1e30;
	const Result r = Run(TI, { { "q", std::string(10, 'N') } });
	ASSERT_EQ(r.Y.size(), 9u);
	for (const YLine &y : r.Y)
		EXPECT_EQ(y.UXScore, 0.0f);
	EXPECT_EQ(r.HCount, 0u);
	EXPECT_TRUE(r.B6.empty());
}

TEST_F(SearchZDBTest, PositionsFrom2048OnAreFound)
{
	// Q at 2100 on t (stored as 52), at 52 and 2100 on u (both stored as 52).
	std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", Ps(2100) + Q }, { "u", Ps(52) + Q + Ps(2018) + Q } });
	TestIndex &TI = *Owned;

	Result r = Run(TI, { { "q", Q } });
	const std::vector<std::string> WantB6 =
	{
		"q\tt\t100.0\t30\t0\t0\t1\t30\t2101\t2130",
		"q\tu\t100.0\t30\t0\t0\t1\t30\t53\t82",
	};
	EXPECT_EQ(r.B6, WantB6);

	RejectAll();
	r = Run(TI, { { "q", Q } });
	ASSERT_EQ(r.Y.size(), 69u);
	EXPECT_EQ(r.Y[0], Hit(0, "t", 2100, 3));
	EXPECT_EQ(r.Y[1], Hit(0, "u", 52, 3));
	EXPECT_EQ(r.Y[2], Hit(0, "u", 2100, 3));
	EXPECT_EQ(r.Y[68], Hit(22, "u", 2122, 3));
}

// ---- Trace lines ----

TEST(SearchZDBTrace, LinesAndHeaderOnce)
{
	// A fresh process, so that the header has not been written yet. One word a query
	// (23 x 0.05 = 1.15): word 0 of Q, group codes 6 9 0 7 0 1 shown as the letters
	// of those codes, H L . A I A; weight 1; score 146 (Q against itself, every column
	// on the diagonal); minimum (ln(30 x 30) - ln 10 + ln 0.128) / 0.311 = 7.86.
	const vxtest::FreshProcessDeathTests Fresh;
	EXPECT_EXIT(
	  {
		opt_quiet = true;
		opt_accel = 0.05;
		opt_xdrop_ug = 16;
		opt_xdrop_g = 32;
		opt_evalue = 10;
		optset_evalue = true;
		opt_log_qtv = true;
		opt_dbmask = "user";
		std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", Q } });
		TestIndex &TI = *Owned;
		InitSearchZDBParams();
		InitEvalue(TI.Z.GetTotalLetters(), false);
		vxtest::LogToStderr();
		for (const char *Label : { "q1", "q2" })
		{
			QueryView QV({ Label, Q }, 0);
			TI.Z.Search(QV.SD);
		}
		exit(0);
	  }, ExitedWithCode(0), testing::Eq(std::string(
	  "@QTV  Y   QPos   TPos    Word  WScore  UXScore  MinScore  Labels\n"
	  "@QTV  -  -----  -----  ------  ------  -------  --------  ------\n"
	  "@QTV  Y      0      0  HL.AIA      1.0    146.0       7.9  q1, t\n"
	  "@QTV  H      0      0    146.0            q1, t\n"
	  "@QTV  Y      0      0  HL.AIA      1.0    146.0       7.9  q2, t\n"
	  "@QTV  H      0      0    146.0            q2, t\n")));
}

// ---- Failures ----

TEST(SearchZDBDeath, WordPositionOutsideASequence)
{
	const struct { unsigned QL; unsigned QPos; unsigned TPos; const char *Msg; } Cases[] =
	{
		{ 30, 23, 0, "ZDB::SearchPair QPos 23 QL 30, TPos 0 TL 30\n" },
		{ 30, 0, 23, "ZDB::SearchPair QPos 0 QL 30, TPos 23 TL 30\n" },
		{ 5, 0, 0, "ZDB::SearchPair QPos 0 QL 5, TPos 0 TL 30\n" },
	};
	for (const auto &c : Cases)
	{
		EXPECT_EXIT(
		  {
			opt_quiet = true;
			opt_dbmask = "user";
			std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", Q } });
			TestIndex &TI = *Owned;
			InitSearchZDBParams();
			InitEvalue(TI.Z.GetTotalLetters(), false);
			SeqData T;
			TI.DB.GetSeqData(0, T);
			QueryView QV({ "q", Q.substr(0, c.QL) }, 0);
			TI.Z.SearchPair(QV.SD, T, c.QPos, c.TPos, 0.0f);
		  }, ExitedWithCode(1), FatalMessage(c.Msg));
	}
}

TEST(SearchZDBDeath, DamagedPostingNamesTheIndexFile)
{
	// Word 0 of Q is 690701 (group codes 6 9 0 7 0 1). Its posting on a 30-letter
	// target moved to stored position 2000 points past the target; on t2 (Q at 2100,
	// stored 52) moved to 53 it names positions 53 and 2101, neither holding it.
	const struct { std::string Target; uint32_t Posting; const char *Msg; } Cases[] =
	{
		{ Q, 2000, "Damaged index damaged.zdb: word 690701 lists target 0 at stored position "
		  "2000 (from position 0 on) where the target does not hold the word" },
		{ Ps(2100) + Q, 53, "Damaged index damaged.zdb: word 690701 lists target 0 at stored "
		  "position 53 (from position 0 on) where the target does not hold the word" },
		{ Q, (1u << 11) | 0u, "Damaged index damaged.zdb: word 690701 lists target 1, beyond "
		  "the 1 targets of the index" },
	};
	for (const auto &c : Cases)
	{
		EXPECT_EXIT(
		  {
			opt_quiet = true;
			opt_accel = 1.0;
			opt_evalue = 10;
			opt_dbmask = "user";
			std::unique_ptr<TestIndex> Owned = MakeIndex({ { "t", c.Target } });
			TestIndex &TI = *Owned;
			TI.Z.m_FileName = "damaged.zdb";
			const unsigned Word = TI.Z.GetWord((const byte *) Q.data());
			if (Word != 690701 || TI.Z.m_Sizes[Word] != 1)
				exit(2);
			TI.Z.m_Lists[Word][0] = c.Posting;
			InitSearchZDBParams();
			InitEvalue(TI.Z.GetTotalLetters(), false);
			QueryView QV({ "q", Q }, 0);
			TI.Z.Search(QV.SD);
		  }, ExitedWithCode(1), FatalMessage(c.Msg));
	}
}

// ---- Against a plain searcher ----

// Finds word hits by reading every target's letters (targets in index order, positions
// ascending) and takes each pair through the steps of the search written out plainly:
// the skip test, the ungapped extension, the anchor, the gapped extension and the
// accept test.
class PlainSearcher
{
public:
	SeqDB &m_DB;
	int m_Group[256];
	std::string m_Pattern = ZDB_DEFAULT_PATTERN;
	std::vector<std::vector<unsigned>> m_TargetWords;
	std::map<unsigned, unsigned> m_Counts;
	AlnParams m_AP;

	explicit PlainSearcher(SeqDB &DB) : m_DB(DB)
	{
		for (int &g : m_Group)
			g = -1;
		int Group = 0;
		for (const char *p = ZDB_DEFAULT_ALPHA; *p != 0; ++p)
		{
			if (*p == ',')
				++Group;
			else
				m_Group[byte(*p)] = Group;
		}
		for (unsigned t = 0; t < DB.GetSeqCount(); ++t)
		{
			std::vector<unsigned> Words;
			const byte *T = DB.GetSeq(t);
			const unsigned TL = DB.GetSeqLength(t);
			for (unsigned p = 0; p + m_Pattern.size() <= TL; ++p)
			{
				Words.push_back(Word(T + p));
				if (Words.back() != UINT_MAX)
					++m_Counts[Words.back()];
			}
			m_TargetWords.push_back(Words);
		}
		m_AP.InitFromCmdLine(false);
	}

	unsigned Word(const byte *s) const
	{
		unsigned w = 0;
		for (size_t i = 0; i < m_Pattern.size(); ++i)
		{
			if (m_Pattern[i] == '0')
				continue;
			const int g = m_Group[s[i]];
			if (g < 0)
				return UINT_MAX;
			w = w*10 + unsigned(g);
		}
		return w;
	}

	void Search(SeqData &Query)
	{
		struct QWord { unsigned Word; unsigned Pos; unsigned Weight; };
		std::vector<QWord> Words;
		const unsigned QL = Query.L;
		for (unsigned p = 0; p + m_Pattern.size() <= QL; ++p)
		{
			const unsigned w = Word(Query.Seq + p);
			auto it = m_Counts.find(w);
			if (w != UINT_MAX && it != m_Counts.end())
				Words.push_back({ w, p, it->second });
		}
		std::sort(Words.begin(), Words.end(), [](const QWord &a, const QWord &b)
		  { return std::tie(a.Weight, a.Pos) < std::tie(b.Weight, b.Pos); });
		const unsigned Used = unsigned(Words.size()*opt_accel);
		const float MinScore = float(GetMinScoreUngapped(opt_evalue, QL));

		std::map<unsigned, std::vector<std::pair<unsigned, unsigned>>> Accepted;
		std::set<std::vector<unsigned>> Judged;
		for (unsigned k = 0; k < Used; ++k)
		{
			const QWord &qw = Words[k];
			for (unsigned t = 0; t < m_DB.GetSeqCount(); ++t)
			{
				const std::vector<unsigned> &TW = m_TargetWords[t];
				for (unsigned TPos = 0; TPos < TW.size(); ++TPos)
				{
					if (TW[TPos] != qw.Word)
						continue;
					bool Covered = false;
					for (const auto &h : Accepted[t])
						if (qw.Pos >= h.first && qw.Pos < h.first + h.second)
							Covered = true;
					if (Covered)
						continue;
					SeqData T;
					m_DB.GetSeqData(t, T);
					if (opt_self && strcmp(T.Label, Query.Label) == 0)
						continue;
					Pair(Query, T, qw.Pos, TPos, MinScore, Judged, Accepted[t]);
				}
			}
		}
	}

	float S(const SeqData &Q, const SeqData &T, unsigned i, unsigned j) const
	{
		return g_SubstMx[Q.Seq[i]][T.Seq[j]];
	}

	void Pair(SeqData &Query, SeqData &T, unsigned QPos, unsigned TPos, float MinScore,
	  std::set<std::vector<unsigned>> &Judged, std::vector<std::pair<unsigned, unsigned>> &Acc)
	{
		const float Xu = float(opt_xdrop_ug);
		float Sum = 0, BestLeft = 0, BestRight = 0;
		unsigned LeftLen = 0, RightLen = 0, n = 0;
		for (int i = int(QPos), j = int(TPos); i >= 0 && j >= 0; --i, --j)
		{
			Sum += S(Query, T, unsigned(i), unsigned(j));
			++n;
			if (Sum > BestLeft)
			{
				BestLeft = Sum;
				LeftLen = n;
			}
			else if (BestLeft - Sum > Xu)
				break;
		}
		Sum = 0;
		n = 0;
		for (unsigned i = QPos + 1, j = TPos + 1; i < Query.L && j < T.L; ++i, ++j)
		{
			Sum += S(Query, T, i, j);
			++n;
			if (Sum > BestRight)
			{
				BestRight = Sum;
				RightLen = n;
			}
			else if (BestRight - Sum > Xu)
				break;
		}
		if (BestLeft + BestRight < MinScore)
			return;

		// Runs of positive columns; the first of the best.
		const unsigned QLo = QPos + 1 - LeftLen;
		const unsigned TLo = TPos + 1 - LeftLen;
		const unsigned Len = LeftLen + RightLen;
		unsigned BestStart = 0, BestLen = 0;
		float Best = 0;
		for (unsigned k = 0; k < Len;)
		{
			if (!(S(Query, T, QLo + k, TLo + k) > 0))
			{
				++k;
				continue;
			}
			unsigned e = k;
			float RunSum = 0;
			while (e < Len && S(Query, T, QLo + e, TLo + e) > 0)
			{
				RunSum += S(Query, T, QLo + e, TLo + e);
				++e;
			}
			if (RunSum > Best)
			{
				Best = RunSum;
				BestStart = k;
				BestLen = e - k;
			}
			k = e;
		}
		if (BestLen == 0)
			return;

		HSP H;
		PathData PD;
		XDropAlign(Query.Seq, Query.L, T.Seq, T.L, QLo + BestStart, TLo + BestStart, BestLen,
		  m_AP, float(opt_xdrop_g), H, PD);
		if (PD.Start == nullptr)
			return;
		if (!Judged.insert({ T.Index, H.Loi, H.Loj, H.Leni, H.Lenj }).second)
			return;
		AlnData AD;
		if (WriteHitHSPPath(Query, T, H, PD.Start, AD))
			Acc.push_back({ H.Loi, H.Leni });
	}
};

// Letters as in proteins, so that runs like targets' own repeats and SEG regions are
// rare but possible.
std::string RandomSeq(std::mt19937 &Rng, unsigned L)
{
	static const char Letters[] = "ACDEFGHIKLMNPQRSTVWY";
	std::string s;
	for (unsigned i = 0; i < L; ++i)
		s.push_back(Letters[Rng()%20]);
	return s;
}

// A copy with Pct percent of its letters substituted and a few dropped or inserted.
std::string Mutate(std::mt19937 &Rng, const std::string &s, unsigned Pct)
{
	std::string m;
	for (char c : s)
	{
		const unsigned r = Rng()%100;
		if (r < Pct)
			m += RandomSeq(Rng, 1);
		else if (r < Pct + 1)
			continue;
		else if (r < Pct + 2)
			m += RandomSeq(Rng, 1) + c;
		else
			m.push_back(c);
	}
	return m;
}

TEST_F(SearchZDBTest, SameHitsAsPlainSearcher)
{
	std::mt19937 Rng(20240611);
	std::vector<Rec> Targets;
	for (unsigned i = 0; i < 24; ++i)
	{
		const unsigned L = (i%2 == 0) ? 2100 + Rng()%2000 : 40 + Rng()%700;
		Targets.push_back({ "t" + std::to_string(i), RandomSeq(Rng, L) });
	}
	// One segment three times, at 100, 2148 (the same low 11 bits) and 3000.
	const std::string Rep = RandomSeq(Rng, 60);
	std::string RepTarget = RandomSeq(Rng, 3200);
	for (unsigned Pos : { 100u, 2148u, 3000u })
		RepTarget.replace(Pos, Rep.size(), Rep);
	Targets.push_back({ "rep", RepTarget });

	// Fragments of targets and of the repeat, some close enough to be accepted, others
	// only weak (so that they cover nothing and are found again from other words and
	// on the repeat's other copies), and unrelated queries.
	std::vector<Rec> Queries;
	for (unsigned i = 0; i < 300; ++i)
	{
		const std::string Label = "q" + std::to_string(i);
		const unsigned Kind = Rng()%10;
		const unsigned Pct = Rng()%20;
		if (Kind < 7)
		{
			const std::string &T = Targets[Rng()%Targets.size()].Seq;
			const unsigned L = 30 + Rng()%120;
			const unsigned Start = unsigned(Rng()%T.size());
			Queries.push_back({ Label, Mutate(Rng, T.substr(Start, L), Pct) });
		}
		else if (Kind < 8)
			Queries.push_back({ Label, Mutate(Rng, Rep.substr(Rng()%20, 20 + Rng()%40), Pct) });
		else
			Queries.push_back({ Label, RandomSeq(Rng, 5 + Rng()%200) });
	}

	opt_dbmask = "seg";
	opt_log_qtv = false;
	opt_accel = 0.8;
	opt_evalue = 1e-3;
	opt_id = 0.9;
	optset_id = true;
	opt_weak_id = 0.5;
	optset_weak_id = true;
	std::unique_ptr<TestIndex> Owned = MakeIndex(Targets);
	TestIndex &TI = *Owned;

	Result Got = Run(TI, Queries);

	InitSearchZDBParams();
	InitEvalue(TI.Z.GetTotalLetters(), false);
	opt_blast6out = ScratchPath("searchzdb_plain.b6");
	OpenOutputFiles();
	PlainSearcher PS(TI.DB);
	for (size_t i = 0; i < Queries.size(); ++i)
	{
		QueryView QV(Queries[i], unsigned(i));
		PS.Search(QV.SD);
	}
	CloseOutputFiles();
	const std::string PlainText = ReadFileText(opt_blast6out);
	const std::string GotText = ReadFileText(ScratchPath("searchzdb.b6"));
	EXPECT_EQ(GotText, PlainText);

	// The comparison means something: many hits, some beyond 2047 on a target, and the
	// repeat's copies past 2047 among them.
	unsigned Far = 0;
	unsigned RepFar = 0;
	for (const std::string &Line : Got.B6)
	{
		std::vector<std::string> Fields;
		size_t Pos = 0;
		for (size_t Tab; (Tab = Line.find('\t', Pos)) != std::string::npos; Pos = Tab + 1)
			Fields.push_back(Line.substr(Pos, Tab - Pos));
		Fields.push_back(Line.substr(Pos));
		ASSERT_EQ(Fields.size(), 10u);
		if (std::stoul(Fields[8]) > 2048)
		{
			++Far;
			if (Fields[1] == "rep")
				++RepFar;
		}
	}
	EXPECT_GT(Got.B6.size(), 200u);
	EXPECT_GT(Far, 30u);
	EXPECT_GT(RepFar, 10u);
}

} // namespace
