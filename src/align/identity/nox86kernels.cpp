// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "align/identity/idkernels.h"
#include "align/identity/idscoreboundvec.h"
#include "runtime/cpufeatures.h"

// Each stub has its kernel's exact signature, so callers link unchanged on builds without the x86
// kernels. None of the parameters is used, and the only argument passed on is the kernel's name.
int IdScoreBoundDiagMaxAVX2(const int16_t *, const int16_t *, unsigned, unsigned,
  const IdScoreBoundSetup &, const int64_t *, int16_t *)
{
	NoX86Kernel("IdScoreBoundDiagMaxAVX2");
}

void CountMRunNucleo_sse2(const unsigned char *, const unsigned char *, size_t,
  PathColCounts &)
{
	NoX86Kernel("CountMRunNucleo_sse2");
}

// Unlike the other kernels here, MRunEnd_sse2 takes plain char letters and not unsigned char.
size_t MRunEnd_sse2(const char *, size_t, size_t)
{
	NoX86Kernel("MRunEnd_sse2");
}

uint64_t ClassBits64_sse2(const unsigned char *, unsigned, const unsigned char (*)[2][16],
  unsigned, uint64_t *)
{
	NoX86Kernel("ClassBits64_sse2");
}

unsigned ClassLettersAVX512(const unsigned char *, unsigned, const unsigned char (*)[2],
  unsigned, unsigned char, unsigned char *)
{
	NoX86Kernel("ClassLettersAVX512");
}

void WindowMasksAVX512(const unsigned char *, const unsigned char *, unsigned, unsigned,
  int64_t, uint64_t *)
{
	NoX86Kernel("WindowMasksAVX512");
}
