/*
 * Chains HSPs by a sweep over their endpoints in A. SetBPs writes a start and an end for each HSP,
 * SortBPs orders them by CmpBPs, and Chain walks them. At each start, GetBestPrev picks the
 * best-scoring earlier HSP that ends before it in both sequences, and the HSP adds its own score
 * to that. m_PrevHSPIndexes and m_HSPIndexToChainScore carry this state for each HSP, and the
 * highest score is traced back through the predecessors. Alloc keeps the work arrays between calls
 * and grows them only for more HSPs, so one Chainer serves many pairs. ChainBrute checks the
 * result by exhaustive search, and the Log functions print chains, HSPs and sweep state.
 */
#include "align/hsp/chainer.h"

#include <algorithm>

#include "runtime/myutils.h"

int CmpBPs(const BPData *a, const BPData *b)
{
	if (a->Pos != b->Pos)
		return a->Pos < b->Pos ? -1 : 1;
	// A start sorts before an end at the same position. This way an HSP of one column (Loi equal
	// to Hii) is scored at its start before its end is checked; with ends first, the assertion in
	// Chain would fire.
	if (a->IsLo != b->IsLo)
		return a->IsLo ? -1 : 1;
	if (a->Index != b->Index)
		return a->Index < b->Index ? -1 : 1;
	return 0;
}

// With CtorOnly the arrays are only forgotten, not released. Otherwise they are released. In both
// cases every field is reset, so the next Alloc starts from no capacity.
void Chainer::Free(bool CtorOnly)
{
	if (!CtorOnly)
	{
		myfree(m_BPs);
		myfree(m_PrevHSPIndexes);
		myfree(m_HSPIndexToChainScore);
		myfree(m_ActiveList);
	}
	m_HSPs = nullptr;
	m_HSPCount = 0;
	m_MaxHSPCount = 0;
	m_BPs = nullptr;
	m_PrevHSPIndexes = nullptr;
	m_HSPIndexToChainScore = nullptr;
	m_ActiveList = nullptr;
	m_ActiveCount = 0;
}

void Chainer::Alloc(unsigned N)
{
	// Capacity only grows. A larger N frees the old arrays without copying, which is enough
	// because Chain rewrites every entry it reads. m_BPs holds two endpoints per HSP.
	if (N <= m_MaxHSPCount)
		return;
	myfree(m_BPs);
	myfree(m_PrevHSPIndexes);
	myfree(m_HSPIndexToChainScore);
	myfree(m_ActiveList);
	m_BPs = myalloc<BPData>(2*size_t(N), ALLOC_chainer);
	m_PrevHSPIndexes = myalloc<unsigned>(N, ALLOC_chainer);
	m_HSPIndexToChainScore = myalloc<float>(N, ALLOC_chainer);
	m_ActiveList = myalloc<unsigned>(N, ALLOC_chainer);
	m_MaxHSPCount = N;
}

void Chainer::Clear()
{
	// Forgets the input HSPs and the sweep but keeps the arrays and their capacity for the next
	// pair.
	m_ActiveCount = 0;
	m_HSPs = nullptr;
	m_HSPCount = 0;
}

void Chainer::SetBPs()
{
	Alloc(m_HSPCount);
	for (unsigned k = 0; k < m_HSPCount; ++k)
	{
		const HSP &H = *m_HSPs[k];
		BPData &Lo = m_BPs[2*k];
		Lo.Pos = H.Loi;
		Lo.IsLo = true;
		Lo.Index = k;
		BPData &Hi = m_BPs[2*k + 1];
		Hi.Pos = H.GetHii();
		Hi.IsLo = false;
		Hi.Index = k;
	}
}

void Chainer::SortBPs()
{
	std::sort(m_BPs, m_BPs + 2*size_t(m_HSPCount),
	  [](const BPData &a, const BPData &b) { return CmpBPs(&a, &b) < 0; });
}

