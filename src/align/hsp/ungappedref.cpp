// Plain forms of the one-hit and two-hit scans: every step written out, nothing
// shared with the finder's word tables or with the fast scan's helpers.

#include <climits>
#include <cstdint>
#include <vector>

#include "align/hsp/hspfinder.h"
#include "align/hsp/hspwords.h"
#include "align/hsp/ungapped.h"
#include "runtime/myutils.h"

namespace
{

// One sequence pair with its word length k, matrix and finder, read-only for both scans.
struct RefPair
{
	const byte *A;
	const byte *B;
	unsigned LA;
	unsigned LB;
	unsigned k;
	float **S;
	const HSPFinder *HF;

	float Col(unsigned i, unsigned j) const { return S[A[i]][B[j]]; }

	unsigned WordA(unsigned i) const
	{
		return GetWordCodeSimple(A + i, k, HF->m_AlphaSize, HF->m_CharToLetter);
	}
	unsigned WordB(unsigned j) const
	{
		return GetWordCodeSimple(B + j, k, HF->m_AlphaSize, HF->m_CharToLetter);
	}

	// The first HSP_MAX_POS_PER_WORD positions of A whose word is Word.
	std::vector<unsigned> PosA(unsigned Word) const
	{
		std::vector<unsigned> v;
		// Scans A from the start each call, so the positions come out increasing and are capped
		// like the finder's word lists.
		for (unsigned i = 0; i + k <= LA && v.size() < HSP_MAX_POS_PER_WORD; ++i)
			if (WordA(i) == Word)
				v.push_back(i);
		return v;
	}
};

HSP MakeHSP(unsigned Loi, unsigned Loj, unsigned Len, float Score)
{
	HSP H;
	H.Loi = Loi;
	H.Loj = Loj;
	H.Leni = Len;
	H.Lenj = Len;
	H.Score = Score;
	return H;
}

// Walks B's word positions left to right and tries each matching A position in order. The first
// hit whose extension passes both limits gives an HSP, and no other hit at that p is tried.
void OneHit(const RefPair &P, float XDrop, unsigned MinLength, float MinScore,
  std::vector<HSP> &HSPs)
{
	unsigned p = 0;
	while (p + P.k <= P.LB)
	{
		bool Found = false;
		for (unsigned a : P.PosA(P.WordB(p)))
		{
			float Score = 0;
			for (unsigned n = 0; n < P.k; ++n)
				Score += P.Col(a + n, p + n);
			float Best = Score;
			unsigned End = p + P.k - 1;
			unsigned i = a + P.k;
			unsigned j = p + P.k;
			// The right walk starts after the word, from the word's sum. End stays at the word's
			// last column unless a column sets a new best.
			while (i < P.LA && j < P.LB)
			{
				Score += P.Col(i, j);
				if (Score > Best)
				{
					Best = Score;
					End = j;
				}
				else if (Best - Score > XDrop)
					break;
				++i;
				++j;
			}
			// The left walk continues from the right walk's best, so Best ends as the whole
			// segment's score.
			Score = Best;
			unsigned Start = p;
			i = a;
			j = p;
			while (i > 0 && j > 0)
			{
				--i;
				--j;
				Score += P.Col(i, j);
				if (Score > Best)
				{
					Best = Score;
					Start = j;
				}
				else if (Best - Score > XDrop)
					break;
			}
			const unsigned Len = End + 1 - Start;
			if (Len >= MinLength && Best >= MinScore)
			{
				// On the diagonal, the A start is a minus the distance from Start to p.
				HSPs.push_back(MakeHSP(a - (p - Start), Start, Len, Best));
				// Hits inside the found HSP are skipped.
				p = End + 1;
				Found = true;
				break;
			}
		}
		if (!Found)
			++p;
	}
}

void TwoHit(const RefPair &P, float XDrop, unsigned MinLength, float MinScore,
  unsigned Max2, std::vector<HSP> &HSPs)
{
	// Indexed by diagonal d = p + LA - a, which lies below LA + LB because p < LB and a >= 0.
	std::vector<unsigned> Last(size_t(P.LA) + P.LB, UINT_MAX);
	unsigned p = 0;
	while (p + P.k <= P.LB)
	{
		bool Found = false;
		for (unsigned a : P.PosA(P.WordB(p)))
		{
			const unsigned d = p + P.LA - a;
			if (Last[d] == UINT_MAX)
			{
				Last[d] = p;
				continue;
			}
			const unsigned Dist = p - Last[d];
			// A hit overlapping the stored one is ignored and leaves Last unchanged. A hit farther
			// than Max2 replaces it but pairs with nothing.
			if (Dist < P.k)
				continue;
			const unsigned b1 = Last[d];
			Last[d] = p;
			if (Dist > Max2)
				continue;
			const unsigned Span = Dist + P.k;
			const unsigned a1 = a - Dist;
			// Strict tests, so at least one column must lie beyond the span in both sequences.
			if (a1 + Span >= P.LA || b1 + Span >= P.LB)
				continue;

			// The seed: inside short spans, else the end of the best 11-column window
			// (each window summed on its own).
			unsigned Offset = 0;
			// For example, Span 3 gives Offset 2 and Span 9 gives Offset 5.
			if (Span <= 11)
				Offset = (Span - 1 < 5 ? Span - 1 : 5);
			else
			{
				float BestSum = 0;
				bool Any = false;
				for (unsigned w = 0; w + 11 <= Span; ++w)
				{
					float Sum = 0;
					for (unsigned c = w; c < w + 11; ++c)
						Sum += P.Col(a1 + c, b1 + c);
					if (Sum > BestSum)
					{
						BestSum = Sum;
						Offset = w + 10;
						Any = true;
					}
				}
				// No window has a positive sum, so this pair gives no seed.
				if (!Any)
					continue;
			}
			const unsigned si = a1 + Offset;
			const unsigned sj = b1 + Offset;

			float Score = 0, BestLeft = 0;
			unsigned LeftLen = 0;
			// The left walk includes the seed column itself (n = 0), so LeftLen counts it. The
			// right walk starts one column past the seed.
			for (unsigned n = 0; n <= si && n <= sj; ++n)
			{
				Score += P.Col(si - n, sj - n);
				if (Score > BestLeft)
				{
					BestLeft = Score;
					LeftLen = n + 1;
				}
				else if (BestLeft - Score > XDrop)
					break;
			}
			Score = 0;
			float BestRight = 0;
			unsigned RightLen = 0;
			for (unsigned n = 1; si + n < P.LA && sj + n < P.LB; ++n)
			{
				Score += P.Col(si + n, sj + n);
				if (Score > BestRight)
				{
					BestRight = Score;
					RightLen = n;
				}
				else if (BestRight - Score > XDrop)
					break;
			}
			const unsigned Len = LeftLen + RightLen;
			const float Total = BestLeft + BestRight;
			if (Len == 0 || Len < MinLength || Total < MinScore)
				continue;
			const unsigned Loj = sj + 1 - LeftLen;
			HSPs.push_back(MakeHSP(si + 1 - LeftLen, Loj, Len, Total));
			// Resumes past the HSP's end, and never moves backwards.
			p = (p > Loj + Len ? p : Loj + Len) + 1;
			Found = true;
			break;
		}
		if (!Found)
			++p;
	}
}

} // namespace

void UngappedBlastRef(const HSPFinder &HF, float XDrop, unsigned MinLength, float MinScore,
  bool TwoHitRule, unsigned Max2, std::vector<HSP> &HSPs)
{
	asserta(MinScore >= 0);
	HSPs.clear();
	RefPair P;
	P.A = HF.m_SA->Seq;
	P.B = HF.m_SB->Seq;
	P.LA = HF.m_SA->L;
	P.LB = HF.m_SB->L;
	P.k = HF.m_WordLength;
	P.S = HF.m_SubstMx;
	P.HF = &HF;
	// A B shorter than two words yields no HSPs.
	if (uint64_t(P.LB) < 2*uint64_t(P.k))
		return;
	if (TwoHitRule)
		TwoHit(P, XDrop, MinLength, MinScore, Max2, HSPs);
	else
		OneHit(P, XDrop, MinLength, MinScore, HSPs);
}
