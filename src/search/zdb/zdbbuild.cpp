// Building the lists of one split from its sequence set. Both forms count the words
// of every sequence first and size each list exactly, then fill the lists in sequence
// order, so each list holds its postings by sequence and position.
//
// BuildIndexRef is the plain form: a separate allocation per list and every word
// through AddSeq and AddWord. BuildIndex puts all lists back to back in one block in
// word order: no allocation per list, nothing to free per list, and the writer sends
// the whole block in one piece. The word coding is ZDBWordCoder, whose words are those
// of GetWord.

#include "search/zdb/zdb.h"

#include <algorithm>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/seqsource.h"

ZDBWordCoder::ZDBWordCoder(const ZDB &Z)
  : m_CharToLetter(Z.m_CharToLetter), m_AlphaSize(Z.m_AlphaSize),
	m_PatternLength(Z.m_PatternLength)
{
	for (unsigned i = 0; i < Z.m_PatternLength; ++i)
		if (Z.m_Pattern[i] != 0)
			m_Offsets.push_back(i);
}

namespace
{

// Ones fixed at compile time (0: taken from the argument), so the digit loop unrolls.
template<unsigned FixedOnes> void CodeWords(const byte *Seq, unsigned n, const byte *Map,
  const unsigned *Offsets, unsigned Ones, unsigned A, uint32_t *Words)
{
	if (FixedOnes != 0)
		Ones = FixedOnes;
	for (unsigned p = 0; p < n; ++p)
	{
		// Digits of an invalid letter spoil the word, which is then thrown away: the
		// arithmetic wraps harmlessly.
		const byte *s = Seq + p;
		uint32_t Word = 0;
		byte Bad = 0;
		for (unsigned j = 0; j < Ones; ++j)
		{
			const byte Letter = Map[s[Offsets[j]]];
			Bad |= byte(Letter == INVALID_LETTER);
			Word = Word*A + Letter;
		}
		Words[p] = Bad ? UINT_MAX : Word;
	}
}

} // namespace

unsigned ZDBWordCoder::GetWords(const byte *Seq, unsigned L, uint32_t *Words) const
{
	if (L < m_PatternLength)
		return 0;
	const unsigned n = L - m_PatternLength + 1;
	const byte *Map = m_CharToLetter;
	const unsigned *Offsets = m_Offsets.data();
	const unsigned Ones = unsigned(m_Offsets.size());
	const unsigned A = m_AlphaSize;
	switch (Ones)
	{
	case 4: CodeWords<4>(Seq, n, Map, Offsets, Ones, A, Words); break;
	case 5: CodeWords<5>(Seq, n, Map, Offsets, Ones, A, Words); break;
	case 6: CodeWords<6>(Seq, n, Map, Offsets, Ones, A, Words); break;
	case 7: CodeWords<7>(Seq, n, Map, Offsets, Ones, A, Words); break;
	default: CodeWords<0>(Seq, n, Map, Offsets, Ones, A, Words); break;
	}
	return n;
}

void ZDB::MaskForIndex(SeqDB &DB)
{
	MaskType Type = StrToMaskType(opt_dbmask);
	if (Type == MT_Default)
		Type = DB.GetIsNucleo() ? MT_Dust : MT_Seg;
	if (Type != MT_None)
		DB.Mask(Type);
}

void ZDB::BuildIndexRef(SeqDB &DB)
{
	MaskForIndex(DB);

	m_SeqCount = DB.GetSeqCount();
	const size_t n = m_DictSize;
	unsigned *Counts = myalloc<unsigned>(n, ALLOC_zdb);
	memset(Counts, 0, n*sizeof(unsigned));
	const unsigned SeqCount = m_SeqCount;
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		if (i%100 == 0 || i + 1 == SeqCount)
			ProgressStep(i, SeqCount, "Word stats");
		CountWords(DB.GetSeq(i), DB.GetSeqLength(i), Counts);
	}

	asserta(m_Capacities != 0);
	ReleaseLists();
	for (size_t w = 0; w < n; ++w)
	{
		const unsigned c = Counts[w];
		m_Lists[w] = (c == 0) ? nullptr : myalloc<uint32_t>(c, ALLOC_zdbio);
		m_Sizes[w] = 0;
		m_Capacities[w] = c;
	}
	m_HasLooseLists = true;
	myfree(Counts);

	for (unsigned i = 0; i < SeqCount; ++i)
	{
		if (i%100 == 0 || i + 1 == SeqCount)
			ProgressStep(i, SeqCount, "Build index");
		AddSeq(i, DB.GetSeq(i), DB.GetSeqLength(i));
	}

	SetWordScores();
	m_SeqDB = &DB;
}

