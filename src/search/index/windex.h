#pragma once

// The word index of a sequence set: for every word of w letters (4-letter nucleotide
// or 20-letter amino-acid alphabet), the indexes of the sequences that hold it.
//
// Direct mode: a word's code is the base-A number of its letter codes, first letter
// most significant, and the table has A^w entries. Hashed mode: the table has as many
// entries as asked for, and the caller (the seed engine) computes the slots; the index
// only keeps the lists.
//
// The index may also carry the sequence set its entries refer to (when built by the
// file builder or read from a .wdb file). Invariant: every entry of every list is
// below the number of sequences it numbers: the set's count, or twice that when the
// entries number both strands (2i forward, 2i + 1 reverse complement of sequence i).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "seq/alpha.h"
#include "seq/seqdata.h"

class MappedFile;
class SeqDB;
struct RevCompSource;

// End corrections of the both-strands lists made from forward lists, as (word << 32)
// | sequence index (see windexrc.h); gathered by the build that already walks the
// words, or by a walk of their own.
struct RevCompEnds
{
	std::vector<uint64_t> Adds;
	std::vector<uint64_t> Drops;
};

typedef uint32_t word_t;
typedef uint16_t wordcount_t;
typedef uint32_t arrsize_t;
typedef uint16_t seqcountperword_t;
typedef uint32_t seqindex_t;
// Words a seed shares with the current query; 32 bits, so long queries never wrap.
typedef uint32_t commonwordcount_t;

const unsigned WINDEX_CAPACITY_INC = 8;

// A both-strands list not made yet, as the forward lists it is made from: the entries
// f of Fwd stand for 2f, the entries r of Rev for 2r + 1 except the Drops, and the
// Adds for 2a + 1 (a the low 32 bits of a key). Each part ascends; every drop is an
// entry of Rev and no add is. The made list holds exactly these entries, merged.
struct PendingListParts
{
	const seqindex_t *Fwd = nullptr;
	arrsize_t FwdSize = 0;
	const seqindex_t *Rev = nullptr;
	arrsize_t RevSize = 0;
	const uint64_t *Adds = nullptr;
	size_t AddCount = 0;
	const uint64_t *Drops = nullptr;
	size_t DropCount = 0;
};

// The longest word whose direct table of AlphaSize^w entries numbers its words in
// 32 bits.
unsigned GetWindexMaxWordLength(unsigned AlphaSize);
// Bytes of the per-word tables of a direct index (lists not counted).
uint64_t GetWindexTableBytes(unsigned AlphaSize, unsigned WordLength);
// Ends the run, naming --w, when the word length is above the maximum or its tables
// need more than AvailBytes (0: unknown, not checked).
void CheckWindexSize(unsigned AlphaSize, unsigned WordLength, double AvailBytes);

class Windex
{
public:
	bool m_IsNucleo;
	bool m_RedAlpha;
	unsigned m_WordLength;
	unsigned m_AlphaSize;
	unsigned m_WordCount;
	// Weight of the first letter in direct mode; 0 marks hashed mode.
	unsigned m_Hi;
	unsigned m_CapacityInc;
	arrsize_t *m_Capacities;
	arrsize_t *m_Sizes;
	float *m_WordScores;
	seqindex_t **m_SeedIndexes;
	byte *m_UniqueMarks;
	byte m_CharToLetter[256];

	unsigned m_MaxSeqLength;
	word_t *m_SeqWords;
	unsigned m_SeqWordCount;
	word_t *m_UniqueWords;
	unsigned m_UniqueWordCount;

	// The lists of a whole-set build share this one block of m_ListSlabEntries entries
	// (null when every list has a block of its own). A list inside it is never freed
	// alone; one that outgrows its room moves to a block of its own.
	seqindex_t *m_ListSlab;
	uint64_t m_ListSlabEntries;
	// When set, the slab lies inside this mapping of a .wdb file.
	MappedFile *m_ListMap;

	// Lists not made yet (AddRevCompEntries on a forward index read whole): a mark per
	// word, null when none is pending, and what the lists are made from. The sizes and
	// capacities of pending words are final; the place of a pending list is that of the
	// word's forward list (read only through GetPendingParts), and it gets the next
	// room in the block when it is made.
	// Every reader of a list goes through GetList, or calls MakeAllLists first.
	mutable byte *m_PendingMarks;
	mutable RevCompSource *m_RevCompSource;

	SeqDB *m_SeqDB;
	// Entries number both strands of the set's sequences (a file built with --rev).
	bool m_BothStrands;

public:
	Windex();
	~Windex();
	Windex(const Windex &) = delete;
	Windex &operator=(const Windex &) = delete;

	void Free(bool CtorOnly);
	void Init(bool IsNucleo, unsigned WordLength);
	void Init2(bool IsNucleo, unsigned TableSize);
	void InitWordScores(float **Matrix);
	bool IsHashed() const { return m_Hi == 0; }

