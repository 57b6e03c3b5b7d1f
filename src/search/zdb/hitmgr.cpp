#include "search/zdb/hitmgr.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "align/alignresult.h"
#include "runtime/myutils.h"
#include "runtime/threads.h"
#include "search/zdb/accepter.h"
#include "search/out/blast6.h"
#include "search/out/hitout.h"
#include "search/zdb/scorer.h"
#include "seq/seqinfo.h"

// An assertion whose condition is computed differently from the expression it reports.
#define CHECK_AS(cond, text) ((cond) ? (void)0 : myassertfail(text, __FILE__, __LINE__))

FILE *OutputSink::m_fBlastOut = nullptr;
FILE *OutputSink::m_fBlast6Out = nullptr;
FILE *OutputSink::m_fUserOut = nullptr;
FILE *OutputSink::m_fFastaPairs = nullptr;
FILE *OutputSink::m_fPXOut = nullptr;

namespace
{

// Arrays grow to the next multiple of 128 strictly above the count they must hold.
// Computed in 64 bits; a capacity must still fit the 32-bit counts that index it.
unsigned GrownSize(uint64_t Needed)
{
	const uint64_t n = (Needed & ~uint64_t(127)) + 128;
	if (n >= UINT_MAX)
		Die("HitMgr, too many hits or targets (%llu)", (unsigned long long) Needed);
	return unsigned(n);
}

unsigned TargetIndexOf(const AlignResult *AR)
{
	asserta(AR->m_Target != 0);
	asserta(AR->m_Target->m_Index >= 0);
	return unsigned(AR->m_Target->m_Index);
}

const char *LabelOf(const SeqInfo *SI)
{
	return (SI == 0 || SI->m_Label == 0) ? "" : SI->m_Label;
}

} // namespace

HitMgr::HitMgr(ObjMgr *OM, Accepter *A)
{
	Clear(true);
	m_Query = nullptr;
	m_OM = OM;
	m_Accepter = A;
}

HitMgr::~HitMgr()
{
	Clear(false);
	m_Sinks.clear();
	m_Sinks.shrink_to_fit();
}

void HitMgr::Clear(bool CtorOnly)
{
	if (!CtorOnly)
	{
		for (unsigned i = 0; i < m_MaxHitCount; ++i)
		{
			if (m_Hits[i] != 0)
			{
				m_Hits[i]->Down();
				m_Hits[i] = nullptr;
			}
		}
		myfree(m_Hits);
		myfree(m_HitScores);
		myfree(m_HitOrder);
		myfree(m_TargetIndexes);
		myfree(m_TargetHasHit);
	}
	m_OM = nullptr;
	m_Hits = nullptr;
	m_HitScores = nullptr;
	m_MaxHitCount = 0;
	m_HitCount = 0;
	m_TargetIndexes = nullptr;
	m_MaxTargetCount = 0;
	m_MaxTargetIndex = 0;
	m_TargetCount = 0;
	m_TargetHasHit = nullptr;
	m_HitOrder = nullptr;
	m_Sorted = false;
	m_Validate = false;
}

void HitMgr::SetQuery(SeqInfo *Query)
{
	asserta(m_Query == 0);
	asserta(Query != 0);
	m_Query = Query;
	m_Query->Up();
	m_Accepter->SetQuery(Query);
}

void HitMgr::GrowTargetFlags(unsigned TargetIndex)
{
	const unsigned NewMax = GrownSize(uint64_t(TargetIndex) + 1);
	byte *NewFlags = myalloc<byte>(size_t(NewMax) + 1, ALLOC_hitmgr);
	memset(NewFlags, 0, size_t(NewMax) + 1);
	if (m_TargetHasHit != 0)
	{
		memcpy(NewFlags, m_TargetHasHit, size_t(m_MaxTargetIndex) + 1);
		myfree(m_TargetHasHit);
	}
	m_TargetHasHit = NewFlags;
	m_MaxTargetIndex = NewMax;
}

void HitMgr::GrowTargetList()
{
	const unsigned NewMax = GrownSize(uint64_t(m_TargetCount) + 1);
	unsigned *NewList = myalloc<unsigned>(NewMax, ALLOC_hitmgr);
	if (m_TargetCount > 0)
		memcpy(NewList, m_TargetIndexes, m_TargetCount*sizeof(unsigned));
	myfree(m_TargetIndexes);
	m_TargetIndexes = NewList;
	m_MaxTargetCount = NewMax;
}

