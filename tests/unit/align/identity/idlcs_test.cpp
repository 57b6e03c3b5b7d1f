// The identity's common subsequence (bit-parallel engine against the plain reference,
// whole and banded, with the early stop) and the gate built on it: no path over the
// whole of two sequences has an identity above what GlobalFractIdCanReach allows, and
// every such path keeps GetGlobalMinMCols M columns.

#include <gtest/gtest.h>

#include "align/identity/idkernels.h"
#include "align/identity/idlcs.h"
#include "align/identity/identity.h"
#include "runtime/myutils.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

const unsigned char *Bytes(const std::string &s)
{
	return (const unsigned char *) s.data();
}

unsigned Lcs(const std::string &A, const std::string &B, bool Nucleo)
{
	return IdLCS(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()), Nucleo);
}

TEST(IdLCSTest, EqualLettersAsTheIdentityCountsThem)
{
	struct Case { const char *A; const char *B; bool Nucleo; unsigned Lcs; };
	const Case Cases[] = {
		{ "", "ACGT", true, 0 },
		{ "ACGT", "acgt", true, 4 },          // case folded
		{ "NNNN", "NNNN", true, 0 },          // a wildcard equals nothing
		{ "ACNT", "ACGT", true, 3 },
		{ "ACGU", "ACGT", true, 3 },          // U is not T
		{ "ACGU", "acgu", true, 4 },
		{ "RYKM", "RYKM", true, 0 },
		{ "GATTACA", "TAGACCA", true, 4 },
		{ "XXBZ", "XXBZ", false, 0 },         // protein wildcards
		{ "MKV*", "mkv*", false, 4 },
		{ "ACGU", "ACGU", false, 3 },         // U is a wildcard for protein
	};
	for (const Case &C : Cases)
	{
		const std::string A = C.A, B = C.B;
		EXPECT_EQ(Lcs(A, B, C.Nucleo), C.Lcs) << A << " " << B;
		EXPECT_EQ(Lcs(B, A, C.Nucleo), C.Lcs) << B << " " << A;
		EXPECT_EQ(IdLCSPlain(Bytes(A), unsigned(A.size()), Bytes(B), unsigned(B.size()),
		  C.Nucleo, -int64_t(A.size()), int64_t(B.size())), C.Lcs);
	}
	// A band that leaves out the one diagonal where ACGT matches (j - i = 2).
	EXPECT_EQ(IdLCS(Bytes("ACGT"), 4, Bytes("TTACGT"), 6, true, 0, 1), 0u);
	EXPECT_EQ(IdLCS(Bytes("ACGT"), 4, Bytes("TTACGT"), 6, true, -3, -2), 1u);
	EXPECT_EQ(IdLCS(Bytes("ACGT"), 4, Bytes("TTACGT"), 6, true, 0, 2), 4u);
}

std::string RandomSeq(std::mt19937 &R, unsigned L, bool Nucleo)
{
	const char *Letters = (Nucleo ? "ACGTacgtNRYU" : "ACDEFGHIKLMNPQRSTVWYacdwXBZ*");
	const unsigned n = unsigned(strlen(Letters));
	std::string s(L, 'A');
	for (char &c : s)
		c = Letters[R()%(R()%4 == 0 ? n : (Nucleo ? 4 : 20))];
	return s;
}

// B from A by substitutions and indels, so that long common subsequences (and the
// carries across words they make) are common.
std::string Mutate(std::mt19937 &R, const std::string &A, bool Nucleo)
{
	std::string B;
	const unsigned Rate = 2 + R()%20;
	for (char c : A)
	{
		const unsigned u = R()%100;
		if (u < Rate/2)
			B += RandomSeq(R, 1, Nucleo);
		else if (u < Rate*3/4)
			continue;
		else if (u < Rate)
			B += std::string(1, c) + RandomSeq(R, 1 + R()%3, Nucleo);
		else
			B += c;
	}
	return B;
}

