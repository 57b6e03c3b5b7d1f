#include <atomic>
#include <cmath>
#include <type_traits>
#include <climits>
#include <cstdint>
#include <cstring>

#include "align/dp/dp.h"
#include "align/mapletters.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdroprow0.h"
#include "runtime/cpufeatures.h"
#include "runtime/myutils.h"

XDPMem g_XDPMem;

namespace
{

std::atomic<bool> g_LocalPenaltyWarned(false);

// The extension's path buffer holds a path of LA + LB letters and its NUL.
void AllocXDropPath(PathData &PD, unsigned LA, unsigned LB)
{
	const uint64_t Need = uint64_t(LA) + LB + 128;
	if (Need > UINT_MAX)
		Die("X-drop extension, sequences too long LA=%u, LB=%u", LA, LB);
	if (uint64_t(LA) + LB >= PD.Bytes)
		PD.Alloc(unsigned(Need));
	PD.Start = nullptr;
}

} // namespace

bool CheckLocalPenalties(const AlnParams &AP)
{
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	if (-Open > 0 && -Ext > 0)
		return true;
	if (!g_LocalPenaltyWarned.exchange(true))
		Warning("XDropFwdFast(): non-positive penalty open %.1f, ext %.1f", -Open, -Ext);
	return false;
}

void XDPMem::CheckPenalties(const AlnParams &AP)
{
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	if (PenaltiesChecked && Open == CheckedOpen && Ext == CheckedExt)
		return;
	PenaltiesChecked = true;
	CheckedOpen = Open;
	CheckedExt = Ext;
	CheckLocalPenalties(AP);
}

void XDPMem::Alloc(unsigned LA, unsigned LB)
{
	if (LA <= MaxLA && LB <= MaxLB)
		return;
	if (uint64_t(LA) + 129 > UINT_MAX || uint64_t(LB) + 129 > UINT_MAX)
		Die("X-drop extension, sequences too long LA=%u, LB=%u", LA, LB);
	if (LA > MaxLA)
	{
		const unsigned NewMaxLA = LA + 128;
		myfree(RevA);
		myfree(TBOff);
		myfree(TBLo);
		myfree(TBHi);
		RevA = myalloc<byte>(NewMaxLA, ALLOC_path_h);
		TBOff = myalloc<size_t>(NewMaxLA, ALLOC_path_h);
		TBLo = myalloc<unsigned>(NewMaxLA, ALLOC_path_h);
		TBHi = myalloc<unsigned>(NewMaxLA, ALLOC_path_h);
		MaxLA = NewMaxLA;
	}
	if (LB > MaxLB)
	{
		const unsigned NewMaxLB = LB + 128;
		myfree(RevB);
		myfree(RowM);
		myfree(RowD);
		myfree(RowI);
		myfree(VecRows);
		myfree(BCodes);
		RevB = myalloc<byte>(NewMaxLB, ALLOC_path_h);
		BCodes = myalloc<byte>(size_t(NewMaxLB) + 32, ALLOC_path_h);
		// A row's last block reads and writes up to 64 columns past LB - 1 (the
		// 32-lane core's 16-bit rows, which share this stride).
		VecRowStride = size_t(NewMaxLB) + VEC_ROW_PAD + 64;
		VecRows = myalloc<int32_t>(6*VecRowStride, ALLOC_path_h);
		RowM = myalloc<float>(size_t(NewMaxLB) + 3, ALLOC_path_h);
		RowD = myalloc<float>(size_t(NewMaxLB) + 3, ALLOC_path_h);
		RowI = myalloc<float>(size_t(NewMaxLB) + 3, ALLOC_path_h);
		MaxLB = NewMaxLB;
	}
}

void XDPMem::AllocTB(size_t Bytes)
{
	if (Bytes <= TBBufBytes)
		return;
	// Doubling keeps the copies of a growing band linear in its final size.
	size_t NewBytes = 2*TBBufBytes;
	if (NewBytes < Bytes)
		NewBytes = Bytes;
	if (NewBytes < 65536)
		NewBytes = 65536;
	TBBuf = (unsigned char *) myrealloc(TBBuf, NewBytes, ALLOC_path_h);
	TBBufBytes = NewBytes;
}

