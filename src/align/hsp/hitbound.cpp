/*
 * Decides, for the word hits of one pair, whether each hit can be dropped. A hit fails when,
 * within EQ_BOUND_COLS columns on each side of its word, each side either reaches a sequence end
 * or is ruled stopped by W.Stops. In addition, the word's top score plus the highest rise on both
 * sides must stay below MinInt. FailsByBoundInline decides one hit from 32-bit match masks.
 * HitBoundPair::Set stores a pair's padded letters, its nibble tables and, when some letters are
 * irregular, byte marks. GetBoundFails answers a batch of hits into a bit set, one bit per hit,
 * using the form GetBoundForm picks from processor features.
 */
#include "align/hsp/hitbound.h"

#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"

#include <algorithm>
#include <cstring>

namespace
{

// Masks of n of EQ_BOUND_COLS bits (n = 0 .. EQ_BOUND_COLS): the lowest n, or the
// highest n.
struct ColMasks
{
	uint32_t Mask[EQ_BOUND_COLS + 1];
	explicit ColMasks(bool High)
	{
		for (unsigned n = 0; n <= EQ_BOUND_COLS; ++n)
		{
			// The shift is done in 64 bits, so n = 32 gives all 32 bits without an undefined
			// 32-bit shift. For example, n = 5 gives 0x1F low and 0xF8000000 high.
			const uint32_t Low = uint32_t((uint64_t(1) << n) - 1);
			Mask[n] = (High ? uint32_t(uint64_t(Low) << (EQ_BOUND_COLS - n)) : Low);
		}
	}
};
static_assert(EQ_BOUND_COLS == 32, "the masks hold 32 columns");
const ColMasks s_LowCols(false);
const ColMasks s_HighCols(true);

// Whether every column within the bound's reach of the hit at (a, p) is clean (the
// EQ_BOUND_COLS columns on each side of the word, or those up to a sequence's end):
// the bound can answer for the hit only then.
inline bool BoundSeesClean(const EqWalk &W, unsigned LA, unsigned LB, unsigned a,
  unsigned p, unsigned k)
{
	const unsigned C = EQ_BOUND_COLS;
	// StepsRight counts the columns after the word up to the nearer end, and StepsLeft those
	// before it. For example, LA 100, LB 80, a 10, p 5 and k 8 give min(90, 75) - 8 = 67 and 5.
	// The word must fit in both sequences for the subtraction to stay non-negative.
	const unsigned StepsRight = (LA - a < LB - p ? LA - a : LB - p) - k;
	const unsigned StepsLeft = (a < p ? a : p);
	if (W.CleanRight(a + k, p + k) < (StepsRight <= C ? StepsRight : C))
		return false;
	// With no column on the left there is nothing to check on that side.
	return StepsLeft == 0 || W.CleanLeft(a, p) >= (StepsLeft <= C ? StepsLeft : C);
}

inline bool FailsByBoundInline(const EqWalk &W, bool AllClean, const byte *PadA,
  unsigned LA, const byte *PadB, unsigned LB, unsigned a, unsigned p, unsigned k,
  int WordMax, int MinInt)
{
	const unsigned C = EQ_BOUND_COLS;
	const unsigned StepsRight = (LA - a < LB - p ? LA - a : LB - p) - k;
	const unsigned StepsLeft = (a < p ? a : p);
	const bool EndRight = (StepsRight <= C);
	const bool EndLeft = (StepsLeft <= C);
	// A hit that cannot be shown clean is never a failure, so irregular letters never cause a
	// drop.
	if (!AllClean && !BoundSeesClean(W, LA, LB, a, p, k))
		return false;
	// Rightwards column n is bit n; leftwards the column next to the word is bit 31.
	// The masks of the columns inside the sequences come from tables, so the end cases
	// cost no branch.
	const uint32_t InRight = s_LowCols.Mask[StepsRight < C ? StepsRight : C];
	const uint32_t InLeft = s_HighCols.Mask[StepsLeft < C ? StepsLeft : C];
	// The padded arrays hold EQ_BOUND_COLS bytes before each sequence. The right side starts at
	// offset C + a + k, just after the word. The left side starts at offset a and ends at the
	// column just before the word, which lands in bit 31.
	const uint32_t EqRight = EqMask32(PadA + C + a + k, PadB + C + p + k) & InRight;
	const uint32_t EqLeft = EqMask32(PadA + a, PadB + p) & InLeft;
	// Chance hits are most hits: both sides are bounded, then one branch decides.
	int RiseRight, SumRight, RiseLeft, SumLeft;
	W.RiseParts<1>(EqRight, RiseRight, SumRight);
	W.RiseParts<-1>(EqLeft, RiseLeft, SumLeft);
	const bool Answers = (EndRight | W.Stops(RiseRight, SumRight)) &
	  (EndLeft | W.Stops(RiseLeft, SumLeft));
	// Example: WordMax 20 with rises of 5 on the right and 3 on the left reaches 28, so against
	// MinInt 30 the hit fails when both sides are answered.
	return Answers & (WordMax + RiseRight + RiseLeft < MinInt);
}

} // namespace

bool FailsByBound(const EqWalk &W, bool AllClean, const byte *PadA, unsigned LA,
  const byte *PadB, unsigned LB, unsigned a, unsigned p, unsigned k, int WordMax,
  int MinInt)
{
	// Out-of-line form for single calls; the batch loop below uses the inline form.
	return FailsByBoundInline(W, AllClean, PadA, LA, PadB, LB, a, p, k, WordMax, MinInt);
}

