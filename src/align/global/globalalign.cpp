#include "align/global/globalalign.h"

#include <cstring>
#include <utility>

#include "align/dp/bandviafull.h"
#include "align/dp/dp.h"
#include "align/dp/dpwork.h"
#include "align/hsp/hspfinder.h"
#include "align/identity/identity.h"
#include "align/identity/idscorebound.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"

AlnHeuristics g_GlobalAH;
HSPFinder g_GlobalHF;
AlnParams g_GlobalAP;
bool g_GlobalInitDone = false;
unsigned g_LastAIndex = UINT_MAX;
unsigned g_LastBIndex = UINT_MAX;

namespace
{

// The rest of the finder's cache key: the letters and length A and B had when they
// were indexed or coded.
const byte *g_LastASeq = nullptr;
unsigned g_LastAL = 0;
const byte *g_LastBSeq = nullptr;
unsigned g_LastBL = 0;

// --fastalign as it was at set-up. The heuristics drop the word length without it,
// and a finder is never loaded with k = 0, so the program-wide entry points follow the
// set-up rather than a later change of the option.
bool g_GlobalFastAlign = false;
bool g_GlobalHFReady = false;

// Work paths kept between pairs (grown, never shrunk), so that a pair costs no
// allocation: the path of the current hole, and the path GlobalAlignStr copies out.
PathData g_HolePath;
PathData g_StrPath;

void WarnBadHSP(const HSP &H)
{
	Warning("GlobalAlign, bad HSP");
	Log("Loi=%u Loj=%u Li=%u Lj=%u Score=%.1f\n", H.Loi, H.Loj, H.Leni, H.Lenj, H.Score);
}

// Makes A and B current in the program-wide finder. Re-indexing A is the costly step,
// skipped when the same letters come back under the same index; the view pointer is
// refreshed on every call all the same, since the caller's earlier view may be gone.
void LoadGlobalHF(const SeqData &A, const SeqData &B)
{
	HSPFinder &HF = g_GlobalHF;
	if (HF.m_SA == nullptr || A.Index == UINT_MAX || A.Index != g_LastAIndex ||
	  A.Seq != g_LastASeq || A.L != g_LastAL)
	{
		HF.SetA(A);
		g_LastAIndex = A.Index;
		g_LastASeq = A.Seq;
		g_LastAL = A.L;
	}
	else
		HF.m_SA = &A;

	if (HF.m_SB == nullptr || B.Index == UINT_MAX || B.Index != g_LastBIndex ||
	  B.Seq != g_LastBSeq || B.L != g_LastBL)
	{
		HF.SetB(B);
		g_LastBIndex = B.Index;
		g_LastBSeq = B.Seq;
		g_LastBL = B.L;
	}
	else
		HF.m_SB = &B;
}

// Views that die with the caller's frame must not stay in the finder: the next call
// finds no A and no B and loads its own.
void ForgetGlobalHFViews()
{
	g_GlobalHF.m_SA = nullptr;
	g_GlobalHF.m_SB = nullptr;
	g_LastAIndex = UINT_MAX;
	g_LastBIndex = UINT_MAX;
	g_LastASeq = nullptr;
	g_LastBSeq = nullptr;
	g_LastAL = 0;
	g_LastBL = 0;
}

// How far the chain's identity may fall below MinHSPFractId, and the seeded path's
// identity below the accept limit, while full alignment could still reach the limit:
// the ungapped HSPs run through pairs of compensating indels (and, with a
// substitution matrix, through stretches of low identity), and the seeded path keeps
// their columns as mismatches where the best alignment has two gaps. Chosen on random
// families of related sequences as the least margins that leave no pair rejected that
// full alignment accepts. They serve only where the accept limit has no exact gate.
// A seeded path is never worse than the chain it is laid on by more than its holes,
// so the accept margin is at least the chain's.
const float CHAIN_RETRY_MARGIN_NUCLEO = 0.1f;
const float CHAIN_RETRY_MARGIN_AMINO = 0.35f;
const float ACCEPT_RETRY_MARGIN_NUCLEO = 0.1f;
const float ACCEPT_RETRY_MARGIN_AMINO = 0.35f;

// Least length of the HSPs of the second chain taken when the first has none.
const unsigned RELAXED_MIN_HSP_LENGTH = 16;

// The accept test that a hit must pass (identity by AH.AcceptIdDef against
// AH.AcceptFractId, in single precision), as far as it steers the seeded road. With
// an exact gate (GlobalFractIdCanReach: --iddef 0, 1 and 4) a pair is given up only
// where it is proven that no alignment, or not the full one, reaches the limit;
// without one the margins give pairs up. The gate is computed once a pair; ReachKnown:
// the caller has found it true at this limit and definition.
class AcceptRule
{
public:
	AcceptRule(const SeqData &A, const SeqData &B, const AlnParams &AP,
	  const AlnHeuristics &AH, bool ReachKnown)
	  : m_A(A), m_B(B), m_AP(AP), m_Limit(AH.AcceptFractId), m_IdDef(AH.AcceptIdDef),
	  m_Nucleo(AP.GetNucleo()),
	  m_Exact(AH.AcceptFractId >= 0 && HasGlobalFractIdBound(AH.AcceptIdDef)),
	  m_Gate(ReachKnown ? 1 : -1) {}

