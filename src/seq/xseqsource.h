#pragma once

// The streaming ORF finder: turns the records of a nucleotide source into amino-acid
// records, one open reading frame per call. Its nucleotide records come from its own
// pool (m_ObjMgr), never from the wrapped source's.

#include <cstdint>

#include "seq/seqsource.h"

class XSeqSource : public SeqSource
{
public:
	SeqSource *m_NucSrc = nullptr;
	SeqInfo *m_NucSeq = nullptr;
	unsigned m_ORFStyle = 0;
	int m_Frame = 0;
	int64_t m_Pos = 0;
	bool m_Done = false;

public:
	explicit XSeqSource(SeqSource *NucSrc);
	~XSeqSource() override;
	bool GetNext(SeqInfo *SI) override;
	bool GetIsNucleo() override { return false; }
	unsigned GetPctDone() const override;
};