namespace
{

// Fn(Word, Posting) for every valid word of every sequence of the set, sequences in
// index order and positions ascending, with the progress steps of the plain build
// (every 100th sequence and the last).
template<class F> void ForEachPosting(const SeqDB &DB, const ZDBWordCoder &Coder,
  const char *Step, F Fn)
{
	const unsigned SeqCount = DB.GetSeqCount();
	unsigned MaxL = 0;
	for (unsigned i = 0; i < SeqCount; ++i)
		MaxL = std::max(MaxL, DB.GetSeqLength(i));
	std::vector<uint32_t> Words(size_t(MaxL) + 1);
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		if (i%100 == 0 || i + 1 == SeqCount)
			ProgressStep(i, SeqCount, "%s", Step);
		const unsigned n = Coder.GetWords(DB.GetSeq(i), DB.GetSeqLength(i), Words.data());
		const uint32_t SeqBits = uint32_t(i) << ZDB_POS_BITS;
		for (unsigned p = 0; p < n; ++p)
		{
			const uint32_t Word = Words[p];
			if (Word != UINT_MAX)
				Fn(Word, SeqBits | (p & ZDB_POS_MASK));
		}
	}
}

// The first pass of both block builds: Counts[Word] counted up for every posting;
// returns their number.
uint64_t CountPostings(const SeqDB &DB, const ZDBWordCoder &Coder, unsigned *Counts)
{
	uint64_t Total = 0;
	ForEachPosting(DB, Coder, "Word stats", [Counts, &Total](uint32_t Word, uint32_t)
	  {
		++Counts[Word];
		++Total;
	  });
	return Total;
}

} // namespace

// Both block builds start from zero counts and empty lists, and leave the postings in
// m_BuildBlock in word order.
void ZDB::StartBlockBuild(SeqDB &DB)
{
	MaskForIndex(DB);
	asserta(m_Capacities != 0);
	// Tables that hold no list are zero already.
	if (m_HasLooseLists || m_BuildBlock != nullptr || m_ChunkCount != 0)
		FreeLists();
	m_SeqCount = DB.GetSeqCount();
	if (m_SeqCount > 0 && m_SeqCount - 1 > ZDB_MAX_SEQ_INDEX)
		Die("ZDB::AddSeq, too many seqs (max %s)", IntToStr(unsigned(ZDB_MAX_SEQ_INDEX)));
}

void ZDB::BuildIndex(SeqDB &DB)
{
	StartBlockBuild(DB);
	const ZDBWordCoder Coder(*this);

	// The counts go to m_Capacities, where they stay; the fill counts m_Sizes up to
	// them.
	unsigned *Counts = m_Capacities;
	const uint64_t Total = CountPostings(DB, Coder, Counts);

	m_BuildBlock = myallocHuge<uint32_t>(size_t(Total), ALLOC_zdbio);
	m_BuildBlockEntries = Total;
	uint32_t *Next = m_BuildBlock;
	const size_t DictSize = m_DictSize;
	for (size_t w = 0; w < DictSize; ++w)
	{
		const unsigned c = Counts[w];
		if (c != 0)
		{
			m_Lists[w] = Next;
			Next += c;
		}
	}

	unsigned *Sizes = m_Sizes;
	uint32_t **Lists = m_Lists;
	ForEachPosting(DB, Coder, "Build index", [Sizes, Lists](uint32_t Word, uint32_t Posting)
	  {
		Lists[Word][Sizes[Word]++] = Posting;
	  });

	SetWordScores();
	m_SeqDB = &DB;
}

void ZDB::BuildIndexForFile(SeqDB &DB)
{
	StartBlockBuild(DB);
	const ZDBWordCoder Coder(*this);

	unsigned *Sizes = m_Sizes;
	const uint64_t Total = CountPostings(DB, Coder, Sizes);
	// A split of --makezdb has fewer letters than UINT_MAX, so every offset fits.
	asserta(Total < UINT_MAX);

	// m_Sizes holds the start of each list, then, counted up by the fill, its end,
	// which is the start of the next: the differences give the counts back.
	const size_t DictSize = m_DictSize;
	unsigned Offset = 0;
	for (size_t w = 0; w < DictSize; ++w)
	{
		const unsigned c = Sizes[w];
		Sizes[w] = Offset;
		Offset += c;
	}
	m_BuildBlock = myallocHuge<uint32_t>(size_t(Total), ALLOC_zdbio);
	m_BuildBlockEntries = Total;
	m_BlockOnly = true;
	uint32_t *Block = m_BuildBlock;
	ForEachPosting(DB, Coder, "Build index", [Sizes, Block](uint32_t Word, uint32_t Posting)
	  {
		Block[Sizes[Word]++] = Posting;
	  });
	for (size_t w = DictSize; w > 1; --w)
		Sizes[w - 1] -= Sizes[w - 2];

	CheckRankW();
	m_SeqDB = &DB;
}
