#pragma once

// The vector form of ViterbiFast and SWFast, one template over a lane-traits class V.
// Included only by the dpwave_*.cpp files, each compiled for its own instruction set,
// after they have defined their traits; everything here has internal linkage, so the
// copies built for different instruction sets never meet.
//
// Why this cell order. Along a row the I state is a running dependency (I(i,j) needs
// I(i,j-1)), so vector lanes laid along a row would have to re-associate the chain of
// gap extensions, which changes float results. Instead lane k of a strip of W rows
// works on row i0 + k, and at step t on column t - k (a wavefront):
//   I(i, j-1)   is the same lane one step earlier,
//   D(i-1, j)   is lane k-1 one step earlier,
//   M(i-1, j-1) is lane k-1 two steps earlier,
// so every value is computed by exactly the additions and comparisons of the scalar
// engine, in the same order per cell; only the order of independent cells changes.
// Lane 0 takes its upper neighbours from the rows left by the previous strip's last
// lane. Every choice is made by the scalar engine's comparison (>, >= or <=) and only
// that comparison sets the traceback bits; no fused multiply-add.
//
// Traceback bytes are stored as the lanes produce them: strip s, step t, lane k at
// offset (s*Steps + t)*W + k (see TBWaveAccess). The scores A[i] x B[j] of a strip come
// from per-letter profile rows (S[a][B[j]] over j), W steps at a time by loading W
// rows shifted by their lane and transposing the W x W block.

#include <climits>

