/*
 * Ends the run with an error whenever KTax is called.
 */
#include "runtime/myutils.h"

void KTax()
{
	Die("KTax not implemented");
}
