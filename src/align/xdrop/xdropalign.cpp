/*
 * Builds one gapped alignment from an anchor by extending it both ways and splicing the results.
 * The backward core runs on the prefixes that end at the anchor's first column, and the forward
 * core runs on the suffixes that start at its last column. JoinSides then writes the backward
 * path, the anchor's inner columns as M and the forward path into PD, and XDropJoinedRect derives
 * the rectangle and score. The Reach forms first narrow B to the window GetXDropReachB bounds,
 * moving AncLoj down by Lo and adding Lo back to Out.Loj. XDropAlignSide and XDropJoinSides split
 * this into separate calls that share Mem.BwdPath and Mem.FwdPath, so both sides must run on the
 * same Mem before the join.
 */
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "align/pathinfo.h"
#include "align/xdrop/xdrop.h"
#include "runtime/myutils.h"

void XDropJoinedRect(const byte *A, const byte *B, unsigned AncLoi, unsigned AncLoj,
  unsigned AncLen, const AlnParams &AP, const XDropSide &Bwd, const XDropSide &Fwd,
  HSP &Out)
{
	const unsigned AncHii = AncLoi + AncLen - 1;
	const unsigned AncHij = AncLoj + AncLen - 1;
	float **S = AP.SubstMx;
	float AnchorScore = 0;
	for (unsigned k = 0; k < AncLen; ++k)
		AnchorScore += S[A[AncLoi + k]][B[AncLoj + k]];
	const float FirstScore = S[A[AncLoi]][B[AncLoj]];
	const float LastScore = S[A[AncHii]][B[AncHij]];
	// Each direction's score already includes its fixed column: the anchor's first column for the
	// backward one, its last for the forward one. Subtracting those two from the anchor sum counts
	// each column once. Example: anchor columns score 2, 5 and 3 (sum 10), Bwd 4, Fwd 6, giving 4
	// + 6 + 10 - 2 - 3 = 15.
	Out.Score = Bwd.Score + Fwd.Score + AnchorScore - FirstScore - LastScore;
	asserta(AncLoi + 1 >= Bwd.Leni && AncLoj + 1 >= Bwd.Lenj);
	// Bwd.Leni counts rows up to and including the anchor's first row. For example, AncLoi 10 and
	// Bwd.Leni 4 give Loi 7, covering rows 7..10.
	Out.Loi = AncLoi + 1 - Bwd.Leni;
	Out.Loj = AncLoj + 1 - Bwd.Lenj;
	// Both end columns appear in a direction and in the anchor, so the anchor adds only its AncLen
	// - 2 inner columns.
	Out.Leni = AncLen - 2 + Bwd.Leni + Fwd.Leni;
	Out.Lenj = AncLen - 2 + Bwd.Lenj + Fwd.Lenj;
}