TEST(IdLCSTest, BitParallelEqualsPlainOnRandomPairs)
{
	std::mt19937 R(7);
	const unsigned Edges[] = { 0, 1, 63, 64, 65, 127, 128, 129, 191, 192, 193 };
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const bool Nucleo = (Iter%2 == 0);
		const unsigned LA = (Iter < 400 ? Edges[Iter%11] : R()%301);
		const std::string A = RandomSeq(R, LA, Nucleo);
		std::string B = (R()%3 == 0 ? RandomSeq(R, R()%301, Nucleo) : Mutate(R, A, Nucleo));
		if (Iter < 400)
			B.resize(Edges[(Iter/11)%11], 'G');
		const unsigned LB = unsigned(B.size());
		SCOPED_TRACE(A + "\n" + B);

		const unsigned Plain = IdLCSPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, -int64_t(LA),
		  int64_t(LB));
		ASSERT_EQ(IdLCS(Bytes(A), LA, Bytes(B), LB, Nucleo), Plain);
		ASSERT_EQ(IdLCS(Bytes(B), LB, Bytes(A), LA, Nucleo), Plain);

		// A band of diagonals, possibly not reaching the corners.
		const int64_t Lo = int64_t(R()%(LA + 1)) - int64_t(LA);
		const int64_t Hi = Lo + int64_t(R()%(LA + LB + 1));
		const unsigned PlainBand = IdLCSPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi);
		ASSERT_EQ(IdLCS(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi), PlainBand) << Lo << " "
		  << Hi;
		ASSERT_EQ(IdLCSPlain(Bytes(B), LB, Bytes(A), LA, Nucleo, -Hi, -Lo), PlainBand);

		// The early stop: exact from Need up, below Need and not below the truth under it.
		const unsigned Need = unsigned(R()%(PlainBand + 40));
		const unsigned Early = IdLCS(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi, Need);
		if (PlainBand >= Need)
			ASSERT_EQ(Early, PlainBand) << Need;
		else
		{
			ASSERT_LT(Early, Need);
			ASSERT_GE(Early, PlainBand);
		}
	}
}

// The greedy walk (its fast form the same as its letter-by-letter form) only ever
// claims what the plain count confirms, either way round; it finds a read cut from a
// much longer sequence, with its wildcards left out; and it is not fooled by a band
// that leaves out the diagonal the read lies on.
TEST(IdLCSTest, GreedySubsequenceNeverClaimsMoreThanPlain)
{
	std::mt19937 R(11);
	unsigned Claimed = 0;
	for (unsigned Iter = 0; Iter < 4000; ++Iter)
	{
		const bool Nucleo = (Iter%2 == 0);
		const std::string Long = RandomSeq(R, 50 + R()%400, Nucleo);
		std::string Short;
		if (R()%2 == 0)
		{
			const unsigned Start = unsigned(R()%Long.size());
			Short = Mutate(R, Long.substr(Start, 1 + R()%(Long.size() - Start)), Nucleo);
		}
		else
			Short = RandomSeq(R, R()%120, Nucleo);
		const bool Swap = (R()%2 == 0);
		const std::string &A = (Swap ? Long : Short);
		const std::string &B = (Swap ? Short : Long);
		const unsigned LA = unsigned(A.size());
		const unsigned LB = unsigned(B.size());
		const int64_t Lo = (R()%3 == 0 ? -int64_t(LA) : int64_t(R()%(LA + 1)) - int64_t(LA));
		const int64_t Hi = (R()%3 == 0 ? int64_t(LB) : Lo + int64_t(R()%(LA + LB + 1)));
		SCOPED_TRACE(A + "\n" + B);
		const unsigned Plain = IdLCSPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi);
		for (unsigned Need : { Plain + 1, Plain, Plain*9/10, Plain/2, 0u })
		{
			const bool Reaches = IdGreedySubseqReaches(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo,
			  Hi, Need);
			ASSERT_EQ(Reaches, IdGreedySubseqReachesPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo,
			  Hi, Need)) << Lo << " " << Hi << " " << Need;
			if (Need > Plain)
			{
				ASSERT_FALSE(Reaches) << Lo << " " << Hi << " " << Need;
			}
			if (Need == 0)
			{
				ASSERT_TRUE(Reaches);
			}
			Claimed += (Reaches && Need > 0);
		}
	}
	EXPECT_GT(Claimed, 2000u);

	const std::string Gene = "TTGACCGTAGGCTAGCATCGGATCCAGTACGATCGTTAGCATGCATCGACTGGACT"
	  "CGATGCTAGCTAGGATCGATCGTACGTAGCTAGCTGATCGATGCATCGATCGACTAG";
	const std::string Read = "GCATCGGANCCAGTACGATCG";  // Gene[13..33], one N
	const unsigned LG = unsigned(Gene.size());
	const unsigned LR = unsigned(Read.size());
	EXPECT_TRUE(IdGreedySubseqReaches(Bytes(Read), LR, Bytes(Gene), LG, true, -int64_t(LR),
	  int64_t(LG), LR - 1));
	EXPECT_FALSE(IdGreedySubseqReaches(Bytes(Read), LR, Bytes(Gene), LG, true, -int64_t(LR),
	  int64_t(LG), LR));
	EXPECT_TRUE(IdGreedySubseqReaches(Bytes(Gene), LG, Bytes(Read), LR, true, -int64_t(LG),
	  int64_t(LR), LR - 1));
	// Only diagonals j - i of 0 to 5: the read's letters lie 13 apart or more.
	EXPECT_EQ(IdLCSPlain(Bytes(Read), LR, Bytes(Gene), LG, true, 0, 5) >= LR - 1,
	  IdGreedySubseqReaches(Bytes(Read), LR, Bytes(Gene), LG, true, 0, 5, LR - 1));
}

