#pragma once

// Skipping one-hit extensions whose result is known. On one diagonal, a word hit at
// B position p' after a failed extension from the hit at pf gives that same failed
// HSP when every column from pf to the end of the word at p' scores above 0: its
// right walk meets those columns as new bests, so from the word's end on it keeps the
// same running best as the earlier walk and ends where it ended; its left walk rises
// at every column down to pf, where it holds the earlier left walk's starting sum and
// start, and goes on the same way. The sums must be exact for this (integer scores).

#include "seq/alpha.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if VEXOR_X86_KERNELS
#include <emmintrin.h>
#endif

struct IntScores;

// Per diagonal of one scan: the hit and the end of the last failed extension there,
// and how far the columns from that hit on are known to score above 0 (checked only
// when a later hit asks: most failed extensions never see another hit on their
// diagonal). Entries of earlier scans are told apart by a scan number. One per thread
// (GetDiagMemo).
class DiagMemo
{
public:
	DiagMemo() = default;
	DiagMemo(const DiagMemo &) = delete;
	DiagMemo &operator=(const DiagMemo &) = delete;
	~DiagMemo();

	// A new scan of a pair with integer column scores: Table[(CodesA[i] << Shift) |
	// CodesB[j]] scores column (i, j). Forgets every entry.
	void NewScan(unsigned LA, unsigned LB, const byte *CodesA, const byte *CodesB,
	  const int *Table, unsigned Shift);

	// True when the hit of a k-letter word at (a, p), after every hit of lower p,
	// would repeat a failed extension on its diagonal.
	bool Repeats(unsigned a, unsigned p, unsigned k)
	{
		// Most hits meet no entry of this scan: decided here, without a call.
		const Entry &e = m_Entries[p + m_LA - a];
		if (e.Scan != m_Scan || p + k - 1 > e.End)
			return false;
		return CheckRun(a, p, k);
	}

	// The extension from the hit at (a, p) failed; End is its last B position.
	void Failed(unsigned a, unsigned p, unsigned End)
	{
		Entry &e = m_Entries[p + m_LA - a];
		e.Scan = m_Scan;
		e.Hit = p;
		e.End = End;
		e.Checked = p;
	}

	// Hits skipped so far (for tests: shows the rule at work).
	uint64_t Skipped = 0;

private:
	bool CheckRun(unsigned a, unsigned p, unsigned k);

	struct Entry
	{
		uint32_t Scan;
		// B positions: the failed extension's hit and end; columns Hit .. Checked - 1
		// are known to score above 0.
		uint32_t Hit;
		uint32_t End;
		uint32_t Checked;
	};

	Entry *m_Entries = nullptr;
	unsigned m_Size = 0;
	uint32_t m_Scan = 0;
	unsigned m_LA = 0;
	const byte *m_CodesA = nullptr;
	const byte *m_CodesB = nullptr;
	const int *m_Table = nullptr;
	unsigned m_Shift = 0;
};

// This thread's memo.
DiagMemo &GetDiagMemo();

// Eight columns at a time for letters that score by equality. When every column of a
// stretch pairs two regular letters (a set in which equal letters score Match and
// unequal ones Mismatch, whole numbers), the walk over 8 of its columns depends only on
// which of them match and on the gap g = Best - Score on entry (0 .. Drop while the
// walk goes on). A table over the 256 match masks and the Drop + 1 gaps gives, for
// columns taken in order, what the plain loop does: where it stops, its last new best,
// the rise of Best and the gap on leaving. Columns with an irregular letter, and the
// tail of fewer than 8, go to the plain loop.
const int EQ_WALK_MAX_DROP = 31;

// Table entry: bits 0-3 the column of the stop (EQ_NO_STOP: none), 4-7 that of the
// last new best (EQ_NO_BEST: none), 8-15 the gap on leaving (without a stop), 16-31
// the rise of Best.
const unsigned EQ_NO_STOP = 8;
const unsigned EQ_NO_BEST = 15;