unsigned Chainer::GetBestPrev(unsigned Loi, unsigned Loj) const
{
	unsigned Best = UINT_MAX;
	float BestScore = BAD_SCORE;
	// Scans every started HSP, including those already ended, so one sweep costs up to HSPCount
	// squared tests.
	for (unsigned n = 0; n < m_ActiveCount; ++n)
	{
		const unsigned c = m_ActiveList[n];
		const HSP &C = *m_HSPs[c];
		// The test is strict in both sequences, so touching HSPs never chain, the same rule
		// IsValidChain checks. An HSP that passes started at a smaller position, so it already
		// holds its chain score.
		if (C.GetHij() < Loj && C.GetHii() < Loi)
		{
			const float Score = m_HSPIndexToChainScore[c];
			if (Best == UINT_MAX || Score > BestScore)
			{
				Best = c;
				BestScore = Score;
			}
		}
	}
	return Best;
}

float Chainer::Chain(const HSP *const *HSPs, unsigned HSPCount, const HSP **OptChain,
  unsigned &OptChainLength)
{
	// The fill at the end reads HSPs while writing OptChain, so one array used for both would
	// overwrite entries still to be read.
	asserta(OptChain != HSPs);
	m_ActiveCount = 0;
	m_HSPs = HSPs;
	m_HSPCount = HSPCount;
	OptChainLength = 0;
	if (HSPCount == 0)
		return 0;

	SetBPs();
	SortBPs();

	// Every score starts as BAD_SCORE, so reading one before its start was swept is
	// caught by the end-of-HSP assertion instead of yielding stale values.
	for (unsigned k = 0; k < HSPCount; ++k)
	{
		m_PrevHSPIndexes[k] = UINT_MAX;
		m_HSPIndexToChainScore[k] = BAD_SCORE;
	}
	m_ActiveCount = 0;

	const unsigned BPCount = 2*HSPCount;
	for (unsigned n = 0; n < BPCount; ++n)
	{
		const BPData &BP = m_BPs[n];
		const unsigned k = BP.Index;
		if (BP.IsLo)
		{
			const HSP &H = *HSPs[k];
			const unsigned Prev = GetBestPrev(H.Loi, H.Loj);
			m_ActiveList[m_ActiveCount++] = k;
			m_PrevHSPIndexes[k] = Prev;
			// Each start extends the best chain that can precede it. For example, HSP 0 at A 0-9,
			// B 0-9 with score 10 and HSP 1 at A 20-29, B 20-29 with score 8 give HSP 1
			// predecessor 0 and chain score 18.
			m_HSPIndexToChainScore[k] = (Prev == UINT_MAX ? H.Score :
			  m_HSPIndexToChainScore[Prev] + H.Score);
		}
		else
		{
			// At an end, the HSP's score must already be set, which holds when its start sorted
			// first.
			const float Score = m_HSPIndexToChainScore[k];
			asserta(Score != BAD_SCORE);
		}
	}

	// Ties go to the lowest HSP index, because only a strictly higher score replaces the best.
	unsigned BestIndex = 0;
	float BestScore = m_HSPIndexToChainScore[0];
	for (unsigned k = 1; k < HSPCount; ++k)
	{
		if (m_HSPIndexToChainScore[k] > BestScore)
		{
			BestIndex = k;
			BestScore = m_HSPIndexToChainScore[k];
		}
	}

	// Count first, then fill from the back, so the chain comes out in increasing
	// position without a reversal.
	for (unsigned HSPIndex = BestIndex; HSPIndex != UINT_MAX;
	  HSPIndex = m_PrevHSPIndexes[HSPIndex])
	{
		// Each predecessor ends before its successor starts, so the walk ends; the count limit
		// also stops it on a corrupt predecessor array.
		asserta(HSPIndex < m_HSPCount);
		asserta(OptChainLength < HSPCount);
		++OptChainLength;
	}
	unsigned Pos = OptChainLength;
	for (unsigned HSPIndex = BestIndex; HSPIndex != UINT_MAX;
	  HSPIndex = m_PrevHSPIndexes[HSPIndex])
		OptChain[--Pos] = HSPs[HSPIndex];
	return BestScore;
}

float GetChainScore(const HSP *const *Chain, unsigned N)
{
	// A plain sum of member scores, 0 for an empty chain; it does not check validity.
	float Score = 0;
	for (unsigned i = 0; i < N; ++i)
		Score += Chain[i]->Score;
	return Score;
}

