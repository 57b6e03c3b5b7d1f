// The 16-lane AVX2 form of the forward X-drop core, for pairs whose second sequence
// has at most 8 distinct letters (nucleotides) and whose scores are small whole
// numbers. Chosen at run time only on processors that have AVX2; it declines (and
// the 8-lane core runs) whenever a condition below fails, before or during the run.
//
// It computes what the 8-lane core computes (xdropfwd_avx2.cpp), in 16-bit lanes, with
// every value stored relative to a base Off, the best score at the last rebase: values
// live near 0 whatever the pair's length. Values fall into three zones:
//   at or above LIVE_ZONE: exact (the reference value minus Off);
//   at or below NEG_ZONE: derived from minus infinity only (saturated adds keep them
//     there); they lose every comparison with an exact value, as in the other cores;
//   between the two: never stored; the core declines when a value of a computed cell
//   would land there (a very low finite value, or a minus-infinity value climbing).
// With every score step at most 256 down and a rebase of at most REBASE_LIMIT + 256,
// one row cannot carry an exact operand below NEG_ZONE + 256 nor a minus-infinity
// one above it, so the zones are kept and every exact value is the reference value.
// Ties between minus-infinity values may break differently than in the other cores,
// but such cells are never alive, never the best, and no traceback visits them.
//
// The drop limit is a whole number, so Best - X is exact in float and the alive test
// v > Best - X is a comparison of whole numbers.

#include "align/dp.h"
#include "align/xdrop.h"
#include "align/xdroprow0.h"
#include "align/xdropw16.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace
{

typedef __m256i V;

// Lane k of the result is lane k - n of v; the lanes below n come from the top of Prev.
inline V ShiftIn1(V v, V Prev)
{
	return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(Prev, v, 0x21), 14);
}

inline V ShiftIn2(V v, V Prev)
{
	return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(Prev, v, 0x21), 12);
}

inline V ShiftIn4(V v, V Prev)
{
	return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(Prev, v, 0x21), 8);
}

inline V ShiftIn8(V v, V Prev)
{
	return _mm256_permute2x128_si256(Prev, v, 0x21);
}

// Every lane: lane 15 of v.
inline V Broadcast15(V v)
{
	const V q = _mm256_permute4x64_epi64(v, 0xff);
	return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(q, 0xff), 0xff);
}

// Every lane: lane Lane of v.
inline V BroadcastLane(V v, unsigned Lane)
{
	const V d = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(int(Lane/2)));
	if (Lane%2 == 0)
		return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0x00), 0x00);
	return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0x55), 0x55);
}

// Two mask bits per lane: lane k is bits 2k and 2k + 1.
inline uint32_t Mask2(V m)
{
	return uint32_t(_mm256_movemask_epi8(m));
}

// Mask bits of lanes 0 .. n - 1 (n <= 16).
inline uint32_t LanesBelow(unsigned n)
{
	return n >= 16 ? 0xffffffffu : ((1u << (2*n)) - 1);
}

inline V Max(V a, V b) { return _mm256_max_epi16(a, b); }
inline V Add(V a, V b) { return _mm256_adds_epi16(a, b); }
inline V Gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
// a >= b, lane by lane.
inline V Ge(V a, V b) { return _mm256_cmpeq_epi16(_mm256_max_epi16(a, b), a); }

// Whole numbers of magnitude at most MaxAbs.
inline __m256 ExactLanes(__m256 v, __m256 MaxAbsV)
{
	const __m256 AbsMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
	return _mm256_and_ps(
	  _mm256_cmp_ps(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), v,
	    _CMP_EQ_OQ),
	  _mm256_cmp_ps(_mm256_and_ps(v, AbsMask), MaxAbsV, _CMP_LE_OQ));
}

// The 8 scores of a row's table as 16-bit lanes, in both halves (for a byte shuffle).
inline V RowTable16(__m256 Tab)
{
	const V t = _mm256_cvttps_epi32(Tab);
	const V p = _mm256_packs_epi32(t, _mm256_permute2x128_si256(t, t, 0x01));
	return _mm256_permute4x64_epi64(p, 0x44);
}

} // namespace