// Bit i set when byte i of A equals byte i of B (8 bytes each).
inline unsigned EqMask8(const byte *A, const byte *B)
{
	uint64_t x, y;
	memcpy(&x, A, 8);
	memcpy(&y, B, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	x = __builtin_bswap64(x);
	y = __builtin_bswap64(y);
#endif
	const uint64_t d = x ^ y;
	const uint64_t Lo7 = 0x7f7f7f7f7f7f7f7full;
	// 0x80 in each byte where d is 0, exactly (no carry leaves a byte).
	const uint64_t z = ~(((d & Lo7) + Lo7) | d | Lo7);
	// Gathers the eight high bits into the top byte.
	return unsigned(((z >> 7)*0x0102040810204080ull) >> 56);
}

// Bit i set when byte i of A equals byte i of B (32 bytes each). The SSE2 form stays
// inline here rather than in a kernel file of its own: the plain chance-hit bound
// takes it twice for every word hit, and a call there costs measurable time.
inline uint32_t EqMask32(const byte *A, const byte *B)
{
#if VEXOR_X86_KERNELS
	const __m128i a0 = _mm_loadu_si128((const __m128i *) A);
	const __m128i b0 = _mm_loadu_si128((const __m128i *) B);
	const __m128i a1 = _mm_loadu_si128((const __m128i *) (A + 16));
	const __m128i b1 = _mm_loadu_si128((const __m128i *) (B + 16));
	const uint32_t Lo = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a0, b0)));
	const uint32_t Hi = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a1, b1)));
	return Lo | (Hi << 16);
#else
	uint32_t m = 0;
	for (unsigned j = 0; j < 4; ++j)
		m |= uint32_t(EqMask8(A + 8*j, B + 8*j)) << (8*j);
	return m;
#endif
}

// Columns of a rise bound (RiseBound).
const unsigned EQ_BOUND_COLS = 32;

class EqWalk
{
public:
	// Regular letters of the pair (after IntScores::Build succeeded for it): A's
	// letters then B's in order of first appearance, each taken when it rewards its
	// own match with the score of the first and scores Mismatch against every letter
	// taken before, both ways round. Makes the table for the drop limit, and the
	// clean stretches of A and B. False when the walk cannot serve the pair (no
	// regular letter, or Drop outside 0 .. EQ_WALK_MAX_DROP).
	bool SetPair(const IntScores &IS, float **S, int Drop);

	// Whether every letter of the pair is regular (every column clean).
	bool AllClean() const { return m_IrrA.empty() && m_IrrB.empty(); }

	// The number of clean columns from (a, p) rightwards (UINT32_MAX: no end known
	// here; the caller caps it at the sequences' ends).
	// A scan asks about B positions in increasing order, so B's irregular positions
	// are found from where the last question left off; A's by binary search.
	unsigned CleanRight(unsigned a, unsigned p) const
	{
		return Min(CleanFrom(m_IrrA, a), CleanFromB(p));
	}
	// The number of clean columns from (a - 1, p - 1) leftwards (a, p >= 1).
	unsigned CleanLeft(unsigned a, unsigned p) const
	{
		return Min(CleanBefore(m_IrrA, a), CleanBeforeB(p));
	}

	// The table entry of the block of columns n .. n + 7 entered with gap g, the column
	// n being A[n], B[n] (Dir 1) or A[-n], B[-n] (Dir -1); all 8 must be clean.
	template<int Dir> uint32_t Block(const byte *A, const byte *B, unsigned n,
	  unsigned g) const
	{
		const unsigned m = (Dir > 0 ? EqMask8(A + n, B + n) :
		  m_Reverse[EqMask8(A - n - 7, B - n - 7)]);
		return m_Table[m*m_Stride + g];
	}

	// Takes the block at n with entry e: the last new best into BestN, the rise into
	// Best; returns true when the walk stopped in it, else moves n and g on.
	bool Apply(uint32_t e, unsigned &n, unsigned &g, int &Best, unsigned &BestN)
	{
		const unsigned Last = (e >> 4) & 15;
		BestN = (Last != EQ_NO_BEST ? n + Last : BestN);
		Best += int(e >> 16);
		if ((e & 15) != EQ_NO_STOP)
			return true;
		g = (e >> 8) & 0xff;
		n += 8;
		return false;
	}

