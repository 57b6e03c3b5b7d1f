#include "seq/seqdb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/lewords.h"
#include "runtime/myutils.h"
#include "seq/seqinfo.h"
#include "seq/seqsource.h"
#include "seq/sfasta.h"

namespace
{

const uint32_t SEQDB_MAGIC1 = 0x005E0DB1;
const uint32_t SEQDB_MAGIC2 = 0x005E0DB2;
const unsigned HEADER_BYTES = 20;

// The arrays grow in whole steps of this many entries.
const uint64_t ALLOC_STEP = 0x100000;

// Largest byte count of the offsets array and of the label area the block writer
// accepts: 32-bit sizes with room to spare below 2^32.
const uint64_t MAX_BLOCK_PART_BYTES = 4294966271ull;

// Letters are written through a buffer of this size; a longer sequence goes directly.
const size_t LETTER_BUFFER_BYTES = 16777216;
const size_t LETTER_BUFFER_MAX_FILL = LETTER_BUFFER_BYTES - 1;

const unsigned FASTA_LINE_LETTERS = 80;

// Blocks for the letters and labels of added sequences: the first is small, so that
// a set of a few sequences stays small, and each next one twice the last, up to the
// largest size; a longer sequence gets a block of its own size. Blocks from the huge
// size up are mapped in huge pages: a large set is written once as it loads, and
// page faults then cost a 512th as many.
const size_t FIRST_BLOCK_BYTES = 65536;
const size_t MAX_BLOCK_BYTES = 16777216;
const size_t HUGE_BLOCK_BYTES = 2097152;
// A reserve no larger than this: a file of mostly filtered records need not map its
// whole size at once.
const uint64_t MAX_RESERVE_BYTES = uint64_t(1) << 30;


} // namespace

void SeqDB::Free(bool CtorOnly)
{
	if (!CtorOnly)
	{
		if (m_LabelBuffer != nullptr)
			myfree(m_LabelBuffer);
		if (m_SeqBuffer != nullptr)
			myfree(m_SeqBuffer);
		for (byte *Block : m_Blocks)
			myfree(Block);
		myfree(m_Labels);
		myfree(m_Seqs);
		myfree(m_SeqLengths);
	}
	m_Name.clear();
	m_Labels = nullptr;
	m_Seqs = nullptr;
	m_SeqLengths = nullptr;
	m_SeqCount = 0;
	m_MaxSeqCount = 0;
	m_LabelBuffer = nullptr;
	m_SeqBuffer = nullptr;
	m_Blocks.clear();
	m_BlockPos = nullptr;
	m_BlockLeft = 0;
	m_Aligned = false;
	m_IsNucleo = false;
	m_IsNucleoSet = false;
	m_RevCompOf.clear();
}

void SeqDB::Init(bool IsNucleo)
{
	Free(false);
	m_IsNucleo = IsNucleo;
	m_IsNucleoSet = true;
}

void SeqDB::Alloc(unsigned N)
{
	if (N < m_MaxSeqCount)
		return;
	// The new capacity is always above N, and a whole number of steps.
	uint64_t NewMax = uint64_t(m_MaxSeqCount) + ALLOC_STEP;
	if (N >= NewMax)
		NewMax = (uint64_t(N) & ~(ALLOC_STEP - 1)) + ALLOC_STEP;
	// Index UINT_MAX means "no sequence", so a set holds fewer than that many.
	if (NewMax > UINT_MAX)
		NewMax = UINT_MAX;
	if (NewMax <= N)
		Die("SeqDB::Alloc, too many sequences (%u)", N);

	char **NewLabels = myalloc<char *>(NewMax, ALLOC_seqdb);
	byte **NewSeqs = myalloc<byte *>(NewMax, ALLOC_seqdb);
	unsigned *NewLengths = myalloc<unsigned>(NewMax, ALLOC_seqdb);
	if (m_SeqCount > 0)
	{
		memcpy(NewLabels, m_Labels, m_SeqCount*sizeof(char *));
		memcpy(NewSeqs, m_Seqs, m_SeqCount*sizeof(byte *));
		memcpy(NewLengths, m_SeqLengths, m_SeqCount*sizeof(unsigned));
	}
	myfree(m_Labels);
	myfree(m_Seqs);
	myfree(m_SeqLengths);
	m_Labels = NewLabels;
	m_Seqs = NewSeqs;
	m_SeqLengths = NewLengths;
	m_MaxSeqCount = unsigned(NewMax);
}

