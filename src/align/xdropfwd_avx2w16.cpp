// The 16-lane AVX2 form of the forward X-drop core (xdropvec.h), for pairs whose second sequence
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

struct XCoreAVX2x16
{
	enum { W = 16, LaneBits = 2 };
	static const bool Grid = false;
	static const int NEG = W16_NEG;
	typedef __m256i V;
	typedef __m256i K;
	typedef int16_t T;
	typedef W16Row Row;
	typedef V RowScores;
	// Lanes with a stored value between the zones (see the head of the file).
	typedef uint32_t Acc;

	static XDROP_VEC_TRAIT V Max(V a, V b) { return _mm256_max_epi16(a, b); }
	static XDROP_VEC_TRAIT V Add(V a, V b) { return _mm256_adds_epi16(a, b); }
	static XDROP_VEC_TRAIT K Gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
	static XDROP_VEC_TRAIT K Ge(V a, V b) { return _mm256_cmpeq_epi16(_mm256_max_epi16(a, b), a); }
	static XDROP_VEC_TRAIT K Eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
	// Two mask bits per lane: lane k is bits 2k and 2k + 1.
	static XDROP_VEC_TRAIT uint32_t Bits(K m) { return uint32_t(_mm256_movemask_epi8(m)); }
	static XDROP_VEC_TRAIT V LoadRow(const int16_t *p) { return _mm256_loadu_si256((const __m256i *) p); }
	static XDROP_VEC_TRAIT void StoreRow(int16_t *p, V v) { _mm256_storeu_si256((__m256i *) p, v); }
	static XDROP_VEC_TRAIT V NegLane0(V v, V NEGV)
	{
		const V Lane0 = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
		return _mm256_blendv_epi8(v, NEGV, Lane0);
	}

