#include "runtime/vexormain.h"

#include "runtime/commands.h"
#include "runtime/discardlist.h"
#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "runtime/outputfiles.h"
#include "runtime/outputnames.h"

void WriteBanner()
{
	fprintf(stderr, "vexor v5.2.%s (%d-bit", VEXOR_BUILD, int(sizeof(void *)*8));
	double P = GetPhysMemBytes();
	double U = GetUsableMemBytes();
	if (P > U)
	{
		std::string Avail = MemBytesToStr(U);
		fprintf(stderr, ", %s avail / ", Avail.c_str());
		fprintf(stderr, "%s RAM", MemBytesToStr(P));
	}
	else if (P > 0)
		fprintf(stderr, ", %s RAM", MemBytesToStr(P));
	fprintf(stderr, ")\n");
	fprintf(stderr, "\n");
}

void ApplyCmdLineRules()
{
	if (opt_global && opt_ungapped)
		Die("Cannot use --ungapped with --global");

	if (!opt_cluster.empty() && !opt_ksort)
		Die("--noksort not supported for --cluster in this version");

	if (!optset_rev)
	{
		if (optset_query)
			opt_rev = true;
		else if (optset_cluster)
			opt_rev = false;
	}

	if (optset_derep_subseq || optset_derep_fullseq)
	{
		if (opt_rev)
			Die("Cannot use --rev with --derep_sub/fullseq");
		if (optset_id && opt_id != 1.0)
			Die("Derep assumes --id 1.0");
		if (optset_evalue)
			Die("Cannot use --evalue with derep");
		opt_id = 1.0;
		optset_id = true;
	}

	if (!opt_local && optset_cluster)
		opt_global = true;
	else if (!opt_global && optset_evalue)
	{
		opt_local = true;
		opt_wordcountreject = false;
	}
	else if (opt_local)
		opt_wordcountreject = false;

	if ((optset_query || optset_cluster) && !optset_id && !optset_evalue)
		Die("Must specify --id or --evalue");

	if (!optset_ssort && optset_evalue)
		opt_ssort = true;

	if (!optset_nb)
		opt_nb = !opt_ksort;

	if (!opt_wordcountreject && !optset_isort)
		opt_isort = false;

	if (optset_threads && opt_threads != 1 && !optset_zdb)
		Die("--threads not supported by this commend");

	if (opt_id < 0.0 || opt_id > 1.0)
		Die("--id must be in range 0.0 to 1.0");
}

