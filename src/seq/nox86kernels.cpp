// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "seq/fastaparse.h"
#include "seq/qualscan.h"
#include "runtime/cpufeatures.h"

size_t FastaLetterRunSse2(const byte *, size_t)
{
	NoX86Kernel("FastaLetterRunSse2");
}

size_t FastaLetterRunAvx2(const byte *, size_t)
{
	NoX86Kernel("FastaLetterRunAvx2");
}

void GetByteRange_sse2(const byte *, size_t, byte &, byte &)
{
	NoX86Kernel("GetByteRange_sse2");
}

uint64_t SumBytes_sse2(const byte *, size_t)
{
	NoX86Kernel("SumBytes_sse2");
}
