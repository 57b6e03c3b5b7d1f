// The single-query k-mer index search (--searchzdb): queries one after another on the
// main thread, each through its rarest index words, every posting of a kept word
// extended without gaps, then with gaps from the best positive run, and every gapped
// alignment judged and written by the hit output dispatch.

#include "search/zdb/zdb.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "align/alnparams.h"
#include "align/evalue.h"
#include "align/substmx.h"
#include "align/xdrop/xdrop.h"
#include "runtime/myutils.h"
#include "search/out/hitout.h"
#include "search/search.h"
#include "search/zdb/zdbextend.h"
#include "seq/orf.h"
#include "seq/seqdb.h"
#include "seq/seqsource.h"
#include "seq/sfasta.h"

namespace
{

// The scoring records of the command, set by InitSearchZDBParams.
AlnParams g_AP;
AlnHeuristics g_AH;
bool g_ParamsSet = false;

// The @QTV header goes to the log once per run.
bool g_QTVHeaderDone = false;

// Substitution-matrix row of each query position, rebuilt for every query (the masked
// letters of consecutive queries share one buffer, so the address proves nothing).
const float **g_Rows = nullptr;
unsigned g_RowsCap = 0;

// The path of the last gapped extension; grows only.
PathData g_Path;

// The index of the running command, reachable from here until it is released (a
// fatal error ends the process with it still in use).
ZDB *g_SearchIndex = nullptr;

// A gapped alignment is known by its target and its rectangle: the same rectangle
// found again from another word of the query is the same alignment, and is judged and
// written once per query.
struct JudgedHit
{
	unsigned Target;
	unsigned Loi;
	unsigned Loj;
	unsigned Leni;
	unsigned Lenj;

