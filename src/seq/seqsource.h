#pragma once

// Streaming sequence sources: each fills one caller-owned SeqInfo at a time. Sources
// are chained (file, translation, masking); each thread owns its chain above the one
// shared file source.

#include <string>

#include "seq/alpha.h"

class SeqInfo;
class ObjMgr;

enum MaskType : unsigned
{
	MT_None = 0,
	MT_Default = 1,
	MT_Upper = 2,
	MT_Seg = 3,
	MT_Dust = 4,
	MT_User = 5,
};

const char *MaskTypeToStr(MaskType Type);
MaskType StrToMaskType(const std::string &s);

// Masks L letters into MaskedSeq (which may equal Seq): Upper upper-cases, Seg masks
// low-complexity protein, User copies; Dust is refused.
void MaskSeq(const byte *Seq, unsigned L, MaskType Type, byte *MaskedSeq);

class SeqSource
{
public:
	// The pool the source's owner assigns; records made by a source come from it.
	ObjMgr *m_ObjMgr = nullptr;

public:
	virtual ~SeqSource() {}
	virtual bool GetNext(SeqInfo *SI) = 0;
	virtual bool GetIsNucleo() = 0;
	virtual unsigned GetPctDone() const = 0;
};
