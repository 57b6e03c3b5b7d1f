#include "align/hsp/ungapped.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "align/evalue.h"
#include "align/hitsink.h"
#include "align/hsp/hspwords.h"
#include "align/hsp/hitbound.h"
#include "align/hsp/hspfinder.h"
#include "align/mapletters.h"
#include "align/hsp/ungappedfast.h"
#include "align/hsp/wordbits.h"
#include "runtime/myutils.h"

namespace
{

// A hit of word w of B seeds with A's positions of each word of this list: w alone,
// or w's neighbour words when the finder seeds through the neighbourhood table.
struct SeedWords
{
	unsigned Self[2];
	const unsigned *List;

	SeedWords(bool UseNb, unsigned Word)
	{
		Self[0] = Word;
		Self[1] = UINT_MAX;
		List = (UseNb ? g_NeighborhoodLists[Word] : Self);
	}
};

float GetMinScore(float MinScore, unsigned LA)
{
	if (MinScore >= 0)
		return MinScore;
	return float(GetMinScoreUngapped(opt_evalue, LA));
}

// One-hit extension of the word hit at (a, p): right from the column after the word,
// then left from the column before it, the running sum restarting at the best right
// end. Returns Best; Start and End are B positions.
//
// The new-best test goes either way at random on real data, so it is written as
// selects (max and a masked position) rather than a branch; the loop leaves only on
// the drop, which the new-best case can never satisfy (there Best - Score is 0).
// Negative drop limits would stop on a new best too, so they take the plain loop.
//
// Col(i, j) gives the score of column (i, j) as T: the matrix itself (float), or the
// pair's integer table, which gives the same sums exactly (see IntScores).
// One direction of the extension: Score starts at the score so far, Best at the best
// so far; the columns n = First, First + 1, ... below Steps are scored by Col(n).
// Returns the n of the last new best, or NoBest when there was none. Drop is XDrop in
// the score type: for integer scores the largest whole number not above it (an
// integer difference exceeds XDrop exactly when it exceeds that).
template<bool Selects, class T, class ColFn> unsigned ExtendRun(unsigned First,
  unsigned Steps, const ColFn &Col, T Drop, T &Score, T &Best, unsigned NoBest)
{
	unsigned BestN = NoBest;
	for (unsigned n = First; n < Steps; ++n)
	{
		Score += Col(n);
		if (Selects)
		{
			const bool Up = (Score > Best);
			Best = (Up ? Score : Best);
			BestN = (Up ? n : BestN);
			if (Best - Score > Drop)
				break;
		}
		else if (Score > Best)
		{
			Best = Score;
			BestN = n;
		}
		else if (Best - Score > Drop)
			break;
	}
	return BestN;
}

template<bool Selects, class T, class ColFn> float ExtendWordHitT(unsigned LA, unsigned LB,
  unsigned a, unsigned p, unsigned k, const ColFn &Col, T Drop, unsigned &Start,
  unsigned &End)
{
	T Score = 0;
	for (unsigned n = 0; n < k; ++n)
		Score += Col(a + n, p + n);
	T Best = Score;

	const unsigned StepsRight = (LA - a < LB - p ? LA - a : LB - p);
	auto Right = [&Col, a, p](unsigned n) { return Col(a + n, p + n); };
	const unsigned BestN = ExtendRun<Selects>(k, StepsRight, Right, Drop, Score, Best, k - 1);
	End = p + BestN;

	Score = Best;
	const unsigned StepsLeft = (a < p ? a : p);
	auto Left = [&Col, a, p](unsigned n) { return Col(a - n, p - n); };
	const unsigned BestBack = ExtendRun<Selects>(1, StepsLeft + 1, Left, Drop, Score, Best, 0);
	Start = p - BestBack;
	return float(Best);
}

// Negative drop limits would stop on a new best too, so they take the plain loop.
template<class T, class ColFn> float ExtendWordHitT(unsigned LA, unsigned LB, unsigned a,
  unsigned p, unsigned k, const ColFn &Col, float XDrop, T Drop, unsigned &Start,
  unsigned &End)
{
	if (XDrop >= 0)
		return ExtendWordHitT<true, T>(LA, LB, a, p, k, Col, Drop, Start, End);
	return ExtendWordHitT<false, T>(LA, LB, a, p, k, Col, Drop, Start, End);
}

float ExtendWordHit(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned a,
  unsigned p, unsigned k, float **S, float XDrop, unsigned &Start, unsigned &End)
{
	auto Col = [A, B, S](unsigned i, unsigned j) { return S[A[i]][B[j]]; };
	return ExtendWordHitT<float>(LA, LB, a, p, k, Col, XDrop, XDrop, Start, End);
}

// The integer one-hit extension with the clean stretches walked 8 columns at a time:
// the same results as ExtendWordHitT<true, int>, whose loop takes the rest.
template<class ColFn> float ExtendWordHitEq(EqWalk &W, const byte *A, unsigned LA,
  const byte *B, unsigned LB, unsigned a, unsigned p, unsigned k, const ColFn &Col,
  int Drop, unsigned &Start, unsigned &End)
{
	int Score = 0;
	for (unsigned n = 0; n < k; ++n)
		Score += Col(a + n, p + n);
	int Best = Score;

	const unsigned StepsRight = (LA - a < LB - p ? LA - a : LB - p);
	unsigned BestN = k - 1;
	unsigned n = k;
	const unsigned CleanRight = W.CleanRight(a + k, p + k);
	const unsigned LimRight = (CleanRight < StepsRight - k ? k + CleanRight : StepsRight);
	if (!W.Walk<1>(A + a, B + p, n, LimRight, Score, Best, BestN))
	{
		auto Right = [&Col, a, p](unsigned c) { return Col(a + c, p + c); };
		BestN = ExtendRun<true>(n, StepsRight, Right, Drop, Score, Best, BestN);
	}
	End = p + BestN;

	Score = Best;
	const unsigned StepsLeft = (a < p ? a : p);
	unsigned BestBack = 0;
	n = 1;
	bool Stopped = false;
	if (StepsLeft > 0)
	{
		const unsigned CleanLeft = W.CleanLeft(a, p);
		const unsigned LimLeft = (CleanLeft < StepsLeft ? CleanLeft + 1 : StepsLeft + 1);
		Stopped = W.Walk<-1>(A + a, B + p, n, LimLeft, Score, Best, BestBack);
	}
	if (!Stopped)
	{
		auto Left = [&Col, a, p](unsigned c) { return Col(a - c, p - c); };
		BestBack = ExtendRun<true>(n, StepsLeft + 1, Left, Drop, Score, Best, BestBack);
	}
	Start = p - BestBack;
	return float(Best);
}

// The HSP_MAX_POS_PER_WORD values from d set to x. On x86-64 the compiler makes this
// loop two stores of one SSE2 vector, as a hand-written form would.
inline void FillSlots(uint32_t *d, uint32_t x)
{
	static_assert(HSP_MAX_POS_PER_WORD == 8, "a word's slots are two vectors of four");
	for (unsigned s = 0; s < HSP_MAX_POS_PER_WORD; ++s)
		d[s] = x;
}

// The least whole number not below MinScore: a whole score x is below MinScore exactly
// when x < GetMinInt(MinScore). Sums stay far inside the clamps; a NaN minimum, which
// no score reaches, gives INT_MAX.
int GetMinInt(float MinScore)
{
	if (!(MinScore > -float(1 << 30)))
		return (MinScore != MinScore ? INT_MAX : -(1 << 30));
	if (MinScore > float(1 << 30))
		return INT_MAX;
	return int(std::ceil(MinScore));
}

// Hits listed at most before the bound decides them (a multiple of 64), and room for
// that many and one block more, each word's slots copied whole.
const unsigned SCAN_HITS_BATCH = 512;
const unsigned SCAN_HITS_SIZE = SCAN_HITS_BATCH + 64*HSP_MAX_POS_PER_WORD;

int GetIntDrop(float XDrop)
{
	// Differences stay below 2^24 in magnitude, so these clamps decide nothing.
	if (!(XDrop < float(1 << 30)))
		return INT_MAX;
	if (XDrop < -float(1 << 30))
		return -(1 << 30);
	return int(std::floor(XDrop));
}

} // namespace

