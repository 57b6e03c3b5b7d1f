#pragma once

// Row 0 of the forward X-drop cores, shared by the scalar and vector forms: the fixed
// cell, then I states along the row while they stay alive (see xdrop.h). The files
// that include this are compiled for different instruction sets, so its code is in an
// unnamed namespace: each keeps its own copy, and none is linked to another's.

#include <climits>
#include <cstddef>
#include <cstdint>

#include "align/dp/dp.h"
#include "align/xdrop/xdrop.h"

namespace
{

// Writes row 0's traceback bytes and bounds into Mem (TBBytes of room taken), calls
// Store(j, M, I) for every cell of the row (at column 0 M = Best and I = NEG, after it
// M = NEG), and gathers into NextLo, NextHi the columns of row 1 that receive an alive
// value (NextLo stays UINT_MAX when none does). Returns the row's last column.
template<class Score, class StoreFn>
unsigned XDropRow0(XDPMem &Mem, unsigned LB, size_t TBBytes, Score Best, Score NEG,
  Score Open, Score Ext, Score Thresh, unsigned &NextLo, unsigned &NextHi, StoreFn Store)
{
	Score M = Best;
	Score I = NEG;
	Store(0u, M, I);
	Mem.AllocTB(TBBytes);
	unsigned char *TBRow = Mem.TBBuf;
	Mem.TBOff[0] = 0;
	Mem.TBLo[0] = 0;
	TBRow[0] = 0;
	unsigned j = 0;
	for (;;)
	{
		const Score H = (M > I ? M : I);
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
		const Score IOpen = M + Open;
		const Score IExt = I + Ext;
		const Score INext = (IOpen >= IExt ? IOpen : IExt);
		if (!(INext > Thresh))
			break;
		++j;
		TBRow[j] = (IOpen >= IExt ? TB_OPEN_I : 0);
		M = NEG;
		I = INext;
		Store(j, M, I);
	}
	Mem.TBHi[0] = j;
	return j;
}

// The next row's range from one block of a vector core's row starting at column j0:
// Diag and Down have one bit a lane (lane k, column j0 + k) for the valid lanes whose
// diagonal and D steps are alive.
inline void XDropBlockNext(uint32_t Diag, uint32_t Down, unsigned j0, unsigned &NextLo,
  unsigned &NextHi)
{
	const uint32_t Any = Diag | Down;
	if (Any == 0)
		return;
	const unsigned f = unsigned(__builtin_ctz(Any));
	const unsigned Low = j0 + f + 1 - ((Down >> f) & 1);
	NextLo = (Low < NextLo ? Low : NextLo);
	const unsigned l = 31 - unsigned(__builtin_clz(Any));
	NextHi = j0 + l + ((Diag >> l) & 1);
}

} // namespace

// The end of a forward core's run with best score Best at (BestI, BestJ): no path and
// score 0 when Best <= 0, else the path to the best cell; returns the score. ReachB is
// the furthest column of B any row of the run computed (into Mem.ReachB).
float XDropFinish(XDPMem &Mem, float Best, unsigned BestI, unsigned BestJ, unsigned LA,
  unsigned LB, unsigned ReachB, unsigned &Leni, unsigned &Lenj, PathData &PD);

// B of a vector core's extension as codes of its distinct letters: Mem.BCodes[j] =
// code of B[j] (LB - 1's code for 32 entries past the end, a block's spare lanes),
// Mem.CodeLetter[code] = letter, Mem.CodeCount; false when B has more than 8.
bool XDropCodeLetters(XDPMem &Mem, const byte *B, unsigned LB);
