#include "align/identity/idscorebound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "align/identity/identity.h"
#include "align/identity/idscoreboundvec.h"
#include "align/identity/idwordbound.h"
#include "runtime/cpufeatures.h"

using namespace idscore;

namespace
{

// Terms larger than this (in half units), or a path's sum past CEILING, leave the bound
// out, so that no cell of the vector form leaves 16 bits.
const int MAX_TERM = 2000;
const int64_t CEILING = 12000;

// v in half units, when it is a multiple of 1/2 of at most MAX_TERM.
bool ToHalves(double v, int &Out)
{
	const double h = v*2;
	if (!(std::fabs(h) <= MAX_TERM) || h != std::floor(h))
		return false;
	Out = int(h);
	return true;
}

// The code of a letter for the column classes: a counted letter is itself in upper
// case, a wildcard of X is 1 and of Y 2, so that no wildcard equals anything.
int16_t LetterCode(unsigned char c, bool Nucleo, int16_t Wild)
{
	return IsIdentityLetter(c, Nucleo) ? int16_t(IdentityUpper(c)) : Wild;
}

// LetterCode of every byte, for X and for Y of an alphabet.
struct LetterCodes
{
	int16_t X[256];
	int16_t Y[256];

	explicit LetterCodes(bool Nucleo)
	{
		for (unsigned c = 0; c < 256; ++c)
		{
			X[c] = LetterCode((unsigned char) c, Nucleo, 1);
			Y[c] = LetterCode((unsigned char) c, Nucleo, 2);
		}
	}
};

const LetterCodes &GetLetterCodes(bool Nucleo)
{
	static const LetterCodes NucleoCodes(true);
	static const LetterCodes AminoCodes(false);
	return Nucleo ? NucleoCodes : AminoCodes;
}

// The letters of X (rows) and Y (columns), as the set-up orders them.
struct Sides
{
	const unsigned char *X;
	unsigned LX;
	const unsigned char *Y;
	unsigned LY;
};

Sides GetSides(const unsigned char *A, unsigned LA, const unsigned char *B, unsigned LB,
  bool XIsA)
{
	if (XIsA)
		return Sides{A, LA, B, LB};
	return Sides{B, LB, A, LA};
}




// The six gap terms that the letters of one side pay against gaps: inside the other
// side, before its first letter and after its last.
struct GapFamily
{
	double Open, Ext, OpenL, ExtL, OpenR, ExtR;
};

// The A family (paid by I columns, letters of B) or the B family (D columns).
GapFamily GetGapFamily(const AlnParams &AP, bool FamilyA)
{
	if (FamilyA)
		return GapFamily{AP.OpenA, AP.ExtA, AP.OpenAL, AP.ExtAL, AP.OpenAR, AP.ExtAR};
	return GapFamily{AP.OpenB, AP.ExtB, AP.OpenBL, AP.ExtBL, AP.OpenBR, AP.ExtBR};
}

// The most an error column adds to a relaxed path: a mismatch, or a gap letter of X by
// any of its terms.
int GetErrorTermMax(const IdScoreBoundSetup &S)
{
	int Most = S.MatchMis;
	for (int t : {S.XOpen, S.XExt, S.XOpenL, S.XExtL, S.XOpenR, S.XExtR})
		Most = (t > Most ? t : Most);
	return Most;
}

} // namespace

int GetIdScoreBoundGain(const IdScoreBoundSetup &S)
{
	const int Gaps[] = {S.XOpen, S.XExt, S.XOpenL, S.XExtL, S.XOpenR, S.XExtR, S.YOpen,
	  S.YExt};
	for (int g : Gaps)
		if (g > 0)
			return -1;
	int Gain = 0;
	const int Match[] = {S.MatchId, S.MatchMis, S.MatchWild};
	for (int m : Match)
		Gain = (m > Gain ? m : Gain);
	return Gain;
}

