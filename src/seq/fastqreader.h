#pragma once

// The block FASTQ reader: the same records, line numbers, skips and warnings as
// FASTQRec::FromFile, read from large blocks instead of byte by byte. Lines are found
// with memchr in the block; a line that runs past the block's end is completed after
// the unread tail is moved to the front and the block refilled (the block grows when
// one line is longer than it). The reader also refuses input it cannot report
// progress on (a pipe), counts the records it skipped as damaged, and checks quality
// bytes as each record is read.

#include <cstdint>
#include <cstdio>
#include <string>

#include "seq/alpha.h"
#include "seq/fastq.h"

class FASTQReader
{
public:
	std::string m_FileName;
	FILE *m_File = nullptr;
	uint64_t m_FileSize = 0;
	// File offset of m_Buffer[0].
	uint64_t m_BufferFilePos = 0;
	byte *m_Buffer = nullptr;
	unsigned m_BufferSize = 0;
	unsigned m_Lo = 0;
	unsigned m_Hi = 0;
	bool m_EOF = false;

	unsigned m_LineNr = 0;
	unsigned m_SkipCount = 0;
	uint64_t m_RecCount = 0;
	// The last record was cut off by the end of the file.
	bool m_Incomplete = false;
	// Every record returned has quality bytes in 33 to 126 (else the run ends).
	bool m_CheckQual = true;
	// The separator line of the record being read.
	std::string m_Plus;

public:
	FASTQReader() = default;
	~FASTQReader();
	FASTQReader(const FASTQReader &) = delete;
	FASTQReader &operator=(const FASTQReader &) = delete;

	// Opens and sizes the file; an unseekable input (pipe, terminal) ends the run.
	void Open(const std::string &FileName);
	void Close();
	// The next valid record, with the recovery of FASTQRec::FromFile; false at the end.
	// A gzip file is refused at Open, and more than FASTQ_MAX_SKIPS damaged records end
	// the run naming the file.
	bool GetNext(FASTQRec &Rec);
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

private:
	[[noreturn]] void TooManySkips() const;
	bool GetLine(std::string &Line);
	// Reads more of the file after the unread bytes; false when nothing more came.
	bool Fill();
};
