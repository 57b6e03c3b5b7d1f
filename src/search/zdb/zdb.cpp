/*
 * Builds and keeps the word index of one split, and walks the chain of splits behind it. Init
 * fixes the alphabet, the pattern and the sizes of the word tables, and must come before any
 * AddSeq or AddWord. AddSeq turns each valid word of a sequence into a posting appended to that
 * word's list, growing the list as needed. The chain-wide queries start from the head. FreeLists
 * and FreeAll give memory back at two depths: the lists and counts only, or everything down the
 * chain.
 */
#include "search/zdb/zdb.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/seqsource.h"

namespace
{

// m_DictSize must leave UINT_MAX free as the invalid word.
unsigned DictSizeOf(unsigned AlphaSize, unsigned Ones)
{
	// Multiplies up AlphaSize^Ones and stops at UINT_MAX; n stays below 2^32 before each step, so
	// the 64-bit product cannot overflow. Example: 10 letters and 6 ones give 1,000,000 words.
	uint64_t n = 1;
	for (unsigned i = 0; i < Ones; ++i)
	{
		n *= AlphaSize;
		if (n >= UINT_MAX)
			Die("ZDB: %u^%u words (a pattern of %u ones over %u letters) do not fit in "
			  "32-bit word codes", AlphaSize, Ones, Ones, AlphaSize);
	}
	return unsigned(n);
}

uint64_t SaturatedPow(unsigned x, unsigned y)
{
	uint64_t n = 1;
	for (unsigned i = 0; i < y; ++i)
	{
		// The division tests the next product before it is formed. A zero base skips the test and
		// gives 0 for any positive exponent, and 1 when y is 0.
		if (x != 0 && n > UINT64_MAX/x)
			return UINT64_MAX;
		n *= x;
	}
	return n;
}

// Every call of WordToStr on any index shares this buffer, so each call overwrites the text of the
// one before.
char g_WordStrBuffer[64];

} // namespace

ZDB::ZDB()
{
}

ZDB::~ZDB()
{
	// The lists, the sequence set and the chain live until the process ends.
	m_Target.Clear(false);
	myfree(m_Pattern);
	m_Pattern = nullptr;
	myfree(m_Alpha.m_OwnCharToLetter);
	myfree(m_Alpha.m_OwnLetterToChar);
	m_Alpha.m_OwnCharToLetter = nullptr;
	m_Alpha.m_OwnLetterToChar = nullptr;
	m_Alpha.m_CharToLetter = nullptr;
	m_Alpha.m_LetterToChar = nullptr;
}

void ZDB::CheckLetterFreqs(const float *Freqs, unsigned AlphaSize)
{
	// Only the first 20 frequencies count, matching the size of m_LetterFreqs. An empty alphabet
	// is refused before any frequency is read.
	if (AlphaSize == 0)
		Die("Sum letter freqs %.3g", 0.0);
	float Sum = 0;
	for (unsigned i = 0; i < AlphaSize && i < 20; ++i)
		Sum += Freqs[i];
	if (!feq(Sum, 1.0))
		Die("Sum letter freqs %.3g", Sum);
}

