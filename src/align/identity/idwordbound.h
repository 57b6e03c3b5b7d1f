#pragma once

// A cheap proof that a pair cannot reach an identity limit, from the words it shares.
//
// A word is a run of k letters that the identity counts (IsIdentityLetter), compared
// without regard to case (and, for nucleotides, with U as T); a wildcard letter breaks
// every word that holds it. A word position of a sequence X is one whose word has no
// wildcard. Along any global alignment of X with another sequence Y, a position of X
// whose k letters all sit in identical M columns with no gap column of Y among them
// finds its word in Y; every other position is spoiled by one of the path's columns:
// - a gap column of X's letter (Y has none there), a mismatch, or an M column of a
//   counted letter of X against a wildcard of Y spoils the (at most k) positions whose
//   word holds that letter of X;
// - a run of gap columns of Y's letters between letters i and i + 1 of X spoils the
//   (at most k - 1) positions whose word holds both, and a run before or after all of
//   X none.
// So the positions of X whose word occurs in Y (Shared) are at least X's positions
// less k x (X's gap columns + mismatches + wildcards of Y) + (k - 1) x Y's gap columns.
// GetMaxSpoiledWordPositions bounds that loss over every path that reaches the limit;
// a pair with Shared + MaxSpoiled < Positions has none. The search counts the target's
// positions against the query's words, which a bitmap of all words holds.

#include <cstdint>
#include <vector>

// Word lengths of the bound: nucleotides, amino acids. A word is coded in 2 bits a
// nucleotide, 5 an amino acid, and the query's words are a bitmap of every code.
const unsigned ID_WORD_LENGTH_NUCLEO = 8;
const unsigned ID_WORD_LENGTH_AMINO = 3;
const unsigned ID_WORD_MAX_BITS = 24;

unsigned GetIdWordLength(bool Nucleo);
// The longest word the bitmap of the alphabet takes.
unsigned GetIdWordMaxLength(bool Nucleo);

// The most word positions of X that a global path over the whole of X (LX letters) and
// Y (LY letters) whose identity by IdDef the accept test, comparing in single
// precision, finds at least Limit can spoil; CountedX and CountedY letters of each
// count in the identity. UINT64_MAX when the definition or the limit gives no bound
// (definitions 2, 3 and 5; a limit of 0 or below).
uint64_t GetMaxSpoiledWordPositions(unsigned IdDef, unsigned LX, unsigned LY,
  unsigned CountedX, unsigned CountedY, unsigned k, float Limit);

// The word positions of many targets whose word occurs in one query. Serves one
// thread.
class IdWordCounter
{
public:
	// Makes Q current; the letters are copied, so a later call with the same letters
	// keeps the bitmap.
	void SetQuery(const unsigned char *Q, unsigned LQ, bool Nucleo, unsigned k);
	// Whether Q is current (SetQuery would keep the bitmap).
	bool HasQuery(const unsigned char *Q, unsigned LQ, bool Nucleo, unsigned k) const;
	// Word positions of T whose word occurs in the query (Shared, returned), all of
	// T's word positions (Positions) and the letters of T the identity counts. With
	// KeepHits, the words found are kept with a copy of T, so that
	// CountQueryPositionsIn on the same letters next makes no pass over T.
	unsigned CountShared(const unsigned char *T, unsigned LT, unsigned &Positions,
	  unsigned &CountedT, bool KeepHits = false) const;

	// The other way round: the query's word positions whose word occurs in T, and the
	// letters of T the identity counts (CountedT). The query's own word positions:
	// QueryPositions. With FoundAt (the query's length of bytes), also which: 1 at the
	// first letter of each of those positions, 0 at every other letter.
	unsigned CountQueryPositionsIn(const unsigned char *T, unsigned LT,
	  unsigned &CountedT, unsigned char *FoundAt = nullptr) const;
	unsigned QueryPositions() const { return unsigned(m_QWords.size()); }

