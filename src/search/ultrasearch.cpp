// The candidate search of the seed engine: the query's words counted against the
// seeds, the seeds sharing words ranked into a candidate list, and each candidate
// handed in rank order to the pair search step until enough accepts or rejects.
//
// Direct-mode counting keeps a list of the seeds it touched, and the same seeds as
// bits from which they come out in index order, so both clearing the counters and
// collecting the hot list cost in proportion to the seeds that share a word with the
// query, never to the whole seed set. The plain forms (CountWordsRef,
// GetHotSeedsRef) sweep every seed and are kept as the oracle for the fast ones.

#include "search/ultra.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "align/alndata.h"
#include "runtime/myutils.h"
#include "search/searchpair.h"
#include "seq/seqdb.h"

namespace
{

// Fraction of its words that a protein must share at identity 0.50 + i/100.
const double AminoWordFracts[50] =
{
	0.0,  0.0,  0.0,  0.0,  0.01, 0.01, 0.01, 0.02, 0.02, 0.02,
	0.03, 0.04, 0.04, 0.05, 0.06, 0.06, 0.08, 0.08, 0.1,  0.1,
	0.11, 0.14, 0.14, 0.14, 0.17, 0.17, 0.18, 0.2,  0.21, 0.21,
	0.27, 0.28, 0.31, 0.34, 0.36, 0.41, 0.43, 0.45, 0.48, 0.54,
	0.55, 0.56, 0.64, 0.69, 0.73, 0.75, 0.8,  0.85, 0.9,  0.95,
};

// An identity of 1.0 that went through float arithmetic may land a few units in the
// last place above 1.0; it is still 1.0. Anything further above is a caller's fault.
const double ID_ROUNDING_SLACK = 1e-6;

// The running minimum of --bump over the seeds in index order. The minimum only rises,
// to a fraction of a new best count, and never to or beyond the previous best.
struct BumpState
{
	unsigned Min;
	unsigned Best;
};

// Appends the seed when its count reaches the running minimum. Seeds must come in
// increasing index order; a count of 0 never changes anything (Min is at least 1).
inline void VisitSeed(Ultra &U, BumpState &B, unsigned SeedIndex, unsigned Count)
{
	if (Count < B.Min)
		return;
	U.m_HotSeeds[U.m_HotCount] = SeedIndex;
	U.m_HotWordCounts[U.m_HotCount] = Count;
	++U.m_HotCount;
	if (opt_bump != 0 && Count > B.Best)
	{
		const uint64_t V = uint64_t(Count)*opt_bump/100;
		if (V < B.Best && V > B.Min)
			B.Min = unsigned(V);
		B.Best = Count;
	}
}

// Candidate order: higher count first, equal counts higher seed index first. Seed
// indexes in a hot list are distinct, so the order is total and no sort can vary it.
struct ByCountThenIndex
{
	const Ultra &U;
	bool operator()(unsigned a, unsigned b) const
	{
		const commonwordcount_t ca = U.m_HotWordCounts[a];
		const commonwordcount_t cb = U.m_HotWordCounts[b];
		if (ca != cb)
			return ca > cb;
		return U.m_HotSeeds[a] > U.m_HotSeeds[b];
	}
};

// Scores: NaN orders as the lowest value, so the comparison stays a strict order.
struct ByScoreThenIndex
{
	const Ultra &U;
	static float Key(float x) { return std::isnan(x) ? -HUGE_VALF : x; }
	bool operator()(unsigned a, unsigned b) const
	{
		const float sa = Key(U.m_HotScores[a]);
		const float sb = Key(U.m_HotScores[b]);
		if (sa != sb)
			return sa > sb;
		return U.m_HotSeeds[a] > U.m_HotSeeds[b];
	}
};

unsigned GetMaxHotCount(const Ultra &U)
{
	commonwordcount_t Max = 0;
	for (unsigned i = 0; i < U.m_HotCount; ++i)
		Max = std::max(Max, U.m_HotWordCounts[i]);
	return Max;
}

// Counts more than 15 below the best are no candidates at all.
unsigned GetBucketLo(unsigned Max)
{
	return Max <= ULTRA_BUCKET_COUNT ? 0 : Max - (ULTRA_BUCKET_COUNT - 1);
}

// Fills m_HotOrder by the bucket ordering (--isort) or by decreasing count, and cuts
// m_HotCount to the candidates kept. Every listed count is at least 1, so with a best
// of at most 16 every entry falls into one of the 16 buckets.
void OrderHotList(Ultra &U)
{
	const unsigned N = U.m_HotCount;
	if (!opt_isort)
	{
		Range(U.m_HotOrder, N);
		std::sort(U.m_HotOrder, U.m_HotOrder + N, ByCountThenIndex{ U });
		return;
	}

	const unsigned Max = GetMaxHotCount(U);
	const unsigned Lo = GetBucketLo(Max);
	unsigned Sizes[ULTRA_BUCKET_COUNT] = {};
	for (unsigned i = 0; i < N; ++i)
	{
		const unsigned Count = U.m_HotWordCounts[i];
		if (Count < Lo)
			continue;
		const unsigned b = Max - Count;
		asserta(b < ULTRA_BUCKET_COUNT);
		U.m_Buckets[b][Sizes[b]++] = i;
	}
	unsigned n = 0;
	for (unsigned b = 0; b < ULTRA_BUCKET_COUNT; ++b)
		for (unsigned k = Sizes[b]; k > 0; --k)
			U.m_HotOrder[n++] = U.m_Buckets[b][k - 1];
	U.m_HotCount = n;
}

// The plain form of the ordering: a sort by count and seed index, then the cut. In
// direct mode the hot list is in seed order, so this is what the buckets must give.
void OrderHotListRef(Ultra &U)
{
	const unsigned N = U.m_HotCount;
	Range(U.m_HotOrder, N);
	std::sort(U.m_HotOrder, U.m_HotOrder + N, ByCountThenIndex{ U });
	if (!opt_isort)
		return;
	const unsigned Lo = GetBucketLo(GetMaxHotCount(U));
	unsigned n = 0;
	while (n < N && U.m_HotWordCounts[U.m_HotOrder[n]] >= Lo)
		++n;
	U.m_HotCount = n;
}

void LogHotHits(const Ultra &U, bool WithMinWords, unsigned MinStart, unsigned MinEnd)
{
	if (!opt_log_hothits)
		return;
	const char *QueryLabel = U.m_Query.Label == nullptr ? "" : U.m_Query.Label;
	Log("\n");
	Log("Q %u%s >%s\n", U.m_Query.L, U.m_IsNucleo ? "nt" : "aa", QueryLabel);
	if (WithMinWords)
		Log("%u hot, minwords %u - %u\n", U.m_HotCount, MinStart, MinEnd);
	Log("Words  SeqIx  Label\n");
	Log("-----  -----  -----\n");
	for (unsigned k = 0; k < U.m_HotCount; ++k)
	{
		const unsigned i = U.m_HotOrder[k];
		const unsigned SeedIndex = U.m_HotSeeds[i];
		Log("%5u  %5u  %s\n", unsigned(U.m_HotWordCounts[i]), SeedIndex,
		  U.GetSeedLabel(SeedIndex));
	}
}

void FinishHotList(Ultra &U, bool Plain, unsigned MinStart, unsigned MinEnd)
{
	if (Plain)
		OrderHotListRef(U);
	else
		OrderHotList(U);
	U.m_HotSearchCount += 1;
	U.m_HotSeedTotal += U.m_HotCount;
	LogHotHits(U, true, MinStart, MinEnd);
}

bool SameLettersNoCase(const byte *a, const byte *b, unsigned n)
{
	for (unsigned i = 0; i < n; ++i)
		if (toupper(a[i]) != toupper(b[i]))
			return false;
	return true;
}

// --self, --idprefix and --idsuffix: seeds that are not to be aligned at all.
bool SkipCandidate(const SeqData &Query, const SeqData &Seed)
{
	if (opt_self && strcmp(Query.Label, Seed.Label) == 0)
		return true;
	const unsigned Pre = opt_idprefix;
	if (Pre != 0)
	{
		if (Query.L < Pre || Seed.L < Pre)
			return true;
		if (!SameLettersNoCase(Query.Seq, Seed.Seq, Pre))
			return true;
	}
	const unsigned Suf = opt_idsuffix;
	if (Suf != 0 && Query.L >= Suf && Seed.L >= Suf)
		if (!SameLettersNoCase(Query.Seq + Query.L - Suf, Seed.Seq + Seed.L - Suf, Suf))
			return true;
	return false;
}

} // namespace