namespace
{
struct Command
{
	const char *Name;
	bool (*IsSet)();
	void (*Run)();
	// The command's files that its options alone do not name, or nullptr.
	void (*GetFiles)(RunFiles &Files) = nullptr;
	// Ends the run on options that the command would take and not honour, or nullptr.
	void (*RefuseOptions)() = nullptr;
};

const Command g_Commands[] =
{
	{ "searchzdb",     [] { return opt_searchzdb; },            SearchZDB },
	{ "zdb",           [] { return !opt_zdb.empty(); },          ZDBSearch, nullptr, RefuseZDBSearchOutputs },
	{ "cluster",       [] { return !opt_cluster.empty(); },      SearchCluster, nullptr, RefuseSearchOptions },
	{ "query",         [] { return !opt_query.empty(); },        SearchQuery, nullptr, RefuseSearchOptions },
	{ "lamell",        [] { return !opt_lamell.empty(); },       Lamell, GetLamellFiles },
	{ "clump",         [] { return !opt_clump.empty(); },        Clump, GetClumpFastaFiles },
	{ "mergeclumps",   [] { return !opt_mergeclumps.empty(); },  MergeClumps, GetMergeClumpsFiles },
	{ "tandra",        [] { return !opt_tandra.empty(); },       Tandra },
	{ "sortpx",        [] { return !opt_sortpx.empty(); },       SortPX },
	{ "px2clstr",      [] { return !opt_px2clstr.empty(); },     PX2Clstr },
	{ "clstr2px",      [] { return !opt_clstr2px.empty(); },     Clstr2PX },
	{ "px2fasta",      [] { return !opt_px2fasta.empty(); },     PX2Fasta },
	{ "px2fastax",     [] { return !opt_px2fastax.empty(); },    PX2FastaX },
	{ "staralign",     [] { return !opt_staralign.empty(); },    StarAlign },
	{ "sort",          [] { return !opt_sort.empty(); },         SortLen },
	{ "sortsize",      [] { return !opt_sortsize.empty(); },     SortSize },
	{ "mergesort",     [] { return !opt_mergesort.empty(); },    MergeSort, GetMergeSortFiles },
	{ "computekl",     [] { return !opt_computekl.empty(); },    ComputeKL },
	{ "findorfs",      [] { return !opt_findorfs.empty(); },     FindORFs },
	{ "getseqs",       [] { return !opt_getseqs.empty(); },      GetSeqs },
	{ "makewdb",       [] { return !opt_makewdb.empty(); },      MakeWDB },
	{ "wdbinfo",       [] { return !opt_wdbinfo.empty(); },      WDBInfo },
	{ "wdbstats",      [] { return !opt_wdbstats.empty(); },     WDBStats },
	{ "allpairs",      [] { return !opt_allpairs.empty(); },     AllPairs },
	{ "fastq2fasta",   [] { return !opt_fastq2fasta.empty(); },  Fastq2Fasta },
	{ "fastq2fastap",  [] { return !opt_fastq2fastap.empty(); }, Fastq2FastaP, GetFastq2FastaPFiles },
	{ "tandrape1",     [] { return !opt_tandrape1.empty(); },    TandraPE, nullptr, RefuseTandraPEOptions },
	{ "segmask",       [] { return !opt_segmask.empty(); },      SegMask },
	{ "makezdb",       [] { return !opt_makezdb.empty(); },      MakeZDB },
	{ "zdbinfo",       [] { return !opt_zdbinfo.empty(); },      ZDBInfo },
	{ "zdb2fasta",     [] { return !opt_zdb2fasta.empty(); },    ZDB2Fasta },
	{ "realign_pairs", [] { return !opt_realign_pairs.empty(); }, RealignPairs },
	{ "pdb40",         [] { return !opt_pdb40.empty(); },        PDB40 },
	{ "pdb40id",       [] { return !opt_pdb40id.empty(); },      PDB40Id, GetPDB40IdFiles },
	{ "pairov",        [] { return !opt_pairov.empty(); },       PairOv },
	{ "hypervar",      [] { return !opt_hypervar.empty(); },     HyperVar },
	{ "primer1",       [] { return !opt_primer1.empty(); },      Primer1 },
	{ "primer2",       [] { return !opt_primer2.empty(); },      Primer2 },
	{ "primernorm",    [] { return !opt_primernorm.empty(); },   PrimerNorm },
	{ "primercut",     [] { return !opt_primercut.empty(); },    PrimerCut },
	{ "taxtreed",      [] { return !opt_taxtreed.empty(); },     TaxTreeD },
	{ "ktax",          [] { return !opt_ktax.empty(); },         KTax },
};

const unsigned g_CommandCount = sizeof(g_Commands)/sizeof(g_Commands[0]);
}

unsigned GetCommandCount() { return g_CommandCount; }
const char *GetCommandName(unsigned i) { return g_Commands[i].Name; }

// The first command of the chain whose option is set, or nullptr.
static const Command *FindCommand()
{
	for (const Command &Cmd : g_Commands)
		if (Cmd.IsSet())
			return &Cmd;
	return nullptr;
}

void RunCommandChain()
{
	const Command *Cmd = FindCommand();
	if (Cmd == nullptr)
		CmdLineErr("No command specified");
	Cmd->Run();
}

void GetCommandFiles(RunFiles &Files)
{
	const Command *Cmd = FindCommand();
	if (Cmd != nullptr && Cmd->GetFiles != nullptr)
		Cmd->GetFiles(Files);
}

static void RefuseCommandOptions()
{
	const Command *Cmd = FindCommand();
	if (Cmd != nullptr && Cmd->RefuseOptions != nullptr)
		Cmd->RefuseOptions();
}

int VexorMain(int argc, char **argv)
{
	OpenClosedStdStreams();
	ParseCmdLine(argc, argv);
	// These checks end the run before the first output, the log included, is created.
	RefuseCommandOptions();
	RunFiles Files;
	GetCommandFiles(Files);
	CheckRunOutputs(Files);
	CheckUserFieldNames();
	// From here every output replaces its file only when the run ends with status 0.
	StageOutputs(true);
	CatchStopSignals();
	StartLog();

	if (opt_chkmem)
		Die("--chkmem not supported in this build");

	if (opt_version)
	{
		printf("vexor v5.2.%s\n", VEXOR_BUILD);
		CloseStdout();
		return 0;
	}

	if (argc <= 1)
		Help();

	if (!opt_quiet)
		WriteBanner();

	ApplyCmdLineRules();
	RunCommandChain();

	LogSearchStats();
	LogAllocStats();
	LogRunSummary();
	// Everything that can still fail is done before the first output takes its name:
	// the outputs are closed, the log and standard output flushed (a broken pipe there
	// still ends the run by its signal). From then on the stop signals wait for the
	// process to end; a failed close of the log or standard output fails the run with
	// nothing replaced, and a run that commits ends with status 0.
	CloseOutputs();
	FlushLogFile();
	FlushStdout();
	HoldStopSignals();
	SetLogFileName("");
	CloseStdout();
	CommitOutputs();
	return 0;
}
