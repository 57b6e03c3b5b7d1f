/*
 * Returns an ungapped HSP's length after checking that it is the same in A and in B.
 */
#include "align/highscorepair.h"

#include "runtime/myutils.h"

unsigned HSP::GetLength() const
{
	if (Leni != Lenj)
		Die("HSP::GetLength(): Leni %u, Lenj %u, Loi %u, Loj %u, Score %.1f", Leni, Lenj, Loi,
		  Loj, Score);
	return Leni;
}
