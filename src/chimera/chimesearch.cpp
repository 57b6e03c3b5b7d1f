// The parent search of one query and the exact shortcut of its chunk count.
//
// The chunk count only needs the seeds at the top count T and one below. Walking the
// query's words rarest first, a seed first met at the r-th word (0-based) misses r of
// the K words and can end with at most K - r; once that falls below Best - 1 (Best,
// the highest count so far or the exact count of one seed, is at most T) no new seed
// can qualify, so the common words that dominate the plain count only update the few
// seeds already met, and a seed whose count plus the words left cannot reach Best - 1
// any more is dropped.
//
// The seeds that outlive the first few of those words are nearly the query's own
// letters and would be looked up in every remaining list; each is counted exactly
// instead from its own letters: a seed is entered in the lists under exactly the
// distinct words of its letters taken every --dbstep letters (both ways the chimera
// commands fill the engine), so those words met against the chunk's word set give its
// count without touching a list.

#include "chimera/chimesearch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

#include "align/global/globalalign.h"
#include "align/hsp/hspfinder.h"
#include "align/identity/identity.h"
#include "chimera/alignchime.h"
#include "chimera/writechhit.h"
#include "runtime/myutils.h"
#include "search/ultra.h"
#include "seq/seqdb.h"

namespace
{

// A candidate is looked up in a word's list by binary search when that costs less
// than walking the list: about this many steps per lookup.
const uint64_t LOOKUP_COST = 16;

// The leading seed is counted exactly after every this many words of the walk.
const unsigned PROBE_INTERVAL = 4;

// After the walk that admits new seeds, the candidates are updated word by word for
// this many words (most of the unrelated ones drop out); the survivors are then
// counted from their own words.
const unsigned LOOKUP_WORDS = 16;

// A rank slot of the chunk's word table that holds no word.
const uint32_t NO_RANK = UINT32_MAX;

// Bits of the filter in front of the rank table: a seed word whose bit is clear is no
// chunk word. With 8-letter nucleotide words the filter is the word set itself.
const unsigned FILTER_BITS = 16;

struct RankSlot
{
	word_t Word;
	uint32_t Rank;
};

// Scratch of the fast chunk count (main thread only): one counter per seed, zero for
// every seed that is not a live candidate, so only candidates need clearing.
std::vector<uint32_t> g_ChunkCounts;
std::vector<uint64_t> g_ChunkKeys;
std::vector<word_t> g_ChunkWords;
std::vector<unsigned> g_ChunkCands;
// The chunk's words by rank (open addressing, a power of two at least twice K), its
// filter, and per rank the stamp of the last seed that counted it, so a word repeated
// in a seed counts once.
std::vector<RankSlot> g_RankTable;
std::vector<uint64_t> g_RankFilter;
// The words of the seeds counted exactly (g_SeedWordStarts[k] .. [k + 1] in
// g_SeedWords for the k-th), kept while the engine cannot change: across the chunks
// of one query, or one call. g_SeedWordSlots[s] is k + 1 for a kept seed s, else 0.
std::vector<word_t> g_SeedWords;
std::vector<size_t> g_SeedWordStarts(1, 0);
std::vector<unsigned> g_SeedWordSeeds;
std::vector<unsigned> g_SeedWordSlots;
bool g_KeepSeedWords = false;
std::vector<uint32_t> g_RankStamps;
uint32_t g_RankStamp = 0;
// Seeds already counted exactly in this call, with their counts.
std::vector<std::pair<unsigned, unsigned>> g_ExactCounts;

inline uint32_t RankHash(word_t Word, uint32_t Mask)
{
	return uint32_t((uint64_t(Word)*0x9E3779B97F4A7C15ull) >> 32) & Mask;
}

inline uint32_t FilterBit(word_t Word)
{
	return uint32_t(Word) & ((1u << FILTER_BITS) - 1);
}

void MakeRankTable(const std::vector<word_t> &Words)
{
	const uint64_t K = Words.size();
	uint64_t Size = 64;
	while (Size < 2*K)
		Size *= 2;
	asserta(Size <= UINT32_MAX);
	g_RankTable.assign(size_t(Size), RankSlot{0, NO_RANK});
	g_RankFilter.assign(size_t(1) << (FILTER_BITS - 6), 0);
	const uint32_t Mask = uint32_t(Size - 1);
	for (uint64_t i = 0; i < K; ++i)
	{
		const word_t Word = Words[i];
		uint32_t h = RankHash(Word, Mask);
		while (g_RankTable[h].Rank != NO_RANK)
			h = (h + 1) & Mask;
		g_RankTable[h] = RankSlot{Word, uint32_t(i)};
		const uint32_t b = FilterBit(Word);
		g_RankFilter[b >> 6] |= uint64_t(1) << (b & 63);
	}
	if (g_RankStamps.size() < K)
		g_RankStamps.resize(size_t(K), 0);
}

void ClearSeedWords()
{
	for (unsigned SeedIndex : g_SeedWordSeeds)
		g_SeedWordSlots[SeedIndex] = 0;
	g_SeedWordSeeds.clear();
	g_SeedWords.clear();
	g_SeedWordStarts.assign(1, 0);
}

// The words of SeedIndex (repeats included) as the index entered it: every distinct
// one of its letters' words taken every --dbstep letters.
const word_t *GetSeedWords(const Ultra &U, unsigned SeedIndex, unsigned &n)
{
	if (g_SeedWordSlots.size() < U.m_SeedCount)
		g_SeedWordSlots.resize(U.m_SeedCount, 0);
	const unsigned Slot = g_SeedWordSlots[SeedIndex];
	if (Slot > 0)
	{
		const size_t Start = g_SeedWordStarts[Slot - 1];
		n = unsigned(g_SeedWordStarts[Slot] - Start);
		return g_SeedWords.data() + Start;
	}
	const unsigned L = U.GetSeedLength(SeedIndex);
	const size_t Start = g_SeedWords.size();
	g_SeedWords.resize(Start + L);
	n = U.m_Windex->GetWords(U.GetSeedSeq(SeedIndex), L, g_SeedWords.data() + Start,
	  opt_dbstep);
	asserta(n <= L);
	g_SeedWords.resize(Start + n);
	g_SeedWordStarts.push_back(Start + n);
	g_SeedWordSeeds.push_back(SeedIndex);
	g_SeedWordSlots[SeedIndex] = unsigned(g_SeedWordSeeds.size());
	return g_SeedWords.data() + Start;
}

// Distinct chunk words held by SeedIndex; Early receives how many of them rank below
// EarlyRanks, which must equal the seed's count from the lists of those words.
unsigned CountSeedWords(const Ultra &U, unsigned SeedIndex, unsigned EarlyRanks,
  unsigned &Early)
{
	unsigned n = 0;
	const word_t *SeedWords = GetSeedWords(U, SeedIndex, n);
	if (++g_RankStamp == 0)
	{
		std::fill(g_RankStamps.begin(), g_RankStamps.end(), 0);
		g_RankStamp = 1;
	}
	const uint32_t Stamp = g_RankStamp;
	const RankSlot *Table = g_RankTable.data();
	const uint64_t *Filter = g_RankFilter.data();
	const uint32_t Mask = uint32_t(g_RankTable.size() - 1);
	uint32_t *Stamps = g_RankStamps.data();
	unsigned Total = 0;
	Early = 0;
	for (unsigned i = 0; i < n; ++i)
	{
		const word_t Word = SeedWords[i];
		const uint32_t b = FilterBit(Word);
		if ((Filter[b >> 6] >> (b & 63) & 1) == 0)
			continue;
		uint32_t h = RankHash(Word, Mask);
		while (Table[h].Rank != NO_RANK && Table[h].Word != Word)
			h = (h + 1) & Mask;
		const uint32_t Rank = Table[h].Rank;
		if (Rank == NO_RANK || Stamps[Rank] == Stamp)
			continue;
		Stamps[Rank] = Stamp;
		++Total;
		Early += (Rank < EarlyRanks);
	}
	return Total;
}

// The exact count of SeedIndex, whose count from the lists of the first EarlyRanks
// words is ListCount. A difference means the seed was not entered under the words of
// its own letters, and the shortcut would be wrong.
unsigned GetExactCount(const Ultra &U, unsigned SeedIndex, unsigned EarlyRanks,
  unsigned ListCount)
{
	for (const std::pair<unsigned, unsigned> &e : g_ExactCounts)
		if (e.first == SeedIndex)
			return e.second;
	unsigned Early = 0;
	const unsigned Exact = CountSeedWords(U, SeedIndex, EarlyRanks, Early);
	asserta(Early == ListCount);
	g_ExactCounts.push_back(std::make_pair(SeedIndex, Exact));
	return Exact;
}

} // namespace