// One engine on one pair and band against the plain count and the multi-word engine:
// the count (either way round), the early stop for Need (exact from Need up, else
// below Need and not below the truth, at the same row as the multi-word engine) and
// the reach offsets for ReachNeed.
void ExpectEngineAgrees(IdLCSEngine E, const std::string &A, const std::string &B,
  bool Nucleo, int64_t Lo, int64_t Hi, unsigned Need, unsigned ReachNeed)
{
	SCOPED_TRACE(int(E));
	const unsigned LA = unsigned(A.size());
	const unsigned LB = unsigned(B.size());
	const unsigned Plain = IdLCSPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi);
	ASSERT_EQ(IdLCSWith(E, Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi, 0), Plain)
	  << Lo << " " << Hi;
	ASSERT_EQ(IdLCSWith(E, Bytes(B), LB, Bytes(A), LA, Nucleo, -Hi, -Lo, 0), Plain);
	const unsigned Early = IdLCSWith(E, Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi, Need);
	if (Plain >= Need)
		ASSERT_EQ(Early, Plain) << Need;
	else
	{
		ASSERT_LT(Early, Need);
		ASSERT_GE(Early, Plain);
	}
	ASSERT_EQ(Early, IdLCSWith(IdLCSEngine::Words, Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi,
	  Need));
	int64_t WordsLo = 0, WordsHi = 0;
	const bool WordsSome = IdLCSReachOffsetsWith(IdLCSEngine::Words, Bytes(A), LA, Bytes(B),
	  LB, Nucleo, Lo, Hi, ReachNeed, WordsLo, WordsHi);
	ASSERT_EQ(WordsSome, Plain >= ReachNeed);
	int64_t OffLo = 0, OffHi = 0;
	ASSERT_EQ(IdLCSReachOffsetsWith(E, Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi, ReachNeed,
	  OffLo, OffHi), WordsSome);
	if (WordsSome)
	{
		ASSERT_EQ(OffLo, WordsLo);
		ASSERT_EQ(OffHi, WordsHi);
	}
}