	// Walks blocks from column n while n + 8 <= Lim (every column below Lim clean,
	// Best - Score at most the drop limit). Returns true when the walk stopped (Score
	// is then left as it was); else Score holds the sum after the last block and n the
	// next column.
	// The blocks are counted once the walk ends (a count kept in the walk's own
	// registers, not stored back every block).
	template<int Dir> bool Walk(const byte *A, const byte *B, unsigned &n, unsigned Lim,
	  int &Score, int &Best, unsigned &BestN)
	{
		unsigned g = unsigned(Best - Score);
		const unsigned First = n;
		while (n + 8 <= Lim)
			if (Apply(Block<Dir>(A, B, n, g), n, g, Best, BestN))
			{
				Blocks += (n - First)/8 + 1;
				return true;
			}
		Blocks += (n - First)/8;
		Score = Best - int(g);
		return false;
	}

	// A bound on the rise of Best of a walk entered with Best = Score, from the 32
	// columns next to its start, without walking: Eq holds their match bits (EqMask32
	// of A[0..31], B[0..31] for Dir 1; of A[-32..-1], B[-32..-1] for Dir -1), which must
	// all be clean up to the sequences' end. The rise is at most the highest sum of
	// their first n columns (n = 0 .. 32) when the walk stops within them: when the
	// sequences end there (ToEnd; the columns past the end may be anything, they only
	// add sums to choose from), or when the sum of all 32 lies more than the drop limit
	// below that highest sum (a walk still going at the last column would stop there).
	// False when neither holds.
	template<int Dir> bool RiseBound(uint32_t Eq, bool ToEnd, int &Bound) const
	{
		int Sum;
		RiseParts<Dir>(Eq, Bound, Sum);
		return ToEnd || Stops(Bound, Sum);
	}

	// RiseBound's two figures: the highest sum of the first n columns (n = 0 .. 32)
	// and the sum of all 32, for callers that combine the answers of both sides
	// without a branch each.
	template<int Dir> void RiseParts(uint32_t Eq, int &Bound, int &Sum) const
	{
		// Blocks of 8 columns in walk order, written out: four independent look-ups. A
		// block's sum does not depend on the order of its columns; leftwards the highest
		// prefix sum comes from the table of the reversed mask.
		const int *BlockMax = (Dir > 0 ? m_BlockMax : m_BlockMaxRev);
		const unsigned b0 = (Dir > 0 ? Eq & 0xff : Eq >> 24);
		const unsigned b1 = (Eq >> 8) & 0xff;
		const unsigned b2 = (Eq >> 16) & 0xff;
		const unsigned b3 = (Dir > 0 ? Eq >> 24 : Eq & 0xff);
		const unsigned c1 = (Dir > 0 ? b1 : b2);
		const unsigned c2 = (Dir > 0 ? b2 : b1);
		const int s1 = m_BlockSum[b0];
		const int s2 = s1 + m_BlockSum[c1];
		const int s3 = s2 + m_BlockSum[c2];
		Sum = s3 + m_BlockSum[b3];
		const int m01 = Max(BlockMax[b0], s1 + BlockMax[c1]);
		const int m23 = Max(s2 + BlockMax[c2], s3 + BlockMax[b3]);
		Bound = Max(m01, m23);
	}

	// Whether a walk still going at the last of the 32 columns would stop there, given
	// RiseParts' figures.
	bool Stops(int Bound, int Sum) const { return Bound - Sum > m_Drop; }

	// The pair's scores of a match and a mismatch of regular letters, and the drop limit.
	int GetMatch() const { return m_Match; }
	int GetMismatch() const { return m_Mismatch; }
	int GetDrop() const { return m_Drop; }
	// The positions of A and of B that hold an irregular letter, increasing.
	const std::vector<unsigned> &GetIrregularA() const { return m_IrrA; }
	const std::vector<unsigned> &GetIrregularB() const { return m_IrrB; }

	// The positions i < L whose code Codes[i] (below LetterCount) is not Regular, in
	// increasing order, into Irr. The plain loop is the reference; the SSE2 form (only
	// where VEXOR_X86_KERNELS is 1) compares 16 codes at a time with up to four
	// irregular ones.
	static void FindIrregular(const byte *Codes, unsigned L, const bool *Regular,
	  unsigned LetterCount, std::vector<unsigned> &Irr);
	static void FindIrregularPlain(const byte *Codes, unsigned L, const bool *Regular,
	  unsigned LetterCount, std::vector<unsigned> &Irr);
	static void FindIrregular_sse2(const byte *Codes, unsigned L, const bool *Regular,
	  unsigned LetterCount, std::vector<unsigned> &Irr);