	bool HasLimit() const { return m_Limit >= 0; }
	bool Exact() const { return m_Exact; }
	float ChainMargin() const
	{
		return m_Nucleo ? CHAIN_RETRY_MARGIN_NUCLEO : CHAIN_RETRY_MARGIN_AMINO;
	}

	// False when no alignment of the pair can reach the limit; true without a limit.
	bool CanReach()
	{
		if (m_Gate < 0)
			m_Gate = (!HasLimit() || GlobalFractIdCanReach(m_A.Seq, m_A.L, m_B.Seq, m_B.L,
			  m_A.Nucleo, m_IdDef, m_Limit) ? 1 : 0);
		return m_Gate == 1;
	}

	float FractId(const char *Path) const
	{
		return float(GetFractIdNoText(m_A.Seq, m_B.Seq, Path, m_A.Nucleo, m_IdDef));
	}
	bool Reaches(const char *Path) const { return !(m_Limit > FractId(Path)); }

	// Whether the test would reject the seeded path, by no more than the margin where
	// there is no exact gate.
	bool IsNearMiss(const char *Path) const
	{
		if (!HasLimit())
			return false;
		const float Id = FractId(Path);
		if (!(m_Limit > Id))
			return false;
		return m_Exact || m_Limit - Id <=
		  (m_Nucleo ? ACCEPT_RETRY_MARGIN_NUCLEO : ACCEPT_RETRY_MARGIN_AMINO);
	}

	// True when the full alignment is proven to fall short, given a path over the
	// pair (IdScoreBoundRejects). Only where the full alignment is what judges the
	// pair (above the full engines' cells a band judges it instead), and where the
	// band that holds every path reaching the limit is wide (BoundPays): the bound
	// runs over the whole matrix, and a narrow band makes the retry cheaper.
	bool BoundPays() const
	{
		return m_Exact && uint64_t(m_A.L)*uint64_t(m_B.L) <= DP_MAX_CELLS &&
		  GlobalReachBandIsWide(m_IdDef, m_A.L, m_B.L, m_Limit);
	}
	bool FullFallsShort(const char *KnownPath) const
	{
		if (!BoundPays())
			return false;
		return FullFallsShortOf(ScorePath(m_A.Seq, m_A.L, m_B.Seq, m_B.L, m_AP, KnownPath));
	}
	// The same given the score of a path (BoundPays already checked).
	bool FullFallsShortOf(float Known) const
	{
		return IdScoreBoundRejects(m_A.Seq, m_A.L, m_B.Seq, m_B.L, m_A.Nucleo, m_AP,
		  m_IdDef, m_Limit, Known);
	}

