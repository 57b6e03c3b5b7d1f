#pragma once

// The x86 kernels of the identity's column counts (identity.cpp) and of its common
// subsequence (idlcs.cpp), each with the plain loop that is its reference; the callers
// choose by VEXOR_X86_KERNELS (SSE2, which every x86-64 processor has) or by
// GetCpuFeatures (AVX-512).

#include "align/identity/identity.h"

#include <cstddef>
#include <cstdint>

// The identities and wildcards of a run of n M columns (A and B n letters each), added
// to C.Ids and C.Wilds. The SSE2 form is for nucleotides: it settles sixteen pairs at
// once when all are upper-case A, C, G or T, and the others a pair at a time.
void CountMRunPlain(const unsigned char *A, const unsigned char *B, size_t n, bool Nucleo,
  PathColCounts &C);
void CountMRunNucleo_sse2(const unsigned char *A, const unsigned char *B, size_t n,
  PathColCounts &C);

// The first column from Col on, below Hi, that is not M; Hi when there is none.
size_t MRunEndPlain(const char *Path, size_t Col, size_t Hi);
size_t MRunEnd_sse2(const char *Path, size_t Col, size_t Hi);

// The bits of the letters of S (Len of them, at most 64; bit i for letter i) that are
// one of the two bytes of any of ClassCount classes, each byte there sixteen times
// (Splat[c][0] and Splat[c][1]); with Acc not null, also ORs each class's bits into
// Acc[c].
uint64_t ClassBits64_sse2(const unsigned char *S, unsigned Len,
  const unsigned char (*Splat)[2][16], unsigned ClassCount, uint64_t *Acc);

// How many letters of S are one of the two bytes of a class (Bytes[c]); with Out not
// null, also each letter's class there, or NoClass.
unsigned ClassLettersAVX512(const unsigned char *S, unsigned L,
  const unsigned char (*Bytes)[2], unsigned ClassCount, unsigned char NoClass,
  unsigned char *Out);

// For rows J0 to J1 - 1, the 64 bytes of ClassA from 64 - DiagHi + j that equal
// ClassB[j], as bits, into Masks from 0.
void WindowMasksAVX512(const unsigned char *ClassA, const unsigned char *ClassB,
  unsigned J0, unsigned J1, int64_t DiagHi, uint64_t *Masks);

// For the tests: the letter-class passes of idlcs.cpp in the vector form the processor
// allows (SSE2 for the bits, AVX-512 for the codes; the plain form where it has none)
// or in the plain form. Acc has a word for each class (IdLetterClassCount).
enum class IdClassForm { Plain, Vector };
unsigned IdLetterClassCount(bool Nucleo);
uint64_t IdClassBits64(IdClassForm Form, const unsigned char *S, unsigned Len, bool Nucleo,
  uint64_t *Acc);
unsigned IdClassCodes(IdClassForm Form, const unsigned char *S, unsigned L, bool Nucleo,
  unsigned char NoClass, unsigned char *Out);