byte *SeqDB::Carve(size_t Bytes)
{
	if (Bytes > m_BlockLeft)
	{
		size_t BlockBytes = FIRST_BLOCK_BYTES;
		for (size_t i = 0; i < m_Blocks.size() && BlockBytes < MAX_BLOCK_BYTES; ++i)
			BlockBytes *= 2;
		if (BlockBytes < Bytes)
			BlockBytes = Bytes;
		byte *Block = (BlockBytes >= HUGE_BLOCK_BYTES) ? myallocHuge<byte>(BlockBytes, ALLOC_seqdb) :
		  myalloc<byte>(BlockBytes, ALLOC_seqdb);
		m_Blocks.push_back(Block);
		m_BlockPos = Block;
		m_BlockLeft = BlockBytes;
	}
	byte *p = m_BlockPos;
	m_BlockPos += Bytes;
	m_BlockLeft -= Bytes;
	return p;
}

void SeqDB::CheckWritable() const
{
	if (m_LabelBuffer != nullptr || m_SeqBuffer != nullptr)
		Die("SeqDB::AddSeq, read-only");
}

// The next sequence, with label and letters already in the set's own blocks (Seq null
// for letters made when first read).
unsigned SeqDB::AddEntry(char *Label, byte *Seq, unsigned L)
{
	if (m_SeqCount >= m_MaxSeqCount)
	{
		uint64_t Want = uint64_t(1.5*double(m_MaxSeqCount)) + 1024;
		Alloc(Want > UINT_MAX ? UINT_MAX : unsigned(Want));
	}
	const unsigned Index = m_SeqCount;
	m_Labels[Index] = Label;
	m_Seqs[Index] = Seq;
	m_SeqLengths[Index] = L;
	if (Index == 0)
		m_Aligned = true;
	else if (L != m_SeqLengths[0])
		m_Aligned = false;
	++m_SeqCount;
	return Index;
}

void SeqDB::Reserve(uint64_t Bytes)
{
	CheckWritable();
	if (Bytes > MAX_RESERVE_BYTES)
		Bytes = MAX_RESERVE_BYTES;
	if (Bytes <= m_BlockLeft)
		return;
	byte *Block = (Bytes >= HUGE_BLOCK_BYTES) ? myallocHuge<byte>(size_t(Bytes), ALLOC_seqdb) :
	  myalloc<byte>(size_t(Bytes), ALLOC_seqdb);
	m_Blocks.push_back(Block);
	m_BlockPos = Block;
	m_BlockLeft = size_t(Bytes);
}

// Makes room for one more sequence of L letters with a copy of its label; the caller
// fills SeqCopy.
unsigned SeqDB::AddCopy(const char *Label, unsigned L, byte *&SeqCopy)
{
	CheckWritable();
	const size_t LabelBytes = strlen(Label) + 1;
	char *LabelCopy = (char *) Carve(LabelBytes);
	memcpy(LabelCopy, Label, LabelBytes);
	SeqCopy = Carve(L);
	return AddEntry(LabelCopy, SeqCopy, L);
}

unsigned SeqDB::AddSeq(const char *Label, const byte *Seq, unsigned L)
{
	byte *SeqCopy = nullptr;
	const unsigned Index = AddCopy(Label, L, SeqCopy);
	if (L > 0)
		memcpy(SeqCopy, Seq, L);
	return Index;
}

unsigned SeqDB::AddRevCompSeq(const char *Label, const byte *Seq, unsigned L)
{
	byte *SeqCopy = nullptr;
	const unsigned Index = AddCopy(Label, L, SeqCopy);
	RevComp(Seq, L, SeqCopy);
	return Index;
}

