#include "seq/fastaseqsource.h"

#include "runtime/myutils.h"
#include "seq/fastaparse.h"
#include "seq/seqinfo.h"

namespace
{

const unsigned DEFAULT_BUFFER_BYTES = 16777216;
unsigned g_SourceBufferBytes = DEFAULT_BUFFER_BYTES;

// The mutex that serialises record reads of a shared source.
const unsigned READ_MUTEX = 1;

inline bool IsPrintable(byte c) { return c >= 0x20 && c < 0x7F; }

} // namespace

void FASTASeqSource::SetBufferSizeForTest(unsigned Bytes)
{
	asserta(Bytes > 0);
	g_SourceBufferBytes = Bytes;
}

FASTASeqSource::FASTASeqSource()
{
	m_BufferSize = g_SourceBufferBytes;
	m_Buffer = myalloc<byte>(m_BufferSize, ALLOC_fastaseqsource);
}

FASTASeqSource::~FASTASeqSource()
{
	if (m_f != nullptr)
		CloseStdioFile(m_f);
	m_f = nullptr;
	myfree(m_Buffer);
	m_Buffer = nullptr;
}

void FASTASeqSource::Open(const std::string &FileName)
{
	asserta(m_f == 0);
	m_f = OpenStdioFile(FileName);
	m_FileName = FileName;
	m_FileSize = uint64_t(GetFileSize(m_f));
	m_FilePos = 0;
	m_BufferPos = 0;
	m_BufferBytes = 0;
	m_LineNr = 1;
	m_RecordCount = 0;
	m_RecordsRead = 0;
	m_IsNucleo = false;
	m_IsNucleoSet = false;
	m_BytesDone = 0;
	FillBuffer();
}

void FASTASeqSource::Close()
{
	asserta(m_f != 0);
	CloseStdioFile(m_f);
	m_f = nullptr;
	m_FilePos = 0;
	m_BufferPos = 0;
	m_BufferBytes = 0;
}

// The next chunk follows the current one in the file and runs to the real end of the
// file. False at end of input, with the positions left at the end.
bool FASTASeqSource::FillBuffer()
{
	if (m_f == nullptr)
		Die("FASTASeqSource::FillBuffer(), not open");
	const uint64_t Next = m_FilePos + m_BufferBytes;
	if (Next >= m_FileSize)
		return false;
	const uint64_t Left = m_FileSize - Next;
	const unsigned Bytes = (Left < m_BufferSize) ? unsigned(Left) : m_BufferSize;
	ReadStdioFile(m_f, m_Buffer, Bytes);
	m_FilePos = Next;
	m_BufferBytes = Bytes;
	m_BufferPos = 0;
	return true;
}

bool FASTASeqSource::GetNext(SeqInfo *SI)
{
	uint64_t RecordNr = 0;
	return GetNextNumbered(SI, RecordNr);
}

bool FASTASeqSource::GetNextNumbered(SeqInfo *SI, uint64_t &RecordNr)
{
	LockMutex(READ_MUTEX);
	const bool Ok = ReadRecord(SI);
	m_BytesDone.store(m_FilePos + m_BufferPos, std::memory_order_relaxed);
	RecordNr = m_RecordsRead;
	if (Ok)
		++m_RecordsRead;
	UnlockMutex(READ_MUTEX);
	return Ok;
}

