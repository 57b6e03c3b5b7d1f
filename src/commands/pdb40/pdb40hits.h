#pragma once

// Pieces of hit-line reading that the plain and fast forms of the benchmarks share,
// so that both end the run with the same message at the same line.

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands/labelset.h"
#include "commands/pdb40/pdb40.h"
#include "runtime/myutils.h"
#include "search/out/blast6.h"

// Where a hit line came from, for the messages.
struct HitLineWhere
{
	const char *FileName;
	const char *LabelFileName;
	uint64_t LineNr = 0;

	explicit HitLineWhere(const BenchSettings &S) :
	  FileName(S.HitFileName.c_str()), LabelFileName(S.LabelFileName.c_str()) {}
};

[[noreturn]] inline void DieBadHitLine(const char *Line, size_t n, unsigned FieldCount,
  const HitLineWhere &W)
{
	Die("Invalid blast6 record, %u fields: '%s' (%s, line %" PRIu64 ")", FieldCount,
	  EchoText(Line, n).c_str(), W.FileName, W.LineNr);
}

inline float CheckedEvalue(const char *s, size_t n, const HitLineWhere &W)
{
	bool Ok;
	const float Column = ParseEvalueField(s, n, Ok);
	if (!Ok)
	{
		Die("Invalid E-value '%s' (%s, line %" PRIu64 ")", EchoText(s, n).c_str(), W.FileName,
		  W.LineNr);
	}
	return Column;
}

// Self-hits and hits to the "Seq" decoys take no part.
inline bool IsDroppedHit(const char *Q, size_t QL, const char *T, size_t TL)
{
	if (TL > 3 && memcmp(T, "Seq", 3) == 0)
		return true;
	return QL == TL && memcmp(Q, T, QL) == 0;
}

// A factor of 0 on an infinite E has no value to sort by.
inline double FactorEvalue(double E, double Factor, const HitLineWhere &W)
{
	const double e = E*Factor;
	if (std::isnan(e))
		Die("E-value %g times --ka_dbsize %g is not a number (%s, line %" PRIu64 ")", E, Factor,
		  W.FileName, W.LineNr);
	return e;
}

inline double KeyToEvalue(uint64_t Key)
{
	const uint64_t Bits = (Key >> 63) ? (Key & ~(uint64_t(1) << 63)) : ~Key;
	double E;
	memcpy(&E, &Bits, 8);
	return E;
}

// The fields of a hit line the benchmarks read: query, target and E-value.
struct HitFields
{
	const char *Q = nullptr;
	size_t QLength = 0;
	const char *T = nullptr;
	size_t TLength = 0;
	const char *E = nullptr;
	size_t ELength = 0;
};

// Fields are counted as Split counts them (an empty last field is none); fewer than
// twelve end the run.
inline void SplitHitLine(const char *Line, size_t n, HitFields &HF, const HitLineWhere &W)
{
	const char *Tabs[12];
	unsigned TabCount = 0;
	const char *p = Line;
	const char *End = Line + n;
	while (TabCount < 12)
	{
		const char *t = (const char *) memchr(p, '\t', size_t(End - p));
		if (t == nullptr)
			break;
		Tabs[TabCount++] = t;
		p = t + 1;
	}
	if (TabCount < 12)
	{
		const char *LastStart = (TabCount == 0) ? Line : Tabs[TabCount - 1] + 1;
		const unsigned FieldCount = TabCount + (LastStart < End ? 1 : 0);
		if (FieldCount < 12)
			DieBadHitLine(Line, n, FieldCount, W);
	}
	HF.Q = Line;
	HF.QLength = size_t(Tabs[0] - Line);
	HF.T = Tabs[0] + 1;
	HF.TLength = size_t(Tabs[1] - HF.T);
	HF.E = Tabs[9] + 1;
	HF.ELength = size_t(Tabs[10] - HF.E);
}

// Labels of hit lines, interned once. A label's fold is found the first time it is
// asked for (labels of an ids file need none), which ends the run on a bad label as
// the plain form does. With a fold list, a label's fold is its index in the list (-1
// when absent, the fold's name kept for the message); without, folds are numbered as
// they are met.
class HitLabels
{
public:
	static constexpr int UNKNOWN = -2;
	LabelSet m_Labels;
	LabelSet m_FoldSet;
	const std::map<std::string, unsigned> *m_FoldToIndex = nullptr;
	std::vector<int> m_Folds;
	std::map<uint32_t, std::string> m_MissingFoldNames;

	explicit HitLabels(const std::map<std::string, unsigned> &FoldToIndex) :
	  m_FoldToIndex(&FoldToIndex) {}
	HitLabels() {}

	uint32_t Intern(const char *s, size_t n)
	{
		bool IsNew;
		const uint32_t Id = m_Labels.Add(s, n, IsNew);
		if (IsNew)
			m_Folds.push_back(UNKNOWN);
		return Id;
	}