unsigned MinWordsForIdNucleo(unsigned L, double FractId, unsigned WordLength)
{
	const double X = 1.0 - (1.0 - FractId)*WordLength;
	if (X < 0)
		return 1;
	const unsigned n = unsigned(L*X);
	return n < 1 ? 1 : n;
}

unsigned MinWordsForIdBound(unsigned L, double FractId, unsigned WordLength)
{
	const double w = WordLength;
	const double n = double(L) + 1.0 - w - w*double(L)*(1.0 - FractId);
	if (n <= 0)
		return 0;
	return unsigned(n);
}

unsigned GetRowLetterCount(const char *Row, unsigned ColCount)
{
	unsigned n = 0;
	for (unsigned i = 0; i < ColCount; ++i)
		if (!IsGap(Row[i]))
			++n;
	return n;
}

unsigned MinWordsForId(unsigned L, double FractId, unsigned WordLength, bool IsNucleo)
{
	if (IsNucleo)
		return MinWordsForIdNucleo(L, FractId, WordLength);

	if (FractId < 0.5)
		return 0;
	if (FractId > 1.0 && FractId <= 1.0 + ID_ROUNDING_SLACK)
		FractId = 1.0;
	asserta(FractId >= 0.5 && FractId <= 1.0);
	// The table ends at 0.99; identity 1.0 takes its last entry.
	unsigned i = unsigned((FractId - 0.5)*100);
	if (i > 49)
		i = 49;
	return unsigned(L*AminoWordFracts[i]);
}