	bool operator==(const JudgedHit &h) const
	{
		return Target == h.Target && Loi == h.Loi && Loj == h.Loj && Leni == h.Leni &&
		  Lenj == h.Lenj;
	}
};

struct JudgedHitHash
{
	size_t operator()(const JudgedHit &h) const
	{
		uint64_t x = h.Target;
		x = x*0x9E3779B97F4A7C15ull + h.Loi;
		x = x*0x9E3779B97F4A7C15ull + h.Loj;
		x = x*0x9E3779B97F4A7C15ull + h.Leni;
		x = x*0x9E3779B97F4A7C15ull + h.Lenj;
		return size_t(x ^ (x >> 29));
	}
};

std::unordered_set<JudgedHit, JudgedHitHash> g_Judged;

void SetRows(const SeqData &Query)
{
	const unsigned QL = Query.L;
	if (QL > g_RowsCap || g_Rows == nullptr)
	{
		myfree(g_Rows);
		const uint64_t Cap = uint64_t(QL) + 1024;
		asserta(Cap < UINT_MAX);
		g_Rows = myalloc<const float *>(size_t(Cap), ALLOC_zdb);
		g_RowsCap = unsigned(Cap);
	}
	float **Mx = g_SubstMx;
	asserta(Mx != nullptr);
	for (unsigned q = 0; q < QL; ++q)
		g_Rows[q] = Mx[Query.Seq[q]];
}

void LogQTVHeader()
{
	if (g_QTVHeaderDone)
		return;
	g_QTVHeaderDone = true;
	Log("@QTV  Y   QPos   TPos    Word  WScore  UXScore  MinScore  Labels\n");
	Log("@QTV  -  -----  -----  ------  ------  -------  --------  ------\n");
}

// The shared extension never runs past either sequence; a segment that did would make
// every later step read outside it.
void CheckSegment(const SeqData &Query, const SeqData &Target, unsigned QPos,
  unsigned TPos, const ZDBSegment &Seg)
{
	const unsigned LeftLen = QPos + 1 - Seg.QLo;
	if (LeftLen > QPos + 1 || LeftLen > TPos + 1 || LeftLen > Seg.Len)
	{
		Log("\n");
		Log("Q>%s\n", Query.Label);
		Log("T>%s\n", Target.Label);
		Log("QPos %u TPos %u QL %u TL %u LL %u\n", QPos, TPos, Query.L, Target.L, LeftLen);
		Die("Left extend");
	}
	const unsigned RightLen = Seg.Len - LeftLen;
	if (uint64_t(QPos) + RightLen >= Query.L || uint64_t(TPos) + RightLen >= Target.L)
	{
		Log("\n");
		Log("Q>%s\n", Query.Label);
		Log("T>%s\n", Target.Label);
		Log("QPos %u TPos %u QL %u TL %u RL %u\n", QPos, TPos, Query.L, Target.L, RightLen);
		Die("Right extend");
	}
}

// One word hit, with the query's rows already set.
void SearchPairRows(ZDB &Z, SeqData &Query, SeqData &Target, unsigned QPos,
  unsigned TPos, float MinScore)
{
	const unsigned QL = Query.L;
	const unsigned TL = Target.L;
	const uint64_t PL = Z.m_PatternLength;
	if (QPos + PL > QL || TPos + PL > TL)
		Die("ZDB::SearchPair QPos %u QL %u, TPos %u TL %u\n", QPos, QL, TPos, TL);

	if (opt_self && strcmp(Query.Label, Target.Label) == 0)
		return;

	ZDBSegment Seg;
	ZDBExtendUngapped(g_Rows, QL, Target.Seq, TL, QPos, TPos, g_AH.XDropUG, Seg);
	CheckSegment(Query, Target, QPos, TPos, Seg);
	if (Seg.Score < MinScore)
		return;

	if (opt_log_qtv)
	{
		LogQTVHeader();
		// Only a query word of the list (always valid) comes here from the search; a
		// caller's own position may hold none.
		const unsigned Word = Z.GetWord(Query.Seq + QPos);
		const bool Valid = (Word != UINT_MAX && Z.m_WordScores != nullptr);
		Log("@QTV  %c  %5u  %5u  %6s  %7.1f  %7.1f  %8.1f  %s, %s\n", 'Y', QPos, TPos,
		  Valid ? Z.WordToStr(Word) : "*", Valid ? Z.m_WordScores[Word] : 0.0f, Seg.Score,
		  MinScore, Query.Label, Target.Label);
	}

	unsigned RunStart = 0;
	unsigned RunLen = 0;
	if (!ZDBFindAnchor(g_Rows, Target.Seq, Seg, RunStart, RunLen))
		return;

	HSP Hit;
	XDropAlign(Query.Seq, QL, Target.Seq, TL, Seg.QLo + RunStart, Seg.TLo + RunStart,
	  RunLen, g_AP, g_AH.XDropG, Hit, g_Path);
	if (g_Path.Start == nullptr)
		return;

	const unsigned TargetIndex = Target.Index;
	asserta(TargetIndex < Z.m_SeqCount);
	const JudgedHit Key = { TargetIndex, Hit.Loi, Hit.Loj, Hit.Leni, Hit.Lenj };
	if (!g_Judged.insert(Key).second)
		return;

	AlnData *AD = Z.GetFreeAD();
	if (!WriteHitHSPPath(Query, Target, Hit, g_Path.Start, *AD))
		return;

	if (opt_log_qtv)
		Log("@QTV  %c  %5u  %5u  %7.1f  %8.8s  %s, %s\n", 'H', Hit.Loi, Hit.Loj, Hit.Score,
		  "", Query.Label, Target.Label);

	// The accepted record leaves the pool (it is the head) and becomes the first of its
	// target's list.
	asserta(AD == Z.m_FreeADs);
	Z.m_FreeADs = AD->Next;
	if (Z.m_FreeADs != nullptr)
		Z.m_FreeADs->Prev = nullptr;
	AlnData *&Head = Z.m_Target2ADList[TargetIndex];
	if (Head == nullptr)
		Z.m_TargetIndexes[Z.m_TargetCount++] = TargetIndex;
	AD->Prev = nullptr;
	AD->Next = Head;
	if (Head != nullptr)
		Head->Prev = AD;
	Head = AD;
}

// Whether an accepted hit of this query on the target covers the query position.
bool Covered(const ZDB &Z, unsigned TargetIndex, unsigned QPos)
{
	for (const AlnData *AD = Z.m_Target2ADList[TargetIndex]; AD != nullptr; AD = AD->Next)
		if (QPos >= AD->HSP.Loi && QPos - AD->HSP.Loi < AD->HSP.Leni)
			return true;
	return false;
}

void ReleaseHits(ZDB &Z)
{
	for (unsigned i = 0; i < Z.m_TargetCount; ++i)
	{
		const unsigned TargetIndex = Z.m_TargetIndexes[i];
		AlnData *AD = Z.m_Target2ADList[TargetIndex];
		while (AD != nullptr)
		{
			AlnData *Next = AD->Next;
			AD->Prev = nullptr;
			AD->Next = Z.m_FreeADs;
			if (Z.m_FreeADs != nullptr)
				Z.m_FreeADs->Prev = AD;
			Z.m_FreeADs = AD;
			AD = Next;
		}
		Z.m_Target2ADList[TargetIndex] = nullptr;
	}
	Z.m_TargetCount = 0;
}

[[noreturn]] void DamagedPosting(const ZDB &Z, unsigned Word, unsigned TargetIndex,
  unsigned StoredPos, unsigned After)
{
	Die("Damaged index %s: word %u lists target %u at stored position %u "
	  "(from position %u on) where the target does not hold the word",
	  Z.m_FileName.c_str(), Word, TargetIndex, StoredPos, After);
}

// The index with its chain and its hit records (all back in the pool between queries).
void ReleaseIndex(ZDB *&Index)
{
	asserta(Index->m_TargetCount == 0);
	AlnData *AD = Index->m_FreeADs;
	Index->m_FreeADs = nullptr;
	while (AD != nullptr)
	{
		AlnData *Next = AD->Next;
		delete AD;
		AD = Next;
	}
	Index->FreeAll();
	delete Index;
	Index = nullptr;
}

unsigned SecsSince(time_t Start)
{
	const time_t t = time(nullptr);
	return t > Start ? unsigned(t - Start) : 0;
}

} // namespace

