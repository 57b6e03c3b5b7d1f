// The primer toolkit: letter masks, degeneracy, melting temperature, exact search,
// read distinctness, distinct-read counting and candidate enumeration; the fast
// searches and the distinct-read counter against their plain forms on random input.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/primers/primerkit.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::Restorer;

namespace
{

const byte *B(const std::string &s)
{
	return (const byte *) s.data();
}

unsigned U(size_t n)
{
	return unsigned(n);
}

void Fill(SeqDB &DB, const std::vector<std::string> &Seqs)
{
	for (size_t i = 0; i < Seqs.size(); ++i)
		DB.AddSeq(("t" + std::to_string(i)).c_str(), B(Seqs[i]), U(Seqs[i].size()));
}

unsigned Find(const std::string &Target, const std::string &Primer)
{
	const unsigned Fast = FindPrimer(B(Target), U(Target.size()), B(Primer), U(Primer.size()));
	const unsigned Ref = FindPrimerRef(B(Target), U(Target.size()), B(Primer), U(Primer.size()));
	EXPECT_EQ(Fast, Ref) << Target << " " << Primer;
	return Fast;
}

struct MaskCase
{
	const char *Target;
	const char *Primer;
	unsigned Want;
};

// Target letters match through the four bases only; primer letters also through the
// IUPAC codes, in either case.
TEST(PrimerMasks, Table)
{
	const MaskCase Cases[] =
	{
		{ "A", "R", 0 }, { "g", "R", 0 }, { "C", "R", UINT_MAX },
		{ "A", "r", 0 }, { "g", "r", 0 }, { "C", "r", UINT_MAX },	// codes in either case
		{ "ACGT", "nnnn", 0 }, { "TTGCA", "ygcw", 1 }, { "TTGCA", "ygcs", UINT_MAX },
		{ "A", "I", UINT_MAX }, { "C", "I", UINT_MAX },
		{ "N", "N", UINT_MAX }, { "R", "R", UINT_MAX },	// N or a code in a target never matches
		{ "N", "A", UINT_MAX },
		{ "U", "T", 0 }, { "u", "T", 0 }, { "T", "U", 0 }, { "t", "u", 0 },
		{ "A", "a", 0 }, { "a", "A", 0 },
		{ "ACGT", "N", 0 }, { "NNAC", "N", 2 },
	};
	for (const MaskCase &c : Cases)
		EXPECT_EQ(Find(c.Target, c.Primer), c.Want) << c.Target << " " << c.Primer;
}

TEST(PrimerDeg, Table)
{
	EXPECT_EQ(GetDeg(""), 1u);
	EXPECT_EQ(GetDeg("ACGTUI"), 1u);
	EXPECT_EQ(GetDeg("r"), 2u);
	EXPECT_EQ(GetDeg("RYKMSW"), 64u);
	EXPECT_EQ(GetDeg("BDHV"), 81u);
	EXPECT_EQ(GetDeg("NX"), 16u);
	EXPECT_EQ(GetDeg(std::string(15, 'N')), 1073741824u);
	// 16 N is 2^32, which a 32-bit product would make 0.
	EXPECT_EQ(GetDeg(std::string(16, 'N')), MAX_DEG);
	EXPECT_EQ(GetDeg(std::string(40, 'N')), MAX_DEG);
	EXPECT_EQ(GetDeg("NNNNNNNNNNNNNNNNACGT"), MAX_DEG);
	EXPECT_EQ(GetDeg(std::string(20, 'R')), 1048576u);
}

TEST(PrimerDegDeathTest, UnknownLetterWarnsAndCountsTwo)
{
	const auto Want = vxtest::Satisfies([](const std::string &Err)
	  {
		return vxtest::CountOccurrences(Err, "WARNING: GetDegChar(-)\n") == 1 &&
		  vxtest::CountOccurrences(Err, "WARNING: GetDegChar(Z)\n") == 1 &&
		  Err.find("deg=4\n") != std::string::npos;
	  }, "two warnings and degeneracy 4");
	EXPECT_EXIT({ fprintf(stderr, "deg=%u\n", GetDeg("A-Z")); exit(0); }, ExitedWithCode(0), Want);
}

std::string TmStr(const std::string &s)
{
	char Buf[32];
	snprintf(Buf, sizeof(Buf), "%2.0f", GetTm(s));
	return Buf;
}

TEST(PrimerTm, Table)
{
	// 13 letters: 2*AT + 4*GC, AT 7, GC 6.
	EXPECT_DOUBLE_EQ(GetTm("ACGTACGTACGTA"), 38.5);
	// 14 letters: 64.9 + 41*(GC - 16.4)/L with GC 7.
	EXPECT_DOUBLE_EQ(GetTm("ACGTACGTACGTAC"), 64.9 + 41*(7 - 16.4)/14 + 0.5);
	EXPECT_DOUBLE_EQ(GetTm(""), 0.5);
	// S and W count fully, N and lower case half to each.
	EXPECT_DOUBLE_EQ(GetTm("SWNa"), 2*(1 + 1) + 4*(1 + 1) + 0.5);
	EXPECT_EQ(TmStr(""), " 0");
	EXPECT_EQ(TmStr("ACGTACGTACGTA"), "38");
	EXPECT_EQ(TmStr("ACGTACGTACGTAC"), "38");	// 37.87
	EXPECT_EQ(TmStr(std::string(40, 'G')), "90");	// 89.59
	EXPECT_EQ(TmStr("AAAAAAAAAAAAA"), "26");	// 26.5 prints to even
}

TEST(PrimerSearch, Table)
{
	SeqDB DB;
	// Short target; first of two hits; reverse-complement occurrence only; two hits.
	Fill(DB, { "ACG", "TTACGTTACGT", "CGTAAA", "ACGTNNNN" });
	std::vector<unsigned> Pos(4);
	unsigned Avg = 77;
	EXPECT_EQ(SearchPrimer(DB, B("ACGT"), 4, Pos.data(), Avg), 2u);
	EXPECT_EQ(Pos, (std::vector<unsigned> { UINT_MAX, 2, UINT_MAX, 0 }));
	EXPECT_EQ(Avg, 1u);

	// The empty primer hits every target at 0.
	EXPECT_EQ(SearchPrimer(DB, B(""), 0, Pos.data(), Avg), 4u);
	EXPECT_EQ(Pos, (std::vector<unsigned> { 0, 0, 0, 0 }));
	EXPECT_EQ(Avg, 0u);

	// No hit: mean offset 0. Truncated mean: (1 + 4)/2 = 2.
	EXPECT_EQ(SearchPrimer(DB, B("GGGG"), 4, Pos.data(), Avg), 0u);
	EXPECT_EQ(Avg, 0u);
	SeqDB DB2;
	Fill(DB2, { "TACG", "TTTTACG" });
	EXPECT_EQ(SearchPrimer(DB2, B("ACG"), 3, Pos.data(), Avg), 2u);
	EXPECT_EQ(Avg, 2u);

	// A primer longer than 64 letters takes the plain road.
	const std::string Long(70, 'A');
	SeqDB DB3;
	Fill(DB3, { "C" + Long + "C", Long.substr(1) });
	EXPECT_EQ(SearchPrimer(DB3, B(Long), 70, Pos.data(), Avg), 1u);
	EXPECT_EQ(Pos[0], 1u);
	EXPECT_EQ(Pos[1], UINT_MAX);
}

TEST(PrimerReadSens, ForwardAndReverse)
{
	SeqDB DB;
	// Primer "AC" (length 2) at offset 2 in each; read length 4.
	Fill(DB, { "GGACTT", "GGACTTT", "TTACGGGG", "CCCCC" });
	const unsigned Pos[] = { 2, 2, 2, UINT_MAX };
	// Forward: 2 + 4 < 6 fails (read would end at the target's end), 7 and 8 pass, and
	// the two taken reads differ: 2 distinct of 4 targets.
	EXPECT_DOUBLE_EQ(GetReadSens(DB, 4, 2, true, Pos), 50.0);
	// Reverse: the read ends at the primer's last letter, starts at 2 + 2 - 4 = 0: taken
	// for all three hits; "GGAC", "GGAC", "TTAC": 2 distinct of 4.
	EXPECT_DOUBLE_EQ(GetReadSens(DB, 4, 2, false, Pos), 50.0);
	// Reverse read one letter longer would start before the target.
	EXPECT_DOUBLE_EQ(GetReadSens(DB, 5, 2, false, Pos), 0.0);
	// The largest read length takes nothing and reads nothing past a target.
	EXPECT_DOUBLE_EQ(GetReadSens(DB, 4294967295u, 2, true, Pos), 0.0);
	EXPECT_DOUBLE_EQ(GetReadSens(DB, 4294967295u, 2, false, Pos), 0.0);
	SeqDB Empty;
	EXPECT_DOUBLE_EQ(GetReadSens(Empty, 4, 2, true, Pos), 0.0);
}

// Two different reads that fall into one bucket, found by search.
void FindCollision(std::string &s1, std::string &s2)
{
	std::mt19937 R(5);
	std::unordered_map<unsigned, std::string> Seen;
	for (;;)
	{
		std::string s(12, 'A');
		for (char &c : s)
			c = "ACGT"[R() % 4];
		const unsigned b = GetReadBucket(B(s), 12);
		auto p = Seen.find(b);
		if (p != Seen.end() && p->second != s)
		{
			s1 = p->second;
			s2 = s;
			return;
		}
		Seen[b] = s;
	}
}

TEST(PrimerUnique, Table)
{
	std::string c1, c2;
	FindCollision(c1, c2);
	ASSERT_NE(c1, c2);
	struct Case { std::vector<std::string> Reads; unsigned Want; } Cases[] =
	{
		{ {}, 0 },
		{ { "" }, 1 },
		{ { "", "" }, 1 },
		{ { "acgt", "ACGT", "AcGt" }, 1 },
		{ { "ACGT", "ACGA", "" }, 3 },
		{ { c1, c2 }, 1 },
		{ { c1, c2, c1 + "A" }, 2 },
	};
	for (const Case &c : Cases)
	{
		SeqDB DB;
		Fill(DB, c.Reads);
		EXPECT_EQ(CountUniqueSeqs(DB), c.Want);
		EXPECT_EQ(CountUniqueSeqsRef(DB), c.Want);
	}
	// The hash of the empty read is bucket 0.
	EXPECT_EQ(GetReadBucket(B(""), 0), 0u);
	EXPECT_EQ(GetReadBucket(B("A"), 1), 65u);
	EXPECT_EQ(GetReadBucket(B("AC"), 2), unsigned((65ull*uint32_t(63689u*378551u) + 67) % 10000019));
}

std::string RandomSeq(std::mt19937 &R, unsigned L, const char *Alphabet)
{
	const size_t n = strlen(Alphabet);
	std::string s(L, 'A');
	for (char &c : s)
		c = Alphabet[R() % n];
	return s;
}

// Targets of A, C, G, T with N and a few lower-case letters; primers with IUPAC codes.
const char *const TARGET_ALPHA = "ACGTACGTACGTACGTNacgtU";
const char *const PRIMER_ALPHA = "ACGTACGTACGTRYKMSWBDHVNr";

TEST(PrimerDiff, ExactSearch)
{
	std::mt19937 R(1);
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const unsigned PL = R() % 12 + (Iter % 50 == 0 ? 60 : 0);
		std::string P = RandomSeq(R, PL, PRIMER_ALPHA);
		std::string T = RandomSeq(R, R() % 200, "ACGT");
		// Plant the primer (degenerate letters made concrete) now and then.
		if (PL > 0 && T.size() >= PL && R() % 2 == 0)
		{
			const unsigned At = R() % unsigned(T.size() - PL + 1);
			for (unsigned j = 0; j < PL; ++j)
			{
				const byte Mask = g_IUPACCharMask[byte(P[j])];
				std::string Ok;
				for (char c : std::string("ACGT"))
					if (Mask & g_NucleoCharMask[byte(c)])
						Ok += c;
				if (!Ok.empty())
					T[At + j] = Ok[R() % Ok.size()];
			}
		}
		for (char &c : T)
			if (R() % 40 == 0)
				c = TARGET_ALPHA[R() % strlen(TARGET_ALPHA)];
		Find(T, P);
	}
}

