#pragma once

#include "seq/seqsource.h"

// Masks each record of the wrapped source in the record's own letter buffer.
class MaskSeqSource : public SeqSource
{
public:
	SeqSource *m_Src = nullptr;
	MaskType m_MaskType = MT_None;

public:
	// Default becomes Dust for a nucleotide source and Seg otherwise.
	MaskSeqSource(SeqSource *Src, MaskType Type);
	bool GetNext(SeqInfo *SI) override;
	bool GetIsNucleo() override;
	unsigned GetPctDone() const override;
};
