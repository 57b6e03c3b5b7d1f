#pragma once

// The window arithmetic of SEG masking: letter codes, the letter counts of a window
// kept in sorted order while the window slides, window entropy, the compositional
// probability of a window and the trimming of a candidate region by it.

#include <cstddef>

#include "seq/alpha.h"

const unsigned SEG_ALPHA = 20;
const byte SEG_NOT_COUNTED = 255;
const size_t SEG_WINDOW = 12;

// 0..19 for the letters ACDEFGHIKLMNPQRSTVWY in either case, SEG_NOT_COUNTED for every
// other byte. Built before main.
extern byte g_SegCode[256];

// The letter counts of a window, and their non-zero values in decreasing order
// (Sorted[0 .. Distinct-1]). Sums over the sorted values run in one order however the
// window was reached, by sliding or from scratch, so both give the same bits.
struct SegComposition
{
	unsigned Counts[SEG_ALPHA];
	unsigned Sorted[SEG_ALPHA];
	unsigned Distinct;
	unsigned Total;

	void Clear();

	void Add(byte c)
	{
		const byte Code = g_SegCode[c];
		if (Code == SEG_NOT_COUNTED)
			return;
		const unsigned n = Counts[Code]++;
		++Total;
		if (n == 0)
		{
			Sorted[Distinct++] = 1;
			return;
		}
		// Raising the leftmost n keeps the order: everything before it is above n.
		unsigned j = 0;
		while (Sorted[j] != n)
			++j;
		Sorted[j] = n + 1;
	}

	// c must be a byte added before and not yet removed.
	void Remove(byte c)
	{
		const byte Code = g_SegCode[c];
		if (Code == SEG_NOT_COUNTED)
			return;
		const unsigned n = Counts[Code]--;
		--Total;
		// Lowering the rightmost n keeps the order: everything after it is below n.
		unsigned j = Distinct - 1;
		while (Sorted[j] != n)
			--j;
		Sorted[j] = n - 1;
		if (n == 1)
			--Distinct;
	}
};

// The letter counts of a window of SEG_WINDOW bytes and, for each count n, how many
// letters have it (Kinds[n]): the sorted counts without sorting, read from the
// largest count down.
struct SegWindowCounts
{
	unsigned Counts[SEG_ALPHA];
	unsigned Kinds[SEG_WINDOW + 1];
	unsigned Distinct;
	unsigned Total;

	void Clear();

	void Add(byte c)
	{
		const byte Code = g_SegCode[c];
		if (Code == SEG_NOT_COUNTED)
			return;
		const unsigned n = Counts[Code]++;
		--Kinds[n];
		++Kinds[n + 1];
		Distinct += (n == 0);
		++Total;
	}

	// c must be a byte added before and not yet removed.
	void Remove(byte c)
	{
		const byte Code = g_SegCode[c];
		if (Code == SEG_NOT_COUNTED)
			return;
		const unsigned n = Counts[Code]--;
		--Kinds[n];
		++Kinds[n - 1];
		Distinct -= (n == 1);
		--Total;
	}
};

// Entropy in bits of the window, its terms added from the largest count down.
double SegEntropy(const SegWindowCounts &W);

// ln of the probability of a window of Length bytes with this composition.
double SegLnProb(const SegComposition &C, size_t Length);

// ln n!, rounded to 6 decimals.
double SegLnFactorial(size_t n);

// The sub-window of Seq[Start .. Start + Length - 1] with the least probability, as
// absolute positions Lo..Hi.
void SegTrim(const byte *Seq, size_t Start, size_t Length, size_t &Lo, size_t &Hi);
