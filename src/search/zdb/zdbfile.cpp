// The .zdb file (layout in zdb.h) and its three commands: --makezdb writes it split by
// split, --zdbinfo lists its header and split sizes, --zdb2fasta writes its sequences
// back as FASTA.
//
// The readers trust nothing in the file: every count and size is taken in 64 bits and
// checked against the bytes that are left (of the file, or of the split that holds
// it) before anything is allocated or read for it; each split must be exactly the sum
// of its parts, and nothing may follow the last split. Every posting must name a
// sequence of its split and a word position inside that sequence, so the searches can
// use the lists without testing them again.

#include "search/zdb/zdb.h"

#include <cstring>
#include <vector>

#include "runtime/lewords.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/seqsource.h"
#include "seq/sfasta.h"

namespace
{

// The one scratch buffer of MaskQueryData; grows only.
byte *g_MaskBuffer = nullptr;
unsigned g_MaskBufferBytes = 0;

// The alphabet and pattern strings, their zero included, are at most this long.
const uint32_t MAX_STRING_BYTES = 4096;

// The sequence block (seqdb.cpp): a 20-byte header of magic, count, letters, label
// bytes, magic; then offsets, labels, lengths and letters.
const uint32_t SEQDB_MAGIC1 = 0x005E0DB1;
const uint32_t SEQDB_MAGIC2 = 0x005E0DB2;
const uint64_t SEQ_BLOCK_HEADER_BYTES = 20;

// A split holds at most this many sequences: a posting has 21 bits for the index.
const uint64_t MAX_SPLIT_SEQS = uint64_t(ZDB_MAX_SEQ_INDEX) + 1;

const uint64_t DEFAULT_CHUNK_ENTRIES = 16777216;
const size_t DEFAULT_PIECE_BYTES = size_t(1) << 28;
uint64_t g_ChunkEntries = DEFAULT_CHUNK_ENTRIES;
size_t g_PieceBytes = DEFAULT_PIECE_BYTES;

inline const char *NameOf(const std::string &FileName)
{
	return FileName.empty() ? "(unnamed stream)" : FileName.c_str();
}

// The smallest split of a dictionary: header, sizes, two magics, an empty block.
uint64_t MinSplitBytes(uint64_t DictSize)
{
	return ZDB_SPLIT_HEADER_BYTES + 4*DictSize + 4 + 4 + SEQ_BLOCK_HEADER_BYTES;
}

// The letter count of an alphabet string as AlphaInfo::FromStr reads it, or 0 when
// FromStr would refuse it: "ACGTU", or comma-separated groups that hold each of the
// twenty amino-acid letters exactly once (either case). Empty groups are passed over,
// as FromStr does; a trailing comma, or no letter at all, is refused.
unsigned AlphaStrSize(const std::string &s)
{
	static const char AminoChars[] = "ACDEFGHIKLMNPQRSTVWY";
	if (s == "ACGTU")
		return 4;
	bool Seen[20] = {};
	unsigned Groups = 1;
	unsigned GroupSize = 0;
	for (char ch : s)
	{
		if (ch == ',')
		{
			if (GroupSize > 0)
			{
				++Groups;
				GroupSize = 0;
			}
			continue;
		}
		const char c = char(toupper(byte(ch)));
		const char *p = (c == 0) ? nullptr : strchr(AminoChars, c);
		if (p == nullptr)
			return 0;
		const unsigned Letter = unsigned(p - AminoChars);
		if (Seen[Letter])
			return 0;
		Seen[Letter] = true;
		++GroupSize;
	}
	if (GroupSize == 0)
		return 0;
	for (unsigned i = 0; i < 20; ++i)
		if (!Seen[i])
			return 0;
	return Groups;
}

// The file header and the two strings, checked; the stream is left just after them.
struct ZdbHeader
{
	unsigned SplitCount = 0;
	unsigned TotalSeqs = 0;
	std::string Alpha;
	std::string Pattern;
	unsigned PatternOnes = 0;
	uint64_t DictSize = 0;
	int64_t SplitsPos = 0;
};

std::string ReadZdbString(FILE *f, uint32_t Bytes, const char *What, const char *Name)
{
	std::vector<char> Buffer(Bytes);
	ReadStdioFile(f, Buffer.data(), Bytes);
	const void *Zero = memchr(Buffer.data(), 0, Bytes);
	if (Zero != &Buffer[Bytes - 1])
		Die("Bad .zdb file %s: the %s string does not end at its stated length of %u bytes",
		  Name, What, Bytes);
	return std::string(Buffer.data(), Bytes - 1);
}

// ForInfo: the messages of --zdbinfo, which does not tell old files apart.
ZdbHeader ReadZdbHeader(FILE *f, const std::string &FileName, int64_t FileSize, bool ForInfo)
{
	const char *Name = FileName.c_str();
	if (FileSize < int64_t(ZDB_FILE_HEADER_BYTES))
		Die("Truncated .zdb file %s: the header needs %u bytes, the file has %lld", Name,
		  ZDB_FILE_HEADER_BYTES, (long long) FileSize);
	byte Hdr[ZDB_FILE_HEADER_BYTES];
	ReadStdioFile(f, Hdr, ZDB_FILE_HEADER_BYTES);
	const uint32_t Magic1 = GetU32(Hdr);
	const uint32_t Magic2 = GetU32(Hdr + 4*23);
	if (!ForInfo && Magic1 == ZDB_MAGIC_OLD)
		Die("Old .zdb file, must rebuild: %s", Name);
	if (Magic1 != ZDB_MAGIC_FILE1 || Magic2 != ZDB_MAGIC_FILE2)
	{
		Log("Magics %x, %x, %x, %x\n", Magic1, ZDB_MAGIC_FILE1, Magic2, ZDB_MAGIC_FILE2);
		if (ForInfo)
			Die("Old or invalid .zdb file in %s", Name);
		Die("Invalid .zdb file in %s", Name);
	}

	ZdbHeader h;
	h.SplitCount = GetU32(Hdr + 4);
	h.TotalSeqs = GetU32(Hdr + 8);
	const uint32_t SeqBits = GetU32(Hdr + 12);
	const uint32_t PosBits = GetU32(Hdr + 16);
	if (SeqBits != ZDB_SEQ_INDEX_BITS || PosBits != ZDB_POS_BITS)
		Die("Bad .zdb file %s: postings of %u sequence-index bits and %u position bits, "
		  "must be %u and %u", Name, SeqBits, PosBits, ZDB_SEQ_INDEX_BITS, ZDB_POS_BITS);

	const uint32_t AlphaBytes = GetU32(Hdr + 20);
	const uint32_t PatternBytes = GetU32(Hdr + 24);
	if (AlphaBytes == 0 || AlphaBytes > MAX_STRING_BYTES)
		Die("Bad .zdb file %s: alphabet string of %u bytes, must be 1 to %u", Name, AlphaBytes,
		  MAX_STRING_BYTES);
	if (PatternBytes == 0 || PatternBytes > MAX_STRING_BYTES)
		Die("Bad .zdb file %s: pattern string of %u bytes, must be 1 to %u", Name, PatternBytes,
		  MAX_STRING_BYTES);
	const uint64_t Left = uint64_t(FileSize) - ZDB_FILE_HEADER_BYTES;
	const uint64_t StringBytes = uint64_t(AlphaBytes) + PatternBytes;
	if (StringBytes > Left)
		Die("Truncated .zdb file %s: the alphabet and pattern strings need %llu bytes, %llu left",
		  Name, ULL(StringBytes), ULL(Left));
	h.Alpha = ReadZdbString(f, AlphaBytes, "alphabet", Name);
	h.Pattern = ReadZdbString(f, PatternBytes, "pattern", Name);
	h.SplitsPos = int64_t(ZDB_FILE_HEADER_BYTES + StringBytes);

	if (h.Pattern.empty())
		Die("Empty pattern in %s", Name);
	for (char c : h.Pattern)
	{
		if (c == '1')
			++h.PatternOnes;
		else if (c != '0')
			Die("Invalid char '%s' in pattern in %s", EchoText(&c, 1).c_str(), Name);
	}
	const unsigned AlphaSize = AlphaStrSize(h.Alpha);
	if (AlphaSize == 0)
		Die("Bad .zdb file %s: invalid alphabet '%s'", Name, EchoText(h.Alpha).c_str());
	h.DictSize = 1;
	for (unsigned i = 0; i < h.PatternOnes; ++i)
	{
		h.DictSize *= AlphaSize;
		if (h.DictSize >= UINT_MAX)
			Die("Bad .zdb file %s: a pattern of %u ones over %u letters has too many words for "
			  "32-bit word codes", Name, h.PatternOnes, AlphaSize);
	}
	return h;
}

// The split size of a split header, checked against the smallest split and the bytes
// left in the file from the header's start.
void CheckSplitBytes(const char *Name, unsigned SplitIndex, uint64_t SplitBytes,
  uint64_t MinBytes, uint64_t Left)
{
	if (SplitBytes < MinBytes)
		Die("Bad .zdb file %s: split %u is %llu bytes, the smallest split is %llu", Name,
		  SplitIndex, ULL(SplitBytes), ULL(MinBytes));
	if (SplitBytes > Left)
		Die("Truncated .zdb file %s: split %u is %llu bytes, %llu left", Name, SplitIndex,
		  ULL(SplitBytes), ULL(Left));
}

// Every split carries a whole word table (several MB with the defaults), so a limit
// below the longest record would give a split per record. No record has more letters
// than the file has bytes: below that size the file is read once before the build.
void CheckMaxLetters(SFasta &SF, uint64_t MaxLetters)
{
	if (MaxLetters == 0 || MaxLetters >= SF.m_FileSize)
		return;
	const unsigned Longest = SF.GetLongestLength();
	if (Longest > MaxLetters)
		Die("Invalid --maxletters %llu, below the longest sequence of %s (%u letters); give at "
		  "least %u, or 0 for no limit", ULL(MaxLetters), SF.m_FileName.c_str(), Longest, Longest);
}

} // namespace

