/*
 * Tests alignments against the thresholds chosen from the command line and counts queries,
 * accepts, rejects and E-values in the shared statistics. IsAccept loads the alignment into the
 * scorer, tests identity first and E-value second, and unloads the scorer on every path that
 * reached it. A threshold still at -1 is skipped, so the options named decide which tests run.
 * Terminator is armed once by Init, counts each verdict through Terminate, and Reset checks that
 * no limit was overrun before zeroing the counts.
 */
#include "search/zdb/accepter.h"

#include <cmath>

#include "align/alignresult.h"
#include "runtime/myutils.h"
#include "search/zdb/scorer.h"
#include "seq/seqinfo.h"

SearchStats g_SearchStats;

namespace
{

uint64_t Get(const std::atomic<uint64_t> &Counter)
{
	return Counter.load(std::memory_order_relaxed);
}

const char *TargetLabel(const AlignResult *AR)
{
	if (AR->m_Target == 0 || AR->m_Target->m_Label == 0)
		return "";
	return AR->m_Target->m_Label;
}

} // namespace

unsigned EvalueHistRow(float E)
{
	// Worked rows: E=1e-3 gives trunc(0.5+3)=3, E=0.5 gives trunc(0.801)=0, and E=100 gives -1,
	// which the next test sends to row 0.
	if (E <= 1e-64)
		return 15;
	// Held in double until clamped: the logarithm of a tiny or huge E-value would
	// not fit an integer conversion, and NaN fails both comparisons.
	const double b = std::trunc(0.5 - std::log10(double(E)));
	if (!(b >= 0))
		return 0;
	if (b >= double(EVALUE_HIST_ROWS - 1))
		return EVALUE_HIST_ROWS - 1;
	return unsigned(b);
}

void ResetSearchStats()
{
	g_SearchStats.QuerySeqs = 0;
	g_SearchStats.TotalQueryLength = 0;
	g_SearchStats.Seeds = 0;
	g_SearchStats.SeedPairs = 0;
	g_SearchStats.GappedExtensions = 0;
	g_SearchStats.Accepts = 0;
	g_SearchStats.Rejects = 0;
	for (unsigned b = 0; b < EVALUE_HIST_ROWS; ++b)
		g_SearchStats.EvalueHist[b] = 0;
}

void LogSearchStats()
{
	const SearchStats &S = g_SearchStats;
	const uint64_t QuerySeqs = Get(S.QuerySeqs);
	if (QuerySeqs == 0)
		return;

	const double Seeds = double(Get(S.Seeds));
	const double SeedPairs = double(Get(S.SeedPairs));
	Log("\n");
	Log("Search stats\n");
	Log("%10.10s  Query seqs\n", FloatToStr(double(QuerySeqs)));
	Log("%10.10s  Total query length\n", FloatToStr(double(Get(S.TotalQueryLength))));
	Log("%10.10s  Seeds\n", FloatToStr(Seeds));
	Log("%10.10s  Seed pairs\n", FloatToStr(SeedPairs));
	Log("%10.1f  Avg targets per seed\n", Seeds == 0 ? 0.0 : SeedPairs/Seeds);
	Log("%10.10s  Gapped extensions\n", FloatToStr(double(Get(S.GappedExtensions))));
	Log("%10.10s  Accepts\n", FloatToStr(double(Get(S.Accepts))));
	Log("%10.10s  Rejects\n", FloatToStr(double(Get(S.Rejects))));
	Log("\n");
	Log("Max Evalue        Hits\n");
	Log("----------  ----------\n");
	for (unsigned b = 0; b < EVALUE_HIST_ROWS; ++b)
		Log("10^-%2u      %10.10s\n", b,
		  IntToStr(unsigned(S.EvalueHist[b].load(std::memory_order_relaxed))));
}

Accepter::Accepter(Scorer *S, bool Flag)
{
	m_Scorer = S;
	m_Flag = Flag;
	// When both options are given, both thresholds are set and IsAccept applies both tests; only
	// m_Mode records the later one.
	if (optset_id)
	{
		m_MinFractId = float(opt_id);
		m_Mode = 2;
	}
	if (optset_evalue)
	{
		m_MaxEvalue = float(opt_evalue);
		m_Mode = 1;
	}
	if (m_Mode == 0)
		Die("Must specify --id and/or --evalue");
}

