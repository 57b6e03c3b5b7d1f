#pragma once

// The X-drop run of the one-hit extension on integer column scores, vectorised eight
// columns at a time with SSE2. It gives exactly what the plain select loop gives:
//
//   for n = First .. Steps-1:
//     Score += column n; a strict new best sets Best and BestN = n;
//     stop after the column where Best - Score > Drop.
//
// Column n is (A[n], B[n]) going right and (A[-n], B[-n]) going left (the pointers
// are at the word's edge). A column whose two bytes both belong to the regular letters
// scores Match when they are equal and Mismatch otherwise; any other column scores
// Table[CodeA << XDROPEQ_SHIFT | CodeB] from the pair's letter codes. Blocks of eight
// columns made only of regular letters are scored by byte comparison, other blocks
// through the table.
//
// Requirements, checked by XDropEqUsable: every score within +-XDROPEQ_MAX_SCORE and
// 0 <= Drop <= XDROPEQ_MAX_DROP, so that every lane value fits 16 bits.

#include "seq/alpha.h"

const int XDROPEQ_MAX_SCORE = 1000;
const int XDROPEQ_MAX_DROP = 8000;
const unsigned XDROPEQ_SHIFT = 5;
const unsigned XDROPEQ_MAX_REGULAR = 4;

struct XDropEqPair
{
	const byte *A = nullptr;
	const byte *B = nullptr;
	const byte *CodesA = nullptr;
	const byte *CodesB = nullptr;
	const int *Table = nullptr;
	int Match = 0;
	int Mismatch = 0;
	int Drop = 0;
	// The regular letters (RegularCount of them, at most XDROPEQ_MAX_REGULAR, the list
	// padded by repeating its first letter); AllRegular: every letter of both
	// sequences is one. Without regular letters every block goes through the table.
	byte Regular[XDROPEQ_MAX_REGULAR] = {};
	unsigned RegularCount = 0;
	bool AllRegular = false;
};

inline bool XDropEqUsable(int MaxAbsScore, int Drop)
{
	return MaxAbsScore <= XDROPEQ_MAX_SCORE && Drop >= 0 && Drop <= XDROPEQ_MAX_DROP;
}

// Pointers of P are at the word's edge. Returns the n of the last strict new best, or
// NoBest when there was none; Score and Best carry in and out.
unsigned XDropEqRight(const XDropEqPair &P, unsigned First, unsigned Steps, int &Score,
  int &Best, unsigned NoBest);
unsigned XDropEqLeft(const XDropEqPair &P, unsigned First, unsigned Steps, int &Score,
  int &Best, unsigned NoBest);

// The plain loop over table scores (the reference of both); Dir is +1 or -1.
unsigned XDropEqPlain(const XDropEqPair &P, int Dir, unsigned First, unsigned Steps,
  int &Score, int &Best, unsigned NoBest);
