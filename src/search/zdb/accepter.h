#pragma once

// The accept test of the threaded index search (by identity, by E-value or both), the
// stop rule of a best-first candidate scan, and the run-wide search statistics.
//
// The statistics are counted by every worker at once: each counter is an atomic
// integer and every increment is one indivisible add. Counts are whole numbers, so
// 64-bit integers hold them exactly where a double would start rounding above 2^53.
// LogSearchStats reads them once, after all workers have ended.

#include <atomic>
#include <cstdint>

class AlignResult;
class Scorer;
class SeqInfo;

const unsigned EVALUE_HIST_ROWS = 16;

struct SearchStats
{
	std::atomic<uint64_t> QuerySeqs{0};
	std::atomic<uint64_t> TotalQueryLength{0};
	std::atomic<uint64_t> Seeds{0};
	std::atomic<uint64_t> SeedPairs{0};
	std::atomic<uint64_t> GappedExtensions{0};
	std::atomic<uint64_t> Accepts{0};
	std::atomic<uint64_t> Rejects{0};
	// Row b counts hits whose E-value is about 10^-b; see EvalueHistRow.
	std::atomic<uint32_t> EvalueHist[EVALUE_HIST_ROWS] = {};
};

extern SearchStats g_SearchStats;

// One indivisible add. Relaxed order is enough: nothing is read from the counters
// until the workers have ended, and ending the workers orders everything before it.
inline void AddStat(std::atomic<uint64_t> &Counter, uint64_t n = 1)
{
	Counter.fetch_add(n, std::memory_order_relaxed);
}

// Row of the E-value histogram: 15 at or below 1e-64 (tested first, so that a zero
// E-value never reaches the logarithm), otherwise 0.5 - log10 E truncated toward
// zero, held inside 0..15 (E-values above about 31.6, and a NaN, count in row 0).
unsigned EvalueHistRow(float E);

// The end-of-run report; writes nothing unless at least one query was searched.
void LogSearchStats();
// Zeroes every counter (a fresh run in the same process, and tests).
void ResetSearchStats();

class Accepter
{
public:
	float m_MaxEvalue = -1;
	float m_MinFractId = -1;
	Scorer *m_Scorer = nullptr;
	// 2 when --id was given, 1 when --evalue was (it wins when both are). The test
	// itself reads the thresholds, not the mode.
	unsigned m_Mode = 0;
	bool m_Verbose = false;
	bool m_Flag = false;

public:
	// Thresholds from the options named on the command line (defaults do not count);
	// naming neither ends the run.
	Accepter(Scorer *S, bool Flag);
	~Accepter() {}
	Accepter(const Accepter &) = delete;
	Accepter &operator=(const Accepter &) = delete;

	void SetQuery(SeqInfo *Query);
	// Score receives what the hits of one query are ordered by: the bit score when the
	// E-value is tested, else the identity, else -1. The scorer is empty again on
	// every return.
	bool IsAccept(AlignResult *AR, float *Score);
};

// Stop rule of a scan that visits candidates best first: stops when exactly
// --maxaccepts accepts or exactly --maxrejects rejects have been counted (0: no limit).
class Terminator
{
public:
	bool m_PrioritySorted = false;
	unsigned m_MaxAccepts = 0;
	unsigned m_MaxRejects = 0;
	unsigned m_AcceptCount = 0;
	unsigned m_RejectCount = 0;

public:
	void Init(bool PrioritySorted);
	bool Terminate(bool Accepted);
	void Reset();
};
