// The .wdb file: one direct-mode word index and the sequence set it indexes.
//
//   0   Magic1 0x0312DE41      4  IsNucleo (non-zero: nucleotide)
//   8   WordLength             12 Magic2 0x0312DE42
//   16  Sizes, one per word code (A^w of them), then Magic3 0x0312DE43
//       the non-empty lists in word-code order, then Magic4 0x0312DE44
//       the sequence block of SeqDB
//
// Every field is a little-endian u32. The writer puts zeros in place of Magic1 and
// Magic2 until the lists are complete, so a file left by an interrupted run is refused.
// The reader trusts nothing: each size is checked against the bytes the file still
// holds before anything is allocated for it, and each list entry against the number of
// sequences the file holds.

#include <cstring>
#include <string>
#include <vector>

#include "align/alnparams.h"
#include "runtime/lewords.h"
#include "runtime/mappedfile.h"
#include "runtime/myutils.h"
#include "search/index/windex.h"
#include "seq/seqdb.h"

namespace
{

const uint32_t WDB_MAGIC1 = 0x0312DE41;
const uint32_t WDB_MAGIC2 = 0x0312DE42;
const uint32_t WDB_MAGIC3 = 0x0312DE43;
const uint32_t WDB_MAGIC4 = 0x0312DE44;
const unsigned WDB_HEADER_BYTES = 16;
// The smallest sequence block: its header alone.
const uint64_t SEQ_BLOCK_MIN_BYTES = 20;

// Values encoded per write call, and the largest byte count of one read call.
void CheckMagic(unsigned Which, uint32_t Found, uint32_t Expected, const std::string &FileName)
{
	if (Found != Expected)
		Die(".wdb magic%u %08x should be %08x in %s", Which, Found, Expected, FileName.c_str());
}

struct WdbHeader
{
	bool IsNucleo = false;
	unsigned WordLength = 0;
};

// The 16-byte header with both magics checked; FileSize is the whole file's length.
WdbHeader ReadHeader(FILE *f, const std::string &FileName, int64_t FileSize)
{
	if (FileSize < int64_t(WDB_HEADER_BYTES))
		Die(".wdb file %s is too short (%lld bytes) for its %u-byte header",
		  FileName.c_str(), (long long) FileSize, WDB_HEADER_BYTES);
	byte Header[WDB_HEADER_BYTES];
	ReadStdioFile(f, Header, WDB_HEADER_BYTES);
	CheckMagic(1, GetU32(Header), WDB_MAGIC1, FileName);
	CheckMagic(2, GetU32(Header + 12), WDB_MAGIC2, FileName);
	WdbHeader h;
	h.IsNucleo = (GetU32(Header + 4) != 0);
	h.WordLength = GetU32(Header + 8);
	return h;
}

} // namespace

void Windex::ToFile(const std::string &FileName) const
{
	asserta(m_Sizes != nullptr && !IsHashed());
	asserta(m_SeqDB != nullptr);
	MakeAllLists();
	FILE *f = CreateStdioFile(FileName);

	byte Header[WDB_HEADER_BYTES];
	PutU32(Header, 0);
	PutU32(Header + 4, m_IsNucleo ? 1 : 0);
	PutU32(Header + 8, m_WordLength);
	PutU32(Header + 12, 0);
	WriteStdioFile(f, Header, WDB_HEADER_BYTES);

	WriteU32s(f, m_Sizes, m_WordCount);
	WriteU32(f, WDB_MAGIC3);
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		ProgressStep(Word, m_WordCount, "Writing index");
		if (m_Sizes[Word] > 0)
			WriteU32s(f, m_SeedIndexes[Word], m_Sizes[Word]);
	}
	WriteU32(f, WDB_MAGIC4);

	const int64_t Pos = GetStdioFilePos(f);
	PutU32(Header, WDB_MAGIC1);
	PutU32(Header + 12, WDB_MAGIC2);
	SetStdioFilePos(f, 0);
	WriteStdioFile(f, Header, WDB_HEADER_BYTES);
	SetStdioFilePos(f, Pos);

	m_SeqDB->ToFile(f);
	CloseStdioFile(f);
}

