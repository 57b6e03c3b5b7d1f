#pragma once

// The vector forms of the forward X-drop core, one template over a core-traits class C.
// Included only by the xdropfwd_*.cpp files, each compiled for its own instruction
// set, before they define their traits; everything here has internal linkage, so the
// copies built for different instruction sets never meet.
//
// A band row is computed C::W columns at a time. M and D of a column depend only on
// the previous row. The I chain along a row, I(j) = max(M(j-1) + Open, I(j-1) + Ext),
// is a prefix maximum, I(j) = max over k < j of M(k) + Open + (j-1-k) Ext, which the
// traits take in a few vector steps (C::ScanI). The scan adds the extensions in
// another order than the scalar core, so each core runs only where both orders give
// the same value for every live cell: whole-number scores far inside the range the
// lanes hold exactly (the traits' Start and RowOk decline the pair otherwise). Values
// derived from minus infinity may differ, but they stay far below every live value, so
// they lose every comparison either way, are never the best, and no traceback visits
// them. Every choice is then the scalar core's: the predecessor of M (D when D > M
// strictly, then I when it exceeds that), the openings on ties, the best cell (the
// first lane that reaches the row's best) and the band edges.
//
// Columns past the right end of a row are computed speculatively in the row's last
// block and then discarded: only the lanes up to the end the scalar core would reach
// (its growth rule applied lane by lane) count for the best cell and the next range.
//
// The traits C give:
//   W, LaneBits         lanes of a block, and bits a lane in the masks of C::Bits;
//   Relative            values stored as v - Off, where Off (Base at the start) is
//                       moved up to the best score when that has climbed
//                       REBASE_LIMIT above it, so that they stay near 0;
//   Grid                blocks on a grid of W columns (the first block of a row may
//                       start left of it, its lanes before the row masked to minus
//                       infinity; each block of a row is loaded as it was stored and
//                       the diagonal taken by a lane shift), else blocks from the
//                       row's first column, the diagonal loaded one column left;
//   V, K, T, Row        score vector, compare result, lane type, rows of M, D and I;
//   Max, Add, Gt, Ge, Eq, Bits, ShiftIn1, RunMax, Broadcast, Lane0, LoadRow,
//                       StoreRow (and NegLane0 without Grid, MaskAdd, MaskMax and
//                       SelectValid with it, Set1, Zero and SubS when Relative):
//                       lane operations;
//   RowScores, Acc      a row's scores, and what the checks of the run gather;
//   Start, StartRow, Scores, ScanI, Thresh, StoreBits, AccStart, Zone, RowOk, Runs:
//   the pair's admission, its row 0, constants and score tables, and the declines
//   during the run.

#include "align/dp/dp.h"
#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdroprow0.h"
#include "align/xdrop/xdropw16.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The traits are inlined whole into the one template, so that the core's own state
// stays in registers.
#define XDROP_VEC_TRAIT inline __attribute__((always_inline))