void SetZDBReadLimitsForTest(uint64_t ChunkEntries, size_t PieceBytes)
{
	g_ChunkEntries = (ChunkEntries == 0) ? DEFAULT_CHUNK_ENTRIES : ChunkEntries;
	g_PieceBytes = (PieceBytes == 0) ? DEFAULT_PIECE_BYTES : PieceBytes;
}

void MaskQueryData(SeqData &SD, unsigned Type)
{
	if (g_MaskBuffer == 0 || SD.L > g_MaskBufferBytes)
	{
		myfree(g_MaskBuffer);
		const uint64_t Bytes = uint64_t(SD.L) + 4096;
		asserta(Bytes < UINT_MAX);
		g_MaskBuffer = myalloc<byte>(size_t(Bytes), ALLOC_zdb);
		g_MaskBufferBytes = unsigned(Bytes);
	}
	MaskSeq(SD.Seq, SD.L, MaskType(Type), g_MaskBuffer);
	SD.Seq = g_MaskBuffer;
}

void MaskSeqData(SeqData &SD, unsigned MaskType) { MaskQueryData(SD, MaskType); }

void ZDB::SplitToFile(FILE *f)
{
	asserta(m_SeqDB != 0);
	const int64_t StartPos = GetStdioFilePos(f);
	byte Hdr[ZDB_SPLIT_HEADER_BYTES] = {};
	WriteStdioFile(f, Hdr, ZDB_SPLIT_HEADER_BYTES);

	WriteU32s(f, m_Sizes, m_DictSize);
	WriteU32(f, ZDB_MAGIC3);
	WriteLists(f);
	WriteU32(f, ZDB_MAGIC4);

	const int64_t SeqDBPos = GetStdioFilePos(f);
	m_SeqDB->ToFile(f);
	const int64_t EndPos = GetStdioFilePos(f);

	const uint64_t SplitBytes = uint64_t(EndPos - StartPos);
	PutU32(Hdr, ZDB_MAGIC_SPLIT1);
	PutU32(Hdr + 4, m_SplitIndex);
	PutU32(Hdr + 8, uint32_t(SplitBytes));
	PutU32(Hdr + 12, uint32_t(SplitBytes >> 32));
	PutU32(Hdr + 80, ZDB_MAGIC_SPLIT2);
	SetStdioFilePos(f, StartPos);
	WriteStdioFile(f, Hdr, ZDB_SPLIT_HEADER_BYTES);
	SetStdioFilePos(f, EndPos);

	Log("Split %u StartPos %u SeqDBPos %u EndPos %u\n", m_SplitIndex, uint32_t(StartPos),
	  uint32_t(SeqDBPos), uint32_t(EndPos));
}

