/*
 * Keeps one generator for the run in file statics: four lagged words and a carry, seeded on first
 * use. ResetRand steps the seed through a linear congruence to fill the five words, then discards
 * 100 outputs. randu32 takes a weighted sum of the lags, keeps its low word and carries the high
 * word.
 */
#include "runtime/myutils.h"

#include <unistd.h>

static bool g_RandSeeded;
static uint32_t g_X0, g_X1, g_X2, g_X3, g_C;

void ResetRand()
{
	if (g_RandSeeded)
		return;
	// This is set before the warm-up calls, since randu32 would otherwise call ResetRand again.
	// Because of this flag, only the first call seeds.
	g_RandSeeded = true;
	uint32_t Seed;
	if (optset_randseed)
		Seed = opt_randseed;
	else
		Seed = uint32_t(time(nullptr))*uint32_t(getpid());
	Log("RandSeed=%u\n", Seed);

	uint32_t s = Seed;
	for (int i = 0; i < 10; ++i)
		s = s*214013u + 2531011u;
	s = s*214013u + 2531011u; g_X0 = s;
	s = s*214013u + 2531011u; g_X1 = s;
	s = s*214013u + 2531011u; g_X2 = s;
	s = s*214013u + 2531011u; g_X3 = s;
	s = s*214013u + 2531011u; g_C = s;
	for (int i = 0; i < 100; ++i)
		randu32();
}

uint32_t randu32()
{
	if (!g_RandSeeded)
		ResetRand();
	uint64_t Sum = 2111111111ull*g_X3 + 1492ull*g_X2 + 1776ull*g_X1 + 5115ull*g_X0 + g_C;
	g_X3 = g_X2;
	g_X2 = g_X1;
	g_X1 = g_X0;
	g_X0 = uint32_t(Sum);
	g_C = uint32_t(Sum >> 32);
	return g_X0;
}
