#include "seq/seqinfo.h"

#include "runtime/myutils.h"

#include <cstring>

SeqInfo::~SeqInfo()
{
	myfree(m_SeqBuffer);
	myfree(m_LabelBuffer);
}

void SeqInfo::ClearORF()
{
	// Unlink before releasing, so a release that reaches back into this record sees
	// it already cleared.
	SeqInfo *NucSeq = m_ORFNucSeq;
	m_ORFNucSeq = nullptr;
	m_IsORF = false;
	m_ORFFrame = 0;
	m_ORFNucLo = UINT_MAX;
	m_ORFNucHi = UINT_MAX;
	m_ORFNucLen = UINT_MAX;
	if (NucSeq != nullptr)
		NucSeq->Down();
}

void SeqInfo::OnZeroRefCount()
{
	m_Index = -1;
	m_Label = nullptr;
	m_Seq = nullptr;
	m_L = 0;
	// A translated record must not keep its nucleotide record alive from the free
	// list, or every query of a translated run would stay allocated.
	ClearORF();
}

// A buffer past this many bytes at least doubles when it grows, so a huge record is
// copied a logarithmic number of times, not once per step.
static const uint64_t SEQ_DOUBLING_BYTES = 131072;
static const uint64_t LABEL_DOUBLING_BYTES = 8192;

// Capacity is the smallest multiple of Step above N (so a buffer always has a spare
// byte past its contents), and at least twice the old capacity once that reaches
// DoublingBytes.
// The doubling stops at UINT_MAX; a step past it is returned as is, for the caller
// to refuse.
uint64_t GetGrownCapacity(uint64_t OldCapacity, uint64_t N, uint64_t Step,
  uint64_t DoublingBytes)
{
	uint64_t NewCapacity = (N/Step)*Step + Step;
	if (NewCapacity > UINT_MAX)
		return NewCapacity;
	if (OldCapacity >= DoublingBytes && NewCapacity < 2*OldCapacity)
		NewCapacity = (2*OldCapacity > UINT_MAX ? uint64_t(UINT_MAX) : 2*OldCapacity);
	return NewCapacity;
}

void SeqInfo::GrowSeq(unsigned N)
{
	uint64_t NewMaxL64 = GetGrownCapacity(m_MaxL, N, 1024, SEQ_DOUBLING_BYTES);
	if (NewMaxL64 > UINT_MAX)
		Die("Sequence too long, %u letters", N);
	unsigned NewMaxL = unsigned(NewMaxL64);
	unsigned Keep = (m_Seq == nullptr ? 0 : m_L);
	asserta(Keep < NewMaxL);
	if (Keep > 0 && m_Seq == m_SeqBuffer)
		m_SeqBuffer = (byte *) myrealloc(m_SeqBuffer, NewMaxL, ALLOC_seqinfo);
	else
	{
		byte *NewBuffer = myalloc<byte>(NewMaxL, ALLOC_seqinfo);
		if (Keep > 0)
			memcpy(NewBuffer, m_Seq, Keep);
		myfree(m_SeqBuffer);
		m_SeqBuffer = NewBuffer;
	}
	m_MaxL = NewMaxL;
	m_Seq = m_SeqBuffer;
}

void SeqInfo::GrowLabel(unsigned N)
{
	uint64_t NewMax64 = GetGrownCapacity(m_MaxLabelBytes, N, 128, LABEL_DOUBLING_BYTES);
	if (NewMax64 > UINT_MAX)
		Die("Label too long, %u bytes", N);
	unsigned NewMax = unsigned(NewMax64);
	asserta(m_LabelBytes <= m_MaxLabelBytes);
	if (m_LabelBytes > 0)
		m_LabelBuffer = (char *) myrealloc(m_LabelBuffer, NewMax, ALLOC_seqinfo);
	else
	{
		myfree(m_LabelBuffer);
		m_LabelBuffer = myalloc<char>(NewMax, ALLOC_seqinfo);
	}
	m_MaxLabelBytes = NewMax;
	m_Label = m_LabelBuffer;
}

void SeqInfo::Init(int Index)
{
	m_Index = Index;
	m_L = 0;
	m_LabelBytes = 0;
	m_Seq = m_SeqBuffer;
	m_Label = m_LabelBuffer;
}

void SeqInfo::Init(int Index, const char *Label, const byte *Seq, unsigned L)
{
	m_Index = Index;
	m_Label = Label;
	m_Seq = Seq;
	m_L = L;
}

// Copies L letters into the own buffer; Seq may lie inside it.
static void CopyLetters(SeqInfo &SI, const byte *Seq, unsigned L)
{
	if (L > 0)
		memmove(SI.m_SeqBuffer, Seq, L);
	SI.m_L = L;
	SI.m_Seq = SI.m_SeqBuffer;
}