void HitMgr::GrowHits()
{
	const unsigned NewMax = GrownSize(uint64_t(m_HitCount) + 1);
	AlignResult **NewHits = myalloc<AlignResult *>(NewMax, ALLOC_hitmgr);
	float *NewScores = myalloc<float>(NewMax, ALLOC_hitmgr);
	unsigned *NewOrder = myalloc<unsigned>(NewMax, ALLOC_hitmgr);
	for (unsigned i = 0; i < NewMax; ++i)
	{
		const bool Old = (i < m_HitCount);
		NewHits[i] = Old ? m_Hits[i] : nullptr;
		NewScores[i] = Old ? m_HitScores[i] : -1.0f;
		NewOrder[i] = UINT_MAX;
	}
	myfree(m_Hits);
	myfree(m_HitScores);
	myfree(m_HitOrder);
	m_Hits = NewHits;
	m_HitScores = NewScores;
	m_HitOrder = NewOrder;
	m_MaxHitCount = NewMax;
	m_Sorted = false;
}

bool HitMgr::AppendHit(AlignResult *AR)
{
	if (AR == 0)
		return false;

	// The searcher can reach one alignment again from another word hit outside the
	// kept hit's target range; it is offered once, so it is counted and written once.
	if (IsKept(AR))
		return false;

	float Score = -1.0f;
	const bool Accepted = m_Accepter->IsAccept(AR, &Score);
	for (HitSink *S : m_Sinks)
		S->OnHit(AR, Score, Accepted);
	if (!Accepted)
		return false;

	m_Sorted = false;
	asserta(AR->m_Query != 0 && AR->m_Query == m_Query);

	// Every array is grown before the entry is stored, so a store never lands past
	// the end of a block.
	const unsigned TI = TargetIndexOf(AR);
	if (TI >= m_MaxTargetIndex)
		GrowTargetFlags(TI);
	if (m_TargetHasHit[TI] == 0)
	{
		if (m_TargetCount + 1 > m_MaxTargetCount)
			GrowTargetList();
		m_TargetHasHit[TI] = 1;
		m_TargetIndexes[m_TargetCount++] = TI;
	}

	if (m_HitCount + 1 > m_MaxHitCount)
		GrowHits();
	const unsigned n = m_HitCount;
	m_HitScores[n] = Score;
	m_Hits[n] = AR;
	AR->Up();
	m_HitCount = n + 1;

	if (m_Validate)
		Validate();
	return true;
}

bool HitMgr::IsKept(const AlignResult *AR) const
{
	if (AR->m_Empty || AR->m_Target == 0 || m_HitCount == 0)
		return false;
	const unsigned TI = TargetIndexOf(AR);
	if (TI > m_MaxTargetIndex || m_TargetHasHit[TI] == 0)
		return false;
	const ::HSP &H = AR->m_HSP;
	for (unsigned i = 0; i < m_HitCount; ++i)
	{
		const AlignResult *Kept = m_Hits[i];
		if (TargetIndexOf(Kept) != TI)
			continue;
		const ::HSP &K = Kept->m_HSP;
		if (K.Loi == H.Loi && K.Loj == H.Loj && K.Leni == H.Leni && K.Lenj == H.Lenj)
			return true;
	}
	return false;
}

bool HitMgr::IsCovered(unsigned TargetIndex, unsigned TargetPos) const
{
	if (m_HitCount == 0 || TargetIndex > m_MaxTargetIndex || m_TargetHasHit[TargetIndex] == 0)
		return false;
	if (m_HitCount > 64)
		return true;
	for (unsigned i = 0; i < m_HitCount; ++i)
	{
		const AlignResult *AR = m_Hits[i];
		if (TargetIndexOf(AR) != TargetIndex)
			continue;
		const uint64_t Lo = AR->m_HSP.Loj;
		const uint64_t End = Lo + AR->m_HSP.Lenj;
		if (TargetPos >= Lo && TargetPos < End)
			return true;
	}
	return false;
}

// Stable: hits of equal score stay in the order they were kept, so which of them
// pass --maxhits, and the order they are written in, depend on the query alone.
void HitMgr::Sort()
{
	if (m_HitCount == 0)
		return;
	for (unsigned i = 0; i < m_HitCount; ++i)
		m_HitOrder[i] = i;
	const float *Scores = m_HitScores;
	std::stable_sort(m_HitOrder, m_HitOrder + m_HitCount, [Scores](unsigned a, unsigned b)
	  {
		// Descending, a NaN below every number.
		const float x = Scores[a];
		const float y = Scores[b];
		return x > y || (std::isnan(y) && !std::isnan(x));
	  });
	m_Sorted = true;
}

