#include "align/path.h"

#include <cstdint>

#include "runtime/myutils.h"

// The parameters carry the members' names so that a failed check reads in the box's
// own terms.
void DiagBox::Init(unsigned LA, unsigned LB, unsigned DiagLo, unsigned DiagHi)
{
	asserta(DiagLo <= DiagHi);
	asserta(DiagLo >= 1);
	// Summed in 64 bits so that an empty matrix (LA + LB = 0) cannot wrap to a huge
	// last diagonal and slip through.
	if (uint64_t(DiagHi) + 1 > uint64_t(LA) + LB)
		myassertfail("DiagHi <= LA + LB - 1", __FILE__, __LINE__);

	this->LA = LA;
	this->LB = LB;
	this->DiagLo = DiagLo;
	this->DiagHi = DiagHi;
	GetDiagEnds(LA, LB, DiagLo, dlo_mini, dlo_minj, dlo_maxi, dlo_maxj);
	GetDiagEnds(LA, LB, DiagHi, dhi_mini, dhi_minj, dhi_maxi, dhi_maxj);
}
