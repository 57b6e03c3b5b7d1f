#include "seq/sfasta.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/fastaparse.h"
#include "seq/fastaseqsource.h"

namespace
{

const unsigned DEFAULT_BUFFER_BYTES = 16777216;
// Small enough that a chunk is still in the second-level cache when it is parsed.
const unsigned DEFAULT_READ_BYTES = 1u << 18;
unsigned g_SFastaBufferBytes = DEFAULT_BUFFER_BYTES;
unsigned g_SFastaReadBytes = DEFAULT_READ_BYTES;

inline bool IsLineEnd(byte c) { return c == '\n' || c == '\r'; }

} // namespace

void SFasta::SetBufferSizeForTest(unsigned Bytes)
{
	asserta(Bytes > 0);
	g_SFastaBufferBytes = Bytes;
}

void SFasta::SetReadSizeForTest(unsigned Bytes)
{
	asserta(Bytes > 0);
	g_SFastaReadBytes = Bytes;
}

unsigned SFasta::GetBufferSize()
{
	return g_SFastaBufferBytes;
}

SFasta::SFasta()
{
	Clear();
}

SFasta::~SFasta()
{
	Clear();
}

void SFasta::Clear()
{
	myfree(m_Buffer);
	if (m_File != nullptr)
		CloseStdioFile(m_File);
	m_FileName.clear();
	m_ShownOffset = 0;
	m_File = nullptr;
	m_AllowGaps = false;
	m_FileSize = 0;
	m_FilePos = 0;
	m_Buffer = nullptr;
	m_BufferSize = 0;
	m_BufferOffset = 0;
	m_BufferBytes = 0;
	m_Label = nullptr;
	m_SeqLength = 0;
	m_SeqIndex = UINT_MAX;
	m_LengthFilter = FastaLengthFilter();
	m_FilterLengths = true;
	m_IsNucleo = false;
	m_IsNucleoSet = false;
}

void SFasta::Open(const std::string &FileName)
{
	Clear();
	m_FileName = FileName;
	m_File = OpenStdioFile(FileName);
	m_BufferSize = g_SFastaBufferBytes;
	// One byte past the chunk: the terminating zero of a label that ends the file
	// without a line end. On huge pages: the chunks use the start of the buffer over
	// and over, and one fault for its first 2 MiB costs far less than one for each
	// 4 KiB.
	m_Buffer = myallocHuge<byte>(size_t(m_BufferSize) + 1, ALLOC_sfasta);
	m_FileSize = uint64_t(GetFileSize(m_File));
}

void SFasta::ShowAs(const std::string &FileName, uint64_t Offset)
{
	m_FileName = FileName;
	m_ShownOffset = Offset;
}

void SFasta::Rewind()
{
	m_FilePos = 0;
	m_BufferOffset = 0;
	m_BufferBytes = 0;
	m_Label = nullptr;
	m_SeqLength = 0;
	m_SeqIndex = UINT_MAX;
	m_LengthFilter = FastaLengthFilter();
}

unsigned SFasta::GetLongestLength()
{
	Rewind();
	unsigned Longest = 0;
	while (ReadRecord() != nullptr)
	{
		if (FastaLengthFilter::InRange(m_SeqLength) && m_SeqLength > Longest)
			Longest = m_SeqLength;
	}
	Rewind();
	return Longest;
}

void DieNotFasta(const byte *Buf, unsigned Bytes, const std::string &FileName)
{
	// gzip files start with the bytes 1f 8b.
	if (Bytes >= 2 && Buf[0] == 0x1f && Buf[1] == 0x8b)
		Die("Input is not FASTA file\n%s is compressed (gzip); decompress it first",
		  FileName.c_str());
	Die("Input is not FASTA file");
}

void DieSeqTooLong(const std::string &FileName, uint64_t Pos, unsigned Bytes)
{
	Die("Sequence too long in %s: the record at byte %" PRIu64 " does not fit in the %u-byte"
	  " buffer of the FASTA reader", FileName.c_str(), Pos, Bytes);
}

