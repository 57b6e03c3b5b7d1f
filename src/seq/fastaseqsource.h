#pragma once

// The file source of the streaming chain. One instance may be shared by any number of
// threads: each record is read whole under mutex 1.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "seq/seqsource.h"

class FASTASeqSource : public SeqSource
{
public:
	FILE *m_f = nullptr;
	std::string m_FileName;
	uint64_t m_FileSize = 0;
	uint64_t m_FilePos = 0;
	byte *m_Buffer = nullptr;
	unsigned m_BufferSize = 0;
	unsigned m_BufferPos = 0;
	unsigned m_BufferBytes = 0;
	unsigned m_LineNr = 0;
	unsigned m_RecordCount = 0;
	// Records handed out so far, in 64 bits: the number of the next one.
	uint64_t m_RecordsRead = 0;
	bool m_IsNucleo = false;
	bool m_IsNucleoSet = false;
	// File bytes consumed by whole records, published after each record so that
	// GetPctDone can be read by any thread without the reading mutex.
	std::atomic<uint64_t> m_BytesDone{0};

public:
	FASTASeqSource();
	~FASTASeqSource() override;
	FASTASeqSource(const FASTASeqSource &) = delete;
	FASTASeqSource &operator=(const FASTASeqSource &) = delete;

	void Open(const std::string &FileName);
	void Close();
	bool GetNext(SeqInfo *SI) override;
	// GetNext that also gives the record's number in the file (0 for the first),
	// counted under the same lock, so that threads sharing the source can put what they
	// make of the records back in file order.
	bool GetNextNumbered(SeqInfo *SI, uint64_t &RecordNr);
	bool GetIsNucleo() override;
	unsigned GetPctDone() const override;

	// Tests only: a smaller buffer forces records across chunk boundaries.
	static void SetBufferSizeForTest(unsigned Bytes);

private:
	bool FillBuffer();
	bool ReadRecord(SeqInfo *SI);
};

// Guess from the first 1024 letters outside labels: nucleotide when more than 90% are
// A, C, G, T, U or N. The stream position is kept.
bool FastaFileIsNucleo(FILE *f);
