// The AVX2 forms of the forward X-drop core (xdropvec.h), chosen at run time only on
// processors that have AVX2. The build compiles this file for AVX2
// (src/CMakeLists.txt).
//
// The 8-lane core keeps the whole-number scores themselves in lanes of 32 bits. It
// runs only where float arithmetic is exact: the pair is declined unless every score
// it meets is a whole number and every finite sum stays far inside the range where
// float is exact (then the scan's order of additions gives the scalar core's values).
//
// The 16-lane core, for pairs whose second sequence has at most 8 distinct letters
// (nucleotides) and whose scores are small whole numbers, computes the same in lanes
// of 16 bits (xdropw16.h); it declines (and the 8-lane core runs) whenever a condition
// there fails, before or during the run.

#include "align/dp/dp.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdroprow0.h"
#include "align/xdrop/xdropw16.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "align/xdrop/xdropvec.h"

namespace
{

// Lanes holding whole numbers of magnitude at most MaxAbs.
inline __m256 ExactLanes(__m256 v, __m256 MaxAbsV)
{
	const __m256 AbsMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
	return _mm256_and_ps(
	  _mm256_cmp_ps(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), v,
	    _CMP_EQ_OQ),
	  _mm256_cmp_ps(_mm256_and_ps(v, AbsMask), MaxAbsV, _CMP_LE_OQ));
}

struct XCoreAVX2x8
{
	enum { W = 8, LaneBits = 1 };
	static const bool Grid = false;
	static const bool Relative = false;
	static const int NEG = XDROP_INT_MINUS_INF;
	typedef __m256i V;
	typedef __m256i K;
	typedef int32_t T;
	struct Row
	{
		int32_t *M;
		int32_t *D;
		int32_t *I;
	};
	// A row's scores: its table of 8 (Coded) or its row of the matrix.
	struct RowScores
	{
		V Codes;
		const float *Row;
	};
	// Lanes of every score met so far that are whole numbers far inside float's
	// exact range.
	typedef __m256 Acc;