unsigned SeqDB::AddRevCompOf(unsigned FwdIndex)
{
	CheckWritable();
	asserta(FwdIndex < m_SeqCount);
	const unsigned L = m_SeqLengths[FwdIndex];
	// A source that is itself still to be made is made now, so that no letters are
	// ever made from letters not made yet.
	const byte *Fwd = GetSeq(FwdIndex);
	// No letters: nothing to make, and the pointer is never read.
	const unsigned Index = AddEntry(m_Labels[FwdIndex], (L == 0) ? (byte *) Fwd : nullptr, L);
	if (L > 0)
	{
		if (m_RevCompOf.size() <= Index)
			m_RevCompOf.resize(size_t(Index) + 1, UINT_MAX);
		m_RevCompOf[Index] = FwdIndex;
	}
	return Index;
}

const byte *SeqDB::MakeRevComp(unsigned SeqIndex) const
{
	std::lock_guard<std::mutex> Lock(m_MakeLock);
	// Another thread may have made it since the caller looked.
	byte *Seq = __atomic_load_n(&m_Seqs[SeqIndex], __ATOMIC_ACQUIRE);
	if (Seq != nullptr)
		return Seq;
	asserta(SeqIndex < m_RevCompOf.size());
	const unsigned FwdIndex = m_RevCompOf[SeqIndex];
	asserta(FwdIndex < m_SeqCount);
	const unsigned L = m_SeqLengths[SeqIndex];
	// Carving changes only where the next letters go, never letters already given
	// out: a const read may take room for the letters it makes.
	Seq = const_cast<SeqDB *>(this)->Carve(L);
	RevComp(m_Seqs[FwdIndex], L, Seq);
	__atomic_store_n(&m_Seqs[SeqIndex], Seq, __ATOMIC_RELEASE);
	return Seq;
}

void SeqDB::MakeAllRevComps()
{
	for (unsigned i = 0; i < m_SeqCount; ++i)
		(void) GetSeq(i);
}

void SeqDB::FromFasta(const std::string &FileName, bool AllowGaps)
{
	Free(false);
	m_Name = FileName;
	SFasta SF;
	SF.Open(FileName);
	SF.m_AllowGaps = AllowGaps;
	ProgressStep(0, 1000, "Reading %s", FileName.c_str());
	for (;;)
	{
		const byte *Seq = SF.GetNextSeq();
		if (Seq == nullptr)
			break;
		AddSeq(SF.GetLabel(), Seq, SF.GetSeqLength());
		ProgressStep(SF.GetPctDoneX10(), 1000, "Reading %s", FileName.c_str());
	}
	ProgressStep(999, 1000, "Reading %s", FileName.c_str());
	Progress("%s sequences\n", IntToStr(m_SeqCount));
	SF.Clear();
}

unsigned SeqDB::GetSeqLength(unsigned SeqIndex) const
{
	asserta(SeqIndex < m_SeqCount);
	return m_SeqLengths[SeqIndex];
}

const byte *SeqDB::GetSeq(unsigned SeqIndex) const
{
	asserta(SeqIndex < m_SeqCount);
	const byte *Seq = __atomic_load_n(&m_Seqs[SeqIndex], __ATOMIC_ACQUIRE);
	if (Seq == nullptr)
		Seq = MakeRevComp(SeqIndex);
	return Seq;
}

void SeqDB::PrefetchSeq(unsigned SeqIndex) const
{
	asserta(SeqIndex < m_SeqCount);
	const byte *Seq = __atomic_load_n(&m_Seqs[SeqIndex], __ATOMIC_ACQUIRE);
	if (Seq == nullptr)
		return;
	// A few kilobytes: a gene whole, the start of anything longer.
	const size_t Bytes = std::min<size_t>(m_SeqLengths[SeqIndex], 4096);
	for (size_t i = 0; i < Bytes; i += 64)
		__builtin_prefetch(Seq + i);
}

const char *SeqDB::GetLabel(unsigned SeqIndex) const
{
	asserta(SeqIndex < m_SeqCount);
	return m_Labels[SeqIndex];
}

