#pragma once

#include <cstdint>

// The longest common subsequence of two sequences under the identity's notion of equal
// letters: two letters are equal when both count in the identity definitions
// (IsIdentityLetter) and they are the same letter without regard to case; a wildcard
// letter equals nothing. Every alignment of the two has at most this many identical
// columns, since its identical columns, read in order, are such a common subsequence.
//
// The banded forms pair letter i of A (from 0) with letter j of B only on the diagonals
// DiagLo <= j - i <= DiagHi: an alignment whose M columns all lie there has at most
// that many identical columns.
//
// IdLCS is the bit-parallel engine (one bit per letter of A, a word step per 64 letters
// of A within the band for each letter of B); IdLCSPlain the plain quadratic reference
// it must agree with. Both keep their work space per thread.

unsigned IdLCS(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo);
unsigned IdLCS(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo, int64_t DiagLo, int64_t DiagHi);
// The same, except that it may stop as soon as the subsequence is sure to stay below
// Need, returning then a number below Need that is at least the subsequence's length.
unsigned IdLCS(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need);
unsigned IdLCSPlain(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi);

// True when a common subsequence of at least Need pairs on the diagonals DiagLo to
// DiagHi is found greedily (each letter of the shorter side paired with the first
// equal letter of the longer side that is free and on the band, or left out), so that
// IdLCS is at least Need; false says nothing. It costs a pass over the longer side's
// letter classes and a step a letter of the shorter side, and it gives up as soon as
// more letters are left out than Need can spare.
bool IdGreedySubseqReaches(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need);
// The same walk comparing letter by letter, the reference the fast form must agree with.
bool IdGreedySubseqReachesPlain(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need);

// How many letters of S count in the identity definitions (IsIdentityLetter), sixteen
// at a time where the processor has the vectors.
unsigned CountIdentityLetters(const unsigned char *S, unsigned L, bool Nucleo);

// Bounds on the offset j - i of every point (i letters of A and j of B before it) that
// an alignment with at least Need identical columns, all on the diagonals DiagLo to
// DiagHi, passes through: false when there is no such alignment, else OffLo <= j - i
// <= OffHi for all of them. Costs two passes of the engine over the band.
bool IdLCSReachOffsets(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi, unsigned Need, int64_t &OffLo,
  int64_t &OffHi);

// The engines behind IdLCS and IdLCSReachOffsets, which choose for themselves (Auto):
// Words steps a word per 64 letters of A within each row's band; Window, for a band of
// at most 64 diagonals, one word sliding along A a letter a row (a band it cannot take
// goes to Words), its rows' letter bits made by a 64-byte compare where the processor
// has AVX-512, else as WindowPortable makes them. Every engine gives the same results;
// the tests hold them to it.
enum class IdLCSEngine { Auto, Words, Window, WindowPortable };
unsigned IdLCSWith(IdLCSEngine Engine, const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi,
  unsigned Need);
bool IdLCSReachOffsetsWith(IdLCSEngine Engine, const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, int64_t DiagLo, int64_t DiagHi,
  unsigned Need, int64_t &OffLo, int64_t &OffHi);
