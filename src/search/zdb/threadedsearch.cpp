#include "search/zdb/zdbsearcher.h"

#include <climits>
#include <string>

#include "align/alnparams.h"
#include "align/evalue.h"
#include "runtime/myutils.h"
#include "search/zdb/accepter.h"
#include "search/zdb/hitmgr.h"
#include "search/zdb/queryblocks.h"
#include "search/zdb/scorer.h"
#include "search/zdb/zdb.h"
#include "seq/fastaseqsource.h"
#include "seq/maskseqsource.h"
#include "seq/objmgr.h"
#include "seq/seqdb.h"
#include "seq/seqinfo.h"
#include "seq/xseqsource.h"

namespace
{

// What the run makes lives until the process ends (workers are never joined, and a
// worker may still be unwinding when the main thread returns): the shared reader, the
// writer that puts the hit lines in query order, the index and every worker's record,
// through which its pool, its reading chain and its searcher stay reachable.
FASTASeqSource *g_FileSource = nullptr;
QueryBlockWriter *g_BlockWriter = nullptr;
ZDB *g_Index = nullptr;
ZDBThreadArgs *g_Workers[MAX_THREADS] = {};

void RunWorker(void *Arg)
{
	ZDBSearchThread((ZDBThreadArgs *) Arg);
}

// The worker's chain starts with its numbered reads of the shared file, which hand
// each finished record's lines to the writer.
ZDBThreadArgs *MakeWorker(unsigned ThreadIndex, const ZDB *Index, bool IsNucleo, MaskType Type)
{
	asserta(ThreadIndex < MAX_THREADS);
	ZDBThreadArgs *Args = new ZDBThreadArgs;
	Args->ThreadIndex = ThreadIndex;
	Args->Index = Index;
	Args->OM = new ObjMgr;
	QueryBlockSource *Blocks = new QueryBlockSource(g_FileSource, g_BlockWriter);
	Args->Block = &Blocks->m_Block;
	Args->Source = MakeQuerySource(Args->OM, Blocks, IsNucleo, Type);
	g_Workers[ThreadIndex] = Args;
	return Args;
}

} // namespace

// Here rather than with the search itself: it is the worker's set-up of its searcher
// over the chain of splits.
void ZDBSearcher::Init(const ZDB &Index, const AlnParams &AP, const AlnHeuristics &AH,
  const EStats &ES, HitMgr *HM, ObjMgr *OM)
{
	asserta(m_Index == 0);
	Log("SPLITS=%d\n", 1);
	m_Index = &Index;
	m_SplitCount = Index.GetSplitCount();
	const size_t n = m_SplitCount;
	m_Sizes = myalloc<unsigned *>(n, ALLOC_zdbsearch);
	m_Lists = myalloc<uint32_t **>(n, ALLOC_zdbsearch);
	m_Seqs = myalloc<byte **>(n, ALLOC_zdbsearch);
	m_SeqLengths = myalloc<unsigned *>(n, ALLOC_zdbsearch);
	m_Labels = myalloc<char **>(n, ALLOC_zdbsearch);
	m_SeqCounts = myalloc<unsigned>(n, ALLOC_zdbsearch);
	m_FirstSeqIndexes = myalloc<unsigned>(n, ALLOC_zdbsearch);

	// Global target numbers run on from split to split; they must fit SeqInfo's int.
	uint64_t FirstSeqIndex = 0;
	const ZDB *Split = &Index;
	for (unsigned s = 0; s < m_SplitCount; ++s)
	{
		asserta(Split != 0);
		asserta(Split->m_SeqDB != 0);
		asserta(Split->m_DictSize == Index.m_DictSize);
		asserta(Split->m_FirstSeqIndex == FirstSeqIndex);
		const SeqDB &DB = *Split->m_SeqDB;
		m_Sizes[s] = Split->m_Sizes;
		m_Lists[s] = Split->m_Lists;
		m_Seqs[s] = DB.m_Seqs;
		m_SeqLengths[s] = DB.m_SeqLengths;
		m_Labels[s] = DB.m_Labels;
		m_SeqCounts[s] = DB.GetSeqCount();
		m_FirstSeqIndexes[s] = Split->m_FirstSeqIndex;
		FirstSeqIndex += DB.GetSeqCount();
		Split = Split->m_NextSplit;
	}
	if (FirstSeqIndex > uint64_t(INT_MAX))
		Die("%s: %llu sequences, more than this search can number (%d)",
		  Index.m_FileName.c_str(), (unsigned long long) FirstSeqIndex, INT_MAX);

	m_AlphaSize = Index.m_AlphaSize;
	m_CharToLetter = Index.m_CharToLetter;
	m_LetterToChar = Index.m_Alpha.m_LetterToChar;
	m_Pattern = Index.m_Pattern;
	m_PatternLength = Index.m_PatternLength;
	m_WordScores = Index.m_WordScores;
	asserta(m_WordScores != 0);

	m_SubstMx = AP.SubstMx;
	asserta(m_SubstMx != 0);
	m_XDropU = AH.XDropU;
	m_IntMx.Init(m_SubstMx);
	if (m_IntMx.Valid)
	{
		m_XDPMem.IntRows = m_IntMx.Rows;
		m_XDPMem.IntMaxAbs = m_IntMx.MaxAbs;
	}
	m_XDropUInt = ZDBIntRows::DropLimit(m_XDropU);
	m_XDropG = AH.XDropG;
	m_MaxEvalue = float(opt_evalue);
	m_ES = &ES;
	m_AP = &AP;
	m_HitMgr = HM;
	m_OM = OM;
}