void Accepter::SetQuery(SeqInfo *Query)
{
	asserta(Query != 0);
	if (m_Verbose)
		Log("\nAccepter::SetQuery(%s)\n", Query->m_Label == 0 ? "" : Query->m_Label);
	AddStat(g_SearchStats.QuerySeqs);
	AddStat(g_SearchStats.TotalQueryLength, Query->m_L);
}

// A null or empty result returns before the scorer is touched and is counted as neither accept nor
// reject.
bool Accepter::IsAccept(AlignResult *AR, float *Score)
{
	*Score = -1.0f;
	if (AR == 0 || AR->m_Empty)
		return false;

	if (m_Verbose)
		Log("Accepter::IsAccept");
	m_Scorer->SetAR(AR);

	// Skipped when --id was not given; an --id of 0 skips it as well.
	if (m_MinFractId > 0)
	{
		const float Id = m_Scorer->GetFractId();
		*Score = Id;
		if (Id < m_MinFractId)
		{
			if (m_Verbose)
				Log(", id %.1f%%, reject >%s\n", Id*100.0, TargetLabel(AR));
			m_Scorer->SetAR(0);
			AddStat(g_SearchStats.Rejects);
			return false;
		}
		if (m_Verbose)
			Log(", id %.1f%%", Id*100.0);
	}

	// Skipped when --evalue was not given, but an --evalue of 0 still runs the test, because the
	// check is >= 0.
	if (m_MaxEvalue >= 0)
	{
		const float E = m_Scorer->GetEvalue();
		// Counted before the threshold, so the histogram holds rejected E-values too, but only of
		// hits that passed the identity test.
		g_SearchStats.EvalueHist[EvalueHistRow(E)].fetch_add(1, std::memory_order_relaxed);
		if (E > m_MaxEvalue)
		{
			if (m_Verbose)
				Log(", Evalue %.2g, reject >%s\n", E, TargetLabel(AR));
			m_Scorer->SetAR(0);
			AddStat(g_SearchStats.Rejects);
			return false;
		}
		*Score = m_Scorer->GetBitScore();
		if (m_Verbose)
			Log(", Evalue %.2g", E);
	}

	if (m_Verbose)
		Log(", accept >%s\n", TargetLabel(AR));
	m_Scorer->SetAR(0);
	AddStat(g_SearchStats.Accepts);
	return true;
}

void Terminator::Init(bool PrioritySorted)
{
	m_PrioritySorted = PrioritySorted;
	m_AcceptCount = 0;
	m_RejectCount = 0;
	if (PrioritySorted)
	{
		m_MaxAccepts = opt_maxaccepts;
		m_MaxRejects = opt_maxrejects;
		return;
	}
	// Naming either limit on an unsorted scan ends the run; otherwise both limits stay 0.
	if (optset_maxaccepts || optset_maxrejects)
		Die("Search is not priority sorted, --maxaccepts and --maxrejects not supported "
		  "with these options");
	m_MaxAccepts = 0;
	m_MaxRejects = 0;
}

bool Terminator::Terminate(bool Accepted)
{
	if (Accepted)
		++m_AcceptCount;
	else
		++m_RejectCount;
	// An unsorted scan still counts its verdicts but never stops early.
	if (!m_PrioritySorted)
		return false;
	// Equality, not "at least": a scan stops the moment a limit is reached, so a
	// count past its limit means the caller went on after being told to stop.
	if (m_MaxAccepts != 0 && m_AcceptCount == m_MaxAccepts)
		return true;
	if (m_MaxRejects != 0)
		return m_RejectCount == m_MaxRejects;
	return false;
}

void Terminator::Reset()
{
	asserta(m_MaxAccepts == 0 || m_AcceptCount <= m_MaxAccepts);
	asserta(m_MaxRejects == 0 || m_RejectCount <= m_MaxRejects);
	m_AcceptCount = 0;
	m_RejectCount = 0;
}
