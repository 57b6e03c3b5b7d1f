#pragma once

// The hits of one query of the threaded index search. HitMgr asks the accept test
// about every hit the searcher offers, keeps the accepted ones with their scores,
// flags the targets that have a kept hit (so the searcher can skip word hits inside
// one), tells every registered sink about each hit and about the end of the query,
// and then gives the kept hits back to the worker's pool.
//
// One HitMgr, its sinks and its scorer belong to one worker. The five output files of
// OutputSink are shared by all workers and written only under mutex 3.

#include <cstdio>
#include <string>
#include <vector>

#include "seq/alpha.h"

class Accepter;
class AlignResult;
class ObjMgr;
class Scorer;
class SeqInfo;

class HitSink
{
public:
	virtual ~HitSink() {}
	// Every offered hit, rejected ones included.
	virtual void OnHit(AlignResult *AR, float Score, bool Accepted) {}
	// A further hook that the manager never calls; empty.
	virtual void OnOther() {}
	// The end of a query, while the kept hits still exist.
	virtual void OnQueryDone(SeqInfo *Query) {}
};

class HitMgr
{
public:
	ObjMgr *m_OM = nullptr;
	Accepter *m_Accepter = nullptr;
	// Per kept hit: the hit (one reference held here) and its accept score.
	AlignResult **m_Hits = nullptr;
	float *m_HitScores = nullptr;
	SeqInfo *m_Query = nullptr;
	// Capacity of m_Hits, m_HitScores and m_HitOrder.
	unsigned m_MaxHitCount = 0;
	unsigned m_HitCount = 0;
	// Target indexes whose flag is set, each once; listed exactly when flagged, and
	// flagged exactly when some kept hit has that target.
	unsigned *m_TargetIndexes = nullptr;
	unsigned m_MaxTargetCount = 0;
	// The flag array has m_MaxTargetIndex + 1 entries.
	unsigned m_MaxTargetIndex = 0;
	unsigned m_TargetCount = 0;
	byte *m_TargetHasHit = nullptr;
	// Kept-hit indexes by descending score, valid while m_Sorted.
	unsigned *m_HitOrder = nullptr;
	bool m_Sorted = false;
	bool m_Validate = false;
	std::vector<HitSink *> m_Sinks;

public:
	HitMgr(ObjMgr *OM, Accepter *A);
	virtual ~HitMgr();
	HitMgr(const HitMgr &) = delete;
	HitMgr &operator=(const HitMgr &) = delete;

	void SetQuery(SeqInfo *Query);
	// True when the hit was accepted and kept. A hit with the target and the HSP of
	// one already kept is dropped before the accept test: no sink sees it.
	bool AppendHit(AlignResult *AR);
	// Whether a hit with AR's target and HSP is kept for the current query.
	bool IsKept(const AlignResult *AR) const;
	// Whether a word hit at this target position lies inside a kept hit on the same
	// target. Above 64 kept hits any kept hit on the target covers all of it.
	bool IsCovered(unsigned TargetIndex, unsigned TargetPos) const;
	unsigned GetHitCount() const { return m_HitCount; }
	// Index 0 is the best by score, equal scores in the order kept; no reference is
	// taken.
	AlignResult *GetHit(unsigned Index);
	void Sort();
	void OnQueryDone(SeqInfo *Query);
	void AddSink(HitSink *S);
	void DeleteSink(HitSink *S);
	void Validate() const;
	void LogMe() const;
	void Clear(bool CtorOnly);

private:
	void GrowTargetFlags(unsigned TargetIndex);
	void GrowTargetList();
	void GrowHits();
};

// Writes the best --maxhits kept hits of each finished query as blast6 lines, all
// lines of one query together, under mutex 3. The lines are formatted into the sink's
// own buffer first, outside the lock. With a block set they are appended to the block
// instead, whose owner writes it out in the order of the query file.
class OutputSink : public HitSink
{
public:
	HitMgr *m_HitMgr = nullptr;
	Scorer *m_Scorer = nullptr;
	// The lines of the worker's current input record; null: each query's lines are
	// written to the blast6 file as the query ends.
	std::string *m_Block = nullptr;

	// Process-wide handles, one per output option; null while closed. Only the
	// blast6 file receives lines on this road; main refuses the others before any
	// output exists (RefuseZDBSearchOutputs), so a run never leaves them empty.
	static FILE *m_fBlastOut;
	static FILE *m_fBlast6Out;
	static FILE *m_fUserOut;
	static FILE *m_fFastaPairs;
	static FILE *m_fPXOut;

	// This sink's own memory stream for the blast6 lines of the query being written
	// (m_Lines and m_LinesBytes belong to the stream while it is open).
	FILE *m_fLines = nullptr;
	char *m_Lines = nullptr;
	size_t m_LinesBytes = 0;

public:
	OutputSink(Scorer *S, HitMgr *HM);
	~OutputSink() override;
	OutputSink(const OutputSink &) = delete;
	OutputSink &operator=(const OutputSink &) = delete;

	void OnQueryDone(SeqInfo *Query) override;
	// One blast6 line of AR straight to the --blast6out file (nothing when it is
	// closed), scored by this sink's scorer, which must hold AR; no lock is taken.
	void WriteHit(AlignResult *AR);

	// Main thread only, while no worker runs.
	static void OpenOutputFiles();
	static void CloseOutputFiles();
};

// One blast6 line into the process-wide blast6 file, scored by the sink's scorer,
// which must be holding AR. Nothing while the file is closed.
void WriteBlast6AR(OutputSink *Sink, AlignResult *AR);