void CheckChimeOptions(const char *Cmd)
{
	// A chunk count below 2 divides by zero or puts the last start before the query.
	if (opt_chunks < 2)
		Die("--chunks %u is too small, must be at least 2", opt_chunks);
	if (opt_minchunk < 2)
		Die("--minchunk %u is too small, must be at least 2", opt_minchunk);
	if (opt_idsmoothwindow == 0)
		Die("--idsmoothwindow 0 is too small, must be at least 1");
	// The half-score denominator (n + dn) x xn + a x xa must stay positive.
	if (!(opt_xn > 0))
		Die("--xn %g is invalid, must be > 0", opt_xn);
	if (!(opt_dn > 0))
		Die("--dn %g is invalid, must be > 0", opt_dn);
	if (!(opt_xa >= 0))
		Die("--xa %g is invalid, must be >= 0", opt_xa);
	if (opt_slots != 0)
		Die("--slots cannot be used with --%s, the chimera search needs the direct word index",
		  Cmd);
}

unsigned GetLabelSize(const std::string &Label)
{
	return GetSizeFromLabel(Label, UINT_MAX);
}

void GetChunks(unsigned QL, unsigned &ChunkLength, std::vector<unsigned> &Los)
{
	Los.clear();
	asserta(opt_chunks >= 2 && opt_minchunk >= 2);
	if (QL <= opt_minchunk)
	{
		ChunkLength = QL;
		Los.push_back(0);
		return;
	}
	ChunkLength = std::max((QL - 1)/opt_chunks + 1, opt_minchunk);
	// ChunkLength < QL here, so the last start QL - 1 - ChunkLength does not wrap.
	asserta(ChunkLength < QL);
	for (uint64_t Lo = 0; Lo + ChunkLength < QL; Lo += ChunkLength)
		Los.push_back(unsigned(Lo));
	Los.push_back(QL - 1 - ChunkLength);
}

