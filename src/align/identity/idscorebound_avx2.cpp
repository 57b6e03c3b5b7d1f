// The 16-lane AVX2 form of the score bound's pass, chosen at run time only on
// processors that have AVX2.

#include "align/identity/idscoreboundvec.h"

__attribute__((target("avx2")))
int IdScoreBoundDiagMaxAVX2(const int16_t *Xc, const int16_t *Yr, unsigned LX, unsigned LY,
  const IdScoreBoundSetup &S, const int64_t *RowNeed, int16_t *Buf)
{
	return idscore::DiagMax<idscore::V16>(Xc, Yr, LX, LY, S, RowNeed, Buf);
}
