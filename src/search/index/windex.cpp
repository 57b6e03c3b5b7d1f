#include "search/index/windex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "align/substmx.h"
#include "runtime/mappedfile.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"

namespace
{

const char NUCLEO_LETTERS[] = "ACGT";
const char AMINO_LETTERS[] = "ACDEFGHIKLMNPQRSTVWY";

} // namespace

Windex::Windex()
{
	Free(true);
}

Windex::~Windex()
{
	Free(false);
}

void Windex::Free(bool CtorOnly)
{
	if (!CtorOnly)
	{
		delete m_SeqDB;
		FreeAllLists();
		myfree(m_SeedIndexes);
		myfree(m_Capacities);
		myfree(m_Sizes);
		myfree(m_WordScores);
		myfree(m_UniqueMarks);
		myfree(m_SeqWords);
		myfree(m_UniqueWords);
	}
	m_IsNucleo = false;
	m_RedAlpha = false;
	m_WordLength = 0;
	m_AlphaSize = 0;
	m_WordCount = 0;
	m_Hi = 0;
	m_CapacityInc = WINDEX_CAPACITY_INC;
	m_Capacities = nullptr;
	m_Sizes = nullptr;
	m_WordScores = nullptr;
	m_SeedIndexes = nullptr;
	m_UniqueMarks = nullptr;
	memset(m_CharToLetter, INVALID_LETTER, sizeof(m_CharToLetter));
	m_MaxSeqLength = 0;
	m_SeqWords = nullptr;
	m_SeqWordCount = 0;
	m_UniqueWords = nullptr;
	m_UniqueWordCount = 0;
	m_ListSlab = nullptr;
	m_ListSlabEntries = 0;
	m_ListMap = nullptr;
	m_PendingMarks = nullptr;
	m_RevCompSource = nullptr;
	m_SeqDB = nullptr;
	m_BothStrands = false;
}

seqindex_t *Windex::AllocListSlab(uint64_t Entries, bool HugePages)
{
	if (Entries > SIZE_MAX/sizeof(seqindex_t))
		Die("Word index of %llu entries does not fit in memory", (unsigned long long) Entries);
	// The fills write one entry at a time to lists spread over the whole block: with
	// small pages nearly every write misses the TLB, and the first write to each page
	// costs a fault. A huge-page block starts on a huge-page boundary, so no part of
	// it is left in small pages.
	if (HugePages)
		return myallocHuge<seqindex_t>(size_t(Entries), ALLOC_windex);
	return myalloc<seqindex_t>(size_t(Entries), ALLOC_windex);
}

bool Windex::InListSlab(const seqindex_t *List) const
{
	// Compared as integers: pointers into different blocks have no order.
	const uintptr_t p = uintptr_t(List);
	const uintptr_t Lo = uintptr_t(m_ListSlab);
	return m_ListSlab != nullptr && p >= Lo &&
	  p < Lo + uintptr_t(m_ListSlabEntries)*sizeof(seqindex_t);
}

void Windex::FreeList(word_t Word)
{
	if (!InListSlab(m_SeedIndexes[Word]))
		myfree(m_SeedIndexes[Word]);
	m_SeedIndexes[Word] = nullptr;
}

void Windex::FreeAllLists()
{
	FreePending();
	if (m_SeedIndexes != nullptr)
		for (unsigned Word = 0; Word < m_WordCount; ++Word)
			FreeList(Word);
	if (m_ListMap != nullptr)
	{
		delete m_ListMap;
		m_ListMap = nullptr;
	}
	else
		myfree(m_ListSlab);
	m_ListSlab = nullptr;
	m_ListSlabEntries = 0;
}

static void SetAlphabet(Windex &Wx, bool IsNucleo)
{
	Wx.m_IsNucleo = IsNucleo;
	Wx.m_RedAlpha = false;
	Wx.m_AlphaSize = IsNucleo ? 4 : 20;
	memcpy(Wx.m_CharToLetter, IsNucleo ? g_CharToLetterNucleo : g_CharToLetterAmino, 256);
}

unsigned GetWindexMaxWordLength(unsigned AlphaSize)
{
	asserta(AlphaSize >= 2);
	unsigned w = 0;
	uint64_t n = 1;
	while (n*AlphaSize <= UINT32_MAX)
	{
		n *= AlphaSize;
		++w;
	}
	return w;
}

uint64_t GetWindexTableBytes(unsigned AlphaSize, unsigned WordLength)
{
	asserta(WordLength <= GetWindexMaxWordLength(AlphaSize));
	uint64_t n = 1;
	for (unsigned i = 0; i < WordLength; ++i)
		n *= AlphaSize;
	// One mark, capacity, size and list pointer per word, and a word score for
	// amino acids.
	uint64_t PerWord = sizeof(byte) + 2*sizeof(arrsize_t) + sizeof(seqindex_t *);
	if (AlphaSize != 4)
		PerWord += sizeof(float);
	return n*PerWord;
}