AlignResult *HitMgr::GetHit(unsigned Index)
{
	asserta(Index < m_HitCount);
	if (!m_Sorted)
		Sort();
	const unsigned k = m_HitOrder[Index];
	asserta(k < m_HitCount);
	return m_Hits[k];
}

void HitMgr::OnQueryDone(SeqInfo *Query)
{
	asserta(m_Query == Query);
	for (HitSink *S : m_Sinks)
		S->OnQueryDone(Query);

	for (unsigned i = 0; i < m_TargetCount; ++i)
		m_TargetHasHit[m_TargetIndexes[i]] = 0;
	m_TargetCount = 0;

	// The sinks are done with the hits, so this is their last reference: each goes
	// back to the worker's pool for the next query.
	for (unsigned i = 0; i < m_HitCount; ++i)
	{
		AlignResult *AR = m_Hits[i];
		asserta(AR != 0);
		AR->Down();
		CHECK_AS(AR->m_RefCount == 0, "AR->GetRefCount() == 0");
		m_Hits[i] = nullptr;
	}
	m_HitCount = 0;
	m_Sorted = false;

	m_Query->Down();
	m_Query = nullptr;
}

void HitMgr::AddSink(HitSink *S)
{
	m_Sinks.push_back(S);
}

void HitMgr::DeleteSink(HitSink *S)
{
	std::vector<HitSink *>::iterator p = std::find(m_Sinks.begin(), m_Sinks.end(), S);
	if (p == m_Sinks.end())
		myassertfail("false", __FILE__, __LINE__);
	m_Sinks.erase(p);
}

void HitMgr::Validate() const
{
	for (unsigned i = 0; i < m_TargetCount; ++i)
	{
		const unsigned TargetIndex = m_TargetIndexes[i];
		asserta(TargetIndex <= m_MaxTargetIndex);
		asserta(m_TargetHasHit[TargetIndex]);
	}
}

void HitMgr::LogMe() const
{
	Log("\n");
	Log("HitMgr::LogMe()\n");
	Log("Targets: ");
	for (unsigned i = 0; i < m_TargetCount; ++i)
		Log(" %u", m_TargetIndexes[i]);
	Log("\n");
	Log("    Target    Qlo    Qhi   Qlen    Tlo    Thi   Tlen\n");
	Log("----------  -----  -----  -----  -----  -----  -----\n");
	for (unsigned i = 0; i < m_HitCount; ++i)
	{
		const AlignResult *AR = m_Hits[i];
		const unsigned TargetIndex = TargetIndexOf(AR);
		asserta(TargetIndex <= m_MaxTargetIndex && m_TargetHasHit[TargetIndex]);
		const ::HSP &H = AR->m_HSP;
		Log("%10u  %5u  %5u  %5u  %5u  %5u  %5u\n", TargetIndex, H.Loi, H.Loi + H.Leni - 1,
		  H.Leni, H.Loj, H.Loj + H.Lenj - 1, H.Lenj);
	}
	Log("\n");
}

OutputSink::OutputSink(Scorer *S, HitMgr *HM)
{
	m_Scorer = S;
	m_HitMgr = HM;
}

OutputSink::~OutputSink()
{
	// The stream owns the buffer until it is closed, then the buffer is ours to free.
	if (m_fLines != 0)
		fclose(m_fLines);
	free(m_Lines);
	m_fLines = nullptr;
	m_Lines = nullptr;
	m_LinesBytes = 0;
}

void OutputSink::WriteHit(AlignResult *AR)
{
	WriteBlast6AR(this, AR);
}

