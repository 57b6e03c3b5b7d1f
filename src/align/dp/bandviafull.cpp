#include "align/dp/bandviafull.h"

#include <cstdint>

#include "align/dp/dp.h"
#include "align/dp/dpwork.h"

namespace
{

BandViaFullMode g_BandViaFull = BVF_Auto;

// The full engine keeps a traceback byte per cell; above this many cells the banded
// engine runs, whose memory grows with the band only.
const uint64_t MAX_FULL_FIRST_CELLS = uint64_t(1) << 22;

} // namespace

void SetBandViaFullMode(BandViaFullMode Mode)
{
	g_BandViaFull = Mode;
}

bool PathInBand(const char *Path, unsigned LA, unsigned LB, unsigned DiagLo, unsigned DiagHi)
{
	const int64_t La = LA;
	const int64_t Lb = LB;
	const int64_t Lo = DiagLo;
	const int64_t Hi = DiagHi;
	int64_t i = 0;
	int64_t j = 0;
	for (const char *p = Path; *p != 0; ++p)
	{
		const char c = *p;
		// The right-end D state after all of B is computed with row i's last cell.
		const int64_t Cellj = (c == 'D' && j == Lb ? Lb - 1 : j);
		const int64_t d = La - i + Cellj;
		if (d < Lo || d > Hi)
			return false;
		if (c == 'M')
		{
			++i;
			++j;
		}
		else if (c == 'D')
			++i;
		else
			++j;
	}
	return true;
}

// Why the full engine may stand in for the banded one. Every value the banded engine
// computes is the score of a real path, so it is at most the full engine's value for
// the same cell and state; along a path whose cells all lie in the band, both engines
// add the same terms in the same order, so there the values are equal bit for bit.
// Following the full engine's traceback, each choice (end state, M predecessor, open
// or extend) compares the value of the path's own option, equal in both engines,
// with values of other options that are no larger in the banded engine, under the
// same tie rules: the banded engine makes the same choice. So when the full path
// stays in the band, it is the banded path, with the same score.
float ViterbiBandViaFull(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned Band, const AlnParams &AP, PathData &Path)
{
	if (LA == 0 || LB == 0)
		return ViterbiFastBand(A, LA, B, LB, Band, AP, Path);
	unsigned DiagLo, DiagHi;
	GetBandDiags(LA, LB, Band, DiagLo, DiagHi);
	const uint64_t Cells = uint64_t(LA)*uint64_t(LB);
	const uint64_t Width = uint64_t(DiagHi) - uint64_t(DiagLo) + 1;
	const uint64_t BandCells = Width*uint64_t(LA < LB ? LA : LB);
	bool FullFirst = false;
	if (g_BandViaFull == BVF_Always)
		FullFirst = (Cells <= DP_MAX_CELLS);
	else if (g_BandViaFull == BVF_Auto && Cells <= MAX_FULL_FIRST_CELLS &&
	  Width < uint64_t(LA) + uint64_t(LB) - 1)
	{
		// A band that covers the rectangle gains nothing, and a scalar full engine
		// costs as much per cell as the banded one, which runs about as fast as one
		// lane of a vector form: the full engine pays while its cells stay within a
		// multiple of the band's that grows with the vector width.
		uint64_t Lanes = 1;
		switch (ChooseDPKernel(A, LA, LB))
		{
		case DPK_SSE2: Lanes = 4; break;
		case DPK_AVX2: Lanes = 8; break;
		case DPK_AVX512: Lanes = 16; break;
		default: Lanes = 1; break;
		}
		FullFirst = (Lanes > 1 && Cells*4 <= BandCells*Lanes*3);
	}
	if (FullFirst)
	{
		const float Score = ViterbiFast(A, LA, B, LB, AP, Path);
		if (PathInBand(Path.Start, LA, LB, DiagLo, DiagHi))
			return Score;
	}
	return ViterbiFastBand(A, LA, B, LB, DiagLo, DiagHi, AP, Path);
}
