#include "align/ungappedfast.h"
#include "runtime/myutils.h"

#include <climits>
#include <cstdint>

DiagMemo::~DiagMemo()
{
	myfree(m_Entries);
}

void DiagMemo::NewScan(unsigned LA, unsigned LB, const byte *CodesA, const byte *CodesB,
  const int *Table, unsigned Shift)
{
	const uint64_t Need = uint64_t(LA) + LB + 1;
	if (Need > UINT_MAX)
		Die("One-hit scan, sequences too long LA=%u, LB=%u", LA, LB);
	++m_Scan;
	if (Need > m_Size || m_Scan == 0)
	{
		// A wrapped scan number could match an entry of long ago: start clean. Room
		// to spare, so that a run of slightly longer pairs allocates once.
		uint64_t NewSize64 = (Need > m_Size ? Need + Need/2 : m_Size);
		if (NewSize64 < 4096)
			NewSize64 = 4096;
		if (NewSize64 > UINT_MAX)
			NewSize64 = UINT_MAX;
		const unsigned NewSize = unsigned(NewSize64);
		myfree(m_Entries);
		m_Entries = myalloc<Entry>(NewSize, ALLOC_hspfinder);
		for (unsigned i = 0; i < NewSize; ++i)
			m_Entries[i].Scan = 0;
		m_Size = NewSize;
		m_Scan = 1;
	}
	m_LA = LA;
	m_CodesA = CodesA;
	m_CodesB = CodesB;
	m_Table = Table;
	m_Shift = Shift;
}

bool DiagMemo::CheckRun(unsigned a, unsigned p, unsigned k)
{
	Entry &e = m_Entries[p + m_LA - a];
	const unsigned WordEnd = p + k - 1;
	// Columns Checked .. WordEnd on the diagonal: A position = B position + a - p.
	for (unsigned j = e.Checked; j <= WordEnd; ++j)
	{
		if (!(m_Table[(unsigned(m_CodesA[j + a - p]) << m_Shift) | m_CodesB[j]] > 0))
		{
			// No later hit of this diagonal gets past this column either.
			e.Scan = 0;
			return false;
		}
	}
	if (WordEnd + 1 > e.Checked)
		e.Checked = WordEnd + 1;
	++Skipped;
	return true;
}

DiagMemo &GetDiagMemo()
{
	static thread_local DiagMemo s_Memo;
	return s_Memo;
}