void ZDB::Init(const std::string &Pattern, const std::string &Alpha, bool FromFile)
{
	m_FromFile = FromFile;
	m_IsNucleo = false;
	m_IsRed = true;

	m_Alpha.FromStr(Alpha);
	m_AlphaSize = m_Alpha.m_AlphaSize;
	for (unsigned c = 0; c < 256; ++c)
		m_CharToLetter[c] = islower(int(c)) ? INVALID_LETTER : m_Alpha.m_CharToLetter[c];

	// Letter frequencies from the background amino-acid frequencies (a quarter each
	// for nucleotides); letters outside the alphabet add nothing, so an alphabet that
	// misses some shows in the sum.
	for (unsigned i = 0; i < 20; ++i)
		m_LetterFreqs[i] = 0;
	if (m_Alpha.m_IsNucleo)
	{
		for (unsigned i = 0; i < 4; ++i)
			m_LetterFreqs[i] = 0.25f;
	}
	else
	{
		static const char AminoChars[] = "ACDEFGHIKLMNPQRSTVWY";
		for (unsigned i = 0; i < 20; ++i)
		{
			const byte Letter = m_Alpha.m_CharToLetter[byte(AminoChars[i])];
			// An amino acid the alphabet does not hold, or a letter code of 20 or more, adds
			// nothing. The sum then falls short of 1, and CheckLetterFreqs ends the run.
			if (Letter < m_AlphaSize && Letter < 20)
				m_LetterFreqs[Letter] += g_AminoBackgroundFreqs[i];
		}
	}
	CheckLetterFreqs(m_LetterFreqs, m_AlphaSize);

	m_PatternLength = unsigned(Pattern.size());
	if (m_PatternLength == 0)
		Die("Empty pattern");
	myfree(m_Pattern);
	m_Pattern = myalloc<byte>(m_PatternLength, ALLOC_zdb);
	m_PatternOnes = 0;
	for (unsigned i = 0; i < m_PatternLength; ++i)
	{
		const char c = Pattern[i];
		if (c == '1')
		{
			m_Pattern[i] = 1;
			++m_PatternOnes;
		}
		else if (c == '0')
			m_Pattern[i] = 0;
		else
			Die("Invalid char '%c' in pattern", c);
	}

	// Only the 1 positions make digits, so the table size depends on the count of ones, not on the
	// pattern length.
	m_DictSize = DictSizeOf(m_AlphaSize, m_PatternOnes);
	m_Hi = SaturatedPow(m_AlphaSize, m_PatternLength - 1);
	m_GrowExtra = 8;

	// Tables of a word each (16 MB with the defaults): zero without being written, on
	// huge pages, so that a table a run never uses (m_Lists and m_Capacities in
	// --makezdb) costs nothing and one it fills takes a fault for every 2 MB.
	const size_t n = m_DictSize;
	// Without capacities an index read from a file cannot grow its lists: AddWord asserts
	// m_Capacities.
	m_Capacities = FromFile ? nullptr : myallocHuge<unsigned>(n, ALLOC_zdb);
	m_Sizes = myallocHuge<unsigned>(n, ALLOC_zdb);
	m_Lists = myallocHuge<uint32_t *>(n, ALLOC_zdb);
}

void ZDB::AddWord(unsigned Word, unsigned SeqIndex, unsigned Pos)
{
	asserta(Word < m_DictSize);
	asserta(m_Capacities != 0 && !m_BlockOnly);
	const unsigned Size = m_Sizes[Word];
	if (Size == m_Capacities[Word])
	{
		// Each growth adds half the size plus m_GrowExtra, rounded up to even. From size 0 the
		// list gets 8 slots, then 20, then 38; at 38 the computed 65 becomes 66.
		uint64_t NewCap = uint64_t(Size*1.5) + m_GrowExtra;
		if (NewCap%2 != 0)
			++NewCap;
		if (NewCap >= UINT_MAX)
			Die("Out of memory ZDB::AddWord()");
		uint32_t *NewList = myalloc<uint32_t>(size_t(NewCap), ALLOC_zdb);
		if (Size > 0)
			memcpy(NewList, m_Lists[Word], size_t(Size)*sizeof(uint32_t));
		// A list of BuildIndex is a piece of its block, freed with the block.
		if (!InBuildBlock(m_Lists[Word]))
			myfree(m_Lists[Word]);
		m_Lists[Word] = NewList;
		m_HasLooseLists = true;
		m_Capacities[Word] = unsigned(NewCap);
	}
	// Position bits above the low 11 are dropped here. Sequence 3 at position 2050 is stored as
	// 6146 (3 << 11 | 2), and ResolvePos finds 2050 again from the target.
	m_Lists[Word][Size] = (uint32_t(SeqIndex) << ZDB_POS_BITS) | (Pos & ZDB_POS_MASK);
	m_Sizes[Word] = Size + 1;
}

void ZDB::AddSeq(unsigned SeqIndex, const byte *Seq, unsigned L)
{
	// Tested once per sequence, before any word is added, because a larger index would not fit the
	// 21 high bits of a posting.
	if (SeqIndex > ZDB_MAX_SEQ_INDEX)
		Die("ZDB::AddSeq, too many seqs (max %s)", IntToStr(unsigned(ZDB_MAX_SEQ_INDEX)));
	ForEachWord(Seq, L, [this, SeqIndex](unsigned Word, unsigned p) { AddWord(Word, SeqIndex, p); });
}

unsigned ZDB::AddSeq(const char *Label, const byte *Seq, unsigned L)
{
	asserta(m_SeqDB != 0);
	// The words are read from the stored copy in the sequence set. m_SeqCount follows the set's
	// count rather than counting calls.
	const unsigned SeqIndex = m_SeqDB->AddSeq(Label, Seq, L);
	AddSeq(SeqIndex, m_SeqDB->GetSeq(SeqIndex), L);
	m_SeqCount = m_SeqDB->GetSeqCount();
	return SeqIndex;
}

unsigned ZDB::AddSeq(const SeqData &SD)
{
	return AddSeq(SD.Label, SD.Seq, SD.L);
}