TEST(PrimerDiff, BestHit)
{
	std::mt19937 R(2);
	PrimerHitFinder HF;
	for (unsigned Iter = 0; Iter < 400; ++Iter)
	{
		std::vector<std::string> Ps;
		const unsigned PC = 1 + R() % 3;
		for (unsigned k = 0; k < PC; ++k)
			Ps.push_back(RandomSeq(R, R() % 25 + (Iter % 40 == 0 ? 70 : 0), PRIMER_ALPHA));
		HF.SetPrimers(Ps);
		for (unsigned s = 0; s < 10; ++s)
		{
			std::string T = RandomSeq(R, R() % 300, TARGET_ALPHA);
			// Repeats make equal best counts at several offsets.
			if (s % 3 == 0 && T.size() > 10)
				T = T.substr(0, 10) + T.substr(0, 10) + T;
			HF.SetSeq(B(T), U(T.size()));
			for (unsigned k = 0; k < PC; ++k)
			{
				unsigned p, d, pr, dr;
				HF.GetBestHit(k, p, d);
				GetBestHitRef(B(T), U(T.size()), B(Ps[k]), U(Ps[k].size()), pr, dr);
				ASSERT_EQ(p, pr) << T << " " << Ps[k];
				ASSERT_EQ(d, dr) << T << " " << Ps[k];
			}
		}
	}
}