void CheckWindexSize(unsigned AlphaSize, unsigned WordLength, double AvailBytes)
{
	const unsigned MaxW = GetWindexMaxWordLength(AlphaSize);
	const char *Alpha = (AlphaSize == 4 ? "nucleotides" : "amino acids");
	if (WordLength > MaxW)
		Die("--w %u is too large for the word index, maximum %u for %s", WordLength,
		  MaxW, Alpha);
	const uint64_t Bytes = GetWindexTableBytes(AlphaSize, WordLength);
	if (AvailBytes > 0 && double(Bytes) > AvailBytes)
	{
		// MemBytesToStr formats into one buffer, so the first figure is kept apart.
		const std::string Need = MemBytesToStr(double(Bytes));
		Die("--w %u needs a word index of %.0f bytes (%s) for %s, more than the %.0f bytes (%s) available",
		  WordLength, double(Bytes), Need.c_str(), Alpha, AvailBytes, MemBytesToStr(AvailBytes));
	}
}

void Windex::Init(bool IsNucleo, unsigned WordLength)
{
	if (WordLength == 0)
		Die("Windex::Init, word length must be > 0");
	// Tables are made once; a second Init would leak the first.
	asserta(m_Sizes == nullptr);
	SetAlphabet(*this, IsNucleo);
	m_WordLength = WordLength;
	// Every code must fit in word_t and the whole table in memory, checked before the
	// first byte of it is allocated.
	CheckWindexSize(m_AlphaSize, WordLength, GetUsableMemBytes());
	m_WordCount = myipow(m_AlphaSize, WordLength);
	m_Hi = myipow(m_AlphaSize, WordLength - 1);

	const size_t n = m_WordCount;
	m_UniqueMarks = myalloc<byte>(n, ALLOC_windex);
	m_Capacities = myalloc<arrsize_t>(n, ALLOC_windex);
	m_Sizes = myalloc<arrsize_t>(n, ALLOC_windex);
	m_SeedIndexes = myalloc<seqindex_t *>(n, ALLOC_windex);
	memset(m_UniqueMarks, 0, n);
	memset(m_Capacities, 0, n*sizeof(arrsize_t));
	memset(m_Sizes, 0, n*sizeof(arrsize_t));
	memset(m_SeedIndexes, 0, n*sizeof(seqindex_t *));

	if (!IsNucleo)
		InitWordScores(nullptr);
}

void Windex::Init2(bool IsNucleo, unsigned TableSize)
{
	if (TableSize == 0)
		Die("Windex::Init2, table size must be > 0");
	// A word length of 0 would never advance along a sequence.
	if (opt_w == 0)
		Die("--slots requires --w of at least 1");
	asserta(m_Sizes == nullptr);
	SetAlphabet(*this, IsNucleo);
	m_WordLength = opt_w;
	m_Hi = 0;
	m_WordCount = TableSize;

	const size_t n = TableSize;
	Progress("Creating table %u (%s) slots ...", TableSize, IntToStr(TableSize));
	Progress("6");
	m_Capacities = myalloc<arrsize_t>(n, ALLOC_windex);
	Progress("\b5");
	m_Sizes = myalloc<arrsize_t>(n, ALLOC_windex);
	Progress("\b4");
	m_SeedIndexes = myalloc<seqindex_t *>(n, ALLOC_windex);
	Progress("\b3");
	memset(m_Capacities, 0, n*sizeof(arrsize_t));
	Progress("\b2");
	memset(m_Sizes, 0, n*sizeof(arrsize_t));
	Progress("\b1");
	memset(m_SeedIndexes, 0, n*sizeof(seqindex_t *));
	Progress("...done\n");
	Log("Hash size %ld (%s)\n", long(TableSize), IntToStr(TableSize));
}

void Windex::InitWordScores(float **Matrix)
{
	if (Matrix == nullptr)
	{
		if (m_IsNucleo)
			Die("Windex::InitWordScores, no default matrix");
		InitBLOSUM62();
		Matrix = g_SubstMx;
	}
	// Scores are per word code, which a hashed slot is not.
	asserta(!IsHashed());

	const char *Letters = m_IsNucleo ? NUCLEO_LETTERS : AMINO_LETTERS;
	float SelfScores[20];
	for (unsigned c = 0; c < m_AlphaSize; ++c)
	{
		const byte Letter = byte(Letters[c]);
		SelfScores[c] = Matrix[Letter][Letter];
	}

	myfree(m_WordScores);
	m_WordScores = myalloc<float>(m_WordCount, ALLOC_windex);
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		// Least significant digit first: float sums depend on their order.
		unsigned w = Word;
		float Score = 0;
		for (unsigned i = 0; i < m_WordLength; ++i)
		{
			Score += SelfScores[w%m_AlphaSize];
			w /= m_AlphaSize;
		}
		m_WordScores[Word] = Score;
	}
}