void Ultra::GetMinWords(float FractId, unsigned WordCount, unsigned &MinWords,
  unsigned &Step) const
{
	const unsigned DbStep = (opt_dbstep == 0) ? 1 : opt_dbstep;
	const unsigned W = MinWordsForId(WordCount/DbStep, FractId, m_Windex->m_WordLength,
	  m_IsNucleo);
	if (opt_stepwords == 0)
	{
		Step = 1;
		MinWords = W;
	}
	else
	{
		Step = W/opt_stepwords;
		if (Step == 0)
			Step = 1;
		MinWords = std::min(W, opt_stepwords/2);
	}
	if (!opt_wordcountreject)
		MinWords = 0;
}

namespace
{

inline void SetTouchedBit(uint64_t *Bits, uint64_t *Blocks, unsigned SeedIndex)
{
	const unsigned k = SeedIndex/64;
	Bits[k] |= uint64_t(1) << (SeedIndex%64);
	Blocks[k/64] |= uint64_t(1) << (k%64);
}

// Zeroes the counters and bits of the touched seeds and empties their list.
void ClearTouched(Ultra &U)
{
	for (unsigned k = 0; k < U.m_TouchedCount; ++k)
	{
		const seqindex_t SeedIndex = U.m_TouchedSeeds[k];
		U.m_SeedWordCounts[SeedIndex] = 0;
		U.m_TouchedBits[SeedIndex/64] = 0;
		U.m_TouchedBlocks[SeedIndex/4096] = 0;
	}
	U.m_TouchedCount = 0;
}

} // namespace

namespace
{

// The counters of the fast count, and its touched seeds as a list and as bits.
struct WordCounter
{
	commonwordcount_t *Counts;
	seqindex_t *Touched;
	uint64_t *Bits;
	uint64_t *Blocks;
	unsigned TouchedCount;
	unsigned SeedCount;

	void Add(seqindex_t SeedIndex)
	{
		asserta(SeedIndex < SeedCount);
		// A seed enters the touched list once, on its first shared word: the slot past
		// the end is written every time and kept only then, which spares a branch that
		// the seeds' order makes unpredictable.
		Touched[TouchedCount] = SeedIndex;
		TouchedCount += (Counts[SeedIndex]++ == 0);
		SetTouchedBit(Bits, Blocks, SeedIndex);
	}
};

// Entries of one list, or of one part of a list not made yet: seed Mul x e + Odd for
// each entry e, less the Drops (ascending, all of them entries of the part).
struct CountRun
{
	const seqindex_t *List;
	arrsize_t Size;
	seqindex_t Mul;
	seqindex_t Odd;
	const uint64_t *Drops;
	size_t DropCount;
};

void CountRunEntries(WordCounter &C, const CountRun &R)
{
	const seqindex_t *List = R.List;
	const arrsize_t n = R.Size;
	if (R.DropCount == 0)
	{
		for (arrsize_t j = 0; j < n; ++j)
			C.Add(R.Mul*List[j] + R.Odd);
		return;
	}
	size_t d = 0;
	for (arrsize_t j = 0; j < n; ++j)
	{
		const seqindex_t e = List[j];
		if (d < R.DropCount && seqindex_t(R.Drops[d]) == e)
		{
			++d;
			continue;
		}
		C.Add(R.Mul*e + R.Odd);
	}
	asserta(d == R.DropCount);
}

} // namespace