void SeqInfo::InitCopy(int Index, const char *Label, const byte *Seq, unsigned L)
{
	m_Index = Index;
	SetLabel(Label);
	// The old letters are not wanted: growing must not copy them.
	m_L = 0;
	m_Seq = m_SeqBuffer;
	if (L >= m_MaxL)
		GrowSeq(L);
	CopyLetters(*this, Seq, L);
}

void SeqInfo::AllocSeq(unsigned N)
{
	// Letters that live outside the own buffer are brought in, so that a caller
	// working in place on m_SeqBuffer sees the record's letters.
	bool External = (m_Seq != nullptr && m_Seq != m_SeqBuffer && m_L > 0);
	if (N >= m_MaxL)
		GrowSeq(External && m_L > N ? m_L : N);
	else if (External)
	{
		if (m_L >= m_MaxL)
			GrowSeq(m_L);
		else
			CopyLetters(*this, m_Seq, m_L);
	}
	else
		m_Seq = m_SeqBuffer;
}

void SeqInfo::AllocLabel(unsigned N)
{
	if (N > m_MaxLabelBytes)
		GrowLabel(N);
}

void SeqInfo::AppendSeq(const byte *Letters, unsigned n)
{
	if (n == 0)
		return;
	uint64_t End = uint64_t(m_L) + n;
	if (End > UINT_MAX)
		Die("Sequence too long, %u + %u letters", m_L, n);
	// n single appends end with the capacity that the last one would give: growth
	// happens iff the final length reaches the capacity.
	if (End >= m_MaxL)
		GrowSeq(unsigned(End));
	else
		m_Seq = m_SeqBuffer;
	memcpy(m_SeqBuffer + m_L, Letters, n);
	m_L = unsigned(End);
}

void SeqInfo::AppendLabel(char c)
{
	if (m_LabelBytes + 1 > m_MaxLabelBytes)
		GrowLabel(m_LabelBytes + 1);
	m_LabelBuffer[m_LabelBytes++] = c;
	m_Label = m_LabelBuffer;
}

void SeqInfo::SetLabel(const char *Label)
{
	asserta(Label != nullptr);
	size_t Len = strlen(Label);
	if (Len >= UINT_MAX - 128)
		Die("Label too long, %zu bytes", Len);
	unsigned Bytes = unsigned(Len) + 1;
	m_LabelBytes = 0;
	if (Bytes > m_MaxLabelBytes)
		GrowLabel(Bytes);
	memmove(m_LabelBuffer, Label, Bytes);
	m_LabelBytes = Bytes;
	m_Label = m_LabelBuffer;
}

void SeqInfo::Copy(const SeqInfo &rhs)
{
	if (&rhs == this)
		return;
	m_Index = rhs.m_Index;
	if (rhs.m_Label == nullptr)
	{
		m_LabelBytes = 0;
		m_Label = nullptr;
	}
	else
		SetLabel(rhs.m_Label);

	m_L = 0;
	m_Seq = m_SeqBuffer;
	if (rhs.m_L >= m_MaxL)
		GrowSeq(rhs.m_L);
	CopyLetters(*this, rhs.m_Seq, rhs.m_L);

	// Take the new reference before dropping the old one: both may be the same record.
	SeqInfo *NucSeq = rhs.m_ORFNucSeq;
	if (NucSeq != nullptr)
		NucSeq->Up();
	ClearORF();
	m_ORFNucSeq = NucSeq;
	m_IsORF = rhs.m_IsORF;
	m_ORFFrame = rhs.m_ORFFrame;
	m_ORFNucLo = rhs.m_ORFNucLo;
	m_ORFNucHi = rhs.m_ORFNucHi;
	m_ORFNucLen = rhs.m_ORFNucLen;
}

void SeqInfo::GetRevComp(SeqInfo *RC) const
{
	asserta(RC != this);
	if (m_Label == nullptr)
	{
		RC->m_LabelBytes = 0;
		RC->m_Label = nullptr;
	}
	else
		RC->SetLabel(m_Label);
	RC->m_Index = -1;
	RC->m_L = 0;
	RC->m_Seq = RC->m_SeqBuffer;
	if (m_L >= RC->m_MaxL)
		RC->GrowSeq(m_L);
	const unsigned L = m_L;
	byte *RCSeq = RC->m_SeqBuffer;
	for (unsigned i = 0; i < L; ++i)
	{
		byte c = m_Seq[i];
		byte cc = g_CharToCompChar[c];
		RCSeq[L - 1 - i] = (cc == '?' ? c : cc);
	}
	RC->m_L = L;
}

void SeqInfo::LogMe() const
{
	Log("SeqInfo(%lx) Seq %lx, Buff %lx, L %u, MaxL %u\n", (unsigned long) this,
	  (unsigned long) m_Seq, (unsigned long) m_SeqBuffer, m_L, m_MaxL);
}
