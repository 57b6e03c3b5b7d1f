// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "align/xdrop/xdrop.h"
#include "runtime/cpufeatures.h"

bool XDropFwdAVX2(XDPMem &, const byte *, unsigned, const byte *, unsigned, float *const *,
  float, float, float, bool, float &, unsigned &, unsigned &, PathData &)
{
	NoX86Kernel("XDropFwdAVX2");
}

bool XDropFwdAVX2W16(XDPMem &, const byte *, unsigned, const byte *, unsigned,
  float *const *, float, float, float, float &, unsigned &, unsigned &, PathData &)
{
	NoX86Kernel("XDropFwdAVX2W16");
}

bool XDropFwdAVX512W32(XDPMem &, const byte *, unsigned, const byte *, unsigned,
  float *const *, float, float, float, float &, unsigned &, unsigned &, PathData &)
{
	NoX86Kernel("XDropFwdAVX512W32");
}

void ReverseCopy_sse2(const byte *, unsigned, byte *)
{
	NoX86Kernel("ReverseCopy_sse2");
}
