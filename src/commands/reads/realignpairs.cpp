/*
 * Aligns the loaded records in consecutive pairs (0 with 1, 2 with 3; an odd last record is
 * skipped) and logs each pair's percent identity, or '?' when AlignPair fails.
 */
#include "commands/reads/pairs.h"
#include "runtime/myutils.h"

void RealignPairs()
{
	PairRun PR;
	StartPairRun(opt_realign_pairs, true, PR);
	const unsigned N = PR.HasLetters ? PR.DB.GetSeqCount() : 0;
	SeqData A;
	SeqData B;
	for (unsigned i = 0; i + 1 < N; i += 2)
	{
		ProgressStep(i/2, N/2, "Aligning");
		PR.DB.GetSeqData(i, A);
		if (PR.Finder != nullptr)
			PR.Finder->SetA(A);
		if (AlignPair(PR, i, i + 1, A, B))
			Log("PCT=%.1f\n", 100.0*PR.AD.FractId);
		else
			Log("PCT=?\n");
	}
	EndPairRun(PR);
}