	int GetFold(uint32_t Id)
	{
		if (m_Folds[Id] != UNKNOWN)
			return m_Folds[Id];
		std::string Fold;
		LabelToFold(std::string(GetLabel(Id), m_Labels.GetLength(Id)), Fold);
		if (m_FoldToIndex != nullptr)
		{
			auto p = m_FoldToIndex->find(Fold);
			if (p == m_FoldToIndex->end())
			{
				m_Folds[Id] = -1;
				m_MissingFoldNames[Id] = Fold;
			}
			else
				m_Folds[Id] = int(p->second);
		}
		else
			m_Folds[Id] = int(m_FoldSet.Add(Fold));
		return m_Folds[Id];
	}

	const char *GetLabel(uint32_t Id) const { return m_Labels.GetLabel(Id); }
};

// A growing array of compact hit records, and their sort by key and flag.
template<class T> class HitArray
{
public:
	T *m_Recs = nullptr;
	uint64_t m_Count = 0;
	uint64_t m_Capacity = 0;

	HitArray() {}
	~HitArray() { myfree(m_Recs); }
	HitArray(const HitArray &) = delete;
	HitArray &operator=(const HitArray &) = delete;

	T &Push()
	{
		if (m_Count == m_Capacity)
		{
			const uint64_t NewCap = (m_Capacity < 1024) ? 1024 : m_Capacity + m_Capacity/2;
			m_Recs = (T *) myrealloc(m_Recs, size_t(NewCap)*sizeof(T), ALLOC_myutils);
			m_Capacity = NewCap;
		}
		return m_Recs[m_Count++];
	}

	template<class FlagFn> void Sort(FlagFn Flag)
	{
		if (m_Count < 2)
			return;
		// The spare room goes back before the sort takes as much again.
		m_Recs = (T *) myrealloc(m_Recs, size_t(m_Count)*sizeof(T), ALLOC_myutils);
		m_Capacity = m_Count;
		T *Tmp = myalloc<T>(size_t(m_Count), ALLOC_myutils);
		RadixSortRecs(m_Recs, Tmp, m_Count, Flag);
		myfree(Tmp);
	}
};

// The plain forms' reading of the hit file: line by line, each line split and parsed
// by the blast6 parser, '#' lines skipped; OnHit(Q, T, Column, QFold, TFold, W) for
// every hit line that is not dropped. Returns the count of hit lines read.
template<class OnHitFn>
uint64_t ReadHitsPlain(const BenchSettings &S, OnHitFn OnHit)
{
	FILE *f = OpenStdioFile(S.HitFileName);
	std::string Line;
	std::vector<std::string> Fields;
	HitLineWhere W(S);
	uint64_t Counted = 0;
	std::string QFold;
	std::string TFold;
	Blast6Rec Rec;
	while (ReadLineStdioFile(f, Line))
	{
		++W.LineNr;
		if (!Line.empty() && Line[0] == '#')
			continue;
		++Counted;
		if (Counted%10000 == 1)
			Progress("Reading %.32s (%" PRIu64 ")\r", S.HitFileName.c_str(), Counted);
		Split(Line, Fields, '\t');
		if (Fields.size() < 12)
			DieBadHitLine(Line.data(), Line.size(), unsigned(Fields.size()), W);
		ParseBlast6Line(Line, Rec);
		const float Column = CheckedEvalue(Fields[10].data(), Fields[10].size(), W);
		const std::string &Q = Rec.QueryLabel;
		const std::string &T = Rec.TargetLabel;
		if (IsDroppedHit(Q.data(), Q.size(), T.data(), T.size()))
			continue;
		LabelToFold(Q, QFold);
		LabelToFold(T, TFold);
		OnHit(Q, T, Column, QFold, TFold, W);
	}
	CloseStdioFile(f);
	Progress("Reading %.32s (%" PRIu64 ")\n", S.HitFileName.c_str(), Counted);
	return Counted;
}

// The fast forms' reading of the hit file: blocks of lines, each line split in place,
// its labels interned in Labels; OnHit(Q, T, Column, W) with the two label numbers for
// every hit line that is not dropped. Returns the count of hit lines read.
template<class OnHitFn>
uint64_t ReadHitsFast(const BenchSettings &S, HitLabels &Labels, OnHitFn OnHit)
{
	BlockLineReader R(S.HitFileName);
	HitLineWhere W(S);
	uint64_t Counted = 0;
	const char *Line;
	size_t n;
	HitFields HF;
	while (R.GetLine(Line, n))
	{
		++W.LineNr;
		if (n > 0 && Line[0] == '#')
			continue;
		++Counted;
		if (Counted%10000 == 1)
			Progress("Reading %.32s (%" PRIu64 ")\r", S.HitFileName.c_str(), Counted);
		SplitHitLine(Line, n, HF, W);
		const float Column = CheckedEvalue(HF.E, HF.ELength, W);
		if (IsDroppedHit(HF.Q, HF.QLength, HF.T, HF.TLength))
			continue;
		const uint32_t Q = Labels.Intern(HF.Q, HF.QLength);
		const uint32_t T = Labels.Intern(HF.T, HF.TLength);
		OnHit(Q, T, Column, W);
	}
	Progress("Reading %.32s (%" PRIu64 ")\n", S.HitFileName.c_str(), Counted);
	return Counted;
}
