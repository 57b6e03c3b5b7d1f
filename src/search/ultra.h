#pragma once

// The seed engine: the set of seeds that queries are searched against (the database
// of a search, or the cluster seeds founded so far), its word index, the per-seed
// working arrays of the candidate search and the scoring set-up handed to the pair
// step.
//
// Seed i is sequence i of m_SeqDB and entry i in the word lists. With --rev a database
// record r is seed 2r and its reverse complement seed 2r + 1, so the parity of a seed
// index tells its strand. Seeds are only ever added, one at a time, after the ones
// already held, whichever way the engine was filled.

#include <cstdint>
#include <string>
#include <vector>

#include "align/alnparams.h"
#include "align/hsp/hspfinder.h"
#include "search/index/windex.h"
#include "seq/seqdata.h"

struct AlnData;
class SeqDB;
class SFasta;

const unsigned ULTRA_BUCKET_COUNT = 16;
// Per-seed arrays are allocated this far beyond the need.
const unsigned ULTRA_SEED_COUNT_INC = 10000;
// The hashed-mode hit list has this many entries per seed of capacity.
const unsigned ULTRA_HASHED_HITS_PER_SEED = 8;

// Hashed-mode slot of the w letter bytes at Letters: raw bytes (case and letters
// outside the alphabet included), 32-bit arithmetic with wrap-around.
inline unsigned GetWordSlot(const byte *Letters, unsigned w, unsigned SlotCount)
{
	uint32_t h = 0;
	uint32_t m = 63689;
	for (unsigned i = 0; i < w; ++i)
	{
		h = h*m + Letters[i];
		m *= 378551;
	}
	return h%SlotCount;
}

// Words of the touched-seed bits for N seeds, and of the bits over those words.
inline size_t GetTouchedBitWords(uint64_t N) { return size_t((N + 63)/64); }
inline size_t GetTouchedBlockWords(uint64_t N) { return (GetTouchedBitWords(N) + 63)/64; }

// How many of its L words a sequence must share with another at identity FractId
// (word length WordLength). Amino acids below 0.5 need none; at 1.0 the last entry of
// the table applies.
unsigned MinWordsForId(unsigned L, double FractId, unsigned WordLength, bool IsNucleo);
// The nucleotide rule of MinWordsForId, for either alphabet: L x (1 - (1 - FractId) x
// WordLength) truncated, at least 1.
unsigned MinWordsForIdNucleo(unsigned L, double FractId, unsigned WordLength);
// The words of L letters that L x (1 - FractId) differences, each spoiling up to
// WordLength words, leave: L + 1 - w - w x L x (1 - FractId), truncated, at least 0.
unsigned MinWordsForIdBound(unsigned L, double FractId, unsigned WordLength);
// The letters of an aligned row of ColCount columns: every byte but '-' and '.'.
unsigned GetRowLetterCount(const char *Row, unsigned ColCount);

class Ultra
{
public:
	bool m_IsNucleo;
	bool m_RedAlpha;
	Windex *m_Windex;
	SeqDB *m_SeqDB;
	// The scoring set-up of the pair step and its HSP finder (loaded only when the
	// heuristics have a word length, that is with --fastalign).
	AlnHeuristics m_Heuristics;
	AlnParams m_AlnParams;
	HSPFinder m_HSPFinder;

	unsigned m_SeedCount;
	unsigned m_MaxSeedCount;
	commonwordcount_t *m_SeedWordCounts;
	float *m_SeedScores;

	seqindex_t *m_HotSeeds;
	commonwordcount_t *m_HotWordCounts;
	float *m_HotScores;
	unsigned m_HotCount;
	unsigned *m_HotOrder;

	seqindex_t *m_HotSeeds2;
	size_t m_HotSeedCount2;

	// Direct mode: the seeds whose counter the last count made non-zero, each once
	// (m_TouchedCount of them, room for m_MaxSeedCount). Only these counters are
	// cleared before the next count. Hashed mode: one taken mark per seed, set for
	// the seeds in the hit list and cleared with their counters.
	seqindex_t *m_TouchedSeeds;
	unsigned m_TouchedCount;
	// The same seeds as bits, bit s%64 of word s/64, and a bit per non-zero word of
	// those, bit k%64 of block k/64: the touched seeds come out of them in index
	// order at a cost of the seeds' words, not of a sort or of the whole seed set.
	uint64_t *m_TouchedBits;
	uint64_t *m_TouchedBlocks;
	byte *m_HashedMarks;

	unsigned *m_Buckets[ULTRA_BUCKET_COUNT];

