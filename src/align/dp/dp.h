#pragma once

// Dynamic-programming aligners: the global engines (ViterbiFast over the whole matrix,
// ViterbiFastBand inside a band of diagonals), the local engines (SWFast, SWUngapped)
// and the plain reference engines they are checked against (ViterbiSimple,
// ViterbiSimpleBand, ViterbiBrute, SWSimple).
//
// Scores are 32-bit floats; every penalty is a negative number added to the score.
// A is the query side (rows, index i), B the target side (columns, index j).
//
// Which penalty a gap column pays (global engines). A D column (A letter against a
// gap) pays the B family of AlnParams, an I column (B letter against a gap) the A
// family; a gap of n columns pays its open once and its extension n-1 times:
//   D before any letter of B: OpenBL/ExtBL   I before any letter of A: OpenAL/ExtAL
//   D after the last of B:    OpenBR/ExtBR   I after the last of A:    OpenAR/ExtAR
//   D elsewhere:              OpenB/ExtB     I elsewhere:              OpenA/ExtA
// The local engines pay LocalOpen/LocalExt for every gap. M columns score
// AP.SubstMx[A letter][B letter] by raw bytes. A gap opens only from an M column or
// from the start, so no engine puts a D next to an I.
//
// Tie-breaking, the same in every engine and every vector form: the M predecessor is
// D when D > Mdiag, else Mdiag, then I when I is strictly greater than that (M over D
// over I); a gap state prefers opening to extending on equal scores, except the
// right-end I state along the bottom row, which prefers extending. The end state is
// chosen the same way as the M predecessor. The local engines replace a predecessor
// of at most 0 by a fresh start, also on a tie with 0.
//
// An empty side is accepted: the path is all I (or all D) paying the left-end
// penalties of that family, and the score is their sum; both sides empty give the
// empty path and score 0. The local engines return 0 for an empty side.

#include <cstdint>

#include "align/alnparams.h"
#include "align/path.h"
#include "seq/alpha.h"
#include "seq/mx.h"

struct HSP;
struct SeqData;

// Unreachable states hold this; it stays far below any reachable score even when
// every column pays the forbidden-gap penalty (-9e9), so a path through a forbidden
// gap still beats an impossible one.
const float MINUS_INFINITY = -1e30f;

// The full-matrix engines refuse more cells than this (LA x LB taken in 64 bits).
const uint64_t DP_MAX_CELLS = 100000000;

// The traceback byte of cell (i, j), where A[i] meets B[j]:
//   bits 0-1: predecessor of the M state ending with A[i] against B[j]: 0 M, 1 D, 2 I;
//   bit 2: the D state ending with A[i] after B[0..j-1] was opened from M (clear:
//          extended from D);
//   bit 3: the I state ending with B[j] after A[0..i-1] was opened from M;
//   bit 4: local engines only: the M state starts the alignment.
// The global engines keep one extra column and row: byte (i, LB) holds only bit 2 (the
// right-end D state after all of B), byte (LA, j) only bit 3 (the right-end I state).
const unsigned char TB_PRED_MASK = 3;
const unsigned char TB_PRED_D = 1;
const unsigned char TB_PRED_I = 2;
const unsigned char TB_OPEN_D = 4;
const unsigned char TB_OPEN_I = 8;
const unsigned char TB_START = 16;

// Program-wide work area of ViterbiFast and SWFast (and of the X-drop engines, which
// give the bits their own meaning): the traceback matrix "TBBit" and two float work
// rows (the M row and the D row) with one usable slot in front of index 0. One thread
// at a time; it only grows.
extern Mx<unsigned char> g_TBBit;
extern float *g_DPRowM;
extern float *g_DPRowD;
extern unsigned g_DPRowCapacity;
void AllocTBBit(unsigned LA, unsigned LB);

// Ends the run with "<Engine>, too long LA=%u, LB=%u" above DP_MAX_CELLS.
void CheckDPCells(const char *Engine, unsigned LA, unsigned LB);

// Which form of the vectorised engines runs. Auto picks the widest the processor has
// (AVX-512, AVX2, SSE2) and the plain scalar engine for shapes where the vector form
// does not pay; the others force one form (for tests and benchmarks). Every form
// gives the same paths and scores, bit for bit.
enum DPKernel
{
	DPK_Auto,
	DPK_Scalar,
	DPK_SSE2,
	DPK_AVX2,
	DPK_AVX512,
};
void SetDPKernel(DPKernel K);
DPKernel GetDPKernel();
bool DPKernelSupported(DPKernel K);
const char *DPKernelName(DPKernel K);