	// The band of diagonals that holds every path reaching the limit, narrowed by the
	// letters; false when the definition gives none or no path reaches the limit.
	bool GetBand(unsigned &DiagLo, unsigned &DiagHi) const
	{
		return HasLimit() &&
		  GetGlobalReachDiags(m_IdDef, m_A.L, m_B.L, m_Limit, DiagLo, DiagHi) &&
		  NarrowGlobalReachDiags(m_A.Seq, m_A.L, m_B.Seq, m_B.L, m_A.Nucleo, m_IdDef,
		  m_Limit, DiagLo, DiagHi);
	}

private:
	const SeqData &m_A;
	const SeqData &m_B;
	const AlnParams &m_AP;
	const float m_Limit;
	const unsigned m_IdDef;
	const bool m_Nucleo;
	const bool m_Exact;
	int m_Gate;
};

// The retry of a pair that may reach the accept limit: true with the full alignment
// --nofastalign makes in Path when that reaches the limit, so that a retried pair is
// judged exactly as there; else false with Path as it was (a seeded path that falls
// short stays, as without the retry).
// A retry never ends the run: a pair whose whole matrix the full engines refuse is
// aligned in the band that holds every path reaching the limit, where that band holds
// no more cells than the full engines take, and keeps its seeded path otherwise (no
// diagonal holds more cells than the shorter side has letters).
// Why the band may judge first below that size: every path that the accept test finds
// at least the limit lies in the band, so when the full engine's path reaches the
// limit it lies there, and there it is the banded engine's path (see
// ViterbiBandViaFull): a banded path that falls short proves that the full one does
// too. Only a banded path that reaches the limit leaves the decision to the full
// engine. The band is tried only where it gains (IsNarrowBand).
bool RetryReaches(const SeqData &A, const SeqData &B, const AlnParams &AP,
  const AcceptRule &Rule, PathData &Path)
{
	thread_local PathData Retry;
	unsigned DiagLo, DiagHi;
	const uint64_t Shorter = (A.L < B.L ? A.L : B.L);
	const uint64_t Longer = (A.L < B.L ? B.L : A.L);
	if (Shorter*Longer > DP_MAX_CELLS)
	{
		if (!Rule.GetBand(DiagLo, DiagHi) ||
		  (uint64_t(DiagHi) - DiagLo + 1)*Shorter > DP_MAX_CELLS)
			return false;
		ViterbiFastBand(A.Seq, A.L, B.Seq, B.L, DiagLo, DiagHi, AP, Retry);
	}
	else
	{
		if (Rule.GetBand(DiagLo, DiagHi) && IsNarrowBand(DiagLo, DiagHi, A.L, B.L))
		{
			ViterbiWaveBand(A.Seq, A.L, B.Seq, B.L, DiagLo, DiagHi, AP, Retry);
			if (!Rule.Reaches(Retry.Start))
				return false;
		}
		ViterbiFast(A.Seq, A.L, B.Seq, B.L, AP, Retry);
	}
	if (!Rule.Reaches(Retry.Start))
		return false;
	std::swap(Path.Start, Retry.Start);
	std::swap(Path.Buffer, Retry.Buffer);
	std::swap(Path.End, Retry.End);
	std::swap(Path.Bytes, Retry.Bytes);
	return true;
}

// A pair whose decision is the full alignment's: given up when a path laid on its
// chain proves that the full alignment falls short, else retried. A pair without HSPs
// is laid on the chain of short HSPs, when it has one.
bool JudgeOnFull(const SeqData &A, const SeqData &B, const AlnParams &AP,
  const AcceptRule &Rule, HSPFinder &HF, unsigned n, PathData &Path)
{
	if (Rule.BoundPays())
	{
		float Estimate = -1;
		const unsigned ChainLength = (n > 0 ? n :
		  HF.GetChain(RELAXED_MIN_HSP_LENGTH, 0.0f, Estimate));
		float Known = 0;
		if (ChainLength > 0 && GetLaidChainScore(A.Seq, A.L, B.Seq, B.L,
		  HF.m_ChainedHSPs, ChainLength, AP, Known) && Rule.FullFallsShortOf(Known))
			return false;
	}
	return RetryReaches(A, B, AP, Rule, Path);
}

// What GlobalAlign does with a pair, by the table in globalalign.h.
enum class Road
{
	Seeded,     // the path laid on the chain, retried on a near miss
	WholePair,  // no HSPs although the chain's identity is not below the least
	Full,       // JudgeOnFull
	GiveUp,
};

Road ChooseRoad(const AlnHeuristics &AH, AcceptRule &Rule, HSPFinder &HF, unsigned n,
  float HSPFractId)
{
	if (!(AH.MinHSPFractId > HSPFractId))
		return n > 0 ? Road::Seeded : Road::WholePair;
	const bool Beyond = (n > 0 && AH.MinHSPFractId - HSPFractId > Rule.ChainMargin());
	if (Beyond && !Rule.Exact())
		return Road::GiveUp;
	if (!Rule.CanReach())
		return Road::GiveUp;
	if (n > 0)
		return Beyond ? Road::Full : Road::Seeded;
	if (Rule.Exact())
		return Road::Full;
	// The least HSP score asks a run of MinLength columns for far more than the
	// limit's identity, so a pair with indels or wildcards every few dozen letters can
	// have no HSP at all: its identity is then estimated on a chain of shorter HSPs of
	// any positive score.
	float Estimate = HSPFractId;
	HF.GetChain(RELAXED_MIN_HSP_LENGTH, 0.0f, Estimate);
	return AH.MinHSPFractId - Estimate > Rule.ChainMargin() ? Road::GiveUp : Road::Full;
}

} // namespace

