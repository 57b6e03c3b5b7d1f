#pragma once

// The k-mer index of a protein database: for every word (a spaced seed read over a
// reduced amino-acid alphabet) the list of places where it occurs. A large database is
// cut into splits; each split is one ZDB with its own SeqDB and its own lists, and the
// splits form a chain from split 0 (the head, which owns the chain).
//
// A posting is one 32-bit value, (sequence index << 11) | (position & 0x7FF): the
// sequence index within the split in the high 21 bits, only the low 11 bits of the
// word's start position. Positions of 2048 and above are recovered by ResolvePos.
//
// Word coding: over the pattern positions that hold 1, each letter goes through the
// alphabet's character-to-letter map (lower case, that is masked, and characters
// outside the alphabet map to 255 and make the word invalid, UINT_MAX); the first 1
// position is the most significant digit, base m_AlphaSize.
//
// The .zdb file (zdbfile.cpp), little-endian u32 words unless said otherwise:
//   header, 96 bytes: "ZDBF", splits, total sequences, 21, 11, alphabet bytes,
//     pattern bytes (both with their zero), 16 zeros, "ZDBf";
//   the alphabet string and the pattern string, each with its zero;
//   per split: an 84-byte header ("ZDBS", split index, split size as a u64 from the
//     start of this header to the end of its sequence block, 16 reserved zeros,
//     "ZDBs"); m_DictSize list sizes; "ZDB3"; the non-empty lists in word order;
//     "ZDB4"; the split's sequence block (SeqDB).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "align/alndata.h"
#include "seq/alpha.h"
#include "seq/seqdata.h"

class SeqDB;

const unsigned ZDB_POS_BITS = 11;
const unsigned ZDB_POS_MASK = 0x7FF;
const unsigned ZDB_SEQ_INDEX_BITS = 21;
// Largest sequence index a posting can hold.
const unsigned ZDB_MAX_SEQ_INDEX = 0x1FFFFF;
// --makezdb closes a split when it holds this many sequences.
const unsigned ZDB_SPLIT_MAX_SEQS = 2097134;

const uint32_t ZDB_MAGIC_FILE1 = 0x5A444246;   // "ZDBF"
const uint32_t ZDB_MAGIC_FILE2 = 0x5A444266;   // "ZDBf"
const uint32_t ZDB_MAGIC_SPLIT1 = 0x5A444253;  // "ZDBS"
const uint32_t ZDB_MAGIC_SPLIT2 = 0x5A444273;  // "ZDBs"
const uint32_t ZDB_MAGIC3 = 0x5A444233;        // "ZDB3"
const uint32_t ZDB_MAGIC4 = 0x5A444234;        // "ZDB4"
const uint32_t ZDB_MAGIC_OLD = 0x0514DE41;
const unsigned ZDB_FILE_HEADER_BYTES = 96;
const unsigned ZDB_SPLIT_HEADER_BYTES = 84;

// --makezdb warns of an index of fewer words than this: below it a search of 12
// proteins against 300 took 3 to over 100 times as long as at 256 words or more.
const unsigned ZDB_FEW_WORDS = 256;
// --makezdb also warns when the list-size tables of its splits, one slot for every
// possible word whether it occurs or not, have at least this many slots in all (16 MB,
// four times the defaults' table) and more than ZDB_SLOTS_PER_WORD slots for each word
// of the sequences: the file is then mostly zeros, and every search loads and walks
// the whole table.
const uint64_t ZDB_BIG_TABLE_SLOTS = 4*1024*1024;
const unsigned ZDB_SLOTS_PER_WORD = 16;

const char *const ZDB_DEFAULT_PATTERN = "10111011";
const char *const ZDB_DEFAULT_ALPHA = "A,KR,DENQ,C,G,H,ILVM,FYW,P,ST";

inline unsigned ZDBPostingSeq(uint32_t Posting) { return Posting >> ZDB_POS_BITS; }
inline unsigned ZDBPostingPos(uint32_t Posting) { return Posting & ZDB_POS_MASK; }

