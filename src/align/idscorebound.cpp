#include "align/idscorebound.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "align/identity.h"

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

unsigned char UpperLetter(unsigned char c)
{
	return (c >= 'a' && c <= 'z') ? (unsigned char) (c - 'a' + 'A') : c;
}

// The code of a letter for the column classes: a counted letter is itself in upper
// case, a wildcard of X is 1 and of Y 2, so that no wildcard equals anything.
int16_t LetterCode(unsigned char c, bool Nucleo, int16_t Wild)
{
	return IsIdentityLetter(c, Nucleo) ? int16_t(UpperLetter(c)) : Wild;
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

int ClampFloor(int64_t v)
{
	return int(v < ID_SCORE_BOUND_FLOOR ? ID_SCORE_BOUND_FLOOR : v);
}

// The M term of a column in half units.
int MatchTerm(const IdScoreBoundSetup &S, int16_t x, int16_t y)
{
	if (x == y)
		return S.MatchId;
	if (x < 3 || y < 3)
		return S.MatchWild;
	return S.MatchMis;
}

// The left edge: cell (i, 0) is reached only by i gaps of X before any letter of Y.
int LeftEdge(const IdScoreBoundSetup &S, unsigned i)
{
	return ClampFloor(int64_t(S.XOpenL) + int64_t(i - 1)*S.XExtL);
}

int Max2(int a, int b)
{
	return a > b ? a : b;
}

#if defined(__GNUC__)
typedef int16_t V8 __attribute__((vector_size(16)));
typedef int16_t V16 __attribute__((vector_size(32)));

// One antidiagonal after another (cell (i, j) on diagonal i + j), W cells of 16 bits at
// a time (16 with AVX2, else 8; a 32-lane form gains little on reads of a few hundred
// letters). H(i, j): best value of a path to (i, j); F and
// G: the same ending in a gap of X, of Y. Arrays run over i, padded by W on each
// side; the lanes past the diagonal's last cell write there and are never read.
template<typename V>
__attribute__((always_inline)) inline int DiagMax(const int16_t *Xc, const int16_t *Yr,
  unsigned LX, unsigned LY, const IdScoreBoundSetup &S, int16_t *Buf)
{
	const unsigned W = sizeof(V)/sizeof(int16_t);
	const size_t Stride = LX + 1 + 2*W;
	int16_t *Arr[7];
	for (unsigned a = 0; a < 7; ++a)
		Arr[a] = Buf + W + a*Stride;
	int16_t *H0 = Arr[0], *H1 = Arr[1], *H2 = Arr[2];
	int16_t *F1 = Arr[3], *F2 = Arr[4], *G1 = Arr[5], *G2 = Arr[6];
	const int16_t Floor = ID_SCORE_BOUND_FLOOR;
	for (size_t k = 0; k < 7*Stride; ++k)
		Buf[k] = Floor;
	// Diagonal 0 in H1, diagonal 1 in H2.
	H1[0] = 0;
	H2[0] = 0;
	H2[1] = int16_t(LeftEdge(S, 1));
	int Best = (LX == 1 ? H2[1] : Floor);
	// Pruning: a cell whose value and Gain for each letter of X left stays below
	// S.Need leads to no path that reaches it; cells above the highest live cell of
	// the last two diagonals are not computed and count as the floor.
	const int Gain = GetIdScoreBoundGain(S);
	const int64_t Dead = int64_t(S.Need) - int64_t(LX)*Gain;
	const bool Prune = (Gain >= 0 && Dead > ID_SCORE_BOUND_FLOOR);
	unsigned LiveHi1 = 1, LiveHi2 = 0;
	bool PrevLive = true;
	V vFloor, vId, vMis, vWild, vXOpen, vXExt, vYOpen, vYExt, vThree;
	for (unsigned l = 0; l < W; ++l)
	{
		vFloor[l] = Floor;
		vId[l] = int16_t(S.MatchId);
		vMis[l] = int16_t(S.MatchMis);
		vWild[l] = int16_t(S.MatchWild);
		vXOpen[l] = int16_t(S.XOpen);
		vXExt[l] = int16_t(S.XExt);
		vYOpen[l] = int16_t(S.YOpen);
		vYExt[l] = int16_t(S.YExt);
		vThree[l] = 3;
	}
	std::swap(H0, H1);
	std::swap(H1, H2);
	std::swap(F1, F2);
	std::swap(G1, G2);
	for (unsigned k = 2; k <= LX + LY; ++k)
	{
		const unsigned Lo = (k > LY ? k - LY : 1);
		unsigned Hi = (k - 1 < LX ? k - 1 : LX);
		if (Prune)
		{
			const unsigned Live = (LiveHi1 > LiveHi2 ? LiveHi1 : LiveHi2) + 1;
			Hi = (Live < Hi ? Live : Hi);
		}
		for (unsigned i = Lo; i <= Hi; i += W)
		{
			V hd, hu, fu, hl, gl, x, y;
			memcpy(&hd, H0 + i - 1, sizeof hd);
			memcpy(&hu, H1 + i - 1, sizeof hu);
			memcpy(&fu, F1 + i - 1, sizeof fu);
			memcpy(&hl, H1 + i, sizeof hl);
			memcpy(&gl, G1 + i, sizeof gl);
			memcpy(&x, Xc + i - 1, sizeof x);
			memcpy(&y, Yr + (LY - k + i), sizeof y);
			// A wildcard on either side is the lesser code, below 3.
			const V Least = (x < y ? x : y);
			const V NotId = (Least < vThree ? vWild : vMis);
			const V m = (x == y ? vId : NotId);
			const V fo = hu + vXOpen;
			const V fe = fu + vXExt;
			V f = (fo > fe ? fo : fe);
			f = (f > vFloor ? f : vFloor);
			const V go = hl + vYOpen;
			const V ge = gl + vYExt;
			V g = (go > ge ? go : ge);
			g = (g > vFloor ? g : vFloor);
			V h = hd + m;
			h = (f > h ? f : h);
			h = (g > h ? g : h);
			h = (h > vFloor ? h : vFloor);
			memcpy(H2 + i, &h, sizeof h);
			memcpy(F2 + i, &f, sizeof f);
			memcpy(G2 + i, &g, sizeof g);
		}
		// The cell on the right edge pays the right-end gap terms of X.
		if (k > LY && k - LY <= Hi)
		{
			const unsigned i = k - LY;
			const int f = ClampFloor(Max2(H1[i-1] + S.XOpenR, F1[i-1] + S.XExtR));
			F2[i] = int16_t(f);
			H2[i] = int16_t(ClampFloor(Max2(Max2(H0[i-1] + MatchTerm(S, Xc[i-1],
			  Yr[0]), f), G2[i])));
		}
		// The edges.
		if (k <= LY)
		{
			H2[0] = 0;
			F2[0] = Floor;
			G2[0] = Floor;
		}
		unsigned Top = Hi;
		if (k <= LX)
		{
			H2[k] = int16_t(LeftEdge(S, k));
			F2[k] = Floor;
			G2[k] = Floor;
			Top = k;
		}
		// The lanes past Hi have written garbage there: the cell just above is read by
		// the next two diagonals, and so are those up to the left edge when that is
		// live (without pruning there are none between).
		const bool EdgeLive = (Top > Hi && (!Prune ||
		  int64_t(H2[Top]) - int64_t(Top)*Gain >= Dead));
		const unsigned Clear = (EdgeLive ? Top - 1 : (Hi + 1 <= LX ? Hi + 1 : Hi));
		for (unsigned i = Hi + 1; i <= Clear && i != Top; ++i)
		{
			H2[i] = Floor;
			F2[i] = Floor;
			G2[i] = Floor;
		}
		if ((k >= LX && Top == LX) && H2[LX] > Best)
			Best = H2[LX];
		if (Prune)
		{
			// The highest live cell at or above Lo (0: none there). Every path
			// steps on one of two consecutive diagonals, so two without a live cell
			// (row 0 counts while it is on the diagonal) leave no path to come that
			// reaches the need: the best of the paths ended stands.
			auto IsLive = [&](unsigned i)
			{
				return int64_t(H2[i]) - int64_t(i)*Gain >= Dead;
			};
			unsigned Live = 0;
			if (EdgeLive)
				Live = Top;
			else
			{
				Live = Hi;
				while (Live >= Lo && !IsLive(Live))
					--Live;
				if (Live < Lo)
					Live = 0;
			}
			const bool AnyLive = (Live > 0 || (k <= LY && 0 >= Dead));
			if (!AnyLive && !PrevLive)
				return Best;
			PrevLive = AnyLive;
			LiveHi2 = LiveHi1;
			LiveHi1 = Live;
		}
		int16_t *t = H0;
		H0 = H1;
		H1 = H2;
		H2 = t;
		std::swap(F1, F2);
		std::swap(G1, G2);
	}
	return Best;
}

#if defined(__x86_64__)
__attribute__((target("avx2")))
int DiagMaxAVX2(const int16_t *Xc, const int16_t *Yr, unsigned LX, unsigned LY,
  const IdScoreBoundSetup &S, int16_t *Buf)
{
	return DiagMax<V16>(Xc, Yr, LX, LY, S, Buf);
}
#endif

int DiagMaxBase(const int16_t *Xc, const int16_t *Yr, unsigned LX, unsigned LY,
  const IdScoreBoundSetup &S, int16_t *Buf)
{
	return DiagMax<V8>(Xc, Yr, LX, LY, S, Buf);
}
#endif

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

} // namespace