namespace
{

// The runs of the path laid on a chain, in order: OnM(n) for n M columns, OnGap(c, n)
// for n columns of D or I (n may be 0). Each hole is M columns along its shorter side
// and one gap for the rest, after the M columns except before the first member. False
// when a member's lengths differ.
template<typename MFn, typename GapFn>
bool WalkLaidChain(const HSP *const *Chain, unsigned ChainLength, unsigned LA, unsigned LB,
  MFn OnM, GapFn OnGap)
{
	auto Hole = [&](const HSP &H, bool GapFirst)
	{
		const unsigned m = (H.Leni < H.Lenj ? H.Leni : H.Lenj);
		if (!GapFirst)
			OnM(m);
		OnGap(H.Leni > m ? 'D' : 'I', (H.Leni > m ? H.Leni : H.Lenj) - m);
		if (GapFirst)
			OnM(m);
	};
	HSP H;
	for (unsigned k = 0; k < ChainLength; ++k)
	{
		if (Chain[k]->Leni != Chain[k]->Lenj)
			return false;
		GetSPHole(k == 0 ? nullptr : Chain[k-1], Chain[k], LA, LB, H);
		Hole(H, k == 0);
		OnM(Chain[k]->Leni);
	}
	GetSPHole(Chain[ChainLength-1], nullptr, LA, LB, H);
	Hole(H, false);
	return true;
}

} // namespace

bool LayChainPath(const HSP *const *Chain, unsigned ChainLength, unsigned LA, unsigned LB,
  PathData &Path)
{
	const uint64_t MaxLength = uint64_t(LA) + uint64_t(LB);
	if (MaxLength >= Path.Bytes)
		Path.Alloc(unsigned(MaxLength + 128));
	char *Out = Path.Buffer;
	auto Emit = [&Out](char c, unsigned n) { memset(Out, c, n); Out += n; };
	if (!WalkLaidChain(Chain, ChainLength, LA, LB, [&Emit](unsigned n) { Emit('M', n); },
	  Emit))
		return false;
	*Out = 0;
	Path.Start = Path.Buffer;
	return true;
}