TEST(PrimerDiff, UniqueCounts)
{
	std::mt19937 R(3);
	for (unsigned Iter = 0; Iter < 30; ++Iter)
	{
		SeqDB DB;
		const unsigned n = R() % 300;
		for (unsigned i = 0; i < n; ++i)
		{
			const std::string s = RandomSeq(R, R() % 6, "ACgt");
			DB.AddSeq("r", B(s), U(s.size()));
		}
		// Counted twice in a row: the second count starts from a clean table.
		EXPECT_EQ(CountUniqueSeqs(DB), CountUniqueSeqsRef(DB));
		EXPECT_EQ(CountUniqueSeqs(DB), CountUniqueSeqsRef(DB));
	}
}

class PrimerEnumTest : public testing::Test
{
protected:
	Restorer m_R;
	void SetUp() override
	{
		m_R.Save(opt_fc);
		m_R.Save(opt_fs);
		m_R.Save(opt_quiet);
		opt_fc = 1;
		opt_fs = 1;
		opt_quiet = true;
	}
};

TEST_F(PrimerEnumTest, RevCompOnlyOnStrictlyMoreHits)
{
	SeqDB Targets;
	// AAGG hits 2 forward; its reverse complement CCTT hits 3. GGTT forward 1, AACC 1.
	Fill(Targets, { "AAGGA", "TAAGG", "CCTTA", "CCTTC", "CCTTG", "GGTTA", "AACCA" });
	SeqDB Cands;
	Fill(Cands, { "AAGG", "GGTT" });
	PrimerEnumParams Params;
	Params.ReadLength = 2;
	Params.RevComp = true;
	PrimerEnumResult Enum = EnumPrimers(Cands, Targets, Params);
	const std::vector<PrimerData> &PDs = Enum.PDs;
	ASSERT_EQ(PDs.size(), 2u);
	EXPECT_EQ(PDs[0].Seq, "CCTT");
	EXPECT_EQ(PDs[0].Label, "t0");
	EXPECT_DOUBLE_EQ(PDs[0].CovPct, 100.0*3/7);
	EXPECT_EQ(PDs[0].Pos[2], 0u);
	EXPECT_EQ(PDs[0].Pos[0], UINT_MAX);
	EXPECT_EQ(PDs[1].Seq, "GGTT");	// a tie keeps the forward letters
	EXPECT_FALSE(PDs[1].Fwd);
	EXPECT_EQ(PDs[1].SensPct, 0.0);
	EXPECT_EQ(Enum.MaxCov, 0.0);
	EXPECT_EQ(Enum.MaxSens, 0.0);
	EXPECT_EQ(Enum.TargetsHit, 4u);
	FreePrimerDatas(Enum.PDs);

	// Reverse complement off: the forward letters always.
	Params.RevComp = false;
	Enum = EnumPrimers(Cands, Targets, Params);
	EXPECT_EQ(PDs[0].Seq, "AAGG");
	EXPECT_EQ(Enum.TargetsHit, 3u);
	FreePrimerDatas(Enum.PDs);
}