namespace
{

// Mask bits of lanes 0 .. n - 1 of a block.
template<class C> inline uint32_t XVLanesBelow(unsigned n)
{
	const unsigned Bits = C::W*C::LaneBits;
	const uint32_t All = (Bits >= 32 ? 0xffffffffu : ((1u << Bits) - 1));
	return n >= unsigned(C::W) ? All : ((1u << (C::LaneBits*n)) - 1);
}

// Columns From .. To of the rows R set to minus infinity.
template<class C> inline void XVFillNeg(const typename C::Row &R, unsigned From, unsigned To)
{
	for (unsigned j = From; j <= To; ++j)
	{
		R.M[j] = typename C::T(C::NEG);
		R.D[j] = typename C::T(C::NEG);
		R.I[j] = typename C::T(C::NEG);
	}
}

// XDropBlockNext for blocks taken left to right, C::LaneBits bits a lane: the first
// block with a live step holds the least column, so NextLo is set once, by a branch
// rather than a running minimum through every block.
template<class C> inline void XVBlockNext(uint32_t Diag, uint32_t Down, unsigned j0,
  unsigned &NextLo, unsigned &NextHi)
{
	const uint32_t Any = Diag | Down;
	if (Any == 0)
		return;
	if (NextLo == UINT_MAX)
	{
		const unsigned f = unsigned(__builtin_ctz(Any))/C::LaneBits;
		NextLo = j0 + f + 1 - ((Down >> (C::LaneBits*f)) & 1);
	}
	const unsigned l = (31 - unsigned(__builtin_clz(Any)))/C::LaneBits;
	NextHi = j0 + l + ((Diag >> (C::LaneBits*l)) & 1);
}

// The score tables of a core's rows, vectors of Bytes bytes, one per letter of A met
// (a pair whose A has more than ROW_TABLES letters makes the rest row by row): a row's
// table depends only on its letter.
template<size_t Bytes> struct XVTables
{
	static const unsigned ROW_TABLES = 16;
	alignas(64) unsigned char Tables[ROW_TABLES][Bytes];
	byte TableOf[256];
	unsigned Count = 0;

	XVTables() { memset(TableOf, 0xff, sizeof(TableOf)); }

	template<class V> bool Find(byte a, V &t) const
	{
		if (TableOf[a] == 0xff)
			return false;
		memcpy(&t, Tables[TableOf[a]], Bytes);
		return true;
	}

	template<class V> void Add(byte a, const V &t)
	{
		if (Count < ROW_TABLES)
		{
			memcpy(Tables[Count], &t, Bytes);
			TableOf[a] = byte(Count++);
		}
	}
};

// What the cores of 16-bit lanes (xdropw16.h) share besides their vectors.
struct XVW16Core
{
	static const bool Relative = true;
	static const int REBASE_LIMIT = W16_REBASE_LIMIT;
	static const int NEG = W16_NEG;
	typedef int16_t T;
	typedef W16Row Row;

