/*
 * Names mask types and masks letters by type, and MaskSeqSource wraps another sequence source,
 * masking each record's letters as it passes through. MaskSeq writes into a caller's buffer, while
 * GetNext writes into the record's own buffer and points m_Seq at it. Nucleotide and progress
 * queries pass straight to the wrapped source.
 */
#include "seq/maskseqsource.h"

#include <cstring>

#include "runtime/myutils.h"
#include "seq/segmask.h"
#include "seq/seqinfo.h"

namespace
{

inline byte UpperLetter(byte c) { return (c >= 'a' && c <= 'z') ? byte(c - 'a' + 'A') : c; }

void UpperCase(const byte *Seq, unsigned L, byte *MaskedSeq)
{
	for (unsigned i = 0; i < L; ++i)
		MaskedSeq[i] = UpperLetter(Seq[i]);
}

} // namespace

const char *MaskTypeToStr(MaskType Type)
{
	switch (Type)
	{
	case MT_None: return "None";
	case MT_Default: return "Default";
	case MT_Upper: return "Upper";
	case MT_Seg: return "Seg";
	case MT_Dust: return "Dust";
	case MT_User: return "User";
	}
	Die("Invalid mast type %u", unsigned(Type));
}

MaskType StrToMaskType(const std::string &s)
{
	// An empty name picks the default, which is resolved only later, from the source's type.
	if (s.empty() || s == "default")
		return MT_Default;
	if (s == "upper")
		return MT_Upper;
	if (s == "seg")
		return MT_Seg;
	if (s == "dust")
		return MT_Dust;
	if (s == "user")
		return MT_User;
	Die("Invalid mask type '%s'", s.c_str());
}

void MaskSeq(const byte *Seq, unsigned L, MaskType Type, byte *MaskedSeq)
{
	switch (Type)
	{
	case MT_Upper:
		UpperCase(Seq, L, MaskedSeq);
		return;
	case MT_Seg:
		SegMaskSeq(Seq, L, MaskedSeq);
		return;
	case MT_User:
		// memmove, since MaskedSeq may overlap Seq.
		if (MaskedSeq != Seq && L > 0)
			memmove(MaskedSeq, Seq, L);
		return;
	case MT_Dust:
		Die("Dust masking not supported.");
	default:
		Die("MaskSeq(%u)", unsigned(Type));
	}
}

MaskSeqSource::MaskSeqSource(SeqSource *Src, MaskType Type)
{
	m_Src = Src;
	m_MaskType = Type;
	// Default is resolved once: a nucleotide source gets MT_Dust, any other gets MT_Seg.
	if (Type == MT_Default)
		m_MaskType = Src->GetIsNucleo() ? MT_Dust : MT_Seg;
}

bool MaskSeqSource::GetNext(SeqInfo *SI)
{
	if (!m_Src->GetNext(SI))
		return false;

	// The record may point at memory it does not own (a loaded set): the masked
	// letters always go to its own buffer, read from wherever the letters are now.
	const byte *Src = SI->m_Seq;
	// Decided before AllocSeq, which may give a new buffer; Src is then re-read from that buffer.
	const bool SrcIsOwn = (Src == SI->m_SeqBuffer);
	const unsigned L = SI->m_L;
	SI->AllocSeq(L);
	if (SrcIsOwn)
		Src = SI->m_SeqBuffer;
	byte *Dst = SI->m_SeqBuffer;
	switch (m_MaskType)
	{
	case MT_Seg:
		SegMaskSeq(Src, L, Dst);
		break;
	case MT_Upper:
	case MT_Dust:
		// Dust masking of a read record only upper-cases.
		UpperCase(Src, L, Dst);
		break;
	case MT_User:
		// When Dst and Src are the same, the letters are already in place.
		if (Dst != Src && L > 0)
			memcpy(Dst, Src, L);
		break;
	default:
		Die("Invalid mask type %u", unsigned(m_MaskType));
	}
	SI->m_Seq = Dst;
	return true;
}

bool MaskSeqSource::GetIsNucleo()
{
	return m_Src->GetIsNucleo();
}

unsigned MaskSeqSource::GetPctDone() const
{
	return m_Src->GetPctDone();
}
