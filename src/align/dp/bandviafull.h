#pragma once

// The banded global engine by way of the full one, and the test that a path keeps to a
// band of diagonals.

#include "align/dp/dp.h"

// ViterbiFastBand's path and score with the band radius Band. Where the vectorised
// full engine is cheaper it runs first, and its path is kept when every cell it uses
// lies in the band (then it is the banded engine's path); otherwise the banded engine
// runs.
float ViterbiBandViaFull(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned Band, const AlnParams &AP, PathData &Path);
// When ViterbiBandViaFull tries the full engine first: by its cost rule (Auto), for
// every shape (Always, for tests: both ways give the same result), or never.
enum BandViaFullMode
{
	BVF_Auto,
	BVF_Always,
	BVF_Never,
};
void SetBandViaFullMode(BandViaFullMode Mode);
// Whether every cell a global path over LA x LB uses lies on the diagonals DiagLo to
// DiagHi (diagonal of cell (i, j): LA - i + j; a D column after all of B uses the
// row's last cell, an I column after all of A the bottom row).
bool PathInBand(const char *Path, unsigned LA, unsigned LB, unsigned DiagLo, unsigned DiagHi);
