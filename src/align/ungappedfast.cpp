#include "align/ungappedfast.h"
#include "runtime/myutils.h"

#include <climits>

DiagMemo::~DiagMemo()
{
	myfree(m_Entries);
}

void DiagMemo::NewScan(unsigned LA, unsigned LB)
{
	const uint64_t Need = uint64_t(LA) + LB + 1;
	if (Need > UINT_MAX)
		Die("One-hit scan, sequences too long LA=%u, LB=%u", LA, LB);
	++m_Scan;
	if (Need > m_Size || m_Scan == 0)
	{
		// A wrapped scan number could match an entry of long ago: start clean.
		const unsigned NewSize = (Need > m_Size ? unsigned(Need) : m_Size);
		myfree(m_Entries);
		m_Entries = myalloc<uint64_t>(NewSize, ALLOC_hspfinder);
		for (unsigned i = 0; i < NewSize; ++i)
			m_Entries[i] = 0;
		m_Size = NewSize;
		m_Scan = 1;
	}
}

void DiagMemo::Failed(unsigned d, const byte *CodesA, const byte *CodesB, const int *Table,
  unsigned Shift, unsigned a, unsigned p, unsigned End)
{
	asserta(d < m_Size);
	unsigned j = p;
	unsigned i = a;
	if (!(Table[(unsigned(CodesA[i]) << Shift) | CodesB[j]] > 0))
	{
		m_Entries[d] = 0;
		return;
	}
	while (j < End && Table[(unsigned(CodesA[i + 1]) << Shift) | CodesB[j + 1]] > 0)
	{
		++i;
		++j;
	}
	m_Entries[d] = (uint64_t(m_Scan) << 32) | j;
}

DiagMemo &GetDiagMemo()
{
	static thread_local DiagMemo s_Memo;
	return s_Memo;
}