	// Blocks walked so far, and hits found short of the minimum score by RiseBound
	// (for tests: show the table and the bound at work).
	uint64_t Blocks = 0;
	uint64_t Bounded = 0;

private:
	void MakeTable(int Match, int Mismatch, int Drop);
	static unsigned Min(unsigned x, unsigned y) { return x < y ? x : y; }
	static int Max(int x, int y) { return x > y ? x : y; }
	static unsigned CleanFrom(const std::vector<unsigned> &Irr, unsigned i)
	{
		if (Irr.empty())
			return UINT32_MAX;
		const auto It = std::lower_bound(Irr.begin(), Irr.end(), i);
		return It == Irr.end() ? UINT32_MAX : *It - i;
	}
	static unsigned CleanBefore(const std::vector<unsigned> &Irr, unsigned i)
	{
		if (Irr.empty())
			return UINT32_MAX;
		const auto It = std::lower_bound(Irr.begin(), Irr.end(), i);
		return It == Irr.begin() ? UINT32_MAX : i - 1 - *(It - 1);
	}

	// The index of the first irregular position of B not below i (m_IrrB.size():
	// none), walked from the answer to the last question.
	size_t LowerB(unsigned i) const
	{
		const unsigned *Irr = m_IrrB.data();
		const size_t n = m_IrrB.size();
		size_t c = m_CursorB;
		while (c > 0 && Irr[c - 1] >= i)
			--c;
		while (c < n && Irr[c] < i)
			++c;
		m_CursorB = c;
		return c;
	}
	unsigned CleanFromB(unsigned p) const
	{
		if (m_IrrB.empty())
			return UINT32_MAX;
		const size_t c = LowerB(p);
		return c == m_IrrB.size() ? UINT32_MAX : m_IrrB[c] - p;
	}
	unsigned CleanBeforeB(unsigned p) const
	{
		if (m_IrrB.empty())
			return UINT32_MAX;
		const size_t c = LowerB(p);
		return c == 0 ? UINT32_MAX : p - 1 - m_IrrB[c - 1];
	}

	int m_Match = 0;
	int m_Mismatch = 0;
	int m_Drop = -1;
	unsigned m_Stride = 0;
	std::vector<uint32_t> m_Table;
	byte m_Reverse[256] = {};
	// Per match mask of 8 columns in order: their sum, and the highest sum of their
	// first n (n = 0 .. 8).
	int m_BlockSum[256] = {};
	int m_BlockMax[256] = {};
	// m_BlockMax of the reversed mask: the same for the columns taken from bit 7 down.
	int m_BlockMaxRev[256] = {};
	// The positions of A and of B that hold an irregular letter, increasing.
	std::vector<unsigned> m_IrrA, m_IrrB;
	mutable size_t m_CursorB = 0;
};

// This thread's walk.
EqWalk &GetEqWalk();

// The anchor of an ungapped segment: the run of consecutive columns scoring above 0 of
// highest sum (the first of equal ones) among the L columns from A[0], B[0]. Returns
// its sum, 0 with Start = Len = 0 when no column scores above 0; Start is the run's
// first column. GetAnchorPlain scores with the matrix; GetAnchorInt with the integer
// table of IS (which must serve the pair, IntScores::Serves), whose sums are the same
// exactly, and without a branch per column. Ia and Ib are the positions of A[0] and
// B[0] in the sequences IS coded.
float GetAnchorPlain(const byte *A, const byte *B, unsigned L, float **S, unsigned &Start,
  unsigned &Len);
float GetAnchorInt(const IntScores &IS, unsigned Ia, unsigned Ib, unsigned L,
  unsigned &Start, unsigned &Len);
// The same for a pair scored by equality (IntScores::ScoresByEquality): the longest run
// of equal letters (the first of equal ones) scores Match for each of its columns.
// Found from the match bits of 32 columns at a time, a run at a time.
float GetAnchorEq(const byte *A, const byte *B, unsigned L, int Match, unsigned &Start,
  unsigned &Len);