	static XDROP_VEC_TRAIT V Max(V a, V b) { return _mm256_max_epi32(a, b); }
	static XDROP_VEC_TRAIT V Add(V a, V b) { return _mm256_add_epi32(a, b); }
	static XDROP_VEC_TRAIT K Gt(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
	static XDROP_VEC_TRAIT K Ge(V a, V b)
	{
		return _mm256_or_si256(_mm256_cmpgt_epi32(a, b), _mm256_cmpeq_epi32(a, b));
	}
	static XDROP_VEC_TRAIT K Eq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
	static XDROP_VEC_TRAIT uint32_t Bits(K m)
	{
		return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
	}
	static XDROP_VEC_TRAIT V LoadRow(const int32_t *p)
	{
		return _mm256_loadu_si256((const __m256i *) p);
	}
	static XDROP_VEC_TRAIT void StoreRow(int32_t *p, V v)
	{
		_mm256_storeu_si256((__m256i *) p, v);
	}
	static XDROP_VEC_TRAIT V NegLane0(V v, V NEGV) { return _mm256_blend_epi32(v, NEGV, 0x01); }
	static XDROP_VEC_TRAIT int32_t Lane0(V v) { return _mm256_cvtsi256_si32(v); }

	// Lane k of the result is lane k - 1 of v; lane 0 is lane 7 of Prev.
	static XDROP_VEC_TRAIT V ShiftIn1(V v, V Prev)
	{
		const __m256i Rot = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
		return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, Rot),
		  _mm256_permutevar8x32_epi32(Prev, Rot), 0x01);
	}

	// Lane k of the result is lane k - 1 (k - 2, k - 4) of v, Fill below.
	static XDROP_VEC_TRAIT V Shift1(V v, V Fill)
	{
		const __m256i Idx = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
		return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, Idx), Fill, 0x01);
	}

	static XDROP_VEC_TRAIT V Shift2(V v, V Fill)
	{
		const __m256i Idx = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
		return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, Idx), Fill, 0x03);
	}

	static XDROP_VEC_TRAIT V Shift4(V v, V Fill)
	{
		return _mm256_blend_epi32(_mm256_permute2x128_si256(v, v, 0x08), Fill, 0x0f);
	}

	// Lane k: the largest of lanes 0 .. k of v.
	static XDROP_VEC_TRAIT V RunMax(V v, V NEGV)
	{
		v = Max(v, Shift1(v, NEGV));
		v = Max(v, Shift2(v, NEGV));
		return Max(v, Shift4(v, NEGV));
	}

	// Every lane: lane Lane of v.
	static XDROP_VEC_TRAIT V Broadcast(V v, unsigned Lane)
	{
		return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(int(Lane)));
	}

	static uint64_t &Runs(XDPMem &Mem) { return Mem.VecRuns; }

	// The scores themselves are stored.
	int32_t Base = 0;
	V NEGV, OpenV, ExtV;
	V Ext2V, Ext4V, ExtK;
	__m256 XV = {};
	__m256 MaxAbsV = {};
	V BitPredD, BitPredI, BitOpenD, BitOpenI;
	float FirstScore;
	float *const *S;
	const byte *BCodes;
	bool Coded;
	// B as codes 0..7 of its distinct letters when it has at most 8 (Coded): a row's
	// scores are then one table of 8, checked once, and a block's scores one permute.
	V CodeIdx;
	V NextRowTab;
	Acc FirstExact;

	XDROP_VEC_TRAIT bool Start(XDPMem &Mem, const byte *A, unsigned LA, const byte *B,
	  unsigned LB, float *const *Mx, float Open, float Ext, float X, bool IsCoded, Row &P,
	  Row &C, unsigned &Hi, unsigned &NextLo, unsigned &NextHi)
	{
		// Every finite value is a sum of at most LA + LB + 8 steps of magnitude at most
		// MaxAbs, and the scan adds up to 8 extensions at once: all below 2^22, where
		// whole numbers are exact in float. Drop limits up to 2^29 keep minus infinity
		// (float's and this core's) dead in both.
		const float MaxAbs = float((1u << 22)/(uint64_t(LA) + LB + 16));
		if (!(Open >= -MaxAbs && Open <= MaxAbs && Ext >= -MaxAbs && Ext <= MaxAbs &&
		  Open == float(int(Open)) && Ext == float(int(Ext))))
			return false;
		if (!(X >= -float(1 << 29) && X <= float(1 << 29)))
			return false;
		FirstScore = Mx[A[0]][B[0]];
		if (!(FirstScore >= -MaxAbs && FirstScore <= MaxAbs &&
		  FirstScore == float(int(FirstScore))))
			return false;

		S = Mx;
		BCodes = Mem.BCodes;
		Coded = IsCoded;
		const int32_t INEG = NEG;
		const size_t Stride = Mem.VecRowStride;
		int32_t *const Rows = Mem.VecRows + XDPMem::VEC_ROW_PAD;
		P = { Rows, Rows + Stride, Rows + 2*Stride };
		C = { Rows + 3*Stride, Rows + 4*Stride, Rows + 5*Stride };

		// Row 0 as the scalar core, in float: the fixed cell, then I states while they
		// stay alive; its finite values are whole numbers and are stored as such.
		// Only column 0 holds an M value and only the columns after it an I value: the
		// minus infinities are stored as this core's own.
		float Best = FirstScore;
		Hi = XDropRow0<float>(Mem, LB, size_t(LB) + W, Best, XDROP_MINUS_INF, Open, Ext,
		  Best - X, NextLo, NextHi, [&P, INEG](unsigned j, float M, float I)
		  {
			P.M[j] = (j == 0) ? int32_t(M) : INEG;
			P.D[j] = INEG;
			P.I[j] = (j == 0) ? INEG : int32_t(I);
		  });

		const int32_t IExt = int32_t(Ext);
		NEGV = _mm256_set1_epi32(INEG);
		OpenV = _mm256_set1_epi32(int32_t(Open));
		ExtV = _mm256_set1_epi32(IExt);
		Ext2V = _mm256_set1_epi32(2*IExt);
		Ext4V = _mm256_set1_epi32(4*IExt);
		ExtK = _mm256_setr_epi32(IExt, 2*IExt, 3*IExt, 4*IExt, 5*IExt, 6*IExt, 7*IExt, 8*IExt);
		XV = _mm256_set1_ps(X);
		MaxAbsV = _mm256_set1_ps(MaxAbs);
		BitPredD = _mm256_set1_epi32(TB_PRED_D);
		BitPredI = _mm256_set1_epi32(TB_PRED_I);
		BitOpenD = _mm256_set1_epi32(TB_OPEN_D);
		BitOpenI = _mm256_set1_epi32(TB_OPEN_I);

		CodeIdx = _mm256_setzero_si256();
		if (Coded)
		{
			int Letters[8];
			for (unsigned k = 0; k < 8; ++k)
				Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
			CodeIdx = _mm256_loadu_si256((const __m256i *) Letters);
		}
		NextRowTab = NEGV;
		FirstExact = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
		if (Coded)
			NextRowTab = GatherTable(A[1], FirstExact);
		return true;
	}

	// The scores of letter a against B's codes, checked into Exact.
	XDROP_VEC_TRAIT V GatherTable(byte a, Acc &Exact) const
	{
		const __m256 Tab = _mm256_i32gather_ps(S[a], CodeIdx, 4);
		Exact = _mm256_and_ps(Exact, ExactLanes(Tab, MaxAbsV));
		return _mm256_cvttps_epi32(Tab);
	}

	XDROP_VEC_TRAIT Acc AccStart() const { return FirstExact; }

	XDROP_VEC_TRAIT bool StartRow(const byte *A, unsigned LA, unsigned i, RowScores &Tab,
	  Acc &Exact)
	{
		Tab.Row = S[A[i]];
		// The table of this row was gathered a row ahead, so that the gather's latency
		// is spent while the previous row is computed.
		Tab.Codes = NextRowTab;
		if (Coded && i + 1 < LA)
			NextRowTab = GatherTable(A[i + 1], Exact);
		return true;
	}

	XDROP_VEC_TRAIT V Scores(const RowScores &Tab, const byte *B, unsigned LB, unsigned j0,
	  Acc &Exact) const
	{
		if (Coded)
		{
			// Codes of B's letters (padded past LB) index the row's table.
			uint64_t Codes8;
			memcpy(&Codes8, BCodes + j0, 8);
			return _mm256_permutevar8x32_epi32(Tab.Codes,
			  _mm256_cvtepu8_epi32(_mm_cvtsi64_si128((long long) Codes8)));
		}
		// Letters past the end of B repeat its last letter: real matrix entries.
		uint64_t Letters8;
		if (uint64_t(j0) + 8 <= LB)
			memcpy(&Letters8, B + j0, 8);
		else
		{
			byte Tmp[8];
			for (unsigned k = 0; k < 8; ++k)
				Tmp[k] = B[j0 + k < LB ? j0 + k : LB - 1];
			memcpy(&Letters8, Tmp, 8);
		}
		const __m256i Idx = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128((long long) Letters8));
		const __m256 Sf = _mm256_i32gather_ps(Tab.Row, Idx, 4);
		Exact = _mm256_and_ps(Exact, ExactLanes(Sf, MaxAbsV));
		return _mm256_cvttps_epi32(Sf);
	}

	// A log-step scan of the openings, the carry's chain one add and one max.
	XDROP_VEC_TRAIT V ScanI(V IOpen, V LeftI) const
	{
		V T = IOpen;
		T = Max(T, Add(Shift1(T, NEGV), ExtV));
		T = Max(T, Add(Shift2(T, NEGV), Ext2V));
		T = Max(T, Add(Shift4(T, NEGV), Ext4V));
		return Max(T, Add(Broadcast(LeftI, 7), ExtK));
	}

	// The drop threshold of each lane as a whole number: v > Best - X in float, with
	// Best - X rounded as float rounds it, holds for a whole number v exactly when v
	// exceeds the floor of that float.
	XDROP_VEC_TRAIT V Thresh(V BestV) const
	{
		const __m256 t = _mm256_sub_ps(_mm256_cvtepi32_ps(BestV), XV);
		return _mm256_cvttps_epi32(_mm256_floor_ps(t));
	}

	XDROP_VEC_TRAIT V BestStart() const { return _mm256_set1_epi32(int32_t(FirstScore)); }

	// Traceback bytes: the predecessor of M, then the two openings.
	XDROP_VEC_TRAIT void StoreBits(unsigned char *p, K PredI, K PredD, K OpenD, K OpenI) const
	{
		__m256i Bits = _mm256_or_si256(_mm256_and_si256(PredI, BitPredI),
		  _mm256_andnot_si256(PredI, _mm256_and_si256(PredD, BitPredD)));
		Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenD, BitOpenD));
		Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenI, BitOpenI));
		const __m256i B16 = _mm256_packus_epi32(Bits, Bits);
		const __m256i B8 = _mm256_packus_epi16(B16, B16);
		const __m256i Gather04 = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
		_mm_storel_epi64((__m128i *) p,
		  _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(B8, Gather04)));
	}

	XDROP_VEC_TRAIT void Zone(Acc &, V, V, V, uint32_t) const {}
	XDROP_VEC_TRAIT bool RowOk(Acc Exact) const { return _mm256_movemask_ps(Exact) == 0xff; }
};