// Every engine on narrow bands (the one-word window's: up to 64 diagonals, its start
// at most a word off A's first letter), long pairs whose window slides across several
// words and runs past both ends of A.
TEST(IdLCSTest, EveryEngineEqualsPlainOnNarrowBands)
{
	std::mt19937 R(21);
	const IdLCSEngine Engines[] = { IdLCSEngine::Auto, IdLCSEngine::Words,
	  IdLCSEngine::Window, IdLCSEngine::WindowPortable };
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const bool Nucleo = (Iter%3 != 0);
		const unsigned LA = (Iter%7 == 0 ? R()%8 : 1 + R()%400);
		const std::string A = RandomSeq(R, LA, Nucleo);
		const std::string B = (R()%5 == 0 ? RandomSeq(R, R()%400, Nucleo) : Mutate(R, A, Nucleo));
		const unsigned LB = unsigned(B.size());
		SCOPED_TRACE(A + "\n" + B);
		const int64_t Width = (Iter%11 == 0 ? 64 : 1 + R()%64);
		const int64_t Hi = (Iter%13 == 0 ? 64 : Iter%17 == 0 ? -64 + int64_t(R()%8) :
		  int64_t(R()%(Width + 8)) - 4);
		const int64_t Lo = Hi - Width + 1;
		const unsigned Plain = IdLCSPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi);
		const unsigned Need = unsigned(R()%(Plain + 20));
		const unsigned ReachNeed = (Plain == 0 ? 1 : Plain - R()%(Plain < 5 ? Plain : 5));
		for (const IdLCSEngine E : Engines)
			ASSERT_NO_FATAL_FAILURE(ExpectEngineAgrees(E, A, B, Nucleo, Lo, Hi, Need, ReachNeed));
	}
}

// Pairs of a few thousand letters, whose rows the window engine takes in several
// blocks.
TEST(IdLCSTest, WindowEnginesAcrossBlocksOfRows)
{
	std::mt19937 R(22);
	for (unsigned Iter = 0; Iter < 12; ++Iter)
	{
		const bool Nucleo = (Iter%3 != 0);
		const unsigned LA = 1000 + R()%2500;
		const std::string A = RandomSeq(R, LA, Nucleo);
		const std::string B = Mutate(R, A, Nucleo);
		const int64_t Width = 1 + R()%64;
		const int64_t Hi = int64_t(R()%(Width + 1));
		const int64_t Lo = Hi - Width + 1;
		const unsigned Plain = IdLCSPlain(Bytes(A), LA, Bytes(B), unsigned(B.size()), Nucleo,
		  Lo, Hi);
		const unsigned Need = (Plain < 50 ? 0 : Plain - 50 + unsigned(R()%100));
		for (const IdLCSEngine E : { IdLCSEngine::Window, IdLCSEngine::WindowPortable })
			ASSERT_NO_FATAL_FAILURE(ExpectEngineAgrees(E, A, B, Nucleo, Lo, Hi, Need,
			  Plain == 0 ? 1 : Plain));
	}
}

// Any byte, at every length around the blocks of 16 and 64 letters the counts take at
// a time: the counted letters are those IsIdentityLetter counts, and the subsequence
// over such bytes is the plain engine's.
TEST(IdLCSTest, EveryByteCountsAsTheIdentitySays)
{
	std::mt19937 R(11);
	for (unsigned L = 0; L < 300; ++L)
	{
		for (const bool Nucleo : { true, false })
		{
			std::string S(L, 'A');
			for (char &c : S)
				c = char(R()%2 == 0 ? R()%256 : "ACGTacgtuU*Kq"[R()%13]);
			unsigned Expected = 0;
			for (char c : S)
				Expected += IsIdentityLetter((unsigned char) c, Nucleo);
			ASSERT_EQ(CountIdentityLetters(Bytes(S), L, Nucleo), Expected) << L << Nucleo;

			std::string T = S;
			for (char &c : T)
				if (R()%8 == 0)
					c = char(R()%256);
			ASSERT_EQ(IdLCS(Bytes(S), L, Bytes(T), L, Nucleo),
			  IdLCSPlain(Bytes(S), L, Bytes(T), L, Nucleo, -int64_t(L), int64_t(L))) << L;
		}
	}
}