void GetChunkTopSeeds(Ultra &U, std::vector<unsigned> &Seeds)
{
	Seeds.clear();
	const Windex &Wx = *U.m_Windex;
	asserta(!Wx.IsHashed());
	const unsigned SeedCount = U.m_SeedCount;
	if (g_ChunkCounts.size() < SeedCount)
		g_ChunkCounts.resize(SeedCount, 0);
	uint32_t *Counts = g_ChunkCounts.data();

	// Words held by no seed raise no count and are left out of K.
	// Rarest first, ties by word: list size and word packed in one key.
	std::vector<uint64_t> &Keys = g_ChunkKeys;
	Keys.clear();
	for (unsigned i = 0; i < U.m_UniqueQueryWordCount; ++i)
	{
		const word_t Word = U.m_UniqueQueryWords[i];
		const arrsize_t Size = Wx.m_Sizes[Word];
		if (Size > 0)
			Keys.push_back(uint64_t(Size) << 32 | Word);
	}
	std::sort(Keys.begin(), Keys.end());
	std::vector<word_t> &Words = g_ChunkWords;
	Words.resize(Keys.size());
	for (size_t i = 0; i < Keys.size(); ++i)
		Words[i] = word_t(Keys[i]);

	const unsigned K = unsigned(Words.size());
	if (K == 0)
		return;
	MakeRankTable(Words);
	g_ExactCounts.clear();
	std::vector<unsigned> &Cands = g_ChunkCands;
	Cands.clear();

	// Best: the highest count so far, or a bound on T from an exact count; either is
	// at most T. Every few words the seed leading the partial counts (most likely a
	// top seed) is counted exactly: the closer the bound is to T, the fewer words can
	// still admit a seed, which matters in conserved regions where most seeds are in
	// every list.
	unsigned Best = 0;
	unsigned LeadCount = 0;
	seqindex_t Leader = UINT_MAX;
	seqindex_t Probed = UINT_MAX;
	unsigned r = 0;
	for (; r < K; ++r)
	{
		// A seed first met now ends with at most K - r.
		if (uint64_t(K - r) + 1 < Best)
			break;
		const word_t Word = Words[r];
		const seqindex_t *List = Wx.GetList(Word);
		const arrsize_t n = Wx.m_Sizes[Word];
		for (arrsize_t j = 0; j < n; ++j)
		{
			const seqindex_t SeedIndex = List[j];
			asserta(SeedIndex < SeedCount);
			if (Counts[SeedIndex] == 0)
				Cands.push_back(SeedIndex);
			const unsigned c = ++Counts[SeedIndex];
			if (c > LeadCount)
			{
				LeadCount = c;
				Leader = SeedIndex;
			}
		}
		Best = std::max(Best, LeadCount);
		if (r%PROBE_INTERVAL == PROBE_INTERVAL - 1 && Leader != Probed && Leader != UINT_MAX)
		{
			Probed = Leader;
			// Words 0 .. r are walked, so the leader's count covers r + 1 ranks.
			Best = std::max(Best, GetExactCount(U, Leader, r + 1, Counts[Leader]));
		}
	}

	const unsigned LookupEnd = unsigned(std::min<uint64_t>(K, uint64_t(r) + LOOKUP_WORDS));
	for (; r < LookupEnd; ++r)
	{
		const unsigned Left = K - r;
		size_t Kept = 0;
		for (unsigned SeedIndex : Cands)
		{
			if (uint64_t(Counts[SeedIndex]) + Left + 1 >= Best)
				Cands[Kept++] = SeedIndex;
			else
				Counts[SeedIndex] = 0;
		}
		Cands.resize(Kept);

		const word_t Word = Words[r];
		const seqindex_t *List = Wx.GetList(Word);
		const arrsize_t n = Wx.m_Sizes[Word];
		if (uint64_t(Kept)*LOOKUP_COST < n)
		{
			// Seeds enter the lists in index order, so every list is ascending; the
			// candidates are in the order met, so each is looked up in the whole list.
			const seqindex_t *End = List + n;
			for (unsigned SeedIndex : Cands)
			{
				const seqindex_t *p = std::lower_bound(List, End, SeedIndex);
				if (p != End && *p == SeedIndex)
				{
					const unsigned c = ++Counts[SeedIndex];
					if (c > Best)
						Best = c;
				}
			}
		}
		else
		{
			for (arrsize_t j = 0; j < n; ++j)
			{
				const seqindex_t SeedIndex = List[j];
				asserta(SeedIndex < SeedCount);
				if (Counts[SeedIndex] == 0)
					continue;
				const unsigned c = ++Counts[SeedIndex];
				if (c > Best)
					Best = c;
			}
		}
	}

	if (r < K)
	{
		// The highest partial counts first: their exact counts raise Best soonest and
		// drop the most of the rest unseen.
		std::sort(Cands.begin(), Cands.end(), [Counts](unsigned a, unsigned b)
		  {
			if (Counts[a] != Counts[b])
				return Counts[a] > Counts[b];
			return a < b;
		  });
		const unsigned Left = K - r;
		size_t Kept = 0;
		for (unsigned SeedIndex : Cands)
		{
			if (uint64_t(Counts[SeedIndex]) + Left + 1 < Best)
			{
				Counts[SeedIndex] = 0;
				continue;
			}
			const unsigned Exact = GetExactCount(U, SeedIndex, r, Counts[SeedIndex]);
			Counts[SeedIndex] = Exact;
			Best = std::max(Best, Exact);
			Cands[Kept++] = SeedIndex;
		}
		Cands.resize(Kept);
	}

	// A seed at T is never dropped, so the highest candidate count is T and every
	// candidate count that reaches T - 1 is exact.
	unsigned Top = 0;
	for (unsigned SeedIndex : Cands)
		Top = std::max(Top, unsigned(Counts[SeedIndex]));
	const unsigned Min = (Top > 1) ? Top - 1 : 1;
	for (unsigned SeedIndex : Cands)
	{
		if (Counts[SeedIndex] >= Min)
			Seeds.push_back(SeedIndex);
		Counts[SeedIndex] = 0;
	}
	Cands.clear();
	if (!g_KeepSeedWords)
		ClearSeedWords();
	std::sort(Seeds.begin(), Seeds.end());
}