void ZDB::WriteListsRef(FILE *f) const
{
	for (unsigned Word = 0; Word < m_DictSize; ++Word)
	{
		if (Word%1000 == 0 || Word + 1 == m_DictSize)
			ProgressStep(Word, m_DictSize, "Rows");
		if (m_Sizes[Word] > 0)
			WriteU32s(f, m_Lists[Word], m_Sizes[Word]);
	}
}

void ZDB::WriteLists(FILE *f) const
{
	if (m_BlockOnly)
	{
		// The steps of the loop below.
		for (unsigned Word = 0; Word < m_DictSize; Word += 1000)
			ProgressStep(Word, m_DictSize, "Rows");
		if (m_DictSize > 0 && (m_DictSize - 1)%1000 != 0)
			ProgressStep(m_DictSize - 1, m_DictSize, "Rows");
		WriteU32s(f, m_BuildBlock, size_t(m_BuildBlockEntries));
		return;
	}
	// The lists of BuildIndex lie back to back in word order: one run, one write.
	const uint32_t *Run = nullptr;
	size_t RunSize = 0;
	for (unsigned Word = 0; Word < m_DictSize; ++Word)
	{
		if (Word%1000 == 0 || Word + 1 == m_DictSize)
			ProgressStep(Word, m_DictSize, "Rows");
		const unsigned Size = m_Sizes[Word];
		if (Size == 0)
			continue;
		const uint32_t *List = m_Lists[Word];
		if (Run != nullptr && Run + RunSize == List)
		{
			RunSize += Size;
			continue;
		}
		if (RunSize > 0)
			WriteU32s(f, Run, RunSize);
		Run = List;
		RunSize = Size;
	}
	if (RunSize > 0)
		WriteU32s(f, Run, RunSize);
}

