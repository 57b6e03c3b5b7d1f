// The 8-lane AVX2 form of the forward X-drop core, chosen at run time only on
// processors that have AVX2, and only for scores that keep float arithmetic exact.
// Nothing here is inline code shared with other files: the instruction-set region
// covers only what this file defines.
//
// A band row is computed eight columns at a time. M and D of a column depend only on
// the previous row. The I chain along a row, I(j) = max(M(j-1) + Open, I(j-1) + Ext),
// is a prefix maximum, I(j) = max over k < j of M(k) + Open + (j-1-k) Ext, taken with
// a log-step scan. The scan adds the extensions in another order than the scalar core,
// so it is used only when every score it meets is a whole number and every finite sum
// stays far inside the range where float is exact: then both orders give the same
// value, and every comparison, choice, best cell and band edge is the same. Values
// derived from minus infinity may round differently, but they stay far below every
// finite value, so they lose every comparison either way and no traceback visits them.
//
// Columns past the right end of a row are computed speculatively in the row's last
// block and then discarded: only the lanes up to the end the scalar core would reach
// (its growth rule applied lane by lane) count for the best cell and the next range.

#include "align/dp.h"
#include "align/xdrop.h"
#include "align/xdroprow0.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace
{

struct VecRow
{
	int32_t *M;
	int32_t *D;
	int32_t *I;
};

// Lane k of the result is lane k - 1 of v; lane 0 is lane 7 of Prev.
inline __m256i ShiftIn1(__m256i v, __m256i Prev)
{
	const __m256i Rot = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
	return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, Rot),
	  _mm256_permutevar8x32_epi32(Prev, Rot), 0x01);
}

// Lane k of the result is lane k - 1 (k - 2, k - 4) of v, Fill below.
inline __m256i Shift1(__m256i v, __m256i Fill)
{
	const __m256i Idx = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
	return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, Idx), Fill, 0x01);
}

inline __m256i Shift2(__m256i v, __m256i Fill)
{
	const __m256i Idx = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
	return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, Idx), Fill, 0x03);
}

inline __m256i Shift4(__m256i v, __m256i Fill)
{
	return _mm256_blend_epi32(_mm256_permute2x128_si256(v, v, 0x08), Fill, 0x0f);
}

// Lanes holding whole numbers of magnitude at most MaxAbs.
inline __m256 ExactLanes(__m256 v, __m256 MaxAbsV)
{
	const __m256 AbsMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
	return _mm256_and_ps(
	  _mm256_cmp_ps(_mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC), v,
	    _CMP_EQ_OQ),
	  _mm256_cmp_ps(_mm256_and_ps(v, AbsMask), MaxAbsV, _CMP_LE_OQ));
}

inline __m256i Broadcast(__m256i v, unsigned Lane)
{
	return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(int(Lane)));
}

inline unsigned Mask(__m256i m)
{
	return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

inline __m256i Max(__m256i a, __m256i b)
{
	return _mm256_max_epi32(a, b);
}

inline __m256i Add(__m256i a, __m256i b)
{
	return _mm256_add_epi32(a, b);
}

inline __m256i Gt(__m256i a, __m256i b)
{
	return _mm256_cmpgt_epi32(a, b);
}

// The drop threshold of each lane as a whole number: v > Best - X in float, with Best
// - X rounded as float rounds it, holds for a whole number v exactly when v exceeds
// the floor of that float.
inline __m256i ThreshOf(__m256i BestV, __m256 XV)
{
	const __m256 t = _mm256_sub_ps(_mm256_cvtepi32_ps(BestV), XV);
	return _mm256_cvttps_epi32(_mm256_floor_ps(t));
}

} // namespace