class ZDB
{
public:
	unsigned m_SplitIndex = UINT_MAX;
	ZDB *m_NextSplit = nullptr;
	bool m_FromFile = false;
	bool m_IsNucleo = false;
	bool m_IsRed = false;
	AlphaInfo m_Alpha;
	// The alphabet's character-to-letter map with every lower-case (masked) letter
	// mapped to INVALID_LETTER, whatever the alphabet.
	byte m_CharToLetter[256] = {};
	std::string m_FileName;
	unsigned m_AlphaSize = 0;
	// m_AlphaSize ^ (m_PatternLength - 1), saturated at UINT64_MAX; nothing reads it.
	uint64_t m_Hi = 0;
	unsigned m_DictSize = 0;
	byte *m_Pattern = nullptr;
	unsigned m_PatternLength = 0;
	unsigned m_PatternOnes = 0;
	unsigned m_SeqCount = 0;
	// Global number of this split's first sequence: the sequence counts of the splits
	// before it summed. Tells targets of different splits apart.
	unsigned m_FirstSeqIndex = 0;
	// m_DictSize entries each; m_Capacities is null when m_FromFile.
	unsigned *m_Capacities = nullptr;
	unsigned *m_Sizes = nullptr;
	uint32_t **m_Lists = nullptr;
	unsigned m_GrowExtra = 8;
	SeqDB *m_SeqDB = nullptr;
	float m_LetterFreqs[20] = {};
	// Blocks read from a file that the lists point into.
	uint32_t **m_Chunks = nullptr;
	unsigned m_ChunkCount = 0;
	// The one block that the lists of BuildIndex point into, in word order, and its
	// size in entries.
	uint32_t *m_BuildBlock = nullptr;
	uint64_t m_BuildBlockEntries = 0;
	// Set when a list was allocated on its own (AddWord, BuildIndexRef): only then does
	// freeing the lists have to look at every word.
	bool m_HasLooseLists = false;
	// Set by BuildIndexForFile: the lists are m_BuildBlock alone, m_Lists and
	// m_Capacities were never written.
	bool m_BlockOnly = false;

	// Word scores of the head of the chain (m_DictSize floats): with --rankw 0 the
	// number of postings of the word summed over all splits.
	float *m_WordScores = nullptr;

	// ---- State of the one-query search (--searchzdb), used by one thread ----
	// The target view last loaded and its index (UINT_MAX: none).
	SeqData m_Target;
	unsigned m_TargetIndex = UINT_MAX;
	// Free hit records, linked through Next and Prev; records are never freed.
	AlnData *m_FreeADs = nullptr;
	// Per target of this split: its accepted hits of the current query (linked
	// through Next), and the targets that hold any.
	AlnData **m_Target2ADList = nullptr;
	unsigned *m_TargetIndexes = nullptr;
	unsigned m_TargetCount = 0;
	// Query words: code, position, weight, and the order of the list.
	unsigned *m_QueryWords = nullptr;
	unsigned *m_QueryWordPos = nullptr;
	float *m_QueryWordWeights = nullptr;
	unsigned *m_QueryWordOrder = nullptr;
	unsigned m_QueryWordCount = 0;
	unsigned m_MaxQueryWordCount = 0;

public:
	ZDB();
	~ZDB();
	ZDB(const ZDB &) = delete;
	ZDB &operator=(const ZDB &) = delete;

	void Init(const std::string &Pattern, const std::string &Alpha, bool FromFile);