unsigned SeqDB::GetColCount() const
{
	if (m_SeqCount == 0)
		Die("SeqDB::GetColCount, empty");
	if (!m_Aligned)
		Die("SeqDB::GetColCount, not aligned");
	return m_SeqLengths[0];
}

unsigned SeqDB::GetMaxSeqLength() const
{
	unsigned MaxL = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
		if (m_SeqLengths[i] > MaxL)
			MaxL = m_SeqLengths[i];
	return MaxL;
}

unsigned SeqDB::GetMaxLabelLength() const
{
	size_t MaxL = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
	{
		size_t n = strlen(m_Labels[i]);
		if (n > MaxL)
			MaxL = n;
	}
	return unsigned(MaxL);
}

unsigned SeqDB::GetTotalLength() const
{
	// Refuses rather than wrap: callers size buffers and scores from this total.
	return unsigned(GetSeqBytes());
}

uint64_t SeqDB::GetSeqBytes() const
{
	uint64_t Total = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
		Total += m_SeqLengths[i];
	if (Total > UINT_MAX)
		Die("Database too large");
	return Total;
}

uint64_t SeqDB::GetLabelBytes() const
{
	uint64_t Total = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
		Total += strlen(m_Labels[i]) + 1;
	if (Total > UINT_MAX)
		Die("Label data too big");
	return Total;
}

unsigned SeqDB::FindIndex(const char *Label) const
{
	for (unsigned i = 0; i < m_SeqCount; ++i)
		if (strcmp(m_Labels[i], Label) == 0)
			return i;
	return UINT_MAX;
}

unsigned SeqDB::GetIndex(const char *Label) const
{
	unsigned Index = FindIndex(Label);
	if (Index == UINT_MAX)
		Die("SeqDB::GetIndex(%s), not found", EchoText(Label).c_str());
	return Index;
}

bool SeqDB::GetIsNucleo()
{
	if (m_IsNucleoSet)
		return m_IsNucleo;
	m_IsNucleoSet = true;
	m_IsNucleo = false;

	unsigned EmptyCount = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
		if (m_SeqLengths[i] == 0)
			++EmptyCount;
	if (EmptyCount == m_SeqCount)
		return false;

	// An empty sequence has no position to draw, so with empty sequences present the
	// draws pick among the non-empty ones (uniformly, and in bounded time).
	unsigned *NonEmpty = nullptr;
	unsigned DrawCount = m_SeqCount;
	if (EmptyCount > 0)
	{
		DrawCount = m_SeqCount - EmptyCount;
		NonEmpty = myalloc<unsigned>(DrawCount, ALLOC_seqdb);
		unsigned k = 0;
		for (unsigned i = 0; i < m_SeqCount; ++i)
			if (m_SeqLengths[i] > 0)
				NonEmpty[k++] = i;
	}

	unsigned NucleoCount = 0;
	for (unsigned Draw = 0; Draw < 100; ++Draw)
	{
		unsigned i = unsigned(rand()) % DrawCount;
		if (NonEmpty != nullptr)
			i = NonEmpty[i];
		unsigned Pos = unsigned(rand()) % m_SeqLengths[i];
		if (g_IsNucleoChar[GetSeq(i)[Pos]])
			++NucleoCount;
	}
	myfree(NonEmpty);
	m_IsNucleo = (NucleoCount > 80);
	return m_IsNucleo;
}

void SeqDB::GetSeqData(unsigned Id, SeqData &SD)
{
	asserta(Id < m_SeqCount);
	SD.Label = m_Labels[Id];
	SD.Seq = GetSeq(Id);
	SD.L = m_SeqLengths[Id];
	SD.Index = Id;
	SD.RevComp = false;
	SD.Nucleo = GetIsNucleo();
	SD.ORFParent = nullptr;
}

void SeqDB::GetSeqInfo(unsigned Id, SeqInfo *SI) const
{
	asserta(Id < m_SeqCount);
	SI->Init(int(Id), m_Labels[Id], GetSeq(Id), m_SeqLengths[Id]);
}

