#pragma once

// The vector form of the score bound's pass (GetIdScoreBoundMax), one template over
// GCC's generic vectors of 16-bit cells: 8 lanes in the form every processor runs, 16
// in the AVX2 kernel (idscorebound_avx2.cpp), which the dispatcher takes where the
// processor has AVX2. Only the bound's own files include this.

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <utility>

#include "align/identity/idscorebound.h"

namespace idscore
{

inline int ClampFloor(int64_t v)
{
	return int(v < ID_SCORE_BOUND_FLOOR ? ID_SCORE_BOUND_FLOOR : v);
}

// The M term of a column in half units.
inline int MatchTerm(const IdScoreBoundSetup &S, int16_t x, int16_t y)
{
	if (x == y)
		return S.MatchId;
	if (x < 3 || y < 3)
		return S.MatchWild;
	return S.MatchMis;
}

// The left edge: cell (i, 0) is reached only by i gaps of X before any letter of Y.
inline int LeftEdge(const IdScoreBoundSetup &S, unsigned i)
{
	return ClampFloor(int64_t(S.XOpenL) + int64_t(i - 1)*S.XExtL);
}

inline int Max2(int a, int b)
{
	return a > b ? a : b;
}

typedef int16_t V8 __attribute__((vector_size(16)));
typedef int16_t V16 __attribute__((vector_size(32)));

// One antidiagonal after another (cell (i, j) on diagonal i + j), W cells of 16 bits at
// a time (16 with AVX2, else 8; a 32-lane form gains little on reads of a few hundred
// letters). H(i, j): best value of a path to (i, j); F and
// G: the same ending in a gap of X, of Y. Arrays run over i, padded by W on each
// side; the lanes past the diagonal's last cell write there and are never read.
// RowNeed (LX + 1 values, or null: no pruning): the least value of a cell of row i from
// which a path can still reach S.Need.
template<typename V>
__attribute__((always_inline)) inline int DiagMax(const int16_t *Xc, const int16_t *Yr,
  unsigned LX, unsigned LY, const IdScoreBoundSetup &S, const int64_t *RowNeed,
  int16_t *Buf)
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
	// Pruning: a cell below its row's need leads to no path that reaches S.Need. Cells
	// above the highest live cell of the last two diagonals are not computed: past the
	// slots cleared below, theirs keep what an older diagonal left there (at least the
	// floor). No path that reaches S.Need passes them, so a value read there can only
	// raise the maximum: it may lose a rejection, never make a wrong one.
	const bool Prune = (RowNeed != nullptr);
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
		const bool EdgeLive = (Top > Hi && (!Prune || H2[Top] >= RowNeed[Top]));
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
				return H2[i] >= RowNeed[i];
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
			const bool AnyLive = (Live > 0 || (k <= LY && 0 >= RowNeed[0]));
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

} // namespace idscore

// The pass of 16 lanes, compiled for AVX2.
int IdScoreBoundDiagMaxAVX2(const int16_t *Xc, const int16_t *Yr, unsigned LX, unsigned LY,
  const IdScoreBoundSetup &S, const int64_t *RowNeed, int16_t *Buf);
