// Stands in for this folder's x86 vector kernels where the build leaves them out (see
// NoX86Kernel).

#include "align/dp/dpwork.h"
#include "runtime/cpufeatures.h"

// Each stub keeps the signature of its x86 kernel, so callers link the same way. None of its
// parameters are read. It passes only its own name to NoX86Kernel.
float ViterbiWaveSSE2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  char &)
{
	NoX86Kernel("ViterbiWaveSSE2");
}

float ViterbiWaveAVX2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  char &)
{
	NoX86Kernel("ViterbiWaveAVX2");
}

float ViterbiWaveAVX512(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  char &)
{
	NoX86Kernel("ViterbiWaveAVX512");
}

float ViterbiWaveBandSSE2(const byte *, unsigned, const byte *, unsigned, unsigned, unsigned,
  const AlnParams &, char &)
{
	NoX86Kernel("ViterbiWaveBandSSE2");
}

float ViterbiWaveBandAVX2(const byte *, unsigned, const byte *, unsigned, unsigned, unsigned,
  const AlnParams &, char &)
{
	NoX86Kernel("ViterbiWaveBandAVX2");
}

float ViterbiWaveBandAVX512(const byte *, unsigned, const byte *, unsigned, unsigned,
  unsigned, const AlnParams &, char &)
{
	NoX86Kernel("ViterbiWaveBandAVX512");
}

// Unlike the other stubs, this one takes a PathData, matching the row engine that builds the path
// itself.
float ViterbiBandRowsAVX512(const byte *, unsigned, const byte *, unsigned, unsigned,
  unsigned, const AlnParams &, PathData &)
{
	NoX86Kernel("ViterbiBandRowsAVX512");
}

// The three local-engine stubs end with the best-cell references, the same as the SWWave kernels.
float SWWaveSSE2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  unsigned &, unsigned &)
{
	NoX86Kernel("SWWaveSSE2");
}

float SWWaveAVX2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  unsigned &, unsigned &)
{
	NoX86Kernel("SWWaveAVX2");
}

float SWWaveAVX512(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  unsigned &, unsigned &)
{
	NoX86Kernel("SWWaveAVX512");
}
