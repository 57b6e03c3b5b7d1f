#pragma once

// Skipping one-hit extensions whose result is known. On one diagonal, a word hit at
// B position p' after a failed extension from the hit at pf gives that same failed
// HSP when every column from pf to the end of the word at p' scores above 0: its
// right walk meets those columns as new bests, so from the word's end on it keeps the
// same running best as the earlier walk and ends where it ended; its left walk rises
// at every column down to pf, where it holds the earlier left walk's starting sum and
// start, and goes on the same way. The sums must be exact for this (integer scores).

#include "seq/alpha.h"

#include <cstdint>

// Per diagonal of one scan: the hit and the end of the last failed extension there,
// and how far the columns from that hit on are known to score above 0 (checked only
// when a later hit asks: most failed extensions never see another hit on their
// diagonal). Entries of earlier scans are told apart by a scan number. One per thread
// (GetDiagMemo).
class DiagMemo
{
public:
	DiagMemo() = default;
	DiagMemo(const DiagMemo &) = delete;
	DiagMemo &operator=(const DiagMemo &) = delete;
	~DiagMemo();

	// A new scan of a pair with integer column scores: Table[(CodesA[i] << Shift) |
	// CodesB[j]] scores column (i, j). Forgets every entry.
	void NewScan(unsigned LA, unsigned LB, const byte *CodesA, const byte *CodesB,
	  const int *Table, unsigned Shift);

	// True when the hit of a k-letter word at (a, p), after every hit of lower p,
	// would repeat a failed extension on its diagonal.
	bool Repeats(unsigned a, unsigned p, unsigned k)
	{
		// Most hits meet no entry of this scan: decided here, without a call.
		const Entry &e = m_Entries[p + m_LA - a];
		if (e.Scan != m_Scan || p + k - 1 > e.End)
			return false;
		return CheckRun(a, p, k);
	}

	// The extension from the hit at (a, p) failed; End is its last B position.
	void Failed(unsigned a, unsigned p, unsigned End)
	{
		Entry &e = m_Entries[p + m_LA - a];
		e.Scan = m_Scan;
		e.Hit = p;
		e.End = End;
		e.Checked = p;
	}

	// Hits skipped so far (for tests: shows the rule at work).
	uint64_t Skipped = 0;

private:
	bool CheckRun(unsigned a, unsigned p, unsigned k);

	struct Entry
	{
		uint32_t Scan;
		// B positions: the failed extension's hit and end; columns Hit .. Checked - 1
		// are known to score above 0.
		uint32_t Hit;
		uint32_t End;
		uint32_t Checked;
	};

	Entry *m_Entries = nullptr;
	unsigned m_Size = 0;
	uint32_t m_Scan = 0;
	unsigned m_LA = 0;
	const byte *m_CodesA = nullptr;
	const byte *m_CodesB = nullptr;
	const int *m_Table = nullptr;
	unsigned m_Shift = 0;
};

// This thread's memo.
DiagMemo &GetDiagMemo();