int GetUGSeedOffset(const byte *A, const byte *B, unsigned Span, float **SubstMx)
{
	asserta(Span >= 1);
	if (Span <= UG_SEED_WINDOW)
		// Capped so that the seed column stays inside the span, and so inside both
		// sequences, however short the words.
		return int(Span - 1 < UG_SHORT_SPAN_OFFSET ? Span - 1 : UG_SHORT_SPAN_OFFSET);

	float Sum = 0;
	for (unsigned c = 0; c < UG_SEED_WINDOW; ++c)
		Sum += SubstMx[A[c]][B[c]];
	float BestSum = 0;
	int Offset = -1;
	if (Sum > BestSum)
	{
		BestSum = Sum;
		Offset = int(UG_SEED_WINDOW - 1);
	}
	for (unsigned c = UG_SEED_WINDOW; c < Span; ++c)
	{
		Sum += SubstMx[A[c]][B[c]];
		Sum -= SubstMx[A[c - UG_SEED_WINDOW]][B[c - UG_SEED_WINDOW]];
		if (Sum > BestSum)
		{
			BestSum = Sum;
			Offset = int(c);
		}
	}
	return Offset;
}

float ExtendUGLeft(const byte *A, const byte *B, unsigned i, unsigned j, float **SubstMx,
  float XDrop, unsigned &Len)
{
	float Score = 0;
	float Best = 0;
	unsigned n = 0;
	Len = 0;
	for (;;)
	{
		Score += SubstMx[A[i]][B[j]];
		++n;
		if (Score > Best)
		{
			Best = Score;
			Len = n;
		}
		else if (Best - Score > XDrop)
			break;
		if (i == 0 || j == 0)
			break;
		--i;
		--j;
	}
	return Best;
}