void SeqDB::Mask(MaskType Type)
{
	// Every reverse complement from the letters as they were: masking a forward
	// sequence must not change one made later.
	MakeAllRevComps();
	for (unsigned i = 0; i < m_SeqCount; ++i)
	{
		ProgressStep(i, m_SeqCount, "Masking");
		MaskSeq(m_Seqs[i], m_SeqLengths[i], Type, m_Seqs[i]);
	}
}

void SeqDB::ToFile(FILE *f) const
{
	Progress("Buffers\n");
	const int64_t HeaderPos = GetStdioFilePos(f);
	byte Header[HEADER_BYTES] = {};
	WriteStdioFile(f, Header, HEADER_BYTES);

	uint64_t SeqBytes = 0;
	uint64_t LabelBytes = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
	{
		SeqBytes += m_SeqLengths[i];
		LabelBytes += strlen(m_Labels[i]) + 1;
	}
	if (SeqBytes >= (uint64_t(1) << 32))
		Die("Database too large");
	if (LabelBytes >= (uint64_t(1) << 32))
		Die("Label data too big");
	const uint64_t OffsetBytes = 4*uint64_t(m_SeqCount);
	if (OffsetBytes > MAX_BLOCK_PART_BYTES)
		Die("Too many seqs for 32-bit vector");

	byte *Offsets = myalloc<byte>(OffsetBytes, ALLOC_seqdbio);
	byte *Labels = myalloc<byte>(LabelBytes, ALLOC_seqdbio);
	uint64_t Offset = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
	{
		const uint64_t n = strlen(m_Labels[i]) + 1;
		if (Offset + n > MAX_BLOCK_PART_BYTES)
			Die("Label data too big");
		PutU32(Offsets + 4*size_t(i), uint32_t(Offset));
		memcpy(Labels + Offset, m_Labels[i], n);
		Offset += n;
	}
	WriteStdioFile(f, Offsets, unsigned(OffsetBytes));
	WriteStdioFile(f, Labels, unsigned(LabelBytes));
	myfree(Offsets);
	myfree(Labels);

	byte *Lengths = myalloc<byte>(OffsetBytes, ALLOC_seqdbio);
	for (unsigned i = 0; i < m_SeqCount; ++i)
		PutU32(Lengths + 4*size_t(i), m_SeqLengths[i]);
	WriteStdioFile(f, Lengths, unsigned(OffsetBytes));
	myfree(Lengths);

	byte *Buffer = myalloc<byte>(LETTER_BUFFER_BYTES, ALLOC_seqdbio);
	size_t Buffered = 0;
	for (unsigned i = 0; i < m_SeqCount; ++i)
	{
		ProgressStep(i, m_SeqCount, "Seqs");
		const size_t L = m_SeqLengths[i];
		if (Buffered + L > LETTER_BUFFER_MAX_FILL)
		{
			WriteStdioFile(f, Buffer, unsigned(Buffered));
			Buffered = 0;
		}
		// A sequence too long for the buffer is not copied at all.
		if (L > LETTER_BUFFER_MAX_FILL)
			WriteStdioFile(f, GetSeq(i), unsigned(L));
		else
		{
			memcpy(Buffer + Buffered, GetSeq(i), L);
			Buffered += L;
		}
	}
	WriteStdioFile(f, Buffer, unsigned(Buffered));
	myfree(Buffer);

	const int64_t EndPos = GetStdioFilePos(f);
	PutU32(Header, SEQDB_MAGIC1);
	PutU32(Header + 4, m_SeqCount);
	PutU32(Header + 8, uint32_t(SeqBytes));
	PutU32(Header + 12, uint32_t(LabelBytes));
	PutU32(Header + 16, SEQDB_MAGIC2);
	SetStdioFilePos(f, HeaderPos);
	WriteStdioFile(f, Header, HEADER_BYTES);
	SetStdioFilePos(f, EndPos);
}