namespace
{

void NoAlignment(HSP &Out, PathData &PD)
{
	Out.Loi = 0;
	Out.Loj = 0;
	Out.Leni = 0;
	Out.Lenj = 0;
	Out.Score = 0;
	PD.Start = nullptr;
}

// The anchor lies inside both sequences, and a path through both fits the path
// buffers' 32-bit lengths.
void CheckAnchor(unsigned LA, unsigned LB, unsigned AncLoi, unsigned AncLoj,
  unsigned AncLen)
{
	asserta(AncLoi < LA);
	asserta(AncLoj < LB);
	asserta(uint64_t(AncLoi) + AncLen <= LA);
	asserta(uint64_t(AncLoj) + AncLen <= LB);
	asserta(LA > 0 && LB > 0);
	// The +128 keeps LA + LB + 128, the path buffer size that JoinSides requests, from wrapping in
	// unsigned.
	if (uint64_t(LA) + LB + 128 > UINT_MAX)
		Die("X-drop alignment, sequences too long LA=%u, LB=%u", LA, LB);
}

// The alignment from the anchor and the results of its two directions, BwdPath and
// FwdPath their paths. Each direction's fixed first column is an end column of the
// anchor: the last letter of the backward path and the first of the forward path.
void JoinSides(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned AncLoi,
  unsigned AncLoj, unsigned AncLen, const AlnParams &AP, const XDropSide &Bwd,
  const PathData &BwdPath, const XDropSide &Fwd, const PathData &FwdPath, HSP &Out,
  PathData &PD)
{
	// Cleared first, so every early return reports no alignment and no path.
	NoAlignment(Out, PD);
	if (BwdPath.Start == nullptr || FwdPath.Start == nullptr)
		return;
	// A path has at most LA + LB letters plus its terminating zero; the buffer is grown only when
	// it cannot hold that many.
	if (uint64_t(LA) + LB >= PD.Bytes)
		PD.Alloc(LA + LB + 128);

	const size_t BwdL = strlen(BwdPath.Start);
	const size_t FwdL = strlen(FwdPath.Start);
	const size_t L = BwdL + (AncLen - 2) + FwdL;
	asserta(L + 1 <= PD.Bytes);
	// The joined path is placed so that its terminating zero sits at PD.End, the same layout the
	// tracebacks use.
	char *p = PD.End - L;
	memcpy(p, BwdPath.Start, BwdL);
	// Only the anchor's inner columns go here; its two end columns are the last letter of BwdPath
	// and the first of FwdPath.
	memset(p + BwdL, 'M', AncLen - 2);
	memcpy(p + BwdL + AncLen - 2, FwdPath.Start, FwdL);
	*PD.End = 0;
	PD.Start = p;
	XDropJoinedRect(A, B, AncLoi, AncLoj, AncLen, AP, Bwd, Fwd, Out);
}

// Both directions from the anchor with the given cores; Bwd and Fwd are the paths of
// the two directions.
template<class BwdFn, class FwdFn> void AlignFromAnchor(BwdFn Bwd, FwdFn Fwd,
  const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned AncLoi,
  unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X, HSP &Out,
  PathData &PD, PathData &BwdPath, PathData &FwdPath)
{
	NoAlignment(Out, PD);
	if (AncLen < 2)
		return;
	CheckAnchor(LA, LB, AncLoi, AncLoj, AncLen);
	const unsigned AncHii = AncLoi + AncLen - 1;
	const unsigned AncHij = AncLoj + AncLen - 1;
	XDropSide BwdSide;
	XDropSide FwdSide;
	// The backward core gets A[0..AncLoi] and B[0..AncLoj], so its fixed cell (la - 1, lb - 1) is
	// the anchor's first column.
	BwdSide.Score = Bwd(A, AncLoi + 1, B, AncLoj + 1, AP, X, BwdSide.Leni, BwdSide.Lenj,
	  BwdPath);
	FwdSide.Score = Fwd(A + AncHii, LA - AncHii, B + AncHij, LB - AncHij, AP, X,
	  FwdSide.Leni, FwdSide.Lenj, FwdPath);
	JoinSides(A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, BwdSide, BwdPath, FwdSide,
	  FwdPath, Out, PD);
}

// The B columns [Lo, Hi) the two directions from the anchor can reach when no score
// of the pair exceeds MaxScore (GetXDropReachB).
void GetReachWindow(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  float MaxScore, unsigned &Lo, unsigned &Hi)
{
	float **S = AP.SubstMx;
	const unsigned AncHii = AncLoi + AncLen - 1;
	const unsigned AncHij = AncLoj + AncLen - 1;
	const float Open = AP.GetLocalOpen();
	const float Ext = AP.GetLocalExt();
	// Backward: rows AncLoi .. 0, columns AncLoj leftwards; forward: rows AncHii ..
	// LA - 1, columns AncHij rightwards.
	const unsigned ReachBwd = GetXDropReachB(AncLoi + 1, MaxScore, S[A[AncLoi]][B[AncLoj]],
	  Open, Ext, X);
	const unsigned ReachFwd = GetXDropReachB(LA - AncHii, MaxScore, S[A[AncHii]][B[AncHij]],
	  Open, Ext, X);
	// The backward side may use columns AncLoj + 1 - ReachBwd through AncLoj, clamped at 0.
	// Example: AncLoj 100 and ReachBwd 30 give Lo 71. Hi is exclusive: AncHij + ReachFwd, or all
	// of B when that would reach past LB.
	Lo = (ReachBwd <= AncLoj ? AncLoj + 1 - ReachBwd : 0);
	Hi = (ReachFwd < LB - AncHij ? AncHij + ReachFwd : LB);
}

} // namespace