struct XCoreAVX2x16 : XVW16Core
{
	enum { W = 16, LaneBits = 2 };
	static const bool Grid = false;
	typedef __m256i V;
	typedef __m256i K;
	typedef V RowScores;
	// Lanes with a stored value between the zones (xdropw16.h).
	typedef uint32_t Acc;

	static XDROP_VEC_TRAIT V Max(V a, V b) { return _mm256_max_epi16(a, b); }
	static XDROP_VEC_TRAIT V Add(V a, V b) { return _mm256_adds_epi16(a, b); }
	static XDROP_VEC_TRAIT K Gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
	static XDROP_VEC_TRAIT K Ge(V a, V b)
	{
		return _mm256_cmpeq_epi16(_mm256_max_epi16(a, b), a);
	}
	static XDROP_VEC_TRAIT K Eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
	// Two mask bits per lane: lane k is bits 2k and 2k + 1.
	static XDROP_VEC_TRAIT uint32_t Bits(K m) { return uint32_t(_mm256_movemask_epi8(m)); }
	static XDROP_VEC_TRAIT V Set1(int x) { return _mm256_set1_epi16(int16_t(x)); }
	static XDROP_VEC_TRAIT V Zero() { return _mm256_setzero_si256(); }
	static XDROP_VEC_TRAIT V SubS(V a, V b) { return _mm256_subs_epi16(a, b); }
	static XDROP_VEC_TRAIT int32_t Lane0(V v) { return int16_t(_mm256_extract_epi16(v, 0)); }
	static void Rows(XDPMem &Mem, Row &P, Row &C) { W16Rows(Mem, P, C); }
	static XDROP_VEC_TRAIT V LoadRow(const int16_t *p)
	{
		return _mm256_loadu_si256((const __m256i *) p);
	}
	static XDROP_VEC_TRAIT void StoreRow(int16_t *p, V v)
	{
		_mm256_storeu_si256((__m256i *) p, v);
	}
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

