#pragma once

// A proof that the best-scoring global path of a pair falls short of an identity limit,
// from a path of known score.
//
// The full alignment of a pair is a path of the highest score. When its identity by
// definition 0 reaches the limit t, it has few errors: with X the shorter side (LX
// letters), an error is a letter of X against a gap or a mismatched column of two
// counted letters, and identity Ids/(LX - Wilds) >= t leaves at most
// E = floor((1 - t)*LX) of them. Its score is at least that of any path, such as one
// laid on the pair's HSPs (Known). So for every lambda >= 0,
//   score - lambda x errors >= Known - lambda x E
// holds for the full path, and a pair where every path scores below that is rejected
// without the full alignment. The left side is bounded over all paths by one pass of
// dynamic programming with a relaxed scoring (GetIdScoreBoundSetup), in which the
// longer side Y has free ends: every column gains -c for each letter of Y (c the
// cheaper terminal extension of Y's gaps), so a terminal run of Y's gaps costs at most
// its open less its extension, and a run inside X keeps its affine cost; a gap of X
// keeps its own affine terms (inside Y, before it, after it) and each of its letters
// pays lambda more; an M column pays the best score of its class (identical,
// mismatched, wildcard) of letters present in the pair, a mismatch lambda more. The
// relaxed paths may also put a gap of X next to one of Y, which only adds paths. Unlike the identity bounds over all paths, this one sees that
// a short read placed inside a long gene by many gaps of the gene pays for them.
//
// The scores are taken in half units, so that the bound is kept only where every term
// is a multiple of 1/2 within a range where single-precision sums are exact (then the
// engines' scores are the exact ones too); elsewhere the bound rejects nothing. Each
// cell is raised to a floor, which only raises the maximum, so that the vector form
// never wraps.

#include <cstdint>

#include "align/alnparams.h"

// The relaxed scoring of a pair in half units; Valid false when the bound does not
// apply (another definition than 0, a limit of 0 or below, terms that are not halves or
// are too large, an empty side).
struct IdScoreBoundSetup
{
	bool Valid = false;
	// X is A when LA <= LB, else B.
	bool XIsA = true;
	int MatchId = 0;
	int MatchMis = 0;
	int MatchWild = 0;
	// Gap terms of X's letters (lambda included): inside Y, before its first letter and
	// after its last.
	int XOpen = 0;
	int XExt = 0;
	int XOpenL = 0;
	int XExtL = 0;
	int XOpenR = 0;
	int XExtR = 0;
	int YOpen = 0;
	int YExt = 0;
	// What the relaxed maximum must reach for the limit to be within reach, less the
	// terminal opens' allowance: Known - c x LY - lambda x E - allowance, in half units.
	int64_t Need = 0;
	// E: the most errors of a path that reaches the limit.
	int64_t MaxErrors = 0;
};

// The least cell value of the dynamic programming.
const int ID_SCORE_BOUND_FLOOR = -20000;

IdScoreBoundSetup GetIdScoreBoundSetup(const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, const AlnParams &AP, unsigned IdDef,
  float Limit, float Known);

// The most a letter of X adds to a relaxed path: the best M term, when no gap term is
// positive; else -1.
int GetIdScoreBoundGain(const IdScoreBoundSetup &S);

// The relaxed maximum over all paths (with the floor), vector form and plain form.
// The vector form leaves out the cells from which no path can reach S.Need (by
// GetIdScoreBoundGain, and by the breaks that the words of X not found in Y force on
// the rest of X): the two agree on whether the maximum reaches S.Need, and on
// the maximum where it does. The vector form takes 16 lanes where the processor has
// AVX2, unless Wide is false (tests of the 8-lane form that other processors run).
int GetIdScoreBoundMax(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S, bool Wide = true);
int GetIdScoreBoundMaxPlain(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S);

// The words of X that a path of relaxed value S.Need can spoil. Every column of such a
// path adds at most GetIdScoreBoundGain (an identical column, say), an error (mismatch
// or gap letter of X) at least De less than that, and a run of Y's letters inside X
// (between two of its letters) pays S.YOpen, so that e errors and R such runs leave
//   e x De + R x (-S.YOpen) <= LX x Gain - S.Need,
// with e <= E besides. A word position of X (k letters, as idwordbound.h counts them)
// whose letters all sit in identical columns with no letter of Y between them finds
// its word in Y; an error spoils at most k positions, a run of Y's letters inside X
// k - 1, and a wildcard of Y (WildsY of them) k. So a path that reaches the limit
// leaves at most the returned number of X's word positions without their word in Y;
// UINT64_MAX when the terms give no bound (a gap term above 0, or S.YOpen at 0), and 0
// with Unreachable set when no path reaches S.Need at all.
uint64_t GetIdScoreMaxSpoiledWords(const IdScoreBoundSetup &S, unsigned LX, unsigned k,
  unsigned WildsY, bool &Unreachable);

// True only when the words prove what IdScoreBoundRejects proves: the word positions of
// X whose word occurs in Y are fewer than X's positions less the most a path that
// reaches S.Need spoils. Costs a pass over each side. The plain form counts the words
// as strings.
bool IdScoreWordBoundRejects(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const IdScoreBoundSetup &S);
bool IdScoreWordBoundRejectsPlain(const unsigned char *A, unsigned LA,
  const unsigned char *B, unsigned LB, bool Nucleo, const IdScoreBoundSetup &S);

// True only when the best-scoring global path of A and B (under AP) has an identity by
// IdDef that the accept test finds below Limit, given a path of score Known: the word
// bound first, which costs a pass over the letters, then the pass over all paths.
bool IdScoreBoundRejects(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, const AlnParams &AP, unsigned IdDef, float Limit, float Known);
