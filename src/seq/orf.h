#pragma once

// Translation and open reading frames. Coordinates are 0-based positions on the
// nucleotide record as read (plus strand), for every frame.

#include <string>
#include <vector>

#include "seq/alpha.h"
#include "seq/seqdata.h"

class SFasta;

struct ORF
{
	const byte *NucSeq = nullptr;
	const byte *AminoSeq = nullptr;
	int Frame = 0;
	unsigned NucLength = 0;
	unsigned AminoL = 0;
	unsigned NucLo = 0;
	unsigned NucHi = 0;
	ORF *Next = nullptr;

	// AAPos counts amino letters from the ORF start in reading direction.
	unsigned GetNucStart(unsigned AAPos) const;
	unsigned GetNucEnd(unsigned AAPos) const;
	unsigned NucPosToAAPos(unsigned NucPos) const;
	unsigned GetCodonOffset(unsigned NucPos) const;

	// The codons of every frame lie on one grid, starting at NucLo: the lowest and
	// the highest base of the codon that holds NucPos.
	unsigned RoundDownToCodon(unsigned NucPos) const;
	unsigned RoundUpToCodon(unsigned NucPos) const;
	// The bases of the codons AALo..AAHi: as Lo <= Hi on the record as read, or as
	// Start and End in reading direction (Start above End on a minus frame).
	void GetNucLoHi(unsigned AALo, unsigned AAHi, unsigned &Lo, unsigned &Hi) const;
	void GetNucStartEnd(unsigned AALo, unsigned AAHi, unsigned &Start, unsigned &End) const;
	// The first base of codon 0: NucLo on a plus frame, NucHi on a minus frame.
	unsigned GetFirstNuc() const;
	// The amino position of a base given on the reverse complement of the record
	// (position NucLength - 1 - NucPos there), as NucPosToAAPos gives it for NucPos.
	unsigned RevCompPosToAAPos(unsigned RevCompPos) const;
	void LogMe() const;
};

// --orfstyle bits.
const unsigned ORFSTYLE_StartAtFrameStart = 1;
const unsigned ORFSTYLE_StartAfterStop = 2;
const unsigned ORFSTYLE_KeepUnterminated = 4;
const unsigned ORFSTYLE_IncludeStop = 8;

// The translation of one frame into a per-frame buffer, '*' appended; a codon with a
// base outside ACGTU translates to 'X'.
const byte *TranslateFrame(const byte *NucSeq, unsigned NucLength, int Frame, unsigned &AminoL);
void TranslateFrameCodes(const byte *NucSeq, unsigned NucLength, int Frame, byte *Out,
  unsigned &AminoL);
void TranslateRange(const SeqData &SD, unsigned NucLo, unsigned NucHi, bool Plus,
  std::string &AminoSeq);

// All ORFs of one record. Frame 0 means all frames; MinusArg > 0 skips minus frames,
// MinusArg < 0 plus frames.
void GetORFs(const byte *NucSeq, unsigned NucLength, std::vector<ORF> &ORFs,
  unsigned ORFStyle, int Frame, int MinusArg);

// The next ORF of the reader's records as an amino-acid view; false at end of input.
bool GetNextORF(SFasta &Input, SeqData &ORFSD, int Frame, int MinusArg);
