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
	float *M;
	float *D;
	float *I;
};

// Lane k of the result is lane k - 1 of v; lane 0 is lane 7 of Prev.
inline __m256 ShiftIn1(__m256 v, __m256 Prev)
{
	const __m256i Rot = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
	return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, Rot),
	  _mm256_permutevar8x32_ps(Prev, Rot), 0x01);
}

// Lane k of the result is lane k - 1 (k - 2, k - 4) of v, Fill below.
inline __m256 Shift1(__m256 v, __m256 Fill)
{
	const __m256i Idx = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
	return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, Idx), Fill, 0x01);
}

inline __m256 Shift2(__m256 v, __m256 Fill)
{
	const __m256i Idx = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
	return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, Idx), Fill, 0x03);
}

inline __m256 Shift4(__m256 v, __m256 Fill)
{
	return _mm256_blend_ps(_mm256_permute2f128_ps(v, v, 0x08), Fill, 0x0f);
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

inline __m256 Broadcast(__m256 v, unsigned Lane)
{
	return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(int(Lane)));
}

inline unsigned Mask(__m256 m)
{
	return unsigned(_mm256_movemask_ps(m));
}

// Mem.BCodes[j] = code of B[j] (LB - 1's code past the end, for a block's spare
// lanes), Mem.CodeLetter[code] = letter; false when B has more than 8 letters.
bool CodeLetters(XDPMem &Mem, const byte *B, unsigned LB)
{
	byte Code[256];
	memset(Code, 0xff, sizeof(Code));
	unsigned N = 0;
	byte *Out = Mem.BCodes;
	for (unsigned j = 0; j < LB; ++j)
	{
		const byte b = B[j];
		byte c = Code[b];
		if (c == 0xff)
		{
			if (N == 8)
				return false;
			c = byte(N);
			Code[b] = c;
			Mem.CodeLetter[N++] = b;
		}
		Out[j] = c;
	}
	memset(Out + LB, Out[LB - 1], 16);
	Mem.CodeCount = N;
	return true;
}

} // namespace