void ZDB::SplitFromFile(FILE *f, unsigned SplitIndex)
{
	asserta(m_Sizes != 0 && m_Lists != 0);
	const char *Name = NameOf(m_FileName);
	const int64_t StartPos = GetStdioFilePos(f);
	const int64_t FileSize = GetFileSize(f);
	const uint64_t Left = (FileSize > StartPos) ? uint64_t(FileSize - StartPos) : 0;
	if (Left < ZDB_SPLIT_HEADER_BYTES)
		Die("Truncated .zdb file %s: the header of split %u needs %u bytes, %llu left", Name,
		  SplitIndex, ZDB_SPLIT_HEADER_BYTES, ULL(Left));

	byte Hdr[ZDB_SPLIT_HEADER_BYTES];
	ReadStdioFile(f, Hdr, ZDB_SPLIT_HEADER_BYTES);
	const uint32_t Magic1 = GetU32(Hdr);
	const uint32_t Magic2 = GetU32(Hdr + 80);
	if (Magic1 != ZDB_MAGIC_SPLIT1 || Magic2 != ZDB_MAGIC_SPLIT2)
	{
		Log("Magic1 %x %x, Magic2 %x %x\n", Magic1, ZDB_MAGIC_SPLIT1, Magic2, ZDB_MAGIC_SPLIT2);
		Die("Bad .zdb file, old or invalid format in %s", Name);
	}
	const uint32_t HdrSplitIndex = GetU32(Hdr + 4);
	if (HdrSplitIndex != SplitIndex)
		Die("Bad .zdb file %s: split %u holds split index %u in its header", Name, SplitIndex,
		  HdrSplitIndex);
	m_SplitIndex = SplitIndex;
	const uint64_t SplitBytes = uint64_t(GetU32(Hdr + 8)) | (uint64_t(GetU32(Hdr + 12)) << 32);
	const uint64_t DictSize = m_DictSize;
	CheckSplitBytes(Name, SplitIndex, SplitBytes, MinSplitBytes(DictSize), Left);

	ReadU32s(f, m_Sizes, DictSize, g_PieceBytes);
	const uint32_t Magic3 = ReadU32(f);
	if (Magic3 != ZDB_MAGIC3)
		Die(".zdb magic3 %08x should be %08x in %s", Magic3, ZDB_MAGIC3, Name);

	uint64_t EntryCount = 0;
	for (size_t Word = 0; Word < DictSize; ++Word)
		EntryCount += m_Sizes[Word];
	const uint64_t ListsEnd = ZDB_SPLIT_HEADER_BYTES + 4*DictSize + 4 + 4*EntryCount + 4;
	if (ListsEnd + SEQ_BLOCK_HEADER_BYTES > SplitBytes)
		Die("Bad .zdb file %s: the lists of split %u hold %llu entries, more than its %llu bytes "
		  "can hold", Name, SplitIndex, ULL(EntryCount), ULL(SplitBytes));

	// Chunks: words in order, a chunk closed before the list that would take it past
	// g_ChunkEntries, so only a list larger than that alone makes a larger chunk.
	struct Chunk
	{
		size_t FirstWord;
		size_t EndWord;
		uint64_t Entries;
	};
	std::vector<Chunk> Chunks;
	for (size_t Word = 0; Word < DictSize; ++Word)
	{
		const uint64_t Size = m_Sizes[Word];
		if (Size == 0)
			continue;
		if (Chunks.empty() || Chunks.back().Entries + Size > g_ChunkEntries)
			Chunks.push_back(Chunk { Word, Word, 0 });
		Chunks.back().EndWord = Word + 1;
		Chunks.back().Entries += Size;
	}
	m_ChunkCount = 0;
	m_Chunks = Chunks.empty() ? nullptr : myalloc<uint32_t *>(Chunks.size(), ALLOC_zdbio);
	for (const Chunk &c : Chunks)
	{
		uint32_t *Block = myalloc<uint32_t>(size_t(c.Entries), ALLOC_zdbio);
		m_Chunks[m_ChunkCount++] = Block;
		ReadU32s(f, Block, size_t(c.Entries), g_PieceBytes);
		size_t Offset = 0;
		for (size_t Word = c.FirstWord; Word < c.EndWord; ++Word)
		{
			if (m_Sizes[Word] == 0)
				continue;
			m_Lists[Word] = Block + Offset;
			Offset += m_Sizes[Word];
		}
	}

	const uint32_t Magic4 = ReadU32(f);
	if (Magic4 != ZDB_MAGIC4)
		Die(".zdb magic4 %08x should be %08x in %s", Magic4, ZDB_MAGIC4, Name);

	// The block's own sizes must end it exactly at the split's end. A block with
	// wrong magics is left to SeqDB::FromFile, which names them.
	const int64_t BlockPos = GetStdioFilePos(f);
	byte BlockHdr[SEQ_BLOCK_HEADER_BYTES];
	ReadStdioFile(f, BlockHdr, unsigned(SEQ_BLOCK_HEADER_BYTES));
	SetStdioFilePos(f, BlockPos);
	if (GetU32(BlockHdr) == SEQDB_MAGIC1 && GetU32(BlockHdr + 16) == SEQDB_MAGIC2)
	{
		const uint64_t SeqCount = GetU32(BlockHdr + 4);
		const uint64_t BlockBytes = SEQ_BLOCK_HEADER_BYTES + 8*SeqCount + GetU32(BlockHdr + 8) +
		  GetU32(BlockHdr + 12);
		if (ListsEnd + BlockBytes != SplitBytes)
			Die("Bad .zdb file %s: split %u is %llu bytes, the sum of its parts is %llu", Name,
			  SplitIndex, ULL(SplitBytes), ULL(ListsEnd + BlockBytes));
		if (SeqCount > MAX_SPLIT_SEQS)
			Die("Bad .zdb file %s: split %u holds %llu sequences, at most %llu fit in a split",
			  Name, SplitIndex, ULL(SeqCount), ULL(MAX_SPLIT_SEQS));
	}
	m_SeqDB = new SeqDB;
	asserta(m_SeqDB != 0);
	m_SeqDB->FromFile(f, m_FileName);
	const int64_t EndPos = GetStdioFilePos(f);
	if (uint64_t(EndPos - StartPos) != SplitBytes)
		Die("Bad .zdb file %s: split %u is %llu bytes, the sum of its parts is %llu", Name,
		  SplitIndex, ULL(SplitBytes), ULL(EndPos - StartPos));
	m_WordScores = nullptr;
	m_SeqCount = m_SeqDB->GetSeqCount();

	// Postings: a sequence of the split, a word inside it, sequences in order, and
	// within one sequence shorter than 2048 + the pattern (whose positions are stored
	// whole) strictly increasing positions.
	const unsigned *Lengths = m_SeqDB->m_SeqLengths;
	for (size_t Word = 0; Word < DictSize; ++Word)
	{
		const uint32_t *List = m_Lists[Word];
		const unsigned Size = m_Sizes[Word];
		for (unsigned i = 0; i < Size; ++i)
		{
			const unsigned SeqIndex = ZDBPostingSeq(List[i]);
			const unsigned Pos = ZDBPostingPos(List[i]);
			if (SeqIndex >= m_SeqCount)
				Die("Bad .zdb file %s: the list of word %u in split %u holds sequence %u, the split "
				  "has %u sequences", Name, unsigned(Word), SplitIndex, SeqIndex, m_SeqCount);
			const unsigned L = Lengths[SeqIndex];
			if (uint64_t(Pos) + m_PatternLength > L)
				Die("Bad .zdb file %s: the list of word %u in split %u holds position %u of "
				  "sequence %u, which has %u letters", Name, unsigned(Word), SplitIndex, Pos,
				  SeqIndex, L);
			if (i == 0)
				continue;
			const unsigned PrevSeqIndex = ZDBPostingSeq(List[i - 1]);
			const bool Whole = (uint64_t(L) <= uint64_t(ZDB_POS_MASK) + m_PatternLength);
			if (SeqIndex < PrevSeqIndex ||
			  (SeqIndex == PrevSeqIndex && Whole && Pos <= ZDBPostingPos(List[i - 1])))
				Die("Bad .zdb file %s: the list of word %u in split %u is out of order at entry %u",
				  Name, unsigned(Word), SplitIndex, i);
		}
	}
}