void XDropAlignMem(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  HSP &Out, PathData &PD)
{
	// The lambdas bind Mem, so that AlignFromAnchor can take these cores with the same argument
	// list as XDropBwdSimple and XDropFwdSimple.
	auto Bwd = [&Mem](const byte *a, unsigned la, const byte *b, unsigned lb,
	  const AlnParams &ap, float x, unsigned &li, unsigned &lj, PathData &pd)
	{
		return XDropBwdMem(Mem, a, la, b, lb, ap, x, li, lj, pd);
	};
	auto Fwd = [&Mem](const byte *a, unsigned la, const byte *b, unsigned lb,
	  const AlnParams &ap, float x, unsigned &li, unsigned &lj, PathData &pd)
	{
		return XDropFwdFast(Mem, a, la, b, lb, ap, x, li, lj, pd);
	};
	AlignFromAnchor(Bwd, Fwd, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, Out, PD,
	  Mem.BwdPath, Mem.FwdPath);
}

unsigned GetXDropReachB(unsigned LA, float MaxScore, float First, float Open, float Ext,
  float X)
{
	// Penalties are negative, so the larger one is the least that any gap column costs. A Gap that
	// is not negative means free gaps, so there is no bound.
	const double Gap = (Open > Ext ? Open : Ext);
	if (!(Gap < 0) || !std::isfinite(MaxScore) || !std::isfinite(First) ||
	  !std::isfinite(X) || !std::isfinite(Gap))
		return UINT_MAX;
	// Alive at (i, j), j > i: (i + 1) x Pos + (j - i) x Gap > First - X; the largest
	// i is LA - 1.
	const double Pos = (MaxScore > 0 ? double(MaxScore) : 0.0);
	// A cell at least j - i gap columns right of the diagonal is alive only if LA x Pos + (j - i)
	// x Gap > First - X. Example: LA 10, MaxScore 2, First 2, X 20, Gap -1 give Rise 38, Cols 38,
	// Reach 56.
	const double Rise = double(LA)*Pos - double(First) + double(X);
	const double Cols = (Rise > 0 ? Rise/-Gap : 0.0);
	// Columns 0 .. LA - 1 + Cols may be alive; one more may be computed; margin for
	// the rounding of the figures above.
	const double Reach = double(LA) + std::floor(Cols) + 8;
	// A reach of half the unsigned range or more is reported as UINT_MAX, which the callers treat
	// as all of B.
	if (!(Reach < double(UINT_MAX/2)))
		return UINT_MAX;
	return unsigned(Reach);
}

void XDropAlignMemReach(XDPMem &Mem, const byte *A, unsigned LA, const byte *B,
  unsigned LB, unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP,
  float X, float MaxScore, HSP &Out, PathData &PD)
{
	// Anchors that XDropAlignMem would reject, or would report as giving no alignment, go to it
	// unchanged, so GetReachWindow never reads letters outside the sequences.
	if (AncLen < 2 || AncLoi >= LA || AncLoj >= LB || uint64_t(AncLoi) + AncLen > LA ||
	  uint64_t(AncLoj) + AncLen > LB)
	{
		XDropAlignMem(Mem, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, Out, PD);
		return;
	}
	unsigned Lo = 0;
	unsigned Hi = LB;
	GetReachWindow(A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, MaxScore, Lo, Hi);
	// B now starts at column Lo, so the anchor's B start moves down by Lo, and Out.Loj is moved
	// back only when there is an alignment to report.
	XDropAlignMem(Mem, A, LA, B + Lo, Hi - Lo, AncLoi, AncLoj - Lo, AncLen, AP, X, Out, PD);
	if (PD.Start != nullptr)
		Out.Loj += Lo;
}