	unsigned m_CountedQ = 0;

private:
	template<bool KeepHits>
	unsigned CountSharedAll(const unsigned char *T, unsigned LT, unsigned &Positions,
	  unsigned &CountedT, unsigned &n) const;

	std::vector<uint64_t> m_Bits;
	// The query's word at each of its word positions, and a bitmap of the query's
	// words found in a target, all zero between calls.
	std::vector<uint32_t> m_QWords;
	mutable std::vector<uint64_t> m_Found;
	// The words of the last target CountShared found in the query (m_HitCount of
	// them, repeats included), that target's letters and its counted letters.
	mutable std::vector<uint32_t> m_Hits;
	mutable unsigned m_HitCount = 0;
	mutable std::vector<unsigned char> m_HitsT;
	mutable unsigned m_HitsCountedT = 0;
	mutable bool m_HitsValid = false;
	unsigned m_k = 0;
	bool m_Nucleo = true;
	bool m_Valid = false;
	std::vector<unsigned char> m_Query;
};

// For each letter i of X (LX of them), the most letters from i on that can sit in
// identical columns against consecutive letters of Y: at least the longest run of X from
// i that occurs in Y, letters compared as the identity compares them (a wildcard equals
// nothing). A run of l >= w letters has its l - w + 1 positions of w-letter words in Y,
// so the limit is w - 1 + the positions from i on whose word Y has, the least over the
// words of k letters (FoundAt, as CountQueryPositionsIn marks them, k as the counter
// takes) and, for nucleotides, of 6 and 7 letters, which a pass over Y finds: on a gene
// of a thousand letters or more, most runs of 6 letters occur and few of 7 or 8.
void GetPieceLimits(const unsigned char *X, unsigned LX, const unsigned char *Y,
  unsigned LY, bool Nucleo, unsigned k, const unsigned char *FoundAt, unsigned *Limits);
// The plain reference: the longest run of X from letter i that occurs in Y.
unsigned GetLongestRunInPlain(const unsigned char *X, unsigned LX, const unsigned char *Y,
  unsigned LY, bool Nucleo, unsigned i);

// The counter of the calling thread, which the word bounds share, so that a target
// counted before the alignment is not counted again after it.
IdWordCounter &GetThreadIdWordCounter();

// The plain form of CountShared: the query's words into a std::set of strings, each
// word position of T looked up.
unsigned CountSharedWordPositionsPlain(const unsigned char *Q, unsigned LQ,
  const unsigned char *T, unsigned LT, bool Nucleo, unsigned k, unsigned &Positions);

// False only when no global path over the whole of Q and of T reaches Limit by IdDef
// in the accept test: first the word bound, then, where that leaves the limit within
// reach, the all-paths identity bound GlobalFractIdCanReach. Keeps its query bitmap
// per thread.
bool PairCanReachId(const unsigned char *Q, unsigned LQ, const unsigned char *T,
  unsigned LT, bool Nucleo, unsigned IdDef, float Limit);
// PairCanReachId as the search makes it before aligning a candidate: No when a bound
// rejects the pair, Yes when both leave the limit within reach. When the caller
// expects an accept (LikelyAccept: the query's first candidate) and the target has
// lost under half the word positions the word bound allows, the subsequence bound,
// which would cost about as much as the alignment and reject nothing, is not made:
// Unchecked, and the alignment makes that test itself where it needs it.
enum class PairReach { No, Yes, Unchecked };
PairReach PairReachBeforeAlignment(const unsigned char *Q, unsigned LQ,
  const unsigned char *T, unsigned LT, bool Nucleo, unsigned IdDef, float Limit,
  bool LikelyAccept);
// The word bound alone, fast count and plain count.
bool WordBoundCanReach(const unsigned char *Q, unsigned LQ, const unsigned char *T,
  unsigned LT, bool Nucleo, unsigned IdDef, float Limit);
bool WordBoundCanReachPlain(const unsigned char *Q, unsigned LQ, const unsigned char *T,
  unsigned LT, bool Nucleo, unsigned IdDef, float Limit);
