/*
 * Runs --lamell: clusters a FASTA file at each --ids identity, highest first, then turns the
 * levels into a tree and clumps. BuildLevels calls LamellLevel once per level, feeding it the
 * previous level's seeds. LamellLevel clears the Ultra searcher, sets the global identity options
 * for that level and makes each query that no seed accepts a new seed. Lamell then writes the
 * level file and, when any of --hireout, --clumpout or --clumpfasta is given, builds the tree and
 * clumps. GetLamellFiles lists the --seeds and clump file names for the output check.
 */
#include "search/levels/lamell.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "align/alndata.h"
#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/hsp/hspfinder.h"
#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "search/levels/clumper.h"
#include "search/levels/hire.h"
#include "search/levels/hiretree.h"
#include "search/searchparams.h"
#include "search/ultra.h"
#include "search/index/wordnb.h"
#include "seq/seqdata.h"
#include "seq/seqdb.h"

void ParseLamellIds(const std::string &Ids, std::vector<double> &Fracts)
{
	Fracts.clear();
	std::vector<std::string> Fields;
	Split(Ids, Fields, ',');
	if (Fields.empty())
		Die("Missing ids");
	std::vector<double> Pcts;
	for (const std::string &s : Fields)
	{
		// The whole field must be the number: "97x" is not 97.
		const char *Str = s.c_str();
		char *End = nullptr;
		errno = 0;
		const double Pct = (s.empty() ? -1.0 : strtod(Str, &End));
		if (s.empty() || End == Str || *End != 0 || errno != 0 || !std::isfinite(Pct) ||
		  Pct < 10.0 || Pct >= 100.0)
			Die("Invalid --ids, pctid='%s', must be in range 10..100", Str);
		// Levels must fall strictly; a repeat would stop the run after clustering.
		if (std::find(Pcts.begin(), Pcts.end(), Pct) != Pcts.end())
			Die("Invalid --ids, pctid='%s' given twice", Str);
		// Equal values are caught however they are written: '97' and '97.0' parse to the same
		// number.
		Pcts.push_back(Pct);
	}
	for (double Pct : Pcts)
		Fracts.push_back(Pct/100.0);
	// Example: '90,97' gives {0.97, 0.90}.
	std::sort(Fracts.begin(), Fracts.end(), std::greater<double>());
}

std::string GetLevelSeedsFileName(const std::string &Prefix, double FractId)
{
	char Suffix[64];
	// Example: the prefix 'seeds' at 0.97 gives 'seeds.97'.
	snprintf(Suffix, sizeof(Suffix), ".%.0f", FractId*100.0);
	return Prefix + Suffix;
}

static void WriteLevelSeeds(SeqDB &DB, double FractId, const std::vector<unsigned> &Seeds)
{
	if (opt_seeds.empty())
		return;
	const std::string FileName = GetLevelSeedsFileName(opt_seeds, FractId);
	FILE *f = CreateStdioFile(FileName);
	for (unsigned Id : Seeds)
	{
		const unsigned L = DB.GetSeqLength(Id);
		fprintf(f, ">%s\n", DB.GetLabel(Id));
		// Width and precision L print exactly L residues, so the sequence needs no terminator.
		fprintf(f, "%*.*s\n", int(L), int(L), (const char *) DB.GetSeq(Id));
	}
	CloseStdioFile(f);
}

unsigned LamellLevel(Ultra &U, SeqDB &DB, AlnParams *AP, AlnHeuristics *AH,
  HSPFinder *HF, float FractId, const std::vector<unsigned> &Ids,
  std::vector<unsigned> &SeedIds)
{
	U.Clear();
	SeedIds.clear();
	// Seed index in U -> id in DB; seeds are renumbered from 0 each level.
	std::vector<unsigned> SeedIndexToId;

	opt_id = FractId;
	optset_id = true;
	opt_weak_id = FractId;
	optset_weak_id = false;
	// The ungapped-seed limits (least identity and score of an HSP) follow --id, so
	// each level sets them from its own identity, as --cluster at that identity does.
	AH->InitFromCmdLine(*AP);

	const unsigned N = unsigned(Ids.size());
	SeqData Query;
	AlnData BestHit;
	unsigned PrevL = 0;
	for (unsigned i = 0; i < N; ++i)
	{
		ProgressStep(i, N, "%u clusters at %.1f%%", unsigned(SeedIndexToId.size()),
		  100.0*FractId);
		const unsigned Id = Ids[i];
		DB.GetSeqData(Id, Query);
		// The greedy clustering needs the longest sequences first. From level 1 on, the ids are
		// earlier seeds kept in input order, so a sorted input stays sorted. PrevL is only
		// compared from the second query on.
		if (i > 0 && Query.L > PrevL && !opt_usersort)
			Die("Input not sorted by length, use --usersort if pre-sorted some other way");
		PrevL = Query.L;

		if (HF != nullptr)
			HF->SetA(Query);
		BestHit.ResetHit();
		const bool Accepted = U.Search(Query, *AP, *AH, HF, BestHit);
		if (!Accepted)
		{
			// No seed accepted the query, so it becomes a seed and is recorded as joining itself.
			U.AddQueryAsSeed();
			SeedIds.push_back(Id);
			SeedIndexToId.push_back(Id);
		}
		else
		{
			// BestHit.SB.Index is the seed's index within this level's searcher, mapped back here
			// to its id in DB.
			const unsigned SeedIndex = BestHit.SB.Index;
			asserta(SeedIndex < U.m_SeedCount);
			asserta(SeedIndex < SeedIndexToId.size());
			SeedIds.push_back(SeedIndexToId[SeedIndex]);
		}
		BestHit.ResetHit();
	}
	ProgressStep(UINT_MAX, N, "%u clusters at %.1f%%", unsigned(SeedIndexToId.size()),
	  100.0*FractId);
	asserta(SeedIds.size() == Ids.size());
	// BuildLevels checks this count against the number of self-seeds in SeedIds.
	return U.m_SeedCount;
}

