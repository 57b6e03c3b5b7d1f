/*
 * Sets up, runs and tears down single pair alignments over the records of one FASTA file.
 * StartPairRun loads the records and checks their count, opens the outputs, then builds the
 * E-value statistics, alignment parameters, word neighborhoods and, with --fastalign, an HSP
 * finder. AlignPair aligns pairs against that shared state, and EndPairRun closes the outputs and
 * frees it.
 */
#include "commands/reads/pairs.h"

#include "align/evalue.h"
#include "runtime/myutils.h"
#include "search/out/hitout.h"
#include "search/searchpair.h"
#include "search/searchparams.h"
#include "search/index/wordnb.h"

void StartPairRun(const std::string &FileName, bool EvenCount, PairRun &PR)
{
	if (FileName.empty())
		Die("Missing file name");

	// After the command-line rules: --evalue alone has switched --local on, and a
	// forced --global there would leave hits without E-values to test.
	if (!opt_local)
		opt_global = true;

	PR.DB.FromFasta(FileName, false);
	const unsigned N = PR.DB.GetSeqCount();
	if (EvenCount && N%2 != 0)
		Die("%s has %u records, an odd number: the last has no partner", FileName.c_str(), N);

	OpenOutputFiles();

	PR.Nucleo = PR.DB.GetIsNucleo();
	const uint64_t Letters = PR.DB.GetSeqBytes();
	PR.HasLetters = (Letters > 0);
	if (PR.HasLetters)
		InitEvalue(double(Letters), PR.Nucleo);
	PR.AP.InitFromCmdLine(PR.Nucleo);
	PR.AH.InitFromCmdLine(PR.AP);

	// Neighborhoods are built only for protein; otherwise opt_nb is cleared, so the finder set up
	// below never uses them.
	if (opt_nb && !PR.Nucleo)
	{
		CheckHSPWordLength(PR.AH.HSPWordLength, false);
		BuildWordNeighborhoods(PR.AP.SubstMx, PR.AH.HSPWordLength, PR.AH.SeedT);
	}
	else
		opt_nb = false;

	if (opt_fastalign)
	{
		PR.HF.Init(PR.Nucleo, &PR.AH, PR.AP.SubstMx);
		PR.HF.m_UseNeighborhoods = opt_nb;
		PR.Finder = &PR.HF;
	}

	LogAlgorithmParams(nullptr, &PR.DB, false, opt_global, false, false, PR.AP, PR.AH);
}

void EndPairRun(PairRun &PR)
{
	CloseOutputFiles();
	PR.AD.ResetHit();
	PR.HF.Free(false);
	PR.Finder = nullptr;
	PR.DB.Clear();
}

bool AlignPair(PairRun &PR, unsigned i, unsigned j, SeqData &A, SeqData &B)
{
	// A must already hold the caller's query record; only record j is fetched here, into B.
	PR.DB.GetSeqData(j, B);
	if (PR.Finder != nullptr)
		PR.Finder->SetB(B);
	PR.AD.ResetHit();
	const bool Accepted = SearchPair(A, B, PR.AP, PR.AH, PR.Finder, PR.AD);
	return Accepted;
}