// The columns of the laid path taken a run at a time: an M run adds its letters'
// scores one by one, as ScorePath does; a gap run adds its open and then its
// extensions at once, which gives ScorePath's sum exactly where every term is a half
// and every sum stays within single precision's integers of halves (the score bound
// checks both before it uses the score), and a bound on the score elsewhere.
bool GetLaidChainScore(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const HSP *const *Chain, unsigned ChainLength, const AlnParams &AP, float &Score)
{
	double Sum = 0;
	unsigned i = 0, j = 0;
	char Prev = 0;
	bool Ok = true;
	auto AddM = [&](unsigned n)
	{
		float s = float(Sum);
		for (unsigned t = 0; t < n; ++t)
			s += AP.SubstMx[A[i+t]][B[j+t]];
		Sum = s;
		i += n;
		j += n;
		if (n > 0)
			Prev = 'M';
	};
	auto AddGap = [&](char c, unsigned n)
	{
		if (n == 0)
			return;
		const bool D = (c == 'D');
		if (Prev != 0 && Prev != 'M')
			Ok = false;
		const unsigned Edge = (D ? j : i);
		const unsigned End = (D ? LB : LA);
		const float Open = (Prev == 0 ? (D ? AP.OpenBL : AP.OpenAL) : Edge == End ?
		  (D ? AP.OpenBR : AP.OpenAR) : (D ? AP.OpenB : AP.OpenA));
		const float Ext = (Edge == 0 ? (D ? AP.ExtBL : AP.ExtAL) : Edge == End ?
		  (D ? AP.ExtBR : AP.ExtAR) : (D ? AP.ExtB : AP.ExtA));
		Sum += double(Open) + double(n - 1)*double(Ext);
		(D ? i : j) += n;
		Prev = c;
	};
	if (!WalkLaidChain(Chain, ChainLength, LA, LB, AddM, AddGap))
		return false;
	Score = float(Sum);
	return Ok;
}

unsigned GetGlobalMinHSPLength(const AlnHeuristics &AH, unsigned LA)
{
	unsigned MinLength = (AH.MinHSPLength == 0 ? 32 : AH.MinHSPLength);
	if (MinLength > LA/4)
		MinLength = LA/4;
	if (MinLength < 16)
		MinLength = 16;
	return MinLength;
}

void GetSPHole(const HSP *HSP1, const HSP *HSP2, unsigned LA, unsigned LB, HSP &Hole)
{
	Hole.Score = 0;
	Hole.User = 0;
	if (HSP1 == nullptr && HSP2 == nullptr)
		Die("GetSPHole(0,0)");
	if (HSP1 == nullptr)
	{
		Hole.Loi = 0;
		Hole.Loj = 0;
		Hole.Leni = HSP2->Loi;
		Hole.Lenj = HSP2->Loj;
		return;
	}
	if (HSP2 == nullptr)
	{
		// The last member must lie inside both sequences, or the lengths would wrap.
		asserta(HSP1->GetHii() < LA);
		asserta(HSP1->GetHij() < LB);
		Hole.Loi = HSP1->GetHii() + 1;
		Hole.Loj = HSP1->GetHij() + 1;
		Hole.Leni = LA - Hole.Loi;
		Hole.Lenj = LB - Hole.Loj;
		return;
	}
	asserta(HSP2->Loi > HSP1->GetHii());
	asserta(HSP2->Loj > HSP1->GetHij());
	Hole.Loi = HSP1->GetHii() + 1;
	Hole.Loj = HSP1->GetHij() + 1;
	Hole.Leni = HSP2->Loi - Hole.Loi;
	Hole.Lenj = HSP2->Loj - Hole.Loj;
}

void AlignSPHole(const byte *A, unsigned LA, const byte *B, unsigned LB, const HSP &Hole,
  const AlnParams &AP, const AlnHeuristics &AH, PathData &Path)
{
	if (Hole.Leni == 0 || Hole.Lenj == 0)
	{
		// Laid out as the engines lay out their paths: letters end at Path.End.
		GrowPathForTraceBack(Path, Hole.Leni, Hole.Lenj);
		const unsigned n = Hole.Leni + Hole.Lenj;
		char *p = Path.End - n;
		memset(p, Hole.Leni == 0 ? 'I' : 'D', n);
		*Path.End = 0;
		Path.Start = p;
		return;
	}
	AlnParams HoleAP;
	HoleAP.InitHole(AP, Hole, LA, LB);
	const byte *a = A + Hole.Loi;
	const byte *b = B + Hole.Loj;
	if (AH.Band == 0)
		ViterbiFast(a, Hole.Leni, b, Hole.Lenj, HoleAP, Path);
	else
		ViterbiBandViaFull(a, Hole.Leni, b, Hole.Lenj, AH.Band, HoleAP, Path);
}