int GetIdScoreBoundGain(const IdScoreBoundSetup &S)
{
	const int Gaps[] = {S.XOpen, S.XExt, S.XOpenR, S.XExtR, S.YOpen, S.YExt};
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
	// Lambda: what a mismatch loses against an identical column, so that an error costs
	// a relaxed path about twice what it costs the score.
	const double Lambda = (Have[0] && Have[1] && Best[0] > Best[1] ? Best[0] - Best[1] : 1);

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
	int MaxPos = 0;
	for (int t : Terms)
		MaxPos = (t > MaxPos ? t : MaxPos);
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

int GetIdScoreBoundMax(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S)
{
#if defined(__GNUC__)
	const Sides Sd = GetSides(A, LA, B, LB, S.XIsA);
	const unsigned W = 16;
	thread_local std::vector<int16_t> Xc, Yr, Buf;
	const LetterCodes &Codes = GetLetterCodes(Nucleo);
	Xc.assign(Sd.LX + 2*W, 3);
	Yr.assign(Sd.LY + 2*W, 4);
	for (unsigned i = 0; i < Sd.LX; ++i)
		Xc[i] = Codes.X[Sd.X[i]];
	// Y reversed, so that the letters of a diagonal run forward with i.
	for (unsigned j = 0; j < Sd.LY; ++j)
		Yr[Sd.LY - 1 - j] = Codes.Y[Sd.Y[j]];
	Buf.resize(7*(size_t(Sd.LX) + 1 + 2*W));
#if defined(__x86_64__)
	if (__builtin_cpu_supports("avx2"))
		return DiagMaxAVX2(Xc.data(), Yr.data(), Sd.LX, Sd.LY, S, Buf.data());
#endif
	return DiagMaxBase(Xc.data(), Yr.data(), Sd.LX, Sd.LY, S, Buf.data());
#else
	return GetIdScoreBoundMaxPlain(A, LA, B, LB, Nucleo, S);
#endif
}

bool IdScoreBoundRejects(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const AlnParams &AP, unsigned IdDef, float Limit, float Known)
{
	const IdScoreBoundSetup S = GetIdScoreBoundSetup(A, LA, B, LB, Nucleo, AP, IdDef, Limit,
	  Known);
	if (!S.Valid)
		return false;
	return int64_t(GetIdScoreBoundMax(A, LA, B, LB, Nucleo, S)) < S.Need;
}