// Loads the next chunk. A chunk holds whole records only: unless it reaches the end
// of the file it is cut before its last record start, which is read again as the
// start of the next chunk. The buffer bounds a record; a chunk is read 256 KiB at
// a time and grows only while it holds no whole record, so the parse works on bytes
// still in cache and the rest of the buffer is never touched by short records.
void SFasta::FillCache()
{
	const uint64_t Left = m_FileSize - m_FilePos;
	const unsigned Limit = (Left < m_BufferSize) ? unsigned(Left) : m_BufferSize;
	unsigned BytesToRead = std::min(Limit, g_SFastaReadBytes);
	ReadStdioFile(m_File, int64_t(m_FilePos), m_Buffer, BytesToRead);
	if (m_Buffer[0] != '>')
	{
		if (m_FilePos == 0)
			DieNotFasta(m_Buffer, BytesToRead, m_FileName);
		Die("SFasta::FillCache() failed, expected '>'");
	}
	m_BufferOffset = 0;
	for (;;)
	{
		if (BytesToRead == Left)
		{
			m_BufferBytes = BytesToRead;
			m_FilePos += BytesToRead;
			return;
		}

		// A record starts at a '>' that begins a line; the chunk's own start counts.
		unsigned Cut = BytesToRead;
		bool Found = false;
		while (Cut > 0)
		{
			--Cut;
			if (m_Buffer[Cut] == '>' && (Cut == 0 || IsLineEnd(m_Buffer[Cut - 1])))
			{
				Found = true;
				break;
			}
		}
		if (!Found)
			Die("Failed to find '>' (pos=%u, bytes=%u)", unsigned(m_FilePos), BytesToRead);
		if (Cut > 0)
		{
			m_BufferBytes = Cut;
			m_FilePos += Cut;
			return;
		}
		if (BytesToRead == Limit)
		{
			LogMe();
			DieSeqTooLong(m_FileName, m_ShownOffset + m_FilePos, BytesToRead);
		}
		// One record so far: twice the bytes, up to the buffer.
		const unsigned More = std::min(Limit - BytesToRead, BytesToRead);
		ReadStdioFile(m_File, int64_t(m_FilePos + BytesToRead), m_Buffer + BytesToRead, More);
		BytesToRead += More;
	}
}

// Parses the record at the parse position in place: the label is zero-terminated
// where its line ended (or where --trunclabels cut it), and the kept letters are moved
// down over the bytes dropped before them, starting just after the label line.
const byte *SFasta::ReadRecord()
{
	if (m_BufferOffset >= m_BufferBytes)
	{
		if (m_FilePos >= m_FileSize)
			return nullptr;
		FillCache();
	}
	byte *const Start = m_Buffer + m_BufferOffset;
	byte *const End = m_Buffer + m_BufferBytes;
	asserta(*Start == '>');

	byte *Label = Start + 1;
	byte *LabelEnd = Label;
	while (LabelEnd < End && !IsLineEnd(*LabelEnd))
		++LabelEnd;
	const size_t LabelLength = KeepFastaLabel(Label, size_t(LabelEnd - Label), m_FileName);
	byte *Seq = (LabelEnd < End) ? LabelEnd + 1 : End;
	Label[LabelLength] = 0;

	const byte *p = Seq;
	int FirstDropped = -1;
	byte *const Out = PackFastaLetters(p, End, Seq, m_AllowGaps, FirstDropped);
	if (FirstDropped >= 0)
		WarnDroppedFastaByte(m_FileName, (const char *) Label, byte(FirstDropped));

	m_BufferOffset = unsigned(p - m_Buffer);
	m_Label = (char *) Label;
	m_SeqLength = unsigned(Out - Seq);
	++m_SeqIndex;
	return Seq;
}

const byte *SFasta::GetNextSeq()
{
	for (;;)
	{
		const byte *Seq = ReadRecord();
		if (Seq == nullptr)
			break;
		if (!m_FilterLengths || m_LengthFilter.Keep(m_SeqLength))
			return Seq;
	}
	m_LengthFilter.WarnDiscarded(m_FileName);
	return nullptr;
}

