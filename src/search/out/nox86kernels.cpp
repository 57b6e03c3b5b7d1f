// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "search/out/hitout.h"
#include "runtime/cpufeatures.h"

void CountPathLetters_sse2(const char *, size_t, uint64_t &, uint64_t &, uint64_t &)
{
	NoX86Kernel("CountPathLetters_sse2");
}