void InitSearchZDBParams()
{
	g_AP.InitFromCmdLine(false);
	g_AH.InitFromCmdLine(g_AP);
	g_ParamsSet = true;
}

void ZDB::Search(SeqData &Query)
{
	asserta(g_ParamsSet);
	asserta(m_SeqDB != nullptr && m_WordScores != nullptr);
	InitSearch();
	g_Judged.clear();

	const unsigned QL = Query.L;
	AllocQuery(QL);
	SetRows(Query);
	const float MinScore = float(GetMinScoreUngapped(opt_evalue, QL));

	m_QueryWordCount = 0;
	if (QL >= m_PatternLength)
	{
		const unsigned Last = QL - m_PatternLength;
		for (unsigned Pos = 0; Pos <= Last; ++Pos)
		{
			const unsigned Word = GetWord(Query.Seq + Pos);
			if (Word == UINT_MAX || !(m_WordScores[Word] > 0))
				continue;
			const unsigned i = m_QueryWordCount++;
			asserta(i < m_MaxQueryWordCount);
			m_QueryWords[i] = Word;
			m_QueryWordPos[i] = Pos;
			m_QueryWordWeights[i] = m_WordScores[Word];
		}
	}

	// Rarest first; the list is in query order, so a stable sort keeps equal weights
	// in query order and the run is reproducible.
	const unsigned WordCount = m_QueryWordCount;
	for (unsigned i = 0; i < WordCount; ++i)
		m_QueryWordOrder[i] = i;
	const float *Weights = m_QueryWordWeights;
	std::stable_sort(m_QueryWordOrder, m_QueryWordOrder + WordCount,
	  [Weights](unsigned a, unsigned b) { return Weights[a] < Weights[b]; });

	const unsigned UsedCount = unsigned(WordCount*opt_accel);
	asserta(UsedCount <= WordCount);

	SeqDB &DB = *m_SeqDB;
	for (unsigned k = 0; k < UsedCount; ++k)
	{
		const unsigned i = m_QueryWordOrder[k];
		const unsigned Word = m_QueryWords[i];
		const unsigned QPos = m_QueryWordPos[i];
		const uint32_t *List = m_Lists[Word];
		const unsigned Size = m_Sizes[Word];

		// Postings of one target are consecutive and in ascending position, so each
		// full position is the first match at or after the one before it.
		unsigned PrevTarget = UINT_MAX;
		unsigned PrevPos = 0;
		for (unsigned j = 0; j < Size; ++j)
		{
			const uint32_t Posting = List[j];
			const unsigned TargetIndex = ZDBPostingSeq(Posting);
			const unsigned StoredPos = ZDBPostingPos(Posting);
			if (TargetIndex >= m_SeqCount)
				Die("Damaged index %s: word %u lists target %u, beyond the %u targets of the "
				  "index", m_FileName.c_str(), Word, TargetIndex, m_SeqCount);
			const unsigned After = (TargetIndex == PrevTarget) ? PrevPos + 1 : 0;
			const unsigned TPos = ResolvePos(DB.GetSeq(TargetIndex),
			  DB.GetSeqLength(TargetIndex), Word, StoredPos, After);
			if (TPos == UINT_MAX)
				DamagedPosting(*this, Word, TargetIndex, StoredPos, After);
			PrevTarget = TargetIndex;
			PrevPos = TPos;

			if (Covered(*this, TargetIndex, QPos))
				continue;
			if (m_TargetIndex != TargetIndex)
			{
				DB.GetSeqData(TargetIndex, m_Target);
				m_TargetIndex = TargetIndex;
			}
			SearchPairRows(*this, Query, m_Target, QPos, TPos, MinScore);
		}
	}

	ReleaseHits(*this);
	g_Judged.clear();
}

