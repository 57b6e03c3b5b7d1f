// The 32-lane AVX-512 form of the forward X-drop core in 16-bit lanes: the
// computation of the 16-lane AVX2 core (xdropfwd_avx2w16.cpp, where the zones, the
// rebase and the declines are explained) on blocks of 32 columns, so that the short
// rows of a narrow band take one or two blocks. The blocks lie on a fixed grid (first
// columns multiples of 32): a row loads each block of the row above exactly as it was
// stored, which lets the processor hand the stored vector straight to the load, and
// takes the diagonal neighbours by lane shifts. Chosen at run time only on processors
// with AVX-512 F, BW and VL; it takes the same pairs and declines at the same points
// as the 16-lane core, and every value of a computed cell is the same in both (the
// row prefix of I is a saturated maximum, whatever the block it is taken over), so
// the results are the same bit for bit. Nothing here is inline code shared with other
// files: the instruction-set region covers only what this file defines.

#include "align/dp.h"
#include "align/xdrop.h"
#include "align/xdroprow0.h"
#include "align/xdropw16.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>
#include <cstring>

// The compiler's AVX-512 headers start some intrinsics from an undefined register,
// which this compiler reports as a use of an uninitialised value.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")

namespace
{

typedef __m512i V;
typedef __mmask32 K;

// Lane k of the result is lane k - 1 of v; lane 0 comes from the top of Prev. Whole
// quadwords move with valignq; one lane with a byte align inside each 128-bit lane
// against v moved up by one such lane.
inline V ShiftIn1(V v, V Prev)
{
	return _mm512_alignr_epi8(v, _mm512_alignr_epi64(v, Prev, 6), 14);
}

// Lane k: the largest of lanes 0 .. k of v. Inside each 128-bit chunk by byte aligns
// against minus infinity (each a one-cycle step, where a permute across the whole
// register takes several), then each chunk takes the tops of the chunks below it,
// three chunk shifts side by side rather than one after another.
inline V RunningMax(V v)
{
	const V NEGV = _mm512_set1_epi16(short(W16_NEG));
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
inline V BroadcastLane(V v, unsigned Lane)
{
	return _mm512_permutexvar_epi16(_mm512_set1_epi16(short(Lane)), v);
}

// Mask bits of lanes 0 .. n - 1 (one bit a lane).
inline K LanesBelow(unsigned n)
{
	return n >= 32 ? K(0xffffffffu) : K((1u << n) - 1);
}

// The score rows of this core on a grid of 32 columns: blocks start at multiples of 32
// and each row pointer is 64-byte aligned, so that every block is one aligned vector
// and the next row loads exactly the vectors this one stored. The 16-bit rows take
// half of the 8-lane core's int32 rows, which leaves room to align each.
inline void GridRows(XDPMem &Mem, W16Row &P, W16Row &C)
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

// The block of a score row at column j0 (a multiple of 32).
inline V LoadBlock(const int16_t *Row, unsigned j0)
{
	return _mm512_load_si512(Row + j0);
}

// XDropBlockNext for blocks taken left to right: the first block with a live step
// holds the least column, so NextLo is set once, by a branch rather than a running
// minimum through every block.
inline void BlockNext(uint32_t Diag, uint32_t Down, unsigned j0, unsigned &NextLo,
  unsigned &NextHi)
{
	const uint32_t Any = Diag | Down;
	if (Any == 0)
		return;
	if (NextLo == UINT_MAX)
	{
		const unsigned f = unsigned(__builtin_ctz(Any));
		NextLo = j0 + f + 1 - ((Down >> f) & 1);
	}
	const unsigned l = 31 - unsigned(__builtin_clz(Any));
	NextHi = j0 + l + ((Diag >> l) & 1);
}

inline V Max(V a, V b) { return _mm512_max_epi16(a, b); }
inline V Add(V a, V b) { return _mm512_adds_epi16(a, b); }
inline K Gt(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b); }

} // namespace