	void AllocSeqLength(unsigned L);
	unsigned GetWords(const byte *Seq, unsigned L, word_t *Words, unsigned Step) const;
	// The plain form of GetWords: every window's code computed afresh. GetWords must
	// give the same words.
	unsigned GetWordsRef(const byte *Seq, unsigned L, word_t *Words, unsigned Step) const;
	word_t GetWordFromLetters(const byte *Letters) const;
	unsigned GetUniqueWords(const word_t *Words, unsigned N, word_t *Unique);
	// The same, with Counts[i] the number of occurrences of Unique[i] (65535 for any
	// number from 65535 on).
	unsigned GetUniqueWords(const word_t *Words, unsigned N, word_t *Unique,
	  uint16_t *Counts);
	void SetSeqWords(const byte *Seq, unsigned L, unsigned Step);
	void SetUniqueWords();
	void CountUniqueWords();
	void AllocLists();
	void AddWords(word_t Word, seqindex_t SeedIndex);
	void AddSeedWords(seqindex_t SeedIndex, const word_t *Words, unsigned N);
	void AddSeq(const SeqData &SD, unsigned Step, bool AddToDB);
	void ClearCounts();
	const char *WordToStr(word_t Word) const;

	// A block for Entries list entries, to become m_ListSlab. Its pages may be huge ones
	// when a whole-set fill is to write all over it (HugePages); a block whose lists
	// are made one at a time as asked for keeps small pages, so that the untouched
	// parts cost nothing.
	static seqindex_t *AllocListSlab(uint64_t Entries, bool HugePages = true);
	bool InListSlab(const seqindex_t *List) const;
	// Frees the list of Word unless it lives in the slab.
	void FreeList(word_t Word);
	// Frees every list and the slab; the sizes and capacities are left as they are.
	void FreeAllLists();

	// Capacity of a full list of Size entries after one growth step; ends the run when
	// it would not fit in arrsize_t.
	unsigned GetGrownCapacity(unsigned Size, word_t Word) const;

	// The two-pass build over a whole set, which the index takes over (m_SeqDB). With
	// BothStrands sequence i is indexed under 2i and its reverse complement under
	// 2i + 1. Init must have been called.
	void Build(SeqDB *DB, unsigned Step, bool BothStrands);

	// The list of Word (m_Sizes[Word] entries), made first if it is pending. Not safe
	// to call from two threads while lists are pending.
	const seqindex_t *GetList(word_t Word) const
	{
		if (m_PendingMarks != nullptr && m_PendingMarks[Word] != 0)
			MakePendingList(Word);
		return m_SeedIndexes[Word];
	}
	// Makes every pending list.
	void MakeAllLists() const;
	bool IsPending(word_t Word) const
	{
		return m_PendingMarks != nullptr && m_PendingMarks[Word] != 0;
	}
	// What the list of a pending Word is made from, so that a reader that only counts
	// entries can take them without making the list.
	void GetPendingParts(word_t Word, PendingListParts &Parts) const;

	// Renumbering for the seed engine. KeepForwardEntries drops the reverse-complement
	// entries of a both-strands index and numbers sequence i as i. AddRevCompEntries
	// turns a forward index of DB into a both-strands one: entry i becomes 2i, and the
	// words of each reverse complement (with Step) are added under 2i + 1; lists stay
	// in increasing order. With step 1 on an index whose lists share one block, the
	// lists are made from the forward lists, each when first asked for
	// (AddRevCompEntriesFromLists); otherwise every reverse complement is walked
	// (AddRevCompEntriesWalk, the plain form).
	void KeepForwardEntries();
	void AddRevCompEntries(const SeqDB &DB, unsigned Step);
	void AddRevCompEntriesWalk(const SeqDB &DB, unsigned Step);
	// Sequence i of the index is sequence i*SeqStride of DB. Ends, when given, holds
	// the end corrections of every sequence (taken over; unsorted); otherwise they
	// come from a walk of the letters.
	void AddRevCompEntriesFromLists(const SeqDB &DB, unsigned SeqStride = 1,
	  RevCompEnds *Ends = nullptr);
	bool CanAddRevCompFromLists(unsigned Step) const;

	// The .wdb file: little-endian u32 fields, the sequence block after the lists.
	void ToFile(const std::string &FileName) const;
	void FromFile(const std::string &FileName);

	// Checks the invariant (an internal error when broken); returns the set's count.
	unsigned Validate() const;

	// Times Reps rounds of AddWords over the words 0 to 127 of a fresh nucleotide
	// index of word length 8 (sequence index 0 each time) and logs the time; returns
	// the number of entries the 128 lists then hold.
	static uint64_t TimeAddWords(unsigned Reps = 1000000);

	void LogMe() const;
	void LogMemory() const;
	void LogWordStats(unsigned N) const;
	void LogSizeHistogram() const;
	void LogStats() const;

private:
	void CheckFileEntries(const std::string &FileName);
	bool FitsSequences(bool BothStrands, std::string &Why) const;
	bool ListHas(word_t Word, seqindex_t Entry) const;
	void MakePendingList(word_t Word) const;
	seqindex_t *MergePendingParts(word_t Word, const PendingListParts &P) const;
	void FreePending() const;
};

// The command handlers of the .wdb file (MakeWDB, WDBInfo, WDBStats) are in wdbfile.cpp.