void XDPMem::Free()
{
	myfree(TBBuf);
	myfree(TBOff);
	myfree(TBLo);
	myfree(TBHi);
	myfree(RevA);
	myfree(RevB);
	myfree(RowM);
	myfree(RowD);
	myfree(RowI);
	myfree(VecRows);
	myfree(BCodes);
	TBBuf = nullptr;
	TBBufBytes = 0;
	TBOff = nullptr;
	TBLo = nullptr;
	TBHi = nullptr;
	RevA = nullptr;
	RevB = nullptr;
	RowM = nullptr;
	RowD = nullptr;
	RowI = nullptr;
	VecRows = nullptr;
	VecRowStride = 0;
	BCodes = nullptr;
	BwdPath.Free();
	FwdPath.Free();
	TmpPath.Free();
	MaxLA = 0;
	MaxLB = 0;
}

float XDropFinish(XDPMem &Mem, float Best, unsigned BestI, unsigned BestJ, unsigned LA,
  unsigned LB, unsigned ReachB, unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	asserta(ReachB < LB);
	Mem.ReachB = ReachB;
	if (Best <= 0)
	{
		Leni = 0;
		Lenj = 0;
		PD.Start = nullptr;
		return 0;
	}
	TraceBackBitXDrop(Mem, BestI, BestJ, PD);
	Leni = BestI + 1;
	Lenj = BestJ + 1;
	asserta(Leni <= LA && Lenj <= LB);
	return Best;
}

void TraceBackBitXDrop(XDPMem &Mem, unsigned i, unsigned j, PathData &PD)
{
	char *p = PD.End;
	*p = 0;
	char State = 'M';
	for (;;)
	{
		*--p = State;
		if (i == 0 && j == 0)
			break;
		asserta(j >= Mem.TBLo[i] && j <= Mem.TBHi[i]);
		const unsigned char Bits = Mem.TBBuf[Mem.TBOff[i] + (j - Mem.TBLo[i])];
		switch (State)
		{
		case 'M':
			asserta(i > 0 && j > 0);
			--i;
			--j;
			if (Bits & TB_PRED_D)
				State = 'D';
			else if (Bits & TB_PRED_I)
				State = 'I';
			else
				State = 'M';
			break;
		case 'D':
			asserta(i > 0);
			State = ((Bits & TB_OPEN_D) ? 'M' : 'D');
			--i;
			break;
		case 'I':
			asserta(j > 0);
			State = ((Bits & TB_OPEN_I) ? 'M' : 'I');
			--j;
			break;
		default:
			Die("TraceBackBit, invalid state %c", State);
		}
	}
	PD.Start = p;
}