void ZDB::FromFile(const std::string &FileName)
{
	const char *Name = FileName.c_str();
	FILE *f = OpenStdioFile(FileName);
	const int64_t FileSize = GetFileSize(f);
	const ZdbHeader h = ReadZdbHeader(f, FileName, FileSize, false);
	if (h.SplitCount == 0)
		Die("Empty .zdb file %s, no splits", Name);
	// Each split is at least the smallest one, so no split object is made for a split
	// that cannot be in the file.
	const uint64_t Left = uint64_t(FileSize - h.SplitsPos);
	const uint64_t MinBytes = uint64_t(h.SplitCount)*MinSplitBytes(h.DictSize);
	if (MinBytes > Left)
		Die("Truncated .zdb file %s: %u splits need at least %llu bytes, %llu left", Name,
		  h.SplitCount, ULL(MinBytes), ULL(Left));

	m_FileName = FileName;
	Init(h.Pattern, h.Alpha, true);
	m_SplitIndex = 0;
	m_NextSplit = nullptr;
	m_FirstSeqIndex = 0;
	Progress("Reading index");
	SplitFromFile(f, 0);

	uint64_t SeqTotal = m_SeqCount;
	ZDB *Last = this;
	for (unsigned i = 1; i < h.SplitCount; ++i)
	{
		ZDB *Split = new ZDB;
		Split->m_FileName = FileName;
		Split->Init(h.Pattern, h.Alpha, true);
		Progress("\rReading index %u/%u", i + 1, h.SplitCount);
		Split->SplitFromFile(f, i);
		Split->m_SplitIndex = i;
		Last->m_NextSplit = Split;
		Last = Split;
		// The header's 32-bit total bounds every first index.
		if (SeqTotal > h.TotalSeqs)
			Die("Bad .zdb file %s: the header says %u sequences, the splits hold at least %llu",
			  Name, h.TotalSeqs, ULL(SeqTotal));
		Split->m_FirstSeqIndex = unsigned(SeqTotal);
		SeqTotal += Split->m_SeqCount;
	}
	if (SeqTotal != h.TotalSeqs)
		Die("Bad .zdb file %s: the header says %u sequences, the splits hold %llu", Name,
		  h.TotalSeqs, ULL(SeqTotal));
	Progress("\n");
	const int64_t EndPos = GetStdioFilePos(f);
	if (EndPos != FileSize)
		Die("Bad .zdb file %s: %lld bytes after the last split", Name,
		  (long long) (FileSize - EndPos));
	CloseStdioFile(f);

	SetWordScores();
}

