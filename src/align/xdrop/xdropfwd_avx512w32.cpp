// The 32-lane AVX-512 form of the forward X-drop core (xdropvec.h) in 16-bit lanes
// (xdropw16.h): the computation of the 16-lane AVX2 core on blocks of 32 columns, so
// that the short rows of a narrow band take one or two blocks. The blocks lie on a
// fixed grid (first columns multiples of 32): a row loads each block of the row above
// exactly as it was stored, which lets the processor hand the stored vector straight to
// the load, and takes the diagonal neighbours by lane shifts. Chosen at run time only
// on processors with AVX-512 F, BW and VL; it takes the same pairs and declines at the
// same points as the 16-lane core, and every value of a computed cell is the same in
// both (the row prefix of I is a saturated maximum, whatever the block it is taken
// over), so the results are the same bit for bit. The build compiles this file for
// AVX-512 F, BW and VL (src/CMakeLists.txt).

#include "align/dp/dp.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdroprow0.h"
#include "align/xdrop/xdropw16.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>
#include <cstring>

// GCC's AVX-512 headers start some intrinsics from an undefined register, which it
// reports as a use of an uninitialised value (clang knows no -Wmaybe-uninitialized).
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "align/xdrop/xdropvec.h"

namespace
{

struct XCoreAVX512x32 : XVW16Core
{
	enum { W = 32, LaneBits = 1 };
	static const bool Grid = true;
	typedef __m512i V;
	typedef __mmask32 K;
	typedef V RowScores;
	// The least of the row's stored values less ZoneLo, taken unsigned: at most
	// ZoneWidth when some value lies between the zones, which ends the run.
	typedef V Acc;

	static XDROP_VEC_TRAIT V Max(V a, V b) { return _mm512_max_epi16(a, b); }
	static XDROP_VEC_TRAIT V Add(V a, V b) { return _mm512_adds_epi16(a, b); }
	static XDROP_VEC_TRAIT K Gt(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b); }
	static XDROP_VEC_TRAIT K Ge(V a, V b) { return _mm512_cmpge_epi16_mask(a, b); }
	static XDROP_VEC_TRAIT K Eq(V a, V b) { return _mm512_cmpeq_epi16_mask(a, b); }
	static XDROP_VEC_TRAIT uint32_t Bits(K m) { return m; }
	// The blocks lie on the grid and the rows are aligned (GridRows).
	static XDROP_VEC_TRAIT V LoadRow(const int16_t *p) { return _mm512_load_si512(p); }
	static XDROP_VEC_TRAIT void StoreRow(int16_t *p, V v) { _mm512_store_si512(p, v); }
	static XDROP_VEC_TRAIT V Set1(int x) { return _mm512_set1_epi16(short(x)); }
	static XDROP_VEC_TRAIT V Zero() { return _mm512_setzero_si512(); }
	static XDROP_VEC_TRAIT V SubS(V a, V b) { return _mm512_subs_epi16(a, b); }
	static XDROP_VEC_TRAIT int32_t Lane0(V v)
	{
		return int16_t(_mm_extract_epi16(_mm512_castsi512_si128(v), 0));
	}
	static XDROP_VEC_TRAIT V MaskAdd(V Src, K m, V a, V b)
	{
		return _mm512_mask_adds_epi16(Src, m, a, b);
	}
	static XDROP_VEC_TRAIT V MaskMax(V Src, K m, V a, V b)
	{
		return _mm512_mask_max_epi16(Src, m, a, b);
	}
	static XDROP_VEC_TRAIT V SelectValid(V Src, K m, V v)
	{
		return _mm512_mask_mov_epi16(Src, m, v);
	}

	// Lane k of the result is lane k - 1 of v; lane 0 comes from the top of Prev. Whole
	// quadwords move with valignq; one lane with a byte align inside each 128-bit lane
	// against v moved up by one such lane.
	static XDROP_VEC_TRAIT V ShiftIn1(V v, V Prev)
	{
		return _mm512_alignr_epi8(v, _mm512_alignr_epi64(v, Prev, 6), 14);
	}