void ZDB::SearchPair(SeqData &Query, SeqData &Target, unsigned QueryPos, unsigned TargetPos,
  float MinScore)
{
	asserta(g_ParamsSet);
	InitSearch();
	SetRows(Query);
	SearchPairRows(*this, Query, Target, QueryPos, TargetPos, MinScore);
}

void SearchZDB()
{
	CheckAccel();
	if (opt_zdb.empty())
		Die("Missing --zdb");
	if (opt_query.empty())
		Die("Missing --query");

	// Targets are searched as they are, on one strand: the target numbers that the
	// outputs show (--px cluster numbers, the ti field) must not be halved as for a
	// set that holds both strands, whatever --query made of --rev.
	opt_rev = false;

	InitSearchZDBParams();

	const time_t LoadStart = time(nullptr);
	ZDB *Index = new ZDB;
	g_SearchIndex = Index;
	Index->FromFile(opt_zdb);
	if (Index->GetSplitCount() > 1)
		Die("SearchZDB, multiple splits not supported");
	InitEvalue(Index->GetTotalLetters(), false);
	const unsigned LoadSecs = SecsSince(LoadStart);
	const time_t SearchStart = time(nullptr);

	SFasta SF;
	SF.Open(opt_query);
	const bool QueryNucleo = SF.GetIsNucleo();
	asserta(Index->m_SeqDB != nullptr);
	const bool IndexNucleo = Index->m_SeqDB->GetIsNucleo();
	bool Translated = false;
	if (QueryNucleo != IndexNucleo)
	{
		// An empty file has no letters and so reads as protein.
		if (SF.m_FileSize == 0)
			Die("Input file empty: %s", opt_query.c_str());
		if (!QueryNucleo)
			Die("Protein query + nucleotide db search not supported");
		Translated = true;
	}

	OpenOutputFiles();
	ProgressStep(0, 1000, "Searching");
	Index->InitSearch();

	SeqData Query;
	unsigned QueryCount = 0;
	for (;;)
	{
		const bool Ok = Translated ? GetNextORF(SF, Query, 0, 0) : SF.GetNextSeqData(Query);
		if (!Ok)
			break;
		MaskSeqData(Query, MT_Seg);
		if (opt_log_query)
			LogQuery(Query);
		ProgressStep(SF.GetPctDoneX10(), 1000, "Searching");
		Index->Search(Query);
		++QueryCount;
	}

	ProgressStep(999, 1000, "Searching");
	const unsigned SearchSecs = SecsSince(SearchStart);
	const double Throughput = (SearchSecs == 0) ? 0.0 : double(QueryCount)/SearchSecs;
	Log("Database load time  %s\n", SecsToStr(LoadSecs));
	Log("Search time         %s\n", SecsToStr(SearchSecs));
	Log("Query sequences     %u\n", QueryCount);
	Log("Throughput          %.1f seqs/sec\n", Throughput);

	CloseOutputFiles();
	Query.Clear(false);
	SF.Clear();
	ReleaseIndex(g_SearchIndex);
}