namespace
{

// The same recurrence over float or whole-number scores. Score is int only when every
// value the matrix and the penalties can give is a whole number and the sums stay far
// inside the range where float is exact: then every live value, every comparison and
// every choice is the same as with float, and so are the band, the best cell and the
// path. Only cells outside every live path differ (minus infinity absorbs a penalty in
// float and not in int), and the traceback never visits them.
template<class Score>
float XDropFwdCore(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  const Score *const *S, Score Open, Score Ext, Score NEG, float X, int NegXFloor,
  unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	Score *RM = (Score *) Mem.RowM;
	Score *RD = (Score *) Mem.RowD;
	Score *RI = (Score *) Mem.RowI;

	auto ThreshOf = [X, NegXFloor](Score b) -> Score
	{
		if constexpr (std::is_same<Score, float>::value)
		{
			(void) NegXFloor;
			return b - X;
		}
		else
		{
			(void) X;
			return b + NegXFloor;
		}
	};

	Score Best = S[A[0]][B[0]];
	unsigned BestI = 0;
	unsigned BestJ = 0;
	Score Thresh = ThreshOf(Best);
	// The row arrays hold row i - 1 over [PrevLo, PrevHi]; every other column of the
	// previous row is minus infinity.
	unsigned PrevLo = 0;
	unsigned PrevHi = 0;
	unsigned Lo = 0;
	unsigned Hi = 0;

	// Row 0: the fixed cell, then I states while they stay alive. The next range
	// collects the columns that receive an alive value (see the header).
	unsigned NextLo = UINT_MAX;
	unsigned NextHi = 0;
	// A row never needs more than LB bytes.
	Hi = XDropRow0<Score>(Mem, LB, LB, Best, NEG, Open, Ext, Thresh, NextLo, NextHi,
	  [RM, RD, RI, NEG](unsigned j, Score M, Score I)
	  {
		RM[j] = M;
		RD[j] = NEG;
		RI[j] = I;
	  });
	size_t TBEnd = size_t(Hi) + 1;
	unsigned ReachB = Hi;

	for (unsigned i = 1; i < LA; ++i)
	{
		if (NextLo == UINT_MAX)
			break;
		asserta(NextLo >= Lo);
		asserta(NextLo <= NextHi);
		PrevLo = Lo;
		PrevHi = Hi;
		Lo = NextLo;
		Hi = NextHi;
		NextLo = UINT_MAX;
		NextHi = 0;

		const Score *Srow = S[A[i]];
		// Room for the widest the row can grow (to column LB - 1).
		Mem.AllocTB(TBEnd + (LB - Lo));
		Mem.TBOff[i] = TBEnd;
		Mem.TBLo[i] = Lo;
		unsigned char *TBRow = Mem.TBBuf + TBEnd;

		// Values at (i - 1, j - 1) and (i, j - 1).
		Score dM = NEG, dD = NEG, dI = NEG;
		if (Lo > PrevLo)
		{
			dM = RM[Lo - 1];
			dD = RD[Lo - 1];
			dI = RI[Lo - 1];
		}
		Score lM = NEG;
		Score lI = NEG;

		// Every choice below is a select: the comparisons go either way at random.
		for (unsigned j = Lo; j <= Hi; ++j)
		{
			const bool Up = (j <= PrevHi);
			const Score uM = (Up ? RM[j] : NEG);
			const Score uD = (Up ? RD[j] : NEG);
			const Score uI = (Up ? RI[j] : NEG);

			const bool PredD = (dD > dM);
			const Score P1 = (PredD ? dD : dM);
			const bool PredI = (dI > P1);
			const Score Pred = (PredI ? dI : P1);
			const Score M = (j == 0 ? NEG : Srow[B[j]] + Pred);
			unsigned Bits = (PredI ? TB_PRED_I : (PredD ? TB_PRED_D : 0));

			const Score DOpen = uM + Open;
			const Score DExt = uD + Ext;
			const bool OpenD = (DOpen >= DExt);
			const Score D = (OpenD ? DOpen : DExt);
			Bits |= (OpenD ? TB_OPEN_D : 0);

			const Score IOpen = lM + Open;
			const Score IExt = lI + Ext;
			const bool OpenI = (IOpen >= IExt);
			const Score I = (OpenI ? IOpen : IExt);
			Bits |= (OpenI ? TB_OPEN_I : 0);

			TBRow[j - Lo] = (unsigned char) Bits;
			dM = uM;
			dD = uD;
			dI = uI;
			RM[j] = M;
			RD[j] = D;
			RI[j] = I;
			lM = M;
			lI = I;

			if (M > Best)
			{
				Best = M;
				BestI = i;
				BestJ = j;
				Thresh = ThreshOf(Best);
			}

			// Alive diagonal step: column j + 1 of the next row; alive D step: column j.
			// Mask arithmetic keeps the compiler from branching on them.
			const Score MD = (M > D ? M : D);
			const Score H = (MD > I ? MD : I);
			const unsigned Diag = unsigned(H > Thresh) & unsigned(j + 1 < LB);
			const Score DNOpen = M + Open;
			const Score DNExt = D + Ext;
			const unsigned Down = unsigned((DNOpen >= DNExt ? DNOpen : DNExt) > Thresh);
			const unsigned Any = 0u - (Diag | Down);
			const unsigned Low = (j + 1 - Down) | ~Any;
			NextLo = (Low < NextLo ? Low : NextLo);
			NextHi = ((j + Diag) & Any) | (NextHi & ~Any);

			if (j == Hi && j + 1 < LB)
			{
				const Score INOpen = M + Open;
				const Score INExt = I + Ext;
				if ((INOpen >= INExt ? INOpen : INExt) > Thresh)
					++Hi;
			}
		}
		Mem.TBHi[i] = Hi;
		ReachB = (Hi > ReachB ? Hi : ReachB);
		TBEnd += Hi - Lo + 1;
	}

	return XDropFinish(Mem, float(Best), BestI, BestJ, LA, LB, ReachB, Leni, Lenj, PD);
}

} // namespace