// The letter-class passes in the vector forms the processor allows against their plain
// twins: blocks of every length up to 64 for the bits and longer strings for the codes,
// at any alignment, of any bytes or of letters of the classes in both cases.
TEST(IdLCSTest, ClassKernelsEqualPlain)
{
	std::mt19937 R(6151);
	for (unsigned Trial = 0; Trial < 4000; ++Trial)
	{
		const bool Nucleo = (Trial%2 == 0);
		const unsigned Len = (Trial < 130 ? Trial/2 : unsigned(R()%300));
		const size_t Offset = R()%16;
		std::string S(Offset + Len, 'A');
		for (char &c : S)
			c = char(Trial%3 == 0 ? R()%256 : "ACGTacgtuUNn*KqXx"[R()%17]);
		const unsigned char *p = Bytes(S) + Offset;

		const unsigned Block = (Len < 64 ? Len : 64);
		std::vector<uint64_t> AccV(IdLetterClassCount(Nucleo), 0), AccP = AccV;
		ASSERT_EQ(IdClassBits64(IdClassForm::Vector, p, Block, Nucleo, AccV.data()),
		  IdClassBits64(IdClassForm::Plain, p, Block, Nucleo, AccP.data())) << Trial;
		ASSERT_EQ(AccV, AccP) << Trial;

		const unsigned char NoClass = (Trial%4 < 2 ? 0xfe : 0xff);
		std::vector<unsigned char> CodesV(Len + 1, 7), CodesP = CodesV;
		ASSERT_EQ(IdClassCodes(IdClassForm::Vector, p, Len, Nucleo, NoClass, CodesV.data()),
		  IdClassCodes(IdClassForm::Plain, p, Len, Nucleo, NoClass, CodesP.data())) << Trial;
		ASSERT_EQ(CodesV, CodesP) << Trial;
	}
}

// Every point (i, j) through which a common subsequence of Need pairs in the band can
// pass, where the prefixes' and the suffixes' subsequences add up to Need, has its
// offset j - i within the bounds; with no such subsequence there are no bounds.
TEST(IdLCSTest, ReachOffsetsHoldEveryPointOfALongEnoughSubsequence)
{
	std::mt19937 R(12);
	unsigned Narrowed = 0;
	for (unsigned Iter = 0; Iter < 400; ++Iter)
	{
		const bool Nucleo = (Iter%2 == 0);
		const unsigned LA = 1 + R()%40;
		const std::string A = RandomSeq(R, LA, Nucleo);
		const std::string B = (R()%4 == 0 ? RandomSeq(R, 1 + R()%40, Nucleo) : Mutate(R, A, Nucleo));
		const unsigned LB = unsigned(B.size());
		SCOPED_TRACE(A + "\n" + B);
		const int64_t Lo = -int64_t(R()%(LA + 1));
		const int64_t Hi = int64_t(R()%(LB + 1));
		const unsigned Lcs = IdLCSPlain(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi);
		const unsigned Need = (Lcs == 0 ? 1 : Lcs - R()%(Lcs < 4 ? Lcs : 4) + (R()%5 == 0));
		int64_t OffLo = 0, OffHi = 0;
		const bool Some = IdLCSReachOffsets(Bytes(A), LA, Bytes(B), LB, Nucleo, Lo, Hi, Need,
		  OffLo, OffHi);
		ASSERT_EQ(Some, Lcs >= Need) << Lcs << " " << Need;
		if (!Some)
			continue;
		for (unsigned i = 0; i <= LA; ++i)
			for (unsigned j = 0; j <= LB; ++j)
			{
				// The suffixes keep the diagonals of their letters' places in A and B.
				const int64_t Shift = int64_t(j) - int64_t(i);
				const unsigned F = IdLCSPlain(Bytes(A), i, Bytes(B), j, Nucleo, Lo, Hi);
				const unsigned G = IdLCSPlain(Bytes(A) + i, LA - i, Bytes(B) + j, LB - j, Nucleo,
				  Lo - Shift, Hi - Shift);
				if (F + G < Need)
					continue;
				ASSERT_GE(Shift, OffLo) << i << " " << j;
				ASSERT_LE(Shift, OffHi) << i << " " << j;
			}
		Narrowed += (OffHi - OffLo < Hi - Lo);
	}
	// The bounds must be sharper than the band itself on many pairs.
	EXPECT_GT(Narrowed, 100u);
}

