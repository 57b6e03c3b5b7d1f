#pragma once

// One worker of the threaded k-mer index search: its searcher, and the record that
// starts the worker. A query is searched in five stages: its words through the
// index's spaced pattern; the words ordered from the rarest in the index to the
// commonest (equal scores by query position) and only the first --accel fraction
// kept; every posting of each kept word in every split, skipped when it falls inside
// a hit already kept on that target; an ungapped X-drop extension of the word hit,
// which must reach the minimum score of --evalue; a gapped X-drop extension from the
// best positive run inside the ungapped segment, whose E-value must not exceed
// --evalue before the hit is offered to the hit manager.
//
// Targets are numbered over the whole chain (the split's m_FirstSeqIndex plus the
// index in the split), so targets of different splits never share a number in the
// hit manager's flags, its coverage test or the reuse of the target record.
//
// Everything here belongs to one worker thread; the index, the options and the
// substitution matrix are shared read-only.

#include <cstdint>
#include <string>

#include "align/highscorepair.h"
#include "align/xdrop/xdrop.h"
#include "search/zdb/zdbextend.h"
#include "runtime/myutils.h"
#include "seq/alpha.h"
#include "seq/seqsource.h"

class AlnHeuristics;
class AlnParams;
class EStats;
class HitMgr;
class ObjMgr;
class PathInfo;
class SeqInfo;
class ZDB;
class ZDBSearcher;

// A per-query work array that only grows: a query longer than its capacity replaces
// the block with one of length + 32 entries.
template<class T> struct ZDBGoBuff
{
	unsigned MaxSize = 0;
	T *Data = nullptr;

	void Alloc(unsigned n)
	{
		if (Data != 0 && n <= MaxSize)
			return;
		const uint64_t NewSize = uint64_t(n) + 32;
		if (NewSize > UINT_MAX)
			Die("ZDBSearcher, query too long (%u letters)", n);
		myfree(Data);
		Data = myalloc<T>(size_t(NewSize), ALLOC_gobuff_h);
		MaxSize = unsigned(NewSize);
	}
};

// The float score a word gets when it holds a letter outside the index alphabet: it
// sorts after every real word and ends the scan of the ordered words.
const float ZDB_INVALID_WORD_SCORE = 9e9f;

class ZDBSearcher
{
public:
	// The head of the index chain.
	const ZDB *m_Index = nullptr;
	unsigned m_SplitCount = 0;

	// Per split (m_SplitCount entries each, allocation id zdbsearch): posting counts
	// and posting lists by word, the letters, lengths and labels of its targets, its
	// target count and the global number of its first target.
	unsigned **m_Sizes = nullptr;
	uint32_t ***m_Lists = nullptr;
	byte ***m_Seqs = nullptr;
	unsigned **m_SeqLengths = nullptr;
	char ***m_Labels = nullptr;
	unsigned *m_SeqCounts = nullptr;
	unsigned *m_FirstSeqIndexes = nullptr;

	// From the head of the chain. m_CharToLetter maps a lower-case (masked) letter to
	// INVALID_LETTER like every character outside the alphabet.
	unsigned m_AlphaSize = 0;
	const byte *m_CharToLetter = nullptr;
	const byte *m_LetterToChar = nullptr;
	const byte *m_Pattern = nullptr;
	unsigned m_PatternLength = 0;
	const float *m_WordScores = nullptr;

	float **m_SubstMx = nullptr;
	float m_XDropU = 0;
	float m_XDropG = 0;
	// --evalue as the accept test holds it.
	float m_MaxEvalue = 0;

	const EStats *m_ES = nullptr;
	const AlnParams *m_AP = nullptr;
	XDPMem m_XDPMem;
	HitMgr *m_HitMgr = nullptr;
	ObjMgr *m_OM = nullptr;

	// The current query.
	SeqInfo *m_Query = nullptr;
	const byte *m_QuerySeq = nullptr;
	unsigned m_QueryLength = 0;
	float m_MinUngappedScore = 0;
	unsigned m_WordCount = 0;