	// Lane k of the result is lane k - n of v; the lanes below n come from the top of
	// Prev.
	static XDROP_VEC_TRAIT V ShiftIn1(V v, V Prev)
	{
		return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(Prev, v, 0x21), 14);
	}

	static XDROP_VEC_TRAIT V ShiftIn2(V v, V Prev)
	{
		return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(Prev, v, 0x21), 12);
	}

	static XDROP_VEC_TRAIT V ShiftIn4(V v, V Prev)
	{
		return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(Prev, v, 0x21), 8);
	}

	static XDROP_VEC_TRAIT V ShiftIn8(V v, V Prev)
	{
		return _mm256_permute2x128_si256(Prev, v, 0x21);
	}

	// Lane k: the largest of lanes 0 .. k of v.
	static XDROP_VEC_TRAIT V RunMax(V v, V NEGV)
	{
		v = Max(v, ShiftIn1(v, NEGV));
		v = Max(v, ShiftIn2(v, NEGV));
		v = Max(v, ShiftIn4(v, NEGV));
		return Max(v, ShiftIn8(v, NEGV));
	}

	// Every lane: lane Lane of v.
	static XDROP_VEC_TRAIT V Broadcast(V v, unsigned Lane)
	{
		const V d = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(int(Lane/2)));
		if (Lane%2 == 0)
			return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0x00), 0x00);
		return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0x55), 0x55);
	}

	// Every lane: lane 15 of v.
	static XDROP_VEC_TRAIT V Broadcast15(V v)
	{
		const V q = _mm256_permute4x64_epi64(v, 0xff);
		return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(q, 0xff), 0xff);
	}

	// Whole numbers of magnitude at most MaxAbs.
	static XDROP_VEC_TRAIT __m256 ExactLanes(__m256 v, __m256 MaxAbsV)
	{
		const __m256 AbsMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
		return _mm256_and_ps(
		  _mm256_cmp_ps(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), v,
		    _CMP_EQ_OQ),
		  _mm256_cmp_ps(_mm256_and_ps(v, AbsMask), MaxAbsV, _CMP_LE_OQ));
	}

	static uint64_t &Runs(XDPMem &Mem) { return Mem.Vec16Runs; }

	V NEGV, OpenV, ExtV;
	V Ext2V, Ext4V, Ext8V, ExtK, XV;
	V BitPredD, BitPredI, BitOpenD, BitOpenI;
	V ZoneLo, ZoneWidth;
	const byte *BCodes;
	V CodeIdx;
	float *const *S;
	// Values are stored as v - Off.
	int32_t Off;
	// The score table of a row depends only on its letter of A: made once per letter
	// met (a pair whose A has more than ROW_TABLES letters makes the rest row by row).
	static const unsigned ROW_TABLES = 16;
	V Tables[ROW_TABLES];
	byte TableOf[256];
	unsigned TableCount;

	XDROP_VEC_TRAIT bool Start(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
	  float *const *Mx, float Open, float Ext, float X, bool, Row &P, Row &C,
	  unsigned &Hi, unsigned &NextLo, unsigned &NextHi)
	{
		asserta(Mem.CodeCount >= 1 && Mem.CodeCount <= 8);
		const float FirstScore = Mx[A[0]][B[0]];
		if (!W16TakesPair(LA, LB, Open, Ext, X, FirstScore))
			return false;
		const int IExt = int(Ext);
		W16Rows(Mem, P, C);
		Off = int32_t(FirstScore);
		Hi = W16Row0(Mem, LB, size_t(LB) + W, FirstScore, Open, Ext, X, P, NextLo, NextHi);

		S = Mx;
		BCodes = Mem.BCodes;
		NEGV = _mm256_set1_epi16(int16_t(W16_NEG));
		OpenV = _mm256_set1_epi16(int16_t(int(Open)));
		ExtV = _mm256_set1_epi16(int16_t(IExt));
		Ext2V = _mm256_set1_epi16(int16_t(2*IExt));
		Ext4V = _mm256_set1_epi16(int16_t(4*IExt));
		Ext8V = _mm256_set1_epi16(int16_t(8*IExt));
		ExtK = _mm256_setr_epi16(int16_t(IExt), int16_t(2*IExt), int16_t(3*IExt),
		  int16_t(4*IExt), int16_t(5*IExt), int16_t(6*IExt), int16_t(7*IExt), int16_t(8*IExt),
		  int16_t(9*IExt), int16_t(10*IExt), int16_t(11*IExt), int16_t(12*IExt),
		  int16_t(13*IExt), int16_t(14*IExt), int16_t(15*IExt), int16_t(16*IExt));
		XV = _mm256_set1_epi16(int16_t(int(X)));
		BitPredD = _mm256_set1_epi16(TB_PRED_D);
		BitPredI = _mm256_set1_epi16(TB_PRED_I);
		BitOpenD = _mm256_set1_epi16(TB_OPEN_D);
		BitOpenI = _mm256_set1_epi16(TB_OPEN_I);
		ZoneLo = _mm256_set1_epi16(int16_t(W16_NEG_ZONE + 1));
		ZoneWidth = _mm256_set1_epi16(int16_t(W16_LIVE_ZONE - W16_NEG_ZONE - 2));

		int Letters[8];
		for (unsigned k = 0; k < 8; ++k)
			Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
		CodeIdx = _mm256_loadu_si256((const __m256i *) Letters);
		memset(TableOf, 0xff, sizeof(TableOf));
		TableCount = 0;
		return true;
	}

	// The row's score table: the 8 scores of letter a as 16-bit lanes, in both halves
	// (for a byte shuffle); false when a score is not a small whole number.
	XDROP_VEC_TRAIT Acc AccStart() const { return 0; }

	XDROP_VEC_TRAIT bool StartRow(const byte *A, unsigned, unsigned i, RowScores &RowTab, Acc &)
	{
		const byte a = A[i];
		if (TableOf[a] != 0xff)
		{
			RowTab = Tables[TableOf[a]];
			return true;
		}
		const __m256 Tab = _mm256_i32gather_ps(S[a], CodeIdx, 4);
		if (_mm256_movemask_ps(ExactLanes(Tab, _mm256_set1_ps(float(W16_MAX_SCORE)))) != 0xff)
			return false;
		const V t = _mm256_cvttps_epi32(Tab);
		const V p = _mm256_packs_epi32(t, _mm256_permute2x128_si256(t, t, 0x01));
		RowTab = _mm256_permute4x64_epi64(p, 0x44);
		if (TableCount < ROW_TABLES)
		{
			Tables[TableCount] = RowTab;
			TableOf[a] = byte(TableCount++);
		}
		return true;
	}

	// Codes c of B's letters index byte pairs 2c, 2c + 1 of the row's table.
	XDROP_VEC_TRAIT V Scores(const RowScores &RowTab, const byte *, unsigned, unsigned j0, Acc &) const
	{
		const V Codes = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *) (BCodes + j0)));
		return _mm256_shuffle_epi8(RowTab, _mm256_add_epi16(
		  _mm256_mullo_epi16(Codes, _mm256_set1_epi16(0x0202)), _mm256_set1_epi16(0x0100)));
	}

	XDROP_VEC_TRAIT V ScanI(V IOpen, V LeftI) const
	{
		V T = IOpen;
		T = Max(T, Add(ShiftIn1(T, NEGV), ExtV));
		T = Max(T, Add(ShiftIn2(T, NEGV), Ext2V));
		T = Max(T, Add(ShiftIn4(T, NEGV), Ext4V));
		T = Max(T, Add(ShiftIn8(T, NEGV), Ext8V));
		return Max(T, Add(Broadcast15(LeftI), ExtK));
	}

	XDROP_VEC_TRAIT V Thresh(V BestV) const { return _mm256_sub_epi16(BestV, XV); }
	XDROP_VEC_TRAIT V BestStart() const { return _mm256_setzero_si256(); }

	XDROP_VEC_TRAIT void StoreBits(unsigned char *p, K PredI, K PredD, K OpenD, K OpenI) const
	{
		V Bits = _mm256_or_si256(_mm256_and_si256(PredI, BitPredI),
		  _mm256_andnot_si256(PredI, _mm256_and_si256(PredD, BitPredD)));
		Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenD, BitOpenD));
		Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenI, BitOpenI));
		const V B8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(Bits, Bits), 0x08);
		_mm_storeu_si128((__m128i *) p, _mm256_castsi256_si128(B8));
	}

	// A stored value between the zones ends the run (see the head of the file).
	XDROP_VEC_TRAIT void Zone(Acc &Bad, V M, V D, V I, uint32_t Valid) const
	{
		const V zM = _mm256_sub_epi16(M, ZoneLo);
		const V zD = _mm256_sub_epi16(D, ZoneLo);
		const V zI = _mm256_sub_epi16(I, ZoneLo);
		const V zMin = _mm256_min_epu16(_mm256_min_epu16(zM, zD), zI);
		Bad |= Bits(_mm256_cmpeq_epi16(_mm256_min_epu16(zMin, ZoneWidth), zMin)) & Valid;
	}

	XDROP_VEC_TRAIT bool RowOk(Acc Bad) const { return Bad == 0; }

	// Values near 0: move the base up to Best when Best has climbed far enough.
	XDROP_VEC_TRAIT void Rebase(const Row &P, unsigned From, unsigned To, V &BestV, V &ThreshBV)
	{
		const int32_t BestRel = int16_t(_mm256_extract_epi16(BestV, 0));
		if (BestRel <= W16_REBASE_LIMIT)
			return;
		const V DeltaV = _mm256_set1_epi16(int16_t(BestRel));
		for (unsigned j = From; j < To; j += W)
		{
			StoreRow(P.M + j, _mm256_subs_epi16(LoadRow(P.M + j), DeltaV));
			StoreRow(P.D + j, _mm256_subs_epi16(LoadRow(P.D + j), DeltaV));
			StoreRow(P.I + j, _mm256_subs_epi16(LoadRow(P.I + j), DeltaV));
		}
		Off += BestRel;
		BestV = _mm256_setzero_si256();
		ThreshBV = Thresh(BestV);
	}

	XDROP_VEC_TRAIT int32_t Best(V BestV) const { return Off + int16_t(_mm256_extract_epi16(BestV, 0)); }
};

} // namespace

#include "align/xdropvec.h"

bool XDropFwdAVX2W16(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD)
{
	return XDropFwdVec<XCoreAVX2x16>(Mem, A, LA, B, LB, S, Open, Ext, X, true, Score, Leni,
	  Lenj, PD);
}

#pragma GCC pop_options