void SeqDB::FromFile(FILE *f, const std::string &FileName)
{
	Free(false);
	m_Name = FileName;
	const char *Name = FileName.empty() ? "(unnamed stream)" : FileName.c_str();

	// Every count and size is checked against the bytes the file still holds before
	// anything is allocated, so a damaged header cannot ask for more than the file.
	const int64_t Pos = GetStdioFilePos(f);
	const int64_t Size = GetFileSize(f);
	uint64_t Left = (Size > Pos) ? uint64_t(Size - Pos) : 0;
	if (Left < HEADER_BYTES)
		Die("SeqDB::FromFile, truncated sequence block in %s: the header needs %u bytes, %llu left",
		  Name, HEADER_BYTES, ULL(Left));
	byte Header[HEADER_BYTES];
	ReadStdioFile(f, Header, HEADER_BYTES);
	Left -= HEADER_BYTES;
	const uint32_t Magic1 = GetU32(Header);
	const uint32_t SeqCount = GetU32(Header + 4);
	const uint32_t SeqBytes = GetU32(Header + 8);
	const uint32_t LabelBytes = GetU32(Header + 12);
	const uint32_t Magic2 = GetU32(Header + 16);
	if (Magic1 != SEQDB_MAGIC1 || Magic2 != SEQDB_MAGIC2)
		Die("SeqDB::FromFile, invalid header magics %08x %08x in %s", Magic1, Magic2, Name);

	const uint64_t ArrayBytes = 4*uint64_t(SeqCount);
	const uint64_t Need = 2*ArrayBytes + LabelBytes + SeqBytes;
	if (Need > Left)
		Die("SeqDB::FromFile, truncated sequence block in %s: %u sequences, %u label bytes "
		  "and %u letters need %llu bytes, %llu left", Name, SeqCount, LabelBytes, SeqBytes,
		  ULL(Need), ULL(Left));
	if (ArrayBytes > MAX_BLOCK_PART_BYTES)
		Die("SeqDB::FromFile, bad sequence block in %s: %u sequences", Name, SeqCount);
	if (SeqCount > 0 && LabelBytes == 0)
		Die("SeqDB::FromFile, bad sequence block in %s: %u sequences with an empty label area",
		  Name, SeqCount);

	unsigned *Offsets = myalloc<unsigned>(SeqCount, ALLOC_seqdbio);
	ReadStdioFile(f, Offsets, unsigned(ArrayBytes));
	DecodeU32Array(Offsets, SeqCount);
	for (uint32_t i = 0; i < SeqCount; ++i)
		if (Offsets[i] >= LabelBytes)
			Die("SeqDB::FromFile, bad sequence block in %s: label offset %u of sequence %u is "
			  "outside the label area of %u bytes", Name, Offsets[i], i, LabelBytes);

	m_LabelBuffer = myalloc<byte>(LabelBytes, ALLOC_seqdbio);
	ReadStdioFile(f, m_LabelBuffer, LabelBytes);
	// With the last byte a zero, every label that starts inside the area ends inside it.
	if (LabelBytes > 0 && m_LabelBuffer[LabelBytes - 1] != 0)
		Die("SeqDB::FromFile, bad sequence block in %s: the label area does not end with a "
		  "zero byte", Name);

	m_Labels = myalloc<char *>(SeqCount, ALLOC_seqdbio);
	m_Seqs = myalloc<byte *>(SeqCount, ALLOC_seqdbio);
	m_SeqLengths = myalloc<unsigned>(SeqCount, ALLOC_seqdbio);
	m_MaxSeqCount = SeqCount;
	for (uint32_t i = 0; i < SeqCount; ++i)
		m_Labels[i] = (char *) m_LabelBuffer + Offsets[i];
	myfree(Offsets);

	ReadStdioFile(f, m_SeqLengths, unsigned(ArrayBytes));
	DecodeU32Array(m_SeqLengths, SeqCount);
	uint64_t Total = 0;
	for (uint32_t i = 0; i < SeqCount; ++i)
		Total += m_SeqLengths[i];
	if (Total != SeqBytes)
		Die("SeqDB::FromFile, bad sequence block in %s: the sequence lengths sum to %llu, "
		  "the header says %u letters", Name, ULL(Total), SeqBytes);

	m_SeqBuffer = myalloc<byte>(SeqBytes, ALLOC_seqdbio);
	ReadStdioFile(f, m_SeqBuffer, SeqBytes);
	uint64_t Offset = 0;
	for (uint32_t i = 0; i < SeqCount; ++i)
	{
		m_Seqs[i] = m_SeqBuffer + Offset;
		Offset += m_SeqLengths[i];
	}
	// The count is set last, so that Free never walks arrays that are not filled yet.
	m_SeqCount = SeqCount;

	m_Aligned = (SeqCount > 0);
	for (uint32_t i = 1; i < SeqCount; ++i)
		if (m_SeqLengths[i] != m_SeqLengths[0])
		{
			m_Aligned = false;
			break;
		}
}