bool XDropFwdAVX2(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, bool Coded, float &Score,
  unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	asserta(LA > 1 && LB > 1);
	asserta(Mem.VecRows != nullptr && LB <= Mem.MaxLB);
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
	const float FirstScore = S[A[0]][B[0]];
	if (!(FirstScore >= -MaxAbs && FirstScore <= MaxAbs &&
	  FirstScore == float(int(FirstScore))))
		return false;

	const float NEG = XDROP_MINUS_INF;
	const int32_t INEG = XDROP_INT_MINUS_INF;
	const int32_t IOpenPen = int32_t(Open);
	const int32_t IExtPen = int32_t(Ext);

	const size_t Stride = Mem.VecRowStride;
	int32_t *const Base = Mem.VecRows + XDPMem::VEC_ROW_PAD;
	VecRow P = { Base, Base + Stride, Base + 2*Stride };
	VecRow C = { Base + 3*Stride, Base + 4*Stride, Base + 5*Stride };

	float Best = FirstScore;
	unsigned BestI = 0;
	unsigned BestJ = 0;
	unsigned Lo = 0;
	unsigned Hi = 0;
	unsigned NextLo = UINT_MAX;
	unsigned NextHi = 0;

	// Row 0 as the scalar core, in float: the fixed cell, then I states while they
	// stay alive; its finite values are whole numbers and are stored as such.
	// Only column 0 holds an M value and only the columns after it an I value: the
	// minus infinities are stored as this core's own.
	Hi = XDropRow0<float>(Mem, LB, size_t(LB) + 8, Best, NEG, Open, Ext, Best - X, NextLo,
	  NextHi, [&P, INEG](unsigned j, float M, float I)
	  {
		P.M[j] = (j == 0) ? int32_t(M) : INEG;
		P.D[j] = INEG;
		P.I[j] = (j == 0) ? INEG : int32_t(I);
	  });
	size_t TBEnd = size_t(Hi) + 1;
	unsigned ReachB = Hi;
	// The previous row holds values over [Lo, Hi] and minus infinity over (Hi, FillHi];
	// what lies further right is filled before it is read. Column Lo - 1 is read only
	// when the next row starts right of Lo (a value of the row); otherwise the first
	// block takes minus infinity there.
	unsigned FillHi = Hi;
	unsigned PrevLo = 0;

	const __m256i NEGV = _mm256_set1_epi32(INEG);
	const __m256i OpenV = _mm256_set1_epi32(IOpenPen);
	const __m256i ExtV = _mm256_set1_epi32(IExtPen);
	const __m256i Ext2V = _mm256_set1_epi32(2*IExtPen);
	const __m256i Ext4V = _mm256_set1_epi32(4*IExtPen);
	const __m256i ExtK = _mm256_setr_epi32(IExtPen, 2*IExtPen, 3*IExtPen, 4*IExtPen,
	  5*IExtPen, 6*IExtPen, 7*IExtPen, 8*IExtPen);
	const __m256 XV = _mm256_set1_ps(X);
	const __m256 MaxAbsV = _mm256_set1_ps(MaxAbs);
	const __m256i BitPredD = _mm256_set1_epi32(TB_PRED_D);
	const __m256i BitPredI = _mm256_set1_epi32(TB_PRED_I);
	const __m256i BitOpenD = _mm256_set1_epi32(TB_OPEN_D);
	const __m256i BitOpenI = _mm256_set1_epi32(TB_OPEN_I);
	const __m256i Gather04 = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
	__m256 ExactV = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
	__m256i BestV = _mm256_set1_epi32(int32_t(Best));
	__m256i ThreshBV = ThreshOf(BestV, XV);

	// B as codes 0..7 of its distinct letters when it has at most 8: a row's scores
	// are then one table of 8, checked once, and a block's scores one permute.
	__m256i CodeIdx = _mm256_setzero_si256();
	if (Coded)
	{
		int Letters[8];
		for (unsigned k = 0; k < 8; ++k)
			Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
		CodeIdx = _mm256_loadu_si256((const __m256i *) Letters);
	}
	__m256i NextRowTab = NEGV;
	if (Coded)
	{
		const __m256 Tab = _mm256_i32gather_ps(S[A[1]], CodeIdx, 4);
		ExactV = _mm256_and_ps(ExactV, ExactLanes(Tab, MaxAbsV));
		NextRowTab = _mm256_cvttps_epi32(Tab);
	}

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

		const float *Srow = S[A[i]];
		// The table of this row was gathered a row ahead, so that the gather's latency
		// is spent while the previous row is computed.
		const __m256i RowTab = NextRowTab;
		if (Coded && i + 1 < LA)
		{
			const __m256 Tab = _mm256_i32gather_ps(S[A[i + 1]], CodeIdx, 4);
			ExactV = _mm256_and_ps(ExactV, ExactLanes(Tab, MaxAbsV));
			NextRowTab = _mm256_cvttps_epi32(Tab);
		}
		// Room for the widest the row can grow, and the last block's spare lanes.
		Mem.AllocTB(TBEnd + (LB - Lo) + 8);
		Mem.TBOff[i] = TBEnd;
		Mem.TBLo[i] = Lo;
		unsigned char *TBRow = Mem.TBBuf + TBEnd;

		// M and I of the column left of the block, in lane 7, with Open and Ext added.
		__m256i LeftMO = NEGV;
		__m256i LeftIE = NEGV;
		__m256i LeftI = NEGV;
		for (unsigned j0 = Lo;; j0 += 8)
		{
			if (j0 + 7 > FillHi)
			{
				const unsigned To = j0 + 15;
				for (unsigned j = FillHi + 1; j <= To; ++j)
				{
					P.M[j] = INEG;
					P.D[j] = INEG;
					P.I[j] = INEG;
				}
				FillHi = To;
			}
			const __m256i uM = _mm256_loadu_si256((const __m256i *) (P.M + j0));
			const __m256i uD = _mm256_loadu_si256((const __m256i *) (P.D + j0));
			__m256i dM = _mm256_loadu_si256((const __m256i *) (P.M + j0 - 1));
			__m256i dD = _mm256_loadu_si256((const __m256i *) (P.D + j0 - 1));
			__m256i dI = _mm256_loadu_si256((const __m256i *) (P.I + j0 - 1));
			if (j0 == PrevLo)
			{
				dM = _mm256_blend_epi32(dM, NEGV, 0x01);
				dD = _mm256_blend_epi32(dD, NEGV, 0x01);
				dI = _mm256_blend_epi32(dI, NEGV, 0x01);
			}

			__m256i Sv;
			if (Coded)
			{
				// Codes of B's letters (padded past LB) index the row's table.
				uint64_t Codes8;
				memcpy(&Codes8, Mem.BCodes + j0, 8);
				Sv = _mm256_permutevar8x32_epi32(RowTab,
				  _mm256_cvtepu8_epi32(_mm_cvtsi64_si128((long long) Codes8)));
			}
			else
			{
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
				const __m256 Sf = _mm256_i32gather_ps(Srow, Idx, 4);
				ExactV = _mm256_and_ps(ExactV, ExactLanes(Sf, MaxAbsV));
				Sv = _mm256_cvttps_epi32(Sf);
			}

			// M: predecessor D when D > M strictly, else M, then I when it exceeds that.
			const __m256i PredD = Gt(dD, dM);
			const __m256i P1 = _mm256_blendv_epi8(dM, dD, PredD);
			const __m256i PredI = Gt(dI, P1);
			__m256i M = Add(Sv, _mm256_blendv_epi8(P1, dI, PredI));
			if (j0 == 0)
				M = _mm256_blend_epi32(M, NEGV, 0x01);

			// D: a tie goes to the opening.
			const __m256i DOpen = Add(uM, OpenV);
			const __m256i DExt = Add(uD, ExtV);
			const __m256i OpenD = _mm256_or_si256(Gt(DOpen, DExt), _mm256_cmpeq_epi32(DOpen, DExt));
			const __m256i D = Max(DOpen, DExt);

			// I: the openings of this block scanned first, the carry from the left
			// folded in last, so that the carry's chain is one add and one max.
			const __m256i MO = Add(M, OpenV);
			const __m256i IOpen = ShiftIn1(MO, LeftMO);
			__m256i T = IOpen;
			T = Max(T, Add(Shift1(T, NEGV), ExtV));
			T = Max(T, Add(Shift2(T, NEGV), Ext2V));
			T = Max(T, Add(Shift4(T, NEGV), Ext4V));
			const __m256i I = Max(T, Add(Broadcast(LeftI, 7), ExtK));
			const __m256i IE = Add(I, ExtV);
			const __m256i IExt = ShiftIn1(IE, LeftIE);
			const __m256i OpenI = _mm256_or_si256(Gt(IOpen, IExt), _mm256_cmpeq_epi32(IOpen, IExt));

			// Traceback bytes: the predecessor of M, then the two openings.
			__m256i Bits = _mm256_or_si256(_mm256_and_si256(PredI, BitPredI),
			  _mm256_andnot_si256(PredI, _mm256_and_si256(PredD, BitPredD)));
			Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenD, BitOpenD));
			Bits = _mm256_or_si256(Bits, _mm256_and_si256(OpenI, BitOpenI));
			const __m256i B16 = _mm256_packus_epi32(Bits, Bits);
			const __m256i B8 = _mm256_packus_epi16(B16, B16);
			_mm_storel_epi64((__m128i *) (TBRow + (j0 - Lo)),
			  _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(B8, Gather04)));

			_mm256_storeu_si256((__m256i *) (C.M + j0), M);
			_mm256_storeu_si256((__m256i *) (C.D + j0), D);
			_mm256_storeu_si256((__m256i *) (C.I + j0), I);

			// Best as it stands after each lane, and the drop threshold of that lane;
			// a block where no lane passes Best keeps the threshold of its start.
			const unsigned UpMask = Mask(Gt(M, BestV));
			__m256i BP = BestV;
			__m256i ThreshV = ThreshBV;
			if (UpMask != 0)
			{
				BP = Max(M, Shift1(M, NEGV));
				BP = Max(BP, Shift2(BP, NEGV));
				BP = Max(BP, Shift4(BP, NEGV));
				BP = Max(BP, BestV);
				ThreshV = ThreshOf(BP, XV);
			}

			const __m256i H = Max(Max(M, D), I);
			// Lanes whose column has a column right of it in B.
			const unsigned InB = (LB - 1 - j0 >= 8 ? 0xffu : ((1u << (LB - 1 - j0)) - 1));
			const unsigned DiagMask = Mask(Gt(H, ThreshV)) & InB;
			const __m256i DNext = Max(MO, Add(D, ExtV));
			const unsigned DownMask = Mask(Gt(DNext, ThreshV));

			// The lanes the row really holds: all up to Hi, then on while the I value
			// entering the next column is alive.
			unsigned Valid = 0xff;
			unsigned Last = 7;
			bool End = false;
			if (Hi < j0 + 8)
			{
				const unsigned GrowMask = Mask(Gt(Max(MO, IE), ThreshV)) & InB;
				const unsigned Stop = ~GrowMask & (0xffu << (Hi - j0)) & 0xffu;
				if (Stop != 0)
				{
					Last = unsigned(__builtin_ctz(Stop));
					Valid = (2u << Last) - 1;
					End = true;
					Hi = j0 + Last;
				}
				else
					Hi = j0 + 8;
			}

			if ((UpMask & Valid) != 0)
			{
				const __m256i NewBestV = Broadcast(BP, Last);
				const unsigned Eq = Mask(_mm256_cmpeq_epi32(M, NewBestV)) & Valid;
				BestI = i;
				BestJ = j0 + unsigned(__builtin_ctz(Eq));
				BestV = NewBestV;
				ThreshBV = ThreshOf(BestV, XV);
			}

			XDropBlockNext(DiagMask & Valid, DownMask & Valid, j0, NextLo, NextHi);
			if (End)
				break;
			LeftMO = MO;
			LeftIE = IE;
			LeftI = I;
		}
		Mem.TBHi[i] = Hi;
		ReachB = (Hi > ReachB ? Hi : ReachB);
		TBEnd += Hi - Lo + 1;

		// Vector stores a row ahead of their reads: a load that spans scalar stores
		// just made stalls.
		for (unsigned k = 1; k <= 9; k += 8)
		{
			_mm256_storeu_si256((__m256i *) (C.M + Hi + k), NEGV);
			_mm256_storeu_si256((__m256i *) (C.D + Hi + k), NEGV);
			_mm256_storeu_si256((__m256i *) (C.I + Hi + k), NEGV);
		}
		FillHi = Hi + 16;
		PrevLo = Lo;
		const VecRow Tmp = P;
		P = C;
		C = Tmp;

		if (Mask(_mm256_castps_si256(ExactV)) != 0xff)
			return false;
	}

	const int32_t IBest = _mm256_cvtsi256_si32(BestV);
	++Mem.VecRuns;
	Score = XDropFinish(Mem, float(IBest), BestI, BestJ, LA, LB, ReachB, Leni, Lenj, PD);
	return true;
}

#pragma GCC pop_options
