#pragma once

// Global alignment seeded by high-scoring pairs. The chained HSPs of a pair are taken
// as runs of M columns, and only the rectangles between them (the holes), before the
// first and after the last, are aligned by global dynamic programming, inside the
// heuristics' band when one is set. A pair that is not similar enough is given up
// (false) and the caller rejects it or falls back to full dynamic programming. With
// --fastalign off every global alignment is ViterbiFast over the whole pair.
//
// The entry points without alignment objects of their own share one program-wide set
// (parameters, heuristics, finder), set up from the options at the first call. They,
// the finder and the dynamic-programming work area serve one thread.

#include <climits>
#include <string>

#include "align/alnparams.h"
#include "align/highscorepair.h"
#include "align/path.h"
#include "seq/alpha.h"

struct SeqData;
class HSPFinder;

extern AlnHeuristics g_GlobalAH;
extern HSPFinder g_GlobalHF;
extern AlnParams g_GlobalAP;
extern bool g_GlobalInitDone;

// What g_GlobalHF was last given as A and as B. A sequence is taken to be the one
// already indexed only when its index (not UINT_MAX), its letter pointer and its
// length all match; callers that reuse an index for other letters at the same place
// pass UINT_MAX.
extern unsigned g_LastAIndex;
extern unsigned g_LastBIndex;

// HF must already hold A and B (SetA, SetB). On true Path holds a path over the whole
// of both sequences; on false Path.Start is null (the pair is given up). HSPFractId
// receives the identity of the chained HSPs (-1 when not computed).
//
// The accept test is AH.AcceptFractId (none when below 0) by AH.AcceptIdDef. It has an
// exact gate ("gate") at definitions 0, 1 and 4: a pair is given up only where it is
// proven that the full alignment cannot reach the limit, by the bound over all paths
// (GlobalFractIdCanReach) or, for a pair whose decision is the full alignment's, by
// the score bound (IdScoreBoundRejects) against a path laid on the chain, where the
// band that holds every path reaching the limit is too wide to pay. Elsewhere
// ("margin") the chain margins give pairs up. "Beyond": the chain's identity falls
// below AH.MinHSPFractId by more than the chain margin. "Full" means the pair is
// judged on the full alignment (RetryReaches: accepted with it when it reaches the
// limit, else given up).
//
//   chain identity          HSPs  rule    beyond  action
//   >= AH.MinHSPFractId     some  any     -       seeded path; near miss: retry
//   >= AH.MinHSPFractId     none  any     -       full alignment (or given up when
//                                                 AH.MinHSPLength is set and LA > 64)
//   below                   some  margin  yes     given up
//   below                   some  any     no      given up if no alignment can reach;
//                                                 else seeded path; near miss: retry
//   below                   some  gate    yes     given up if no alignment can reach;
//                                                 else full
//   below                   none  margin  -       given up if no alignment can reach
//                                                 or the chain of short HSPs is
//                                                 beyond; else full
//   below                   none  gate    -       given up if no alignment can reach;
//                                                 else full
//
// A near miss is a seeded path the test rejects (by no more than a margin, under the
// margin rule) that some alignment may still reach: it is replaced by the full
// alignment when that reaches the limit, so that no pair the full alignment accepts
// is rejected. Where the whole matrix is above the full engines' limit, the banded
// alignment in the band that holds every path reaching the limit stands in for the
// full one when that band fits the limit; otherwise the seeded path stays.
// ReachKnown: the caller has already found the bound over all paths true for this
// pair at this limit and definition, so it is not made again.
bool GlobalAlign(const SeqData &A, const SeqData &B, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, float &HSPFractId, PathData &Path,
  bool ReachKnown = false);

// The chain road of GlobalAlign for a given chain (valid, in increasing position):
// holes by dynamic programming, members as M runs. A member whose lengths differ gives
// a warning and false, with Path.Start null.
bool GlobalAlignChain(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const HSP *const *Chain, unsigned ChainLength, const AlnParams &AP,
  const AlnHeuristics &AH, PathData &Path);

// A path over the whole of A and B laid on a chain (valid, in increasing position)
// without dynamic programming: each hole is M columns along its shorter side and one
// gap for the rest, after the M columns except before the first member. False when a
// member's lengths differ.
bool LayChainPath(const HSP *const *Chain, unsigned ChainLength, unsigned LA, unsigned LB,
  PathData &Path);
// ScorePath of that path without writing it, where every term of AP is a multiple of
// 1/2 and no sum leaves single precision's integers of halves; false when a member's
// lengths differ.
bool GetLaidChainScore(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const HSP *const *Chain, unsigned ChainLength, const AlnParams &AP, float &Score);

// The least length of the HSPs that seed a query of length LA: AH.MinHSPLength (32
// when 0), at most LA / 4, at least 16.
unsigned GetGlobalMinHSPLength(const AlnHeuristics &AH, unsigned LA);

// The rectangle between two consecutive chain members; HSP1 null: the hole before
// HSP2, HSP2 null: the hole after HSP1. Score and User are not used.
void GetSPHole(const HSP *HSP1, const HSP *HSP2, unsigned LA, unsigned LB, HSP &Hole);

// The path of one hole: all I or all D when one side is empty, else global dynamic
// programming with end penalties only where the hole touches an end of a sequence.
void AlignSPHole(const byte *A, unsigned LA, const byte *B, unsigned LB, const HSP &Hole,
  const AlnParams &AP, const AlnHeuristics &AH, PathData &Path);

void InitGlobalAln(bool Nucleo);

bool GlobalAlignSD(const SeqData &A, const SeqData &B, PathData &Path, bool Nucleo);
// On false Path is empty.
bool GlobalAlignStr(const SeqData &A, const SeqData &B, std::string &Path, bool Nucleo);
bool GlobalAlignTry(const byte *A, unsigned LA, const byte *B, unsigned LB, PathData &Path,
  bool Nucleo);
// Always a path: GlobalAlignTry, else ViterbiFast (--band 0) or ViterbiFastBand with
// --band over the whole pair.
void GlobalAlignOrViterbi(const byte *A, unsigned LA, const byte *B, unsigned LB,
  PathData &Path, bool Nucleo);

float ViterbiFastSelect(const byte *A, unsigned LA, const byte *B, unsigned LB,
  const AlnParams &AP, unsigned Band, PathData &Path);

// For tests: forgets the program-wide set-up so that the next call builds it again
// from the options as they are then.
void ResetGlobalAln();