IdScoreBoundSetup GetIdScoreBoundSetup(const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, const AlnParams &AP, unsigned IdDef,
  float Limit, float Known)
{
	IdScoreBoundSetup S;
	const double Least = LeastFractId(Limit);
	if (IdDef != 0 || !(Least > 0) || LA == 0 || LB == 0 || AP.SubstMx == nullptr)
		return S;
	S.XIsA = (LA <= LB);
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);

	// The gap terms of X's letters and of Y's letters: a D column pays the B family,
	// an I column the A family.
	const GapFamily XG = GetGapFamily(AP, !S.XIsA);
	const GapFamily YG = GetGapFamily(AP, S.XIsA);
	const double c = (YG.ExtL > YG.ExtR ? YG.ExtL : YG.ExtR);
	// The engines' sums, as well as this bound's, are exact only when every term of
	// every path is a half and no sum leaves 2^22: RawMax, the largest term in halves.
	int RawMax = 0;
	auto Raw = [&RawMax](double v)
	{
		int h = 0;
		if (!ToHalves(v, h))
			return false;
		RawMax = (h > RawMax ? h : (-h > RawMax ? -h : RawMax));
		return true;
	};
	for (const GapFamily &G : {XG, YG})
		for (double v : {G.Open, G.Ext, G.OpenL, G.ExtL, G.OpenR, G.ExtR})
			if (!Raw(v))
				return S;

	// The best M score of each class over the letters present.
	bool InX[256] = {};
	bool InY[256] = {};
	for (unsigned i = 0; i < Sd.LX; ++i)
		InX[Sd.X[i]] = true;
	for (unsigned j = 0; j < Sd.LY; ++j)
		InY[Sd.Y[j]] = true;
	unsigned char ListX[256], ListY[256];
	unsigned nX = 0, nY = 0;
	for (unsigned Letter = 0; Letter < 256; ++Letter)
	{
		if (InX[Letter])
			ListX[nX++] = (unsigned char) Letter;
		if (InY[Letter])
			ListY[nY++] = (unsigned char) Letter;
	}
	const LetterCodes &Codes = GetLetterCodes(Nucleo);
	bool Have[3] = {false, false, false};
	double Best[3] = {0, 0, 0};
	for (unsigned u = 0; u < nX; ++u)
	{
		for (unsigned v = 0; v < nY; ++v)
		{
			const unsigned char x = ListX[u];
			const unsigned char y = ListY[v];
			const double s = (S.XIsA ? AP.SubstMx[x][y] : AP.SubstMx[y][x]);
			if (!Raw(s))
				return S;
			const int16_t cx = Codes.X[x];
			const int16_t cy = Codes.Y[y];
			const int Class = (cx == cy ? 0 : (cx < 3 || cy < 3 ? 2 : 1));
			if (!Have[Class] || s > Best[Class])
				Best[Class] = s;
			Have[Class] = true;
		}
	}
	// Lambda: twice what a mismatch loses against an identical column, so that an error
	// costs a relaxed path about three times what it costs the score. On reads against
	// a library of genes that prunes more of the pass than once the loss (the paths of
	// many errors die sooner) and rejects more pairs; larger ones leave the paths of few
	// errors and many gaps of the read too much.
	const double Lambda = 2*(Have[0] && Have[1] && Best[0] > Best[1] ? Best[0] - Best[1] : 1);

	// A class no column of the pair falls in keeps 0.
	int MatchId = 0, MatchMis = 0, MatchWild = 0;
	int LambdaH = 0, cH = 0, YOpenH = 0, YExtH = 0, TermL = 0, TermR = 0;
	int XOpenH = 0, XExtH = 0, XOpenLH = 0, XExtLH = 0, XOpenRH = 0, XExtRH = 0;
	if (!ToHalves(Lambda, LambdaH) || !ToHalves(c, cH) ||
	  !ToHalves(XG.Open, XOpenH) || !ToHalves(XG.Ext, XExtH) ||
	  !ToHalves(XG.OpenL, XOpenLH) || !ToHalves(XG.ExtL, XExtLH) ||
	  !ToHalves(XG.OpenR, XOpenRH) || !ToHalves(XG.ExtR, XExtRH) ||
	  !ToHalves(YG.Open - c, YOpenH) || !ToHalves(YG.Ext - c, YExtH) ||
	  !ToHalves(YG.OpenL - YG.ExtL, TermL) || !ToHalves(YG.OpenR - YG.ExtR, TermR))
		return S;
	if ((Have[0] && !ToHalves(Best[0] - c, MatchId)) ||
	  (Have[1] && !ToHalves(Best[1] - c, MatchMis)) ||
	  (Have[2] && !ToHalves(Best[2] - c, MatchWild)))
		return S;
	const double KnownHalves = double(Known)*2;
	if (!(std::fabs(KnownHalves) <= 4e6) || KnownHalves != std::floor(KnownHalves))
		return S;
	const int64_t KnownH = int64_t(KnownHalves);
	int MaxAbs = RawMax;
	const int Terms[] = {MatchId, MatchMis, MatchWild, XOpenH, XExtH, XOpenLH, XExtLH, XOpenRH,
	  XExtRH, YOpenH, YExtH, cH, LambdaH};
	for (int t : Terms)
		MaxAbs = (t > MaxAbs ? t : (-t > MaxAbs ? -t : MaxAbs));
	const int64_t Cols = int64_t(LA) + int64_t(LB);
	if (Cols*(MaxAbs + 1) > (int64_t(1) << 22))
		return S;
	// Lambda only lowers terms (each stays above -2 x MAX_TERM, so that a cell at the
	// floor plus a term keeps within 16 bits): the highest cell is bounded by the
	// positive terms without it, the last of Terms.
	int MaxPos = 0;
	for (size_t n = 0; n + 1 < sizeof Terms/sizeof Terms[0]; ++n)
		MaxPos = (Terms[n] > MaxPos ? Terms[n] : MaxPos);
	if (Cols*MaxPos > CEILING)
		return S;

	S.MatchId = MatchId;
	S.MatchMis = MatchMis - LambdaH;
	S.MatchWild = MatchWild;
	S.XOpen = XOpenH - LambdaH;
	S.XExt = XExtH - LambdaH;
	S.XOpenL = XOpenLH - LambdaH;
	S.XExtL = XExtLH - LambdaH;
	S.XOpenR = XOpenRH - LambdaH;
	S.XExtR = XExtRH - LambdaH;
	S.YOpen = YOpenH;
	S.YExt = YExtH;
	const int64_t E = int64_t(std::floor((1 - Least)*double(Sd.LX) + 1e-9));
	const int64_t Allowance = (TermL > 0 ? TermL : 0) + (TermR > 0 ? TermR : 0);
	S.Need = KnownH - int64_t(cH)*int64_t(Sd.LY) - int64_t(LambdaH)*E - Allowance;
	S.MaxErrors = E;
	S.Valid = true;
	return S;
}

