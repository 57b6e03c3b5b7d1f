#pragma once

// Identity of an aligned pair as a fraction 0 to 1, by one of six definitions (--iddef),
// after the shape filters --leftjust, --rightjust, --maxqgap and --maxtgap, which give 0
// to an alignment of the wrong shape. A and B are the letters from the start of the
// aligned segment, Path its M/D/I columns.
//
// Explanation, when not null, receives a short NUL-terminated text of the computation
// and must have room for IDENTITY_EXPLANATION_BYTES. The functions keep no state of
// their own, so worker threads may call them at the same time.

#include <cstddef>
#include <cstdint>
#include <string>

const unsigned IDENTITY_EXPLANATION_BYTES = 128;

// Whether a letter counts in the identity definitions. A column with any other letter
// on either side (an ambiguity code, X) is a wildcard column, neither an identity nor
// a difference (except for definition 3, which compares every letter).
bool IsIdentityLetter(unsigned char c, bool Nucleo);
// A counted letter as the identity compares it: in upper case.
constexpr unsigned char IdentityUpper(unsigned char c)
{
	return (c >= 'a' && c <= 'z') ? (unsigned char) (c - 'a' + 'A') : c;
}
// Whether a column of a and b is identical: both letters count and are the same
// letter without regard to case.
bool IsIdenticalPair(unsigned char a, unsigned char b, bool Nucleo);

// An upper bound on the identity by definition IdDef of every path over the whole of
// two sequences of lengths LA and LB that hold Wilds wildcard letters together and have
// at most MaxIds identical columns in any alignment (IdLCS). Definitions 2, 3 and 5
// compare only part of a path, or count gaps once, so a path can reach 1 whatever the
// letters: for them the bound is 1.
bool HasGlobalFractIdBound(unsigned IdDef);
double GetGlobalFractIdBound(unsigned IdDef, unsigned LA, unsigned LB, unsigned Wilds,
  unsigned MaxIds);

// An upper bound on the identity by definition 0 of every path that is Part (a path
// over A and B from their first letters) joined in any order to other columns of which
// at most Rest are identical. 1 when the columns of Part give no bound.
double GetFractIdBoundOfPart(const unsigned char *A, const unsigned char *B,
  const char *Part, bool Nucleo, unsigned Rest);

// The least exact identity that the accept test, rounding it to single precision and
// comparing it with Limit, may pass: Limit less a slack for both roundings, at most 1.
double LeastFractId(float Limit);

// A path over the whole of A and B whose identity by IdDef the accept test finds at
// least Limit has at least this many M columns (0 when the definition gives no bound).
int64_t GetGlobalMinMCols(unsigned IdDef, unsigned LA, unsigned LB, float Limit);

// The diagonals LA - i + j (from 1, as the banded engines number them) that hold every
// cell of every path of at least GetGlobalMinMCols M columns, so of every path the
// accept test finds at least Limit. False when the definition gives no bound, the
// bound leaves every diagonal, or no path can reach the limit.
bool GetGlobalReachDiags(unsigned IdDef, unsigned LA, unsigned LB, float Limit,
  unsigned &DiagLo, unsigned &DiagHi);

// Whether a banded pass over the diagonals DiagLo to DiagHi gains on one over the whole
// of LA x LB: each strip of lanes then runs the band's width of steps instead of the
// longer length, so at most half of that.
bool IsNarrowBand(unsigned DiagLo, unsigned DiagHi, unsigned LA, unsigned LB);
// Whether the band of GetGlobalReachDiags is missing or not narrow (IsNarrowBand): a
// short read against a long gene at definition 0, where a pair whose decision is the
// full alignment's is best given up by a bound over the whole matrix.
bool GlobalReachBandIsWide(unsigned IdDef, unsigned LA, unsigned LB, float Limit);

// Narrows a band that holds every path reaching Limit (from GetGlobalReachDiags) by the
// letters of A and B: afterwards it still holds every such path, and both corner cells.
// False when no path reaches the limit.
bool NarrowGlobalReachDiags(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, unsigned IdDef, float Limit, unsigned &DiagLo, unsigned &DiagHi);

// False only when no path over the whole of A and of B (a global alignment, terminal
// gaps included) has an identity by IdDef that the accept test, comparing in single
// precision, finds at least Limit. Costs a pass over the letters, and the bit-parallel
// common subsequence when the lengths alone leave the limit within reach.
bool GlobalFractIdCanReach(const unsigned char *A, unsigned LA, const unsigned char *B,
  unsigned LB, bool Nucleo, unsigned IdDef, float Limit);

// The columns of Path (over the letters of A and B from their starts) numbered Lo to
// Hi - 1: identical M columns, mismatches, M columns with a wildcard on either side,
// and M, D and I columns. The letters of the columns before Lo are stepped over. A
// letter of Path other than M, D and I ends the run.
struct PathColCounts
{
	unsigned Ids = 0;
	unsigned Mismatches = 0;
	unsigned Wilds = 0;
	unsigned MCols = 0;
	unsigned DCols = 0;
	unsigned ICols = 0;

	unsigned Gaps() const { return DCols + ICols; }
	unsigned Counted() const { return MCols - Wilds; }
};
// A run of M columns at a time, sixteen nucleotide pairs at a time within it; and the
// plain form, a column at a time, which it must agree with.
PathColCounts CountPathCols(const unsigned char *A, const unsigned char *B,
  const char *Path, bool Nucleo, size_t Lo, size_t Hi);
PathColCounts CountPathColsPlain(const unsigned char *A, const unsigned char *B,
  const char *Path, bool Nucleo, size_t Lo, size_t Hi);

double GetFractIdPathEx(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, char *Explanation, unsigned IdDef);
double GetFractIdPath(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, char *Explanation);
double GetFractIdNoText(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo, unsigned IdDef);
double GetFractId(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo);
double GetFractIdNucleo(const unsigned char *A, const unsigned char *B, const char *Path);
double GetFractIdNucleoStr(const unsigned char *A, const unsigned char *B,
  const std::string &Path);

// By the current --iddef, without an explanation. The Flag form is for nucleotides.
double GetFractIdRowsDef(const unsigned char *A, const unsigned char *B, const char *Path,
  bool Nucleo);
double GetFractIdRowsDefFlag(const unsigned char *A, const unsigned char *B,
  const char *Path);