void ZDB::SplitToFasta(FILE *f) const
{
	asserta(m_SeqDB != 0);
	m_SeqDB->ToFasta(f);
}

void ZDB::ToFasta(const std::string &FileName) const
{
	asserta(m_SplitIndex == 0);
	FILE *f = CreateStdioFile(FileName);
	for (const ZDB *Split = this; Split != 0; Split = Split->m_NextSplit)
		Split->SplitToFasta(f);
	CloseStdioFile(f);
}

bool ZDBSplitIsFull(const ZDBSplitLimits &Limits, unsigned SeqCount, uint64_t Letters,
  uint64_t LabelBytes, unsigned L, uint64_t LabelBytesOfRecord)
{
	if (SeqCount == 0)
		return false;
	if (SeqCount >= Limits.MaxSeqs)
		return true;
	if (Limits.MaxLetters > 0 && Letters + L > Limits.MaxLetters)
		return true;
	if (Letters + L > Limits.MaxBlockBytes)
		return true;
	if (LabelBytes + LabelBytesOfRecord > Limits.MaxBlockBytes)
		return true;
	return false;
}

// Words is the number of words of the sequences, summed over the splits.
static void WarnBigWordTable(const std::string &Out, const std::string &Pattern,
  const std::string &Alpha, const ZDB &Z, unsigned SplitCount, uint64_t Words)
{
	const uint64_t Slots = uint64_t(SplitCount)*Z.m_DictSize;
	if (Slots < ZDB_BIG_TABLE_SLOTS || Slots <= ZDB_SLOTS_PER_WORD*Words)
		return;
	const std::string Bytes = MemBytesToStr(4.0*double(Slots));
	Warning("%s has a table of %llu word slots (%s) for only %llu words of its sequences:"
	  " --alpha %s (%u letter groups) and --pattern %s (%u letter positions) make %u"
	  " distinct words, each split stores a slot for every one, and every search loads them"
	  " all; fewer letter groups in --alpha or fewer '1's in --pattern make a smaller and"
	  " faster index (the defaults make 1,000,000 words)", Out.c_str(), ULL(Slots),
	  Bytes.c_str(), ULL(Words), Alpha.c_str(), Z.m_AlphaSize, Pattern.c_str(),
	  Z.m_PatternOnes, Z.m_DictSize);
}