float ExtendUGRight(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned i,
  unsigned j, float **SubstMx, float XDrop, unsigned &Len)
{
	float Score = 0;
	float Best = 0;
	unsigned n = 0;
	Len = 0;
	for (; i < LA && j < LB; ++i, ++j)
	{
		Score += SubstMx[A[i]][B[j]];
		++n;
		if (Score > Best)
		{
			Best = Score;
			Len = n;
		}
		else if (Best - Score > XDrop)
			break;
	}
	return Best;
}

void HSPFinder::UngappedBlast(float XDrop, unsigned MinLength, float MinScore)
{
	if (opt_twohit)
	{
		UngappedBlast2(XDrop, MinLength, MinScore);
		return;
	}

	m_UngappedHSPCount = 0;
	asserta(m_SA != nullptr && m_SB != nullptr);
	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	const unsigned LA = m_SA->L;
	const unsigned LB = m_SB->L;
	const unsigned k = m_WordLength;
	if (uint64_t(LB) < 2*uint64_t(k))
		return;
	MinScore = GetMinScore(MinScore, LA);
	float **S = m_SubstMx;
	asserta(S != nullptr);
	const bool UseNb = UsingNeighborhoods();

	// Integer scores give the same sums as the float matrix whenever the pair's columns
	// all score whole numbers, and are quicker to add and compare.
	const bool Int = m_IntScores.Build(A, LA, B, LB, S);
	const byte *CA = m_IntScores.CodesA;
	const byte *CB = m_IntScores.CodesB;
	const int *Tab = m_IntScores.Table;
	auto IntCol = [CA, CB, Tab](unsigned i, unsigned j)
	{
		return Tab[(unsigned(CA[i]) << INT_SCORES_SHIFT) | CB[j]];
	};
	const int IntDrop = GetIntDrop(XDrop);
	DiagMemo &Memo = GetDiagMemo();
	if (Int)
		Memo.NewScan(LA, LB, CA, CB, Tab, INT_SCORES_SHIFT);
	// Nucleotide pairs mostly pair letters that score by equality.
	EqWalk &Walk = GetEqWalk();
	const bool Eq = Int && m_Nucleo && Walk.SetPair(m_IntScores, S, IntDrop);

	// The word hit at (a, p): true when it gives an HSP, Next then being the B
	// position the scan resumes at (one segment is found once, not from each of its
	// words).
	auto TryHit = [&](unsigned a, unsigned p, unsigned &Next)
	{
		if (!(uint64_t(p) + k - 1 < LB && uint64_t(a) + k - 1 < LA))
			return false;
		if (Int && Memo.Repeats(a, p, k))
			return false;
		unsigned Start, End;
		const float Best = Eq ?
		  ExtendWordHitEq(Walk, A, LA, B, LB, a, p, k, IntCol, IntDrop, Start, End) :
		  Int ?
		  ExtendWordHitT<int>(LA, LB, a, p, k, IntCol, XDrop, IntDrop, Start, End) :
		  ExtendWordHit(A, LA, B, LB, a, p, k, S, XDrop, Start, End);
		const unsigned Length = End + 1 - Start;
		if (Length < MinLength || !(Best >= MinScore))
		{
			if (Int)
				Memo.Failed(a, p, End);
			return false;
		}
		AddUngappedHSP(a - (p - Start), Start, Length, Best);
		const HSP &H = *m_UngappedHSPs[m_UngappedHSPCount - 1];
		asserta(H.GetHii() < LA);
		asserta(H.GetHij() < LB);
		Next = End + 1;
		return true;
	};

	unsigned *WordsB = m_WordsB;
	const unsigned *Counts = m_WordCountsA;
	const unsigned WordCountB = m_WordCountB;
	if (Eq && !UseNb && m_AlphaSize == 4)
	{
		// Most words of B are not in A, and which are is beyond guessing: the hits of
		// each 64 words are found first as bits, without a branch per word.
		unsigned Next = 0;
		asserta(m_PadA.size() == size_t(LA) + 2*EQ_BOUND_COLS);
		const byte *PadA = m_PadA.data();
		// B with room on both sides likewise (its letters change with every pair).
		m_PadB.resize(size_t(LB) + 2*EQ_BOUND_COLS);
		memset(m_PadB.data(), 0, EQ_BOUND_COLS);
		memcpy(m_PadB.data() + EQ_BOUND_COLS, B, LB);
		memset(m_PadB.data() + EQ_BOUND_COLS + LB, 0, EQ_BOUND_COLS);
		const byte *PadB = m_PadB.data();
		// The highest column score of the pair, k times: a bound on any word's sum.
		int ColMax = Tab[0];
		for (unsigned i = 0; i < m_IntScores.CountA; ++i)
			for (unsigned j = 0; j < m_IntScores.CountB; ++j)
				ColMax = std::max(ColMax, Tab[(i << INT_SCORES_SHIFT) | j]);
		const int WordMax = int(k)*ColMax;
		const int MinInt = GetMinInt(MinScore);
		uint64_t Bounded = 0;
		HitBoundPair &HB = GetHitBoundPair();
		HB.Set(Walk, PadA, LA, PadB, LB, k, WordMax, MinInt);
		// The hits of a few blocks, listed before the bound decides them all at once
		// (see hitbound.h): a block adds at most 64 words' full slots.
		alignas(64) uint32_t HitA[SCAN_HITS_SIZE];
		alignas(64) uint32_t HitP[SCAN_HITS_SIZE];
		uint64_t Fails[SCAN_HITS_SIZE/64 + 1];
		unsigned HitCount = 0;
		// The listed hits 0 .. n - 1 walked in order as the scan meets them: hits
		// below Next are passed over, those the bound rejects counted, the others
		// tried. Most hits are chance ones that fall short of the minimum; no later
		// hit needs to know of them (see DiagMemo), so the rejected ones between two
		// tried ones are only counted. Returns the count of rejected ones.
		auto WalkHits = [&](unsigned n)
		{
			GetBoundFails(HB, HitA, HitP, n, Fails);
			uint64_t Count = 0;
			unsigned i = 0;
			while (i < n)
			{
				if (HitP[i] < Next)
				{
					++i;
					continue;
				}
				// The hits of this word of Fails from i on, up to the first the bound
				// does not reject.
				const unsigned w = i/64;
				const unsigned Top = (n - w*64 < 64 ? n - w*64 : 64);
				const uint64_t Upto = (Top == 64 ? ~uint64_t(0) : (uint64_t(1) << Top) - 1);
				const uint64_t Todo = (~uint64_t(0) << (i % 64)) & Upto;
				const uint64_t Fail = Fails[w] & Todo;
				const uint64_t Try = Todo & ~Fail;
				if (Try == 0)
				{
					Count += uint64_t(__builtin_popcountll(Fail));
					i = w*64 + Top;
					continue;
				}
				const unsigned t = unsigned(__builtin_ctzll(Try));
				Count += uint64_t(__builtin_popcountll(Fail & ((uint64_t(1) << t) - 1)));
				const unsigned h = w*64 + t;
				TryHit(HitA[h], HitP[h], Next);
				i = h + 1;
			}
			return Count;
		};
		// All of B's words are coded here (see CodeWordsB), with the masks of the
		// positions whose word A has, before any hit is tried.
		const WordBitsIn WBIn = { B, LB, k, m_WordCount, m_WordLetters, Counts,
		  &m_WordBitsA };
		m_WordMasksB.resize((size_t(WordCountB) + 63)/64);
		uint64_t *WordMasks = m_WordMasksB.data();
		WordBitsScan(WBIn).Run(WordsB, WordMasks);
		for (unsigned Base = 0; Base < WordCountB; Base += 64)
		{
			uint64_t Bits = WordMasks[Base/64];
			// The walk passes over the positions below Next (an HSP found by an earlier
			// batch reaches them): they are not listed. On closely related pairs an
			// HSP covers most of B.
			if (Next > Base)
				Bits &= (Next - Base >= 64 ? 0 : ~uint64_t(0) << (Next - Base));
			for (; Bits != 0; Bits &= Bits - 1)
			{
				const unsigned p = Base + unsigned(__builtin_ctzll(Bits));
				const unsigned Word = WordsB[p];
				memcpy(HitA + HitCount, GetPosA(Word), HSP_MAX_POS_PER_WORD*sizeof(uint32_t));
				FillSlots(HitP + HitCount, p);
				HitCount += Counts[Word];
			}
			if (HitCount >= SCAN_HITS_BATCH || Base + 64 >= WordCountB)
			{
				Bounded += WalkHits(HitCount);
				HitCount = 0;
			}
		}
		m_WordsBCoded = true;
		Walk.Bounded += Bounded;
		return;
	}

	CodeWordsB();

	unsigned p = 0;
	if (!UseNb)
	{
		// Most words of B are not in A: those cost one look-up each.
		while (p < WordCountB)
		{
			const unsigned Word = WordsB[p];
			const unsigned n = Counts[Word];
			if (n == 0)
			{
				++p;
				continue;
			}
			const unsigned *Pos = GetPosA(Word);
			unsigned Next = p + 1;
			for (unsigned s = 0; s < n; ++s)
				if (TryHit(Pos[s], p, Next))
					break;
			p = Next;
		}
		return;
	}

	while (p < WordCountB)
	{
		unsigned Next = p + 1;
		bool Found = false;
		const SeedWords SW(UseNb, WordsB[p]);
		for (const unsigned *w = SW.List; *w != UINT_MAX && !Found; ++w)
		{
			const unsigned n = Counts[*w];
			const unsigned *Pos = GetPosA(*w);
			for (unsigned s = 0; s < n && !Found; ++s)
				Found = TryHit(Pos[s], p, Next);
		}
		p = Next;
	}
}

