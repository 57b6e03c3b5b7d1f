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

// Per diagonal of one scan: the last column of the run of positive columns that
// starts at the hit of the last failed extension there. Entries of earlier scans are
// told apart by a scan number. One per thread (GetDiagMemo).
class DiagMemo
{
public:
	DiagMemo() = default;
	DiagMemo(const DiagMemo &) = delete;
	DiagMemo &operator=(const DiagMemo &) = delete;
	~DiagMemo();

	// A new scan of a pair with LA + LB diagonals: forgets every entry.
	void NewScan(unsigned LA, unsigned LB);

	// True when a hit on diagonal d whose word ends at B position WordEnd would repeat
	// a failed extension (the hit lies after that extension's hit).
	bool Repeats(unsigned d, unsigned WordEnd)
	{
		const uint64_t e = m_Entries[d];
		const bool r = ((e >> 32) == m_Scan && unsigned(e) >= WordEnd);
		Skipped += r;
		return r;
	}

	// Hits skipped so far (for tests: shows the rule at work).
	uint64_t Skipped = 0;

	// The extension from the hit at (a, p) on diagonal d failed: records the end of
	// the run of positive columns from (a, p) on, at most to B position End (integer
	// column scores of IntScores' codes and table).
	void Failed(unsigned d, const byte *CodesA, const byte *CodesB, const int *Table,
	  unsigned Shift, unsigned a, unsigned p, unsigned End);

private:
	uint64_t *m_Entries = nullptr;
	unsigned m_Size = 0;
	uint32_t m_Scan = 0;
};

// This thread's memo.
DiagMemo &GetDiagMemo();
