#include "seq/fastqreader.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/fastaparse.h"
#include "seq/qualscan.h"

namespace
{

const unsigned DEFAULT_BUFFER_BYTES = 4u << 20;
unsigned g_BufferBytes = DEFAULT_BUFFER_BYTES;
uint64_t g_CacheMemBytes = 0;

} // namespace

void FASTQReader::SetBufferSizeForTest(unsigned Bytes)
{
	g_BufferBytes = (Bytes == 0) ? DEFAULT_BUFFER_BYTES : Bytes;
}

void FASTQReader::SetCacheMemBytesForTest(uint64_t Bytes)
{
	g_CacheMemBytes = Bytes;
}

FASTQReader::~FASTQReader()
{
	Close();
}

void FASTQReader::Open(const std::string &FileName)
{
	Open(FileName, FileName);
}

void FASTQReader::Open(const std::string &FileName, const std::string &ShownName)
{
	Close();
	m_FileName = ShownName;
	m_File = OpenStdioFile(FileName);
	// Progress is a share of the file size, and a pipe has none.
	if (!IsSeekableStdioFile(m_File))
		Die("Cannot read %s: it is a pipe or other stream that cannot be sized, give a regular file",
		  m_FileName.c_str());
	m_FileSize = uint64_t(GetFileSize(m_File));
	// Before the first byte is read, so that the pages read here are told apart.
	m_Cache.Start(fileno(m_File), m_FileSize, g_CacheMemBytes);
	// A gzip file (bytes 1f 8b) would otherwise be read as lines of damaged records.
	if (m_FileSize >= 2)
	{
		byte Magic[2];
		ReadStdioFile(m_File, 0, Magic, 2);
		SetStdioFilePos(m_File, 0);
		if (Magic[0] == 0x1f && Magic[1] == 0x8b)
			Die("Input is not FASTQ file\n%s is compressed (gzip); decompress it first",
			  m_FileName.c_str());
	}
	m_BufferSize = g_BufferBytes;
	// One byte more for the zero byte after the last one read.
	m_Buffer = myalloc<byte>(size_t(m_BufferSize) + 1, ALLOC_myutils);
	m_Buffer[0] = 0;
	m_BufferFilePos = 0;
	m_Lo = 0;
	m_Hi = 0;
	m_EOF = false;
	m_MayHaveCR = false;
	m_LineNr = 0;
	m_SkipCount = 0;
	m_RecCount = 0;
	m_Incomplete = false;
}

void FASTQReader::Close()
{
	if (m_File != nullptr)
	{
		if (m_EOF)
			m_Cache.Finish();
		m_Cache = PageCacheKeeper();
		CloseStdioFile(m_File);
		m_File = nullptr;
	}
	if (m_Buffer != nullptr)
	{
		myfree(m_Buffer);
		m_Buffer = nullptr;
	}
	m_BufferSize = 0;
	m_Lo = 0;
	m_Hi = 0;
}

unsigned FASTQReader::GetProgressStep(unsigned Steps) const
{
	// Step 0 starts a new progress line, so a step within a run is at least 1; the last
	// step is the caller's final one.
	if (m_FileSize == 0)
		return 1;
	const double Step = double(GetPos())*Steps/double(m_FileSize);
	if (Step >= double(Steps - 1))
		return Steps - 2;
	if (Step < 1)
		return 1;
	return unsigned(Step);
}

void FASTQReader::ReportSkips() const
{
	if (m_SkipCount > 0)
		Warning("%u damaged FASTQ records skipped in %s", m_SkipCount, m_FileName.c_str());
}

bool FASTQReader::Fill()
{
	if (m_EOF)
		return false;
	// The unread tail goes to the front; a tail that fills the block is one record longer
	// than the block, which then grows.
	m_Cache.Consumed(m_BufferFilePos + m_Lo);
	if (m_Lo > 0)
	{
		const unsigned Tail = m_Hi - m_Lo;
		memmove(m_Buffer, m_Buffer + m_Lo, Tail);
		m_BufferFilePos += m_Lo;
		m_Lo = 0;
		m_Hi = Tail;
		m_Buffer[m_Hi] = 0;
	}
	if (m_MayHaveCR)
		m_MayHaveCR = (memchr(m_Buffer, '\r', m_Hi) != nullptr);
	if (m_Hi == m_BufferSize)
	{
		const uint64_t NewSize = uint64_t(m_BufferSize)*2;
		if (NewSize > UINT_MAX/2)
			Die("Line longer than %u bytes in %s (line %u)", m_BufferSize, m_FileName.c_str(),
			  m_LineNr);
		m_Buffer = (byte *) myrealloc(m_Buffer, size_t(NewSize) + 1, ALLOC_myutils);
		m_BufferSize = unsigned(NewSize);
	}
	const size_t n = fread(m_Buffer + m_Hi, 1, m_BufferSize - m_Hi, m_File);
	if (n == 0)
	{
		if (ferror(m_File))
			Die("Read error in %s, errno=%d %s", m_FileName.c_str(), errno, strerror(errno));
		m_EOF = true;
		return false;
	}
	if (!m_MayHaveCR)
		m_MayHaveCR = (memchr(m_Buffer + m_Hi, '\r', n) != nullptr);
	m_Hi += unsigned(n);
	m_Buffer[m_Hi] = 0;
	return true;
}