	// Per query position: the word starting there, its score, the positions in scan
	// order, and the substitution-matrix row of the query letter.
	ZDBGoBuff<unsigned> m_QueryWords;
	ZDBGoBuff<unsigned> m_WordOrder;
	ZDBGoBuff<float> m_QueryWordScores;
	ZDBGoBuff<const float *> m_QueryProfile;
	// The same rows in whole numbers, used for the ungapped extension when the matrix
	// allows it (same results, shorter dependency chains).
	ZDBIntRows m_IntMx;
	ZDBGoBuff<const int *> m_QueryProfileInt;
	bool m_UseInt = false;
	int m_XDropUInt = 0;

	// Held during one SearchWord call: the record of the last target that got a hit
	// and a path for the next gapped extension.
	SeqInfo *m_Target = nullptr;
	PathInfo *m_PI = nullptr;

	// Counts of the current query; added to the run-wide statistics once, at its end.
	uint64_t m_Seeds = 0;
	uint64_t m_SeedPairs = 0;
	uint64_t m_GappedExtensions = 0;
	uint64_t m_Rejects = 0;

public:
	ZDBSearcher() {}
	~ZDBSearcher();
	ZDBSearcher(const ZDBSearcher &) = delete;
	ZDBSearcher &operator=(const ZDBSearcher &) = delete;

	// Takes the split tables from the chain whose head is Index; AP, AH, ES, HM and OM
	// are the worker's and must outlive every search.
	void Init(const ZDB &Index, const AlnParams &AP, const AlnHeuristics &AH, const EStats &ES,
	  HitMgr *HM, ObjMgr *OM);

	// Searches one query and hands its hits to the hit manager, which passes them to
	// its sinks at the end of the query.
	void Search(SeqInfo *Query);
	// Scans the postings of one word of the query, starting at QueryPos.
	void SearchWord(unsigned QueryPos, unsigned Word);
	void SetQueryWords();
	// The word at the start of Seq (m_PatternLength letters), UINT_MAX when a used
	// position holds a character outside the alphabet.
	unsigned SeqToWord(const byte *Seq) const;
	// m_PatternLength characters ('.' at the pattern's 0 positions; all '*' for
	// UINT_MAX) in a buffer of the calling thread, valid until its next call.
	const char *WordToStr(unsigned Word) const;

private:
	void AllocQuery(unsigned L);
	void PrefetchWord(unsigned k, unsigned Stage) const;
	void LogQueryWords() const;
	void Trace(unsigned QueryPos, unsigned TargetPos, unsigned Word, const ZDBSegment &Seg,
	  const char *TargetLabel) const;
	[[noreturn]] void DieDamaged(unsigned Split, unsigned Word, unsigned TargetIndex,
	  unsigned StoredPos) const;
};

// One worker: its number (0 runs on the main thread), the shared index, its own query
// source chain and its own object pool, and the block in which its output sink gathers
// the lines of its current input record (null: lines are written as each query ends).
// The searcher it makes is kept here so that it stays reachable until the process ends.
struct ZDBThreadArgs
{
	unsigned ThreadIndex = 0;
	const ZDB *Index = nullptr;
	SeqSource *Source = nullptr;
	ObjMgr *OM = nullptr;
	std::string *Block = nullptr;
	ZDBSearcher *Searcher = nullptr;
};

// One worker's reading chain over the shared file source: translation into ORFs when
// the file holds nucleotides, then masking; both wrappers take their records from OM.
SeqSource *MakeQuerySource(ObjMgr *OM, SeqSource *FileSource, bool IsNucleo, MaskType Type);

// One worker, from its set-up to the end of the shared input.
void ZDBSearchThread(ZDBThreadArgs *Args);

// Ends the run when a hit output that the threaded search does not write is given.
void RefuseZDBSearchOutputs();