void Windex::AllocSeqLength(unsigned L)
{
	if (L <= m_MaxSeqLength)
		return;
	myfree(m_SeqWords);
	myfree(m_UniqueWords);
	// A sequence of L letters has at most L words.
	uint64_t NewMax = uint64_t(L) + 1024;
	if (NewMax > UINT_MAX)
		NewMax = UINT_MAX;
	m_MaxSeqLength = unsigned(NewMax);
	m_SeqWords = myalloc<word_t>(NewMax, ALLOC_windex);
	m_UniqueWords = myalloc<word_t>(NewMax, ALLOC_windex);
	if (opt_logmemgrows)
		Log("Windex::AllocSeqLength(%u)\n", m_MaxSeqLength);
}

// Rolling form: the code of the last (up to w) valid letters is carried from letter to
// letter, without a division, and a window is emitted when it starts at a multiple of Step and holds w valid
// letters. The last window of the sequence (starting at L - w) is never taken.
unsigned Windex::GetWords(const byte *Seq, unsigned L, word_t *Words, unsigned Step) const
{
	const unsigned w = m_WordLength;
	if (Step == 0)
		Step = 1;
	if (L <= w)
		return 0;
	unsigned n = 0;
	if (w == 0)
	{
		for (uint64_t Pos = 0; Pos < L; Pos += Step)
			Words[n++] = 0;
		return n;
	}
	asserta(!IsHashed());

	const unsigned A = m_AlphaSize;
	const unsigned Hi = m_Hi;
	const byte *CharToLetter = m_CharToLetter;
	if (Step == 1 && A == 4 && w < 16)
	{
		// Nucleotides: a word is two bits a letter, the first letter highest, so the
		// next word is the last one shifted, the new letter added and the dropped
		// letter masked off: no second look-up a letter. Codes 0 to 3 are letters;
		// any other shows in the OR of them all, and then the general walk below
		// decides every word (the words written here are dropped).
		const word_t Mask = (word_t(1) << (2*w)) - 1;
		unsigned Or = 0;
		word_t Code = 0;
		for (unsigned k = 0; k + 1 < w; ++k)
		{
			const byte c = CharToLetter[Seq[k]];
			Or |= c;
			Code = (Code << 2) | c;
		}
		for (unsigned k = w - 1; k + 1 < L; ++k)
		{
			const byte c = CharToLetter[Seq[k]];
			Or |= c;
			Code = ((Code << 2) | c) & Mask;
			Words[k + 1 - w] = Code;
		}
		if (Or < 4)
			return L - w;
	}
	else if (Step == 1)
	{
		// When every letter is in the alphabet, window p gives word p: one pass
		// without a branch a letter, given up for the general walk below at the end if
		// some letter was not.
		unsigned Bad = 0;
		word_t Code = 0;
		for (unsigned k = 0; k + 1 < w; ++k)
		{
			const byte c = CharToLetter[Seq[k]];
			Bad |= (c == INVALID_LETTER);
			Code = Code*A + c;
		}
		for (unsigned k = w - 1; k + 1 < L; ++k)
		{
			const byte c = CharToLetter[Seq[k]];
			Bad |= (c == INVALID_LETTER);
			Code = Code*A + c;
			Bad |= (Code == UINT_MAX);
			Words[k + 1 - w] = Code;
			Code -= CharToLetter[Seq[k + 1 - w]]*Hi;
		}
		if (Bad == 0)
			return L - w;
	}
	word_t Code = 0;
	unsigned Valid = 0;
	// Phase = (window start) mod Step, from the first complete window on.
	unsigned Phase = 0;
	// The window ending at letter k starts at k + 1 - w; the last start taken is
	// L - w - 1, which ends at letter L - 2.
	const unsigned LastLetter = L - 2;
	for (unsigned k = 0; k <= LastLetter; ++k)
	{
		const byte c = CharToLetter[Seq[k]];
		if (k >= w)
			Phase = (Phase + 1 == Step) ? 0 : Phase + 1;
		if (c == INVALID_LETTER)
		{
			Valid = 0;
			Code = 0;
			continue;
		}
		// A full window drops its first letter, which is valid since the window is.
		if (Valid == w)
			Code -= CharToLetter[Seq[k - w]]*Hi;
		else
			++Valid;
		Code = Code*A + c;
		if (Valid == w && Phase == 0 && Code != UINT_MAX)
			Words[n++] = Code;
	}
	return n;
}