	static uint64_t &Runs(XDPMem &Mem) { return Mem.Vec16Runs; }

	V NEGV, OpenV, ExtV, XV, ZoneLo, ZoneWidth;
	V Ext2V, Ext4V, Ext8V, ExtK;
	V BitPredD, BitPredI, BitOpenD, BitOpenI;
	V CodeIdx;
	XVTables<sizeof(V)> Tables;

	XDROP_VEC_TRAIT bool Start(XDPMem &Mem, const byte *A, unsigned LA, const byte *B,
	  unsigned LB, float *const *Mx, float Open, float Ext, float X, bool, Row &P, Row &C,
	  unsigned &Hi, unsigned &NextLo, unsigned &NextHi)
	{
		if (!XVStartW16(*this, Mem, A, LA, B, LB, Mx, Open, Ext, X, P, C, Hi, NextLo, NextHi))
			return false;
		const int IExt = int(Ext);
		Ext2V = Set1(2*IExt);
		Ext4V = Set1(4*IExt);
		Ext8V = Set1(8*IExt);
		ExtK = _mm256_setr_epi16(int16_t(IExt), int16_t(2*IExt), int16_t(3*IExt),
		  int16_t(4*IExt), int16_t(5*IExt), int16_t(6*IExt), int16_t(7*IExt), int16_t(8*IExt),
		  int16_t(9*IExt), int16_t(10*IExt), int16_t(11*IExt), int16_t(12*IExt),
		  int16_t(13*IExt), int16_t(14*IExt), int16_t(15*IExt), int16_t(16*IExt));
		BitPredD = Set1(TB_PRED_D);
		BitPredI = Set1(TB_PRED_I);
		BitOpenD = Set1(TB_OPEN_D);
		BitOpenI = Set1(TB_OPEN_I);
		CodeIdx = _mm256_loadu_si256((const __m256i *) Letters);
		return true;
	}