static void SetSeqData(SeqData &SD, const char *Label, const byte *Seq, unsigned L,
  unsigned Index, bool Nucleo)
{
	SD.Label = Label;
	SD.Seq = Seq;
	SD.L = L;
	SD.Index = Index;
	SD.RevComp = false;
	SD.Nucleo = Nucleo;
	SD.ORFParent = nullptr;
}

bool SFasta::GetNextSeqDataInChunk(SeqData &SD, bool &ChunkEnd)
{
	ChunkEnd = false;
	for (;;)
	{
		if (m_BufferOffset >= m_BufferBytes && m_FilePos < m_FileSize)
		{
			ChunkEnd = true;
			return false;
		}
		const byte *Seq = ReadRecord();
		if (Seq == nullptr)
			break;
		if (!m_FilterLengths || m_LengthFilter.Keep(m_SeqLength))
		{
			SetSeqData(SD, m_Label, Seq, m_SeqLength, m_SeqIndex, GetIsNucleo());
			return true;
		}
	}
	m_LengthFilter.WarnDiscarded(m_FileName);
	return false;
}

bool SFasta::GetNextSeqData(SeqData &SD)
{
	const byte *Seq = GetNextSeq();
	if (Seq == nullptr)
		return false;
	SetSeqData(SD, m_Label, Seq, m_SeqLength, m_SeqIndex, GetIsNucleo());
	return true;
}

bool SFasta::GetNextSeqDataCopy(SeqData &SD)
{
	if (!GetNextSeqData(SD))
		return false;

	const unsigned L = SD.L;
	if (SD.SeqBufferBytes < L)
	{
		const uint64_t NewBytes = uint64_t(L) + 64;
		myfree(SD.SeqBuffer);
		SD.SeqBuffer = myalloc<byte>(NewBytes, ALLOC_path_h);
		SD.SeqBufferBytes = unsigned(NewBytes);
	}
	if (L > 0)
		memcpy(SD.SeqBuffer, SD.Seq, L);
	SD.Seq = SD.SeqBuffer;

	const size_t LabelBytes = strlen(SD.Label) + 1;
	if (SD.LabelBufferBytes < LabelBytes)
	{
		const size_t NewBytes = LabelBytes + 32;
		myfree(SD.LabelBuffer);
		SD.LabelBuffer = myalloc<char>(NewBytes, ALLOC_path_h);
		SD.LabelBufferBytes = unsigned(NewBytes);
	}
	memcpy(SD.LabelBuffer, SD.Label, LabelBytes);
	SD.Label = SD.LabelBuffer;
	return true;
}

bool SFasta::GetIsNucleo()
{
	if (m_IsNucleoSet)
		return m_IsNucleo;
	if (m_File == nullptr)
		Die("FASTASeqSource::GetBuffer, not open");
	m_IsNucleo = FastaFileIsNucleo(m_File);
	m_IsNucleoSet = true;
	return m_IsNucleo;
}

unsigned SFasta::GetPctDoneX10() const
{
	if (m_FilePos == 0 || m_FileSize == 0)
		return 0;
	const uint64_t Done = m_FilePos - m_BufferBytes + m_BufferOffset;
	// Files below 2^54 bytes keep Done*1000 exact in 64 bits.
	const uint64_t Ratio = (Done <= UINT64_MAX/1000) ? Done*1000/m_FileSize :
	  Done/(m_FileSize/1000);
	unsigned PctX10 = (Ratio > 998) ? 998 : unsigned(Ratio);
	if (PctX10 == 0)
		PctX10 = 1;
	return PctX10;
}

double SFasta::GetPctDone() const
{
	return GetPctDoneX10()/10.0;
}

void SFasta::LogMe() const
{
	Log("SFasta::LogMe()\n");
	Log("FileName=%s\n", m_FileName.c_str());
	Log("FileSize=%u\n", unsigned(m_FileSize));
	Log("FilePos=%u\n", unsigned(m_FilePos));
	Log("BufferSize=%u\n", m_BufferSize);
	Log("BufferPos=%u\n", m_BufferOffset);
	Log("BufferBytes=%u\n", m_BufferBytes);
	if (m_Label == nullptr)
		Log("Label=NULL\n");
	else
		Log("Label=%s\n", m_Label);
	Log("SeqLength=%u\n", m_SeqLength);
}