// ---- Global alignment ----

float ViterbiFast(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path);

// Band radius form: diagonals m - Band (at least 1) to max + Band (at most LA+LB-1),
// m and max the shorter and longer length, computed without wrap.
float ViterbiFastBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned Band, const AlnParams &AP, PathData &Path);

// Only the cells whose diagonal LA - i + j lies in [DiagLo, DiagHi]; the band must hold
// cells (0, 0) and (LA-1, LB-1). Stores only the band's traceback bytes.
float ViterbiFastBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path);

// The vector form of the diagonal-range ViterbiFastBand: the same path and score, bit
// for bit. Its traceback store takes LA x LB bytes like ViterbiFast's, of which it
// writes only the band's; above DP_MAX_CELLS, or where the vector form does not pay
// (ChooseDPKernel), it runs ViterbiFastBand.
float ViterbiWaveBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path);

// The path ending at (LA, LB) in State (M, D or I), from g_TBBit.
void TraceBackBit(unsigned LA, unsigned LB, char State, PathData &Path);

// Global score of a given path; equals the engine's score for every path an engine
// produces.
float ScorePath(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, const char *Path);

// Reference engines: full (LA+1) x (LB+1) score and letter-traceback matrices.
float ViterbiSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, PathData &Path);
float ViterbiSimpleBand(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned DiagLo, unsigned DiagHi, PathData &Path);
// Every path scored by ScorePath; the first strictly best wins. DiagLo = UINT_MAX
// admits every path, else only paths whose M columns lie in [DiagLo, DiagHi].
float ViterbiBrute(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned DiagLo, unsigned DiagHi, const AlnParams &AP, PathData &Path);

void GetSimpleMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I);
void GetSimpleBandMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I);
void GetBruteMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I);

// ---- Local alignment ----

// Best local alignment with the local gap pair; 0 when there is none (then Leni and
// Lenj are 0 and the path buffer is untouched).
float SWFast(const byte *A, unsigned LA, const byte *B, unsigned LB, const AlnParams &AP,
  unsigned &Loi, unsigned &Loj, unsigned &Leni, unsigned &Lenj, PathData &Path);
void SWFastAP(const SeqData &A, const SeqData &B, const AlnParams &AP, HSP &HSP,
  PathData &Path);
void TraceBackBitSW(unsigned LA, unsigned LB, unsigned Besti, unsigned Bestj,
  unsigned &Leni, unsigned &Lenj, PathData &Path);

// Score only, one interleaved M/D row of its own.
float SWFastNTB(const byte *A, unsigned LA, const byte *B, unsigned LB, const AlnParams &AP);
void AllocSWFastNTB(unsigned LB);

// Reference: full matrices, scored with the program-wide matrix g_SubstMx.
float SWSimple(const byte *A, unsigned LA, const byte *B, unsigned LB, const AlnParams &AP,
  unsigned &Loi, unsigned &Loj, unsigned &Leni, unsigned &Lenj, PathData &Path);
void SWSimpleSD(const SeqData &A, const SeqData &B, const AlnParams &AP, HSP &HSP,
  PathData &Path);
void GetSWSimpleMxs(Mx<float> **M, Mx<float> **D, Mx<float> **I);

// Best ungapped segment over all diagonals; 0 when none is positive (outputs then left
// as they were). The start of the running segment is carried forward, so the segment
// returned is exactly the one whose sum is the score.
float SWUngapped(const byte *A, unsigned LA, const byte *B, unsigned LB, float **SubstMx,
  unsigned &Loi, unsigned &Loj, unsigned &Len);
unsigned SWUngappedSD(const SeqData &A, const SeqData &B, const AlnParams &AP, HSP &HSP);
// Reference form that finds the start by re-summing the diagonal backwards until the
// sum comes within 0.001 of the best; agrees with SWUngapped on integer scores.
float SWUngappedResum(const byte *A, unsigned LA, const byte *B, unsigned LB,
  float **SubstMx, unsigned &Loi, unsigned &Loj, unsigned &Len);