	XDROP_VEC_TRAIT Acc AccStart() const { return 0; }

	// The row's score table: the 8 scores of letter a as 16-bit lanes, in both halves
	// (for a byte shuffle); false when a score is not a small whole number.
	XDROP_VEC_TRAIT bool StartRow(const byte *A, unsigned, unsigned i, RowScores &RowTab, Acc &)
	{
		const byte a = A[i];
		if (Tables.Find(a, RowTab))
			return true;
		const __m256 Tab = _mm256_i32gather_ps(S[a], CodeIdx, 4);
		if (_mm256_movemask_ps(ExactLanes(Tab, _mm256_set1_ps(float(W16_MAX_SCORE)))) != 0xff)
			return false;
		const V t = _mm256_cvttps_epi32(Tab);
		const V p = _mm256_packs_epi32(t, _mm256_permute2x128_si256(t, t, 0x01));
		RowTab = _mm256_permute4x64_epi64(p, 0x44);
		Tables.Add(a, RowTab);
		return true;
	}

	// Codes c of B's letters index byte pairs 2c, 2c + 1 of the row's table.
	XDROP_VEC_TRAIT V Scores(const RowScores &RowTab, const byte *, unsigned, unsigned j0,
	  Acc &) const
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

	// A stored value between the zones ends the run (xdropw16.h).
	XDROP_VEC_TRAIT void Zone(Acc &Bad, V M, V D, V I, uint32_t Valid) const
	{
		const V zM = _mm256_sub_epi16(M, ZoneLo);
		const V zD = _mm256_sub_epi16(D, ZoneLo);
		const V zI = _mm256_sub_epi16(I, ZoneLo);
		const V zMin = _mm256_min_epu16(_mm256_min_epu16(zM, zD), zI);
		Bad |= Bits(_mm256_cmpeq_epi16(_mm256_min_epu16(zMin, ZoneWidth), zMin)) & Valid;
	}

	XDROP_VEC_TRAIT bool RowOk(Acc Bad) const { return Bad == 0; }

};

} // namespace

bool XDropFwdAVX2(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, bool Coded, float &Score,
  unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	return XDropFwdVec<XCoreAVX2x8>(Mem, A, LA, B, LB, S, Open, Ext, X, Coded, Score, Leni,
	  Lenj, PD);
}

bool XDropFwdAVX2W16(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD)
{
	return XDropFwdVec<XCoreAVX2x16>(Mem, A, LA, B, LB, S, Open, Ext, X, true, Score, Leni,
	  Lenj, PD);
}
