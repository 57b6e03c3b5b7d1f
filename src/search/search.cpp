#include "search/search.h"
#include "search/derep/derep.h"

#include <cstring>
#include <ctime>

#include "align/alndata.h"
#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/hsp/hspfinder.h"
#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/out/cons.h"
#include "search/out/hitout.h"
#include "search/out/px.h"
#include "search/searchpair.h"
#include "search/searchparams.h"
#include "search/ultra.h"
#include "search/index/wordnb.h"
#include "seq/orf.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

std::vector<uint64_t> g_ClusterSizes;
std::vector<double> g_TotalClusterFractIds;
std::vector<unsigned> g_ClusterMemberCounts;

// The seed set and the engine of the run live until the process ends (held here, so
// they stay reachable).
Ultra *g_SearchUltra = nullptr;
SeqDB *g_SearchDB = nullptr;

namespace
{

// The run-wide figures of the progress line and the end-of-run statistics (one run
// per process).
struct SearchFigures
{
	bool Cluster = false;
	unsigned QueryCount = 0;
	unsigned QueriesWithHits = 0;
	double PctMatched = 0;
	unsigned MemberCount = 0;
	double SumMemberFractIds = 0;
	unsigned ClusterCount = 0;
	double AvgClusterSize = 0;
	double AvgClusterPctId = 0;
};

SearchFigures g_Figures;

time_t Now()
{
	return time(nullptr);
}

unsigned SecsSince(time_t Start)
{
	const time_t t = Now();
	return t > Start ? unsigned(t - Start) : 0;
}

// Refusals that depend only on the options come before any output file is created.
void CheckOptions(const std::string &QueryFileName, bool Cluster)
{
	if (QueryFileName.empty())
		Die("Missing query file name");
	if (!Cluster && opt_db.empty() && opt_wdb.empty())
		Die("Must specify --db or --wdb with --query");
	if (Cluster && !opt_consout.empty())
	{
		if (opt_maxaccepts != 1)
			Die("--consout not supported if --maxaccepts > 1");
		// A member can join either strand's seed, and the consensus is written per
		// forward seed; the two profiles of one cluster cannot be told apart.
		if (opt_rev)
			Die("--consout not supported with --rev");
	}
}

// Every database sequence is a candidate, in index order.
bool SearchAllTargets(const SeqData &Query, SeqDB &DB, unsigned Pos, bool PerDBProgress,
  const AlnParams &AP, const AlnHeuristics &AH, HSPFinder *HF, SeqData &Target,
  AlnData &AD, AlnData &BestHit)
{
	bool Any = false;
	const unsigned TargetCount = DB.GetSeqCount();
	for (unsigned TargetIndex = 0; TargetIndex < TargetCount; ++TargetIndex)
	{
		if (PerDBProgress)
			ProgressStep(Pos, 1000, "query / %1.f%% db Searching %.1f%% matched",
			  GetPct(TargetIndex, TargetCount), g_Figures.PctMatched);
		else
			ProgressStep(Pos, 1000, "Searching %.1f%% matched", g_Figures.PctMatched);

		DB.GetSeqData(TargetIndex, Target);
		if (opt_self && strcmp(Target.Label, Query.Label) == 0)
			continue;
		if (HF != nullptr)
			HF->SetB(Target);
		if (!SearchPair(Query, Target, AP, AH, HF, AD))
			continue;
		Any = true;
		if (BestHit.FractId < 0 || AD.FractId > BestHit.FractId)
			BestHit.Copy(AD);
	}
	return Any;
}

void UpdateAverages()
{
	SearchFigures &F = g_Figures;
	F.AvgClusterSize = (F.ClusterCount == 0) ? 0.0 : double(F.QueryCount)/F.ClusterCount;
	F.AvgClusterPctId = (F.MemberCount == 0) ? 0.0 :
	  100.0*F.SumMemberFractIds/F.MemberCount;
}

void CountRecordHit(bool RecordHasHit)
{
	SearchFigures &F = g_Figures;
	if (!RecordHasHit)
		return;
	++F.QueriesWithHits;
	F.PctMatched = GetPct(F.QueriesWithHits, F.QueryCount);
}

// The clustering state of one run beside the run-wide vectors.
struct ClusterState
{
	Ultra *U = nullptr;
	unsigned LibClusterCount = 0;
	// The L record of a library cluster is written once, at its first member.
	std::vector<bool> LibSeedWritten;
	// Letters of every seed held (both strands under --rev): the database size of the
	// E-values.
	uint64_t SeedLetters = 0;
	bool Nucleo = false;
};

unsigned SeedOfCluster(unsigned ClusterIndex)
{
	return opt_rev ? 2*ClusterIndex : ClusterIndex;
}

void JoinCluster(ClusterState &CS, const SeqData &Query, uint64_t QuerySize,
  const AlnData &BestHit)
{
	const unsigned SeedIndex = BestHit.SB.Index;
	const unsigned ClusterIndex = opt_rev ? SeedIndex/2 : SeedIndex;
	asserta(ClusterIndex < g_ClusterSizes.size());
	const char *SeedLabel = CS.U->GetSeedLabel(SeedOfCluster(ClusterIndex));
	if (ClusterIndex < CS.LibClusterCount && !CS.LibSeedWritten[ClusterIndex])
	{
		OutputLibSeed(ClusterIndex, SeedLabel, CS.U->GetSeedLength(SeedOfCluster(ClusterIndex)));
		CS.LibSeedWritten[ClusterIndex] = true;
	}
	g_ClusterSizes[ClusterIndex] += QuerySize;
	g_TotalClusterFractIds[ClusterIndex] += BestHit.FractId;
	++g_ClusterMemberCounts[ClusterIndex];
	++g_Figures.MemberCount;
	g_Figures.SumMemberFractIds += BestHit.FractId;

	if (!g_WriteHitRecords && g_PXOut.m_File != nullptr)
		g_PXOut.WriteH(ClusterIndex, Query.L, BestHit.FractId*100.0, "?", '?', -1, -1,
		  Query.Label, SeedLabel);
}

void NewCluster(ClusterState &CS, const SeqData &Query, uint64_t QuerySize)
{
	Ultra &U = *CS.U;
	const unsigned SeedIndex = U.AddQueryAsSeed();
	CS.SeedLetters += Query.L;
	unsigned ClusterIndex = SeedIndex;
	if (opt_rev)
	{
		U.AddRevCompSeed(Query);
		CS.SeedLetters += Query.L;
		ClusterIndex = SeedIndex/2;
	}
	OutputNewSeed(ClusterIndex, Query.Label, Query.L);
	ConsAlloc(SeedIndex);

	asserta(g_ClusterSizes.size() <= ClusterIndex);
	g_ClusterSizes.resize(ClusterIndex, 0);
	g_TotalClusterFractIds.resize(ClusterIndex, 0.0);
	g_ClusterMemberCounts.resize(ClusterIndex, 0);
	g_ClusterSizes.push_back(QuerySize);
	g_TotalClusterFractIds.push_back(0.0);
	g_ClusterMemberCounts.push_back(0);
	g_Figures.ClusterCount = ClusterIndex + 1;

	// The E-values of later queries are taken against every seed's letters.
	if (CS.SeedLetters > 0)
		InitEvalue(double(CS.SeedLetters), CS.Nucleo);
}

void WriteClusterRecords(const ClusterState &CS)
{
	asserta(g_ClusterSizes.size() == g_TotalClusterFractIds.size());
	asserta(g_ClusterSizes.size() == g_ClusterMemberCounts.size());
	const unsigned ClusterCount = unsigned(g_ClusterSizes.size());
	for (unsigned ClusterIndex = 0; ClusterIndex < ClusterCount; ++ClusterIndex)
	{
		const uint64_t Size = g_ClusterSizes[ClusterIndex];
		const char *Label = CS.U->GetSeedLabel(SeedOfCluster(ClusterIndex));
		const double AvgFractId = GetClusterAvgFractId(ClusterIndex);
		if (ClusterIndex < CS.LibClusterCount)
			OutputLibCluster(ClusterIndex, Size, AvgFractId, Label);
		else
			OutputNewCluster(ClusterIndex, Size, AvgFractId, Label);
	}
}

void LogStats(bool HaveDB, unsigned DBSeqCount, unsigned LoadSecs, unsigned SearchSecs)
{
	const SearchFigures &F = g_Figures;
	const float Throughput = (SearchSecs == 0) ? 0.0f : float(F.QueryCount)/float(SearchSecs);
	if (HaveDB)
	{
		Log("\n");
		Log("Database seqs       %s\n", IntToStr(DBSeqCount));
		Log("Query seqs          %s\n", IntToStr(F.QueryCount));
		Log("Queries with hits   %s (%.1f%%)\n", IntToStr(F.QueriesWithHits),
		  GetPct(F.QueriesWithHits, F.QueryCount));
		Log("Database load time  %s\n", SecsToStr(LoadSecs));
	}
	Log("Search time         %s\n", SecsToStr(SearchSecs));
	Log("Throughput          %.1f seqs/sec\n", Throughput);
	Log("Query sequences     %u\n", F.QueryCount);
	if (F.Cluster)
	{
		Log("Clusters            %s\n", IntToStr(F.ClusterCount));
		Log("Avg cluster size    %.1f seqs\n", F.AvgClusterSize);
		Log("Avg cluster id      %.1f%%\n", F.AvgClusterPctId);
	}
}

} // namespace