TEST_F(PrimerEnumTest, FiltersScoresAndTies)
{
	SeqDB Targets;
	Fill(Targets, { "ACGTTTTTT", "ACGTCCCCC", "GGGGGGGGGG" });
	SeqDB Cands;
	// c0 and c2 tie on score; c1 is too degenerate at --maxdeg 16; c3 below coverage.
	Fill(Cands, { "CGT", "NNN", "ACG", "TTTTTTTTTTTTTTTTTTTT" });
	PrimerEnumParams Params;
	Params.ReadLength = 5;
	Params.MinCovPct = 50.0;
	Params.MaxDeg = 16;
	Params.RevComp = true;
	Params.WantSens = true;
	PrimerEnumResult Enum = EnumPrimers(Cands, Targets, Params);
	const std::vector<PrimerData> &PDs = Enum.PDs;
	ASSERT_EQ(PDs.size(), 2u);
	EXPECT_EQ(PDs[0].Label, "t0");
	EXPECT_EQ(PDs[1].Label, "t2");
	EXPECT_DOUBLE_EQ(PDs[0].CovPct, 100.0*2/3);
	// Forward reads "CGTTT", "CGTCC": 2 distinct of 3 targets; no reverse read fits.
	EXPECT_DOUBLE_EQ(PDs[0].SensPct, 100.0*2/3);
	EXPECT_TRUE(PDs[0].Fwd);
	EXPECT_DOUBLE_EQ(PDs[0].Score, 100.0*2/3);
	EXPECT_DOUBLE_EQ(Enum.MaxCov, 100.0*2/3);
	EXPECT_EQ(Enum.TargetsHit, 2u);
	EXPECT_EQ(Enum.CandCount, 4u);
	EXPECT_EQ(Enum.DegSkipped, 1u);
	EXPECT_EQ(Enum.MaxDeg, 16u);
	FreePrimerDatas(Enum.PDs);

	// --maxdeg 0: no filter, and NNN hits all three.
	Params.ReadLength = 3;
	Params.MaxDeg = 0;
	Params.WantSens = false;
	Enum = EnumPrimers(Cands, Targets, Params);
	ASSERT_EQ(PDs.size(), 3u);
	EXPECT_EQ(PDs[0].Label, "t1");
	EXPECT_EQ(Enum.TargetsHit, 3u);
	EXPECT_EQ(Enum.DegSkipped, 0u);
	FreePrimerDatas(Enum.PDs);
}

