#pragma once

// Chaining of high-scoring pairs: of a set of ungapped HSPs of two sequences, the
// subset of highest total score whose members can all lie on one global alignment.
// A chain lists its members in increasing position; it is valid when each member
// starts strictly after the previous one ends, in A and in B (touching is not
// allowed). Its score is the sum of the members' scores.

#include <climits>

#include "align/highscorepair.h"

// The chain score of an HSP not yet scored.
const float BAD_SCORE = -9e9f;

// One end of an HSP on sequence A: Loi for a start, GetHii() for an end.
struct BPData
{
	unsigned Pos = 0;
	bool IsLo = false;
	unsigned Index = 0;
};

// Total order of endpoints: by Pos, then a start before an end, then by HSP index.
// Being total, every sort algorithm gives the same sequence, so tied chains never
// depend on how the sort treats equal keys.
int CmpBPs(const BPData *a, const BPData *b);

class Chainer
{
public:
	const HSP *const *m_HSPs = nullptr;
	unsigned m_HSPCount = 0;
	unsigned m_MaxHSPCount = 0;
	BPData *m_BPs = nullptr;
	unsigned *m_PrevHSPIndexes = nullptr;
	float *m_HSPIndexToChainScore = nullptr;

	// The HSPs already started in the sweep, in the order they started. It is only
	// ever appended to and read front to back, so an array of capacity m_MaxHSPCount
	// serves as the list.
	unsigned *m_ActiveList = nullptr;
	unsigned m_ActiveCount = 0;

public:
	Chainer() {}
	~Chainer() { Free(false); }
	Chainer(const Chainer &) = delete;
	Chainer &operator=(const Chainer &) = delete;

	// Writes the best chain into OptChain (room for HSPCount pointers, never the
	// input array) and its length into OptChainLength; returns its score (0 when
	// there are no HSPs). Every HSP has at least one column. The chain is optimal when
	// the scores are positive, as those of ungapped HSPs are (a predecessor is always
	// taken when one qualifies). The result points into the caller's records.
	float Chain(const HSP *const *HSPs, unsigned HSPCount, const HSP **OptChain,
	  unsigned &OptChainLength);

	void Alloc(unsigned N);
	void Clear();
	void Free(bool CtorOnly);

	void SetBPs();
	void SortBPs();
	// The predecessor a start at (Loi, Loj) would take: among the started HSPs that
	// end strictly before it in both sequences, the first of highest chain score in
	// start order; UINT_MAX when none qualifies.
	unsigned GetBestPrev(unsigned Loi, unsigned Loj) const;

	void LogMe() const;
	void LogBPs() const;
};

float GetChainScore(const HSP *const *Chain, unsigned N);
bool IsValidChain(const HSP *const *Chain, unsigned N);
// Ends the run at the first pair of members that breaks the validity rule.
void AssertValidChain(const HSP *const *Chain, unsigned N);

// Exhaustive reference: every ordering of every non-empty subset, the first strictly
// best valid one wins. Exponential; for checking only.
float ChainBrute(const HSP *const *HSPs, unsigned HSPCount, const HSP **OptChain,
  unsigned &OptChainLength);

void LogChain(const HSP *const *Chain, unsigned N);
void LogChainScore(const HSP *const *Chain, unsigned N);
void LogHSPs(const HSP *const *HSPs, unsigned N);
