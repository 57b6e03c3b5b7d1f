#include "commands/pdb40/pdb40.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "commands/labelset.h"
#include "commands/pdb40/pdb40hits.h"
#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "search/out/blast6.h"

namespace
{

const unsigned BIN_COUNT = 4;
const char *const g_BinNames[BIN_COUNT] = { "<25%", "25-35%", "35-50%", ">50%" };

unsigned IdToBin(double PctId)
{
	if (PctId < 25)
		return 0;
	if (PctId < 35)
		return 1;
	if (PctId < 50)
		return 2;
	return 3;
}

struct IdsLine
{
	std::string Query;
	std::string Target;
	double PctId = 0;
	uint64_t LineNr = 0;
};

void CheckNotEmpty(const std::string &FileName)
{
	FILE *f = OpenStdioFile(FileName);
	const int64_t Size = GetFileSize(f);
	CloseStdioFile(f);
	if (Size == 0)
		Die("Empty ids file");
}

// Calls Fn for each line of the ids file, checked: three fields, two different
// labels, an identity that is a number in 0 to 100.
template<class F> void ReadIdsFile(const std::string &FileName, F Fn)
{
	CheckNotEmpty(FileName);
	FILE *f = OpenStdioFile(FileName);
	const uint64_t Size = uint64_t(GetFileSize(f));
	std::string Line;
	std::vector<std::string> Fields;
	IdsLine IL;
	ProgressStep(0, 1000, "Reading ids");
	unsigned Prev = 0;
	while (ReadLineStdioFile(f, Line))
	{
		++IL.LineNr;
		const unsigned m = FilePerMille(uint64_t(GetStdioFilePos(f)), Size);
		if (m != Prev)
		{
			ProgressStep(m, 1000, "Reading ids");
			Prev = m;
		}
		Split(Line, Fields, '\t');
		if (Fields.size() != 3)
			Die("Expected 3 fields: '%s'", EchoText(Line).c_str());
		IL.Query = Fields[0];
		IL.Target = Fields[1];
		if (IL.Query == IL.Target)
			Die("Pair of equal labels '%s' (%s, line %" PRIu64 ")", EchoText(IL.Query).c_str(),
			  FileName.c_str(), IL.LineNr);
		const char *s = Fields[2].c_str();
		char *End = nullptr;
		IL.PctId = strtod(s, &End);
		if (*s == 0 || End != s + Fields[2].size() || !(IL.PctId >= 0 && IL.PctId <= 100))
			Die("Identity '%s' is not a number in 0 to 100 (%s, line %" PRIu64 ")",
			  EchoText(Fields[2]).c_str(), FileName.c_str(), IL.LineNr);
		Fn(IL);
	}
	if (Prev != 999)
		ProgressStep(999, 1000, "Reading ids");
	CloseStdioFile(f);
}

[[noreturn]] void DieRepeatedPair(const IdsLine &IL, const std::string &FileName)
{
	Die("Pair %s %s occurs twice (%s, line %" PRIu64 ")", EchoText(IL.Query).c_str(),
	  EchoText(IL.Target).c_str(), FileName.c_str(), IL.LineNr);
}

// Reads the label file into a set (plain: ordered, fast: hashed); returns its size.
template<class AddFn> void ReadLabelSet(const std::string &FileName, AddFn Add)
{
	CheckNotEmpty(FileName);
	FILE *f = OpenStdioFile(FileName);
	const uint64_t Size = uint64_t(GetFileSize(f));
	std::string Line;
	ProgressStep(0, 1000, "Reading labels");
	unsigned Prev = 0;
	while (ReadLineStdioFile(f, Line))
	{
		const unsigned m = FilePerMille(uint64_t(GetStdioFilePos(f)), Size);
		if (m != Prev)
		{
			ProgressStep(m, 1000, "Reading labels");
			Prev = m;
		}
		Add(Line);
	}
	if (Prev != 999)
		ProgressStep(999, 1000, "Reading labels");
	CloseStdioFile(f);
}

void LogIdTable(const uint64_t BinPairs[BIN_COUNT], uint64_t PairCount)
{
	Log("\n");
	Log("     PctId       Pairs      Pct\n");
	Log("----------  ----------  -------\n");
	uint64_t SumPairs = 0;
	double SumPct = 0;
	for (unsigned b = 0; b < BIN_COUNT; ++b)
	{
		const double Pct = GetPct(double(BinPairs[b]), double(PairCount));
		Log("%10.10s", g_BinNames[b]);
		Log("  %10" PRIu64 "  %7.1f%%\n", BinPairs[b], Pct);
		SumPairs += BinPairs[b];
		SumPct += Pct;
	}
	Log("            ==========  =======\n");
	Log("            %10" PRIu64 "  %7.1f%%\n", SumPairs, SumPct);
	asserta(SumPairs == PairCount);
	asserta(fabs(SumPct - 100.0) < 0.01);
}

void LogFound(uint64_t Kept, uint64_t Found, uint64_t PairCount)
{
	const double Pct = GetPct(double(Found), double(PairCount));
	Progress("%" PRIu64 " / %" PRIu64 " TPs found (%.1f%%)\n", Found, PairCount, Pct);
	Log("%" PRIu64 " hits, %" PRIu64 " / %" PRIu64 " TPs found (%.1f%%)\n", Kept, Found,
	  PairCount, Pct);
}

class IdWalk
{
public:
	const BenchSettings &m_S;
	const uint64_t *m_BinPairs;
	uint64_t m_PairCount;
	double m_LabelSetSize;
	uint64_t m_BinTP[BIN_COUNT] = {};
	uint64_t m_TPCount = 0;
	uint64_t m_Dupes = 0;
	uint64_t m_FP = 0;
	double m_EPQ = 0;
	double m_PrevE = -1;
	double m_PrevEPQ = -1;
	bool m_MarkDone = false;