void Windex::FromFile(const std::string &FileName)
{
	Free(false);
	const char *Name = FileName.c_str();
	FILE *f = OpenStdioFile(FileName);
	const int64_t FileSize = GetFileSize(f);
	const WdbHeader h = ReadHeader(f, FileName, FileSize);
	uint64_t Left = uint64_t(FileSize) - WDB_HEADER_BYTES;

	if (h.WordLength == 0)
		Die("Windex::Init, word length must be > 0 in %s", Name);
	// The table size, checked before Init allocates it: it must fit in 32 bits and
	// its sizes array must be in the file.
	const unsigned AlphaSize = h.IsNucleo ? 4 : 20;
	uint64_t WordCount = 1;
	for (unsigned i = 0; i < h.WordLength; ++i)
	{
		WordCount *= AlphaSize;
		if (WordCount > UINT_MAX)
			Die(".wdb word length %u is too large in %s: %u^%u words do not fit in 32 bits",
			  h.WordLength, Name, AlphaSize, h.WordLength);
	}
	const uint64_t SizesBytes = 4*WordCount + 4;
	if (SizesBytes > Left)
		Die("Truncated .wdb file %s: word length %u needs %llu bytes of list sizes, %llu left",
		  Name, h.WordLength, ULL(SizesBytes), ULL(Left));
	Left -= SizesBytes;

	Init(h.IsNucleo, h.WordLength);
	ReadU32s(f, m_Sizes, m_WordCount);
	CheckMagic(3, ReadU32(f), WDB_MAGIC3, FileName);

	uint64_t EntryCount = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
		EntryCount += m_Sizes[Word];
	const uint64_t ListBytes = 4*EntryCount + 4;
	if (ListBytes + SEQ_BLOCK_MIN_BYTES > Left)
		Die("Truncated .wdb file %s: lists of %llu entries and the sequence block need at least "
		  "%llu bytes, %llu left", Name, ULL(EntryCount), ULL(ListBytes + SEQ_BLOCK_MIN_BYTES),
		  ULL(Left));

	// The lists follow one another in the file as they will in the slab. Where the
	// machine's byte order is the file's, the slab is the file itself, mapped: nothing
	// is copied, and pages are read as lists are used. Otherwise one read.
	if (EntryCount > 0)
	{
		const uint64_t ListPos = WDB_HEADER_BYTES + SizesBytes;
		MappedFile *Map = nullptr;
		if (HostIsLittleEndian() && EntryCount <= SIZE_MAX/sizeof(seqindex_t))
			Map = MappedFile::Map(f, FileName, uint64_t(FileSize));
		if (Map != nullptr)
		{
			m_ListMap = Map;
			// ListPos is a multiple of 4 and the mapping starts on a page.
			m_ListSlab = (seqindex_t *) (Map->Data() + ListPos);
			SetStdioFilePos(f, int64_t(ListPos + 4*EntryCount));
		}
		else
		{
			m_ListSlab = AllocListSlab(EntryCount);
			ReadU32s(f, m_ListSlab, size_t(EntryCount));
		}
		m_ListSlabEntries = EntryCount;
	}
	uint64_t Start = 0;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const arrsize_t Size = m_Sizes[Word];
		m_Capacities[Word] = Size;
		if (Size > 0)
			m_SeedIndexes[Word] = m_ListSlab + Start;
		Start += Size;
	}
	CheckMagic(4, ReadU32(f), WDB_MAGIC4, FileName);

	m_SeqDB = new SeqDB;
	m_SeqDB->FromFile(f, FileName);
	// The header says which alphabet the set holds; sampling could disagree with it.
	m_SeqDB->m_IsNucleo = m_IsNucleo;
	m_SeqDB->m_IsNucleoSet = true;
	const int64_t End = GetStdioFilePos(f);
	if (End != FileSize)
		Die("Bad .wdb file %s: %lld bytes after the sequence block", Name,
		  (long long) (FileSize - End));
	CloseStdioFile(f);

	CheckFileEntries(FileName);
}

bool Windex::ListHas(word_t Word, seqindex_t Entry) const
{
	const seqindex_t *List = m_SeedIndexes[Word];
	const arrsize_t Size = m_Sizes[Word];
	arrsize_t Lo = 0, Hi = Size;
	while (Lo < Hi)
	{
		const arrsize_t Mid = Lo + (Hi - Lo)/2;
		if (List[Mid] < Entry)
			Lo = Mid + 1;
		else
			Hi = Mid;
	}
	return Lo < Size && List[Lo] == Entry;
}