unsigned Windex::GetWordsRef(const byte *Seq, unsigned L, word_t *Words, unsigned Step) const
{
	const unsigned w = m_WordLength;
	if (Step == 0)
		Step = 1;
	if (L <= w)
		return 0;
	unsigned n = 0;
	for (uint64_t Pos = 0; Pos < L - w; Pos += Step)
	{
		uint64_t Code = 0;
		bool Ok = true;
		for (unsigned i = 0; i < w; ++i)
		{
			const byte c = m_CharToLetter[Seq[Pos + i]];
			if (c == INVALID_LETTER)
			{
				Ok = false;
				break;
			}
			Code = Code*m_AlphaSize + c;
		}
		if (Ok && Code != UINT_MAX)
			Words[n++] = word_t(Code);
	}
	return n;
}

word_t Windex::GetWordFromLetters(const byte *Letters) const
{
	word_t Code = 0;
	for (unsigned i = 0; i < m_WordLength; ++i)
	{
		const byte c = m_CharToLetter[Letters[i]];
		if (c == INVALID_LETTER)
			return UINT_MAX;
		Code = Code*m_AlphaSize + c;
	}
	return Code;
}

unsigned Windex::GetUniqueWords(const word_t *Words, unsigned N, word_t *Unique)
{
	asserta(m_UniqueMarks != nullptr);
	unsigned n = 0;
	for (unsigned i = 0; i < N; ++i)
	{
		// Written past the end every time and kept only when first seen: repeats
		// come at no pattern a branch could learn.
		const word_t Word = Words[i];
		Unique[n] = Word;
		n += (m_UniqueMarks[Word] == 0);
		m_UniqueMarks[Word] = 1;
	}
	// Only the words just listed carry a mark, so only they are visited.
	for (unsigned i = 0; i < n; ++i)
		m_UniqueMarks[Unique[i]] = 0;
	return n;
}

unsigned Windex::GetUniqueWords(const word_t *Words, unsigned N, word_t *Unique,
  uint16_t *Counts)
{
	const unsigned n = GetUniqueWords(Words, N, Unique);
	// The marks are one byte a word, too small for a count: the counts come from a
	// sorted copy instead.
	std::vector<word_t> Sorted(Words, Words + N);
	std::sort(Sorted.begin(), Sorted.end());
	for (unsigned i = 0; i < n; ++i)
	{
		const auto Range = std::equal_range(Sorted.begin(), Sorted.end(), Unique[i]);
		const size_t Count = size_t(Range.second - Range.first);
		Counts[i] = uint16_t(std::min<size_t>(Count, UINT16_MAX));
	}
	return n;
}

void Windex::SetSeqWords(const byte *Seq, unsigned L, unsigned Step)
{
	AllocSeqLength(L);
	m_SeqWordCount = GetWords(Seq, L, m_SeqWords, Step);
}

void Windex::SetUniqueWords()
{
	m_UniqueWordCount = GetUniqueWords(m_SeqWords, m_SeqWordCount, m_UniqueWords);
}

void Windex::CountUniqueWords()
{
	for (unsigned i = 0; i < m_UniqueWordCount; ++i)
	{
		const word_t Word = m_UniqueWords[i];
		if (m_Sizes[Word] == UINT_MAX)
			Die("Windex::CountUniqueWords, more than %u sequences hold word %u", UINT_MAX, Word);
		++m_Sizes[Word];
	}
}

void Windex::AllocLists()
{
	FreeAllLists();
	uint64_t Total = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
		Total += m_Sizes[Word];
	if (Total > 0)
	{
		m_ListSlab = AllocListSlab(Total);
		m_ListSlabEntries = Total;
	}
	uint64_t Start = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const arrsize_t Size = m_Sizes[Word];
		m_Capacities[Word] = Size;
		if (Size > 0)
			m_SeedIndexes[Word] = m_ListSlab + Start;
		Start += Size;
		m_Sizes[Word] = 0;
	}
}

unsigned Windex::GetGrownCapacity(unsigned Size, word_t Word) const
{
	uint64_t NewCap = uint64_t(1.5*double(Size)) + m_CapacityInc;
	if (NewCap > UINT_MAX)
	{
		if (Size == UINT_MAX)
		{
			LogMemory();
			Die("Out of memory Windex::AddWords: word=%u=%s Size=%u Cap=%u", Word,
			  IsHashed() ? "-" : WordToStr(Word), Size, m_Capacities[Word]);
		}
		NewCap = UINT_MAX;
	}
	return unsigned(NewCap);
}

