#pragma once

// The pooled record of one sequence: index, label and letters, pointing at memory that
// someone else owns or held in the record's own growable buffers. A record translated
// from a reading frame also carries its frame, its nucleotide coordinates and a counted
// reference to the nucleotide record.

#include <climits>
#include <cstdint>

#include "seq/alpha.h"
#include "seq/obj.h"

// The capacity a buffer of OldCapacity bytes grows to so as to hold N bytes and a spare
// one: the next multiple of Step, and at least twice OldCapacity once OldCapacity has
// reached DoublingBytes (never above UINT_MAX by doubling).
uint64_t GetGrownCapacity(uint64_t OldCapacity, uint64_t N, uint64_t Step,
  uint64_t DoublingBytes);

class SeqInfo : public Obj
{
public:
	int m_Index = -1;
	const char *m_Label = nullptr;
	const byte *m_Seq = nullptr;
	char *m_LabelBuffer = nullptr;
	byte *m_SeqBuffer = nullptr;
	unsigned m_L = 0;
	unsigned m_LabelBytes = 0;
	unsigned m_MaxL = 0;
	unsigned m_MaxLabelBytes = 0;

	bool m_IsORF = false;
	SeqInfo *m_ORFNucSeq = nullptr;
	int m_ORFFrame = 0;
	unsigned m_ORFNucLo = UINT_MAX;
	unsigned m_ORFNucHi = UINT_MAX;
	unsigned m_ORFNucLen = UINT_MAX;

public:
	SeqInfo() : Obj(OT_SeqInfo) {}
	~SeqInfo() override;

	// Resets for reuse and drops the reference on a held nucleotide record; the own
	// buffers keep their capacity.
	void OnZeroRefCount() override;
	unsigned GetMemBytes() const override { return m_MaxL + m_MaxLabelBytes; }

	void Init(int Index);
	void Init(int Index, const char *Label, const byte *Seq, unsigned L);
	void InitCopy(int Index, const char *Label, const byte *Seq, unsigned L);
	void AllocSeq(unsigned N);
	void AllocLabel(unsigned N);
	void AppendSeq(byte c)
	{
		if (m_L + 1 >= m_MaxL)
			GrowSeq(m_L + 1);
		else
			m_Seq = m_SeqBuffer;
		m_SeqBuffer[m_L++] = c;
	}
	// Appends n letters at once (same growth rule as n single appends).
	void AppendSeq(const byte *Letters, unsigned n);
	void AppendLabel(char c);
	void SetLabel(const char *Label);
	void Copy(const SeqInfo &rhs);
	void GetRevComp(SeqInfo *RC) const;
	void ClearORF();
	void LogMe() const;

private:
	void GrowSeq(unsigned N);
	void GrowLabel(unsigned N);
};
