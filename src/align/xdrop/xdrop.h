#pragma once

// X-drop extension: a short ungapped anchor (a run of columns with positive
// substitution scores) grown into a gapped local alignment with the local affine
// penalties (AlnParams::LocalOpen / LocalExt, negative scores). Each direction stops
// when every alignment still under consideration has fallen more than X below the
// best score seen.
//
// The core, XDropFwdFast, extends forwards from a fixed first column A[0]-B[0]; the
// backward direction runs the same core on reversed copies. Paths are strings of M,
// D (A letter against a gap) and I (B letter against a gap). XDropFwdFast runs the
// recurrence below on 32 AVX-512 lanes of 16 bits (XDropFwdAVX512W32) or on 16 AVX2
// lanes of 16 bits (XDropFwdAVX2W16) for nucleotide-like pairs with small scores,
// else on 8 AVX2 lanes (XDropFwdAVX2) where the processor has them and every score
// of the pair is a small whole number, else on the scalar core (in float, or in int
// when the working memory carries a whole-number matrix); every form gives the same
// results bit for bit.
//
// Recurrence of the forward core over cells (i, j), 0 <= i < LA, 0 <= j < LB, with
// S(i, j) = AP.SubstMx[A[i]][B[j]] and minus infinity XDROP_MINUS_INF:
//   M(0, 0) = S(0, 0); no other cell of row 0 or column 0 is an M cell, and
//   D(0, 0) = I(0, 0) = minus infinity;
//   M(i, j) = S(i, j) + max(M, D, I at (i-1, j-1)): predecessor D when D > M
//     strictly, else M, then I when I exceeds that strictly (ties: M, then D);
//   D(i, j) = max(M(i-1, j) + Open, D(i-1, j) + Ext), I(i, j) = max(M(i, j-1) + Open,
//     I(i, j-1) + Ext), a tie going to the opening.
// Every state may follow the fixed column, so a gap may start right after it.
// Best is the highest M value in computation order (rows in order, each from left to
// right); of equal values the first computed wins.
//
// Band. A value v is alive when v > Best - X, Best as it stands right after the cell
// holding v has been computed. Row 0 starts as column 0 alone. Each row i is computed
// over a column range [lo, hi] left to right, and grows at its right end while the I
// value entering column hi + 1 (max(M(i, hi) + Open, I(i, hi) + Ext)) is alive and
// hi + 1 < LB. The range of row i + 1 is the smallest one that holds every column c
// that receives an alive value from row i: c = j + 1 when any of M, D, I at (i, j) is
// alive (diagonal step), c = j when max(M(i, j) + Open, D(i, j) + Ext) is alive (D
// step); columns are capped at LB - 1. Cells outside the computed ranges are minus
// infinity in every state. The extension ends when the next range is empty or after
// row LA - 1. The range of a row never starts left of the previous row's start.
//
// The traceback byte of cell (i, j) uses the bits of dp/dp.h: TB_PRED_MASK (predecessor
// of M), TB_OPEN_D (D(i, j) opened from M(i-1, j)) and TB_OPEN_I (I(i, j) opened
// from M(i, j-1)); every byte of a computed cell is written whole, and only computed
// cells have one (a traceback from a cell of positive score never leaves them).
//
// Penalties that are not negative scores (--lopen 0, --lext 0) make gaps free; this is
// detected once per working memory and parameter pair, and warned once per run; the
// extension then goes on.

#include "align/alnparams.h"
#include "align/highscorepair.h"
#include "align/path.h"
#include "seq/alpha.h"

#include <cstddef>
#include <cstdint>

class PathInfo;

const float XDROP_MINUS_INF = -9e9f;
// Minus infinity of the whole-number form: far below every live value, and far enough
// above INT_MIN that the penalties added to it along a row or column cannot wrap.
const int XDROP_INT_MINUS_INF = -(1 << 30);