void OutputSink::OnQueryDone(SeqInfo *Query)
{
	const unsigned n = m_HitMgr->GetHitCount();
	if (n == 0)
		return;

	const unsigned m = std::min(n, opt_maxhits);

	// The lines are formatted (and the hits scored) before the lock is taken, so the
	// workers hold mutex 3 only to copy whole blocks out.
	size_t Bytes = 0;
	if (m_fBlast6Out != 0)
	{
		if (m_fLines == 0)
		{
			m_fLines = open_memstream(&m_Lines, &m_LinesBytes);
			if (m_fLines == 0)
				Die("OutputSink, cannot make a line buffer, errno=%d %s", errno, strerror(errno));
		}
		rewind(m_fLines);
		for (unsigned i = 0; i < m; ++i)
		{
			AlignResult *AR = m_HitMgr->GetHit(i);
			m_Scorer->SetAR(AR);
			const float Evalue = m_Scorer->GetEvalue();
			// A hit without an E-value (a global one) has no bit score either.
			const float BitScore = (Evalue == FLT_MAX ? FLT_MAX : m_Scorer->GetBitScore());
			WriteBlast6AR(m_fLines, *AR, Evalue, BitScore);
			m_Scorer->SetAR(0);
		}
		if (fflush(m_fLines) != 0)
			Die("OutputSink, line buffer flush failed, errno=%d %s", errno, strerror(errno));
		const long Pos = ftell(m_fLines);
		asserta(Pos >= 0);
		Bytes = size_t(Pos);
	}
	if (m_Block != 0)
	{
		if (Bytes > 0)
			m_Block->append(m_Lines, Bytes);
		Bytes = 0;
		if (!opt_log_hitcounts && !opt_loghits)
			return;
	}

	LockMutex(3);
	if (opt_log_hitcounts)
	{
		// The progress line belongs to worker 0; the other workers' lines go to the
		// log only, so that two threads never redraw it at once.
		if (GetThreadIndex() == 0)
			ProgressLog("@HitCount(%u) Q>%s\n", n, EchoText(LabelOf(Query)).c_str());
		else
			Log("@HitCount(%u) Q>%s\n", n, LabelOf(Query));
	}

	if (opt_loghits)
	{
		const bool Local = m_HitMgr->GetHit(0)->m_Local;
		Log("\n");
		Log("Query %u >%s\n", Query->m_L, LabelOf(Query));
		if (Local)
			Log("    Evalue  ");
		Log("  PctId  Target\n");
		for (unsigned i = 0; i < m; ++i)
		{
			AlignResult *AR = m_HitMgr->GetHit(i);
			m_Scorer->SetAR(AR);
			if (Local)
				Log("%10.2g", m_Scorer->GetEvalue());
			Log("  %7.1f", m_Scorer->GetFractId()*100.0);
			Log("  %s\n", LabelOf(AR->m_Target));
			m_Scorer->SetAR(0);
		}
	}

	// Every line of one query in one write: the lines of a query are consecutive in
	// the file, best first.
	for (size_t Done = 0; Done < Bytes; )
	{
		const size_t Chunk = std::min(Bytes - Done, size_t(1) << 30);
		WriteStdioFile(m_fBlast6Out, m_Lines + Done, unsigned(Chunk));
		Done += Chunk;
	}
	UnlockMutex(3);
}

void OutputSink::OpenOutputFiles()
{
	if (!opt_blastout.empty())
		m_fBlastOut = CreateStdioFile(opt_blastout);
	if (!opt_blast6out.empty())
		m_fBlast6Out = CreateStdioFile(opt_blast6out);
	if (!opt_userout.empty())
		m_fUserOut = CreateStdioFile(opt_userout);
	if (!opt_fastapairs.empty())
		m_fFastaPairs = CreateStdioFile(opt_fastapairs);
	if (!opt_px.empty())
		m_fPXOut = CreateStdioFile(opt_px);
	if (m_fBlastOut == nullptr && m_fBlast6Out == nullptr && m_fUserOut == nullptr &&
	  m_fFastaPairs == nullptr && m_fPXOut == nullptr)
		WarnNoOutputFile();
}

void OutputSink::CloseOutputFiles()
{
	FILE **Handles[] = { &m_fBlastOut, &m_fBlast6Out, &m_fUserOut, &m_fFastaPairs, &m_fPXOut };
	for (FILE **h : Handles)
	{
		if (*h != 0)
			CloseStdioFile(*h);
		*h = nullptr;
	}
}

void WriteBlast6AR(OutputSink *Sink, AlignResult *AR)
{
	FILE *f = OutputSink::m_fBlast6Out;
	if (f == 0)
		return;
	asserta(AR != 0);
	const Scorer *S = Sink->m_Scorer;
	asserta(S != 0 && S->m_AR == AR);
	const float Evalue = S->GetEvalue();
	// A hit without an E-value (a global one) has no bit score either, and asking
	// for it would end the run.
	const float BitScore = (Evalue == FLT_MAX ? FLT_MAX : S->GetBitScore());
	WriteBlast6AR(f, *AR, Evalue, BitScore);
}