void SeqToFasta(FILE *f, const byte *Seq, unsigned L, const char *Label)
{
	if (f == nullptr)
		return;
	if (Label != nullptr)
	{
		WriteStdioFile(f, ">", 1);
		WriteStdioFile(f, Label, unsigned(strlen(Label)));
		WriteStdioFile(f, "\n", 1);
	}
	for (unsigned Pos = 0; Pos < L; Pos += FASTA_LINE_LETTERS)
	{
		const unsigned n = (L - Pos < FASTA_LINE_LETTERS) ? L - Pos : FASTA_LINE_LETTERS;
		WriteStdioFile(f, Seq + Pos, n);
		WriteStdioFile(f, "\n", 1);
	}
}

void SeqDataToFasta(FILE *f, const SeqData &SD)
{
	SeqToFasta(f, SD.Seq, SD.L, SD.Label);
}

void SeqDB::SeqToFasta(FILE *f, unsigned SeqIndex, bool WithLabel) const
{
	asserta(SeqIndex < m_SeqCount);
	::SeqToFasta(f, GetSeq(SeqIndex), m_SeqLengths[SeqIndex],
	  WithLabel ? m_Labels[SeqIndex] : nullptr);
}

void SeqDB::ToFasta(FILE *f) const
{
	for (unsigned i = 0; i < m_SeqCount; ++i)
		SeqToFasta(f, i, true);
}

void SeqDB::ToFasta(const std::string &FileName) const
{
	FILE *f = CreateStdioFile(FileName);
	ToFasta(f);
	CloseStdioFile(f);
}

void SeqDB::LogMe() const
{
	Log("SeqDB %u seqs, aligned=%c\n", m_SeqCount, m_Aligned ? 'T' : 'F');
	if (m_SeqCount == 0)
		return;
	Log("Index             Label  Length  Seq\n");
	Log("-----  ----------------  ------  ---\n");
	for (unsigned i = 0; i < m_SeqCount; ++i)
	{
		const int L = int(m_SeqLengths[i]);
		Log("%5u", i);
		Log("  %16.16s", m_Labels[i]);
		Log("  %6u", m_SeqLengths[i]);
		Log("  %*.*s\n", L, L, (const char *) GetSeq(i));
	}
}

unsigned GetSizeFromLabel(const std::string &Label, unsigned Default)
{
	std::vector<std::string> Fields;
	Split(Label, Fields, ';');
	for (const std::string &Field : Fields)
	{
		if (Field.compare(0, 5, "size=") != 0)
			continue;
		const char *Text = Field.c_str() + 5;
		// The leading digits, refused above 32 bits rather than wrapped.
		uint64_t Value = 0;
		size_t n = 0;
		for (; Text[n] >= '0' && Text[n] <= '9'; ++n)
		{
			Value = 10*Value + unsigned(Text[n] - '0');
			if (Value > UINT_MAX)
				Die("Cluster size not integer, bad label >%s", EchoText(Label).c_str());
		}
		const bool AllDigits = (n > 0 && Text[n] == 0);
		if (!AllDigits && Default == UINT_MAX)
			Die("Cluster size not integer, bad label >%s", EchoText(Label).c_str());
		return unsigned(Value);
	}
	if (Default == UINT_MAX)
		Die("Cluster size not found in label >%s", EchoText(Label).c_str());
	return Default;
}