void GetChunkTopSeedsRef(Ultra &U, std::vector<unsigned> &Seeds)
{
	Seeds.clear();
	U.CountWordsRef();
	U.GetHotSeedsRef(1);
	if (U.m_HotCount == 0)
		return;
	// The hot list runs from the highest count down.
	const unsigned TopWordCount = U.m_HotWordCounts[U.m_HotOrder[0]];
	for (unsigned k = 0; k < U.m_HotCount; ++k)
	{
		const unsigned i = U.m_HotOrder[k];
		const unsigned WordCount = U.m_HotWordCounts[i];
		asserta(WordCount > 0 && WordCount <= TopWordCount);
		if (WordCount + 1 < TopWordCount)
			break;
		Seeds.push_back(U.m_HotSeeds[i]);
	}
	std::sort(Seeds.begin(), Seeds.end());
}

void AddTargets(Ultra &U, const SeqData &ChunkQuery, std::vector<unsigned> &Targets)
{
	U.SetQuery(ChunkQuery);
	U.SetQueryWords(1);
	std::vector<unsigned> Seeds;
	if (opt_log_hothits)
		GetChunkTopSeedsRef(U, Seeds);
	else
		GetChunkTopSeeds(U, Seeds);
	const size_t OldSize = Targets.size();
	for (unsigned SeedIndex : Seeds)
	{
		if (opt_self && strcmp(U.GetSeedLabel(SeedIndex), ChunkQuery.Label) == 0)
			continue;
		Targets.push_back(SeedIndex);
	}
	if (Targets.size() == OldSize)
		return;
	std::inplace_merge(Targets.begin(), Targets.begin() + OldSize, Targets.end());
	Targets.erase(std::unique(Targets.begin(), Targets.end()), Targets.end());
}

