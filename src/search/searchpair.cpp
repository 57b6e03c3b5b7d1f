#include "search/searchpair.h"

#include <cctype>
#include <cstring>

#include "align/dp/dp.h"
#include "align/global/globalalign.h"
#include "align/hsp/hspfinder.h"
#include "align/identity/identity.h"
#include "align/identity/idwordbound.h"
#include "align/hsp/ungapped.h"
#include "runtime/myutils.h"
#include "search/out/hitout.h"

namespace
{

// An exact match is 100% identical over the query whatever --iddef makes of the
// target's overhangs, so it is judged with identity 1.
bool SearchSubseq(const SeqData &Query, const SeqData &Target, AlnData &AD)
{
	asserta(!opt_rev);
	unsigned Offset = 0;
	if (!FindSubseq(Query.Seq, Query.L, Target.Seq, Target.L, Offset))
		return false;

	const size_t LT = Target.L;
	std::string Path(LT, 'I');
	memset(&Path[Offset], 'M', Query.L);
	PathToAD(Query, Target, Path.c_str(), AD);
	AD.FractId = 1.0f;
	return WriteHit(AD);
}

// The identity below which a local hit is rejected with nothing of it written or
// kept (-1 when a rejected hit may still be written, or identity is not judged by
// definition 0): extensions proved below it need not be finished.
float GetLocalIdFloor()
{
	if (!optset_id || opt_iddef != 0 || opt_output_rejects || optset_weak_id ||
	  optset_weak_evalue)
		return -1.0f;
	return float(opt_id);
}

// Several gapped HSPs of one pair: each is judged on its own; AD keeps the accepted
// one of lowest E-value (the first on a tie).
bool SearchGappedBlast(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, AlnData &AD)
{
	HF.GappedBlast(AP, AH, GetLocalIdFloor());
	bool Any = false;
	AlnData Tmp;
	const unsigned N = HF.m_GappedHSPCount;
	for (unsigned i = 0; i < N; ++i)
	{
		const HSP &H = *HF.m_GappedHSPs[i];
		const char *Path = HF.m_Paths[i]->Start;
		if (!WriteHitHSPPath(Query, Target, H, Path, Tmp))
			continue;
		if (!Any || Tmp.Evalue < AD.Evalue)
			AD.Copy(Tmp);
		Any = true;
	}
	return Any;
}

bool SearchSW(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  AlnData &AD)
{
	HSP H;
	PathData Path;
	unsigned Loi = 0;
	unsigned Loj = 0;
	unsigned Leni = 0;
	unsigned Lenj = 0;
	const float Score = SWFast(Query.Seq, Query.L, Target.Seq, Target.L, AP, Loi, Loj,
	  Leni, Lenj, Path);
	if (Score <= 0)
	{
		AD.ResetHit();
		return false;
	}
	H.Loi = Loi;
	H.Loj = Loj;
	H.Leni = Leni;
	H.Lenj = Lenj;
	H.Score = Score;
	return WriteHitHSPPath(Query, Target, H, Path.Start, AD);
}

// Whether a rejected pair may be proved so without its alignment: nothing written for
// it then needs one (no --output_rejects, no weak limits), and the accept test judges
// the identity by --id.
bool RejectWithoutAlignment()
{
	return optset_id && !opt_output_rejects && !optset_weak_id && !optset_weak_evalue &&
	  HasGlobalFractIdBound(opt_iddef);
}

} // namespace

bool FindSubseq(const byte *Query, unsigned LQ, const byte *Target, unsigned LT,
  unsigned &Offset)
{
	Offset = 0;
	if (LQ > LT)
		return false;
	const unsigned Last = LT - LQ;
	for (unsigned k = 0; k <= Last; ++k)
	{
		const byte *T = Target + k;
		unsigned i = 0;
		while (i < LQ && byte(toupper(Query[i])) == T[i])
			++i;
		if (i == LQ)
		{
			Offset = k;
			return true;
		}
	}
	return false;
}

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
	// A pair no alignment of which can pass is rejected as its alignment would be,
	// without the HSP search; one found able to pass has passed the alignment's own
	// gate too (the same bound at the same limit). The first candidate of a query
	// shares the most words with it and is the likeliest accept.
	thread_local const byte *LastSeq = nullptr;
	thread_local unsigned LastIndex = UINT_MAX;
	const bool First = (Query.Seq != LastSeq || Query.Index != LastIndex);
	LastSeq = Query.Seq;
	LastIndex = Query.Index;
	PairReach Reach = PairReach::Unchecked;
	if (RejectWithoutAlignment())
	{
		Reach = PairReachBeforeAlignment(Query.Seq, Query.L, Target.Seq, Target.L,
		  Query.Nucleo, opt_iddef, float(opt_id), First);
		if (Reach == PairReach::No)
			return false;
	}
	if (!GlobalAlign(Query, Target, AP, AH, HF, HSPFractId, Path,
	  Reach == PairReach::Yes && AH.AcceptFractId == float(opt_id)))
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
	HSP H;
	H.Loi = Loi;
	H.Loj = Loj;
	H.Leni = Len;
	H.Lenj = Len;
	H.Score = Score;
	return WriteHitHSP(Query, Target, H, AD);
}

bool SearchPair(const SeqData &Query, const SeqData &Target, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder *HF, AlnData &AD)
{
	AD.ResetHit();

	if (opt_derep_subseq)
		return SearchSubseq(Query, Target, AD);

	if (opt_global)
	{
		if (opt_fastalign)
		{
			asserta(HF != nullptr);
			return AlignGlobalHSPAD(Query, Target, AP, AH, *HF, AD);
		}
		return AlignGlobalViterbiAD(Query, Target, AP, AD);
	}

	if (opt_fastalign)
	{
		asserta(HF != nullptr);
		if (opt_ungapped)
			return UngappedBlastPair(Query, Target, AP, AH.XDropU, *HF, AD);
		return SearchGappedBlast(Query, Target, AP, AH, *HF, AD);
	}

	if (opt_ungapped)
		return AlignLocalUngappedAD(Query, Target, AP, AD);
	return SearchSW(Query, Target, AP, AD);
}