void Windex::AddWords(word_t Word, seqindex_t SeedIndex)
{
	asserta(Word < m_WordCount);
	// A pending list is made before it grows.
	(void) GetList(Word);
	const arrsize_t Size = m_Sizes[Word];
	if (Size == m_Capacities[Word])
	{
		const unsigned NewCap = GetGrownCapacity(Size, Word);
		seqindex_t *NewList = myalloc<seqindex_t>(NewCap, ALLOC_windex);
		if (Size > 0)
			memcpy(NewList, m_SeedIndexes[Word], size_t(Size)*sizeof(seqindex_t));
		FreeList(Word);
		m_SeedIndexes[Word] = NewList;
		m_Capacities[Word] = NewCap;
	}
	m_SeedIndexes[Word][Size] = SeedIndex;
	m_Sizes[Word] = Size + 1;
}

void Windex::AddSeedWords(seqindex_t SeedIndex, const word_t *Words, unsigned N)
{
	// A sequence's words lie all over the table: the entries of a few words ahead are
	// asked for while the current one is added, so that their loads overlap.
	const unsigned AHEAD = 16;
	for (unsigned i = 0; i < N; ++i)
	{
		if (i + AHEAD < N)
		{
			const word_t Ahead = Words[i + AHEAD];
			__builtin_prefetch(&m_Sizes[Ahead]);
			__builtin_prefetch(&m_Capacities[Ahead]);
			__builtin_prefetch(&m_SeedIndexes[Ahead]);
		}
		AddWords(Words[i], SeedIndex);
	}
}

void Windex::AddSeq(const SeqData &SD, unsigned Step, bool AddToDB)
{
	seqindex_t Index = SD.Index;
	if (AddToDB)
	{
		asserta(m_SeqDB != nullptr);
		Index = m_SeqDB->AddSeq(SD.Label, SD.Seq, SD.L);
	}
	SetSeqWords(SD.Seq, SD.L, Step);
	SetUniqueWords();
	AddSeedWords(Index, m_UniqueWords, m_UniqueWordCount);
}

void Windex::ClearCounts()
{
	// Every list is emptied: none is left to make. A list never made has no room yet.
	if (m_PendingMarks != nullptr)
		for (unsigned Word = 0; Word < m_WordCount; ++Word)
			if (m_PendingMarks[Word] != 0)
				m_Capacities[Word] = 0;
	FreePending();
	if (m_UniqueMarks != nullptr)
		memset(m_UniqueMarks, 0, m_WordCount);
	if (m_Sizes != nullptr)
		memset(m_Sizes, 0, size_t(m_WordCount)*sizeof(arrsize_t));
}

const char *Windex::WordToStr(word_t Word) const
{
	if (m_RedAlpha)
		Die("Windex::WordToStr not implemented for red alpha");
	return ::WordToStr(Word, m_WordLength, m_IsNucleo);
}

void Windex::Build(SeqDB *DB, unsigned Step, bool BothStrands)
{
	asserta(m_Sizes != nullptr && !IsHashed());
	if (m_SeqDB != DB)
	{
		delete m_SeqDB;
		m_SeqDB = DB;
	}
	const unsigned SeqCount = DB->GetSeqCount();
	// Entry 2i + 1 must fit in seqindex_t.
	if (BothStrands && SeqCount > UINT_MAX/2)
		Die("Too many sequences (%u) for an index of both strands", SeqCount);
	m_BothStrands = BothStrands;
	ClearCounts();

	for (unsigned i = 0; i < SeqCount; ++i)
	{
		ProgressStep(i, SeqCount, "Building index (pass 1)");
		const byte *Seq = DB->GetSeq(i);
		const unsigned L = DB->GetSeqLength(i);
		SetSeqWords(Seq, L, Step);
		SetUniqueWords();
		CountUniqueWords();
		if (BothStrands)
		{
			byte *RC = RevCompAlloc(Seq, L);
			SetSeqWords(RC, L, Step);
			SetUniqueWords();
			CountUniqueWords();
			myfree(RC);
		}
	}

	AllocLists();

	SeqData SD;
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		ProgressStep(i, SeqCount, "Building index (pass 2)");
		SD.Label = DB->GetLabel(i);
		SD.Seq = DB->GetSeq(i);
		SD.L = DB->GetSeqLength(i);
		SD.Index = BothStrands ? 2*i : i;
		AddSeq(SD, Step, false);
		if (BothStrands)
		{
			byte *RC = RevCompAlloc(SD.Seq, SD.L);
			SD.Seq = RC;
			SD.Index = 2*i + 1;
			AddSeq(SD, Step, false);
			myfree(RC);
		}
	}
	SD.Clear(true);
}