	IdWalk(const BenchSettings &S, const uint64_t *BinPairs, uint64_t PairCount,
	  uint64_t LabelSetSize) : m_S(S), m_BinPairs(BinPairs), m_PairCount(PairCount),
	  m_LabelSetSize(double(LabelSetSize)) {}

	void Header() const
	{
		Log("\n");
		Log("    EValue       EPQ");
		for (unsigned b = 0; b < BIN_COUNT; ++b)
			Log("%10.10s", g_BinNames[b]);
		Log("       All\n");
		Log("----------  --------");
		for (unsigned b = 0; b < BIN_COUNT; ++b)
			Log("  --------");
		Log("  --------\n");
	}

	void Row(double E, bool WithMark) const
	{
		Log("%10.2g  %8.3f", E, m_EPQ);
		for (unsigned b = 0; b < BIN_COUNT; ++b)
			Log("  %7.1f%%", GetPct(double(m_BinTP[b]), double(m_BinPairs[b])));
		Log("  %7.1f%%", GetPct(double(m_TPCount), double(m_PairCount)));
		if (WithMark)
			Log(" <\"%s\"", m_S.HitFileName.c_str());
		Log("\n");
	}

	bool Step(double E, bool TP, bool Repeat, unsigned Bin, bool Last)
	{
		if (!TP)
			++m_FP;
		else if (Repeat)
			++m_Dupes;
		else
		{
			++m_TPCount;
			++m_BinTP[Bin];
		}
		m_EPQ = double(m_FP)/m_LabelSetSize;
		if (Last && !m_MarkDone)
		{
			Row(E, true);
			m_MarkDone = true;
			return false;
		}
		if (Repeat)
			return true;
		static const double EThresholds[] = { 1e-9, 1e-6, 0.01, 0.1, 1, 10 };
		static const double EPQThresholds[] = { 0.01, 0.1, 1.0 };
		if (!m_MarkDone && m_EPQ >= 0.01)
		{
			Row(E, true);
			m_MarkDone = true;
		}
		else
		{
			bool Write = false;
			for (double t : EThresholds)
				if (m_PrevE < t && t <= E)
					Write = true;
			for (double t : EPQThresholds)
				if (m_PrevEPQ < t && t <= m_EPQ)
					Write = true;
			if (Write)
				Row(E, false);
		}
		m_PrevE = E;
		m_PrevEPQ = m_EPQ;
		return true;
	}