	// Lane k: the largest of lanes 0 .. k of v. Inside each 128-bit chunk by byte
	// aligns against minus infinity (each a one-cycle step, where a permute across the
	// whole register takes several), then each chunk takes the tops of the chunks below
	// it, three chunk shifts side by side rather than one after another.
	static XDROP_VEC_TRAIT V RunMax(V v, V NEGV)
	{
		v = _mm512_max_epi16(v, _mm512_alignr_epi8(v, NEGV, 14));
		v = _mm512_max_epi16(v, _mm512_alignr_epi8(v, NEGV, 12));
		v = _mm512_max_epi16(v, _mm512_alignr_epi8(v, NEGV, 8));
		// Word 7 of each chunk in every word of it.
		const V Top = _mm512_shuffle_epi8(v, _mm512_set1_epi16(0x0f0e));
		const V Below1 = _mm512_alignr_epi64(Top, NEGV, 6);
		const V Below2 = _mm512_alignr_epi64(Top, NEGV, 4);
		const V Below3 = _mm512_alignr_epi64(Top, NEGV, 2);
		return _mm512_max_epi16(_mm512_max_epi16(v, Below1), _mm512_max_epi16(Below2, Below3));
	}

	// Every lane: lane Lane of v.
	static XDROP_VEC_TRAIT V Broadcast(V v, unsigned Lane)
	{
		return _mm512_permutexvar_epi16(_mm512_set1_epi16(short(Lane)), v);
	}

	static uint64_t &Runs(XDPMem &Mem) { return Mem.Vec32Runs; }

	V NEGV, OpenV, ExtV, XV, ZoneLo, ZoneWidth;
	V ExtK, LaneExt, LaneUnExt, Lane31;
	__m256i BitPredD, BitPredI, BitOpenD, BitOpenI;
	XVTables<sizeof(V)> Tables;

	// The score rows of this core on a grid of 32 columns: blocks start at multiples of
	// 32 and each row pointer is 64-byte aligned, so that every block is one aligned
	// vector and the next row loads exactly the vectors this one stored. The 16-bit rows
	// take half of the 8-lane core's int32 rows, which leaves room to align each.
	static void Rows(XDPMem &Mem, W16Row &P, W16Row &C)
	{
		const size_t Stride = Mem.VecRowStride;
		int16_t *const Base = (int16_t *) Mem.VecRows;
		int16_t *Rows[6];
		for (unsigned k = 0; k < 6; ++k)
		{
			const uintptr_t a = uintptr_t(Base + k*Stride);
			Rows[k] = (int16_t *) ((a + 63) & ~uintptr_t(63));
		}
		P = { Rows[0], Rows[1], Rows[2] };
		C = { Rows[3], Rows[4], Rows[5] };
	}

	XDROP_VEC_TRAIT bool Start(XDPMem &Mem, const byte *A, unsigned LA, const byte *B,
	  unsigned LB, float *const *Mx, float Open, float Ext, float X, bool, Row &P, Row &C,
	  unsigned &Hi, unsigned &NextLo, unsigned &NextHi)
	{
		if (!XVStartW16(*this, Mem, A, LA, B, LB, Mx, Open, Ext, X, P, C, Hi, NextLo, NextHi))
			return false;
		const int IExt = int(Ext);
		// Lane k: (k + 1) Ext, k Ext and -k Ext.
		int16_t ExtKs[3][32];
		for (int k = 0; k < 32; ++k)
		{
			ExtKs[0][k] = int16_t((k + 1)*IExt);
			ExtKs[1][k] = int16_t(k*IExt);
			ExtKs[2][k] = int16_t(-k*IExt);
		}
		ExtK = _mm512_loadu_si512(ExtKs[0]);
		LaneExt = _mm512_loadu_si512(ExtKs[1]);
		LaneUnExt = _mm512_loadu_si512(ExtKs[2]);
		Lane31 = Set1(31);
		BitPredD = _mm256_set1_epi8(char(TB_PRED_D));
		BitPredI = _mm256_set1_epi8(char(TB_PRED_I));
		BitOpenD = _mm256_set1_epi8(char(TB_OPEN_D));
		BitOpenI = _mm256_set1_epi8(char(TB_OPEN_I));
		return true;
	}