// The refusals that the command table makes before any output, the log included, is
// created; those of the search itself come with CheckOptions.
void RefuseSearchOptions()
{
	// Slots would address a table of hashed slots, and a .wdb index is direct.
	if (!opt_derep_fullseq && opt_slots != 0 && !opt_wdb.empty())
		Die("--slots cannot be used with --wdb %s, a .wdb index is not hashed", opt_wdb.c_str());
}

void LogQuery(const SeqData &Query)
{
	if (Query.ORFParent == nullptr)
	{
		Log("Q>%s\n", Query.Label);
		return;
	}
	// One-based: the first nucleotide of the reading frame as a reader counts it.
	const ORF &Orf = *Query.ORFParent;
	Log("Q%+d:%u>%s\n", Orf.Frame, Orf.GetNucStart(0) + 1, Query.Label);
}

double GetClusterAvgFractId(unsigned ClusterIndex)
{
	asserta(ClusterIndex < g_ClusterMemberCounts.size());
	const unsigned Members = g_ClusterMemberCounts[ClusterIndex];
	if (Members == 0)
		return 0.0;
	return g_TotalClusterFractIds[ClusterIndex]/Members;
}

void SearchProgress(unsigned Pos)
{
	const SearchFigures &F = g_Figures;
	if (!F.Cluster)
	{
		ProgressStep(Pos, 1000, "Searching %.1f%% matched", F.PctMatched);
		return;
	}
	ProgressStep(Pos, 1000, "%u clusters, avg size %.1f, avg id. %.1f%%", F.ClusterCount,
	  F.AvgClusterSize, F.AvgClusterPctId);
	if (Pos != 999)
		return;
	std::string Stamp = SecsToHHMMSS(int(GetElapsedSecs()));
	const double MemBytes = GetMemUseBytes();
	if (MemBytes > 0)
	{
		char Mem[16];
		snprintf(Mem, sizeof(Mem), "%5.5s", MemBytesToStr(MemBytes));
		Stamp += " ";
		Stamp += Mem;
	}
	Log("\n%s Result: %u clusters, avg size %.1f, avg id. %.1f%%\n", Stamp.c_str(),
	  F.ClusterCount, F.AvgClusterSize, F.AvgClusterPctId);
}