bool XDropFwdAVX512W32(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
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
	GridRows(Mem, P, C);

	// Values are stored as v - Off; BestRel = Best - Off.
	int32_t Off = int32_t(FirstScore);
	int32_t BestRel = 0;
	unsigned BestI = 0;
	unsigned BestJ = 0;
	unsigned Lo = 0;
	unsigned Hi = 0;
	unsigned NextLo = UINT_MAX;
	unsigned NextHi = 0;

	Hi = W16Row0(Mem, LB, size_t(LB) + 32, FirstScore, Open, Ext, X, P, NextLo, NextHi);
	unsigned ReachB = Hi;
	size_t TBEnd = size_t(Hi) + 1;
	// The first and last blocks of the previous row; its columns outside Lo .. Hi in
	// them hold minus infinity, and blocks outside them read as minus infinity.
	unsigned PrevFirst = 0;
	unsigned PrevLast = Hi & ~31u;
	unsigned First = 0;
	W16FillNeg(P, Hi + 1, PrevLast + 31);

	const V NEGV = _mm512_set1_epi16(short(W16_NEG));
	const V OpenV = _mm512_set1_epi16(short(IOpen));
	const V ExtV = _mm512_set1_epi16(short(IExt));
	// Lane k: (k + 1) Ext, k Ext and -k Ext.
	int16_t ExtKs[3][32];
	for (int k = 0; k < 32; ++k)
	{
		ExtKs[0][k] = int16_t((k + 1)*IExt);
		ExtKs[1][k] = int16_t(k*IExt);
		ExtKs[2][k] = int16_t(-k*IExt);
	}
	const V ExtK = _mm512_loadu_si512(ExtKs[0]);
	const V LaneExt = _mm512_loadu_si512(ExtKs[1]);
	const V LaneUnExt = _mm512_loadu_si512(ExtKs[2]);
	const V XV = _mm512_set1_epi16(short(IX));
	const V Lane31 = _mm512_set1_epi16(31);
	const __m256i BitPredD = _mm256_set1_epi8(char(TB_PRED_D));
	const __m256i BitPredI = _mm256_set1_epi8(char(TB_PRED_I));
	const __m256i BitOpenD = _mm256_set1_epi8(char(TB_OPEN_D));
	const __m256i BitOpenI = _mm256_set1_epi8(char(TB_OPEN_I));
	const V ZoneLo = _mm512_set1_epi16(short(W16_NEG_ZONE + 1));
	const V ZoneWidth = _mm512_set1_epi16(short(W16_LIVE_ZONE - W16_NEG_ZONE - 2));
	V BestV = _mm512_setzero_si512();
	V ThreshBV = _mm512_sub_epi16(BestV, XV);

	// Mem's arrays in locals: the vector stores may alias anything, which would have
	// the compiler load these again after each one.
	const byte *const BCodes = Mem.BCodes;
	size_t *const TBOff = Mem.TBOff;
	unsigned *const TBLo = Mem.TBLo;
	unsigned *const TBHi = Mem.TBHi;
	unsigned char *TBBuf = Mem.TBBuf;
	size_t TBBufBytes = Mem.TBBufBytes;

	unsigned Letters[8];
	for (unsigned k = 0; k < 8; ++k)
		Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
	// The score table of a row (score of code c in lane c) depends only on its letter
	// of A: made once per letter met (a pair whose A has more than ROW_TABLES letters
	// makes the rest row by row).
	const unsigned ROW_TABLES = 16;
	V Tables[ROW_TABLES];
	byte TableOf[256];
	memset(TableOf, 0xff, sizeof(TableOf));
	unsigned TableCount = 0;
	auto RowTable = [&](byte a, bool &Exact) -> V
	{
		if (TableOf[a] != 0xff)
			return Tables[TableOf[a]];
		int16_t Tab[32] = {};
		for (unsigned k = 0; k < 8; ++k)
		{
			const float v = S[a][Letters[k]];
			if (!W16SmallWhole(v, -W16_MAX_SCORE, W16_MAX_SCORE))
			{
				Exact = false;
				return NEGV;
			}
			Tab[k] = int16_t(v);
		}
		const V t = _mm512_loadu_si512(Tab);
		if (TableCount < ROW_TABLES)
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
		// The row's blocks start on the grid; the lanes of its first block before Lo
		// are no cells of the row and hold minus infinity.
		if (Lo >= First + 32)
		{
			First = Lo & ~31u;
			// A branch rather than a selection: the loads of the row wait for the
			// previous row's band only when its first block moves.
			__asm__("" : "+r"(First));
		}
		if (TBEnd + (LB - First) + 32 > TBBufBytes)
		{
			Mem.AllocTB(TBEnd + (LB - First) + 32);
			TBBuf = Mem.TBBuf;
			TBBufBytes = Mem.TBBufBytes;
		}
		TBOff[i] = TBEnd + (Lo - First);
		TBLo[i] = Lo;
		unsigned char *const TBRow = TBBuf + TBEnd;

		// The previous row's block left of the current one, for the diagonal.
		V LeftUM = NEGV;
		V LeftUD = NEGV;
		V LeftUI = NEGV;
		if (First > PrevFirst)
		{
			LeftUM = LoadBlock(P.M, First - 32);
			LeftUD = LoadBlock(P.D, First - 32);
			LeftUI = LoadBlock(P.I, First - 32);
		}
		V LeftMO = NEGV;
		V LeftI = NEGV;
		K Live = K(~LanesBelow(Lo - First));
		// The least of the row's stored values less ZoneLo, taken unsigned: at most
		// ZoneWidth when some value lies between the zones, which ends the run.
		V ZoneMin = _mm512_set1_epi16(-1);
		unsigned j0 = First;
		for (;; j0 += 32)
		{
			V uM = NEGV;
			V uD = NEGV;
			V uI = NEGV;
			if (j0 <= PrevLast)
			{
				uM = LoadBlock(P.M, j0);
				uD = LoadBlock(P.D, j0);
				uI = LoadBlock(P.I, j0);
			}
			const V dM = ShiftIn1(uM, LeftUM);
			const V dD = ShiftIn1(uD, LeftUD);
			const V dI = ShiftIn1(uI, LeftUI);

			const V Codes = _mm512_cvtepu8_epi16(
			  _mm256_loadu_si256((const __m256i *) (BCodes + j0)));
			const V Sv = _mm512_permutexvar_epi16(Codes, RowTab);

			// The predecessor's value is the maximum; the masks name which state won.
			const K PredD = Gt(dD, dM);
			const V P1 = Max(dM, dD);
			const K PredI = Gt(dI, P1);
			// Column 0 has no diagonal.
			const K LiveM = (j0 == 0 ? K(Live & ~1u) : Live);
			const V M = _mm512_mask_adds_epi16(NEGV, LiveM, Sv, Max(P1, dI));

			const V DOpen = Add(uM, OpenV);
			const V DExt = Add(uD, ExtV);
			const K OpenD = _mm512_cmpge_epi16_mask(DOpen, DExt);
			const V D = _mm512_mask_max_epi16(NEGV, Live, DOpen, DExt);

			// The gaps opened in this block: the largest IOpen(k') + (k - k') Ext over
			// k' <= k is the running maximum of IOpen(k') - k' Ext, plus k Ext. Both
			// steps are exact for live values (at most 31 x 16 apart), and a saturated
			// sum stays the saturated sum, as the 16-lane core's step by step sums do;
			// the lanes before Lo give minus infinity and add nothing.
			const V MO = Add(M, OpenV);
			const V IOpenV = ShiftIn1(MO, LeftMO);
			const V T = Add(RunningMax(Add(IOpenV, LaneUnExt)), LaneExt);
			const V I = Max(T, Add(_mm512_permutexvar_epi16(Lane31, LeftI), ExtK));
			// I is the larger of its open and its extension, so the open won (ties
			// included) exactly where I equals it.
			const K OpenI = _mm512_cmpeq_epi16_mask(I, IOpenV);

			// Traceback bytes: lane k's mask bit is byte k's.
			__m256i Bits = _mm256_maskz_mov_epi8(PredI, BitPredI);
			Bits = _mm256_mask_mov_epi8(Bits, _kandn_mask32(PredI, PredD), BitPredD);
			Bits = _mm256_mask_add_epi8(Bits, OpenD, Bits, BitOpenD);
			Bits = _mm256_mask_add_epi8(Bits, OpenI, Bits, BitOpenI);
			_mm256_storeu_si256((__m256i *) (TBRow + (j0 - First)), Bits);

			const K UpMask = Gt(M, BestV);
			V BP = BestV;
			V ThreshV = ThreshBV;
			if (UpMask != 0)
			{
				BP = Max(RunningMax(M), BestV);
				ThreshV = _mm512_sub_epi16(BP, XV);
			}

			const V H = Max(Max(M, D), I);
			const K InB = LanesBelow(LB - 1 - j0);
			const K DiagMask = Gt(H, ThreshV) & InB;
			const V DNext = Max(MO, Add(D, ExtV));
			const K DownMask = Gt(DNext, ThreshV);

			K Valid = K(0xffffffffu);
			unsigned Last = 31;
			bool End = false;
			if (Hi < j0 + 32)
			{
				const K GrowMask = Gt(Max(MO, Add(I, ExtV)), ThreshV) & InB;
				const K Stop = K(~GrowMask & ~LanesBelow(Hi - j0));
				if (Stop != 0)
				{
					Last = unsigned(__builtin_ctz(Stop));
					Valid = LanesBelow(Last + 1);
					End = true;
					Hi = j0 + Last;
				}
				else
					Hi = j0 + 32;
			}

			// The row's last block holds minus infinity after its last cell.
			if (End)
			{
				_mm512_store_si512(C.M + j0, _mm512_mask_mov_epi16(NEGV, Valid, M));
				_mm512_store_si512(C.D + j0, _mm512_mask_mov_epi16(NEGV, Valid, D));
				_mm512_store_si512(C.I + j0, _mm512_mask_mov_epi16(NEGV, Valid, I));
			}
			else
			{
				_mm512_store_si512(C.M + j0, M);
				_mm512_store_si512(C.D + j0, D);
				_mm512_store_si512(C.I + j0, I);
			}

			// A stored value between the zones ends the run.
			const V zM = _mm512_sub_epi16(M, ZoneLo);
			const V zD = _mm512_sub_epi16(D, ZoneLo);
			const V zI = _mm512_sub_epi16(I, ZoneLo);
			const V zMin = _mm512_min_epu16(_mm512_min_epu16(zM, zD), zI);
			ZoneMin = _mm512_mask_min_epu16(ZoneMin, Valid, ZoneMin, zMin);

			if ((UpMask & Valid) != 0)
			{
				const V NewBestV = BroadcastLane(BP, Last);
				const K Eq = _mm512_cmpeq_epi16_mask(M, NewBestV) & Valid;
				BestI = i;
				BestJ = j0 + unsigned(__builtin_ctz(Eq));
				BestV = NewBestV;
				ThreshBV = _mm512_sub_epi16(BestV, XV);
			}

			BlockNext(DiagMask & Valid, DownMask & Valid, j0, NextLo, NextHi);
			if (End)
				break;
			LeftUM = uM;
			LeftUD = uD;
			LeftUI = uI;
			LeftMO = MO;
			LeftI = I;
			Live = K(0xffffffffu);
		}
		if (_mm512_cmple_epu16_mask(ZoneMin, ZoneWidth) != 0)
			return false;
		TBHi[i] = Hi;
		ReachB = (Hi > ReachB ? Hi : ReachB);
		TBEnd += Hi - First + 1;

		PrevFirst = First;
		PrevLast = j0;
		const W16Row Tmp = P;
		P = C;
		C = Tmp;

		// Values near 0: move the base up to Best when Best has climbed far enough.
		BestRel = int16_t(_mm_extract_epi16(_mm512_castsi512_si128(BestV), 0));
		if (BestRel > W16_REBASE_LIMIT)
		{
			const V DeltaV = _mm512_set1_epi16(short(BestRel));
			for (unsigned j = PrevFirst; j <= PrevLast; j += 32)
			{
				_mm512_store_si512(P.M + j, _mm512_subs_epi16(LoadBlock(P.M, j), DeltaV));
				_mm512_store_si512(P.D + j, _mm512_subs_epi16(LoadBlock(P.D, j), DeltaV));
				_mm512_store_si512(P.I + j, _mm512_subs_epi16(LoadBlock(P.I, j), DeltaV));
			}
			Off += BestRel;
			BestRel = 0;
			BestV = _mm512_setzero_si512();
			ThreshBV = _mm512_sub_epi16(BestV, XV);
		}
	}

	BestRel = int16_t(_mm_extract_epi16(_mm512_castsi512_si128(BestV), 0));
	const int32_t IBest = Off + BestRel;
	++Mem.Vec32Runs;
	Score = XDropFinish(Mem, float(IBest), BestI, BestJ, LA, LB, ReachB, Leni, Lenj, PD);
	return true;
}

#pragma GCC pop_options
