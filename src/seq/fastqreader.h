#pragma once

// The block FASTQ reader: the same records, line numbers, skips and messages as the
// tests' reference reader (tests/unit/fastq_ref_reader.h), which reads a line at a time,
// read from blocks instead. Lines are found with memchr in the block (a label line with
// strchr, which stops at a zero byte too), and a record is handed out in place
// (FASTQView) without being copied; a record that runs past the block's end is completed
// after the unread tail, from the record's first byte, is moved to the front and the
// block refilled (the block grows when one record is longer than it). The reader also
// refuses input it cannot report progress on (a pipe), counts the records it skipped as
// damaged, and checks quality bytes as each record is read. Bytes of the letters that
// are not letters are dropped as the FASTA readers drop them, qualities and all, and a
// label ends at its first zero byte as it does there.

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/pagecache.h"
#include "seq/alpha.h"
#include "seq/fastq.h"

// One record inside the reader's block, valid until the reader's next call. Line ends
// and carriage returns are not part of the three texts.
struct FASTQView
{
	const char *Label = nullptr;
	size_t LabelL = 0;
	const char *Seq = nullptr;
	const char *Qual = nullptr;
	// Letters and qualities alike.
	size_t L = 0;
	// The smallest and largest quality byte (255 and 0 for an empty record).
	byte MinQual = 255;
	byte MaxQual = 0;
};

class FASTQReader
{
public:
	// The file's name as the reader's messages show it: the name itself, or for a name
	// read from a file (a list of files) that name cut and escaped (EchoText).
	std::string m_FileName;
	FILE *m_File = nullptr;
	uint64_t m_FileSize = 0;
	// File offset of m_Buffer[0].
	uint64_t m_BufferFilePos = 0;
	// m_BufferSize bytes and a zero byte after the last one read (m_Buffer[m_Hi]).
	byte *m_Buffer = nullptr;
	unsigned m_BufferSize = 0;
	unsigned m_Lo = 0;
	unsigned m_Hi = 0;
	bool m_EOF = false;
	// Drops again the pages that this reader brought into the cache, for a file larger
	// than memory.
	PageCacheKeeper m_Cache;

	unsigned m_LineNr = 0;
	unsigned m_SkipCount = 0;
	uint64_t m_RecCount = 0;
	// The last record was cut off by the end of the file.
	bool m_Incomplete = false;
	// Every record returned has quality bytes in 33 to 126 (else the run ends).
	bool m_CheckQual = true;
	// Some byte of the block from m_Lo on may be '\r'; when not, no line needs
	// looking at for one.
	bool m_MayHaveCR = false;

public:
	FASTQReader() = default;
	~FASTQReader();
	FASTQReader(const FASTQReader &) = delete;
	FASTQReader &operator=(const FASTQReader &) = delete;

	// Opens and sizes the file; an unseekable input (pipe, terminal) ends the run.
	void Open(const std::string &FileName);
	// The same, with the file's name shown in messages as ShownName.
	void Open(const std::string &FileName, const std::string &ShownName);
	void Close();
	// The next valid record, a damaged one skipped up to the next label; false at the end.
	// A gzip file is refused at Open, and more than FASTQ_MAX_SKIPS damaged records end
	// the run naming the file.
	bool GetNext(FASTQRec &Rec);
	// The same record in place: no copy, valid until the next call.
	bool GetNextView(FASTQView &V);
	// Once GetNext has returned false: ends the run, naming the file, when not one
	// valid record was read (a FASTA or text file, say).
	void RequireRecords() const;
	// Bytes of the file consumed so far.
	uint64_t GetPos() const { return m_BufferFilePos + m_Lo; }
	// The share of the file consumed in Steps steps (1000: per mille), from 1 to Steps - 2.
	unsigned GetProgressStep(unsigned Steps) const;
	// When records were skipped as damaged: a warning with their count and the file.
	void ReportSkips() const;

	// Tests only: a small block forces records and lines across block edges.
	static void SetBufferSizeForTest(unsigned Bytes);
	// Tests only: the memory that the file's size is held against to decide whether its
	// pages are dropped again once read (0: the machine's).
	static void SetCacheMemBytesForTest(uint64_t Bytes);

private:
	// A line of the record being read, at an offset from m_Lo.
	struct LineSpan
	{
		unsigned Start = 0;
		// Bytes before the line end, carriage returns included.
		unsigned Bytes = 0;
		// Bytes that are not '\r'.
		unsigned Len = 0;
		// The first byte that is not '\r' (0 when there is none).
		byte First = 0;
	};

	[[noreturn]] void TooManySkips() const;
	[[noreturn]] void BadQualByte(const FASTQView &V) const;
	// Drops the bytes that are not letters (the FASTA readers' rule) from the record's
	// letters and qualities, which lie at Seq and Qual in the block; V gets the new length
	// and quality range.
	void DropNonLetters(FASTQView &V, char *Seq, char *Qual) const;
	void Skipped();
	// The line at offset Pos from m_Lo, with the semantics of ReadLineStdioFile: ends
	// at '\n', every '\r' dropped, and a last line without '\n' counts only when
	// something is left of it. Pos moves past the line. Only offsets stay valid: the
	// block may be refilled and moved.
	bool FindLine(unsigned &Pos, LineSpan &Line);
	// FindLine for a label line, which also tells whether the line holds a zero byte.
	bool FindLabelLine(unsigned &Pos, LineSpan &Line, bool &HasZero);
	// The two above, one compiled for each.
	template<bool LookForZero> bool FindLineOrLabel(unsigned &Pos, LineSpan &Line, bool &HasZero);
	// FindLine, with shortcuts for the usual separator line and for a quality line of the
	// letters' length (which also gives the range of its bytes; false when it does not
	// apply, having read nothing).
	bool FindPlusLine(unsigned &Pos, LineSpan &Line);
	bool FindQualLine(unsigned &Pos, unsigned L, LineSpan &Line, byte &Min, byte &Max);
	// Drops the carriage returns of a line in place; its new start.
	char *Squeeze(const LineSpan &Line);
	void IncompleteAtEnd(unsigned Pos);
	// Reads more of the file after the unread bytes; false when nothing more came.
	bool Fill();
};