// Reads one record with the same rules as SFasta: the label rule of the FASTA readers,
// a record starts only at a '>' that begins a line, and a sequence line keeps its
// letters only (line ends, white space, gaps and other printable bytes are dropped,
// the first dropped byte of the run with a warning). A non-printing byte that is not
// white space is fatal here.
bool FASTASeqSource::ReadRecord(SeqInfo *SI)
{
	if (m_BufferPos >= m_BufferBytes && !FillBuffer())
		return false;
	const byte First = m_Buffer[m_BufferPos];
	if (First != '>')
	{
		if (IsPrintable(First))
			Die("Expected '>' in FASTA file '%s' line %u, got '%c'", m_FileName.c_str(),
			  m_LineNr, First);
		Die("Expected '>' in FASTA file '%s' line %u, got 0x%02x", m_FileName.c_str(),
		  m_LineNr, First);
	}
	SI->Init(int(m_RecordCount));
	++m_RecordCount;
	++m_BufferPos;

	// The label rule rewrites the label in the buffer, which is read only once.
	bool LabelCut = false;
	bool FirstPiece = true;
	for (;;)
	{
		if (m_BufferPos >= m_BufferBytes && !FillBuffer())
			Die("End-of-file in label FASTA file '%s'", m_FileName.c_str());
		byte *p = m_Buffer + m_BufferPos;
		const byte *End = m_Buffer + m_BufferBytes;
		byte *q = p;
		while (q < End && *q != '\n' && *q != '\r')
			++q;
		const size_t n = size_t(q - p);
		const size_t Keep = LabelCut ? 0 : KeepFastaLabel(p, n, m_FileName);
		m_BufferPos = unsigned(q - m_Buffer);
		if (FirstPiece && q < End)
		{
			// The whole label line is in the buffer (all but one record a chunk): one
			// copy, terminated in place for the moment of the copy.
			const byte Saved = p[Keep];
			p[Keep] = 0;
			SI->SetLabel((const char *) p);
			p[Keep] = Saved;
			break;
		}
		FirstPiece = false;
		for (size_t i = 0; i < Keep; ++i)
			SI->AppendLabel(char(p[i]));
		LabelCut = LabelCut || (Keep < n);
		if (q < End)
		{
			SI->AppendLabel(0);
			break;
		}
	}

	// The parse stands on the label's line end. A CR LF pair is one line end.
	bool AtLineStart = false;
	bool AfterCR = false;
	for (;;)
	{
		if (m_BufferPos >= m_BufferBytes && !FillBuffer())
			break;
		const byte *p = m_Buffer + m_BufferPos;
		const byte *End = m_Buffer + m_BufferBytes;
		bool RecordEnd = false;
		while (p < End)
		{
			const byte c = *p;
			if (IsFastaLetter(c))
			{
				const size_t n = FastaLetterRun(p, size_t(End - p));
				SI->AppendSeq(p, unsigned(n));
				p += n;
				AtLineStart = false;
				AfterCR = false;
				continue;
			}
			++p;
			if (c == '\n')
			{
				if (!AfterCR)
					++m_LineNr;
				AfterCR = false;
				AtLineStart = true;
				continue;
			}
			if (c == '\r')
			{
				++m_LineNr;
				AfterCR = true;
				AtLineStart = true;
				continue;
			}
			AfterCR = false;
			if (c == '>' && AtLineStart)
			{
				// Put back: the '>' begins the next record.
				--p;
				RecordEnd = true;
				break;
			}
			AtLineStart = false;
			if (!IsPrintable(c) && !IsFastaSpace(c))
				Die("Non-printing character 0x%02x in sequence FASTA file '%s' line %u", c,
				  m_FileName.c_str(), m_LineNr);
			WarnDroppedFastaByte(m_FileName, SI->m_Label, c);
		}
		m_BufferPos = unsigned(p - m_Buffer);
		if (RecordEnd)
			break;
	}
	if (SI->m_L == 0)
		Die("Empty seq in FASTA file '%s' line %u", m_FileName.c_str(), m_LineNr);
	return true;
}

bool FASTASeqSource::GetIsNucleo()
{
	if (m_IsNucleoSet)
		return m_IsNucleo;
	if (m_f == nullptr)
		Die("FASTASeqSource::GetBuffer, not open");
	m_IsNucleo = FastaFileIsNucleo(m_f);
	m_IsNucleoSet = true;
	return m_IsNucleo;
}

unsigned FASTASeqSource::GetPctDone() const
{
	if (m_FileSize == 0)
		return 0;
	const float Done = float(m_BytesDone.load(std::memory_order_relaxed));
	const unsigned PctX10 = unsigned(Done*1000.0f/float(m_FileSize));
	return PctX10 > 998 ? 998 : PctX10;
}

bool FastaFileIsNucleo(FILE *f)
{
	const int64_t SavedPos = GetStdioFilePos(f);
	SetStdioFilePos(f, 0);
	unsigned LetterCount = 0;
	unsigned NucleoCount = 0;
	bool InLabel = false;
	bool AtLineStart = true;
	while (LetterCount < 1024)
	{
		const int c = getc(f);
		if (c == EOF)
		{
			if (ferror(f))
				Die("FastaFileIsNucleo, read error");
			break;
		}
		if (c == '\n' || c == '\r')
		{
			InLabel = false;
			AtLineStart = true;
			continue;
		}
		if (AtLineStart && c == '>')
			InLabel = true;
		AtLineStart = false;
		if (InLabel || !IsFastaLetter(byte(c)))
			continue;
		++LetterCount;
		if (g_IsNucleoChar[c])
			++NucleoCount;
	}
	// Seeking clears the end-of-file mark left by the scan.
	SetStdioFilePos(f, SavedPos);
	return LetterCount > 0 && double(NucleoCount)/double(LetterCount) > 0.9;
}
