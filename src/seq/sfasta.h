#pragma once

// The buffered whole-record FASTA reader: one 16 MiB buffer (the longest record it
// takes), filled 256 KiB at a time, records parsed and handed out in place, with
// the --minlen and --maxlen filters and per-mille progress.

#include <cstdint>
#include <cstdio>
#include <string>

#include "seq/fastaparse.h"
#include "seq/seqdata.h"

// Ends the run for a file whose first bytes (Buf) are no FASTA record start; a gzip
// file is named as such.
[[noreturn]] void DieNotFasta(const byte *Buf, unsigned Bytes, const std::string &FileName);
// Ends the run for the record at byte Pos of FileName, which the reader cannot hold: it
// and the start of the next record do not fit in a chunk of Bytes.
[[noreturn]] void DieSeqTooLong(const std::string &FileName, uint64_t Pos, unsigned Bytes);

class SFasta
{
public:
	// The name that messages give the file; the file opened unless ShowAs changed it.
	std::string m_FileName;
	// Added to positions in the file opened to give those of messages.
	uint64_t m_ShownOffset = 0;
	FILE *m_File = nullptr;
	bool m_AllowGaps = false;
	uint64_t m_FileSize = 0;
	uint64_t m_FilePos = 0;
	byte *m_Buffer = nullptr;
	unsigned m_BufferSize = 0;
	unsigned m_BufferOffset = 0;
	unsigned m_BufferBytes = 0;
	char *m_Label = nullptr;
	unsigned m_SeqLength = 0;
	unsigned m_SeqIndex = UINT_MAX;
	FastaLengthFilter m_LengthFilter;
	// Off: every record is handed out, whatever its length (set after Open).
	bool m_FilterLengths = true;
	bool m_IsNucleo = false;
	bool m_IsNucleoSet = false;

public:
	SFasta();
	~SFasta();
	SFasta(const SFasta &) = delete;
	SFasta &operator=(const SFasta &) = delete;

	void Open(const std::string &FileName);
	// After Open, for a file that is the part of FileName from byte Offset on: messages
	// name FileName and give positions in it.
	void ShowAs(const std::string &FileName, uint64_t Offset);
	void Clear();
	const byte *GetNextSeq();
	bool GetNextSeqData(SeqData &SD);
	bool GetNextSeqDataCopy(SeqData &SD);
	// GetNextSeqData without loading another chunk: the records it hands out stay in
	// place, and valid, until a call that may load one (any other GetNext call). When
	// the chunk holds no further record that passes the filters and the file goes on,
	// returns false with ChunkEnd set; at the end of the file, returns false with
	// ChunkEnd clear, as GetNextSeqData does.
	bool GetNextSeqDataInChunk(SeqData &SD, bool &ChunkEnd);
	const char *GetLabel() const { return m_Label; }
	unsigned GetSeqLength() const { return m_SeqLength; }
	unsigned GetSeqIndex() const { return m_SeqIndex; }
	bool GetIsNucleo();
	unsigned GetPctDoneX10() const;
	double GetPctDone() const;
	void Rewind();
	// Reads the whole file from its start and returns the length of the longest record
	// that GetNextSeq would give (after --minlen and --maxlen; 0 when none), warning
	// about nothing it skips; the reader is then back at the start.
	unsigned GetLongestLength();
	void LogMe() const;

	// Tests only: a smaller buffer forces records across chunk boundaries.
	static void SetBufferSizeForTest(unsigned Bytes);
	// Tests only: the first read of a chunk (256 KiB by default; never more than
	// the buffer).
	static void SetReadSizeForTest(unsigned Bytes);
	// The chunk size: a record that starts a chunk must end inside it unless the chunk
	// reaches the end of the file.
	static unsigned GetBufferSize();

private:
	void FillCache();
	const byte *ReadRecord();
};

// Forgets that the dropped-byte warning of the readers, and the zero-byte label warning
// of any file, have been given in this run.
void ResetFastaWarningsForTest();