void ZDB::CountWords(const byte *Seq, unsigned L, unsigned *Counts) const
{
	ForEachWord(Seq, L, [Counts](unsigned Word, unsigned) { ++Counts[Word]; });
}

const char *ZDB::WordToStr(unsigned Word) const
{
	asserta(m_PatternLength < 64);
	char *s = g_WordStrBuffer;
	for (unsigned k = 0; k < m_PatternLength; ++k)
	{
		const unsigned i = m_PatternLength - 1 - k;
		if (m_Pattern[k])
		{
			s[i] = char(m_Alpha.m_LetterToChar[Word%m_AlphaSize]);
			Word /= m_AlphaSize;
		}
		else
			s[i] = '.';
	}
	s[m_PatternOnes] = 0;
	return s;
}

void ZDB::CheckRankW() const
{
	if (opt_rankw == 0)
		return;
	if (opt_rankw == 1)
	{
		if (m_DictSize != 0)
			Die("ZDB:GetSelfScores, not implemented");
		return;
	}
	Die("Invalid --rankw %u", opt_rankw);
}

void ZDB::SetWordScores()
{
	const size_t n = m_DictSize;
	if (m_WordScores == 0)
		m_WordScores = myallocHuge<float>(n, ALLOC_zdb);
	CheckRankW();
	if (opt_rankw != 0)
		return;
	// With a single split the sizes are already the totals, so the per-word walk of the chain is
	// skipped.
	if (m_NextSplit == nullptr)
	{
		// One split: its sizes; a 32-bit count rounds to the same float as the 64-bit
		// sum of the loop below.
		const unsigned *Sizes = m_Sizes;
		float *Scores = m_WordScores;
		for (size_t w = 0; w < n; ++w)
			Scores[w] = float(Sizes[w]);
		return;
	}
	for (size_t w = 0; w < n; ++w)
	{
		// Summed in 64 bits because the same word can fill lists in many splits; the float then
		// keeps only about 24 bits of that sum.
		uint64_t Sum = 0;
		for (const ZDB *Split = this; Split != 0; Split = Split->m_NextSplit)
			Sum += Split->m_Sizes[w];
		m_WordScores[w] = float(Sum);
	}
}

unsigned ZDB::GetSplitCount() const
{
	// Only the head may count, so the chain is walked from split 0.
	asserta(m_SplitIndex == 0);
	unsigned n = 0;
	for (const ZDB *Split = this; Split != 0; Split = Split->m_NextSplit)
		++n;
	return n;
}

const ZDB *ZDB::GetSplit(unsigned SplitIndex) const
{
	asserta(m_SplitIndex == 0);
	const ZDB *Split = this;
	for (unsigned i = 0; i < SplitIndex && Split != 0; ++i)
		Split = Split->m_NextSplit;
	asserta(Split != 0);
	return Split;
}

double ZDB::GetTotalLetters() const
{
	double Total = 0;
	for (const ZDB *Split = this; Split != 0; Split = Split->m_NextSplit)
		if (Split->m_SeqDB != 0)
			Total += double(Split->m_SeqDB->GetSeqBytes());
	return Total;
}

unsigned ZDB::GetTotalSeqCount() const
{
	uint64_t Total = 0;
	for (const ZDB *Split = this; Split != 0; Split = Split->m_NextSplit)
		Total += Split->m_SeqCount;
	asserta(Total < UINT_MAX);
	return unsigned(Total);
}

AlnData *ZDB::GetFreeAD()
{
	// Returns the first free record without unlinking it, and makes one only when the list is
	// empty. Repeated calls, with no caller taking the record in between, return the same record.
	if (m_FreeADs == 0)
	{
		AlnData *AD = new AlnData;
		AD->Next = nullptr;
		AD->Prev = nullptr;
		m_FreeADs = AD;
	}
	return m_FreeADs;
}

void ZDB::InitSearch()
{
	// Only the first call allocates, sized to m_SeqCount at that time plus one slot.
	if (m_Target2ADList != 0)
		return;
	const size_t n = size_t(m_SeqCount) + 1;
	m_Target2ADList = myalloc<AlnData *>(n, ALLOC_zdb);
	memset(m_Target2ADList, 0, n*sizeof(AlnData *));
	m_TargetIndexes = myalloc<unsigned>(n, ALLOC_zdb);
	m_TargetCount = 0;
}