// Working memory of the X-drop engines; only grows. All blocks are taken with
// allocation id path_h. One per thread.
struct XDPMem
{
	// Lengths the buffers currently serve.
	unsigned MaxLA = 0;
	unsigned MaxLB = 0;
	// Traceback bytes of the computed cells only, row after row: row i covers
	// columns TBLo[i]..TBHi[i] and starts at TBBuf[TBOff[i]]. Memory follows the
	// band, not LA x LB. TBOff, TBLo and TBHi have MaxLA entries.
	unsigned char *TBBuf = nullptr;
	size_t TBBufBytes = 0;
	size_t *TBOff = nullptr;
	unsigned *TBLo = nullptr;
	unsigned *TBHi = nullptr;
	// Reversed copies of the prefixes for the backward direction.
	byte *RevA = nullptr;
	byte *RevB = nullptr;
	// Score rows of the forward core: M, D and I of the previous row (MaxLB + 3).
	float *RowM = nullptr;
	float *RowD = nullptr;
	float *RowI = nullptr;
	// Score rows of the vector core (whole numbers): M, D and I of the previous and of
	// the current row, VecRowStride entries each, column j at VEC_ROW_PAD + j, so
	// that column -1 and the spare lanes of a row's last block stay inside.
	static const unsigned VEC_ROW_PAD = 16;
	int32_t *VecRows = nullptr;
	size_t VecRowStride = 0;
	// B of the vector core's extension as codes of its distinct letters (MaxLB + 32),
	// and the letter of each code.
	byte *BCodes = nullptr;
	byte CodeLetter[8] = {};
	unsigned CodeCount = 0;
	// Extensions finished by the 8-lane, the 16-lane and the 32-lane vector core (for
	// tests: shows which ran).
	uint64_t VecRuns = 0;
	uint64_t Vec16Runs = 0;
	uint64_t Vec32Runs = 0;
	// The furthest column of B (from the fixed one) that the last XDropFwdFast computed
	// in any row: the letters it read are B[0..ReachB], and it tested no column beyond
	// ReachB + 1 against LB.
	unsigned ReachB = 0;
	// Set: the scalar cores only, to check the vector cores against them.
	bool VectorOff = false;
	// Set: no 16-lane core, to check it against the 8-lane one.
	bool Vec16Off = false;
	// Set: no 32-lane core, to check it against the 16-lane one.
	bool Vec32Off = false;
	// Paths of the two directions of XDropAlignMem and the temporary path of
	// XDropAlignPI, kept here so that an extension allocates nothing once warm.
	PathData BwdPath;
	PathData FwdPath;
	PathData TmpPath;
	// Optional: the substitution matrix of every extension run with this memory, in
	// whole numbers (256 rows of 256), with the largest magnitude of its entries. Its
	// owner sets it only when every entry of the float matrix is that whole number; the
	// extensions then run on int scores where that gives the same results (see
	// XDropFwdFast).
	const int *const *IntRows = nullptr;
	unsigned IntMaxAbs = 0;
	// The local penalties last checked for the free-gap warning.
	bool PenaltiesChecked = false;
	float CheckedOpen = 0;
	float CheckedExt = 0;

	XDPMem() = default;
	XDPMem(const XDPMem &) = delete;
	XDPMem &operator=(const XDPMem &) = delete;
	~XDPMem() { Free(); }

	// Buffers for LA x LB: MaxLA = LA + 128 (reversed A and the row tables replaced)
	// when LA grew, MaxLB = LB + 128 (score rows, vector rows, B's codes and reversed B
	// replaced) when LB grew.
	void Alloc(unsigned LA, unsigned LB);
	// Room for Bytes traceback bytes in all, keeping those already written.
	void AllocTB(size_t Bytes);
	void Free();
	// Warns (once per run) when AP's local penalties are not negative scores; checks
	// again only when they differ from the last pair checked.
	void CheckPenalties(const AlnParams &AP);
};

// The process-wide working memory of XDropAlign (single-threaded roads).
extern XDPMem g_XDPMem;

// Warns "XDropFwdFast(): non-positive penalty open %.1f, ext %.1f" at most once per
// run when -Open <= 0 or -Ext <= 0; returns whether the penalties are positive.
bool CheckLocalPenalties(const AlnParams &AP);

// Forward extension from cell (0, 0). Returns Best; Leni, Lenj are the lengths of the
// alignment from (0, 0) to the best cell inclusive, and PD holds its path. When LA or
// LB is 1: Leni = Lenj = 1, path "M", result S(0, 0) whatever its sign. When Best <= 0:
// no path (PD.Start null), Leni = Lenj = 0, result 0. LA, LB > 0.
float XDropFwdFast(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD);

// The path from (0, 0) to M(i, j) from Mem's traceback bytes, written backwards so
// that it ends at PD.End (PD's buffer must hold i + j + 2 bytes).
void TraceBackBitXDrop(XDPMem &Mem, unsigned i, unsigned j, PathData &PD);

// Backward extension ending at the fixed cell (LA - 1, LB - 1): the forward core on
// reversed copies of A[0..LA) and B[0..LB), the path turned back round when the score
// is positive.
float XDropBwdMem(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD);

// To[i] = From[L - 1 - i] for i < L (the two may not overlap). The plain loop is the
// reference; the SSE2 form (only where VEXOR_X86_KERNELS is 1) reverses 16 letters a
// step and gives the same bytes.
void ReverseCopyPlain(const byte *From, unsigned L, byte *To);
void ReverseCopy_sse2(const byte *From, unsigned L, byte *To);

// Both directions from the anchor (AncLoi, AncLoj, AncLen columns): Out gets the
// rectangle and score of the gapped alignment, PD its path. An anchor of fewer than 2
// columns, or a direction that finds no path, gives Out.Score = 0, Out lengths 0 and no
// path (PD.Start null).
void XDropAlignMem(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  HSP &Out, PathData &PD);