bool XDropFwdAVX2(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD)
{
	asserta(LA > 1 && LB > 1);
	asserta(Mem.VecRows != nullptr && LB <= Mem.MaxLB);
	const float NEG = XDROP_MINUS_INF;
	// Every finite value is a sum of at most LA + LB + 8 steps of magnitude at most
	// MaxAbs, and the scan adds up to 8 extensions at once: all below 2^22, where
	// whole numbers are exact in float.
	const float MaxAbs = float((1u << 22)/(uint64_t(LA) + LB + 16));
	if (!(Open >= -MaxAbs && Open <= MaxAbs && Ext >= -MaxAbs && Ext <= MaxAbs &&
	  Open == float(int(Open)) && Ext == float(int(Ext))))
		return false;

	const size_t Stride = Mem.VecRowStride;
	VecRow P = { Mem.VecRows + XDPMem::VEC_ROW_PAD, Mem.VecRows + Stride + XDPMem::VEC_ROW_PAD,
	  Mem.VecRows + 2*Stride + XDPMem::VEC_ROW_PAD };
	VecRow C = { Mem.VecRows + 3*Stride + XDPMem::VEC_ROW_PAD,
	  Mem.VecRows + 4*Stride + XDPMem::VEC_ROW_PAD, Mem.VecRows + 5*Stride + XDPMem::VEC_ROW_PAD };

	float Best = S[A[0]][B[0]];
	if (!(Best >= -MaxAbs && Best <= MaxAbs && Best == float(int(Best))))
		return false;
	unsigned BestI = 0;
	unsigned BestJ = 0;
	float Thresh = Best - X;
	unsigned Lo = 0;
	unsigned Hi = 0;
	unsigned NextLo = UINT_MAX;
	unsigned NextHi = 0;

	// Row 0 as the scalar core: the fixed cell, then I states while they stay alive.
	{
		float M = Best;
		float I = NEG;
		P.M[0] = M;
		P.D[0] = NEG;
		P.I[0] = NEG;
		Mem.AllocTB(size_t(LB) + 8);
		unsigned char *TBRow = Mem.TBBuf;
		Mem.TBOff[0] = 0;
		Mem.TBLo[0] = 0;
		TBRow[0] = 0;
		unsigned j = 0;
		for (;;)
		{
			const float H = (M > I ? M : I);
			if (H > Thresh && j + 1 < LB)
			{
				NextLo = (NextLo == UINT_MAX ? j + 1 : NextLo);
				NextHi = j + 1;
			}
			if (M + Open > Thresh)
			{
				NextLo = (j < NextLo ? j : NextLo);
				NextHi = (j > NextHi ? j : NextHi);
			}
			if (j + 1 >= LB)
				break;
			const float IOpen = M + Open;
			const float IExt = I + Ext;
			const float INext = (IOpen >= IExt ? IOpen : IExt);
			if (!(INext > Thresh))
				break;
			++j;
			TBRow[j] = (IOpen >= IExt ? TB_OPEN_I : 0);
			M = NEG;
			I = INext;
			P.M[j] = M;
			P.D[j] = NEG;
			P.I[j] = I;
		}
		Hi = j;
		Mem.TBHi[0] = Hi;
	}
	size_t TBEnd = size_t(Hi) + 1;
	// The previous row holds values over [Lo, Hi] and minus infinity over (Hi, FillHi];
	// what lies further right is filled before it is read. Column Lo - 1 is read only
	// when the next row starts right of Lo (a value of the row); otherwise the first
	// block takes minus infinity there.
	unsigned FillHi = Hi;
	unsigned PrevLo = 0;

	const __m256 NEGV = _mm256_set1_ps(NEG);
	const __m256 OpenV = _mm256_set1_ps(Open);
	const __m256 ExtV = _mm256_set1_ps(Ext);
	const __m256 Ext2V = _mm256_set1_ps(2*Ext);
	const __m256 Ext4V = _mm256_set1_ps(4*Ext);
	const __m256 ExtK = _mm256_setr_ps(Ext, 2*Ext, 3*Ext, 4*Ext, 5*Ext, 6*Ext, 7*Ext, 8*Ext);
	const __m256 XV = _mm256_set1_ps(X);
	const __m256 MaxAbsV = _mm256_set1_ps(MaxAbs);
	const __m256i BitPredD = _mm256_set1_epi32(TB_PRED_D);
	const __m256i BitPredI = _mm256_set1_epi32(TB_PRED_I);
	const __m256i BitOpenD = _mm256_set1_epi32(TB_OPEN_D);
	const __m256i BitOpenI = _mm256_set1_epi32(TB_OPEN_I);
	__m256 ExactV = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
	__m256 BestV = _mm256_set1_ps(Best);
	__m256 ThreshBV = _mm256_sub_ps(BestV, XV);

	// B as codes 0..7 of its distinct letters when it has at most 8: a row's scores
	// are then one table of 8, checked once, and a block's scores one permute.
	const bool Coded = CodeLetters(Mem, B, LB);
	__m256i CodeIdx = _mm256_setzero_si256();
	if (Coded)
	{
		int Letters[8];
		for (unsigned k = 0; k < 8; ++k)
			Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
		CodeIdx = _mm256_loadu_si256((const __m256i *) Letters);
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
		__m256 RowTab = NEGV;
		if (Coded)
		{
			RowTab = _mm256_i32gather_ps(Srow, CodeIdx, 4);
			ExactV = _mm256_and_ps(ExactV, ExactLanes(RowTab, MaxAbsV));
		}
		// Room for the widest the row can grow, and the last block's spare lanes.
		Mem.AllocTB(TBEnd + (LB - Lo) + 8);
		Mem.TBOff[i] = TBEnd;
		Mem.TBLo[i] = Lo;
		unsigned char *TBRow = Mem.TBBuf + TBEnd;

		// M and I of the column left of the block, in lane 7.
		__m256 LeftM = NEGV;
		__m256 LeftI = NEGV;
		for (unsigned j0 = Lo;; j0 += 8)
		{
			if (j0 + 7 > FillHi)
			{
				const unsigned To = j0 + 15;
				for (unsigned j = FillHi + 1; j <= To; ++j)
				{
					P.M[j] = NEG;
					P.D[j] = NEG;
					P.I[j] = NEG;
				}
				FillHi = To;
			}
			const __m256 uM = _mm256_loadu_ps(P.M + j0);
			const __m256 uD = _mm256_loadu_ps(P.D + j0);
			__m256 dM = _mm256_loadu_ps(P.M + j0 - 1);
			__m256 dD = _mm256_loadu_ps(P.D + j0 - 1);
			__m256 dI = _mm256_loadu_ps(P.I + j0 - 1);
			if (j0 == PrevLo)
			{
				dM = _mm256_blend_ps(dM, NEGV, 0x01);
				dD = _mm256_blend_ps(dD, NEGV, 0x01);
				dI = _mm256_blend_ps(dI, NEGV, 0x01);
			}

			__m256 Sv;
			if (Coded)
			{
				// Codes of B's letters (padded past LB) index the row's table.
				uint64_t Codes8;
				memcpy(&Codes8, Mem.BCodes + j0, 8);
				Sv = _mm256_permutevar8x32_ps(RowTab,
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
				Sv = _mm256_i32gather_ps(Srow, Idx, 4);
				ExactV = _mm256_and_ps(ExactV, ExactLanes(Sv, MaxAbsV));
			}

			// M: predecessor D when D > M strictly, else M, then I when it exceeds that.
			const __m256 PredD = _mm256_cmp_ps(dD, dM, _CMP_GT_OQ);
			const __m256 P1 = _mm256_blendv_ps(dM, dD, PredD);
			const __m256 PredI = _mm256_cmp_ps(dI, P1, _CMP_GT_OQ);
			__m256 M = _mm256_add_ps(Sv, _mm256_blendv_ps(P1, dI, PredI));
			if (j0 == 0)
				M = _mm256_blend_ps(M, NEGV, 0x01);

			// D: a tie goes to the opening.
			const __m256 DOpen = _mm256_add_ps(uM, OpenV);
			const __m256 DExt = _mm256_add_ps(uD, ExtV);
			const __m256 OpenD = _mm256_cmp_ps(DOpen, DExt, _CMP_GE_OQ);
			const __m256 D = _mm256_blendv_ps(DExt, DOpen, OpenD);

			// I: the openings of this block scanned first, the carry from the left
			// folded in last, so that the carry's chain is one add and one max.
			const __m256 IOpen = _mm256_add_ps(ShiftIn1(M, LeftM), OpenV);
			__m256 T = IOpen;
			T = _mm256_max_ps(T, _mm256_add_ps(Shift1(T, NEGV), ExtV));
			T = _mm256_max_ps(T, _mm256_add_ps(Shift2(T, NEGV), Ext2V));
			T = _mm256_max_ps(T, _mm256_add_ps(Shift4(T, NEGV), Ext4V));
			const __m256 CarryI = Broadcast(LeftI, 7);
			const __m256 I = _mm256_max_ps(T, _mm256_add_ps(CarryI, ExtK));
			const __m256 IExt = _mm256_add_ps(ShiftIn1(I, LeftI), ExtV);
			const __m256 OpenI = _mm256_cmp_ps(IOpen, IExt, _CMP_GE_OQ);

			// Traceback bytes: the predecessor of M, then the two openings.
			const __m256i PI = _mm256_castps_si256(PredI);
			__m256i Bits = _mm256_or_si256(
			  _mm256_and_si256(PI, BitPredI),
			  _mm256_andnot_si256(PI, _mm256_and_si256(_mm256_castps_si256(PredD), BitPredD)));
			Bits = _mm256_or_si256(Bits, _mm256_and_si256(_mm256_castps_si256(OpenD), BitOpenD));
			Bits = _mm256_or_si256(Bits, _mm256_and_si256(_mm256_castps_si256(OpenI), BitOpenI));
			const __m256i B16 = _mm256_packus_epi32(Bits, Bits);
			const __m256i B8 = _mm256_packus_epi16(B16, B16);
			const uint64_t TB8 = uint64_t(uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(B8)))) |
			  (uint64_t(uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(B8, 1)))) << 32);
			memcpy(TBRow + (j0 - Lo), &TB8, 8);

			_mm256_storeu_ps(C.M + j0, M);
			_mm256_storeu_ps(C.D + j0, D);
			_mm256_storeu_ps(C.I + j0, I);

			// Best as it stands after each lane, and the drop threshold of that lane;
			// a block where no lane passes Best keeps the threshold of its start.
			const unsigned UpMask = Mask(_mm256_cmp_ps(M, BestV, _CMP_GT_OQ));
			__m256 BP = BestV;
			__m256 ThreshV = ThreshBV;
			if (UpMask != 0)
			{
				BP = _mm256_max_ps(M, Shift1(M, NEGV));
				BP = _mm256_max_ps(BP, Shift2(BP, NEGV));
				BP = _mm256_max_ps(BP, Shift4(BP, NEGV));
				BP = _mm256_max_ps(BP, BestV);
				ThreshV = _mm256_sub_ps(BP, XV);
			}

			const __m256 H = _mm256_max_ps(_mm256_max_ps(M, D), I);
			// Lanes whose column has a column right of it in B.
			const unsigned InB = (LB - 1 - j0 >= 8 ? 0xffu : ((1u << (LB - 1 - j0)) - 1));
			const unsigned DiagMask = Mask(_mm256_cmp_ps(H, ThreshV, _CMP_GT_OQ)) & InB;
			const __m256 DNext = _mm256_max_ps(_mm256_add_ps(M, OpenV), _mm256_add_ps(D, ExtV));
			const unsigned DownMask = Mask(_mm256_cmp_ps(DNext, ThreshV, _CMP_GT_OQ));

			// The lanes the row really holds: all up to Hi, then on while the I value
			// entering the next column is alive.
			unsigned Valid = 0xff;
			unsigned Last = 7;
			bool End = false;
			if (Hi < j0 + 8)
			{
				const __m256 INext = _mm256_max_ps(_mm256_add_ps(M, OpenV),
				  _mm256_add_ps(I, ExtV));
				const unsigned GrowMask = Mask(_mm256_cmp_ps(INext, ThreshV, _CMP_GT_OQ)) & InB;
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
				const __m256 NewBestV = Broadcast(BP, Last);
				const unsigned Eq = Mask(_mm256_cmp_ps(M, NewBestV, _CMP_EQ_OQ)) & Valid;
				Best = _mm256_cvtss_f32(NewBestV);
				BestI = i;
				BestJ = j0 + unsigned(__builtin_ctz(Eq));
				BestV = NewBestV;
				ThreshBV = _mm256_sub_ps(BestV, XV);
			}

			const unsigned Any = (DiagMask | DownMask) & Valid;
			if (Any != 0)
			{
				const unsigned f = unsigned(__builtin_ctz(Any));
				const unsigned Low = j0 + f + 1 - ((DownMask >> f) & 1);
				NextLo = (Low < NextLo ? Low : NextLo);
				const unsigned l = 31 - unsigned(__builtin_clz(Any));
				NextHi = j0 + l + ((DiagMask >> l) & 1);
			}
			if (End)
				break;
			LeftM = M;
			LeftI = I;
		}
		Mem.TBHi[i] = Hi;
		TBEnd += Hi - Lo + 1;

		// Vector stores a row ahead of their reads: a load that spans scalar stores
		// just made stalls.
		for (unsigned k = 1; k <= 9; k += 8)
		{
			_mm256_storeu_ps(C.M + Hi + k, NEGV);
			_mm256_storeu_ps(C.D + Hi + k, NEGV);
			_mm256_storeu_ps(C.I + Hi + k, NEGV);
		}
		FillHi = Hi + 16;
		PrevLo = Lo;
		const VecRow Tmp = P;
		P = C;
		C = Tmp;

		if (Mask(ExactV) != 0xff)
			return false;
	}

	if (Best <= 0)
	{
		Leni = 0;
		Lenj = 0;
		PD.Start = nullptr;
		Score = 0;
		++Mem.VecRuns;
		return true;
	}
	TraceBackBitXDrop(Mem, BestI, BestJ, PD);
	Leni = BestI + 1;
	Lenj = BestJ + 1;
	asserta(Leni <= LA && Lenj <= LB);
	Score = Best;
	++Mem.VecRuns;
	return true;
}

#pragma GCC pop_options