// Whether the lists can have been built from the sequences under one reading of the
// entries (forward: entry i is sequence i; both strands: entry 2i is sequence i and
// 2i + 1 its reverse complement). A listed sequence must be longer than w, since
// shorter ones have no words; and the window at position 0 is taken whatever the step,
// so a sequence longer than w whose first window (and, for both strands, the first
// window of its reverse complement) is valid must be listed under that word. On
// failure Why says what does not fit.
bool Windex::FitsSequences(bool BothStrands, std::string &Why) const
{
	const unsigned SeqCount = m_SeqDB->GetSeqCount();
	const unsigned w = m_WordLength;
	std::vector<byte> HasWords(SeqCount);
	for (unsigned i = 0; i < SeqCount; ++i)
		HasWords[i] = (m_SeqDB->GetSeqLength(i) > w);
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
		for (arrsize_t i = 0; i < m_Sizes[Word]; ++i)
		{
			const seqindex_t e = m_SeedIndexes[Word][i];
			const unsigned SeqIndex = BothStrands ? e/2 : e;
			if (SeqIndex >= SeqCount || HasWords[SeqIndex] == 0)
			{
				StrPrintf(Why, "word %s lists %u, a sequence without words", WordToStr(Word), e);
				return false;
			}
		}

	byte RCWindow[32];
	asserta(w <= sizeof(RCWindow));
	for (unsigned i = 0; i < SeqCount; ++i)
	{
		const unsigned L = m_SeqDB->GetSeqLength(i);
		if (L <= w)
			continue;
		const byte *Seq = m_SeqDB->GetSeq(i);
		const word_t Word = GetWordFromLetters(Seq);
		if (Word != UINT_MAX && !ListHas(Word, BothStrands ? 2*i : i))
		{
			StrPrintf(Why, "word %s of sequence %u is not listed", WordToStr(Word), i);
			return false;
		}
		if (!BothStrands)
			continue;
		RevComp(Seq + L - w, w, RCWindow);
		const word_t RCWord = GetWordFromLetters(RCWindow);
		if (RCWord != UINT_MAX && !ListHas(RCWord, 2*i + 1))
		{
			StrPrintf(Why, "word %s of the reverse complement of sequence %u is not listed",
			  WordToStr(RCWord), i);
			return false;
		}
	}
	return true;
}

void Windex::CheckFileEntries(const std::string &FileName)
{
	const char *Name = FileName.c_str();
	const unsigned SeqCount = m_SeqDB->GetSeqCount();
	const uint64_t Limit = 2*uint64_t(SeqCount);
	uint64_t MaxEntry = 0;
	bool Any = false;
	for (unsigned Word = 0; Word < m_WordCount; ++Word)
	{
		const seqindex_t *List = m_SeedIndexes[Word];
		const arrsize_t Size = m_Sizes[Word];
		for (arrsize_t i = 0; i < Size; ++i)
		{
			const seqindex_t e = List[i];
			if (e >= Limit)
				Die("Bad .wdb file %s: the list of word %u (%s) holds %u, beyond the %u "
				  "sequences of the file", Name, Word, WordToStr(Word), e, SeqCount);
			// Lists are written in increasing order, each sequence once.
			if (i > 0 && e <= List[i - 1])
				Die("Bad .wdb file %s: the list of word %u (%s) is not in increasing order "
				  "(%u after %u)", Name, Word, WordToStr(Word), e, List[i - 1]);
			if (e > MaxEntry)
				MaxEntry = e;
			Any = true;
		}
	}
	if (!Any)
	{
		m_BothStrands = false;
		return;
	}

	// Entries at or above the count number both strands (2i, 2i + 1). Below it the
	// forward reading is the natural one, unless only the other fits the sequences,
	// as when the last sequences of a both-strands file hold no word.
	std::string Why;
	bool Ok;
	if (MaxEntry >= SeqCount)
	{
		m_BothStrands = true;
		Ok = FitsSequences(true, Why);
	}
	else
	{
		m_BothStrands = false;
		Ok = FitsSequences(false, Why);
		std::string Why2;
		if (!Ok && FitsSequences(true, Why2))
		{
			m_BothStrands = true;
			Ok = true;
		}
	}
	if (!Ok)
		Die("Bad .wdb file %s: the lists do not match the sequences (%s)", Name, Why.c_str());
}

void MakeWDB()
{
	if (opt_makewdb.empty() || opt_output.empty())
		Die("Missing --makeindex or --output");
	if (!optset_trunclabels)
		opt_trunclabels = true;

	SeqDB *DB = new SeqDB;
	DB->FromFasta(opt_makewdb, false);
	if (DB->GetSeqCount() == 0)
	{
		delete DB;
		Die("No seqs found");
	}
	const bool IsNucleo = DB->GetIsNucleo();
	const unsigned WordLength = GetWordLength(IsNucleo);

	Windex Wx;
	Wx.Init(IsNucleo, WordLength);
	Wx.Build(DB, opt_dbstep, opt_rev);
	Wx.LogSizeHistogram();
	Wx.ToFile(opt_output);
	Wx.Free(false);
}

void WDBInfo()
{
	if (opt_wdbinfo.empty())
		Die("Missing --wdbinfo");
	FILE *f = OpenStdioFile(opt_wdbinfo);
	const int64_t FileSize = GetFileSize(f);
	const WdbHeader h = ReadHeader(f, opt_wdbinfo, FileSize);
	ProgressLog("Alphabet %s, word length %u\n", h.IsNucleo ? "nuc." : "a.a.", h.WordLength);
	CloseStdioFile(f);
}

void WDBStats()
{
	if (opt_wdbstats.empty())
		Die("Missing --wdbstats");
	Windex Wx;
	Wx.FromFile(opt_wdbstats);
	Wx.LogStats();
}