bool XDropFwdAVX2W16(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD)
{
	asserta(LA > 1 && LB > 1);
	asserta(Mem.VecRows != nullptr && LB <= Mem.MaxLB);
	asserta(Mem.CodeCount >= 1 && Mem.CodeCount <= 8);
	const float FirstScore = S[A[0]][B[0]];
	if (!W16TakesPair(LA, LB, Open, Ext, X, FirstScore))
		return false;

	const int IOpen = int(Open);
	const int IExt = int(Ext);
	const int IX = int(X);

	W16Row P, C;
	W16Rows(Mem, P, C);

	// Values are stored as v - Off; BestRel = Best - Off.
	int32_t Off = int32_t(FirstScore);
	int32_t BestRel = 0;
	unsigned BestI = 0;
	unsigned BestJ = 0;
	unsigned Lo = 0;
	unsigned Hi = 0;
	unsigned NextLo = UINT_MAX;
	unsigned NextHi = 0;

	Hi = W16Row0(Mem, LB, size_t(LB) + 16, FirstScore, Open, Ext, X, P, NextLo, NextHi);
	unsigned ReachB = Hi;
	size_t TBEnd = size_t(Hi) + 1;
	unsigned FillHi = Hi;
	unsigned PrevLo = 0;

	const V NEGV = _mm256_set1_epi16(int16_t(W16_NEG));
	const V OpenV = _mm256_set1_epi16(int16_t(IOpen));
	const V ExtV = _mm256_set1_epi16(int16_t(IExt));
	const V Ext2V = _mm256_set1_epi16(int16_t(2*IExt));
	const V Ext4V = _mm256_set1_epi16(int16_t(4*IExt));
	const V Ext8V = _mm256_set1_epi16(int16_t(8*IExt));
	const V ExtK = _mm256_setr_epi16(int16_t(IExt), int16_t(2*IExt), int16_t(3*IExt),
	  int16_t(4*IExt), int16_t(5*IExt), int16_t(6*IExt), int16_t(7*IExt), int16_t(8*IExt),
	  int16_t(9*IExt), int16_t(10*IExt), int16_t(11*IExt), int16_t(12*IExt), int16_t(13*IExt),
	  int16_t(14*IExt), int16_t(15*IExt), int16_t(16*IExt));
	const V XV = _mm256_set1_epi16(int16_t(IX));
	const V Lane0 = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
	const V BitPredD = _mm256_set1_epi16(TB_PRED_D);
	const V BitPredI = _mm256_set1_epi16(TB_PRED_I);
	const V BitOpenD = _mm256_set1_epi16(TB_OPEN_D);
	const V BitOpenI = _mm256_set1_epi16(TB_OPEN_I);
	const V ZoneLo = _mm256_set1_epi16(int16_t(W16_NEG_ZONE + 1));
	const V ZoneWidth = _mm256_set1_epi16(int16_t(W16_LIVE_ZONE - W16_NEG_ZONE - 2));
	const V Idx0101 = _mm256_set1_epi16(0x0100);
	const V Idx0202 = _mm256_set1_epi16(0x0202);
	const __m256 MaxAbsV = _mm256_set1_ps(float(W16_MAX_SCORE));
	V BestV = _mm256_setzero_si256();
	V ThreshBV = _mm256_sub_epi16(BestV, XV);

	int Letters[8];
	for (unsigned k = 0; k < 8; ++k)
		Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
	const V CodeIdx = _mm256_loadu_si256((const __m256i *) Letters);
	// The score table of a row depends only on its letter of A: made once per letter
	// met (a pair whose A has more than ROW_TABLES letters makes the rest row by row).
	const unsigned ROW_TABLES = 16;
	V Tables[ROW_TABLES];
	byte TableOf[256];
	memset(TableOf, 0xff, sizeof(TableOf));
	unsigned TableCount = 0;
	auto RowTable = [&](byte a, bool &Exact) -> V
	{
		if (TableOf[a] != 0xff)
			return Tables[TableOf[a]];
		const __m256 Tab = _mm256_i32gather_ps(S[a], CodeIdx, 4);
		Exact = (_mm256_movemask_ps(ExactLanes(Tab, MaxAbsV)) == 0xff);
		const V t = RowTable16(Tab);
		if (Exact && TableCount < ROW_TABLES)
		{
			Tables[TableCount] = t;
			TableOf[a] = byte(TableCount++);
		}
		return t;
	};

	for (unsigned i = 1; i < LA; ++i)
	{
		if (NextLo == UINT_MAX)
			break;
		asserta(NextLo >= Lo);
		asserta(NextLo <= NextHi);
		Lo = NextLo;
		Hi = NextHi;
		NextLo = UINT_MAX;
		NextHi = 0;

		bool Exact = true;
		const V RowTab = RowTable(A[i], Exact);
		if (!Exact)
			return false;
		Mem.AllocTB(TBEnd + (LB - Lo) + 16);
		Mem.TBOff[i] = TBEnd;
		Mem.TBLo[i] = Lo;
		unsigned char *TBRow = Mem.TBBuf + TBEnd;

		V LeftMO = NEGV;
		V LeftIE = NEGV;
		V LeftI = NEGV;
		uint32_t Bad = 0;
		for (unsigned j0 = Lo;; j0 += 16)
		{
			if (j0 + 15 > FillHi)
			{
				W16FillNeg(P, FillHi + 1, j0 + 31);
				FillHi = j0 + 31;
			}
			const V uM = _mm256_loadu_si256((const __m256i *) (P.M + j0));
			const V uD = _mm256_loadu_si256((const __m256i *) (P.D + j0));
			V dM = _mm256_loadu_si256((const __m256i *) (P.M + j0 - 1));
			V dD = _mm256_loadu_si256((const __m256i *) (P.D + j0 - 1));
			V dI = _mm256_loadu_si256((const __m256i *) (P.I + j0 - 1));
			if (j0 == PrevLo)
			{
				dM = _mm256_blendv_epi8(dM, NEGV, Lane0);
				dD = _mm256_blendv_epi8(dD, NEGV, Lane0);
				dI = _mm256_blendv_epi8(dI, NEGV, Lane0);
			}

			// Codes c of B's letters index byte pairs 2c, 2c + 1 of the row's table.
			const V Codes = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *) (Mem.BCodes + j0)));
			const V Sv = _mm256_shuffle_epi8(RowTab,
			  _mm256_add_epi16(_mm256_mullo_epi16(Codes, Idx0202), Idx0101));

			const V PredD = Gt(dD, dM);
			const V P1 = _mm256_blendv_epi8(dM, dD, PredD);
			const V PredI = Gt(dI, P1);
			V M = Add(Sv, _mm256_blendv_epi8(P1, dI, PredI));
			if (j0 == 0)
				M = _mm256_blendv_epi8(M, NEGV, Lane0);

			const V DOpen = Add(uM, OpenV);
			const V DExt = Add(uD, ExtV);
			const V OpenD = Ge(DOpen, DExt);
			const V D = Max(DOpen, DExt);

			const V MO = Add(M, OpenV);
			const V IOpenV = ShiftIn1(MO, LeftMO);
			V T = IOpenV;
			T = Max(T, Add(ShiftIn1(T, NEGV), ExtV));
			T = Max(T, Add(ShiftIn2(T, NEGV), Ext2V));
			T = Max(T, Add(ShiftIn4(T, NEGV), Ext4V));
			T = Max(T, Add(ShiftIn8(T, NEGV), Ext8V));
			const V I = Max(T, Add(Broadcast15(LeftI), ExtK));
			const V IE = Add(I, ExtV);
			const V IExtV = ShiftIn1(IE, LeftIE);
			const V OpenI = Ge(IOpenV, IExtV);

			V Bits = _mm256_or_si256(_mm256_and_si256(PredI, BitPredI),
			  _mm256_andnot_si256(PredI, _mm256_and_si256(PredD, BitPredD)));
			Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenD, BitOpenD));
			Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenI, BitOpenI));
			const V B8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(Bits, Bits), 0x08);
			_mm_storeu_si128((__m128i *) (TBRow + (j0 - Lo)), _mm256_castsi256_si128(B8));

			_mm256_storeu_si256((__m256i *) (C.M + j0), M);
			_mm256_storeu_si256((__m256i *) (C.D + j0), D);
			_mm256_storeu_si256((__m256i *) (C.I + j0), I);

			const uint32_t UpMask = Mask2(Gt(M, BestV));
			V BP = BestV;
			V ThreshV = ThreshBV;
			if (UpMask != 0)
			{
				BP = Max(M, ShiftIn1(M, NEGV));
				BP = Max(BP, ShiftIn2(BP, NEGV));
				BP = Max(BP, ShiftIn4(BP, NEGV));
				BP = Max(BP, ShiftIn8(BP, NEGV));
				BP = Max(BP, BestV);
				ThreshV = _mm256_sub_epi16(BP, XV);
			}

			const V H = Max(Max(M, D), I);
			const uint32_t InB = LanesBelow(LB - 1 - j0);
			const uint32_t DiagMask = Mask2(Gt(H, ThreshV)) & InB;
			const V DNext = Max(MO, Add(D, ExtV));
			const uint32_t DownMask = Mask2(Gt(DNext, ThreshV));

			uint32_t Valid = 0xffffffffu;
			unsigned Last = 15;
			bool End = false;
			if (Hi < j0 + 16)
			{
				const uint32_t GrowMask = Mask2(Gt(Max(MO, IE), ThreshV)) & InB;
				const uint32_t Stop = ~GrowMask & ~LanesBelow(Hi - j0);
				if (Stop != 0)
				{
					Last = unsigned(__builtin_ctz(Stop))/2;
					Valid = LanesBelow(Last + 1);
					End = true;
					Hi = j0 + Last;
				}
				else
					Hi = j0 + 16;
			}

			// A stored value between the zones ends the run (see the head of the file).
			const V zM = _mm256_sub_epi16(M, ZoneLo);
			const V zD = _mm256_sub_epi16(D, ZoneLo);
			const V zI = _mm256_sub_epi16(I, ZoneLo);
			const V zMin = _mm256_min_epu16(_mm256_min_epu16(zM, zD), zI);
			Bad |= Mask2(_mm256_cmpeq_epi16(_mm256_min_epu16(zMin, ZoneWidth), zMin)) & Valid;

			if ((UpMask & Valid) != 0)
			{
				const V NewBestV = BroadcastLane(BP, Last);
				const uint32_t Eq = Mask2(_mm256_cmpeq_epi16(M, NewBestV)) & Valid;
				BestI = i;
				BestJ = j0 + unsigned(__builtin_ctz(Eq))/2;
				BestV = NewBestV;
				ThreshBV = _mm256_sub_epi16(BestV, XV);
			}

			const uint32_t Any = (DiagMask | DownMask) & Valid;
			if (Any != 0)
			{
				const unsigned f = unsigned(__builtin_ctz(Any))/2;
				const unsigned Low = j0 + f + 1 - ((DownMask >> (2*f)) & 1);
				NextLo = (Low < NextLo ? Low : NextLo);
				const unsigned l = (31 - unsigned(__builtin_clz(Any)))/2;
				NextHi = j0 + l + ((DiagMask >> (2*l)) & 1);
			}
			if (End)
				break;
			LeftMO = MO;
			LeftIE = IE;
			LeftI = I;
		}
		if (Bad != 0)
			return false;
		Mem.TBHi[i] = Hi;
		ReachB = (Hi > ReachB ? Hi : ReachB);
		TBEnd += Hi - Lo + 1;

		for (unsigned k = 1; k <= 17; k += 16)
		{
			_mm256_storeu_si256((__m256i *) (C.M + Hi + k), NEGV);
			_mm256_storeu_si256((__m256i *) (C.D + Hi + k), NEGV);
			_mm256_storeu_si256((__m256i *) (C.I + Hi + k), NEGV);
		}
		FillHi = Hi + 32;
		PrevLo = Lo;
		const W16Row Tmp = P;
		P = C;
		C = Tmp;


		// Values near 0: move the base up to Best when Best has climbed far enough.
		BestRel = int16_t(_mm256_extract_epi16(BestV, 0));
		if (BestRel > W16_REBASE_LIMIT)
		{
			const V DeltaV = _mm256_set1_epi16(int16_t(BestRel));
			for (unsigned j = Lo; j + 16 <= FillHi + 1; j += 16)
			{
				V *pm = (V *) (P.M + j);
				V *pd = (V *) (P.D + j);
				V *pi = (V *) (P.I + j);
				_mm256_storeu_si256(pm, _mm256_subs_epi16(_mm256_loadu_si256(pm), DeltaV));
				_mm256_storeu_si256(pd, _mm256_subs_epi16(_mm256_loadu_si256(pd), DeltaV));
				_mm256_storeu_si256(pi, _mm256_subs_epi16(_mm256_loadu_si256(pi), DeltaV));
			}
			Off += BestRel;
			BestRel = 0;
			BestV = _mm256_setzero_si256();
			ThreshBV = _mm256_sub_epi16(BestV, XV);
		}
	}

	BestRel = int16_t(_mm256_extract_epi16(BestV, 0));
	const int32_t IBest = Off + BestRel;
	++Mem.Vec16Runs;
	Score = XDropFinish(Mem, float(IBest), BestI, BestJ, LA, LB, ReachB, Leni, Lenj, PD);
	return true;
}

#pragma GCC pop_options