bool GlobalAlignChain(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const HSP *const *Chain, unsigned ChainLength, const AlnParams &AP,
  const AlnHeuristics &AH, PathData &Path)
{
	Path.Start = nullptr;
	asserta(ChainLength > 0);

	// Checked before any letter is written, so that giving up leaves no partial path.
	for (unsigned k = 0; k < ChainLength; ++k)
	{
		if (Chain[k]->Leni != Chain[k]->Lenj)
		{
			WarnBadHSP(*Chain[k]);
			return false;
		}
	}

	// Holes and members never cover more than LA + LB columns, so the buffer is sized
	// once for the pair and filled front to back.
	const uint64_t MaxLength = uint64_t(LA) + uint64_t(LB);
	if (MaxLength + 128 > UINT_MAX)
		Die("Alignment path too long LA=%u, LB=%u", LA, LB);
	if (MaxLength >= Path.Bytes)
		Path.Alloc(unsigned(MaxLength + 128));
	char *Out = Path.Buffer;

	HSP Hole;
	for (unsigned k = 0; k < ChainLength; ++k)
	{
		const HSP &H = *Chain[k];
		GetSPHole(k == 0 ? nullptr : Chain[k-1], &H, LA, LB, Hole);
		AlignSPHole(A, LA, B, LB, Hole, AP, AH, g_HolePath);
		const size_t n = strlen(g_HolePath.Start);
		memcpy(Out, g_HolePath.Start, n);
		Out += n;
		memset(Out, 'M', H.Leni);
		Out += H.Leni;
	}
	GetSPHole(Chain[ChainLength-1], nullptr, LA, LB, Hole);
	AlignSPHole(A, LA, B, LB, Hole, AP, AH, g_HolePath);
	const size_t n = strlen(g_HolePath.Start);
	memcpy(Out, g_HolePath.Start, n);
	Out += n;
	*Out = 0;
	asserta(uint64_t(Out - Path.Buffer) <= MaxLength);
	Path.Start = Path.Buffer;
	return true;
}

bool GlobalAlign(const SeqData &A, const SeqData &B, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, float &HSPFractId, PathData &Path,
  bool ReachKnown)
{
	HSPFractId = -1;
	Path.Start = nullptr;
	if (!opt_fastalign)
	{
		ViterbiFast(A.Seq, A.L, B.Seq, B.L, AP, Path);
		return true;
	}

	// The finder seeds from the views it holds; aligning other letters than it seeded
	// from would give a path over the wrong sequences.
	asserta(HF.m_SA == &A && HF.m_SB == &B);
	HF.m_SubstMx = AP.SubstMx;
	const unsigned MinLength = GetGlobalMinHSPLength(AH, A.L);
	unsigned n = HF.GetHSPs(MinLength, AH.MinHSPFractId, HSPFractId);
	AcceptRule Rule(A, B, AP, AH, ReachKnown);
	switch (ChooseRoad(AH, Rule, HF, n, HSPFractId))
	{
	case Road::GiveUp:
		return false;
	case Road::Full:
		return JudgeOnFull(A, B, AP, Rule, HF, n, Path);
	case Road::WholePair:
		if (AH.MinHSPLength != 0 && A.L > 64)
			return false;
		ViterbiFastSelect(A.Seq, A.L, B.Seq, B.L, AP, AH.Band, Path);
		if (AH.Band == 0)
			return true;
		break;
	case Road::Seeded:
		if (!GlobalAlignChain(A.Seq, A.L, B.Seq, B.L, HF.m_ChainedHSPs, n, AP, AH, Path))
			return false;
		break;
	}
	// A seeded path can carry mismatches where the best alignment has gaps, or a
	// hole squeezed into the band: one that the accept test would reject by a little
	// is made again over the whole pair, unless it proves that the full alignment
	// falls short too (then it stays, as a failed retry leaves it).
	if (Rule.IsNearMiss(Path.Start) && Rule.CanReach() && !Rule.FullFallsShort(Path.Start))
		RetryReaches(A, B, AP, Rule, Path);
	return true;
}

