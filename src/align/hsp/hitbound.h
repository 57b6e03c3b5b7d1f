#pragma once

// The chance-hit bound of the one-hit scan for many word hits at once. Most word hits
// of a nucleotide pair are chance ones whose extension surely falls short of the
// minimum score, which the 32 columns on each side of the word tell without walking
// them (FailsByBound, the plain form for one hit). The scan lists its hits (a, p) first
// and has the bound decide them all in one pass: in vector code 16 hits at a time where
// the processor has AVX-512 (F, BW and VL), 64 at a time in byte lanes where it has
// VBMI too and the pair's sums fit a byte, else hit by hit with FailsByBound. The
// decision is a pure function of the hit, so it may be made for hits the scan later
// skips; the scan then walks the hits in order as before.

#include "align/hsp/ungappedfast.h"
#include "seq/alpha.h"

#include <cstdint>
#include <vector>

// True when the extension of the hit at (a, p) surely ends below MinScore, seen from
// the EQ_BOUND_COLS columns on each side of the word without walking them (see
// EqWalk::RiseBound) and WordMax, a bound on the word's own columns; false when that
// cannot be told so. PadA and PadB are A and B with EQ_BOUND_COLS bytes of any kind
// before and after them; the columns past a sequence's end are read as mismatches.
// AllClean: W.AllClean() of the pair (when false, the hit's columns within reach must
// be clean for the bound to answer). MinInt: the least whole number not below the
// minimum score. a + k <= LA and p + k <= LB.
bool FailsByBound(const EqWalk &W, bool AllClean, const byte *PadA, unsigned LA,
  const byte *PadB, unsigned LB, unsigned a, unsigned p, unsigned k, int WordMax,
  int MinInt);

// The figures of one pair (of one scan) that the bound of many hits needs.
struct HitBoundPair
{
	const EqWalk *W = nullptr;
	const byte *PadA = nullptr;
	const byte *PadB = nullptr;
	unsigned LA = 0;
	unsigned LB = 0;
	unsigned k = 0;
	int WordMax = 0;
	int MinInt = 0;
	int Drop = 0;
	// Per match mask of 4 columns (bit 0 the first in the rightward walk): their sum,
	// the highest sum of their first n (n = 0 .. 4), and that highest sum with the
	// columns taken from bit 3 down (the leftward walk).
	alignas(64) int32_t NibSum[16] = {};
	alignas(64) int32_t NibMax[16] = {};
	alignas(64) int32_t NibMaxRev[16] = {};
	// Bytes: every sum and bound of the 32 columns on each side, their difference and
	// the two sides' bounds added fit a signed byte, which holds when, with Hi the
	// largest and Lo the least of Match, Mismatch and 0, 32*(Hi - Lo) <= 127 and
	// 64*Hi <= 127. The same tables in bytes then (the 16 entries four times over, so
	// that a byte permute reads them with any bits above the low 4), and the drop limit
	// and MinInt - WordMax clamped to a byte (which changes no answer: the differences
	// lie in -127 .. 127 and the added bounds in 0 .. 64).
	bool Bytes = false;
	alignas(64) int8_t NibSum8[64] = {};
	alignas(64) int8_t NibMax8[64] = {};
	alignas(64) int8_t NibMaxRev8[64] = {};
	int8_t Drop8 = 0;
	int8_t Short8 = 0;
	// For a pair that is not all clean: A and B as marks (0xff at an irregular letter,
	// 0 elsewhere and in EQ_BOUND_COLS bytes on each side); null for a clean pair.
	const byte *MarksA = nullptr;
	const byte *MarksB = nullptr;

	// W must be set for the pair (EqWalk::SetPair succeeded); PadA and PadB as for
	// FailsByBound.
	void Set(const EqWalk &Walk, const byte *PA, unsigned A_L, const byte *PB, unsigned B_L,
	  unsigned WordLength, int WordMaxScore, int MinIntScore);

private:
	std::vector<byte> m_MarksA, m_MarksB;
};

// This thread's figures (their marks' memory kept from pair to pair).
HitBoundPair &GetHitBoundPair();

// Bit i % 64 of Fails[i / 64] set, for the hits i = 0 .. n - 1 at (HitA[i], HitP[i]),
// when FailsByBound (with the pair's W.AllClean()) says the hit fails; clear for the
// others and for hits whose word does not fit in A (HitA[i] + k > LA). Fails holds
// (n + 63)/64 words, all written. HitP[i] + k <= LB.
void GetBoundFails(const HitBoundPair &HB, const uint32_t *HitA, const uint32_t *HitP,
  unsigned n, uint64_t *Fails);

// The same hit by hit with FailsByBound; in AVX-512 code 16 hits at a time in 32-bit
// lanes (only on a processor with AVX-512 F, BW and VL: GetCpuFeatures().AVX512); and
// 64 hits at a time in byte lanes (only for a pair with HB.Bytes, on a processor with
// AVX-512 F, BW, VL and VBMI: GetCpuFeatures().AVX512VBMI).
void GetBoundFailsPlain(const HitBoundPair &HB, const uint32_t *HitA, const uint32_t *HitP,
  unsigned n, uint64_t *Fails);
void GetBoundFailsAVX512(const HitBoundPair &HB, const uint32_t *HitA, const uint32_t *HitP,
  unsigned n, uint64_t *Fails);
void GetBoundFailsAVX512Bytes(const HitBoundPair &HB, const uint32_t *HitA,
  const uint32_t *HitP, unsigned n, uint64_t *Fails);

// The form GetBoundFails takes for the pair on this processor.
enum class BoundForm { Plain, AVX512, AVX512Bytes };
BoundForm GetBoundForm(const HitBoundPair &HB);