bool IsValidChain(const HSP *const *Chain, unsigned N)
{
	// Chains of zero or one member are always valid; only neighbouring members are compared.
	for (unsigned i = 1; i < N; ++i)
	{
		const HSP &P = *Chain[i-1];
		const HSP &H = *Chain[i];
		if (H.Loi <= P.GetHii() || H.Loj <= P.GetHij())
			return false;
	}
	return true;
}

void AssertValidChain(const HSP *const *Chain, unsigned N)
{
	for (unsigned i = 1; i < N; ++i)
	{
		const HSP &P = *Chain[i-1];
		const HSP &H = *Chain[i];
		// A is checked first, so when a pair overlaps in both sequences only the A message is
		// logged before the chain and the fatal error.
		if (H.Loi <= P.GetHii())
		{
			Log("\n");
			Log("Ahi[%u]=%u >= Loi[%u]=%u\n", i-1, P.GetHii(), i, H.Loi);
		}
		else if (H.Loj <= P.GetHij())
		{
			Log("\n");
			Log("Bhi[%u]=%u >= Loj[%u]=%u\n", i-1, P.GetHij(), i, H.Loj);
		}
		else
			continue;
		LogChainScore(Chain, N);
		Die("AssertValidChain");
	}
}

namespace
{

// Search state of ChainBrute: Subset holds the chosen HSP indexes, Candidate one ordering of them,
// and OptChain with BestScore the best valid chain so far.
struct BruteState
{
	const HSP *const *HSPs = nullptr;
	unsigned HSPCount = 0;
	unsigned *Subset = nullptr;
	unsigned SubsetSize = 0;
	const HSP **Candidate = nullptr;
	unsigned CandidateSize = 0;
	const HSP **OptChain = nullptr;
	unsigned OptChainLength = 0;
	float BestScore = BAD_SCORE;

	void GrowCandidate(unsigned N)
	{
		if (N <= CandidateSize)
			return;
		myfree(Candidate);
		// Room for 16 more than asked, so growing subsets reallocate less often. Old contents are
		// dropped, since each ordering is rewritten in full.
		CandidateSize = N + 16;
		Candidate = myalloc<const HSP *>(CandidateSize, ALLOC_chainbrute);
	}

	// Every ordering of the current subset, starting from increasing index order.
	void TryOrderings()
	{
		const unsigned N = SubsetSize;
		if (N == 0)
			return;
		GrowCandidate(N);
		// Subset is in increasing order here because Recurse adds indexes in order. So
		// next_permutation visits all N! orderings and, when it returns false, restores that
		// order. The enclosing Recurse calls rely on this for the entries below SubsetSize.
		do
		{
			for (unsigned i = 0; i < N; ++i)
				Candidate[i] = HSPs[Subset[i]];
			// Inside a do-while, continue jumps to the next_permutation test, so an invalid
			// ordering still advances.
			if (!IsValidChain(Candidate, N))
				continue;
			const float Score = GetChainScore(Candidate, N);
			// BestScore starts at BAD_SCORE, so the first valid chain is always kept; later ones
			// must be strictly better.
			if (Score > BestScore)
			{
				BestScore = Score;
				for (unsigned i = 0; i < N; ++i)
					OptChain[i] = Candidate[i];
				OptChainLength = N;
			}
		}
		while (std::next_permutation(Subset, Subset + N));
	}

	void Recurse(unsigned k)
	{
		// Each index is first included, then excluded, giving all 2 to the HSPCount subsets, each
		// tried once at the leaf.
		if (k == HSPCount)
		{
			TryOrderings();
			return;
		}
		Subset[SubsetSize++] = k;
		Recurse(k + 1);
		--SubsetSize;
		Recurse(k + 1);
	}
};

} // namespace

float ChainBrute(const HSP *const *HSPs, unsigned HSPCount, const HSP **OptChain,
  unsigned &OptChainLength)
{
	asserta(OptChain != HSPs);
	BruteState S;
	S.HSPs = HSPs;
	S.HSPCount = HSPCount;
	S.OptChain = OptChain;
	S.Subset = myalloc<unsigned>(size_t(HSPCount) + 1, ALLOC_chainbrute);
	S.Recurse(0);
	myfree(S.Subset);
	myfree(S.Candidate);
	OptChainLength = S.OptChainLength;
	AssertValidChain(OptChain, OptChainLength);
	// With no HSPs only the empty subset exists, which TryOrderings skips, so the length stays 0
	// and BAD_SCORE is returned rather than Chain's 0.
	return S.BestScore;
}

