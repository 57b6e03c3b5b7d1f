#include "seq/fastqreader.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "runtime/myutils.h"

namespace
{

const unsigned DEFAULT_BUFFER_BYTES = 4u << 20;
unsigned g_BufferBytes = DEFAULT_BUFFER_BYTES;

} // namespace

void FASTQReader::SetBufferSizeForTest(unsigned Bytes)
{
	g_BufferBytes = (Bytes == 0) ? DEFAULT_BUFFER_BYTES : Bytes;
}

FASTQReader::~FASTQReader()
{
	Close();
}

void FASTQReader::Open(const std::string &FileName)
{
	Close();
	m_FileName = FileName;
	m_File = OpenStdioFile(FileName);
	// Progress is a share of the file size, and a pipe has none.
	if (!IsSeekableStdioFile(m_File))
		Die("Cannot read %s: it is a pipe or other stream that cannot be sized, give a regular file",
		  FileName.c_str());
	m_FileSize = uint64_t(GetFileSize(m_File));
	// A gzip file (bytes 1f 8b) would otherwise be read as lines of damaged records.
	if (m_FileSize >= 2)
	{
		byte Magic[2];
		ReadStdioFile(m_File, 0, Magic, 2);
		SetStdioFilePos(m_File, 0);
		if (Magic[0] == 0x1f && Magic[1] == 0x8b)
			Die("Input is not FASTQ file\n%s is compressed (gzip); decompress it first",
			  FileName.c_str());
	}
	m_BufferSize = g_BufferBytes;
	m_Buffer = myalloc<byte>(m_BufferSize, ALLOC_myutils);
	m_BufferFilePos = 0;
	m_Lo = 0;
	m_Hi = 0;
	m_EOF = false;
	m_LineNr = 0;
	m_SkipCount = 0;
	m_RecCount = 0;
	m_Incomplete = false;
}

void FASTQReader::Close()
{
	if (m_File != nullptr)
	{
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
	// The unread tail goes to the front; a tail that fills the block is one line longer
	// than the block, which then grows.
	if (m_Lo > 0)
	{
		const unsigned Tail = m_Hi - m_Lo;
		memmove(m_Buffer, m_Buffer + m_Lo, Tail);
		m_BufferFilePos += m_Lo;
		m_Lo = 0;
		m_Hi = Tail;
	}
	if (m_Hi == m_BufferSize)
	{
		const uint64_t NewSize = uint64_t(m_BufferSize)*2;
		if (NewSize > UINT_MAX/2)
			Die("Line longer than %u bytes in %s (line %u)", m_BufferSize, m_FileName.c_str(),
			  m_LineNr);
		m_Buffer = (byte *) myrealloc(m_Buffer, size_t(NewSize), ALLOC_myutils);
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
	m_Hi += unsigned(n);
	return true;
}

// The line semantics of ReadLineStdioFile: ends at '\n', every '\r' dropped, and a
// last line without '\n' counts only when something is left of it.
bool FASTQReader::GetLine(std::string &Line)
{
	for (;;)
	{
		const byte *Start = m_Buffer + m_Lo;
		const unsigned Avail = m_Hi - m_Lo;
		const byte *End = (const byte *) memchr(Start, '\n', Avail);
		unsigned n = 0;
		if (End != nullptr)
			n = unsigned(End - Start);
		else if (!Fill())
		{
			// The end of the file ends the line (the block still holds it).
			n = m_Hi - m_Lo;
			if (n == 0)
			{
				Line.clear();
				return false;
			}
		}
		else
			continue;

		const byte *p = m_Buffer + m_Lo;
		if (memchr(p, '\r', n) == nullptr)
			Line.assign((const char *) p, n);
		else
		{
			Line.clear();
			for (unsigned i = 0; i < n; ++i)
				if (p[i] != '\r')
					Line.push_back(char(p[i]));
		}
		const bool HadNewline = (End != nullptr);
		m_Lo += n + (HadNewline ? 1 : 0);
		return HadNewline || !Line.empty();
	}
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

bool FASTQReader::GetNext(FASTQRec &Rec)
{
	std::string &Label = Rec.Label;
	std::string &Seq = Rec.Seq;
	std::string &Qual = Rec.Qual;
	std::string &Plus = m_Plus;
	for (;;)
	{
		++m_LineNr;
		if (!GetLine(Label))
			return false;
		if (Label.empty() || Label[0] != '@')
		{
			if (FastqFirstWarning(FQW_Label))
				Warning("Line %u, expected '@', skipping to next label", m_LineNr);
			++m_SkipCount;
			if (m_SkipCount > FASTQ_MAX_SKIPS)
				TooManySkips();
			continue;
		}

		// A record cut off by the end of the file names where it was cut.
		++m_LineNr;
		bool Got = GetLine(Seq);
		if (Got)
		{
			++m_LineNr;
			Got = GetLine(Plus);
		}
		if (!Got)
		{
			m_Incomplete = true;
			Warning("Incomplete record at end-of-file, %s record %llu (line %u)",
			  m_FileName.c_str(), (unsigned long long) (m_RecCount + 1), m_LineNr);
			return false;
		}
		if (Plus.empty() || Plus[0] != '+')
		{
			if (FastqFirstWarning(FQW_Plus))
				Warning("Line %u, expected '+', skipping to next label", m_LineNr);
			++m_SkipCount;
			if (m_SkipCount > FASTQ_MAX_SKIPS)
				TooManySkips();
			continue;
		}

		++m_LineNr;
		if (!GetLine(Qual))
		{
			m_Incomplete = true;
			Warning("Incomplete record at end-of-file, %s record %llu (line %u)",
			  m_FileName.c_str(), (unsigned long long) (m_RecCount + 1), m_LineNr);
			return false;
		}
		if (Seq.size() == Qual.size())
		{
			++m_RecCount;
			if (m_CheckQual)
			{
				const unsigned Bad = FindBadQualByte(Qual);
				if (Bad != UINT_MAX)
					Die("Quality byte 0x%02x outside 33 to 126 at position %u of record %llu (%s) in %s, line %u",
					  unsigned((unsigned char) Qual[Bad]), Bad + 1, (unsigned long long) m_RecCount,
					  EchoText(Label).c_str(), m_FileName.c_str(), m_LineNr);
			}
			return true;
		}
		if (FastqFirstWarning(FQW_Length))
			Warning("Line %u, seq length (%u) != qual length (%u), skipping Label=%s", m_LineNr,
			  unsigned(Seq.size()), unsigned(Qual.size()), EchoText(Label).c_str());
		++m_SkipCount;
		if (m_SkipCount > FASTQ_MAX_SKIPS)
			TooManySkips();
	}
}