TEST_F(PrimerEnumTest, EmptyTargetsGiveZero)
{
	SeqDB Targets;
	SeqDB Cands;
	Fill(Cands, { "ACGT", "acgt" });	// differ only in case: not duplicates
	PrimerEnumParams Params;
	Params.ReadLength = 10;
	Params.RevComp = true;
	Params.WantSens = true;
	PrimerEnumResult Enum = EnumPrimers(Cands, Targets, Params);
	ASSERT_EQ(Enum.PDs.size(), 2u);
	for (const PrimerData &PD : Enum.PDs)
	{
		EXPECT_EQ(PD.CovPct, 0.0);
		EXPECT_EQ(PD.SensPct, 0.0);
		EXPECT_EQ(PD.AvgPos, 0u);
		EXPECT_FALSE(std::isnan(PD.Score));
	}
	EXPECT_EQ(Enum.TargetsHit, 0u);
	FreePrimerDatas(Enum.PDs);
}

TEST_F(PrimerEnumTest, DupeBeforeAnyOutput)
{
	SeqDB Targets;
	Fill(Targets, { "ACGT" });
	SeqDB Cands;
	Fill(Cands, { "ACGT", "GGCC", "acgt", "GGCC", "ACGT" });
	PrimerEnumParams Params;
	Params.ReadLength = 10;
	Params.RevComp = true;
	Params.WantSens = true;
	EXPECT_EXIT(EnumPrimers(Cands, Targets, Params), ExitedWithCode(1),
	  FatalMessage("Dupe primer 'ACGT'"));
}