void HSPFinder::UngappedBlast2(float XDrop, unsigned MinLength, float MinScore)
{
	m_UngappedHSPCount = 0;
	asserta(m_SA != nullptr && m_SB != nullptr);
	const byte *A = m_SA->Seq;
	const byte *B = m_SB->Seq;
	const unsigned LA = m_SA->L;
	const unsigned LB = m_SB->L;
	const unsigned k = m_WordLength;
	if (uint64_t(LB) < 2*uint64_t(k))
		return;
	MinScore = GetMinScore(MinScore, LA);
	float **S = m_SubstMx;
	asserta(S != nullptr);
	const bool UseNb = UsingNeighborhoods();
	const unsigned Max2 = opt_max2;
	CodeWordsB();

	const uint64_t DiagCount = uint64_t(LA) + LB;
	if (DiagCount > UINT_MAX)
		Die("UngappedBlast2, sequences too long LA=%u, LB=%u", LA, LB);
	AllocDiags(unsigned(DiagCount));
	unsigned *DiagHits = m_DiagHits;
	for (unsigned d = 0; d < DiagCount; ++d)
		DiagHits[d] = UINT_MAX;

	unsigned p = 0;
	while (p < m_WordCountB)
	{
		bool Found = false;
		const SeedWords SW(UseNb, m_WordsB[p]);
		for (const unsigned *w = SW.List; *w != UINT_MAX && !Found; ++w)
		{
			const unsigned n = m_WordCountsA[*w];
			const unsigned *Pos = GetPosA(*w);
			for (unsigned s = 0; s < n; ++s)
			{
				const unsigned a = Pos[s];
				const unsigned d = p + LA - a;
				const unsigned Last = DiagHits[d];
				if (Last == UINT_MAX)
				{
					DiagHits[d] = p;
					continue;
				}
				const unsigned Dist = p - Last;
				if (Dist < k)
					continue;
				DiagHits[d] = p;
				if (Dist > Max2)
					continue;

				const unsigned Span = Dist + k;
				const unsigned a1 = a - Dist;
				const unsigned b1 = Last;
				if (!(uint64_t(a1) + Span < LA && uint64_t(b1) + Span < LB))
					continue;
				const int Offset = GetUGSeedOffset(A + a1, B + b1, Span, S);
				if (Offset < 0)
					continue;
				const unsigned SeedA = a1 + unsigned(Offset);
				const unsigned SeedB = b1 + unsigned(Offset);

				unsigned LeftLen, RightLen;
				const float BestLeft = ExtendUGLeft(A, B, SeedA, SeedB, S, XDrop, LeftLen);
				const float BestRight = ExtendUGRight(A, LA, B, LB, SeedA + 1, SeedB + 1, S,
				  XDrop, RightLen);
				const unsigned Length = LeftLen + RightLen;
				const float Score = BestLeft + BestRight;
				// An empty segment is no HSP whatever the minimum length.
				if (Length == 0 || Length < MinLength || !(Score >= MinScore))
					continue;
				const unsigned Loi = SeedA + 1 - LeftLen;
				const unsigned Loj = SeedB + 1 - LeftLen;
				AddUngappedHSP(Loi, Loj, Length, Score);
				const HSP &H = *m_UngappedHSPs[m_UngappedHSPCount - 1];
				asserta(H.GetHii() < LA);
				asserta(H.GetHij() < LB);
				const unsigned After = Loj + Length;
				p = (p > After ? p : After) + 1;
				Found = true;
				break;
			}
		}
		if (!Found)
			++p;
	}
}

