/*
 * Globally aligns every unordered pair of records once, i before j. Each pair logs its percent
 * identity, or '*' when AlignPair fails, and progress is shown in thousandths of the N(N-1)/2
 * pairs.
 */
#include <cinttypes>

#include "commands/reads/pairs.h"
#include "runtime/myutils.h"

void AllPairs()
{
	PairRun PR;
	StartPairRun(opt_allpairs, false, PR);
	const unsigned N = PR.HasLetters ? PR.DB.GetSeqCount() : 0;
	// Above 2^16 records the count leaves 32 bits.
	const uint64_t PairCount = uint64_t(N)*(N == 0 ? 0 : N - 1)/2;
	ProgressStep(0, 1000, "Searching");
	unsigned PrevStep = 0;
	uint64_t k = 0;
	SeqData A;
	SeqData B;
	for (unsigned i = 0; i < N; ++i)
	{
		PR.DB.GetSeqData(i, A);
		if (PR.Finder != nullptr)
			PR.Finder->SetA(A);
		for (unsigned j = i + 1; j < N; ++j)
		{
			// With 3 records, k of 0, 1 and 2 gives steps 0, 333 and 666.
			const unsigned Step = unsigned(k*1000/PairCount);
			if (Step != PrevStep)
			{
				ProgressStep(Step, 1000, "%" PRIu64 " of %s pairs", k + 1, IntToStr(PairCount));
				PrevStep = Step;
			}
			++k;
			const char *LabelA = PR.DB.GetLabel(i);
			const char *LabelB = PR.DB.GetLabel(j);
			if (AlignPair(PR, i, j, A, B))
				Log("%.1f%%\t%u\t%u\t%s\t%s\n", 100.0*PR.AD.FractId, i, j, LabelA, LabelB);
			else
				Log("*\t%u\t%u\t%s\t%s\n", i, j, LabelA, LabelB);
		}
	}
	// Finishes the bar at 999 unless the last pair already reached it.
	if (PrevStep != 999)
		ProgressStep(999, 1000, "%" PRIu64 " of %s pairs", PairCount, IntToStr(PairCount));
	EndPairRun(PR);
}