namespace
{

#define DPWAVE_INLINE inline __attribute__((always_inline))

// Vectors that stay fixed for a whole strip.
template<class V> struct WaveConst
{
	typename V::F NegInf, Zero;
	typename V::F OpenD, ExtD;		// interior columns
	typename V::F OpenBL, ExtBL, OpenBR, ExtBR;
	typename V::F OpenI, ExtI;		// per lane: row 0 pays the left-end pair
	unsigned LB;
	// Banded form, set per strip: lane k works at step t on cell (i0 + k, t - k),
	// whose diagonal LA - i + j lies in [DiagLo, DiagHi] exactly when t - 2k lies in
	// [BandLo, BandHi] = [i0 + DiagLo - LA, i0 + DiagHi - LA].
	int BandLo, BandHi;
};

// What one step hands to the next.
template<class V> struct WaveState
{
	typename V::F SMa, SMb;		// Mdiag of this step and of the next
	typename V::F DLast, ILast;	// D and I of the previous step
	typename V::F BestV;		// local: best M of each lane so far
	typename V::I BestT;		// local: its step
};

// One step of a strip: lane k computes cell (i0 + k, t - k). Edge steps have lanes
// outside the matrix (masked to minus infinity) or on column 0 or LB (end penalties)
// and may store a lane other than the last; the others are plain.
template<class V, bool Local, bool Edge, bool Banded>
DPWAVE_INLINE typename V::I WaveStep(WaveState<V> &S, const WaveConst<V> &C,
  typename V::F Sc, unsigned t, const float *PrevM, const float *PrevD, float *CurM,
  float *CurD, unsigned Out)
{
	typedef typename V::F F;
	typedef typename V::M M;
	typedef typename V::I I;
	const unsigned W = V::W;

	// Rotated up, lane 0 holds the last lane's D of the previous step: stored at its
	// column (t-1) - (W-1) before lane 0 takes the previous strip's D.
	const F DRot = V::RotUp(S.DLast);
	if (!Edge || Out == W - 1)
		V::StoreLane0(&CurD[int(t) - int(W)], DRot);
	const F DPrev = V::InsertLane0(DRot, &PrevD[t]);
	const F Mdiag = S.SMa;
	const F IIn = S.ILast;
	F OpenD = C.OpenD;
	F ExtD = C.ExtD;
	M Cell = M();
	M RightD = M();
	if (Edge)
	{
		const I Col = V::Cols(t);
		Cell = V::MAnd(V::ColGe(Col, 0), V::ColLe(Col, int(C.LB) - 1));
		if (!Local)
		{
			const M Col0 = V::ColEq(Col, 0);
			RightD = V::ColEq(Col, int(C.LB));
			OpenD = V::Sel(Col0, C.OpenBL, V::Sel(RightD, C.OpenBR, OpenD));
			ExtD = V::Sel(Col0, C.ExtBL, V::Sel(RightD, C.ExtBR, ExtD));
		}
		if (Banded)
		{
			// A cell outside the band is minus infinity in every state. The right-end
			// D state of row i belongs to the band with the cell (i, LB - 1), as in
			// ViterbiFastBand.
			const I Diag = V::Cols2(t);
			Cell = V::MAnd(Cell, V::MAnd(V::ColGe(Diag, C.BandLo), V::ColLe(Diag, C.BandHi)));
			RightD = V::MAnd(RightD, V::MAnd(V::ColGe(Diag, C.BandLo + 1),
			  V::ColLe(Diag, C.BandHi + 1)));
		}
	}

	// The choices are made by the scalar comparisons (C1..C5), which alone set the
	// traceback bits. The values chosen are taken with Max: on a tie both candidates
	// are the same float, bit for bit, because no state is ever NaN or -0 (states
	// start from +0 or minus infinity, and a float sum is -0 only when both terms
	// are), so Max returns exactly what the comparison selects, with a shorter
	// dependency chain.
	// M predecessor: D when D > Mdiag, else Mdiag; then I when strictly greater.
	const M C1 = V::Gt(DPrev, Mdiag);
	F Pred = V::Max(DPrev, Mdiag);
	const M C2 = V::Gt(IIn, Pred);
	Pred = V::Max(IIn, Pred);
	M C5 = M();
	if (Local)
	{
		// A fresh start, also on a tie with 0.
		C5 = V::Le(Pred, C.Zero);
		Pred = V::Max(Pred, C.Zero);
	}
	F MNew = V::Add(Pred, Sc);

	// Gaps open on ties.
	const F DExt = V::Add(DPrev, ExtD);
	const F DOpen = V::Add(Mdiag, OpenD);
	const M C3 = V::Ge(DOpen, DExt);
	F DNew = V::Max(DOpen, DExt);

	const F IExt = V::Add(IIn, C.ExtI);
	const F IOpen = V::Add(Mdiag, C.OpenI);
	const M C4 = V::Ge(IOpen, IExt);
	F INew = V::Max(IOpen, IExt);

	const I Bits = (Local ? V::TBByteSW(C1, C2, C5, C3, C4) : V::TBByte(C1, C2, C3, C4));

	if (Edge)
	{
		MNew = V::Sel(Cell, MNew, C.NegInf);
		INew = V::Sel(Cell, INew, C.NegInf);
		DNew = V::Sel(Local ? Cell : V::MOr(Cell, RightD), DNew, C.NegInf);
	}
	if (Local)
	{
		// Strictly greater: the first maximum of each row wins.
		const M Better = V::Gt(MNew, S.BestV);
		S.BestV = V::Sel(Better, MNew, S.BestV);
		S.BestT = V::SelI(Better, V::SetI(int(t)), S.BestT);
	}

	// Rotated up, lane 0 holds the last lane's M: stored at its column.
	const F RM = V::RotUp(MNew);
	if (!Edge || Out == W - 1)
		V::StoreLane0(&CurM[int(t) - int(W - 1)], RM);
	else
	{
		CurM[int(t) - int(Out)] = V::Lane(MNew, Out);
		CurD[int(t) - int(Out)] = V::Lane(DNew, Out);
	}
	S.SMa = S.SMb;
	S.SMb = V::InsertLane0(RM, &PrevM[t + 1]);
	S.DLast = DNew;
	S.ILast = INew;
	return Bits;
}

// Banded (global only): only the cells of ViterbiFastBand's band [DiagLo, DiagHi], which
// must hold cells (0, 0) and (LA-1, LB-1), are kept; the others are minus infinity, so
// every value is that of the best path inside the band, by the additions and
// comparisons ViterbiFastBand makes. Each strip runs only the blocks of steps that
// meet the band, and the traceback bytes of the other steps are left unwritten.
template<class V, bool Local, bool Banded = false>
float WaveKernel(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, char &EndState, unsigned &BestiOut, unsigned &BestjOut,
  unsigned DiagLo = 0, unsigned DiagHi = 0)
{
	static_assert(!(Local && Banded), "the banded form is global");
	typedef typename V::F F;
	typedef typename V::I I;
	const unsigned W = V::W;

	// Lane k of a strip reaches its last column at step LastCol + k: the right-end D
	// column LB for the global engine, column LB-1 for the local one.
	const unsigned LastCol = (Local ? LB - 1 : LB);
	const uint64_t NSteps = uint64_t(LastCol) + W;
	const uint64_t Steps64 = (NSteps + W - 1)/W*W;
	if (Steps64 + 4*W > UINT_MAX)
		Die("Dynamic programming row too long LB=%u", LB);
	const unsigned Steps = unsigned(Steps64);
	const unsigned Blocks = Steps/W;
	const unsigned Strips = (LA + W - 1)/W;

	DPWaveStore &St = g_DPWave;
	St.W = W;
	St.Steps = Steps;
	const uint64_t TBBytes = uint64_t(Strips)*Steps*W;
	if (TBBytes > uint64_t(SIZE_MAX))
		Die("Dynamic programming traceback too large LA=%u, LB=%u", LA, LB);
	byte *TB = GrowDPBytes(St.TB, St.TBCapacity, size_t(TBBytes));
	byte *Bottom = GrowDPBytes(St.Bottom, St.BottomCapacity, size_t(LB) + 1);

	// Profile rows, usable at [-W, Steps + W); row 0 is all zeros for lanes past the
	// last row of A.
	int Slot[256];
	for (unsigned c = 0; c < 256; ++c)
		Slot[c] = -1;
	unsigned Distinct = 0;
	for (unsigned i = 0; i < LA; ++i)
	{
		if (Slot[A[i]] < 0)
			Slot[A[i]] = int(++Distinct);
	}
	const size_t ProfStride = size_t(Steps) + 2*W;
	float *Prof = GrowDPFloats(St.Prof, St.ProfCapacity, 0, (size_t(Distinct) + 1)*ProfStride);
	for (size_t x = 0; x < ProfStride; ++x)
		Prof[x] = 0;
	for (unsigned c = 0; c < 256; ++c)
	{
		if (Slot[c] < 0)
			continue;
		float *Row = Prof + size_t(Slot[c])*ProfStride;
		const float *SubstRow = AP.SubstMx[c];
		for (unsigned x = 0; x < W; ++x)
			Row[x] = 0;
		Row += W;
		for (unsigned j = 0; j < LB; ++j)
			Row[j] = SubstRow[B[j]];
		for (size_t j = LB; j < size_t(Steps) + W; ++j)
			Row[j] = 0;
	}

	// Rows of M and D left by the previous strip's last lane (Prev) and being written
	// by this strip (Cur), usable at [-W, Steps + 2W).
	const size_t RowStride = size_t(Steps) + 3*W;
	float *RowBlock = GrowDPFloats(St.Rows, St.RowsCapacity, 0, 4*RowStride);
	for (size_t x = 0; x < 4*RowStride; ++x)
		RowBlock[x] = MINUS_INFINITY;
	float *PrevM = RowBlock + W;
	float *PrevD = PrevM + RowStride;
	float *CurM = PrevD + RowStride;
	float *CurD = CurM + RowStride;
	// The M "before" cell (0, 0).
	PrevM[-1] = 0;

	WaveConst<V> C;
	C.NegInf = V::Set1(MINUS_INFINITY);
	C.Zero = V::Set1(0);
	C.OpenD = V::Set1(Local ? AP.GetLocalOpen() : AP.OpenB);
	C.ExtD = V::Set1(Local ? AP.GetLocalExt() : AP.ExtB);
	C.OpenBL = V::Set1(AP.OpenBL);
	C.ExtBL = V::Set1(AP.ExtBL);
	C.OpenBR = V::Set1(AP.OpenBR);
	C.ExtBR = V::Set1(AP.ExtBR);
	C.LB = LB;
	C.BandLo = 0;
	C.BandHi = 0;

	float Best = 0;
	unsigned Besti = UINT_MAX;
	unsigned Bestj = UINT_MAX;

	for (unsigned s = 0; s < Strips; ++s)
	{
		const unsigned i0 = s*W;
		const unsigned NReal = (LA - i0 < W ? LA - i0 : W);
		// The lane whose M and D values the next strip (or the end) needs.
		const unsigned Out = NReal - 1;

		const float *LaneProf[W];
		for (unsigned k = 0; k < W; ++k)
		{
			const int Sl = (k < NReal ? Slot[A[i0 + k]] : 0);
			LaneProf[k] = Prof + size_t(Sl)*ProfStride + W;
		}

		float OpenIa[W], ExtIa[W];
		for (unsigned k = 0; k < W; ++k)
		{
			const bool Row0 = (i0 + k == 0);
			OpenIa[k] = (Local ? AP.GetLocalOpen() : (Row0 ? AP.OpenAL : AP.OpenA));
			ExtIa[k] = (Local ? AP.GetLocalExt() : (Row0 ? AP.ExtAL : AP.ExtA));
		}
		C.OpenI = V::LoadU(OpenIa);
		C.ExtI = V::LoadU(ExtIa);

		// The blocks of steps this strip runs: all of them, or (banded) those that
		// meet the band of some lane, t - 2k in [BandLo, BandHi] for t up to the
		// last column's step, LB + k.
		unsigned bLo = 0;
		unsigned bHi = Blocks;
		if (Banded)
		{
			C.BandLo = int(i0) + int(DiagLo) - int(LA);
			C.BandHi = int(i0) + int(DiagHi) - int(LA);
			const int64_t tLo = int64_t(C.BandLo);
			int64_t tHi = int64_t(C.BandHi) + 2*int64_t(W - 1) + 1;
			if (tHi > int64_t(LB) + int64_t(W) - 1)
				tHi = int64_t(LB) + int64_t(W) - 1;
			bLo = (tLo <= 0 ? 0 : unsigned(tLo/W));
			bHi = unsigned(tHi/W) + 1;
			if (bHi > Blocks)
				bHi = Blocks;
			// The next strip reads this strip's row (and the end reads the last
			// strip's) at columns this strip may not reach: they must be minus
			// infinity, not what the strip before left there.
			int64_t Lo = int64_t(bLo)*W - 2*int64_t(W) - 2;
			int64_t Hi = int64_t(bHi)*W + 3*int64_t(W);
			if (s + 1 == Strips || Lo < -int64_t(W))
				Lo = -int64_t(W);
			if (s + 1 == Strips || Hi > int64_t(Steps) + 2*int64_t(W))
				Hi = int64_t(Steps) + 2*int64_t(W);
			for (int64_t x = Lo; x < Hi; ++x)
			{
				CurM[x] = MINUS_INFINITY;
				CurD[x] = MINUS_INFINITY;
			}
		}
		const unsigned T0 = bLo*W;

		WaveState<V> S;
		S.SMa = V::InsertLane0(C.NegInf, &PrevM[int(T0) - 1]);
		S.SMb = V::InsertLane0(C.NegInf, &PrevM[T0]);
		S.DLast = C.NegInf;
		S.ILast = C.NegInf;
		S.BestV = C.Zero;
		S.BestT = V::SetI(0);

		byte *TBStrip = TB + uint64_t(s)*Steps*W;
		for (unsigned b = bLo; b < bHi; ++b)
		{
			const unsigned t0 = b*W;
			F Sc[W];
#pragma GCC unroll 16
			for (unsigned k = 0; k < W; ++k)
				Sc[k] = V::LoadU(LaneProf[k] + (int(t0) - int(k)));
			V::Transpose(Sc);

			// Every lane on an inner column, the last lane stored: no masks, the
			// interior D penalties.
			bool Core = (t0 >= W && uint64_t(t0) + W <= LB && Out == W - 1);
			if (Banded)
				Core = Core && int64_t(t0) - 2*int64_t(W - 1) >= C.BandLo &&
				  int64_t(t0) + W - 1 <= C.BandHi;
			byte *TBBlock = TBStrip + size_t(t0)*W;
			if (Core)
			{
#pragma GCC unroll 16
				for (unsigned u = 0; u < W; u += 4)
				{
					const I b0 = WaveStep<V, Local, false, Banded>(S, C, Sc[u], t0 + u, PrevM, PrevD, CurM, CurD, Out);
					const I b1 = WaveStep<V, Local, false, Banded>(S, C, Sc[u+1], t0 + u + 1, PrevM, PrevD, CurM, CurD, Out);
					const I b2 = WaveStep<V, Local, false, Banded>(S, C, Sc[u+2], t0 + u + 2, PrevM, PrevD, CurM, CurD, Out);
					const I b3 = WaveStep<V, Local, false, Banded>(S, C, Sc[u+3], t0 + u + 3, PrevM, PrevD, CurM, CurD, Out);
					V::StoreBytes4(TBBlock + size_t(u)*W, b0, b1, b2, b3);
				}
			}
			else
			{
				for (unsigned u = 0; u < W; u += 4)
				{
					I b[4];
					for (unsigned q = 0; q < 4; ++q)
						b[q] = WaveStep<V, Local, true, Banded>(S, C, Sc[u+q], t0 + u + q, PrevM, PrevD, CurM, CurD, Out);
					V::StoreBytes4(TBBlock + size_t(u)*W, b[0], b[1], b[2], b[3]);
				}
			}
		}

		// The last step's D of the last lane, which no later step stores.
		if (Out == W - 1)
			V::StoreLane0(&CurD[int(bHi*W) - int(W)], V::RotUp(S.DLast));

		if (Local)
		{
			float BV[W];
			int BT[W];
			V::StoreF(BV, S.BestV);
			V::StoreI(BT, S.BestT);
			for (unsigned k = 0; k < NReal; ++k)
			{
				if (BV[k] > Best)
				{
					Best = BV[k];
					Besti = i0 + k;
					Bestj = unsigned(BT[k]) - k;
				}
			}
		}

		float *t = PrevM; PrevM = CurM; CurM = t;
		t = PrevD; PrevD = CurD; CurD = t;
	}

	if (Local)
	{
		BestiOut = Besti;
		BestjOut = Bestj;
		return Best;
	}

	// Right-end I state along the bottom, from the last row's M; ties extend here.
	Bottom[0] = 0;
	Bottom[LB] = 0;
	float IB = MINUS_INFINITY;
	for (unsigned j = 1; j < LB; ++j)
	{
		const float IOpen = PrevM[j-1] + AP.OpenAR;
		const float IExt = IB + AP.ExtAR;
		if (IOpen > IExt)
		{
			Bottom[j] = TB_OPEN_I;
			IB = IOpen;
		}
		else
		{
			Bottom[j] = 0;
			IB = IExt;
		}
	}

	return ChooseGlobalEnd(PrevM[LB-1], PrevD[LB], IB, EndState);
}

} // namespace