void Windex::KeepForwardEntries()
{
	if (!m_BothStrands)
		return;
	MakeAllLists();
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		seqindex_t *List = m_SeedIndexes[Word];
		const arrsize_t Size = m_Sizes[Word];
		arrsize_t n = 0;
		for (arrsize_t i = 0; i < Size; ++i)
			if (List[i]%2 == 0)
				List[n++] = List[i]/2;
		m_Sizes[Word] = n;
	}
	m_BothStrands = false;
}

void Windex::AddRevCompEntries(const SeqDB &DB, unsigned Step)
{
	if (CanAddRevCompFromLists(Step))
		AddRevCompEntriesFromLists(DB);
	else
		AddRevCompEntriesWalk(DB, Step);
}

void Windex::AddRevCompEntriesWalk(const SeqDB &DB, unsigned Step)
{
	asserta(!m_BothStrands && !IsHashed());
	const unsigned SeqCount = DB.GetSeqCount();
	if (SeqCount > UINT_MAX/2)
		Die("Too many sequences (%u) for an index of both strands", SeqCount);

	unsigned MaxL = 0;
	for (unsigned i = 0; i < SeqCount; ++i)
		MaxL = std::max(MaxL, DB.GetSeqLength(i));
	// One buffer for every reverse complement.
	byte *RC = myalloc<byte>(size_t(MaxL) + 1, ALLOC_windex);

	// Pass 1: how many reverse complements hold each word.
	const size_t WordCount = m_WordCount;
	arrsize_t *AddCounts = myalloc<arrsize_t>(WordCount, ALLOC_windex);
	memset(AddCounts, 0, WordCount*sizeof(arrsize_t));
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		const unsigned L = DB.GetSeqLength(i);
		RevComp(DB.GetSeq(i), L, RC);
		SetSeqWords(RC, L, Step);
		SetUniqueWords();
		// At most one entry a sequence, and SeqCount fits in arrsize_t.
		for (unsigned k = 0; k < m_UniqueWordCount; ++k)
			++AddCounts[m_UniqueWords[k]];
	}

	// Every list gets its final room in one new block: the forward entries first, the
	// reverse-complement run after them until the merge.
	uint64_t Total = 0;
	for (size_t Word = 0; Word < WordCount; ++Word)
	{
		const uint64_t NewSize = uint64_t(m_Sizes[Word]) + AddCounts[Word];
		if (NewSize > UINT_MAX)
			Die("Windex::AddRevCompEntries, word %u would hold more than %u entries",
			  unsigned(Word), UINT_MAX);
		Total += NewSize;
	}
	seqindex_t *Slab = (Total == 0) ? nullptr : AllocListSlab(Total);
	seqindex_t **NewLists = myalloc<seqindex_t *>(WordCount, ALLOC_windex);
	seqindex_t **Fill = myalloc<seqindex_t *>(WordCount, ALLOC_windex);
	uint64_t Start = 0;
	for (size_t Word = 0; Word < WordCount; ++Word)
	{
		NewLists[Word] = Slab + Start;
		Fill[Word] = Slab + Start + m_Sizes[Word];
		Start += uint64_t(m_Sizes[Word]) + AddCounts[Word];
	}

	// Pass 2: the reverse-complement runs, sequence after sequence, so each run is in
	// increasing order.
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		const unsigned L = DB.GetSeqLength(i);
		RevComp(DB.GetSeq(i), L, RC);
		SetSeqWords(RC, L, Step);
		SetUniqueWords();
		const seqindex_t Entry = 2*i + 1;
		for (unsigned k = 0; k < m_UniqueWordCount; ++k)
			*Fill[m_UniqueWords[k]]++ = Entry;
	}
	myfree(Fill);
	myfree(RC);

	// Merge, front to back, in the new block: forward entries (doubled) from the old
	// list, the run from behind them. The write position a + b never passes the run's
	// read position OldSize + b, so no entry is overwritten before it is read.
	for (size_t Word = 0; Word < WordCount; ++Word)
	{
		const seqindex_t *Old = m_SeedIndexes[Word];
		const arrsize_t OldSize = m_Sizes[Word];
		const arrsize_t AddSize = AddCounts[Word];
		seqindex_t *New = NewLists[Word];
		const seqindex_t *Add = New + OldSize;
		arrsize_t a = 0, b = 0;
		while (a < OldSize && b < AddSize)
		{
			const seqindex_t f = 2*Old[a];
			if (f < Add[b])
			{
				New[a + b] = f;
				++a;
			}
			else
			{
				New[a + b] = Add[b];
				++b;
			}
		}
		// Once the old list is used up, the rest of the run is already in place.
		for (; a < OldSize; ++a)
			New[a + b] = 2*Old[a];
		m_Sizes[Word] = OldSize + AddSize;
		m_Capacities[Word] = OldSize + AddSize;
	}
	FreeAllLists();
	for (size_t Word = 0; Word < WordCount; ++Word)
		m_SeedIndexes[Word] = (m_Sizes[Word] == 0) ? nullptr : NewLists[Word];
	myfree(NewLists);
	myfree(AddCounts);
	m_ListSlab = Slab;
	m_ListSlabEntries = Total;
	m_BothStrands = true;
}