	int32_t Base;
	float *const *S;
	const byte *BCodes;
	int Letters[8];
};

// What the cores of 16-bit lanes (xdropw16.h) share at the start of a pair: its
// admission, the rows (C::Rows), row 0, the letters of B's codes and the constants.
// False when the pair is not taken.
template<class C>
bool XVStartW16(C &Core, XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, typename C::Row &P, typename C::Row &R,
  unsigned &Hi, unsigned &NextLo, unsigned &NextHi)
{
	asserta(Mem.CodeCount >= 1 && Mem.CodeCount <= 8);
	const float FirstScore = S[A[0]][B[0]];
	if (!W16TakesPair(LA, LB, Open, Ext, X, FirstScore))
		return false;
	C::Rows(Mem, P, R);
	Core.Base = int32_t(FirstScore);
	Hi = W16Row0(Mem, LB, size_t(LB) + C::W, FirstScore, Open, Ext, X, P, NextLo, NextHi);
	Core.S = S;
	Core.BCodes = Mem.BCodes;
	for (unsigned k = 0; k < 8; ++k)
		Core.Letters[k] = Mem.CodeLetter[k < Mem.CodeCount ? k : 0];
	Core.NEGV = C::Set1(W16_NEG);
	Core.OpenV = C::Set1(int(Open));
	Core.ExtV = C::Set1(int(Ext));
	Core.XV = C::Set1(int(X));
	Core.ZoneLo = C::Set1(W16_NEG_ZONE + 1);
	Core.ZoneWidth = C::Set1(W16_LIVE_ZONE - W16_NEG_ZONE - 2);
	return true;
}

// The forward extension (LA, LB > 1, Mem allocated for LA x LB): true with the scalar
// core's results, or false, having changed nothing but Mem's scratch, when the core
// does not take the pair.
template<class C>
bool XDropFwdVec(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, bool Coded, float &Score,
  unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	typedef typename C::V V;
	typedef typename C::K K;
	typedef typename C::Row Row;
	const unsigned W = C::W;
	asserta(LA > 1 && LB > 1);
	asserta(Mem.VecRows != nullptr && LB <= Mem.MaxLB);

	C Core;
	Row P, R;
	unsigned NextLo = UINT_MAX;
	unsigned NextHi = 0;
	unsigned Hi = 0;
	if (!Core.Start(Mem, A, LA, B, LB, S, Open, Ext, X, Coded, P, R, Hi, NextLo, NextHi))
		return false;

	unsigned BestI = 0;
	unsigned BestJ = 0;
	unsigned Lo = 0;
	unsigned ReachB = Hi;
	size_t TBEnd = size_t(Hi) + 1;
	// Without Grid: the previous row holds values over [Lo, Hi] and minus infinity over
	// (Hi, FillHi]; what lies further right is filled before it is read. Column Lo - 1
	// is read only when the next row starts right of Lo (a value of the row); otherwise
	// the first block takes minus infinity there.
	unsigned FillHi = Hi;
	unsigned PrevLo = 0;
	// With Grid: the first and last blocks of the previous row; its columns outside
	// Lo .. Hi in them hold minus infinity, and blocks outside them read as minus
	// infinity.
	unsigned PrevFirst = 0;
	unsigned PrevLast = Hi & ~(W - 1);
	unsigned First = 0;
	if constexpr (C::Grid)
		XVFillNeg<C>(P, Hi + 1, PrevLast + W - 1);

	const V NEGV = Core.NEGV;
	const V OpenV = Core.OpenV;
	const V ExtV = Core.ExtV;
	int32_t Off = Core.Base;
	V BestV = Core.BestStart();
	V ThreshBV = Core.Thresh(BestV);
	// The row's scores, and what the traits gather to decline a pair during the run:
	// locals, so that they stay in registers.
	typename C::RowScores Tab;
	typename C::Acc Acc = Core.AccStart();

	// Mem's arrays in locals: the vector stores may alias anything, which would have
	// the compiler load these again after each one.
	size_t *const TBOff = Mem.TBOff;
	unsigned *const TBLo = Mem.TBLo;
	unsigned *const TBHi = Mem.TBHi;
	unsigned char *TBBuf = Mem.TBBuf;
	size_t TBBufBytes = Mem.TBBufBytes;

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

		if (!Core.StartRow(A, LA, i, Tab, Acc))
			return false;
		unsigned Start = Lo;
		if constexpr (C::Grid)
		{
			if (Lo >= First + W)
			{
				First = Lo & ~(W - 1);
				// A branch rather than a selection: the loads of the row wait for the
				// previous row's band only when its first block moves.
				__asm__("" : "+r"(First));
			}
			Start = First;
		}
		// Room for the widest the row can grow, and the last block's spare lanes.
		if (TBEnd + (LB - Start) + W > TBBufBytes)
		{
			Mem.AllocTB(TBEnd + (LB - Start) + W);
			TBBuf = Mem.TBBuf;
			TBBufBytes = Mem.TBBufBytes;
		}
		TBOff[i] = TBEnd + (Lo - Start);
		TBLo[i] = Lo;
		unsigned char *const TBRow = TBBuf + TBEnd;

		// The previous row's block left of the current one (Grid), for the diagonal;
		// M and I of the column left of the block, with Open added to M.
		V LeftUM = NEGV;
		V LeftUD = NEGV;
		V LeftUI = NEGV;
		if constexpr (C::Grid)
		{
			if (First > PrevFirst)
			{
				LeftUM = C::LoadRow(P.M + First - W);
				LeftUD = C::LoadRow(P.D + First - W);
				LeftUI = C::LoadRow(P.I + First - W);
			}
		}
		V LeftMO = NEGV;
		V LeftI = NEGV;
		// With Grid: the lanes of the first block that are cells of the row.
		uint32_t Live = ~XVLanesBelow<C>(Lo - Start);
		unsigned j0 = Start;
		for (;; j0 += W)
		{
			V uM = NEGV;
			V uD = NEGV;
			V uI = NEGV;
			V dM, dD, dI;
			if constexpr (C::Grid)
			{
				if (j0 <= PrevLast)
				{
					uM = C::LoadRow(P.M + j0);
					uD = C::LoadRow(P.D + j0);
					uI = C::LoadRow(P.I + j0);
				}
				dM = C::ShiftIn1(uM, LeftUM);
				dD = C::ShiftIn1(uD, LeftUD);
				dI = C::ShiftIn1(uI, LeftUI);
			}
			else
			{
				if (j0 + W - 1 > FillHi)
				{
					XVFillNeg<C>(P, FillHi + 1, j0 + 2*W - 1);
					FillHi = j0 + 2*W - 1;
				}
				uM = C::LoadRow(P.M + j0);
				uD = C::LoadRow(P.D + j0);
				dM = C::LoadRow(P.M + j0 - 1);
				dD = C::LoadRow(P.D + j0 - 1);
				dI = C::LoadRow(P.I + j0 - 1);
				if (j0 == PrevLo)
				{
					dM = C::NegLane0(dM, NEGV);
					dD = C::NegLane0(dD, NEGV);
					dI = C::NegLane0(dI, NEGV);
				}
			}

			const V Sv = Core.Scores(Tab, B, LB, j0, Acc);

			// M: the predecessor's value is the largest; the masks name which state won.
			const K PredD = C::Gt(dD, dM);
			const V P1 = C::Max(dM, dD);
			const K PredI = C::Gt(dI, P1);
			V M;
			// Column 0 has no diagonal.
			if constexpr (C::Grid)
				M = C::MaskAdd(NEGV, K(j0 == 0 ? Live & ~1u : Live), Sv, C::Max(P1, dI));
			else
			{
				M = C::Add(Sv, C::Max(P1, dI));
				if (j0 == 0)
					M = C::NegLane0(M, NEGV);
			}

			// D: a tie goes to the opening.
			const V DOpen = C::Add(uM, OpenV);
			const V DExt = C::Add(uD, ExtV);
			const K OpenD = C::Ge(DOpen, DExt);
			V D;
			if constexpr (C::Grid)
				D = C::MaskMax(NEGV, K(Live), DOpen, DExt);
			else
				D = C::Max(DOpen, DExt);

			// I: the openings of this block scanned, the carry from the left folded in.
			// I is the larger of its opening and its extension, so the opening won
			// (ties included) exactly where I equals it.
			const V MO = C::Add(M, OpenV);
			const V IOpenV = C::ShiftIn1(MO, LeftMO);
			const V I = Core.ScanI(IOpenV, LeftI);
			const K OpenI = C::Eq(I, IOpenV);

			Core.StoreBits(TBRow + (j0 - Start), PredI, PredD, OpenD, OpenI);

			// Best as it stands after each lane, and the drop threshold of that lane;
			// a block where no lane passes Best keeps the threshold of its start.
			const uint32_t UpMask = C::Bits(C::Gt(M, BestV));
			V BP = BestV;
			V ThreshV = ThreshBV;
			if (UpMask != 0)
			{
				BP = C::Max(C::RunMax(M, NEGV), BestV);
				ThreshV = Core.Thresh(BP);
			}

			const V H = C::Max(C::Max(M, D), I);
			// Lanes whose column has a column right of it in B.
			const uint32_t InB = XVLanesBelow<C>(LB - 1 - j0);
			const uint32_t DiagMask = C::Bits(C::Gt(H, ThreshV)) & InB;
			const V DNext = C::Max(MO, C::Add(D, ExtV));
			const uint32_t DownMask = C::Bits(C::Gt(DNext, ThreshV));

			// The lanes the row really holds: all up to Hi, then on while the I value
			// entering the next column is alive.
			uint32_t Valid = XVLanesBelow<C>(W);
			unsigned Last = W - 1;
			bool End = false;
			if (Hi < j0 + W)
			{
				const uint32_t GrowMask =
				  C::Bits(C::Gt(C::Max(MO, C::Add(I, ExtV)), ThreshV)) & InB;
				const uint32_t Stop =
				  ~GrowMask & ~XVLanesBelow<C>(Hi - j0) & XVLanesBelow<C>(W);
				if (Stop != 0)
				{
					Last = unsigned(__builtin_ctz(Stop))/C::LaneBits;
					Valid = XVLanesBelow<C>(Last + 1);
					End = true;
					Hi = j0 + Last;
				}
				else
					Hi = j0 + W;
			}

			if constexpr (C::Grid)
			{
				// The row's last block holds minus infinity after its last cell.
				if (End)
				{
					C::StoreRow(R.M + j0, C::SelectValid(NEGV, K(Valid), M));
					C::StoreRow(R.D + j0, C::SelectValid(NEGV, K(Valid), D));
					C::StoreRow(R.I + j0, C::SelectValid(NEGV, K(Valid), I));
				}
				else
				{
					C::StoreRow(R.M + j0, M);
					C::StoreRow(R.D + j0, D);
					C::StoreRow(R.I + j0, I);
				}
			}
			else
			{
				C::StoreRow(R.M + j0, M);
				C::StoreRow(R.D + j0, D);
				C::StoreRow(R.I + j0, I);
			}
			Core.Zone(Acc, M, D, I, Valid);

			if ((UpMask & Valid) != 0)
			{
				const V NewBestV = C::Broadcast(BP, Last);
				const uint32_t Eq = C::Bits(C::Eq(M, NewBestV)) & Valid;
				BestI = i;
				BestJ = j0 + unsigned(__builtin_ctz(Eq))/C::LaneBits;
				BestV = NewBestV;
				ThreshBV = Core.Thresh(BestV);
			}

			XVBlockNext<C>(DiagMask & Valid, DownMask & Valid, j0, NextLo, NextHi);
			if (End)
				break;
			LeftUM = uM;
			LeftUD = uD;
			LeftUI = uI;
			LeftMO = MO;
			LeftI = I;
			Live = XVLanesBelow<C>(W);
		}
		if (!Core.RowOk(Acc))
			return false;
		TBHi[i] = Hi;
		ReachB = (Hi > ReachB ? Hi : ReachB);
		TBEnd += Hi - Start + 1;

		// The columns of the row's blocks, for a rebase.
		unsigned RebaseFrom = Lo;
		unsigned RebaseTo = 0;
		if constexpr (C::Grid)
		{
			PrevFirst = First;
			PrevLast = j0;
			RebaseFrom = PrevFirst;
			RebaseTo = PrevLast + 1;
		}
		else
		{
			// Vector stores a row ahead of their reads: a load that spans scalar stores
			// just made stalls.
			for (unsigned k = 1; k <= W + 1; k += W)
			{
				C::StoreRow(R.M + Hi + k, NEGV);
				C::StoreRow(R.D + Hi + k, NEGV);
				C::StoreRow(R.I + Hi + k, NEGV);
			}
			FillHi = Hi + 2*W;
			PrevLo = Lo;
			RebaseTo = FillHi + 2 - W;
		}
		const Row Tmp = P;
		P = R;
		R = Tmp;

		// Values near 0: move the base up to Best when Best has climbed far enough.
		if constexpr (C::Relative)
		{
			const int32_t BestRel = C::Lane0(BestV);
			if (BestRel > C::REBASE_LIMIT)
			{
				const V DeltaV = C::Set1(BestRel);
				for (unsigned j = RebaseFrom; j < RebaseTo; j += W)
				{
					C::StoreRow(P.M + j, C::SubS(C::LoadRow(P.M + j), DeltaV));
					C::StoreRow(P.D + j, C::SubS(C::LoadRow(P.D + j), DeltaV));
					C::StoreRow(P.I + j, C::SubS(C::LoadRow(P.I + j), DeltaV));
				}
				Off += BestRel;
				BestV = C::Zero();
				ThreshBV = Core.Thresh(BestV);
			}
		}
	}

	++C::Runs(Mem);
	Score = XDropFinish(Mem, float(Off + C::Lane0(BestV)), BestI, BestJ, LA, LB, ReachB, Leni,
	  Lenj, PD);
	return true;
}

} // namespace