void MakeZDBFile(const std::string &In, const std::string &Out, const std::string &Pattern,
  const std::string &Alpha, const ZDBSplitLimits &Limits)
{
	// The reader refuses longer strings; an alphabet that Init takes is short.
	if (Pattern.size() + 1 > MAX_STRING_BYTES)
		Die("Pattern too long (%u characters, at most %u)", unsigned(Pattern.size()),
		  MAX_STRING_BYTES - 1);

	SFasta SF;
	SF.Open(In);
	// The pattern, the alphabet and the split size are checked before the output exists.
	ZDB Z;
	Z.Init(Pattern, Alpha, false);
	Z.m_SplitIndex = 0;
	asserta(Alpha.size() + 1 <= MAX_STRING_BYTES);
	// With no letter position every place of every sequence is the one word, and each
	// query word scans the whole database.
	if (Z.m_PatternOnes == 0)
		Die("Invalid --pattern %s, it has no '1' (a word needs at least one letter position)",
		  Pattern.c_str());
	// The index is still valid, and a small test set may want one; but every posting
	// list then holds a large share of all places, and a search walks the list of every
	// query word.
	if (Z.m_DictSize < ZDB_FEW_WORDS)
	{
		std::string Share = "every place";
		if (Z.m_DictSize > 1)
			StrPrintf(Share, "about 1 in %u places", Z.m_DictSize);
		Warning("--alpha %s (%u letter groups) and --pattern %s (%u letter positions) make only"
		  " %u distinct words: a search of this index looks at %s of the database for every"
		  " query word, and will be very slow (the defaults make 1,000,000 words)",
		  Alpha.c_str(), Z.m_AlphaSize, Pattern.c_str(), Z.m_PatternOnes, Z.m_DictSize,
		  Share.c_str());
	}
	CheckMaxLetters(SF, Limits.MaxLetters);

	FILE *f = CreateStdioFile(Out);
	// Zeros until the end: a file left by an interrupted run has no magics.
	byte Hdr[ZDB_FILE_HEADER_BYTES] = {};
	WriteStdioFile(f, Hdr, ZDB_FILE_HEADER_BYTES);
	const uint32_t AlphaBytes = uint32_t(Alpha.size() + 1);
	const uint32_t PatternBytes = uint32_t(Pattern.size() + 1);
	WriteStdioFile(f, Alpha.c_str(), AlphaBytes);
	WriteStdioFile(f, Pattern.c_str(), PatternBytes);

	SeqDB DB;
	unsigned SplitCount = 0;
	uint64_t TotalSeqs = 0;
	uint64_t Letters = 0;
	uint64_t LabelBytes = 0;
	uint64_t Words = 0;
	// The last split's lists are given back by FreeAll: clearing the tables for a
	// next split would only cost time.
	auto CloseSplit = [&](double Pct, bool Last)
	  {
		Z.BuildIndexForFile(DB);
		Words += Z.m_BuildBlockEntries;
		Z.m_SplitIndex = SplitCount;
		Z.SplitToFile(f);
		++SplitCount;
		Progress("%5.1f%% completed, split %u (%s seqs)\n", Pct, SplitCount,
		  IntToStr(DB.GetSeqCount()));
		if (!Last)
			Z.FreeLists();
		DB.Clear();
		Letters = 0;
		LabelBytes = 0;
	  };

	Progress("Reading input\n");
	for (;;)
	{
		const byte *Seq = SF.GetNextSeq();
		if (Seq == nullptr)
			break;
		const unsigned L = SF.GetSeqLength();
		const char *Label = SF.GetLabel();
		const uint64_t LabelBytesOfRecord = strlen(Label) + 1;
		if (ZDBSplitIsFull(Limits, DB.GetSeqCount(), Letters, LabelBytes, L, LabelBytesOfRecord))
		{
			CloseSplit(SF.GetPctDoneX10()/10.0, false);
			Progress("Reading input\n");
		}
		if (TotalSeqs == UINT_MAX)
			Die("Too many sequences for a .zdb file (more than %u)", UINT_MAX);
		DB.AddSeq(Label, Seq, L);
		Letters += L;
		LabelBytes += LabelBytesOfRecord;
		++TotalSeqs;
	}
	if (DB.GetSeqCount() > 0)
		CloseSplit(100.0, true);

	PutU32(Hdr, ZDB_MAGIC_FILE1);
	PutU32(Hdr + 4, SplitCount);
	PutU32(Hdr + 8, uint32_t(TotalSeqs));
	PutU32(Hdr + 12, ZDB_SEQ_INDEX_BITS);
	PutU32(Hdr + 16, ZDB_POS_BITS);
	PutU32(Hdr + 20, AlphaBytes);
	PutU32(Hdr + 24, PatternBytes);
	PutU32(Hdr + 4*23, ZDB_MAGIC_FILE2);
	SetStdioFilePos(f, 0);
	WriteStdioFile(f, Hdr, ZDB_FILE_HEADER_BYTES);
	CloseStdioFile(f);
	WarnBigWordTable(Out, Pattern, Alpha, Z, SplitCount, Words);
	SF.Clear();
	Z.FreeAll();

	Progress("Total %u splits, %s seqs\n", SplitCount, IntToStr(TotalSeqs));
}