unsigned Windex::Validate() const
{
	asserta(m_SeqDB != nullptr);
	MakeAllLists();
	const unsigned SeqCount = m_SeqDB->GetSeqCount();
	const uint64_t Limit = m_BothStrands ? 2*uint64_t(SeqCount) : SeqCount;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
		for (arrsize_t i = 0; i < m_Sizes[Word]; ++i)
			if (!(m_SeedIndexes[Word][i] < Limit))
				myassertfail("SeedIndexes[i] < SeqCount", __FILE__, __LINE__);
	return SeqCount;
}

uint64_t Windex::TimeAddWords(unsigned Reps)
{
	Windex Wx;
	Wx.Init(true, 8);
	const auto Start = std::chrono::steady_clock::now();
	for (unsigned r = 0; r < Reps; ++r)
		for (word_t Word = 0; Word < 128; ++Word)
			Wx.AddWords(Word, 0);
	const std::chrono::duration<double> Secs = std::chrono::steady_clock::now() - Start;
	uint64_t Entries = 0;
	for (word_t Word = 0; Word < 128; ++Word)
		Entries += Wx.m_Sizes[Word];
	Log("TimeAddWords %u x 128 words, %s entries, %s\n", Reps, IntToStr(Entries),
	  SecsToStr(Secs.count()));
	return Entries;
}

void Windex::LogMe() const
{
	MakeAllLists();
	Log("Windex::LogMe() m_WordLength=%u, WordCount=%u\n", m_WordLength, m_WordCount);
	Log("      Word          kmer  Seqs\n");
	Log("----------  ------------  ----\n");
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const arrsize_t Size = m_Sizes[Word];
		if (Size == 0)
			continue;
		Log("%10u  %12.12s ", Word, IsHashed() ? "" : WordToStr(Word));
		for (arrsize_t i = 0; i < Size; ++i)
			Log(" %u", m_SeedIndexes[Word][i]);
		Log("\n");
	}
}

void Windex::LogMemory() const
{
	Log("sizeof  type\n");
	Log("%6u  %s\n", unsigned(sizeof(word_t)), "word_t");
	Log("%6u  %s\n", unsigned(sizeof(wordcount_t)), "wordcount_t");
	Log("%6u  %s\n", unsigned(sizeof(arrsize_t)), "arrsize_t");
	Log("%6u  %s\n", unsigned(sizeof(seqcountperword_t)), "seqcountperword_t");
	Log("%6u  %s\n", unsigned(sizeof(seqindex_t)), "seqindex_t");
	Log("%6u  %s\n", unsigned(sizeof(commonwordcount_t)), "commonwordcount_t");
	Log("%10u  Word length\n", m_WordLength);
	Log("%10u  Words (%s)\n", m_WordCount, IntToStr(m_WordCount));
	Log("%10u  Hi (%s)\n", m_Hi, IntToStr(m_Hi));
	Log("%10u  CapacityInc\n", m_CapacityInc);

	// Four bytes per table entry for each of the three tables, as the report has
	// always counted them; 64-bit so that a table of 4^15 entries prints its size.
	const unsigned long long TableBytes = 4ull*m_WordCount;
	Log("     Bytes  Table\n");
	Log("----------  -----\n");
	Log("%10llu  seqindex_t **m_SeedIndexes (%s)\n", TableBytes, MemBytesToStr(double(TableBytes)));
	Log("%10llu  arrsize_t *m_Capacities (%s)\n", TableBytes, MemBytesToStr(double(TableBytes)));
	Log("%10llu  arrsize_t *m_Sizes (%s)\n", TableBytes, MemBytesToStr(double(TableBytes)));

	double TotalSizeBytes = 0;
	double TotalSlackBytes = 0;
	unsigned UnusedCount = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const double SizeBytes = 4.0*m_Sizes[Word];
		const double CapBytes = 4.0*m_Capacities[Word];
		asserta(SizeBytes <= CapBytes);
		TotalSizeBytes += SizeBytes;
		TotalSlackBytes += CapBytes - SizeBytes;
		if (m_Sizes[Word] == 0)
			++UnusedCount;
	}
	const double Total = 3.0*double(TableBytes) + TotalSizeBytes + TotalSlackBytes;
	Log("%10.0f  Seed index vectors (%s)\n", TotalSizeBytes, MemBytesToStr(TotalSizeBytes));
	Log("%10.0f  Seed index slack (%s)\n", TotalSlackBytes, MemBytesToStr(TotalSlackBytes));
	Log("%10.0f  Total (%s)\n", Total, MemBytesToStr(Total));
	Log("%u unused words (%.1f%%)\n", UnusedCount, GetPct(UnusedCount, m_WordCount));
}