void UngappedBlastId(HSPFinder &HF, unsigned SeedLen, float MinFractId, float XDrop)
{
	HF.m_UngappedHSPCount = 0;
	asserta(HF.m_SA != nullptr && HF.m_SB != nullptr);
	const byte *A = HF.m_SA->Seq;
	const byte *B = HF.m_SB->Seq;
	const unsigned LA = HF.m_SA->L;
	const unsigned LB = HF.m_SB->L;
	if (SeedLen == 0)
		return;
	const unsigned MaxDiffs = unsigned(lround(SeedLen*(1.0 - MinFractId)));
	HF.CodeWordsB();

	unsigned p = 0;
	while (p < HF.m_WordCountB)
	{
		bool Found = false;
		const unsigned Word = HF.m_WordsB[p];
		const unsigned n = HF.m_WordCountsA[Word];
		const unsigned *Pos = HF.GetPosA(Word);
		for (unsigned s = 0; s < n; ++s)
		{
			const unsigned a = Pos[s];
			if (uint64_t(a) + SeedLen > LA || uint64_t(p) + SeedLen > LB)
				continue;
			unsigned Diffs = 0;
			for (unsigned c = 0; c < SeedLen && Diffs <= MaxDiffs; ++c)
				if (toupper(A[a + c]) != toupper(B[p + c]))
					++Diffs;
			if (Diffs > MaxDiffs)
				continue;

			unsigned Ids = SeedLen - Diffs;
			unsigned Len = SeedLen;
			float BestId = float(Ids)/float(Len);
			unsigned End = p + SeedLen - 1;
			for (unsigned i = a + SeedLen, j = p + SeedLen; i < LA && j < LB; ++i, ++j)
			{
				++Len;
				if (toupper(A[i]) == toupper(B[j]))
					++Ids;
				const float Id = float(Ids)/float(Len);
				// At equal identity the longer segment is kept: a run of equal letters
				// grows to its end.
				if (Id >= BestId)
				{
					BestId = Id;
					End = j;
				}
				else if (BestId - Id > XDrop)
					break;
			}
			const unsigned Length = End - p + 1;
			if (Length < SeedLen || BestId < MinFractId)
				continue;
			const unsigned Alo = a;
			const unsigned Ahi = a + Length - 1;
			const unsigned Blo = p;
			const unsigned Bhi = End;
			asserta(Bhi >= Blo);
			asserta(Bhi < LB);
			asserta(Ahi < LA);
			asserta(Ahi - Alo == Bhi - Blo);
			HF.AddUngappedHSP(a, p, Length, BestId);
			p = End + 1;
			Found = true;
			break;
		}
		if (!Found)
			++p;
	}
}