int GetIdScoreBoundMaxPlain(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S)
{
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);
	const unsigned LX = Sd.LX;
	const unsigned LY = Sd.LY;
	const int Floor = ID_SCORE_BOUND_FLOOR;
	const LetterCodes &Codes = GetLetterCodes(Nucleo);
	std::vector<int> HPrev(LY + 1, 0), HCur(LY + 1), FPrev(LY + 1, Floor), FCur(LY + 1);
	for (unsigned i = 1; i <= LX; ++i)
	{
		const int16_t x = Codes.X[Sd.X[i-1]];
		HCur[0] = LeftEdge(S, i);
		FCur[0] = Floor;
		int G = Floor;
		for (unsigned j = 1; j <= LY; ++j)
		{
			const int16_t y = Codes.Y[Sd.Y[j-1]];
			const bool Right = (j == LY);
			FCur[j] = ClampFloor(Max2(HPrev[j] + (Right ? S.XOpenR : S.XOpen),
			  FPrev[j] + (Right ? S.XExtR : S.XExt)));
			G = ClampFloor(Max2(HCur[j-1] + S.YOpen, G + S.YExt));
			HCur[j] = ClampFloor(Max2(Max2(HPrev[j-1] + MatchTerm(S, x, y), FCur[j]), G));
		}
		std::swap(HPrev, HCur);
		std::swap(FPrev, FCur);
	}
	int Best = Floor;
	for (unsigned j = 0; j <= LY; ++j)
		Best = Max2(HPrev[j], Best);
	return Best;
}