void MakeZDB()
{
	if (opt_makezdb.empty() || opt_output.empty())
		Die("Missing --makezdb or --output");
	if (!optset_trunclabels)
		opt_trunclabels = true;
	const std::string Pattern = optset_pattern ? opt_pattern : std::string(ZDB_DEFAULT_PATTERN);
	const std::string Alpha = optset_alpha ? opt_alpha : std::string(ZDB_DEFAULT_ALPHA);
	ZDBSplitLimits Limits;
	Limits.MaxLetters = uint64_t(opt_maxletters);
	MakeZDBFile(opt_makezdb, opt_output, Pattern, Alpha, Limits);
}

void ZDBInfo()
{
	if (opt_zdbinfo.empty())
		Die("Missing input filename");
	const char *Name = opt_zdbinfo.c_str();
	FILE *f = OpenStdioFile(opt_zdbinfo);
	const int64_t FileSize = GetFileSize(f);
	const ZdbHeader h = ReadZdbHeader(f, opt_zdbinfo, FileSize, true);

	ProgressLog("         Splits  %u\n", h.SplitCount);
	ProgressLog("  SeqIndex bits  %u\n", ZDB_SEQ_INDEX_BITS);
	ProgressLog("       Pos bits  %u\n", ZDB_POS_BITS);
	ProgressLog("          Alpha  %s\n", h.Alpha.c_str());
	ProgressLog("        Pattern  %s (%u, %u)\n", h.Pattern.c_str(), h.PatternOnes,
	  unsigned(h.Pattern.size()));

	const uint64_t MinBytes = MinSplitBytes(h.DictSize);
	int64_t Pos = h.SplitsPos;
	for (unsigned i = 0; i < h.SplitCount; ++i)
	{
		const uint64_t Left = uint64_t(FileSize - Pos);
		if (Left < ZDB_SPLIT_HEADER_BYTES)
			Die("Truncated .zdb file %s: the header of split %u needs %u bytes, %llu left", Name, i,
			  ZDB_SPLIT_HEADER_BYTES, ULL(Left));
		byte Hdr[ZDB_SPLIT_HEADER_BYTES];
		ReadStdioFile(f, Pos, Hdr, ZDB_SPLIT_HEADER_BYTES);
		const uint32_t Magic1 = GetU32(Hdr);
		const uint32_t Magic2 = GetU32(Hdr + 80);
		if (Magic1 != ZDB_MAGIC_SPLIT1 || Magic2 != ZDB_MAGIC_SPLIT2)
		{
			Log("Magics %x, %x, %x, %x\n", Magic1, ZDB_MAGIC_SPLIT1, Magic2, ZDB_MAGIC_SPLIT2);
			Die("Invalid.zdb file (split magic) in %s", Name);
		}
		const uint64_t SplitBytes = uint64_t(GetU32(Hdr + 8)) | (uint64_t(GetU32(Hdr + 12)) << 32);
		CheckSplitBytes(Name, i, SplitBytes, MinBytes, Left);
		ProgressLog("          Split  %u, %s bytes\n", i + 1, FloatToStr(double(SplitBytes)));
		Pos += int64_t(SplitBytes);
	}
	if (Pos != FileSize)
		Die("Bad .zdb file %s: %lld bytes after the last split", Name,
		  (long long) (FileSize - Pos));
	CloseStdioFile(f);
}

void ZDB2Fasta()
{
	if (opt_zdb2fasta.empty() || opt_output.empty())
		Die("Missing --zdb2fasta or --output");
	ZDB Z;
	Z.FromFile(opt_zdb2fasta);
	Z.ToFasta(opt_output);
	Z.FreeAll();
}
