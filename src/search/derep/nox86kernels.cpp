// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "search/derep/derep.h"
#include "search/derep/derephash.h"
#include "runtime/cpufeatures.h"

uint64_t DerepDotAvx2(const byte *, unsigned, const int16_t *const [4])
{
	NoX86Kernel("DerepDotAvx2");
}

bool DerepPackAvx2(const byte *, unsigned, byte *, bool &, bool &)
{
	NoX86Kernel("DerepPackAvx2");
}