	void AddWord(unsigned Word, unsigned SeqIndex, unsigned Pos);
	void AddSeq(unsigned SeqIndex, const byte *Seq, unsigned L);
	unsigned AddSeq(const char *Label, const byte *Seq, unsigned L);
	unsigned AddSeq(const SeqData &SD);
	void CountWords(const byte *Seq, unsigned L, unsigned *Counts) const;
	// The word at the start of Seq (m_PatternLength letters), or UINT_MAX.
	unsigned GetWord(const byte *Seq) const
	{
		const byte *CharToLetter = m_CharToLetter;
		unsigned Word = 0;
		for (unsigned i = 0; i < m_PatternLength; ++i)
		{
			if (m_Pattern[i] == 0)
				continue;
			const byte Letter = CharToLetter[Seq[i]];
			if (Letter == INVALID_LETTER)
				return UINT_MAX;
			Word = Word*m_AlphaSize + Letter;
		}
		return Word;
	}
	// Fn(Word, Pos) for every valid word of Seq, positions ascending.
	template<class F> void ForEachWord(const byte *Seq, unsigned L, F Fn) const
	{
		if (L < m_PatternLength)
			return;
		const unsigned Last = L - m_PatternLength;
		for (unsigned p = 0; p <= Last; ++p)
		{
			const unsigned Word = GetWord(Seq + p);
			if (Word != UINT_MAX)
				Fn(Word, p);
		}
	}

	// Trace text in one run-wide buffer: the first m_PatternOnes characters of the
	// pattern-length text filled right to left (letters at 1 positions, '.' at 0).
	const char *WordToStr(unsigned Word) const;

	// The full position of a posting of Word on target T (length TL) whose stored low
	// bits are StoredPos: the first p >= After with (p & 0x7FF) == StoredPos whose word
	// is Word. After is 0 for the first posting of a target in a list, else the
	// previous posting's resolved position + 1. UINT_MAX when none (a damaged file).
	unsigned ResolvePos(const byte *T, unsigned TL, unsigned Word, unsigned StoredPos,
	  unsigned After) const
	{
		if (TL < m_PatternLength)
			return UINT_MAX;
		const unsigned Last = TL - m_PatternLength;
		uint64_t p = (uint64_t(After) & ~uint64_t(ZDB_POS_MASK)) | StoredPos;
		if (p < After)
			p += ZDB_POS_MASK + 1;
		// Below 2048 a target has one candidate per stored value, and the file was
		// checked to place it inside the target.
		if (Last <= ZDB_POS_MASK)
			return (p <= Last) ? unsigned(p) : UINT_MAX;
		for (; p <= Last; p += ZDB_POS_MASK + 1)
			if (GetWord(T + p) == Word)
				return unsigned(p);
		return UINT_MAX;
	}

	void SetWordScores();
	// SetWordScores's test of --rankw: 0 sums the list sizes, 1 is not implemented (fatal
	// unless the dictionary is empty), anything else is fatal.
	void CheckRankW() const;
	unsigned GetSplitCount() const;
	double GetTotalLetters() const;
	unsigned GetTotalSeqCount() const;
	// Split SplitIndex of the chain (this object must be the head).
	const ZDB *GetSplit(unsigned SplitIndex) const;

	AlnData *GetFreeAD();
	void InitSearch();
	void AllocTarget2ADList() { InitSearch(); }
	void AllocQuery(unsigned L);
	void AllocQueryWords(unsigned n) { AllocQuery(n); }
	void FreeLists();
	// Masks the set and indexes it: every list sized exactly by a counting pass, then
	// filled in sequence order. BuildIndex puts all lists in one block (zdbbuild.cpp);
	// BuildIndexRef, the plain form, allocates each list on its own and adds each word
	// through AddSeq. Both give the same sizes and the same lists.
	void BuildIndex(SeqDB &DB);
	void BuildIndexRef(SeqDB &DB);
	// The build of --makezdb, for SplitToFile and FreeLists only: the masking, the
	// counts and the lists of BuildIndex, but only what the file holds is kept, m_Sizes
	// and the lists back to back in m_BuildBlock in word order; m_Lists, m_Capacities
	// and the word scores are left alone (the --rankw checks still run), so that most
	// of the word tables are never touched.
	void BuildIndexForFile(SeqDB &DB);
	// Releases every table, list and search array of this object and of the splits
	// after it, and deletes those splits; a sequence set read from a file is deleted,
	// one handed to BuildIndex is left to its owner, hit records are left alone. The
	// object is then as constructed and may be initialised again.
	void FreeAll();
	// Init's test of the letter frequencies: they must sum to 1 (feq).
	static void CheckLetterFreqs(const float *Freqs, unsigned AlphaSize);

private:
	// Gives back the memory of every list (loose lists, the build block, file chunks)
	// without clearing the tables.
	void ReleaseLists();
	bool InBuildBlock(const uint32_t *List) const
	{
		return m_BuildBlock != nullptr && uintptr_t(List) >= uintptr_t(m_BuildBlock) &&
		  uintptr_t(List) < uintptr_t(m_BuildBlock + m_BuildBlockEntries);
	}
	// BuildIndex's masking of the set.
	static void MaskForIndex(SeqDB &DB);
	// The start of BuildIndex and BuildIndexForFile: the set masked, zero counts and no
	// list, the sequence count taken and its limit tested.
	void StartBlockBuild(SeqDB &DB);

public:

	// File (zdbfile.cpp).
	void FromFile(const std::string &FileName);
	void SplitToFile(FILE *f);
	// The non-empty lists in word order, each whole: WriteLists in one write per run
	// of lists that lie back to back in memory, WriteListsRef one write a list.
	void WriteLists(FILE *f) const;
	void WriteListsRef(FILE *f) const;
	void SplitFromFile(FILE *f, unsigned SplitIndex);
	void ToFasta(const std::string &FileName) const;
	void SplitToFasta(FILE *f) const;

	// One-query search (searchzdb.cpp).
	void Search(SeqData &Query);
	void SearchPair(SeqData &Query, SeqData &Target, unsigned QueryPos, unsigned TargetPos,
	  float MinScore);
};

// When --makezdb closes a split: before a record that would make the split hold more
// than MaxSeqs sequences, more than MaxLetters letters (0: no such limit), or more
// letters or label bytes (each label with its zero) than MaxBlockBytes, the most that
// the 32-bit fields of the sequence block take. A record never closes an empty split,
// so one record larger than a limit forms a split by itself.
struct ZDBSplitLimits
{
	uint64_t MaxLetters = 2000000000;
	unsigned MaxSeqs = ZDB_SPLIT_MAX_SEQS;
	uint64_t MaxBlockBytes = 4294966271ull;
};
bool ZDBSplitIsFull(const ZDBSplitLimits &Limits, unsigned SeqCount, uint64_t Letters,
  uint64_t LabelBytes, unsigned L, uint64_t LabelBytesOfRecord);
// --makezdb with its settings as arguments: indexes the FASTA file In split by split
// and writes the .zdb file Out.
void MakeZDBFile(const std::string &In, const std::string &Out, const std::string &Pattern,
  const std::string &Alpha, const ZDBSplitLimits &Limits);
// Tests only: the largest chunk of the list reader (in entries; a list larger than
// that still gets a chunk of its own) and the largest byte count of one read call.
// Zeros restore the defaults.
void SetZDBReadLimitsForTest(uint64_t ChunkEntries, size_t PieceBytes);

// Both index searches refuse an --accel outside 0.0 to 1.0 before they read anything:
// above 1 the word loop would read past the query's words.
void CheckAccel();

// The scoring records of --searchzdb (amino-acid parameters and heuristics from the
// command line); ZDB::Search and ZDB::SearchPair need them set first.
void InitSearchZDBParams();

// Masks the view's letters into one run-wide scratch buffer and points the view at
// it; the next call overwrites the buffer.
void MaskQueryData(SeqData &SD, unsigned MaskType);
void MaskSeqData(SeqData &SD, unsigned MaskType);

// The words of a sequence at every start position for the build: Words[p] for p = 0
// .. L - PatternLength, UINT_MAX where the word is invalid; nothing when L is shorter
// than the pattern. The same words as ZDB::GetWord, with the pattern's 1 positions
// taken once as offsets.
class ZDBWordCoder
{
public:
	explicit ZDBWordCoder(const ZDB &Z);
	// The number of start positions (words written).
	unsigned GetWords(const byte *Seq, unsigned L, uint32_t *Words) const;

private:
	const byte *m_CharToLetter;
	unsigned m_AlphaSize;
	unsigned m_PatternLength;
	std::vector<unsigned> m_Offsets;
};