void ZDB::AllocQuery(unsigned L)
{
	if (L <= m_MaxQueryWordCount && m_QueryWords != 0)
		return;
	myfree(m_QueryWords);
	myfree(m_QueryWordPos);
	myfree(m_QueryWordWeights);
	myfree(m_QueryWordOrder);
	// The capacity is L rounded down to a multiple of 4096, plus 4096, so it is always above L: L
	// = 5000 gives 8192, and so does L = 4096. Old contents are not carried over.
	const uint64_t Cap = (uint64_t(L) & ~uint64_t(4095)) + 4096;
	asserta(Cap < UINT_MAX);
	m_MaxQueryWordCount = unsigned(Cap);
	m_QueryWords = myalloc<unsigned>(size_t(Cap), ALLOC_zdb);
	m_QueryWordPos = myalloc<unsigned>(size_t(Cap), ALLOC_zdb);
	m_QueryWordWeights = myalloc<float>(size_t(Cap), ALLOC_zdb);
	m_QueryWordOrder = myalloc<unsigned>(size_t(Cap), ALLOC_zdb);
}

void ZDB::ReleaseLists()
{
	// Loose lists are freed one by one only when there are no file chunks. Pieces of the build
	// block are skipped here and are freed with the block below.
	if (m_HasLooseLists && m_Chunks == 0)
		for (size_t w = 0; w < m_DictSize; ++w)
			if (!InBuildBlock(m_Lists[w]))
				myfree(m_Lists[w]);
	m_HasLooseLists = false;
	myfree(m_BuildBlock);
	m_BuildBlock = nullptr;
	m_BuildBlockEntries = 0;
	for (unsigned i = 0; i < m_ChunkCount; ++i)
		myfree(m_Chunks[i]);
	myfree(m_Chunks);
	m_Chunks = nullptr;
	m_ChunkCount = 0;
}

void ZDB::FreeLists()
{
	// The sequence set is only let go, not deleted.
	m_SeqDB = nullptr;
	ReleaseLists();
	// After BuildIndexForFile only the sizes were written: the other tables stay
	// untouched.
	const size_t n = m_DictSize;
	if (n > 0 && m_Sizes != 0)
		memset(m_Sizes, 0, n*sizeof(unsigned));
	if (n > 0 && m_Lists != 0 && !m_BlockOnly)
	{
		memset(m_Lists, 0, n*sizeof(uint32_t *));
		if (m_Capacities != 0)
			memset(m_Capacities, 0, n*sizeof(unsigned));
	}
	m_BlockOnly = false;
	m_SeqCount = 0;
}

void ZDB::FreeAll()
{
	// The splits behind this one are freed depth-first and deleted, but this object stays
	// allocated for its owner.
	ZDB *Split = m_NextSplit;
	m_NextSplit = nullptr;
	while (Split != 0)
	{
		ZDB *Next = Split->m_NextSplit;
		Split->m_NextSplit = nullptr;
		Split->FreeAll();
		delete Split;
		Split = Next;
	}

	// Only a set read from a file belongs to the index.
	SeqDB *OwnDB = m_FromFile ? m_SeqDB : nullptr;
	if (m_Lists != 0)
		ReleaseLists();
	delete OwnDB;
	m_SeqDB = nullptr;

	myfree(m_Capacities);
	myfree(m_Sizes);
	myfree(m_Lists);
	myfree(m_WordScores);
	myfree(m_Target2ADList);
	myfree(m_TargetIndexes);
	myfree(m_QueryWords);
	myfree(m_QueryWordPos);
	myfree(m_QueryWordWeights);
	myfree(m_QueryWordOrder);
	myfree(m_Pattern);
	m_Capacities = nullptr;
	m_Sizes = nullptr;
	m_Lists = nullptr;
	m_WordScores = nullptr;
	m_Target2ADList = nullptr;
	m_TargetIndexes = nullptr;
	m_QueryWords = nullptr;
	m_QueryWordPos = nullptr;
	m_QueryWordWeights = nullptr;
	m_QueryWordOrder = nullptr;
	m_Pattern = nullptr;
	m_TargetCount = 0;
	m_QueryWordCount = 0;
	m_MaxQueryWordCount = 0;
	m_TargetIndex = UINT_MAX;

	m_SplitIndex = UINT_MAX;
	m_FromFile = false;
	m_DictSize = 0;
	m_Hi = 0;
	m_PatternLength = 0;
	m_PatternOnes = 0;
	m_SeqCount = 0;
	m_FirstSeqIndex = 0;
}

void CheckAccel()
{
	// Written as a negated range test, so that a NaN, which fails both comparisons, is refused as
	// well.
	if (!(opt_accel >= 0.0 && opt_accel <= 1.0))
		Die("Invalid --accel %g, must be 0.0 to 1.0", opt_accel);
}