void BuildLevels(HireLevels &HL, Ultra &U, SeqDB &DB, AlnParams *AP,
  AlnHeuristics *AH, HSPFinder *HF, const std::vector<double> &Fracts)
{
	const unsigned LevelCount = unsigned(Fracts.size());
	const unsigned SeqCount = DB.GetSeqCount();
	asserta(LevelCount > 0);
	asserta(SeqCount > 0);
	for (unsigned Id = 0; Id < SeqCount; ++Id)
	{
		// Labels and lengths are copied into HL, which the level file and the tree read them from.
		HL.m_Labels.push_back(DB.GetLabel(Id));
		HL.m_SeqLengths.push_back(DB.GetSeqLength(Id));
	}

	Log("\n");
	Log("Level    PctId    Seeds\n");
	Log("-----  -------  -------\n");

	HL.m_Levels.clear();
	HL.m_Levels.resize(LevelCount);
	std::vector<unsigned> Seeds;
	for (unsigned k = 0; k < LevelCount; ++k)
	{
		HireLevel &Level = HL.m_Levels[k];
		Level.LevelIndex = k;
		Level.FractId = Fracts[k];
		if (k == 0)
		{
			Level.MemberIds.resize(SeqCount);
			for (unsigned Id = 0; Id < SeqCount; ++Id)
				Level.MemberIds[Id] = Id;
		}
		else
		{
			// Fractions must fall strictly, which ParseLamellIds guarantees by sorting and
			// refusing repeats.
			asserta(Level.FractId < Fracts[k-1]);
			// Level k clusters only the seeds of level k - 1, which keep their input order.
			Level.MemberIds = Seeds;
		}
		const unsigned SeedCount = LamellLevel(U, DB, AP, AH, HF, float(Level.FractId),
		  Level.MemberIds, Level.SeedIds);
		HireLevels::CheckSeedIds(Level.MemberIds, Level.SeedIds);
		HireLevels::GetLevelSeeds(Level.MemberIds, Level.SeedIds, Seeds);
		asserta(Seeds.size() == SeedCount);
		WriteLevelSeeds(DB, Level.FractId, Seeds);
		// The log numbers levels from 1, while the level file numbers them from 0.
		Log("%5u  %6.1f%%  %7u\n", k + 1, Level.FractId*100.0, SeedCount);
	}
}

void Lamell()
{
	if (opt_lamell.empty())
		Die("Missing --lamell");
	if (opt_rev)
		Die("--rev not supported for --lamell");
	// A limit of 0 would divide by zero when a cluster is cut.
	if (opt_maxclump == 0)
		Die("--maxclump must be at least 1");

	std::vector<double> Fracts;
	ParseLamellIds(opt_ids, Fracts);

	SeqDB DB;
	DB.FromFasta(opt_lamell);
	if (DB.GetSeqCount() == 0)
		Die("No sequences in %s", opt_lamell.c_str());
	const bool Nucleo = DB.GetIsNucleo();

	InitEvalue(double(DB.GetTotalLength()), Nucleo);
	AlnParams AP;
	AP.InitFromCmdLine(Nucleo);
	AlnHeuristics AH;
	AH.InitFromCmdLine(AP);

	// Neighborhoods are used only for protein, so --nb is turned off for nucleotides.
	if (Nucleo)
		opt_nb = false;
	else if (opt_nb)
	{
		// The finder's word-length limit comes first: the table of a longer word would
		// not fit.
		CheckHSPWordLength(AH.HSPWordLength, false);
		BuildWordNeighborhoods(AP.SubstMx, AH.HSPWordLength, AH.SeedT);
	}

	HSPFinder HF;
	HSPFinder *ptrHF = nullptr;
	// Without --fastalign, a null finder is passed down.
	if (opt_fastalign)
	{
		HF.Init(Nucleo, &AH, AP.SubstMx);
		HF.m_UseNeighborhoods = opt_nb;
		ptrHF = &HF;
	}

	Ultra U;
	U.InitEmpty(Nucleo);
	opt_global = true;
	LogAlgorithmParams(nullptr, &DB, true, opt_global, false, true, AP, AH);

	HireLevels HL;
	BuildLevels(HL, U, DB, &AP, &AH, ptrHF, Fracts);

	if (!opt_hireout.empty())
		HL.WriteLevelFile(opt_hireout);

	// With none of these outputs, the tree and clumps would go unused.
	if (opt_hireout.empty() && opt_clumpout.empty() && opt_clumpfasta.empty())
		return;

	HireTree T;
	// T points into HL's labels and lengths, so HL must outlive it, as it does here.
	T.FromHire(HL);
	if (!opt_hireout.empty())
		HL.WriteLevelFile(opt_hireout);
	Clumper C;
	C.Run(T, opt_maxclump);
	WriteClumpFiles(C, DB);
}

void GetLamellFiles(RunFiles &Files)
{
	// Parses --ids again so that each level's seed file can be named before the run; bad ids die
	// here too.
	if (!opt_seeds.empty())
	{
		std::vector<double> Fracts;
		ParseLamellIds(opt_ids, Fracts);
		for (double FractId : Fracts)
			Files.Outputs.push_back(NamedFile{"--seeds", GetLevelSeedsFileName(opt_seeds, FractId)});
	}
	GetClumpFastaFiles(Files);
}