namespace
{

// X's word positions, those whose word occurs in Y, and the wildcards of Y; with FoundAt
// (LX bytes), which positions, as CountQueryPositionsIn marks them. A counter keeps X's
// bitmap while X's letters come back (a query against many targets), and the thread's
// shared one also the words its count before the alignment found in the same Y.
struct XWordCounts
{
	unsigned Positions;
	unsigned Shared;
	unsigned WildsY;
};

XWordCounts CountXWordsInY(const Sides &Sd, bool Nucleo, unsigned char *FoundAt)
{
	// The thread's shared counter when X is its query already; else one of this bound's
	// own, so that a pair whose shorter side is the target does not make the shared
	// one build its bitmap twice.
	const unsigned k = GetIdWordLength(Nucleo);
	thread_local IdWordCounter Own;
	IdWordCounter &Shared = GetThreadIdWordCounter();
	IdWordCounter &Counter = (Shared.HasQuery(Sd.X, Sd.LX, Nucleo, k) ? Shared : Own);
	Counter.SetQuery(Sd.X, Sd.LX, Nucleo, k);
	unsigned CountedY = 0;
	const unsigned Found = Counter.CountQueryPositionsIn(Sd.Y, Sd.LY, CountedY, FoundAt);
	return XWordCounts{Counter.QueryPositions(), Found, Sd.LY - CountedY};
}

// The least value a cell of each row needs (RowNeed[i], i letters of X taken) for a path
// through it to reach S.Need: the need less what the rest of X can add. False when the
// pass cannot prune (a gap term above 0, or a need so low that cells at the floor would
// pass it).
//
// Each letter of X adds at most Gain, so the rest adds at most Gain x (LX - i), less the
// shortfalls of its columns. Along the rest of a path, the letters of X in identical
// columns fall into pieces, runs of letters against consecutive letters of Y; a piece
// occurs in Y, so one that starts at letter i is at most Limits[i] long
// (GetPieceLimits). Between two pieces lies a letter of X in another column (mismatch,
// wildcard or gap) or a run of Y's letters inside X; each such break, and each further
// letter of X outside the pieces, falls short of Gain by at least Delta, except a
// column that holds a wildcard (at most the wildcards of X left and those of Y). Breaks(i), the fewest
// breaks with which pieces so bounded cover X from i, does not grow with i (the first
// letter of a cover can be dropped), so a piece is best taken as long as it can be:
//   Breaks(i) = 0 when the piece reaches the end, else 1 + Breaks(i + its length + 1).
bool GetRowNeeds(const IdScoreBoundSetup &S, const Sides &Sd, bool Nucleo,
  const unsigned *Limits, unsigned WildsY, std::vector<int64_t> &RowNeed)
{
	const int Gain = GetIdScoreBoundGain(S);
	const unsigned LX = Sd.LX;
	const int64_t Dead = S.Need - int64_t(LX)*Gain;
	if (Gain < 0 || Dead <= ID_SCORE_BOUND_FLOOR)
		return false;
	RowNeed.resize(size_t(LX) + 1);
	const int Delta = std::min(Gain - GetErrorTermMax(S), -S.YOpen);
	if (Delta <= 0)
	{
		for (unsigned i = 0; i <= LX; ++i)
			RowNeed[i] = Dead + int64_t(i)*Gain;
		return true;
	}
	const LetterCodes &Codes = GetLetterCodes(Nucleo);
	thread_local std::vector<unsigned> Breaks;
	Breaks.assign(size_t(LX) + 2, 0);
	RowNeed[LX] = Dead + int64_t(LX)*Gain;
	unsigned WildsX = 0;
	for (unsigned i = LX; i-- > 0; )
	{
		WildsX += (Codes.X[Sd.X[i]] < 3);
		const uint64_t End = uint64_t(i) + Limits[i];
		Breaks[i] = (End >= LX ? 0 : 1 + Breaks[End + 1]);
		const int64_t Cheap = int64_t(WildsX) + WildsY;
		const int64_t Short = (int64_t(Breaks[i]) > Cheap ? int64_t(Breaks[i]) - Cheap : 0);
		RowNeed[i] = Dead + int64_t(i)*Gain + Short*Delta;
	}
	return true;
}

// The vector pass, its rows pruned by GetRowNeeds. Every path passes a cell of row 0
// at value 0, so when that row's need is above 0 no path reaches S.Need and the pass is
// not made.
int BoundMax(const Sides &Sd, bool Nucleo, const IdScoreBoundSetup &S,
  const unsigned char *FoundAt, unsigned WildsY, bool Wide)
{
	const unsigned W = 16;
	thread_local std::vector<int16_t> Xc, Yr, Buf;
	thread_local std::vector<int64_t> RowNeed;
	thread_local std::vector<unsigned> Limits;
	Limits.resize(Sd.LX);
	GetPieceLimits(Sd.X, Sd.LX, Sd.Y, Sd.LY, Nucleo, GetIdWordLength(Nucleo), FoundAt,
	  Limits.data());
	const bool Prune = GetRowNeeds(S, Sd, Nucleo, Limits.data(), WildsY, RowNeed);
	if (Prune && RowNeed[0] > 0)
		return ID_SCORE_BOUND_FLOOR;
	const LetterCodes &Codes = GetLetterCodes(Nucleo);
	Xc.assign(Sd.LX + 2*W, 3);
	Yr.assign(Sd.LY + 2*W, 4);
	for (unsigned i = 0; i < Sd.LX; ++i)
		Xc[i] = Codes.X[Sd.X[i]];
	// Y reversed, so that the letters of a diagonal run forward with i.
	for (unsigned j = 0; j < Sd.LY; ++j)
		Yr[Sd.LY - 1 - j] = Codes.Y[Sd.Y[j]];
	Buf.resize(7*(size_t(Sd.LX) + 1 + 2*W));
	const int64_t *Need = (Prune ? RowNeed.data() : nullptr);
	if (Wide && GetCpuFeatures().AVX2)
		return IdScoreBoundDiagMaxAVX2(Xc.data(), Yr.data(), Sd.LX, Sd.LY, S, Need,
		  Buf.data());
	return DiagMax<V8>(Xc.data(), Yr.data(), Sd.LX, Sd.LY, S, Need, Buf.data());
}

} // namespace