void GetParents(Ultra &U, const SeqData &Query, unsigned QuerySize,
  std::vector<unsigned> &Parents, const std::vector<unsigned> *SeedSizes)
{
	Parents.clear();
	unsigned ChunkLength = 0;
	std::vector<unsigned> Los;
	GetChunks(Query.L, ChunkLength, Los);
	std::vector<unsigned> Targets;
	// No seed is added while the chunks of one query are searched, so the words of
	// a seed counted for one chunk serve the next.
	g_KeepSeedWords = true;
	for (unsigned Lo : Los)
	{
		asserta(uint64_t(Lo) + ChunkLength <= Query.L);
		SeqData Chunk;
		Chunk.Label = Query.Label;
		Chunk.Seq = Query.Seq + Lo;
		Chunk.L = ChunkLength;
		Chunk.Index = Query.Index;
		AddTargets(U, Chunk, Targets);
	}
	g_KeepSeedWords = false;
	ClearSeedWords();
	for (unsigned SeedIndex : Targets)
	{
		if (QuerySize == 0)
		{
			Parents.push_back(SeedIndex);
			continue;
		}
		unsigned Size = 0;
		if (SeedSizes != nullptr)
		{
			asserta(SeedIndex < SeedSizes->size());
			Size = (*SeedSizes)[SeedIndex];
		}
		else
			Size = GetSizeFromLabel(U.GetSeedLabel(SeedIndex), UINT_MAX);
		if (double(Size) >= opt_abskew*double(QuerySize))
			Parents.push_back(SeedIndex);
	}
}

void GetIdVec(const SeqData &Query, const SeqData &Parent, const std::string &Path,
  unsigned W, std::vector<unsigned> &IdVec)
{
	const unsigned QL = Query.L;
	IdVec.clear();
	if (QL <= W)
	{
		IdVec.assign(QL, 0);
		return;
	}
	std::vector<unsigned char> SameVec;
	SameVec.reserve(QL);
	unsigned QPos = 0;
	unsigned PPos = 0;
	for (char c : Path)
	{
		if (c == 'M')
		{
			asserta(QPos < QL && PPos < Parent.L);
			SameVec.push_back(toupper(Query.Seq[QPos]) == toupper(Parent.Seq[PPos]));
			++QPos;
			++PPos;
		}
		else if (c == 'D')
		{
			asserta(QPos < QL);
			SameVec.push_back(0);
			++QPos;
		}
		else
		{
			asserta(c == 'I');
			++PPos;
		}
	}
	asserta(unsigned(SameVec.size()) == QL);

	// Window sums by a running total: position k covers k - W .. k (W + 1 bits), or
	// 0 .. k near the start.
	IdVec.resize(QL);
	unsigned Sum = 0;
	for (unsigned k = 0; k < QL; ++k)
	{
		Sum += SameVec[k];
		if (k > W)
			Sum -= SameVec[k - W - 1];
		IdVec[k] = (W - 1) + Sum;
	}
	asserta(unsigned(IdVec.size()) == QL);
}

