#pragma once

// The body of RadixSortRecs (declared in commands/pdb40/pdb40.h).

#include <cstring>
#include <utility>

#include "runtime/myutils.h"

// Least significant first: the flag pass, then the key in 16-bit digits. Each pass is
// stable, so records of equal key and flag keep their input order. A digit that all
// records share is skipped: it would only copy.
template<class T, class FlagFn> void RadixSortRecs(T *Recs, T *Tmp, uint64_t N, FlagFn Flag)
{
	if (N < 2)
		return;
	T *From = Recs;
	T *To = Tmp;

	uint64_t FalseCount = 0;
	for (uint64_t i = 0; i < N; ++i)
		if (!Flag(From[i]))
			++FalseCount;
	if (FalseCount != 0 && FalseCount != N)
	{
		uint64_t Lo = 0;
		uint64_t Hi = FalseCount;
		for (uint64_t i = 0; i < N; ++i)
		{
			if (Flag(From[i]))
				To[Hi++] = From[i];
			else
				To[Lo++] = From[i];
		}
		std::swap(From, To);
	}

	const unsigned DIGITS = 65536;
	uint64_t *Counts = myalloc<uint64_t>(DIGITS, ALLOC_myutils);
	for (unsigned Shift = 0; Shift < 64; Shift += 16)
	{
		memset(Counts, 0, DIGITS*sizeof(uint64_t));
		for (uint64_t i = 0; i < N; ++i)
			++Counts[(From[i].Key >> Shift) & 0xffff];
		if (Counts[(From[0].Key >> Shift) & 0xffff] == N)
			continue;
		uint64_t Sum = 0;
		for (unsigned d = 0; d < DIGITS; ++d)
		{
			const uint64_t c = Counts[d];
			Counts[d] = Sum;
			Sum += c;
		}
		for (uint64_t i = 0; i < N; ++i)
			To[Counts[(From[i].Key >> Shift) & 0xffff]++] = From[i];
		std::swap(From, To);
	}
	myfree(Counts);
	if (From != Recs)
		memcpy((void *) Recs, From, N*sizeof(T));
}
