/*
 * Runs one engine per pair and turns its result into an AlnData record. A global path goes to
 * WriteHitPath and an ungapped segment to WriteHitHSP, and the accept decision each returns is
 * passed back. A failed GlobalAlign, or an ungapped score of 0 or below, goes to OutputReject and
 * gives false.
 */
#include "align/pairaln.h"

#include "align/dp.h"
#include "align/globalalign.h"
#include "align/hspfinder.h"
#include "runtime/myutils.h"
#include "search/hitout.h"

bool AlignGlobalViterbiAD(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  AlnData &AD)
{
	PathData Path;
	ViterbiFast(Query.Seq, Query.L, Target.Seq, Target.L, AP, Path);
	return WriteHitPath(Query, Target, Path.Start, AD);
}

bool AlignGlobalHSPAD(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, AlnData &AD)
{
	AD.ResetHit();
	float HSPFractId = -1;
	PathData Path;
	if (!GlobalAlign(Query, Target, AP, AH, HF, HSPFractId, Path))
	{
		OutputReject(Query, Target, AD);
		return false;
	}
	return WriteHitPath(Query, Target, Path.Start, AD);
}

bool AlignLocalUngappedAD(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  AlnData &AD)
{
	AD.ResetHit();
	unsigned Loi = 0;
	unsigned Loj = 0;
	unsigned Len = 0;
	const float Score = SWUngapped(Query.Seq, Query.L, Target.Seq, Target.L, AP.SubstMx,
	  Loi, Loj, Len);
	if (Score <= 0)
	{
		OutputReject(Query, Target, AD);
		return false;
	}
	// An ungapped segment spans the same number of letters on both sides, so Leni and Lenj both
	// take Len.
	HSP H;
	H.Loi = Loi;
	H.Loj = Loj;
	H.Leni = Len;
	H.Lenj = Len;
	H.Score = Score;
	return WriteHitHSP(Query, Target, H, AD);
}