	XDROP_VEC_TRAIT Acc AccStart() const { return _mm512_set1_epi16(-1); }

	// The row's score table; false when a score is not a small whole number.
	XDROP_VEC_TRAIT bool StartRow(const byte *A, unsigned, unsigned i, RowScores &RowTab,
	  Acc &ZoneMin)
	{
		ZoneMin = AccStart();
		const byte a = A[i];
		if (Tables.Find(a, RowTab))
			return true;
		int16_t Tab[32] = {};
		for (unsigned k = 0; k < 8; ++k)
		{
			const float v = S[a][Letters[k]];
			if (!W16SmallWhole(v, -W16_MAX_SCORE, W16_MAX_SCORE))
				return false;
			Tab[k] = int16_t(v);
		}
		RowTab = _mm512_loadu_si512(Tab);
		Tables.Add(a, RowTab);
		return true;
	}

	XDROP_VEC_TRAIT V Scores(const RowScores &RowTab, const byte *, unsigned, unsigned j0,
	  Acc &) const
	{
		const V Codes =
		  _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i *) (BCodes + j0)));
		return _mm512_permutexvar_epi16(Codes, RowTab);
	}

	// The gaps opened in this block: the largest IOpen(k') + (k - k') Ext over k' <= k is
	// the running maximum of IOpen(k') - k' Ext, plus k Ext. Both steps are exact for
	// live values (at most 31 x 16 apart), and a saturated sum stays the saturated sum,
	// as the 16-lane core's step by step sums do; the lanes before Lo give minus
	// infinity and add nothing.
	XDROP_VEC_TRAIT V ScanI(V IOpen, V LeftI) const
	{
		const V T = Add(RunMax(Add(IOpen, LaneUnExt), NEGV), LaneExt);
		return Max(T, Add(_mm512_permutexvar_epi16(Lane31, LeftI), ExtK));
	}

	XDROP_VEC_TRAIT V Thresh(V BestV) const { return _mm512_sub_epi16(BestV, XV); }
	XDROP_VEC_TRAIT V BestStart() const { return _mm512_setzero_si512(); }

	// Traceback bytes: lane k's mask bit is byte k's.
	XDROP_VEC_TRAIT void StoreBits(unsigned char *p, K PredI, K PredD, K OpenD, K OpenI) const
	{
		__m256i Bits = _mm256_maskz_mov_epi8(PredI, BitPredI);
		Bits = _mm256_mask_mov_epi8(Bits, _kandn_mask32(PredI, PredD), BitPredD);
		Bits = _mm256_mask_add_epi8(Bits, OpenD, Bits, BitOpenD);
		Bits = _mm256_mask_add_epi8(Bits, OpenI, Bits, BitOpenI);
		_mm256_storeu_si256((__m256i *) p, Bits);
	}

	// A stored value between the zones ends the run.
	XDROP_VEC_TRAIT void Zone(Acc &ZoneMin, V M, V D, V I, uint32_t Valid) const
	{
		const V zM = _mm512_sub_epi16(M, ZoneLo);
		const V zD = _mm512_sub_epi16(D, ZoneLo);
		const V zI = _mm512_sub_epi16(I, ZoneLo);
		const V zMin = _mm512_min_epu16(_mm512_min_epu16(zM, zD), zI);
		ZoneMin = _mm512_mask_min_epu16(ZoneMin, K(Valid), ZoneMin, zMin);
	}

	XDROP_VEC_TRAIT bool RowOk(const Acc &ZoneMin) const
	{
		return _mm512_cmple_epu16_mask(ZoneMin, ZoneWidth) == 0;
	}

};

} // namespace

bool XDropFwdAVX512W32(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD)
{
	return XDropFwdVec<XCoreAVX512x32>(Mem, A, LA, B, LB, S, Open, Ext, X, true, Score, Leni,
	  Lenj, PD);
}