template<bool LookForZero>
bool FASTQReader::FindLineOrLabel(unsigned &Pos, LineSpan &Line, bool &HasZero)
{
	for (;;)
	{
		const unsigned Avail = m_Hi - m_Lo - Pos;
		const byte *Start = m_Buffer + m_Lo + Pos;
		const byte *End = nullptr;
		if (!LookForZero)
			End = (const byte *) memchr(Start, '\n', Avail);
		else
		{
			// The block's own zero byte after its last byte read stops the search, so a
			// line without zero bytes costs no more than its line end's search.
			End = (const byte *) strchr((const char *) Start, '\n');
			HasZero = false;
			if (End == nullptr)
			{
				End = (const byte *) memchr(Start, '\n', Avail);
				const size_t Before = (End != nullptr) ? size_t(End - Start) : Avail;
				HasZero = (memchr(Start, 0, Before) != nullptr);
			}
		}
		unsigned n = 0;
		if (End != nullptr)
			n = unsigned(End - Start);
		else if (!Fill())
		{
			// The end of the file ends the line (the block still holds it).
			n = m_Hi - m_Lo - Pos;
			if (n == 0)
			{
				Line = LineSpan();
				Line.Start = Pos;
				return false;
			}
		}
		else
			continue;

		const byte *p = m_Buffer + m_Lo + Pos;
		Line.Start = Pos;
		Line.Bytes = n;
		Line.Len = n;
		Line.First = (n > 0) ? p[0] : 0;
		if (m_MayHaveCR && n > 0 && memchr(p, '\r', n) != nullptr)
		{
			Line.Len = 0;
			Line.First = 0;
			for (unsigned i = 0; i < n; ++i)
				if (p[i] != '\r')
				{
					if (Line.Len == 0)
						Line.First = p[i];
					++Line.Len;
				}
		}
		const bool HadNewline = (End != nullptr);
		Pos += n + (HadNewline ? 1 : 0);
		return HadNewline || Line.Len > 0;
	}
}

bool FASTQReader::FindLine(unsigned &Pos, LineSpan &Line)
{
	bool Unused = false;
	return FindLineOrLabel<false>(Pos, Line, Unused);
}

bool FASTQReader::FindLabelLine(unsigned &Pos, LineSpan &Line, bool &HasZero)
{
	return FindLineOrLabel<true>(Pos, Line, HasZero);
}

// The usual separator, "+" alone, needs no search.
bool FASTQReader::FindPlusLine(unsigned &Pos, LineSpan &Line)
{
	const byte *p = m_Buffer + m_Lo + Pos;
	if (uint64_t(m_Lo) + Pos + 2 <= m_Hi && p[0] == '+' && p[1] == '\n')
	{
		Line.Start = Pos;
		Line.Bytes = 1;
		Line.Len = 1;
		Line.First = '+';
		Pos += 2;
		return true;
	}
	return FindLine(Pos, Line);
}

// A quality line is expected to be as long as the letters. When a line end stands right
// there and the smallest byte before it is above '\r' (13) and '\n' (10), that is the
// whole line, found by the pass that takes the range of its bytes.
bool FASTQReader::FindQualLine(unsigned &Pos, unsigned L, LineSpan &Line, byte &Min, byte &Max)
{
	if (uint64_t(m_Lo) + Pos + L + 1 > m_Hi)
		return false;
	const byte *p = m_Buffer + m_Lo + Pos;
	if (p[L] != '\n')
		return false;
	GetByteRange(p, L, Min, Max);
	if (L > 0 && Min <= '\r')
		return false;
	Line.Start = Pos;
	Line.Bytes = L;
	Line.Len = L;
	Line.First = (L > 0) ? p[0] : 0;
	Pos += L + 1;
	return true;
}

char *FASTQReader::Squeeze(const LineSpan &Line)
{
	char *p = (char *) m_Buffer + m_Lo + Line.Start;
	if (Line.Len == Line.Bytes)
		return p;
	unsigned k = 0;
	for (unsigned i = 0; i < Line.Bytes; ++i)
		if (p[i] != '\r')
			p[k++] = p[i];
	return p;
}

void FASTQReader::TooManySkips() const
{
	Die("Line %u, too many skips in %s", m_LineNr, m_FileName.c_str());
}

// A file of lines with no valid record among them (FASTA, say, or text) ends the run
// rather than giving an empty result.
void FASTQReader::RequireRecords() const
{
	if (m_RecCount > 0)
		return;
	if (m_SkipCount > 0)
		Die("No valid FASTQ record in %s, %u damaged records skipped", m_FileName.c_str(),
		  m_SkipCount);
	Die("No valid FASTQ record in %s", m_FileName.c_str());
}