void InitGlobalAln(bool Nucleo)
{
	g_GlobalAP.InitFromCmdLine(Nucleo);
	g_GlobalAH.InitFromCmdLine(g_GlobalAP);
	g_GlobalFastAlign = opt_fastalign;
	// Every caller aligns nucleotides, so the finder takes nucleotide words whatever
	// the flag says.
	if (g_GlobalFastAlign)
	{
		g_GlobalHF.Init(true, &g_GlobalAH, g_GlobalAP.SubstMx);
		g_GlobalHFReady = true;
	}
	ForgetGlobalHFViews();
	g_GlobalInitDone = true;
}

void ResetGlobalAln()
{
	if (g_GlobalHFReady)
		g_GlobalHF.Free(false);
	g_GlobalHFReady = false;
	g_GlobalFastAlign = false;
	g_GlobalInitDone = false;
	ForgetGlobalHFViews();
	g_HolePath.Free();
	g_StrPath.Free();
}

bool GlobalAlignSD(const SeqData &A, const SeqData &B, PathData &Path, bool Nucleo)
{
	if (!g_GlobalInitDone)
		InitGlobalAln(Nucleo);
	if (!g_GlobalFastAlign)
	{
		Path.Start = nullptr;
		ViterbiFast(A.Seq, A.L, B.Seq, B.L, g_GlobalAP, Path);
		return true;
	}
	LoadGlobalHF(A, B);
	float HSPFractId = -1;
	return GlobalAlign(A, B, g_GlobalAP, g_GlobalAH, g_GlobalHF, HSPFractId, Path);
}

bool GlobalAlignStr(const SeqData &A, const SeqData &B, std::string &Path, bool Nucleo)
{
	Path.clear();
	const bool Ok = GlobalAlignSD(A, B, g_StrPath, Nucleo);
	if (Ok)
		Path.assign(g_StrPath.Start);
	return Ok;
}

bool GlobalAlignTry(const byte *A, unsigned LA, const byte *B, unsigned LB, PathData &Path,
  bool Nucleo)
{
	if (!g_GlobalInitDone)
		InitGlobalAln(Nucleo);
	SeqData SA;
	SA.Label = "?";
	SA.Seq = A;
	SA.L = LA;
	SA.Index = UINT_MAX;
	SA.RevComp = false;
	SA.Nucleo = true;
	SeqData SB;
	SB.Label = "?";
	SB.Seq = B;
	SB.L = LB;
	SB.Index = UINT_MAX;
	SB.RevComp = false;
	SB.Nucleo = true;
	// Index UINT_MAX makes GlobalAlignSD load both into the finder.
	const bool Ok = GlobalAlignSD(SA, SB, Path, Nucleo);
	if (g_GlobalFastAlign)
		ForgetGlobalHFViews();
	return Ok;
}

void GlobalAlignOrViterbi(const byte *A, unsigned LA, const byte *B, unsigned LB,
  PathData &Path, bool Nucleo)
{
	if (GlobalAlignTry(A, LA, B, LB, Path, Nucleo))
		return;
	if (!g_GlobalInitDone)
		InitGlobalAln(Nucleo);
	if (opt_band == 0)
		ViterbiFast(A, LA, B, LB, g_GlobalAP, Path);
	else
		ViterbiFastBand(A, LA, B, LB, opt_band, g_GlobalAP, Path);
}

float ViterbiFastSelect(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned Band, PathData &Path)
{
	if (Band != 0)
		return ViterbiFastBand(A, LA, B, LB, Band, AP, Path);
	return ViterbiFast(A, LA, B, LB, AP, Path);
}
