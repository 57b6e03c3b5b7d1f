/*
 * Extends an alignment backward from the ends of A and B by reversing both sequences, running the
 * forward X-drop extension on the reversed copies, and then reversing the path string so it reads
 * in the original direction. XDropBwdMem reuses the caller's XDPMem buffers, while XDropBwd
 * allocates its own copies and keeps a private static XDPMem. Leni and Lenj count letters back
 * from the ends of A and B.
 */
#include <climits>
#include <cstdint>
#include <cstring>

#include "align/xdrop/xdrop.h"
#include "runtime/myutils.h"

// To[i] takes From[L - 1 - i], so "abc" with L = 3 becomes "cba"; From and To must not overlap.
void ReverseCopyPlain(const byte *From, unsigned L, byte *To)
{
	for (unsigned i = 0; i < L; ++i)
		To[i] = From[L - 1 - i];
}

namespace
{

// A backward window reaches far past where most extensions stop, so the copy is
// worth 16 letters a step; every x86-64 processor has SSE2.
void ReverseCopy(const byte *From, unsigned L, byte *To)
{
	if (VEXOR_X86_KERNELS)
		ReverseCopy_sse2(From, L, To);
	else
		ReverseCopyPlain(From, L, To);
}

void ReversePath(PathData &PD)
{
	asserta(PD.Start != 0);
	char *Lo = PD.Start;
	char *Hi = PD.Start + strlen(PD.Start);
	// Swaps the ends inward; "MMD" gives "DMM" after one swap, and paths of length 0 or 1 are left
	// unchanged.
	while (Lo + 1 < Hi)
	{
		--Hi;
		const char c = *Lo;
		*Lo = *Hi;
		*Hi = c;
		++Lo;
	}
}

} // namespace

float XDropBwdMem(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	asserta(LA > 0);
	asserta(LB > 0);
	Mem.Alloc(LA, LB);
	ReverseCopy(A, LA, Mem.RevA);
	ReverseCopy(B, LB, Mem.RevB);
	const float Score = XDropFwdFast(Mem, Mem.RevA, LA, Mem.RevB, LB, AP, X, Leni, Lenj, PD);
	if (Score > 0)
		ReversePath(PD);
	return Score;
}

float XDropBwd(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD, bool Fast)
{
	asserta(LA > 0);
	asserta(LB > 0);
	// Private memory and buffers: the reference path shares nothing with the engines
	// it checks.
	static XDPMem s_Mem;
	byte *RevA = myalloc<byte>(size_t(LA) + 128, ALLOC_xdropbwd);
	byte *RevB = myalloc<byte>(size_t(LB) + 128, ALLOC_xdropbwd);
	ReverseCopyPlain(A, LA, RevA);
	ReverseCopyPlain(B, LB, RevB);
	const float Score = Fast ?
	  XDropFwdFast(s_Mem, RevA, LA, RevB, LB, AP, X, Leni, Lenj, PD) :
	  XDropFwdSimple(RevA, LA, RevB, LB, AP, X, Leni, Lenj, PD);
	// ReversePath asserts on a null Start, so a missing or one-letter path is skipped here.
	if (Score > 0 && PD.Start != 0 && strlen(PD.Start) >= 2)
		ReversePath(PD);
	myfree(RevA);
	myfree(RevB);
	return Score;
}

float XDropBwdFast(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	return XDropBwd(A, LA, B, LB, AP, X, Leni, Lenj, PD, true);
}

float XDropBwdSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD)
{
	return XDropBwd(A, LA, B, LB, AP, X, Leni, Lenj, PD, false);
}
