// The chimera command: every sequence of a nucleotide FASTA file judged chimeric or
// not, de novo (parents among the more abundant sequences already judged not
// chimeric) or against the sequences of --db.
//
// De novo order is abundance descending with ties in input order, so every build
// processes, reports and grows its seed set in the same order.

#include <algorithm>
#include <string>
#include <vector>

#include "align/alnparams.h"
#include "align/hsp/hspfinder.h"
#include "chimera/chimehit.h"
#include "chimera/chimesearch.h"
#include "chimera/writechhit.h"
#include "runtime/myutils.h"
#include "search/ultra.h"
#include "seq/seqdb.h"

namespace
{

// The log lists this many of the most abundant sequences.
const unsigned LOG_TOP_COUNT = 32;

FILE *CreateIfNamed(const std::string &FileName)
{
	return FileName.empty() ? nullptr : CreateStdioFile(FileName);
}

} // namespace

void Tandra()
{
	opt_global = true;
	if (!optset_queryfract)
		opt_queryfract = 0.5;
	if (!optset_id)
		opt_id = 0.75;

	if (opt_abskew <= 1.0)
		Die("--abskew must be > 1");
	CheckChimeOptions("tandra");
	if (opt_tandra.empty())
		Die("Missing --tandra");

	g_fTandraOut = CreateIfNamed(opt_tandraout);
	g_fTandraAlns = CreateIfNamed(opt_tandraalns);

	SeqDB Input;
	Input.FromFasta(opt_tandra, false);
	const unsigned N = Input.GetSeqCount();
	// An empty set has no alphabet to judge.
	if (N > 0 && !Input.GetIsNucleo())
		Die("Input contains amino acid sequences");

	FILE *fChimeras = CreateIfNamed(opt_chimeras);
	FILE *fNonChimeras = CreateIfNamed(opt_nonchimeras);

	Log("Minus strand search %s\n", opt_rev ? "enabled" : "OFF");
	Log("%8.2f  minh\n", opt_minh);
	Log("%8.2f  xn\n", opt_xn);
	Log("%8.2f  dn\n", opt_dn);
	Log("%8.2f  xa\n", opt_xa);
	Log("%8.2f  mindiv\n", opt_mindiv);
	Log("%8.2f  id\n", opt_id);
	Log("%8u  maxp\n", opt_maxp);

	std::vector<unsigned> Order;
	Range(Order, N);
	Ultra U;
	const bool DeNovo = opt_db.empty();
	std::vector<unsigned> Sizes;
	// De novo: the abundance of every seed, in seed order, parsed once.
	std::vector<unsigned> SeedSizes;
	if (!DeNovo)
	{
		unsigned DBSeqCount = 0;
		double DBLetters = 0;
		U.FromFasta(opt_db, DBSeqCount, DBLetters);
		if (DBSeqCount == 0)
			Die("Database %s contains no sequences", opt_db.c_str());
	}
	else
	{
		U.InitEmpty(true);
		Sizes.resize(N);
		for (unsigned i = 0; i < N; ++i)
			Sizes[i] = GetLabelSize(Input.GetLabel(i));
		std::stable_sort(Order.begin(), Order.end(),
		  [&Sizes](unsigned a, unsigned b) { return Sizes[a] > Sizes[b]; });
		Log("\n");
		Log("Highest-abundance sequences\n");
		for (unsigned k = 0; k < std::min(N, LOG_TOP_COUNT); ++k)
			Log("%7u  %s\n", Sizes[Order[k]], Input.GetLabel(Order[k]));
	}
	if (!U.m_IsNucleo)
		Die("Database contains amino acid sequences");

	AlnParams AP;
	AP.InitFromCmdLine(true);
	AlnHeuristics AH;
	AH.InitFromCmdLine(AP);
	HSPFinder HF;
	HF.Init(true, &AH, AP.SubstMx);

	const char *Name = opt_tandra.c_str();
	unsigned ChimeraCount = 0;
	for (unsigned i = 0; i < N; ++i)
	{
		const unsigned QueryIndex = Order[i];
		SeqData Query;
		Input.GetSeqData(QueryIndex, Query);
		Query.Nucleo = true;
		const unsigned QuerySize = DeNovo ? Sizes[QueryIndex] : 0;

		ChimeHit Hit;
		Hit.Reset();
		unsigned TopParent = UINT_MAX;
		if (SearchChimeAndWrite(U, Query, QuerySize, AP, AH, HF, Hit, TopParent,
		  DeNovo ? &SeedSizes : nullptr))
		{
			++ChimeraCount;
			SeqDataToFasta(fChimeras, Query);
		}
		else
		{
			if (DeNovo)
			{
				U.AddSeed(Query);
				SeedSizes.push_back(QuerySize);
			}
			SeqDataToFasta(fNonChimeras, Query);
		}
		ProgressStep(i, N, "Chimera search %s, %u/%u found (%.1f%%)", Name, ChimeraCount,
		  i + 1, GetPct(ChimeraCount, i + 1));
	}

	U.Free(false);
	Log("\n");
	Log("%s: %u/%u chimeras found (%.1f%%)\n", Name, ChimeraCount, N, GetPct(ChimeraCount, N));

	CloseChimeReport(g_fTandraOut, opt_tandraout);
	CloseChimeReport(g_fTandraAlns, opt_tandraalns);
	CloseChimeReport(fChimeras, opt_chimeras);
	CloseChimeReport(fNonChimeras, opt_nonchimeras);
}
