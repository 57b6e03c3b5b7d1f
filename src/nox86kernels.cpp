// Stands in for the x86 vector kernels of every folder where the build leaves them out
// (any processor other than x86-64). The dispatchers take a kernel only when
// GetCpuFeatures reports its instruction set (or, for SSE2, VEXOR_X86_KERNELS is 1),
// which never happens here, so none of these is ever reached: they exist so that the
// dispatchers read the same on every processor.

#include "align/dp/dpwork.h"
#include "align/hsp/hitbound.h"
#include "align/hsp/hspfinder.h"
#include "align/hsp/ungappedfast.h"
#include "align/hsp/wordbits.h"
#include "align/identity/idkernels.h"
#include "align/identity/idscoreboundvec.h"
#include "align/mapletters.h"
#include "align/xdrop/xdrop.h"
#include "runtime/myutils.h"
#include "search/derep/derep.h"
#include "search/derep/derephash.h"
#include "search/out/hitout.h"
#include "seq/fastaparse.h"
#include "seq/qualscan.h"

// Ends the run through Die with the kernel's name in the message. Being noreturn, it lets each
// stub that returns a value end without a return statement, since control never comes back from
// it.
[[noreturn]] static void NoKernel(const char *Name)
{
	Die("%s called on a processor without the x86 vector kernels", Name);
}

// Parameters stay unnamed because no stub reads them. The signature must match the declaration in
// the included header exactly: one that differs would only add an overload, and the declared
// kernel would stay undefined when the dispatcher's call is linked.
float ViterbiWaveSSE2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  char &)
{
	NoKernel("ViterbiWaveSSE2");
}

float ViterbiWaveAVX2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  char &)
{
	NoKernel("ViterbiWaveAVX2");
}

float ViterbiWaveAVX512(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  char &)
{
	NoKernel("ViterbiWaveAVX512");
}

// The banded forms take two more unsigned arguments than the full-wave ones; as everywhere here,
// the types and their order are copied from the declaration, not chosen.
float ViterbiWaveBandSSE2(const byte *, unsigned, const byte *, unsigned, unsigned, unsigned,
  const AlnParams &, char &)
{
	NoKernel("ViterbiWaveBandSSE2");
}

float ViterbiWaveBandAVX2(const byte *, unsigned, const byte *, unsigned, unsigned, unsigned,
  const AlnParams &, char &)
{
	NoKernel("ViterbiWaveBandAVX2");
}

float ViterbiWaveBandAVX512(const byte *, unsigned, const byte *, unsigned, unsigned,
  unsigned, const AlnParams &, char &)
{
	NoKernel("ViterbiWaveBandAVX512");
}

float ViterbiBandRowsAVX512(const byte *, unsigned, const byte *, unsigned, unsigned,
  unsigned, const AlnParams &, PathData &)
{
	NoKernel("ViterbiBandRowsAVX512");
}

float SWWaveSSE2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  unsigned &, unsigned &)
{
	NoKernel("SWWaveSSE2");
}

float SWWaveAVX2(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  unsigned &, unsigned &)
{
	NoKernel("SWWaveAVX2");
}

float SWWaveAVX512(const byte *, unsigned, const byte *, unsigned, const AlnParams &,
  unsigned &, unsigned &)
{
	NoKernel("SWWaveAVX512");
}

// GetBoundFailsAVX512 and its Bytes form have the same parameter list and differ only in name, so
// each needs its own definition.
void GetBoundFailsAVX512(const HitBoundPair &, const uint32_t *, const uint32_t *, unsigned,
  uint64_t *)
{
	NoKernel("GetBoundFailsAVX512");
}

void GetBoundFailsAVX512Bytes(const HitBoundPair &, const uint32_t *, const uint32_t *,
  unsigned, uint64_t *)
{
	NoKernel("GetBoundFailsAVX512Bytes");
}

unsigned CodeKnownLetters64(const byte *, unsigned, const byte *, unsigned, byte *)
{
	NoKernel("CodeKnownLetters64");
}

void WordBitsAVX512(const WordBitsIn &, unsigned, unsigned, unsigned *, uint64_t *)
{
	NoKernel("WordBitsAVX512");
}

