#pragma once

// Bounds and value zones shared by the forward X-drop cores that keep scores in 16-bit
// lanes (xdropfwd_avx2w16.cpp, xdropfwd_avx512w32.cpp): both take the same pairs and
// decline at the same points, whatever their lane count. Included outside every
// instruction-set region, so the inline code here is plain.

#include <cstdint>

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