void LogChain(const HSP *const *Chain, unsigned N)
{
	// Prints the members' ranges in A on one line and their ranges in B on the next.
	Log("A: ");
	for (unsigned i = 0; i < N; ++i)
	{
		if (i > 0)
			Log(" -> ");
		Log("%u-%u", Chain[i]->Loi, Chain[i]->GetHii());
	}
	Log("\n");
	Log("B: ");
	for (unsigned i = 0; i < N; ++i)
	{
		if (i > 0)
			Log(" -> ");
		Log("%u-%u", Chain[i]->Loj, Chain[i]->GetHij());
	}
	Log("\n");
}

void LogChainScore(const HSP *const *Chain, unsigned N)
{
	for (unsigned i = 0; i < N; ++i)
	{
		const HSP &H = *Chain[i];
		if (i > 0)
			Log(" -> ");
		Log("(%u-%u,%u-%u/%.1f)", H.Loi, H.GetHii(), H.Loj, H.GetHij(), H.Score);
		// A User of UINT_MAX is left out.
		if (H.User != UINT_MAX)
			Log(":%u", H.User);
	}
	const float Score = GetChainScore(Chain, N);
	if (IsValidChain(Chain, N))
		Log(" = %.1f ok\n", Score);
	else
		Log(" = %.1f Invalid\n", Score);
}

void LogHSPs(const HSP *const *HSPs, unsigned N)
{
	Log("\n");
	Log("HSP    Score    Len    Loi    Hii    Loj    Hij  User\n");
	Log("---  -------  -----  -----  -----  -----  -----  ----\n");
	for (unsigned i = 0; i < N; ++i)
	{
		const HSP &H = *HSPs[i];
		// GetLength ends the run on an HSP whose lengths differ, so this table works only for
		// ungapped HSPs.
		Log("%3u  %7.1f  %5u  %5u  %5u  %5u  %5u  %u\n", i, H.Score, H.GetLength(), H.Loi,
		  H.GetHii(), H.Loj, H.GetHij(), H.User);
	}
}

void Chainer::LogMe() const
{
	Log("\n");
	Log("  HSP  H.Score  C.Score    Ahi    Bhi\n");
	Log("-----  -------  -------  -----  -----\n");
	// Lists the started HSPs in start order, with each one's chain score ("*" when unset) and its
	// predecessor path.
	for (unsigned n = 0; n < m_ActiveCount; ++n)
	{
		const unsigned k = m_ActiveList[n];
		const HSP &H = *m_HSPs[k];
		const float ChainScore = m_HSPIndexToChainScore[k];
		Log("%5u", k);
		Log("  %7.1f", H.Score);
		if (ChainScore == BAD_SCORE)
			Log("  %7.7s", "*");
		else
			Log("  %7.1f", ChainScore);
		Log("  %5u", H.GetHii());
		Log("  %5u", H.GetHij());
		unsigned Steps = 0;
		for (unsigned Index = k; Index != UINT_MAX; Index = m_PrevHSPIndexes[Index])
		{
			// A corrupt predecessor array must not loop the log forever.
			asserta(Index < m_HSPCount && Steps < m_HSPCount);
			const HSP &M = *m_HSPs[Index];
			if (Steps > 0)
				Log(" ->");
			Log(" [%u]", Index);
			Log("(%u-%u,%u-%u/%.1f)", M.Loi, M.GetHii(), M.Loj, M.GetHij(), M.Score);
			++Steps;
		}
		Log("\n");
	}
}

void Chainer::LogBPs() const
{
	Log("\n");
	Log("   BP    Pos  Lo  Index\n");
	Log("-----  -----  --  -----\n");
	// Meaningful only after SetBPs for the current HSPs; the endpoints appear in sorted order once
	// SortBPs has run.
	for (unsigned n = 0; n < 2*m_HSPCount; ++n)
	{
		const BPData &BP = m_BPs[n];
		Log("%5u  %5u  %2s  %5u\n", n, BP.Pos, BP.IsLo ? "Lo" : "Hi", BP.Index);
	}
}
