// The shared-word bound: the bitmap count against the plain std::set count, and the
// bound against real alignments. Every pair is made from the other with a known path
// (substitutions, scattered and clustered indels, runs of wildcards, case changes), so
// the path's own identity is a limit the pair reaches: neither the word bound nor the
// whole pre-alignment gate may reject it there. Full dynamic programming confirms that
// no pair the gate rejects reaches the limit.

#include <gtest/gtest.h>

#include "align/dp/dp.h"
#include "align/identity/identity.h"
#include "align/identity/idwordbound.h"
#include "dp_test_helpers.h"
#include "runtime/myutils.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

namespace
{

const unsigned char *Bytes(const std::string &s)
{
	return (const unsigned char *) s.data();
}

struct Alphabet
{
	bool Nucleo;
	const char *Letters;
	const char *Wilds;
};

const Alphabet NUCLEO = { true, "ACGT", "NRY" };
const Alphabet AMINO = { false, "ACDEFGHIKLMNPQRSTVWY", "XBZ" };

char Letter(std::mt19937 &R, const Alphabet &A)
{
	return A.Letters[R()%strlen(A.Letters)];
}

// Mostly counted letters, some lower case, U and (with Wilds) wildcards.
std::string RandomSeq(std::mt19937 &R, unsigned L, const Alphabet &A, bool Wilds = true)
{
	std::string s(L, 'A');
	for (char &c : s)
	{
		const unsigned u = R()%100;
		if (u < 5 && Wilds)
			c = A.Wilds[R()%strlen(A.Wilds)];
		else if (u < 10)
			c = char(tolower(Letter(R, A)));
		else if (u < 12)
			c = (A.Nucleo ? 'U' : '*');
		else
			c = Letter(R, A);
	}
	return s;
}

// Rates in percent of the letters of Q.
struct MutationRates
{
	unsigned Sub;
	unsigned Del;
	unsigned Ins;
	unsigned WildRun;
	unsigned Burst;
};

// T from Q with the path that makes it: M for a kept, re-cased or substituted letter
// or one turned into a wildcard, D for a deleted one, I for an inserted one; indels
// single or in bursts, wildcard runs of 1 to 12, terminal overhangs on either side.
std::string Mutate(std::mt19937 &R, const Alphabet &A, const std::string &Q,
  const MutationRates &Rate, std::string &Path)
{
	std::string T;
	Path.clear();
	auto Insert = [&](unsigned n) {
		for (unsigned i = 0; i < n; ++i)
		{
			T += Letter(R, A);
			Path += 'I';
		}
	};
	if (R()%4 == 0)
		Insert(1 + R()%20);
	unsigned WildLeft = 0;
	for (size_t i = 0; i < Q.size(); ++i)
	{
		const char c = Q[i];
		if (WildLeft > 0)
		{
			--WildLeft;
			T += A.Wilds[R()%strlen(A.Wilds)];
			Path += 'M';
			continue;
		}
		const unsigned u = R()%1000;
		unsigned Lo = 0;
		if (u < (Lo += Rate.Sub*10))
		{
			char d = Letter(R, A);
			while (toupper(d) == toupper(c))
				d = Letter(R, A);
			T += d;
			Path += 'M';
		}
		else if (u < (Lo += Rate.Del*10))
			Path += 'D';
		else if (u < (Lo += Rate.Ins*10))
		{
			T += c;
			Path += 'M';
			Insert(1);
		}
		else if (u < (Lo += Rate.WildRun*10))
		{
			WildLeft = R()%12;
			T += A.Wilds[R()%strlen(A.Wilds)];
			Path += 'M';
		}
		else if (u < (Lo += Rate.Burst*10))
		{
			if (R()%2 == 0)
			{
				T += c;
				Path += 'M';
				Insert(2 + R()%6);
			}
			else
				Path += 'D';
		}
		else
		{
			T += (R()%8 == 0 ? char(tolower(c)) : c);
			Path += 'M';
		}
	}
	if (R()%4 == 0)
		Insert(1 + R()%20);
	if (R()%4 == 0 && !Path.empty())
	{
		// A terminal overhang of Q: its last letters deleted.
		size_t n = 0;
		while (n < 15 && !Path.empty() && Path.back() == 'M')
		{
			Path.back() = 'D';
			T.pop_back();
			++n;
		}
	}
	return T;
}

MutationRates RandomRates(std::mt19937 &R)
{
	MutationRates Rate;
	Rate.Sub = R()%8;
	Rate.Del = R()%3;
	Rate.Ins = R()%3;
	Rate.WildRun = R()%2;
	Rate.Burst = R()%2;
	return Rate;
}

TEST(IdWordBoundTest, SharedPositionsCountedAsTheIdentityComparesLetters)
{
	struct Case { const char *Q; const char *T; bool Nucleo; unsigned k; unsigned Shared;
	  unsigned Positions; };
	const Case Cases[] = {
		{ "ACGTACGT", "acgtacgt", true, 4, 5, 5 },   // case folded
		{ "ACGU", "ACGT", true, 4, 1, 1 },           // U as T, a safe merge
		{ "ACGTNACGT", "ACGTACGT", true, 4, 2, 5 },  // no word of Q spans its N
		{ "ACGTACGT", "ACGTNACGT", true, 4, 2, 2 },  // N breaks T's words
		{ "AAAAAAAA", "AAAAA", true, 4, 2, 2 },      // each position of T counts
		{ "RYRYRY", "RYRYRY", true, 2, 0, 0 },       // wildcards form no word
		{ "ACGT", "", true, 1, 0, 0 },
		{ "", "ACGT", true, 1, 0, 4 },
		{ "MKVLA", "mkvla", false, 3, 3, 3 },
		{ "MKXLA", "MKVLA", false, 3, 0, 3 },
		{ "ACGUA", "ACGUA", false, 2, 2, 2 },        // U is a wildcard for protein
	};
	for (const Case &C : Cases)
	{
		const std::string Q = C.Q, T = C.T;
		SCOPED_TRACE(Q + " " + T);
		IdWordCounter Counter;
		Counter.SetQuery(Bytes(Q), unsigned(Q.size()), C.Nucleo, C.k);
		unsigned Positions = 0, CountedT = 0;
		EXPECT_EQ(Counter.CountShared(Bytes(T), unsigned(T.size()), Positions, CountedT),
		  C.Shared);
		EXPECT_EQ(Positions, C.Positions);
		unsigned PlainPositions = 0;
		EXPECT_EQ(CountSharedWordPositionsPlain(Bytes(Q), unsigned(Q.size()), Bytes(T),
		  unsigned(T.size()), C.Nucleo, C.k, PlainPositions), C.Shared);
		EXPECT_EQ(PlainPositions, C.Positions);
	}
}

// The bitmap count of T against the query Q that Counter holds: the shared and all word
// positions of the plain count, and the letters of T the identity counts; and the
// other way round, the query's positions whose word occurs in T.
// A word folded as the identity compares letters (upper case, U as T); false when it
// holds a letter the identity does not count.
bool FoldWord(const std::string &Word, bool Nucleo, std::string &Folded)
{
	Folded.clear();
	for (char c : Word)
	{
		if (!IsIdentityLetter((unsigned char) c, Nucleo))
			return false;
		char u = char(toupper((unsigned char) c));
		Folded += (Nucleo && u == 'U' ? 'T' : u);
	}
	return true;
}

std::set<std::string> PlainWordSet(const std::string &S, bool Nucleo, unsigned k)
{
	std::set<std::string> Words;
	std::string w;
	for (size_t p = 0; p + k <= S.size(); ++p)
		if (FoldWord(S.substr(p, k), Nucleo, w))
			Words.insert(w);
	return Words;
}

void CheckCountAgainstPlain(const IdWordCounter &Counter, const std::string &Q,
  const std::string &T, const Alphabet &A, unsigned k)
{
	// Half the targets keep their words found for the count the other way round.
	unsigned Positions = 0, CountedT = 0, PlainPositions = 0;
	const unsigned Shared = Counter.CountShared(Bytes(T), unsigned(T.size()), Positions,
	  CountedT, T.size()%2 == 0);
	ASSERT_EQ(Shared, CountSharedWordPositionsPlain(Bytes(Q), unsigned(Q.size()),
	  Bytes(T), unsigned(T.size()), A.Nucleo, k, PlainPositions));
	ASSERT_EQ(Positions, PlainPositions);
	unsigned Counted = 0;
	for (char c : T)
		Counted += IsIdentityLetter((unsigned char) c, A.Nucleo);
	ASSERT_EQ(CountedT, Counted);
	// The other way round, from CountShared's words of the same T where it kept them,
	// and from a counter that has not seen T; both mark the same positions as found.
	unsigned QPositions = 0, CountedIn = 0;
	std::vector<unsigned char> FoundAt(Q.size() + 1, 9);
	const unsigned InT = CountSharedWordPositionsPlain(Bytes(T), unsigned(T.size()), Bytes(Q),
	  unsigned(Q.size()), A.Nucleo, k, QPositions);
	ASSERT_EQ(Counter.CountQueryPositionsIn(Bytes(T), unsigned(T.size()), CountedIn,
	  FoundAt.data()), InT);
	ASSERT_EQ(Counter.QueryPositions(), QPositions);
	ASSERT_EQ(CountedIn, Counted);
	IdWordCounter Fresh;
	Fresh.SetQuery(Bytes(Q), unsigned(Q.size()), A.Nucleo, k);
	std::vector<unsigned char> FreshAt(Q.size() + 1, 9);
	ASSERT_EQ(Fresh.CountQueryPositionsIn(Bytes(T), unsigned(T.size()), CountedIn,
	  FreshAt.data()), InT);
	ASSERT_EQ(CountedIn, Counted);
	const std::set<std::string> TWords = PlainWordSet(T, A.Nucleo, k);
	for (size_t p = 0; p < Q.size(); ++p)
	{
		std::string w;
		const bool Found = (p + k <= Q.size() && FoldWord(Q.substr(p, k), A.Nucleo, w) &&
		  TWords.count(w) > 0);
		ASSERT_EQ(FoundAt[p], Found ? 1 : 0) << p;
		ASSERT_EQ(FreshAt[p], Found ? 1 : 0) << p;
	}
}

TEST(IdWordBoundTest, BitmapCountEqualsPlainCountOnRandomPairs)
{
	std::mt19937 R(3);
	IdWordCounter Counter;
	for (unsigned Iter = 0; Iter < 3000; ++Iter)
	{
		const Alphabet &A = (Iter%2 == 0 ? NUCLEO : AMINO);
		const unsigned k = 1 + R()%GetIdWordMaxLength(A.Nucleo);
		const std::string Q = RandomSeq(R, R()%300, A);
		// One query against several targets: the bitmap is kept between them.
		for (unsigned t = 0; t < 3; ++t)
		{
			std::string Path;
			const std::string T = (R()%3 == 0 ? RandomSeq(R, R()%300, A) :
			  Mutate(R, A, Q, RandomRates(R), Path));
			SCOPED_TRACE(Q + "\n" + T + "\nk " + std::to_string(k));
			Counter.SetQuery(Bytes(Q), unsigned(Q.size()), A.Nucleo, k);
			ASSERT_NO_FATAL_FAILURE(CheckCountAgainstPlain(Counter, Q, T, A, k));
		}
	}
}

// Targets whose letters all have a code (so that every position from k - 1 on ends a
// word), and the same with one wildcard at the first, a middle or the last letter.
TEST(IdWordBoundTest, BitmapCountEqualsPlainCountWithoutWildcards)
{
	std::mt19937 R(5);
	IdWordCounter Counter;
	for (unsigned Iter = 0; Iter < 2000; ++Iter)
	{
		const Alphabet &A = (Iter%2 == 0 ? NUCLEO : AMINO);
		const unsigned k = 1 + R()%GetIdWordMaxLength(A.Nucleo);
		const std::string Q = RandomSeq(R, R()%300, A, Iter%4 < 2);
		std::string Path;
		std::string T = (R()%2 == 0 ? RandomSeq(R, R()%300, A, false) :
		  Mutate(R, A, Q, MutationRates{ 3, 1, 1, 0, 0 }, Path));
		for (char &c : T)
			if (!IsIdentityLetter((unsigned char) c, A.Nucleo))
				c = A.Letters[0];
		const unsigned Where = Iter%5;
		if (Where < 3 && !T.empty())
			T[Where == 0 ? 0 : Where == 1 ? T.size()/2 : T.size() - 1] = A.Wilds[0];
		SCOPED_TRACE(Q + "\n" + T + "\nk " + std::to_string(k));
		Counter.SetQuery(Bytes(Q), unsigned(Q.size()), A.Nucleo, k);
		ASSERT_NO_FATAL_FAILURE(CheckCountAgainstPlain(Counter, Q, T, A, k));
	}
}

// No run of the first sequence that occurs in the second is longer than its limit, from
// any letter; on unrelated nucleotides against a long second sequence, the words of 6
// letters bring most limits below the 7 that words of 8 give.
TEST(IdWordBoundTest, PieceLimitsHoldEveryRunThatOccurs)
{
	std::mt19937 R(17);
	unsigned BelowSeven = 0, Limited = 0;
	for (unsigned Iter = 0; Iter < 600; ++Iter)
	{
		const Alphabet &A = (Iter%2 == 0 ? NUCLEO : AMINO);
		const unsigned k = GetIdWordLength(A.Nucleo);
		const std::string X = RandomSeq(R, 1 + R()%200, A, Iter%3 != 0);
		std::string Path;
		const bool Far = (Iter%4 == 0);
		const std::string Y = (Far ? RandomSeq(R, 1000 + R()%600, A, false) :
		  Mutate(R, A, X, RandomRates(R), Path) + RandomSeq(R, R()%200, A));
		SCOPED_TRACE(X + "\n" + Y);
		IdWordCounter Counter;
		Counter.SetQuery(Bytes(X), unsigned(X.size()), A.Nucleo, k);
		std::vector<unsigned char> FoundAt(X.size());
		unsigned CountedY = 0;
		Counter.CountQueryPositionsIn(Bytes(Y), unsigned(Y.size()), CountedY, FoundAt.data());
		std::vector<unsigned> Limits(X.size());
		GetPieceLimits(Bytes(X), unsigned(X.size()), Bytes(Y), unsigned(Y.size()), A.Nucleo,
		  k, FoundAt.data(), Limits.data());
		for (unsigned i = 0; i < X.size(); ++i)
		{
			ASSERT_GE(Limits[i], GetLongestRunInPlain(Bytes(X), unsigned(X.size()), Bytes(Y),
			  unsigned(Y.size()), A.Nucleo, i)) << i;
			if (Far && A.Nucleo && i + 8 <= X.size())
			{
				++Limited;
				BelowSeven += (Limits[i] < 7);
			}
		}
	}
	EXPECT_GT(BelowSeven, Limited/2);
}

TEST(IdWordBoundTest, SpoiledPositionsBoundByDefinition)
{
	struct Case { unsigned IdDef; unsigned LX, LY, CountedX, CountedY; float Limit;
	  uint64_t Max; };
	const Case Cases[] = {
		// Definition 0: X differences <= 100 - 90, Y's gaps <= 110 - 90.
		{ 0, 100, 110, 100, 110, 0.9f, 8*10 + 7*20 },
		// The wildcards of Y each spoil a word of X.
		{ 0, 100, 110, 100, 105, 0.9f, 8*(10 + 5) + 7*20 },
		{ 0, 110, 100, 110, 100, 0.9f, 8*20 + 7*10 },
		// Definitions 1 and 4: differences <= 100 x 0.1/0.9 = 11.1.
		{ 1, 100, 110, 100, 110, 0.9f, 8*11 },
		{ 4, 100, 110, 100, 110, 0.9f, 8*11 },
		{ 1, 100, 110, 100, 100, 0.9f, 8*(11 + 10) },
		// At 1.0 no difference, at 0.5 as many as identities.
		{ 1, 100, 100, 100, 100, 1.0f, 0 },
		{ 0, 100, 100, 100, 100, 1.0f, 0 },
		{ 1, 100, 100, 100, 100, 0.5f, 8*100 },
		// No bound: definitions that can pass any path, or no limit.
		{ 2, 100, 100, 100, 100, 0.9f, UINT64_MAX },
		{ 3, 100, 100, 100, 100, 0.9f, UINT64_MAX },
		{ 5, 100, 100, 100, 100, 0.9f, UINT64_MAX },
		{ 0, 100, 100, 100, 100, 0.0f, UINT64_MAX },
	};
	for (const Case &C : Cases)
		EXPECT_EQ(GetMaxSpoiledWordPositions(C.IdDef, C.LX, C.LY, C.CountedX, C.CountedY,
		  8, C.Limit), C.Max) << C.IdDef << " " << C.LX << " " << C.LY << " " << C.Limit;
}

// The spoiled positions of T along a known path, counted column by column: the
// lemma's bound must hold for the path whatever its identity.
unsigned SpoiledAlongPath(const std::string &Q, const std::string &T,
  const std::string &Path, bool Nucleo, unsigned k)
{
	// For each letter of T: whether it sits in an identical M column, and whether a
	// D column comes between it and the next letter of T.
	std::vector<bool> Same(T.size(), false), GapAfter(T.size(), false);
	size_t i = 0, j = 0;
	for (char c : Path)
	{
		if (c == 'M')
		{
			const unsigned char a = (unsigned char) Q[i], b = (unsigned char) T[j];
			Same[j] = IsIdentityLetter(a, Nucleo) && IsIdentityLetter(b, Nucleo) &&
			  toupper(a) == toupper(b);
			++i, ++j;
		}
		else if (c == 'D')
		{
			if (j > 0)
				GapAfter[j - 1] = true;
			++i;
		}
		else
			++j;
	}
	unsigned Spoiled = 0;
	for (size_t p = 0; p + k <= T.size(); ++p)
	{
		bool Word = true, Kept = true;
		for (size_t q = p; q < p + k; ++q)
		{
			Word = Word && IsIdentityLetter((unsigned char) T[q], Nucleo);
			Kept = Kept && Same[q] && (q + 1 == p + k || !GapAfter[q]);
		}
		if (Word && !Kept)
			++Spoiled;
	}
	return Spoiled;
}

size_t CountM(const std::string &Path)
{
	return size_t(std::count(Path.begin(), Path.end(), 'M'));
}

struct Tally
{
	unsigned Pairs = 0;
	unsigned Rejected = 0;
	unsigned WordRejected = 0;
	unsigned NearRejected = 0;
	unsigned Unchecked = 0;
};

// Pairs of Q and a mutated copy T; for each identity definition with a bound, the
// path's identity as the limit (the pair reaches it) and limits around it.
void CheckFamilies(const Alphabet &A, unsigned Seed, unsigned Count, const AlnParams &AP,
  Tally &Tl)
{
	std::mt19937 R(Seed);
	for (unsigned Iter = 0; Iter < Count; ++Iter)
	{
		const unsigned L = (A.Nucleo ? 20 + R()%400 : 10 + R()%250);
		const std::string Q = RandomSeq(R, L, A, Iter%2 == 0);
		std::string Path;
		MutationRates Rates = RandomRates(R);
		if (Iter%2 == 1)
			Rates.WildRun = 0;
		const std::string T = Mutate(R, A, Q, Rates, Path);
		const unsigned LQ = unsigned(Q.size()), LT = unsigned(T.size());
		ASSERT_EQ(Path.size() + Q.size() + T.size(), 2*Path.size() + CountM(Path));
		ASSERT_EQ(Q.size(), CountM(Path) + size_t(std::count(Path.begin(), Path.end(), 'D')));
		const unsigned k = GetIdWordLength(A.Nucleo);
		unsigned Positions = 0;
		const unsigned Shared = CountSharedWordPositionsPlain(Bytes(Q), LQ, Bytes(T), LT,
		  A.Nucleo, k, Positions);
		ASSERT_LE(Positions - Shared, SpoiledAlongPath(Q, T, Path, A.Nucleo, k));

		PathData Full;
		if (LQ > 0 && LT > 0)
			ViterbiFast(Bytes(Q), LQ, Bytes(T), LT, AP, Full);
		for (unsigned IdDef : { 0u, 1u, 4u })
		{
			const double Id = GetFractIdNoText(Bytes(Q), Bytes(T), Path.c_str(), A.Nucleo,
			  IdDef);
			const double FullId = (Full.Start == nullptr ? 0.0 :
			  GetFractIdNoText(Bytes(Q), Bytes(T), Full.Start, A.Nucleo, IdDef));
			SCOPED_TRACE(Q + "\n" + T + "\n" + Path + "\niddef " + std::to_string(IdDef) +
			  " id " + std::to_string(Id));
			const float Reached = float(Id);
			if (Reached > 0)
			{
				ASSERT_TRUE(WordBoundCanReach(Bytes(Q), LQ, Bytes(T), LT, A.Nucleo, IdDef,
				  Reached));
				ASSERT_TRUE(WordBoundCanReachPlain(Bytes(Q), LQ, Bytes(T), LT, A.Nucleo,
				  IdDef, Reached));
				ASSERT_TRUE(PairCanReachId(Bytes(Q), LQ, Bytes(T), LT, A.Nucleo, IdDef,
				  Reached));
			}
			for (float Step : { 0.002f, 0.01f, 0.03f, 0.06f, 0.1f, 0.15f })
			{
				const float Limit = Reached + Step;
				if (Limit > 1.0f)
					continue;
				++Tl.Pairs;
				const bool Word = WordBoundCanReach(Bytes(Q), LQ, Bytes(T), LT, A.Nucleo,
				  IdDef, Limit);
				ASSERT_EQ(Word, WordBoundCanReachPlain(Bytes(Q), LQ, Bytes(T), LT,
				  A.Nucleo, IdDef, Limit));
				const bool Can = PairCanReachId(Bytes(Q), LQ, Bytes(T), LT, A.Nucleo,
				  IdDef, Limit);
				if (!Word)
				{
					ASSERT_FALSE(Can);
				}
				// The search's form rejects only what PairCanReachId rejects, says Yes
				// only where the subsequence bound was made and passed, and skips that
				// bound only for a likely accept.
				for (bool Likely : { false, true })
				{
					const PairReach Reach = PairReachBeforeAlignment(Bytes(Q), LQ, Bytes(T),
					  LT, A.Nucleo, IdDef, Limit, Likely);
					if (Reach == PairReach::No)
					{
						ASSERT_FALSE(Can);
					}
					else if (Reach == PairReach::Yes)
					{
						ASSERT_TRUE(Can);
					}
					else
					{
						ASSERT_TRUE(Likely);
						ASSERT_TRUE(Word);
						++Tl.Unchecked;
					}
					if (!Likely)
					{
						ASSERT_EQ(Reach == PairReach::Yes, Can);
					}
				}
				if (Can)
					continue;
				// Rejected: full alignment must fall short too.
				ASSERT_GT(Limit, float(FullId)) << "full " << FullId;
				++Tl.Rejected;
				Tl.WordRejected += !Word;
				Tl.NearRejected += (Step <= 0.01f);
			}
		}
	}
}

TEST(IdWordBoundTest, NoPairThatReachesTheLimitIsRejected)
{
	dptest::TestMatrix Nuc, Amino;
	Nuc.SetNucleo(1, -2);
	Amino.SetBLOSUM62Copy();
	AlnParams APN, APA;
	dptest::PenaltySets[0].Apply(APN);
	APN.SubstMx = Nuc.Rows;
	APN.Nucleo = true;
	APN.NucleoSet = true;
	dptest::PenaltySets[0].Apply(APA);
	APA.SubstMx = Amino.Rows;
	APA.Nucleo = false;
	APA.NucleoSet = true;

	Tally N, P;
	CheckFamilies(NUCLEO, 21, 1500, APN, N);
	CheckFamilies(AMINO, 22, 1500, APA, P);
	// The limits above each path's identity must give the bounds work to do, and the
	// word bound must reject some pairs on its own, close to the limit as well.
	for (const Tally *T : { &N, &P })
	{
		EXPECT_GT(T->Rejected, T->Pairs/10);
		EXPECT_GT(T->WordRejected, T->Pairs/20);
		EXPECT_GT(T->NearRejected, 0u);
		EXPECT_GT(T->Unchecked, 0u);
	}
}

} // namespace
