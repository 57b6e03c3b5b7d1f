#pragma once

// The two steps between a word hit and a gapped extension, shared by both k-mer index
// searches: the ungapped X-drop extension of the hit, and the anchor inside the
// segment it finds. Scores come from per-query-position rows of the substitution
// matrix (Rows[q][t] scores query position q against target letter t).

#include "runtime/myutils.h"
#include "seq/alpha.h"

struct ZDBSegment
{
	float Score = 0;
	// Start in the query and in the target, and the number of columns.
	unsigned QLo = 0;
	unsigned TLo = 0;
	unsigned Len = 0;
};

// Leftward from the hit column itself, then rightward from the next column; each side
// keeps its best running sum (strictly better only) and stops once the best is more
// than X above the sum, or after the first or last column of either sequence. The
// score is the best left sum plus the best right sum.
inline void ZDBExtendUngapped(const float *const *Rows, unsigned QL, const byte *T,
  unsigned TL, unsigned QPos, unsigned TPos, float X, ZDBSegment &Seg)
{
	float Sum = 0;
	float BestLeft = 0;
	unsigned LeftLen = 0;
	for (unsigned k = 0;; ++k)
	{
		const unsigned q = QPos - k;
		const unsigned t = TPos - k;
		Sum += Rows[q][T[t]];
		if (Sum > BestLeft)
		{
			BestLeft = Sum;
			LeftLen = k + 1;
		}
		else if (BestLeft - Sum > X)
			break;
		if (q == 0 || t == 0)
			break;
	}

	float BestRight = 0;
	unsigned RightLen = 0;
	if (TPos + 1 < TL && QPos + 1 < QL)
	{
		Sum = 0;
		for (unsigned k = 1;; ++k)
		{
			const unsigned q = QPos + k;
			const unsigned t = TPos + k;
			Sum += Rows[q][T[t]];
			if (Sum > BestRight)
			{
				BestRight = Sum;
				RightLen = k;
			}
			else if (BestRight - Sum > X)
				break;
			if (q + 1 == QL || t + 1 == TL)
				break;
		}
	}

	Seg.Score = BestLeft + BestRight;
	Seg.QLo = QPos + 1 - LeftLen;
	Seg.TLo = TPos + 1 - LeftLen;
	Seg.Len = LeftLen + RightLen;
}

// The highest-scoring run of consecutive columns of the segment whose scores are all
// positive; of equal runs the leftmost. False when the segment has no positive column.
inline bool ZDBFindAnchor(const float *const *Rows, const byte *T, const ZDBSegment &Seg,
  unsigned &RunStart, unsigned &RunLen)
{
	float BestSum = 0;
	unsigned BestStart = 0;
	unsigned BestEnd = 0;
	bool Open = false;
	float OpenSum = 0;
	unsigned OpenStart = 0;
	for (unsigned k = 0; k < Seg.Len; ++k)
	{
		const float s = Rows[Seg.QLo + k][T[Seg.TLo + k]];
		if (s > 0)
		{
			if (Open)
				OpenSum += s;
			else
			{
				Open = true;
				OpenStart = k;
				OpenSum = s;
			}
			continue;
		}
		if (Open)
		{
			asserta(k > OpenStart);
			if (OpenSum > BestSum)
			{
				BestSum = OpenSum;
				BestStart = OpenStart;
				BestEnd = k;
			}
			Open = false;
		}
	}
	if (Open)
	{
		asserta(Seg.Len > OpenStart);
		if (OpenSum > BestSum)
		{
			BestSum = OpenSum;
			BestStart = OpenStart;
			BestEnd = Seg.Len;
		}
	}
	if (!(BestSum > 0))
		return false;
	RunStart = BestStart;
	RunLen = BestEnd - BestStart;
	return true;
}