void GetBestParents(const std::vector<std::vector<unsigned>> &IdVecs, unsigned QL,
  unsigned MaxPasses, std::vector<unsigned> &Best)
{
	Best.clear();
	const unsigned N = unsigned(IdVecs.size());
	std::vector<unsigned> BestIdVec(QL, 0);
	for (const std::vector<unsigned> &v : IdVecs)
	{
		if (v.empty())
			continue;
		asserta(unsigned(v.size()) == QL);
		for (unsigned q = 0; q < QL; ++q)
			BestIdVec[q] = std::max(BestIdVec[q], v[q]);
	}

	for (unsigned Pass = 0; Pass < MaxPasses; ++Pass)
	{
		unsigned Winner = UINT_MAX;
		unsigned WinnerCount = 0;
		for (unsigned i = 0; i < N; ++i)
		{
			const std::vector<unsigned> &v = IdVecs[i];
			if (v.empty())
				continue;
			unsigned Count = 0;
			for (unsigned q = 0; q < QL; ++q)
				if (v[q] == BestIdVec[q])
					++Count;
			// Strictly more: the first in order keeps a tie, and 0 never wins.
			if (Count > WinnerCount)
			{
				Winner = i;
				WinnerCount = Count;
			}
		}
		if (Winner == UINT_MAX)
			break;
		Best.push_back(Winner);
		// Explained positions match no vector again.
		const std::vector<unsigned> &v = IdVecs[Winner];
		for (unsigned q = 0; q < QL; ++q)
			if (v[q] == BestIdVec[q])
				BestIdVec[q] = UINT_MAX;
	}
}

void LogChimeHitLine(const char *Prefix, const ChimeHit &Hit)
{
	Log("%s@L %c ", Prefix, Hit.IsChimeric() ? 'Y' : 'N');
	Log(" %.4f", Hit.Score);
	Log(" LY %u LN %u LA %u", Hit.LY, Hit.LN, Hit.LA);
	Log(" RY %u RN %u RA %u", Hit.RY, Hit.RN, Hit.RA);
	Log(" Div %.3f%%", Hit.Div);
	Log(" Q=%s", Hit.QLabel.c_str());
	Log(" A=%s", Hit.ALabel.c_str());
	Log(" B=%s", Hit.BLabel.c_str());
	Log(" QA %.1f%% QB=%.1f%% AB=%.1f%% QT=%.1f%% QM=%.1f%%", Hit.IdQA, Hit.IdQB, Hit.IdAB,
	  Hit.IdQT, Hit.IdQM);
	Log("\n");
}