void Ultra::CountWords()
{
	// Only the seeds of the last count can hold a non-zero counter.
	ClearTouched(*this);

	const Windex &Wx = *m_Windex;
	const arrsize_t *Sizes = Wx.m_Sizes;
	WordCounter C = { m_SeedWordCounts, m_TouchedSeeds, m_TouchedBits, m_TouchedBlocks, 0,
	  m_SeedCount };
	// The table entries and the heads of the lists of a query's words lie far apart
	// in memory: they are asked for a batch of words at a time, so that their loads
	// overlap instead of each waiting for the one before. A list of both strands not
	// made yet is counted from the two forward lists it would be made from: the count
	// is the same, and making it would write the list to fresh memory for one read.
	const unsigned BATCH = 32;
	CountRun Runs[2*BATCH];
	const uint64_t *Adds[BATCH];
	size_t AddCounts[BATCH];
	for (unsigned Lo = 0; Lo < m_UniqueQueryWordCount; Lo += BATCH)
	{
		const unsigned Hi = std::min(Lo + BATCH, m_UniqueQueryWordCount);
		for (unsigned i = Lo; i < Hi; ++i)
		{
			const word_t Word = m_UniqueQueryWords[i];
			__builtin_prefetch(&Sizes[Word]);
			__builtin_prefetch(&Wx.m_SeedIndexes[Word]);
		}
		unsigned RunCount = 0;
		unsigned AddWords = 0;
		for (unsigned i = Lo; i < Hi; ++i)
		{
			const word_t Word = m_UniqueQueryWords[i];
			if (Wx.IsPending(Word))
			{
				PendingListParts P;
				Wx.GetPendingParts(Word, P);
				Runs[RunCount++] = { P.Fwd, P.FwdSize, 2, 0, nullptr, 0 };
				Runs[RunCount++] = { P.Rev, P.RevSize, 2, 1, P.Drops, P.DropCount };
				if (P.AddCount > 0)
				{
					Adds[AddWords] = P.Adds;
					AddCounts[AddWords++] = P.AddCount;
				}
			}
			else
				Runs[RunCount++] = { Wx.m_SeedIndexes[Word], Sizes[Word], 1, 0, nullptr, 0 };
		}
		// The first few cache lines; the processor follows a longer list itself.
		for (unsigned r = 0; r < RunCount; ++r)
			for (arrsize_t j = 0; j < Runs[r].Size && j < 64; j += 16)
				__builtin_prefetch(Runs[r].List + j);
		for (unsigned r = 0; r < RunCount; ++r)
			CountRunEntries(C, Runs[r]);
		for (unsigned a = 0; a < AddWords; ++a)
			for (size_t k = 0; k < AddCounts[a]; ++k)
				C.Add(2*seqindex_t(Adds[a][k]) + 1);
	}
	m_TouchedCount = C.TouchedCount;
}

void Ultra::CountWordsRef()
{
	ClearTouched(*this);
	for (unsigned SeedIndex = 0; SeedIndex < m_SeedCount; ++SeedIndex)
		m_SeedWordCounts[SeedIndex] = 0;
	for (unsigned i = 0; i < m_UniqueQueryWordCount; ++i)
	{
		const word_t Word = m_UniqueQueryWords[i];
		const seqindex_t *List = m_Windex->GetList(Word);
		const arrsize_t n = m_Windex->m_Sizes[Word];
		for (arrsize_t j = 0; j < n; ++j)
		{
			asserta(List[j] < m_SeedCount);
			++m_SeedWordCounts[List[j]];
		}
	}
	// The fast count may run next: it must find every non-zero counter listed.
	m_TouchedCount = 0;
	for (unsigned SeedIndex = 0; SeedIndex < m_SeedCount; ++SeedIndex)
		if (m_SeedWordCounts[SeedIndex] != 0)
		{
			m_TouchedSeeds[m_TouchedCount++] = SeedIndex;
			SetTouchedBit(m_TouchedBits, m_TouchedBlocks, SeedIndex);
		}
}