bool UngappedBlastPair(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  float XDrop, HSPFinder &HF, AlnData &AD)
{
	AD.ResetHit();
	HF.m_SubstMx = AP.SubstMx;

	// Two-hit with --twohit, else one-hit; the minimum score from --evalue either way.
	HF.UngappedBlast(XDrop, 0, -1);

	bool Any = false;
	AlnData Tmp;
	for (unsigned i = 0; i < HF.m_UngappedHSPCount; ++i)
	{
		const HSP &H = *HF.m_UngappedHSPs[i];
		if (!g_WriteHitHSP(Query, Target, H, Tmp))
			continue;
		if (!Any || Tmp.Evalue < AD.Evalue)
			AD.Copy(Tmp);
		Any = true;
	}
	return Any;
}

bool IntScores::Build(const byte *A, unsigned LA, const byte *B, unsigned LB, float **S)
{
	Alloc(LA, LB);
	BuiltS = nullptr;
	if (A != MappedA || LA != MappedLA)
	{
		FitsA = MapLetters(A, LA, CodesA, LettersA, CountA);
		MappedA = A;
		MappedLA = LA;
	}
	const unsigned nA = CountA;
	unsigned nB = 0;
	MappedB = nullptr;
	MappedLB = 0;
	CountB = 0;
	if (!FitsA || !MapLetters(B, LB, CodesB, LettersB, nB))
		return false;
	MappedB = B;
	MappedLB = LB;
	CountB = nB;

	// Every partial sum and difference must be a float integer below 2^24 in
	// magnitude, so that the float sums are exact and equal the integer ones.
	int MaxAbs = 0;
	for (unsigned i = 0; i < nA; ++i)
		for (unsigned j = 0; j < nB; ++j)
		{
			const float v = S[LettersA[i]][LettersB[j]];
			if (!(v >= -INT_SCORES_MAX_ABS && v <= INT_SCORES_MAX_ABS) || v != std::floor(v))
				return false;
			const int iv = int(v);
			Table[(i << INT_SCORES_SHIFT) | j] = iv;
			const int Abs = (iv < 0 ? -iv : iv);
			MaxAbs = (Abs > MaxAbs ? Abs : MaxAbs);
		}
	if (!(2*uint64_t(MaxAbs)*(uint64_t(LA) + LB) < (uint64_t(1) << 24)))
		return false;
	BuiltS = S;
	return true;
}