bool SearchChime(Ultra &U, const SeqData &Query, unsigned QuerySize, const AlnParams &AP,
  const AlnHeuristics &AH, HSPFinder &HF, ChimeHit &Hit, unsigned &TopParent,
  const std::vector<unsigned> *SeedSizes)
{
	TopParent = UINT_MAX;
	Hit.Reset();
	Hit.QLabel = Query.Label;
	if (opt_verbose)
	{
		Log("\n");
		Log("SearchChime()\n");
		Log("Query>%s\n", Query.Label);
	}

	std::vector<unsigned> Parents;
	GetParents(U, Query, QuerySize, Parents, SeedSizes);
	const unsigned ParentCount = unsigned(Parents.size());
	if (ParentCount < 2)
	{
		if (opt_verbose)
			Log("%u candidate parents, done.\n", ParentCount);
		if (ParentCount == 1)
		{
			Hit.Score = 0.0;
			TopParent = Parents[0];
			Hit.ALabel = U.GetSeedLabel(Parents[0]);
		}
		return false;
	}

	if (opt_fastalign)
		HF.SetA(Query);

	const unsigned QL = Query.L;
	// Identities are compared as floats, so equal identities keep the first parent.
	float TopId = -1.0f;
	std::vector<std::string> Paths(ParentCount);
	std::vector<std::vector<unsigned>> IdVecs(ParentCount);
	PathData PD;
	for (unsigned i = 0; i < ParentCount; ++i)
	{
		// The finder keeps a pointer to the view it was given: one view per parent,
		// alive across the alignment.
		SeqData Parent;
		U.InitSeedSeqData(Parents[i], Parent);
		Parent.Nucleo = U.m_IsNucleo;
		if (opt_fastalign)
			HF.SetB(Parent);
		float HSPFractId = -1.0f;
		if (!GlobalAlign(Query, Parent, AP, AH, HF, HSPFractId, PD) || PD.Start == nullptr)
			continue;
		const std::string Path(PD.Start);
		const double Id = GetFractIdRowsDef(Query.Seq, Parent.Seq, Path.c_str(), true);
		if (opt_selfid && Id == 1.0)
			continue;
		const float FractId = float(Id);
		if (FractId > TopId)
		{
			TopId = FractId;
			TopParent = Parents[i];
			if (opt_verbose && Id >= 1.0 - opt_mindiv/100.0)
			{
				Log("  %.1f%%  >%s\n", 100.0*Id, Parent.Label);
				Log("  Top hit exceeds ctl threshold, done.\n");
			}
		}
		Paths[i] = Path;
		GetIdVec(Query, Parent, Path, opt_idsmoothwindow, IdVecs[i]);
	}

	std::vector<unsigned> BestParents;
	GetBestParents(IdVecs, QL, opt_maxp, BestParents);
	const unsigned BestCount = unsigned(BestParents.size());
	if (opt_verbose)
	{
		Log("%u/%u best parents\n", BestCount, ParentCount);
		for (unsigned k = 0; k < BestCount; ++k)
			Log(" %s\n", U.GetSeedLabel(Parents[BestParents[k]]));
	}

	if (BestCount == 1)
	{
		Hit.Score = 0.0;
		Hit.ALabel = U.GetSeedLabel(Parents[BestParents[0]]);
		Hit.IdQA = 100.0*TopId;
		return false;
	}

	for (unsigned i1 = 0; i1 < BestCount; ++i1)
	{
		for (unsigned i2 = i1 + 1; i2 < BestCount; ++i2)
		{
			const unsigned p1 = BestParents[i1];
			const unsigned p2 = BestParents[i2];
			asserta(p1 < ParentCount);
			asserta(p2 < ParentCount);
			asserta(p2 != p1);
			SeqData A;
			SeqData B;
			U.InitSeedSeqData(Parents[p1], A);
			U.InitSeedSeqData(Parents[p2], B);
			A.Nucleo = U.m_IsNucleo;
			B.Nucleo = U.m_IsNucleo;
			ChimeHit PairHit;
			PairHit.Reset();
			PairHit.IdQT = 100.0*TopId;
			AlignChime(Query, A, B, Paths[p1], Paths[p2], PairHit);
			// Strictly higher: the first pair keeps a tie.
			if (PairHit.Score > Hit.Score)
				Hit = PairHit;
			if (opt_verbose)
				LogChimeHitLine("", PairHit);
		}
	}
	return Hit.IsChimeric();
}

bool SearchChimeAndWrite(Ultra &U, const SeqData &Query, unsigned QuerySize,
  const AlnParams &AP, const AlnHeuristics &AH, HSPFinder &HF, ChimeHit &Hit,
  unsigned &TopParent, const std::vector<unsigned> *SeedSizes)
{
	const bool Chimeric = SearchChime(U, Query, QuerySize, AP, AH, HF, Hit, TopParent,
	  SeedSizes);
	WriteChimeraLine(g_fTandraOut, Hit);
	return Chimeric;
}

void CloseChimeReport(FILE *&f, const std::string &FileName)
{
	if (f == nullptr)
		return;
	// The writers do not check each write; the stream's error state tells.
	if (fflush(f) != 0 || ferror(f))
		Die("Write failed on %s", FileName.c_str());
	CloseStdioFile(f);
	f = nullptr;
}