void Ultra::GetHotSeeds(unsigned MinWords)
{
	if (MinWords == 0)
		MinWords = 1;

	// The bump rule depends on the order in which seeds are seen: the touched seeds
	// come out of the bits in index order (and the touched list is rewritten so).
	// Each seed is written past the end of the hot list and kept by a count, without a
	// branch; only a new best count goes through the bump rule (VisitSeed).
	const uint64_t *Bits = m_TouchedBits;
	const uint64_t *Blocks = m_TouchedBlocks;
	const size_t BlockWords = GetTouchedBlockWords(m_SeedCount);
	const commonwordcount_t *Counts = m_SeedWordCounts;
	seqindex_t *Touched = m_TouchedSeeds;
	BumpState B = { MinWords, 0 };
	m_HotCount = 0;
	unsigned n = 0;
	for (size_t b = 0; b < BlockWords; ++b)
	{
		for (uint64_t Block = Blocks[b]; Block != 0; Block &= Block - 1)
		{
			const size_t k = b*64 + unsigned(__builtin_ctzll(Block));
			for (uint64_t Word = Bits[k]; Word != 0; Word &= Word - 1)
			{
				const seqindex_t SeedIndex = seqindex_t(k*64 + unsigned(__builtin_ctzll(Word)));
				Touched[n++] = SeedIndex;
				const commonwordcount_t Count = Counts[SeedIndex];
				if (Count > B.Best)
				{
					VisitSeed(*this, B, SeedIndex, Count);
					continue;
				}
				m_HotSeeds[m_HotCount] = SeedIndex;
				m_HotWordCounts[m_HotCount] = Count;
				m_HotCount += (Count >= B.Min);
			}
		}
	}
	asserta(n == m_TouchedCount);
	FinishHotList(*this, false, MinWords, B.Min);
}

void Ultra::GetHotSeedsRef(unsigned MinWords)
{
	if (MinWords == 0)
		MinWords = 1;
	BumpState B = { MinWords, 0 };
	m_HotCount = 0;
	for (unsigned SeedIndex = 0; SeedIndex < m_SeedCount; ++SeedIndex)
		VisitSeed(*this, B, SeedIndex, m_SeedWordCounts[SeedIndex]);
	FinishHotList(*this, true, MinWords, B.Min);
}

void Ultra::CountWordScores()
{
	const float *WordScores = m_Windex->m_WordScores;
	asserta(WordScores != nullptr);
	for (unsigned SeedIndex = 0; SeedIndex < m_SeedCount; ++SeedIndex)
		m_SeedScores[SeedIndex] = 0;
	for (unsigned i = 0; i < m_UniqueQueryWordCount; ++i)
	{
		const word_t Word = m_UniqueQueryWords[i];
		const float Score = WordScores[Word];
		const seqindex_t *List = m_Windex->GetList(Word);
		const arrsize_t n = m_Windex->m_Sizes[Word];
		for (arrsize_t j = 0; j < n; ++j)
		{
			asserta(List[j] < m_SeedCount);
			m_SeedScores[List[j]] += Score;
		}
	}
}

void Ultra::GetHotSeedsByScore(float MinScore)
{
	m_HotCount = 0;
	for (unsigned SeedIndex = 0; SeedIndex < m_SeedCount; ++SeedIndex)
	{
		const float Score = m_SeedScores[SeedIndex];
		if (Score >= MinScore)
		{
			m_HotSeeds[m_HotCount] = SeedIndex;
			m_HotWordCounts[m_HotCount] = 0;
			m_HotScores[m_HotCount] = Score;
			++m_HotCount;
		}
	}
	Range(m_HotOrder, m_HotCount);
	std::sort(m_HotOrder, m_HotOrder + m_HotCount, ByScoreThenIndex{ *this });
	m_HotSearchCount += 1;
	m_HotSeedTotal += m_HotCount;
}

void Ultra::SetHashedQueryWords(unsigned Step)
{
	if (Step == 0)
		Step = 1;
	const unsigned w = m_Windex->m_WordLength;
	const unsigned SlotCount = m_Windex->m_WordCount;
	const unsigned L = m_Query.L;
	unsigned n = 0;
	if (L > w)
		for (uint64_t Pos = 0; Pos < L - w; Pos += Step)
			m_QueryWords[n++] = GetWordSlot(m_Query.Seq + Pos, w, SlotCount);
	m_QueryWordCount = n;
	m_UniqueQueryWordCount = 0;
	// The array holds slots, not word codes: no step of words is current.
	m_QueryWordStep = 0;
}

