// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "align/mapletters.h"
#include "runtime/cpufeatures.h"

unsigned CodeKnownLetters64(const byte *, unsigned, const byte *, unsigned, byte *)
{
	NoX86Kernel("CodeKnownLetters64");
}