void FASTQReader::Skipped()
{
	++m_SkipCount;
	if (m_SkipCount > FASTQ_MAX_SKIPS)
		TooManySkips();
}

void FASTQReader::IncompleteAtEnd(unsigned Pos)
{
	m_Lo += Pos;
	m_Incomplete = true;
	Warning("Incomplete record at end-of-file, %s record %llu (line %u)",
	  m_FileName.c_str(), (unsigned long long) (m_RecCount + 1), m_LineNr);
}

// Lines are only looked at where they lie until the record is decided: m_Lo stays at
// the record's first byte, so that a refill keeps the whole record in the block.
bool FASTQReader::GetNextView(FASTQView &V)
{
	for (;;)
	{
		unsigned Pos = 0;
		LineSpan Label;
		++m_LineNr;
		bool LabelHasZero = false;
		if (!FindLabelLine(Pos, Label, LabelHasZero))
		{
			m_Lo += Pos;
			return false;
		}
		if (Label.Len == 0 || Label.First != '@')
		{
			m_Lo += Pos;
			if (FastqFirstWarning(FQW_Label))
				Warning("Line %u, expected '@', skipping to next label", m_LineNr);
			Skipped();
			continue;
		}

		// A record cut off by the end of the file names where it was cut.
		LineSpan Seq;
		LineSpan Plus;
		++m_LineNr;
		bool Got = FindLine(Pos, Seq);
		if (Got)
		{
			++m_LineNr;
			Got = FindPlusLine(Pos, Plus);
		}
		if (!Got)
		{
			IncompleteAtEnd(Pos);
			return false;
		}
		if (Plus.Len == 0 || Plus.First != '+')
		{
			m_Lo += Pos;
			if (FastqFirstWarning(FQW_Plus))
				Warning("Line %u, expected '+', skipping to next label", m_LineNr);
			Skipped();
			continue;
		}

		LineSpan Qual;
		++m_LineNr;
		bool HaveRange = FindQualLine(Pos, Seq.Len, Qual, V.MinQual, V.MaxQual);
		if (!HaveRange && !FindLine(Pos, Qual))
		{
			IncompleteAtEnd(Pos);
			return false;
		}
		// Nothing more is read for this record, so its lines can be squeezed in place.
		V.Label = Squeeze(Label);
		V.LabelL = Label.Len;
		if (Seq.Len == Qual.Len)
		{
			char *SeqText = Squeeze(Seq);
			char *QualText = Squeeze(Qual);
			V.Seq = SeqText;
			V.Qual = QualText;
			V.L = Qual.Len;
			if (LabelHasZero)
				V.LabelL = CutLabelAtZeroByte((const byte *) V.Label, V.LabelL, "FASTQ", m_FileName);
			m_Lo += Pos;
			++m_RecCount;
			if (!HaveRange)
				GetByteRange((const byte *) V.Qual, V.L, V.MinQual, V.MaxQual);
			// Qualities are checked as the file has them, before any letter is dropped.
			if (m_CheckQual && V.L > 0 && (V.MinQual < 33 || V.MaxQual > 126))
				BadQualByte(V);
			if (FastaLetterRun((const byte *) SeqText, V.L) < V.L)
				DropNonLetters(V, SeqText, QualText);
			return true;
		}
		m_Lo += Pos;
		if (FastqFirstWarning(FQW_Length))
			Warning("Line %u, seq length (%u) != qual length (%u), skipping Label=%s", m_LineNr,
			  Seq.Len, Qual.Len, EchoText(std::string(V.Label, V.LabelL)).c_str());
		Skipped();
	}
}

void FASTQReader::DropNonLetters(FASTQView &V, char *Seq, char *Qual) const
{
	int FirstDropped = -1;
	V.L = DropFastqNonLetters(Seq, Qual, V.L, FirstDropped);
	V.MinQual = 255;
	V.MaxQual = 0;
	GetByteRange((const byte *) Qual, V.L, V.MinQual, V.MaxQual);
	WarnDroppedFastqByte(m_FileName, std::string(V.Label, V.LabelL), byte(FirstDropped));
}

void FASTQReader::BadQualByte(const FASTQView &V) const
{
	const std::string Qual(V.Qual, V.L);
	const unsigned Bad = FindBadQualByte(Qual);
	asserta(Bad != UINT_MAX);
	Die("Quality byte 0x%02x outside 33 to 126 at position %u of record %llu (%s) in %s, line %u",
	  unsigned((unsigned char) Qual[Bad]), Bad + 1, (unsigned long long) m_RecCount,
	  EchoText(std::string(V.Label, V.LabelL)).c_str(), m_FileName.c_str(), m_LineNr);
}

bool FASTQReader::GetNext(FASTQRec &Rec)
{
	FASTQView V;
	if (!GetNextView(V))
		return false;
	Rec.Label.assign(V.Label, V.LabelL);
	Rec.Seq.assign(V.Seq, V.L);
	Rec.Qual.assign(V.Qual, V.L);
	return true;
}