void Ultra::CollectHashedHits()
{
	m_HotSeedCount2 = 0;
	const size_t MaxHits = size_t(ULTRA_HASHED_HITS_PER_SEED)*m_MaxSeedCount;
	const arrsize_t *Sizes = m_Windex->m_Sizes;
	for (unsigned i = 0; i < m_QueryWordCount; ++i)
	{
		const word_t Slot = m_QueryWords[i];
		const arrsize_t n = Sizes[Slot];
		if (m_HotSeedCount2 + n > MaxHits)
			break;
		const seqindex_t *List = m_Windex->GetList(Slot);
		for (arrsize_t j = 0; j < n; ++j)
		{
			const seqindex_t SeedIndex = List[j];
			asserta(SeedIndex < m_SeedCount);
			m_HotSeeds2[m_HotSeedCount2++] = SeedIndex;
			++m_SeedWordCounts[SeedIndex];
		}
	}
}

void Ultra::GetHotSeedsHashed()
{
	m_HotCount = 0;
	for (size_t i = 0; i < m_HotSeedCount2; ++i)
	{
		const seqindex_t SeedIndex = m_HotSeeds2[i];
		if (m_HashedMarks[SeedIndex] != 0)
			continue;
		m_HashedMarks[SeedIndex] = 1;
		m_HotSeeds[m_HotCount] = SeedIndex;
		m_HotWordCounts[m_HotCount] = m_SeedWordCounts[SeedIndex];
		++m_HotCount;
		asserta(m_HotCount <= m_SeedCount);
	}
	OrderHotList(*this);
	LogHotHits(*this, false, 0, 0);
}

void Ultra::ClearHashedCounts()
{
	for (size_t i = 0; i < m_HotSeedCount2; ++i)
	{
		const seqindex_t SeedIndex = m_HotSeeds2[i];
		m_SeedWordCounts[SeedIndex] = 0;
		m_HashedMarks[SeedIndex] = 0;
	}
}

bool Ultra::Search(const SeqData &Query, const AlnParams &AP, const AlnHeuristics &AH,
  HSPFinder *HF, AlnData &BestHit)
{
	BestHit.ResetHit();

	SetQuery(Query);
	if (!IsHashed())
	{
		SetQueryWords(1);
		unsigned MinWords = 0;
		unsigned Step = 1;
		GetMinWords(float(opt_id), m_UniqueQueryWordCount, MinWords, Step);
		SetQueryWords(Step);
		if (opt_ssort && !m_IsNucleo)
		{
			CountWordScores();
			GetHotSeedsByScore(1.0f);
		}
		else
		{
			CountWords();
			GetHotSeeds(1);
		}
	}
	else
	{
		SetHashedQueryWords(1);
		CollectHashedHits();
		GetHotSeedsHashed();
	}

	unsigned AcceptCount = 0;
	unsigned RejectCount = 0;
	// One view and one record serve every candidate: the finder keeps pointers to
	// the view it was given, and the pair step resets the record on entry.
	SeqData Seed;
	AlnData AD;
	for (unsigned k = 0; k < m_HotCount; ++k)
	{
		const unsigned SeedIndex = m_HotSeeds[m_HotOrder[k]];
		// The next candidate's letters are on their way while this one is aligned.
		if (k + 1 < m_HotCount)
			m_SeqDB->PrefetchSeq(m_HotSeeds[m_HotOrder[k + 1]]);
		GetSeedSeqData(SeedIndex, Seed);
		if (opt_rev && SeedIndex%2 == 1)
			Seed.RevComp = true;
		if (SkipCandidate(Query, Seed))
			continue;
		if (HF != nullptr)
			HF->SetB(Seed);
		if (SearchPair(Query, Seed, AP, AH, HF, AD))
		{
			++AcceptCount;
			// Strictly greater: among equal identities the earlier candidate stays.
			if (AD.FractId > BestHit.FractId)
				BestHit.Copy(AD);
		}
		else
			++RejectCount;
		if (opt_maxaccepts != 0 && AcceptCount >= opt_maxaccepts)
			break;
		if (opt_maxrejects != 0 && RejectCount >= opt_maxrejects)
			break;
	}
	ClearHashedCounts();
	return AcceptCount > 0;
}