bool IntScores::ScoresByEquality(int &Match) const
{
	Match = 0;
	for (unsigned i = 0; i < CountA; ++i)
		for (unsigned j = 0; j < CountB; ++j)
		{
			const int v = Table[(i << INT_SCORES_SHIFT) | j];
			if (LettersA[i] != LettersB[j])
			{
				if (v > 0)
					return false;
				continue;
			}
			if (v <= 0 || (Match != 0 && v != Match))
				return false;
			Match = v;
		}
	return true;
}

bool IntScores::GetMaxScore(const byte *A, unsigned LA, const byte *B, unsigned LB,
  float **S, float &MaxScore) const
{
	MaxScore = 0;
	if (!FitsA || A != MappedA || LA != MappedLA || B != MappedB || LB != MappedLB ||
	  CountA == 0 || CountB == 0)
		return false;
	MaxScore = S[LettersA[0]][LettersB[0]];
	for (unsigned i = 0; i < CountA; ++i)
		for (unsigned j = 0; j < CountB; ++j)
		{
			const float v = S[LettersA[i]][LettersB[j]];
			MaxScore = (v > MaxScore ? v : MaxScore);
		}
	return true;
}

bool IntScores::MapLetterRange(const byte *Seq, unsigned From, unsigned To, byte *Map,
  byte *Codes, byte *Letters, unsigned &n)
{
	for (unsigned i = From; i < To; ++i)
	{
		const byte c = Seq[i];
		byte Code = Map[c];
		if (Code == 0xff)
		{
			if (n == INT_SCORES_MAX_LETTERS)
				return false;
			Code = byte(n);
			Map[c] = Code;
			Letters[n++] = c;
		}
		Codes[i] = Code;
	}
	return true;
}

// Every x86-64 processor has SSE2.
bool IntScores::MapLetters(const byte *Seq, unsigned L, byte *Codes, byte *Letters,
  unsigned &n)
{
	if (VEXOR_X86_KERNELS)
		return MapLetters_sse2(Seq, L, Codes, Letters, n);
	return MapLettersPlain(Seq, L, Codes, Letters, n);
}

bool IntScores::MapLettersPlain(const byte *Seq, unsigned L, byte *Codes, byte *Letters,
  unsigned &n)
{
	byte Map[256];
	memset(Map, 0xff, sizeof(Map));
	n = 0;
	return MapLetterRange(Seq, 0, L, Map, Codes, Letters, n);
}

void IntScores::Alloc(unsigned LA, unsigned LB)
{
	if (LA > SizeA)
	{
		ForgetA();
		myfree(CodesA);
		SizeA = LA + 1024;
		CodesA = myalloc<byte>(SizeA, ALLOC_hspfinder);
	}
	if (LB > SizeB)
	{
		myfree(CodesB);
		SizeB = LB + 1024;
		CodesB = myalloc<byte>(SizeB, ALLOC_hspfinder);
	}
}

IntScores::~IntScores()
{
	myfree(CodesA);
	myfree(CodesB);
}