namespace
{

// Whole-number penalties and drop limit, and lengths short enough that no live value
// nor any value derived from minus infinity can leave the int range or the range
// where float is exact.
bool XDropIntUsable(const XDPMem &Mem, float Open, float Ext, float X, unsigned LA,
  unsigned LB)
{
	if (Mem.IntRows == nullptr)
		return false;
	if (!(Open >= -1000.0f && Open <= 1000.0f && Ext >= -1000.0f && Ext <= 1000.0f))
		return false;
	if (float(int(Open)) != Open || float(int(Ext)) != Ext)
		return false;
	if (!(X >= 0.0f && X <= 1e6f))
		return false;
	const uint64_t L = uint64_t(LA) + LB;
	if (L > (uint64_t(1) << 19))
		return false;
	const uint64_t Step = uint64_t(Mem.IntMaxAbs) + 2000;
	return Step*L < (uint64_t(1) << 24);
}

} // namespace

bool XDropCodeLetters(XDPMem &Mem, const byte *B, unsigned LB)
{
	// A window reaches well past where most extensions stop: stretches of 64 letters
	// already met are coded at once where the processor allows, the rest one by one.
	static const bool s_Wide = CodesKnownLetters64Available();
	byte Code[256];
	memset(Code, 0xff, sizeof(Code));
	unsigned N = 0;
	byte *Out = Mem.BCodes;
	unsigned j = 0;
	while (j < LB)
	{
		if (s_Wide && N > 0 && LB - j >= 64)
		{
			const unsigned Done = CodeKnownLetters64(B + j, LB - j, Mem.CodeLetter, N, Out + j);
			j += Done;
			if (Done > 0)
				continue;
		}
		const unsigned End = (LB - j > 64 ? j + 64 : LB);
		for (; j < End; ++j)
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
	}
	memset(Out + LB, Out[LB - 1], 32);
	Mem.CodeCount = N;
	return true;
}

float XDropFwdFast(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	asserta(LA > 0);
	asserta(LB > 0);
	AllocXDropPath(PD, LA, LB);
	float *const *S = AP.SubstMx;
	if (LA == 1 || LB == 1)
	{
		Leni = 1;
		Lenj = 1;
		PD.Start = PD.End - 1;
		PD.Start[0] = 'M';
		Mem.ReachB = 0;
		return S[A[0]][B[0]];
	}

	Mem.CheckPenalties(AP);
	Mem.Alloc(LA, LB);
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	// The vector cores first, the 32-lane one, then the 16-lane one, then the 8-lane
	// one: each declines (and the next form runs) when a score of the pair is outside
	// what it takes.
	static const bool s_AVX2 = GetCpuFeatures().AVX2;
	static const bool s_AVX512 = GetCpuFeatures().AVX512;
	if (s_AVX2 && !Mem.VectorOff)
	{
		float VecScore;
		// B's letters as codes serve every vector core; the 16-bit ones need them.
		const bool Coded = XDropCodeLetters(Mem, B, LB);
		if (Coded && s_AVX512 && !Mem.Vec32Off &&
		  XDropFwdAVX512W32(Mem, A, LA, B, LB, S, Open, Ext, X, VecScore, Leni, Lenj, PD))
			return VecScore;
		if (Coded && !Mem.Vec16Off &&
		  XDropFwdAVX2W16(Mem, A, LA, B, LB, S, Open, Ext, X, VecScore, Leni, Lenj, PD))
			return VecScore;
		if (XDropFwdAVX2(Mem, A, LA, B, LB, S, Open, Ext, X, Coded, VecScore, Leni, Lenj, PD))
			return VecScore;
	}
	if (XDropIntUsable(Mem, Open, Ext, X, LA, LB))
		return XDropFwdCore<int>(Mem, A, LA, B, LB, Mem.IntRows, int(Open), int(Ext),
		  XDROP_INT_MINUS_INF, X, int(std::floor(-X)), Leni, Lenj, PD);
	return XDropFwdCore<float>(Mem, A, LA, B, LB, S, Open, Ext, XDROP_MINUS_INF, X, 0, Leni,
	  Lenj, PD);
}