// A random path over the whole of A and B: M columns mostly, gaps at random.
std::string RandomPath(std::mt19937 &R, unsigned LA, unsigned LB)
{
	std::string Path;
	unsigned i = 0, j = 0;
	const unsigned GapRate = 1 + R()%30;
	while (i < LA || j < LB)
	{
		const unsigned u = R()%100;
		if (i < LA && j < LB && u >= GapRate)
		{
			Path += 'M';
			++i, ++j;
		}
		else if (j == LB || (i < LA && u%2 == 0))
		{
			Path += 'D';
			++i;
		}
		else
		{
			Path += 'I';
			++j;
		}
	}
	return Path;
}

// The path of the pair laid on the diagonal with terminal gaps: M where both have a
// letter at the same offset after a shift, which keeps long identical runs.
std::string ShiftedPath(unsigned LA, unsigned LB, unsigned Shift)
{
	std::string Path(Shift, 'I');
	const unsigned RestB = LB - Shift;
	const unsigned M = (LA < RestB ? LA : RestB);
	Path += std::string(M, 'M');
	Path += std::string(LA - M, 'D');
	Path += std::string(RestB - M, 'I');
	return Path;
}

unsigned CountM(const std::string &Path)
{
	unsigned n = 0;
	for (char c : Path)
		n += (c == 'M');
	return n;
}

TEST(IdLCSTest, NoGlobalPathPassesTheGate)
{
	std::mt19937 R(11);
	unsigned Closed = 0;
	for (unsigned Iter = 0; Iter < 4000; ++Iter)
	{
		const bool Nucleo = (Iter%2 == 0);
		const std::string A = RandomSeq(R, 1 + R()%250, Nucleo);
		const std::string B = Mutate(R, A, Nucleo);
		const unsigned LA = unsigned(A.size()), LB = unsigned(B.size());
		if (LB == 0)
			continue;
		const std::string Path = (Iter%3 == 0 ? ShiftedPath(LA, LB, unsigned(R()%(LB/8 + 1))) :
		  RandomPath(R, LA, LB));
		for (unsigned IdDef : { 0u, 1u, 4u })
		{
			const double Id = GetFractIdNoText(Bytes(A), Bytes(B), Path.c_str(), Nucleo,
			  IdDef);
			const float Limit = float(Id);
			SCOPED_TRACE(A + "\n" + B + "\n" + Path + "\niddef " + std::to_string(IdDef));
			ASSERT_TRUE(GlobalFractIdCanReach(Bytes(A), LA, Bytes(B), LB, Nucleo, IdDef,
			  Limit)) << Id;
			if (Limit > 0)
			{
				ASSERT_LE(GetGlobalMinMCols(IdDef, LA, LB, Limit), int64_t(CountM(Path)));
			}
			// A limit far above what the pair allows is refused without a path.
			if (Limit < 0.5f && !GlobalFractIdCanReach(Bytes(A), LA, Bytes(B), LB, Nucleo,
			  IdDef, 0.999f))
				++Closed;
		}
	}
	// The gate does close: a pair with a few differences cannot reach 0.999.
	EXPECT_GT(Closed, 100u);
}

TEST(IdLCSTest, BoundFormulas)
{
	// Definition 0: ids over the shorter length less the wildcards that could pair.
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(0, 100, 120, 0, 90), 0.9);
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(0, 100, 120, 10, 80), 80.0/90.0);
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(0, 100, 120, 10, 90), 1.0);
	// Definitions 1 and 4: ids over the longer length less the wildcards.
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(1, 100, 120, 0, 90), 0.75);
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(4, 100, 120, 20, 90), 0.9);
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(1, 100, 120, 200, 90), 1.0);
	EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(1, 100, 120, 0, 0), 0.0);
	// The others have no bound.
	for (unsigned IdDef : { 2u, 3u, 5u })
		EXPECT_DOUBLE_EQ(GetGlobalFractIdBound(IdDef, 100, 120, 0, 0), 1.0);
	EXPECT_TRUE(GlobalFractIdCanReach(Bytes("AAAA"), 4, Bytes("CCCC"), 4, true, 2, 1.0f));
	EXPECT_FALSE(GlobalFractIdCanReach(Bytes("AAAA"), 4, Bytes("CCCC"), 4, true, 0, 0.1f));
}

} // namespace