	void Finish() const
	{
		Log("\n");
		Log("TPCount %" PRIu64 " (%" PRIu64 " dupes)\n", m_TPCount, m_Dupes);
	}
};

struct PlainIdHit
{
	std::string Query;
	std::string Target;
	double E = 0;
	double PctId = 0;
	bool TP = false;
};

void RunPlain(const BenchSettings &S)
{
	std::set<std::string> LabelSet;
	ReadLabelSet(S.LabelFileName, [&LabelSet](const std::string &L) { LabelSet.insert(L); });

	typedef std::pair<std::string, std::string> Pair;
	std::map<Pair, double> LabelPairToId;
	uint64_t BinPairs[BIN_COUNT] = {};
	uint64_t PairCount = 0;
	ReadIdsFile(S.IdsFileName, [&](const IdsLine &IL)
	  {
		if (!LabelPairToId.insert(std::make_pair(Pair(IL.Query, IL.Target), IL.PctId)).second)
			DieRepeatedPair(IL, S.IdsFileName);
		++PairCount;
		++BinPairs[IdToBin(IL.PctId)];
	  });

	Progress("%u labels\n", unsigned(LabelSet.size()));
	LogIdTable(BinPairs, PairCount);

	std::vector<PlainIdHit> Hits;
	std::set<Pair> Found;
	ReadHitsPlain(S, [&](const std::string &Q, const std::string &T, float Column,
	  const std::string &QFold, const std::string &TFold, const HitLineWhere &W)
	  {
		PlainIdHit H;
		H.E = EvalueFromColumn(Column, S.Rap);
		if (QFold == TFold)
		{
			auto p = LabelPairToId.find(Pair(Q, T));
			if (p == LabelPairToId.end())
				return;
			H.TP = true;
			H.PctId = p->second;
			H.E = FactorEvalue(H.E, S.Factor, W);
			Found.insert(Pair(Q, T));
		}
		if (S.Verbose)
			Log("%24.24s  %24.24s  %10.2g  %c\n", Q.c_str(), T.c_str(), Column, H.TP ? 'T' : 'F');
		H.Query = Q;
		H.Target = T;
		Hits.push_back(H);
	  });
	LogFound(Hits.size(), Found.size(), PairCount);

	std::stable_sort(Hits.begin(), Hits.end(), [](const PlainIdHit &a, const PlainIdHit &b)
	  {
		if (a.E != b.E)
			return a.E < b.E;
		return !a.TP && b.TP;
	  });

	IdWalk Walk(S, BinPairs, PairCount, LabelSet.size());
	Walk.Header();
	std::set<Pair> Seen;
	for (size_t i = 0; i < Hits.size(); ++i)
	{
		const PlainIdHit &H = Hits[i];
		const bool Repeat = H.TP && !Seen.insert(Pair(H.Query, H.Target)).second;
		if (!Walk.Step(H.E, H.TP, Repeat, IdToBin(H.PctId), i + 1 == Hits.size()))
			break;
	}
	Walk.Finish();
}

// The E-value key and the pair's entry in the ids table (UINT32_MAX for a false
// positive).
struct FastIdHit
{
	uint64_t Key;
	uint32_t Pair;
};

struct PairEntry
{
	double PctId;
	bool Found;
	bool Seen;
};

void RunFast(const BenchSettings &S)
{
	LabelSet Set;
	ReadLabelSet(S.LabelFileName, [&Set](const std::string &L) { Set.Add(L); });
	const uint64_t LabelSetSize = Set.GetCount();

	HitLabels Labels;
	std::unordered_map<uint64_t, uint32_t> PairToEntry;
	std::vector<PairEntry> Entries;
	uint64_t BinPairs[BIN_COUNT] = {};
	ReadIdsFile(S.IdsFileName, [&](const IdsLine &IL)
	  {
		const uint32_t Q = Labels.Intern(IL.Query.data(), IL.Query.size());
		const uint32_t T = Labels.Intern(IL.Target.data(), IL.Target.size());
		if (!PairToEntry.insert(std::make_pair(PairKey(Q, T), uint32_t(Entries.size()))).second)
			DieRepeatedPair(IL, S.IdsFileName);
		Entries.push_back(PairEntry{ IL.PctId, false, false });
		++BinPairs[IdToBin(IL.PctId)];
	  });
	const uint64_t PairCount = Entries.size();

	Progress("%u labels\n", unsigned(LabelSetSize));
	LogIdTable(BinPairs, PairCount);

	HitArray<FastIdHit> Hits;
	uint64_t Found = 0;
	ReadHitsFast(S, Labels, [&](uint32_t Q, uint32_t T, float Column, const HitLineWhere &W)
	  {
		const int QFold = Labels.GetFold(Q);
		const int TFold = Labels.GetFold(T);
		double E = EvalueFromColumn(Column, S.Rap);
		uint32_t Pair = UINT32_MAX;
		if (QFold == TFold)
		{
			auto p = PairToEntry.find(PairKey(Q, T));
			if (p == PairToEntry.end())
				return;
			Pair = p->second;
			E = FactorEvalue(E, S.Factor, W);
			if (!Entries[Pair].Found)
			{
				Entries[Pair].Found = true;
				++Found;
			}
		}
		if (S.Verbose)
			Log("%24.24s  %24.24s  %10.2g  %c\n", Labels.GetLabel(Q), Labels.GetLabel(T),
			  Column, Pair != UINT32_MAX ? 'T' : 'F');
		FastIdHit &H = Hits.Push();
		H.Key = EvalueSortKey(E);
		H.Pair = Pair;
	  });
	LogFound(Hits.m_Count, Found, PairCount);

	Hits.Sort([](const FastIdHit &h) { return h.Pair != UINT32_MAX; });

	IdWalk Walk(S, BinPairs, PairCount, LabelSetSize);
	Walk.Header();
	const uint64_t N = Hits.m_Count;
	for (uint64_t i = 0; i < N; ++i)
	{
		const FastIdHit &H = Hits.m_Recs[i];
		const bool TP = (H.Pair != UINT32_MAX);
		bool Repeat = false;
		unsigned Bin = 0;
		if (TP)
		{
			PairEntry &PE = Entries[H.Pair];
			Repeat = PE.Seen;
			PE.Seen = true;
			Bin = IdToBin(PE.PctId);
		}
		if (!Walk.Step(KeyToEvalue(H.Key), TP, Repeat, Bin, i + 1 == N))
			break;
	}
	Walk.Finish();
}

} // namespace

void PDB40IdRun(const BenchSettings &S, bool Plain)
{
	if (Plain)
		RunPlain(S);
	else
		RunFast(S);
}

void PDB40Id()
{
	BenchSettings S;
	GetBenchSettings(opt_pdb40id, true, S);
	PDB40IdRun(S, false);
}

// --ids names the file of identities here, and a number list for --lamell.
void GetPDB40IdFiles(RunFiles &Files)
{
	if (optset_ids && !opt_ids.empty())
		Files.Inputs.push_back(NamedFile{"--ids", opt_ids});
}