// XDropFwdAVX2 takes a bool that the W16 and W32 forms lack, so the three are not interchangeable;
// a change to any kernel's parameter list needs the same change in its stub here.
bool XDropFwdAVX2(XDPMem &, const byte *, unsigned, const byte *, unsigned, float *const *,
  float, float, float, bool, float &, unsigned &, unsigned &, PathData &)
{
	NoKernel("XDropFwdAVX2");
}

bool XDropFwdAVX2W16(XDPMem &, const byte *, unsigned, const byte *, unsigned,
  float *const *, float, float, float, float &, unsigned &, unsigned &, PathData &)
{
	NoKernel("XDropFwdAVX2W16");
}

bool XDropFwdAVX512W32(XDPMem &, const byte *, unsigned, const byte *, unsigned,
  float *const *, float, float, float, float &, unsigned &, unsigned &, PathData &)
{
	NoKernel("XDropFwdAVX512W32");
}

size_t FastaLetterRunSse2(const byte *, size_t)
{
	NoKernel("FastaLetterRunSse2");
}

size_t FastaLetterRunAvx2(const byte *, size_t)
{
	NoKernel("FastaLetterRunAvx2");
}

// The array parameter adjusts to a pointer to const pointers, so its written bound of 4 is not
// part of the type that must match.
uint64_t DerepDotAvx2(const byte *, unsigned, const int16_t *const [4])
{
	NoKernel("DerepDotAvx2");
}

bool DerepPackAvx2(const byte *, unsigned, byte *, bool &, bool &)
{
	NoKernel("DerepPackAvx2");
}

int IdScoreBoundDiagMaxAVX2(const int16_t *, const int16_t *, unsigned, unsigned,
  const IdScoreBoundSetup &, const int64_t *, int16_t *)
{
	NoKernel("IdScoreBoundDiagMaxAVX2");
}
void ReverseCopy_sse2(const byte *, unsigned, byte *)
{
	NoKernel("ReverseCopy_sse2");
}

uint64_t NonZeroMask64_sse2(const byte *)
{
	NoKernel("NonZeroMask64_sse2");
}

// Members of IntScores and EqWalk are defined here as well, so those classes must declare these
// members in the builds that compile this file too.
bool IntScores::MapLetters_sse2(const byte *, unsigned, byte *, byte *, unsigned &)
{
	NoKernel("MapLetters_sse2");
}

void EqWalk::FindIrregular_sse2(const byte *, unsigned, const bool *, unsigned,
  std::vector<unsigned> &)
{
	NoKernel("FindIrregular_sse2");
}

void CountPathLetters_sse2(const char *, size_t, uint64_t &, uint64_t &, uint64_t &)
{
	NoKernel("CountPathLetters_sse2");
}

void GetByteRange_sse2(const byte *, size_t, byte &, byte &)
{
	NoKernel("GetByteRange_sse2");
}

uint64_t SumBytes_sse2(const byte *, size_t)
{
	NoKernel("SumBytes_sse2");
}

void CountMRunNucleo_sse2(const unsigned char *, const unsigned char *, size_t,
  PathColCounts &)
{
	NoKernel("CountMRunNucleo_sse2");
}

size_t MRunEnd_sse2(const char *, size_t, size_t)
{
	NoKernel("MRunEnd_sse2");
}

// Here the parameter is a pointer to arrays, which is not adjusted: the bounds 2 and 16 are part
// of its type and must agree with the declaration.
uint64_t ClassBits64_sse2(const unsigned char *, unsigned, const unsigned char (*)[2][16],
  unsigned, uint64_t *)
{
	NoKernel("ClassBits64_sse2");
}

// The same pointer-to-array rule holds here, with an inner bound of 2.
unsigned ClassLettersAVX512(const unsigned char *, unsigned, const unsigned char (*)[2],
  unsigned, unsigned char, unsigned char *)
{
	NoKernel("ClassLettersAVX512");
}

void WindowMasksAVX512(const unsigned char *, const unsigned char *, unsigned, unsigned,
  int64_t, uint64_t *)
{
	NoKernel("WindowMasksAVX512");
}