void Windex::LogWordStats(unsigned N) const
{
	uint64_t Total = 0;
	arrsize_t MaxSize = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		Total += m_Sizes[Word];
		MaxSize = std::max(MaxSize, m_Sizes[Word]);
	}
	double Median = 0;
	if (m_WordCount > 0)
	{
		arrsize_t *Sorted = myalloc<arrsize_t>(m_WordCount, ALLOC_windex);
		memcpy(Sorted, m_Sizes, size_t(m_WordCount)*sizeof(arrsize_t));
		const size_t Mid = m_WordCount/2;
		std::nth_element(Sorted, Sorted + Mid, Sorted + m_WordCount, std::greater<arrsize_t>());
		Median = Sorted[Mid];
		myfree(Sorted);
	}
	const double Mean = m_WordCount == 0 ? 0.0 : double(Total)/double(m_WordCount);

	Log("Windex::LogWordStats()\n");
	Log("Word length %u, nr. words %s\n", m_WordLength, IntToStr(m_WordCount));
	Log("Total words: %s\n", IntToStr(Total));
	Log("Seqs/word: max = %.1f, mean = %.1f, median = %.1f\n", double(MaxSize), Mean, Median);

	// The N largest lists, equal sizes in increasing word order so that the report is
	// the same on every run.
	if (N > m_WordCount)
		N = m_WordCount;
	word_t *Top = myalloc<word_t>(N, ALLOC_windex);
	unsigned TopCount = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const arrsize_t Size = m_Sizes[Word];
		if (TopCount == N && (N == 0 || Size <= m_Sizes[Top[N - 1]]))
			continue;
		unsigned Pos = (TopCount < N) ? TopCount++ : N - 1;
		while (Pos > 0 && m_Sizes[Top[Pos - 1]] < Size)
		{
			Top[Pos] = Top[Pos - 1];
			--Pos;
		}
		Top[Pos] = Word;
	}
	Log("Top words:\n");
	Log(" Nr. seeds  Word\n");
	Log("----------  ----\n");
	for (unsigned i = 0; i < TopCount; ++i)
		Log("%10u  %s\n", m_Sizes[Top[i]], IsHashed() ? "" : WordToStr(Top[i]));
	myfree(Top);
}

void Windex::LogSizeHistogram() const
{
	const unsigned ROWS = 33;
	unsigned Counts[ROWS] = {};
	double Totals[ROWS] = {};
	arrsize_t MaxSize = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const arrsize_t Size = m_Sizes[Word];
		unsigned Row = 0;
		for (arrsize_t s = Size; s != 0; s >>= 1)
			++Row;
		++Counts[Row];
		Totals[Row] += Size;
		MaxSize = std::max(MaxSize, Size);
	}
	double MaxTotal = 0;
	for (unsigned Row = 0; Row < ROWS; ++Row)
		MaxTotal = std::max(MaxTotal, Totals[Row]);
	if (MaxTotal == 0)
		MaxTotal = 1;

	Log("\n");
	Log("Windex size histogram, w=%u\n", m_WordLength);
	Log("\n");
	Log("                    Words sz\n");
	Log("   N     Size lo     Size hi   Nr. Words  Total size\n");
	Log("----  ----------  ----------  ----------  ----------\n");
	for (unsigned Row = 0; Row < ROWS; ++Row)
	{
		// Row N holds the sizes of N binary digits: 2^(N-1) to 2^N - 1.
		const unsigned Lo = (Row == 0) ? 0 : (1u << (Row - 1));
		const unsigned Hi = (Row == 0) ? 0 : (Row == 32 ? UINT_MAX : (1u << Row) - 1);
		const std::string LoStr = IntToStr(Lo);
		const std::string HiStr = IntToStr(Hi);
		Log("%4u  %10.10s  %10.10s  %10u  %10.10s  ", Row, LoStr.c_str(), HiStr.c_str(),
		  Counts[Row], FloatToStr(Totals[Row]));
		const unsigned Bar = unsigned(floor(Totals[Row]*32.0/MaxTotal + 0.5));
		Log("%s\n", std::string(Bar, '*').c_str());
	}
	Log("\n");
	Log("%10u  Words\n", m_WordCount);
	Log("%10u  Max size\n", MaxSize);
}

void Windex::LogStats() const
{
	LogMemory();
	LogSizeHistogram();
	LogWordStats(10);
}