SeqSource *MakeQuerySource(ObjMgr *OM, SeqSource *FileSource, bool IsNucleo, MaskType Type)
{
	SeqSource *Src = FileSource;
	if (IsNucleo)
	{
		XSeqSource *X = new XSeqSource(FileSource);
		X->m_ObjMgr = OM;
		Src = X;
	}
	MaskSeqSource *M = new MaskSeqSource(Src, Type);
	M->m_ObjMgr = OM;
	return M;
}

void ZDBSearchThread(ZDBThreadArgs *Args)
{
	asserta(Args != 0 && Args->Index != 0 && Args->Source != 0 && Args->OM != 0);
	const bool Progress = (Args->ThreadIndex == 0);

	AlnHeuristics AH;
	AlnParams AP;
	AP.InitFromCmdLine(false);
	AH.InitFromCmdLine(AP);
	EStats ES(false, float(Args->Index->GetTotalLetters()), float(opt_evalue));
	Scorer S(&AP, &ES);
	Accepter A(&S, false);
	HitMgr HM(Args->OM, &A);
	OutputSink Sink(&S, &HM);
	Sink.m_Block = Args->Block;
	HM.AddSink(&Sink);

	// Never freed: it keeps its buffers for the run. It is not used after this
	// function returns, when the objects above that it points at are gone.
	ZDBSearcher *Searcher = new ZDBSearcher;
	Args->Searcher = Searcher;
	Searcher->Init(*Args->Index, AP, AH, ES, &HM, Args->OM);

	if (Progress)
		ProgressStep(0, 1000, "Searching");
	for (;;)
	{
		SeqInfo *Query = GetSeqInfo(Args->OM);
		if (!Args->Source->GetNext(Query))
		{
			Query->Down();
			break;
		}
		if (Progress)
			ProgressStep(Args->Source->GetPctDone(), 1000, "Searching");
		Searcher->Search(Query);
		Query->Down();
	}
	if (Progress)
		ProgressStep(999, 1000, "Searching");
	Args->OM->LogMe();
}

// The workers' sinks write blast6 lines only; any other hit file would be made and
// left empty, as if the search had found nothing.
void RefuseZDBSearchOutputs()
{
	const struct { const char *Name; const std::string *Value; } Unwritten[] =
	{
		{ "blastout", &opt_blastout }, { "userout", &opt_userout },
		{ "fastapairs", &opt_fastapairs }, { "px", &opt_px },
	};
	for (const auto &Opt : Unwritten)
		if (!Opt.Value->empty())
			Die("Cannot use --%s with --zdb, which writes only --blast6out (--searchzdb "
			  "writes --%s)", Opt.Name, Opt.Name);
}

void ZDBSearch()
{
	// Refused before the index is read or any output exists: a 128th worker would
	// start only after 127 others were already searching.
	if (opt_threads < 1 || opt_threads > MAX_THREADS)
		Die("Invalid --threads %u, must be 1 to %u", opt_threads, MAX_THREADS);
	CheckAccel();
	const std::string QueryFileName = opt_query;
	const std::string IndexFileName = opt_zdb;
	if (QueryFileName.empty())
		Die("Missing --query (the queries to search against %s)", IndexFileName.c_str());

	OutputSink::OpenOutputFiles();

	asserta(g_FileSource == 0 && g_BlockWriter == 0 && g_Index == 0);
	g_FileSource = new FASTASeqSource;
	g_FileSource->Open(QueryFileName);
	g_BlockWriter = new QueryBlockWriter(OutputSink::m_fBlast6Out);
	const bool IsNucleo = g_FileSource->GetIsNucleo();

	g_Index = new ZDB;
	g_Index->FromFile(IndexFileName);
	const ZDB *Index = g_Index;

	const MaskType Type = StrToMaskType(opt_qmask);

	const unsigned N = opt_threads;
	if (N > 1)
		ProgressStep(0, N, "Starting thread %u/%u", 1, N);
	for (unsigned i = 1; i < N; ++i)
	{
		ProgressStep(i, N, "Starting thread %u/%u", i + 1, N);
		ZDBThreadArgs *Args = MakeWorker(i, Index, IsNucleo, Type);
		ThreadStart(RunWorker, Args);
	}

	ZDBThreadArgs *Args0 = MakeWorker(0, Index, IsNucleo, Type);
	ZDBSearchThread(Args0);

	if (N > 1)
		WaitForThreads();
	g_BlockWriter->Finish(g_FileSource->m_RecordsRead);
	OutputSink::CloseOutputFiles();
}