// The number of B columns, counted from the fixed one, that a forward extension over
// LA rows can compute at most: every score of the pair at most MaxScore, the fixed
// column scoring First. A cell (i, j) right of the diagonal lies on a path of at most
// i + 1 scored columns and at least j - i gap columns, each costing at least
// -max(Open, Ext); it is alive only when its value exceeds Best - X, and Best is at
// least First. So no cell beyond the bound is alive, and a computed cell is at most
// one column right of an alive one. UINT_MAX when gaps cost nothing (no bound) or the
// figures are not finite.
unsigned GetXDropReachB(unsigned LA, float MaxScore, float First, float Open, float Ext,
  float X);

// XDropAlignMem with each direction given only the B letters it can reach
// (GetXDropReachB, MaxScore at least every score of a letter of A with a letter of B):
// the same results, with less of a long B to prepare.
void XDropAlignMemReach(XDPMem &Mem, const byte *A, unsigned LA, const byte *B,
  unsigned LB, unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP,
  float X, float MaxScore, HSP &Out, PathData &PD);

// The result of one direction of an extension from an anchor: its score and the
// lengths of its path.
struct XDropSide
{
	float Score = 0;
	unsigned Leni = 0;
	unsigned Lenj = 0;
};

// The score and rectangle of the alignment from the anchor made of the two directions'
// results, as XDropAlignMem gives them (the anchor of at least 2 columns).
void XDropJoinedRect(const byte *A, const byte *B, unsigned AncLoi, unsigned AncLoj,
  unsigned AncLen, const AlnParams &AP, const XDropSide &Bwd, const XDropSide &Fwd,
  HSP &Out);

// The B columns [Lo, Hi) that the directions of XDropAlignSide are given (all of B
// without MaxScore): no path of either leaves them.
void XDropSideWindow(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  const float *MaxScore, unsigned &Lo, unsigned &Hi);

// One direction of XDropAlignMemReach's extension (of XDropAlignMem's when MaxScore is
// null), run alone: the backward one (Fwd false) with its path in Mem.BwdPath, else
// the forward one with its path in Mem.FwdPath. The anchor has at least 2 columns,
// inside both sequences. Returns Side.Score.
float XDropAlignSide(XDPMem &Mem, bool Fwd, const byte *A, unsigned LA, const byte *B,
  unsigned LB, unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP,
  float X, const float *MaxScore, XDropSide &Side);

// The alignment of XDropAlignMemReach (of XDropAlignMem without MaxScore) from the
// results of its two directions, run by XDropAlignSide in either order with the same
// arguments (their paths still in Mem.BwdPath and Mem.FwdPath).
void XDropJoinSides(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  const float *MaxScore, const XDropSide &Bwd, const XDropSide &Fwd, HSP &Out,
  PathData &PD);

// XDropAlignMem with g_XDPMem.
void XDropAlign(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned AncLoi,
  unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X, HSP &Out,
  PathData &PD);

// XDropAlignMem into Mem's temporary path; when Out.Score > 0 the path is copied into
// PI's buffer (grown to hold LA + 1 + LB bytes) and becomes PI->m_Path, else
// PI->m_Path is null.
void XDropAlignPI(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  HSP &Out, PathInfo *PI);

// The forward extension of XDropFwdFast on 8 lanes (AVX2; LA, LB > 1, Mem allocated
// for LA x LB). Gives the scalar core's results bit for bit, but only for whole-number
// scores far inside float's exact range; returns false, having changed nothing but
// Mem's scratch, when a score of this pair is not such a number. Coded: Mem holds B as
// codes of its letters (XDropCodeLetters returned true), so that a row's scores are a
// table of 8.
bool XDropFwdAVX2(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, bool Coded, float &Score,
  unsigned &Leni, unsigned &Lenj, PathData &PD);

// The forward extension on 16 lanes of 16 bits (AVX2), for a B of at most 8 distinct
// letters (Mem holding its codes: XDropCodeLetters returned true), whole-number scores
// of magnitude at most 256, penalties Open in [-256, 0] and Ext in [-16, 0], a whole
// drop limit X in [0, 2048] and LA + LB <= 60000. Same results as XDropFwdAVX2, bit
// for bit; returns false, having changed nothing but Mem's scratch, when the pair is
// outside these bounds or a value of the extension falls too low for 16 bits.
bool XDropFwdAVX2W16(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD);

// XDropFwdAVX2W16 on 32 lanes of 16 bits (AVX-512 F, BW and VL): same arguments, same
// bounds, declines where it does, and the same results bit for bit.
bool XDropFwdAVX512W32(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  float *const *S, float Open, float Ext, float X, float &Score, unsigned &Leni,
  unsigned &Lenj, PathData &PD);

// ---- Reference forms (full matrices; for checking) ----

// The forward extension with full LA x LB score matrices of the three states and
// letter tracebacks, same band, same results as XDropFwdFast.
float XDropFwdSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD);

// Backward extension with buffers of its own and the chosen core (XDropFwdFast on a
// private working memory when Fast, else XDropFwdSimple).
float XDropBwd(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD, bool Fast);
float XDropBwdFast(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD);
float XDropBwdSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, float X, unsigned &Leni, unsigned &Lenj, PathData &PD);

// XDropAlign with the reference cores.
void XDropAlignSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  HSP &Out, PathData &PD);