// The B columns [Lo, Hi) that XDropAlignMemReach gives both directions, or all of B
// without MaxScore.
void XDropSideWindow(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  const float *MaxScore, unsigned &Lo, unsigned &Hi)
{
	asserta(AncLen >= 2 && AncLoi < LA && AncLoj < LB);
	asserta(uint64_t(AncLoi) + AncLen <= LA && uint64_t(AncLoj) + AncLen <= LB);
	Lo = 0;
	Hi = LB;
	if (MaxScore != nullptr)
		GetReachWindow(A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, *MaxScore, Lo, Hi);
	// The anchor is checked against the narrowed B that both sides and the join will actually use.
	CheckAnchor(LA, Hi - Lo, AncLoi, AncLoj - Lo, AncLen);
}

float XDropAlignSide(XDPMem &Mem, bool Fwd, const byte *A, unsigned LA, const byte *B,
  unsigned LB, unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP,
  float X, const float *MaxScore, XDropSide &Side)
{
	unsigned Lo, Hi;
	XDropSideWindow(A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, MaxScore, Lo, Hi);
	if (Fwd)
	{
		const unsigned AncHii = AncLoi + AncLen - 1;
		const unsigned AncHij = AncLoj + AncLen - 1;
		// The forward side's B ends at Hi, while the backward side's B starts at Lo. Each side
		// sees only its own edge of the window.
		Side.Score = XDropFwdFast(Mem, A + AncHii, LA - AncHii, B + AncHij, Hi - AncHij, AP,
		  X, Side.Leni, Side.Lenj, Mem.FwdPath);
	}
	else
		Side.Score = XDropBwdMem(Mem, A, AncLoi + 1, B + Lo, AncLoj + 1 - Lo, AP, X,
		  Side.Leni, Side.Lenj, Mem.BwdPath);
	return Side.Score;
}

void XDropJoinSides(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  const float *MaxScore, const XDropSide &Bwd, const XDropSide &Fwd, HSP &Out,
  PathData &PD)
{
	unsigned Lo, Hi;
	XDropSideWindow(A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, MaxScore, Lo, Hi);
	// The window is recomputed from the arguments, which is why both sides must have been run with
	// exactly the same arguments as this join.
	JoinSides(A, LA, B + Lo, Hi - Lo, AncLoi, AncLoj - Lo, AncLen, AP, Bwd, Mem.BwdPath,
	  Fwd, Mem.FwdPath, Out, PD);
	if (PD.Start != nullptr)
		Out.Loj += Lo;
}

void XDropAlign(const byte *A, unsigned LA, const byte *B, unsigned LB, unsigned AncLoi,
  unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X, HSP &Out,
  PathData &PD)
{
	XDropAlignMem(g_XDPMem, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, Out, PD);
}

void XDropAlignPI(XDPMem &Mem, const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  HSP &Out, PathInfo *PI)
{
	asserta(PI != 0);
	XDropAlignMem(Mem, A, LA, B, LB, AncLoi, AncLoj, AncLen, AP, X, Out, Mem.TmpPath);
	// PI gets a path only for a positive score; any other result leaves PI->m_Path null.
	if (!(Out.Score > 0) || Mem.TmpPath.Start == nullptr)
	{
		PI->m_Path = nullptr;
		return;
	}
	const size_t L = strlen(Mem.TmpPath.Start);
	// PI->Alloc sizes the buffer from LA and LB, and the assert checks that the path and its zero
	// fit before copying.
	PI->Alloc(LA, LB);
	asserta(L + 1 <= PI->m_BufferBytes);
	memcpy(PI->m_Buffer, Mem.TmpPath.Start, L + 1);
	PI->m_Path = PI->m_Buffer;
}

void XDropAlignSimple(const byte *A, unsigned LA, const byte *B, unsigned LB,
  unsigned AncLoi, unsigned AncLoj, unsigned AncLen, const AlnParams &AP, float X,
  HSP &Out, PathData &PD)
{
	// Local paths, so this reference form shares no buffers with any XDPMem.
	PathData BwdPath;
	PathData FwdPath;
	AlignFromAnchor(XDropBwdSimple, XDropFwdSimple, A, LA, B, LB, AncLoi, AncLoj, AncLen,
	  AP, X, Out, PD, BwdPath, FwdPath);
}
