#pragma once

// Bounds and value zones shared by the forward X-drop cores that keep scores in 16-bit
// lanes (the 16-lane AVX2 core and the 32-lane AVX-512 one): both take the same pairs
// and decline at the same points, whatever their lane count. Their files are compiled
// for different instruction sets, so the code here is in an unnamed namespace: each
// keeps its own copy, and neither is linked to the other's.
//
// They compute what the 8-lane core computes, in 16-bit lanes, with every value stored
// relative to a base Off, the best score at the last rebase: values live near 0
// whatever the pair's length. Values fall into three zones:
//   at or above LIVE_ZONE: exact (the reference value minus Off);
//   at or below NEG_ZONE: derived from minus infinity only (saturated adds keep them
//     there); they lose every comparison with an exact value, as in the other cores;
//   between the two: never stored; the core declines when a value of a computed cell
//     would land there (a very low finite value, or a minus-infinity value climbing).
// With every score step at most 256 down and a rebase of at most REBASE_LIMIT + 256,
// one row cannot carry an exact operand below NEG_ZONE + 256 nor a minus-infinity
// one above it, so the zones are kept and every exact value is the reference value.
// Ties between minus-infinity values may break differently than in the other cores,
// but such cells are never alive, never the best, and no traceback visits them.
//
// The drop limit is a whole number, so Best - X is exact in float and the alive test
// v > Best - X is a comparison of whole numbers.

#include "align/xdrop/xdrop.h"
#include "align/xdrop/xdroprow0.h"

#include <cstddef>
#include <cstdint>

namespace
{

const int W16_NEG = -32768;
const int W16_NEG_ZONE = -24576;
const int W16_LIVE_ZONE = -12288;
const int W16_REBASE_LIMIT = 1024;
const int W16_MAX_SCORE = 256;
const int W16_MAX_EXT = 16;
const int W16_MAX_DROP = 2048;
const unsigned W16_MAX_LENGTHS = 60000;

// A whole number in [Lo, Hi].
inline bool W16SmallWhole(float v, int Lo, int Hi)
{
	return v >= float(Lo) && v <= float(Hi) && v == float(int(v));
}

// Whether the 16-bit cores take a pair at all: lengths, penalties, drop limit and the
// fixed cell's score inside the bounds above.
inline bool W16TakesPair(unsigned LA, unsigned LB, float Open, float Ext, float X,
  float FirstScore)
{
	return uint64_t(LA) + LB <= W16_MAX_LENGTHS && W16SmallWhole(Open, -W16_MAX_SCORE, 0) &&
	  W16SmallWhole(Ext, -W16_MAX_EXT, 0) && W16SmallWhole(X, 0, W16_MAX_DROP) &&
	  W16SmallWhole(FirstScore, -W16_MAX_SCORE, W16_MAX_SCORE);
}

// The score rows of a 16-bit core: M, D and I of one row, column j at index j.
struct W16Row
{
	int16_t *M;
	int16_t *D;
	int16_t *I;
};

// The previous and current rows of a 16-bit core: the 8-lane core's int32 rows, used
// as int16 with the same stride.
inline void W16Rows(XDPMem &Mem, W16Row &P, W16Row &C)
{
	const size_t Stride = Mem.VecRowStride;
	int16_t *const Base = (int16_t *) Mem.VecRows + XDPMem::VEC_ROW_PAD;
	P = { Base, Base + Stride, Base + 2*Stride };
	C = { Base + 3*Stride, Base + 4*Stride, Base + 5*Stride };
}

// Row 0 of a 16-bit core into P, values relative to the fixed cell's score
// FirstScore, and into Mem's traceback (TBBytes of room taken); NextLo, NextHi and
// the result as XDropRow0's.
inline unsigned W16Row0(XDPMem &Mem, unsigned LB, size_t TBBytes, float FirstScore,
  float Open, float Ext, float X, const W16Row &P, unsigned &NextLo, unsigned &NextHi)
{
	const int32_t Off = int32_t(FirstScore);
	return XDropRow0<float>(Mem, LB, TBBytes, FirstScore, XDROP_MINUS_INF, Open, Ext,
	  FirstScore - X, NextLo, NextHi, [&P, Off](unsigned j, float M, float I)
	  {
		P.M[j] = int16_t((j == 0) ? int32_t(M) - Off : W16_NEG);
		P.D[j] = int16_t(W16_NEG);
		P.I[j] = int16_t((j == 0) ? W16_NEG : int32_t(I) - Off);
	  });
}

} // namespace
