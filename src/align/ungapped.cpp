#include "align/ungapped.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>

#include "align/evalue.h"
#include "align/hitsink.h"
#include "align/hspfinder.h"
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
float ExtendWordHit(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned a,
  unsigned p, unsigned k, float **S, float XDrop, unsigned &Start, unsigned &End)
{
	float Score = 0;
	for (unsigned n = 0; n < k; ++n)
		Score += S[A[a + n]][B[p + n]];
	float Best = Score;
	const bool Selects = (XDrop >= 0);

	unsigned BestN = k - 1;
	{
		const unsigned Steps = (LA - a < LB - p ? LA - a : LB - p);
		const byte *Ai = A + a;
		const byte *Bj = B + p;
		for (unsigned n = k; n < Steps; ++n)
		{
			Score += S[Ai[n]][Bj[n]];
			if (Selects)
			{
				const unsigned Up = 0u - unsigned(Score > Best);
				Best = (Score > Best ? Score : Best);
				BestN = (BestN & ~Up) | (n & Up);
				if (Best - Score > XDrop)
					break;
			}
			else if (Score > Best)
			{
				Best = Score;
				BestN = n;
			}
			else if (Best - Score > XDrop)
				break;
		}
	}
	End = p + BestN;

	Score = Best;
	unsigned BestBack = 0;
	{
		const unsigned Steps = (a < p ? a : p);
		const byte *Ai = A + a;
		const byte *Bj = B + p;
		for (unsigned n = 1; n <= Steps; ++n)
		{
			Score += S[*(Ai - n)][*(Bj - n)];
			if (Selects)
			{
				const unsigned Up = 0u - unsigned(Score > Best);
				Best = (Score > Best ? Score : Best);
				BestBack = (BestBack & ~Up) | (n & Up);
				if (Best - Score > XDrop)
					break;
			}
			else if (Score > Best)
			{
				Best = Score;
				BestBack = n;
			}
			else if (Best - Score > XDrop)
				break;
		}
	}
	Start = p - BestBack;
	return Best;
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
				if (!(uint64_t(p) + k - 1 < LB && uint64_t(a) + k - 1 < LA))
					continue;
				unsigned Start, End;
				const float Best = ExtendWordHit(A, LA, B, LB, a, p, k, S, XDrop, Start, End);
				const unsigned Length = End + 1 - Start;
				if (Length < MinLength || !(Best >= MinScore))
					continue;
				AddUngappedHSP(a - (p - Start), Start, Length, Best);
				const HSP &H = *m_UngappedHSPs[m_UngappedHSPCount - 1];
				asserta(H.GetHii() < LA);
				asserta(H.GetHij() < LB);
				// One segment is found once, not from each of its words.
				p = End + 1;
				Found = true;
				break;
			}
		}
		if (!Found)
			++p;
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
	AD.Path.Free();
	AD.FractId = -1;
	AD.RawScore = -1;
	AD.BitScore = -1;
	AD.Evalue = -1;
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