void Search(const std::string &QueryFileName, bool Cluster)
{
	if (opt_derep_fullseq)
	{
		DerepFull(QueryFileName);
		return;
	}

	g_Figures = SearchFigures();
	g_Figures.Cluster = Cluster;
	g_WriteHitRecords = !(Cluster && opt_maxaccepts != 1);

	CheckOptions(QueryFileName, Cluster);
	// An empty database would turn the run into a search of nothing (or, for
	// nucleotide queries, a translated one): refused before any output exists. The
	// seed engine then loads the database through the same reader and its buffer.
	SFasta DBReader;
	if (!opt_db.empty())
	{
		DBReader.Open(opt_db);
		if (DBReader.GetNextSeq() == nullptr)
			Die("Database %s contains no sequences", opt_db.c_str());
	}
	OpenOutputFiles();

	SFasta SF;
	SF.Open(QueryFileName);
	const bool QueryNucleo = SF.GetIsNucleo();
	const bool HaveDB = (!opt_db.empty() || !opt_wdb.empty());

	// The seed set: the database, the library of a clustering run, or empty.
	const time_t LoadStart = Now();
	Ultra *U = nullptr;
	SeqDB *DB = nullptr;
	unsigned RecordCount = 0;
	double Letters = 0;
	if (opt_ksort)
	{
		U = new Ultra;
		if (!opt_db.empty())
			U->FromFasta(DBReader, RecordCount, Letters);
		else if (!opt_wdb.empty())
			U->FromWDB(opt_wdb, RecordCount, Letters);
		else
			U->InitEmpty(QueryNucleo);
		DB = U->m_SeqDB;
	}
	else
	{
		// Forward strand only on this road, whatever --rev says.
		DBReader.Clear();
		DB = new SeqDB;
		if (!opt_db.empty())
			DB->FromFasta(opt_db, false);
		else
			DB->Init(QueryNucleo);
	}
	asserta(DB != nullptr);
	g_SearchUltra = U;
	g_SearchDB = DB;
	const unsigned LoadSecs = SecsSince(LoadStart);

	const uint64_t DBLength = DB->GetSeqBytes();
	const unsigned DBSeqCount = DB->GetSeqCount();
	const bool DBNucleo = DB->GetIsNucleo();
	// Proteins have one strand: the seed set holds no reverse complements, and the
	// seed numbering of the rest of the run must not expect them.
	if (!DBNucleo)
		opt_rev = false;

	bool Translated = false;
	if (QueryNucleo != DBNucleo)
	{
		// An empty file has no letters and so reads as protein.
		if (SF.m_FileSize == 0)
			Die("Input file empty: %s", QueryFileName.c_str());
		if (Cluster)
			Die("Cannot cluster with translated search");
		if (!QueryNucleo)
			Die("Protein query + nucleotide db search not supported");
		Translated = true;
	}

	ClusterState CS;
	if (Cluster)
	{
		asserta(U != nullptr);
		CS.U = U;
		CS.Nucleo = DBNucleo;
		CS.SeedLetters = DBLength;
		CS.LibClusterCount = opt_rev ? DBSeqCount/2 : DBSeqCount;
		CS.LibSeedWritten.assign(CS.LibClusterCount, false);
		g_ClusterSizes.assign(CS.LibClusterCount, 1);
		g_TotalClusterFractIds.assign(CS.LibClusterCount, 0.0);
		g_ClusterMemberCounts.assign(CS.LibClusterCount, 0);
		ConsInit(DB);
		// Library seeds hold the first profiles, so new seeds continue the numbering.
		for (unsigned SeedIndex = 0; SeedIndex < DBSeqCount; ++SeedIndex)
			ConsAlloc(SeedIndex);
	}

	// An empty seed set has no letters to scale E-values by; no pair is aligned
	// before the first seed arrives, which sets them up.
	if (DBLength > 0)
		InitEvalue(double(DBLength), DBNucleo);
	AlnParams AP;
	AP.InitFromCmdLine(DBNucleo);
	AlnHeuristics AH;
	AH.InitFromCmdLine(AP);

	// A .wdb index carries no word scores; the --ssort order of amino-acid candidates
	// needs them.
	if (U != nullptr && !opt_wdb.empty() && opt_db.empty() && opt_ssort && !DBNucleo &&
	  !U->IsHashed())
		U->m_Windex->InitWordScores(AP.SubstMx);

	if (DBNucleo)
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
	if (opt_fastalign)
	{
		HF.Init(DBNucleo, &AH, AP.SubstMx);
		HF.m_UseNeighborhoods = opt_nb;
		ptrHF = &HF;
	}

	LogAlgorithmParams(&SF, DB, Cluster, opt_global, Translated, false, AP, AH);

	ProgressStep(0, 1000, "Searching");
	bool PerDBProgress = true;
	const time_t SearchStart = Now();

	SeqData Query;
	SeqData Target;
	AlnData AD;
	AlnData BestHit;
	unsigned PrevRecordIndex = UINT_MAX;
	unsigned FirstRecordIndex = UINT_MAX;
	unsigned PrevL = 0;
	bool First = true;
	bool RecordHasHit = false;
	for (;;)
	{
		const bool Ok = Translated ? GetNextORF(SF, Query, 0, 0) : SF.GetNextSeqData(Query);
		if (!Ok)
			break;
		if (opt_log_query)
			LogQuery(Query);
		if (Cluster && !First && Query.L > PrevL && !opt_usersort)
			Die("Input not sorted by length, use --usersort if sorted some other way");

		asserta(Query.Index != UINT_MAX);
		if (First)
			FirstRecordIndex = Query.Index;
		if (Query.Index != PrevRecordIndex)
		{
			CountRecordHit(RecordHasHit);
			++g_Figures.QueryCount;
			RecordHasHit = false;
			PrevRecordIndex = Query.Index;
		}

		if (ptrHF != nullptr)
			ptrHF->SetA(Query);
		const unsigned Pos = SF.GetPctDoneX10();

		BestHit.ResetHit();
		bool Accepted = false;
		if (opt_ksort)
		{
			SearchProgress(Pos);
			Accepted = U->Search(Query, AP, AH, ptrHF, BestHit);
		}
		else
			Accepted = SearchAllTargets(Query, *DB, Pos, PerDBProgress, AP, AH, ptrHF,
			  Target, AD, BestHit);

		const uint64_t QuerySize = opt_sizein ? GetSizeFromLabel(Query.Label, UINT_MAX) : 1;
		if (Accepted)
			RecordHasHit = true;

		if (Cluster)
		{
			if (Accepted)
				JoinCluster(CS, Query, QuerySize, BestHit);
			else
				NewCluster(CS, Query, QuerySize);
			UpdateAverages();
		}
		else if (!Accepted)
			OutputNoHit(Query.Label, Query.L);

		if (Query.Index == FirstRecordIndex)
			PerDBProgress = (SecsSince(SearchStart) > 5);

		BestHit.ResetHit();
		PrevL = Query.L;
		First = false;
	}
	CountRecordHit(RecordHasHit);

	if (Cluster)
	{
		if (!opt_seedsout.empty())
			U->SeedsToFasta(opt_seedsout, opt_sizeout ? &g_ClusterSizes : nullptr);
		WriteClusterRecords(CS);
		ConsToFasta();
	}

	const unsigned SearchSecs = SecsSince(SearchStart);
	SearchProgress(999);
	LogStats(HaveDB, DBSeqCount, LoadSecs, SearchSecs);

	CloseOutputFiles();
	Query.Clear(false);
	SF.Clear();
}