void HitBoundPair::Set(const EqWalk &Walk, const byte *PA, unsigned A_L, const byte *PB,
  unsigned B_L, unsigned WordLength, int WordMaxScore, int MinIntScore)
{
	W = &Walk;
	PadA = PA;
	PadB = PB;
	LA = A_L;
	LB = B_L;
	k = WordLength;
	WordMax = WordMaxScore;
	MinInt = MinIntScore;
	Drop = Walk.GetDrop();
	const int Match = Walk.GetMatch();
	const int Mismatch = Walk.GetMismatch();
	for (unsigned m = 0; m < 16; ++m)
	{
		// For each 4-bit match pattern m, this computes the score of its four columns, the highest
		// prefix sum from bit 0 up, and the highest from bit 3 down, each at least 0 (the empty
		// prefix). With Match 1 and Mismatch -2, m = 3 (bits 0 and 1 match) gives Sum -2, Max 2
		// and Max2 0.
		int Sum = 0, Max = 0, Rev = 0, Max2 = 0;
		for (unsigned b = 0; b < 4; ++b)
		{
			Sum += ((m >> b) & 1u) ? Match : Mismatch;
			Max = (Sum > Max ? Sum : Max);
			Rev += ((m >> (3 - b)) & 1u) ? Match : Mismatch;
			Max2 = (Rev > Max2 ? Rev : Max2);
		}
		NibSum[m] = Sum;
		NibMax[m] = Max;
		NibMaxRev[m] = Max2;
		for (unsigned r = 0; r < 4; ++r)
		{
			// The byte tables repeat the 16 entries four times to fill 64 bytes.
			NibSum8[16*r + m] = int8_t(Sum);
			NibMax8[16*r + m] = int8_t(Max);
			NibMaxRev8[16*r + m] = int8_t(Max2);
		}
	}
	const int64_t Hi = std::max({ Match, Mismatch, 0 });
	const int64_t Lo = std::min({ Match, Mismatch, 0 });
	// The byte form is usable when 32 times the score range and 64 matches both fit a signed byte.
	// For example, Match 1 and Mismatch -2 give 96 and 64, both within 127.
	Bytes = (32*(Hi - Lo) <= 127 && 64*Hi <= 127);
	auto ClampByte = [](int64_t x) { return int8_t(std::min<int64_t>(std::max<int64_t>(x,
	  -128), 127)); };
	Drop8 = ClampByte(Drop);
	// Clamped to the signed byte range for the byte form.
	Short8 = ClampByte(int64_t(MinInt) - WordMax);
	MarksA = nullptr;
	MarksB = nullptr;
	// Leaving MarksA null tells the batch functions that the pair is all clean.
	if (Walk.AllClean())
		return;
	auto Mark = [](const std::vector<unsigned> &Irr, unsigned L, std::vector<byte> &Marks)
	{
		// Padded by EQ_BOUND_COLS on each side like the sequences, so the 64 bytes read around any
		// hit stay inside. Irregular positions get 0xff, whose sign bit the vector code tests.
		Marks.assign(size_t(L) + 2*EQ_BOUND_COLS, 0);
		for (unsigned i : Irr)
			Marks[EQ_BOUND_COLS + size_t(i)] = 0xff;
		return Marks.data();
	};
	MarksA = Mark(Walk.GetIrregularA(), LA, m_MarksA);
	MarksB = Mark(Walk.GetIrregularB(), LB, m_MarksB);
}

HitBoundPair &GetHitBoundPair()
{
	// Each thread has its own pair and mark buffers, so a pair set on one thread is not seen by
	// another.
	static thread_local HitBoundPair s_HB;
	return s_HB;
}

void GetBoundFailsPlain(const HitBoundPair &HB, const uint32_t *HitA, const uint32_t *HitP,
  unsigned n, uint64_t *Fails)
{
	// Every hit not found to fail keeps bit 0, including the hits skipped below.
	memset(Fails, 0, ((size_t(n) + 63)/64)*sizeof(uint64_t));
	const unsigned k = HB.k;
	const unsigned LA = HB.LA;
	for (unsigned i = 0; i < n; ++i)
	{
		const unsigned a = HitA[i];
		// A word running past A's end is left as no failure, as the vector form does for hits
		// beyond LastA.
		if (uint64_t(a) + k > LA)
			continue;
		const bool Fail = FailsByBoundInline(*HB.W, HB.MarksA == nullptr, HB.PadA, LA,
		  HB.PadB, HB.LB, a, HitP[i], k, HB.WordMax, HB.MinInt);
		Fails[i/64] |= uint64_t(Fail) << (i % 64);
	}
}

BoundForm GetBoundForm(const HitBoundPair &HB)
{
	// Read once per program. The byte form also needs the pair's Bytes, so the choice can differ
	// from pair to pair.
	static const bool s_AVX512 = GetCpuFeatures().AVX512;
	static const bool s_VBMI = GetCpuFeatures().AVX512VBMI;
	if (s_VBMI && HB.Bytes)
		return BoundForm::AVX512Bytes;
	return s_AVX512 ? BoundForm::AVX512 : BoundForm::Plain;
}

void GetBoundFails(const HitBoundPair &HB, const uint32_t *HitA, const uint32_t *HitP,
  unsigned n, uint64_t *Fails)
{
	switch (GetBoundForm(HB))
	{
	case BoundForm::AVX512Bytes:
		GetBoundFailsAVX512Bytes(HB, HitA, HitP, n, Fails);
		return;
	case BoundForm::AVX512:
		GetBoundFailsAVX512(HB, HitA, HitP, n, Fails);
		return;
	default:
		GetBoundFailsPlain(HB, HitA, HitP, n, Fails);
	}
}