	SeqData m_Query;
	unsigned m_MaxQueryLength;
	unsigned m_QueryWordStep;
	word_t *m_QueryWords;
	unsigned m_QueryWordCount;
	word_t *m_UniqueQueryWords;
	unsigned m_UniqueQueryWordCount;

	double m_HotSearchCount;
	double m_HotSeedTotal;

public:
	Ultra();
	virtual ~Ultra();
	Ultra(const Ultra &) = delete;
	Ultra &operator=(const Ultra &) = delete;

	void Free(bool CtorOnly);

	// FileName empty: an empty engine of the given alphabet. Otherwise the FASTA file
	// decides the alphabet. Returns the alphabet; SeedCount counts records, and
	// TotalLetters their letters, forward strand only.
	bool Init(const std::string &FileName, bool IsNucleo, unsigned &SeedCount,
	  double &TotalLetters);
	void InitEmpty(bool IsNucleo);
	void InitHSPFinder(bool IsNucleo);
	bool FromFasta(const std::string &FileName, unsigned &SeedCount, double &TotalLetters);
	// The same from a reader already open on the file (read from its start; closed
	// after).
	bool FromFasta(SFasta &SF, unsigned &SeedCount, double &TotalLetters);
	void LoadFasta(SFasta &SF, unsigned &SeedCount, double &TotalLetters);
	// Seeds from a .wdb file, following --rev whatever the file was built with: a file
	// of both strands read with --norev keeps its forward seeds, a forward file read
	// with --rev gets its reverse-complement seeds on load. SeedCount counts records.
	void FromWDB(const std::string &FileName, unsigned &SeedCount, double &TotalLetters);
	void SetWindex(Windex *Wx);

	void AllocSeedCount(unsigned N);
	void AllocSeqLength(unsigned L);
	void SetQuery(const SeqData &SD);
	void SetQueryWords(unsigned Step);
	unsigned AddQueryAsSeed();
	unsigned AddSeed(const SeqData &SD);
	// The reverse complement of SD, under SD's label, as the next seed.
	unsigned AddRevCompSeed(const SeqData &SD);

	bool IsHashed() const { return m_Windex != nullptr && m_Windex->IsHashed(); }
	const char *GetSeedLabel(unsigned SeedIndex) const;
	unsigned GetSeedLength(unsigned SeedIndex) const;
	const byte *GetSeedSeq(unsigned SeedIndex) const;
	void GetSeedSeqData(unsigned SeedIndex, SeqData &SD) const;
	void InitSeedSeqData(unsigned SeedIndex, SeqData &SD) const;

	void Clear();

	// ---- Candidate search ----

	// Tests the candidate seeds of Query in rank order with the pair search step until
	// --maxaccepts accepts or --maxrejects rejects (0: no limit). BestHit receives the
	// accepted hit of highest identity (the first tried on a tie). HF, when given,
	// holds Query as A and gets each candidate as B. Query becomes the current query.
	bool Search(const SeqData &Query, const AlnParams &AP, const AlnHeuristics &AH,
	  HSPFinder *HF, AlnData &BestHit);

	// Word-count thresholds for a query of WordCount distinct words at FractId.
	void GetMinWords(float FractId, unsigned WordCount, unsigned &MinWords,
	  unsigned &Step) const;

	// Direct mode: the counters of the current query's distinct words; the hot list
	// of the seeds sharing at least MinWords (0 counts as 1) with --bump, in candidate
	// order (m_HotOrder).
	void CountWords();
	void GetHotSeeds(unsigned MinWords);
	// --ssort: summed word scores, and the hot list of seeds scoring at least MinScore
	// by decreasing score.
	void CountWordScores();
	void GetHotSeedsByScore(float MinScore);

	// Hashed mode.
	void SetHashedQueryWords(unsigned Step);
	void CollectHashedHits();
	void GetHotSeedsHashed();
	void ClearHashedCounts();

	// Plain forms of the direct-mode count and hot list, for checking: every counter
	// of every seed is cleared and scanned. They give the same hot list, counts and
	// order as CountWords + GetHotSeeds.
	void CountWordsRef();
	void GetHotSeedsRef(unsigned MinWords);

	// Without a size the label is written as it is.
	void SeedToFasta(FILE *f, unsigned SeedIndex, bool WithSize, uint64_t Size) const;
	// Sizes, when given, hold one cluster size per record: one per seed, or with --rev
	// one per forward seed (seed s has the size of cluster s/2).
	void SeedsToFasta(const std::string &FileName, const std::vector<uint64_t> *Sizes) const;

private:
	// The set-up after the seeds are in; returns the set's alphabet.
	bool Finish(bool IsNucleo);
	void SetUpIndex(bool IsNucleo);
	void FreeSeedArrays();
	void MakeSeedSet(SeqDB &FileDB, bool BothStrands);
};