int GetIdScoreBoundMax(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S, bool Wide)
{
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);
	thread_local std::vector<unsigned char> FoundAt;
	FoundAt.resize(Sd.LX + 1);
	const XWordCounts Counts = CountXWordsInY(Sd, Nucleo, FoundAt.data());
	return BoundMax(Sd, Nucleo, S, FoundAt.data(), Counts.WildsY, Wide);
}

uint64_t GetIdScoreMaxSpoiledWords(const IdScoreBoundSetup &S, unsigned LX, unsigned k,
  unsigned WildsY, bool &Unreachable)
{
	Unreachable = false;
	const int Gain = GetIdScoreBoundGain(S);
	if (!S.Valid || Gain < 0 || S.XOpenL > 0 || S.XExtL > 0 || S.YOpen >= 0)
		return UINT64_MAX;
	const int64_t Slack = int64_t(LX)*Gain - S.Need;
	if (Slack < 0)
	{
		Unreachable = true;
		return 0;
	}
	// What an error column falls short of Gain by (its terms are all at most 0 here).
	const int64_t De = int64_t(Gain) - GetErrorTermMax(S);
	const int64_t Dr = -int64_t(S.YOpen);
	const int64_t MaxE = (De > 0 ? std::min<int64_t>(S.MaxErrors, Slack/De) : S.MaxErrors);
	uint64_t Most = 0;
	for (int64_t e = 0; e <= MaxE; ++e)
	{
		const int64_t R = (Slack - (De > 0 ? De*e : 0))/Dr;
		const uint64_t Spoiled = uint64_t(k)*uint64_t(e) + uint64_t(k - 1)*uint64_t(R);
		Most = (Spoiled > Most ? Spoiled : Most);
	}
	return Most + uint64_t(k)*WildsY;
}

namespace
{

// The word bound's decision from its counts.
bool WordsReject(const IdScoreBoundSetup &S, unsigned LX, unsigned k, unsigned WildsY,
  unsigned Positions, unsigned Shared)
{
	bool Unreachable = false;
	const uint64_t Most = GetIdScoreMaxSpoiledWords(S, LX, k, WildsY, Unreachable);
	if (Unreachable)
		return true;
	return Most != UINT64_MAX && uint64_t(Shared) + Most < uint64_t(Positions);
}

} // namespace

bool IdScoreWordBoundRejects(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S)
{
	if (!S.Valid)
		return false;
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);
	const XWordCounts Counts = CountXWordsInY(Sd, Nucleo, nullptr);
	return WordsReject(S, Sd.LX, GetIdWordLength(Nucleo), Counts.WildsY, Counts.Positions,
	  Counts.Shared);
}

bool IdScoreWordBoundRejectsPlain(const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, const IdScoreBoundSetup &S)
{
	if (!S.Valid)
		return false;
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);
	const unsigned k = GetIdWordLength(Nucleo);
	unsigned Positions = 0;
	const unsigned Shared = CountSharedWordPositionsPlain(Sd.Y, Sd.LY, Sd.X, Sd.LX, Nucleo,
	  k, Positions);
	unsigned WildsY = 0;
	for (unsigned j = 0; j < Sd.LY; ++j)
		WildsY += !IsIdentityLetter(Sd.Y[j], Nucleo);
	return WordsReject(S, Sd.LX, k, WildsY, Positions, Shared);
}

bool IdScoreBoundRejects(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const AlnParams &AP, unsigned IdDef, float Limit, float Known)
{
	const IdScoreBoundSetup S = GetIdScoreBoundSetup(A, LA, B, LB, Nucleo, AP, IdDef, Limit,
	  Known);
	if (!S.Valid)
		return false;
	// One count of the words serves both the word bound and the pass's pruning.
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);
	thread_local std::vector<unsigned char> FoundAt;
	FoundAt.resize(Sd.LX + 1);
	const XWordCounts Counts = CountXWordsInY(Sd, Nucleo, FoundAt.data());
	if (WordsReject(S, Sd.LX, GetIdWordLength(Nucleo), Counts.WildsY, Counts.Positions,
	  Counts.Shared))
		return true;
	return int64_t(BoundMax(Sd, Nucleo, S, FoundAt.data(), Counts.WildsY, true)) < S.Need;
}