// The candidates left out above --maxdeg are named as the cause only when they leave
// fewer primers than a match needs.
TEST(PrimerZeroMatch, CauseTable)
{
	const std::string Count = " primers left out for degeneracy above --maxdeg 16";
	const std::string Raise = " (raise --maxdeg, or give 0 for no limit)";
	const struct
	{
		PrimersPerMatch Need;
		unsigned CandCount;
		unsigned DegSkipped;
		std::string Text;
	} Cases[] =
	{
		{ PrimersPerMatch::One, 0, 0, "H (usual)" },
		{ PrimersPerMatch::One, 3, 0, "H (usual)" },
		{ PrimersPerMatch::One, 3, 2, "H (usual); 2 of 3" + Count },
		{ PrimersPerMatch::One, 3, 3, "H: 3 of 3" + Count + Raise },
		{ PrimersPerMatch::Pair, 1, 0, "H (usual)" },
		{ PrimersPerMatch::Pair, 3, 1, "H (usual); 1 of 3" + Count },
		{ PrimersPerMatch::Pair, 3, 2, "H: 2 of 3" + Count + ", too few left to make a pair" + Raise },
		{ PrimersPerMatch::Pair, 3, 3, "H: 3 of 3" + Count + ", too few left to make a pair" + Raise },
	};
	for (const auto &c : Cases)
	{
		PrimerEnumResult Enum;
		Enum.CandCount = c.CandCount;
		Enum.DegSkipped = c.DegSkipped;
		Enum.MaxDeg = 16;
		EXPECT_EQ(ZeroMatchText(Enum, c.Need, "H", " (usual)"), c.Text) << c.Text;
	}
}

TEST_F(PrimerEnumTest, WeightsRefused)
{
	struct Case { double fc, fs; const char *Msg; } Cases[] =
	{
		{ -1, 1, "--fc must be a finite number, zero or more" },
		{ NAN, 1, "--fc must be a finite number, zero or more" },
		{ INFINITY, 1, "--fc must be a finite number, zero or more" },
		{ 1, -0.5, "--fs must be a finite number, zero or more" },
		{ 1, NAN, "--fs must be a finite number, zero or more" },
		{ 0, 0, "--fc and --fs cannot both be zero" },
	};
	for (const Case &c : Cases)
	{
		opt_fc = c.fc;
		opt_fs = c.fs;
		EXPECT_EXIT(CheckPrimerWeights(), ExitedWithCode(1), FatalMessage(c.Msg)) << c.Msg;
	}
	opt_fc = 0;
	opt_fs = 2;
	CheckPrimerWeights();
}

} // namespace
