/*
 * Runs the fold-recognition benchmark. It reads the label file into per-fold counts, then reads
 * the hit file in the plain or the fast form. Each hit becomes a record, and the records are
 * ordered by E-value, with false positives first at equal E. The sorted records are walked to log
 * sensitivity against errors per query. FoldTable is filled once by ReadFoldLabels and only read
 * afterwards; both forms feed PDB40Walk::Step one record at a time and pass Last on the final one.
 * A repeated true pair counts once. Unknown folds, and true pairs in single-label folds, end the
 * run at the hit line that holds them.
 */
#include "commands/pdb40/pdb40.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "commands/labelset.h"
#include "commands/pdb40/pdb40hits.h"
#include "runtime/myutils.h"
#include "search/out/blast6.h"

namespace
{

// Per-fold counts from the label file, where a fold is the first two fields of the SCOP id.
// FoldToIndex gives a fold's position in Folds, which the fast form uses as its fold number.
struct FoldTable
{
	std::map<std::string, unsigned> FoldToSize;
	// Fold list: first appearance in the label file.
	std::vector<std::string> Folds;
	std::map<std::string, unsigned> FoldToIndex;
	uint64_t LabelCount = 0;
	// Labels and folds that lie in folds of two or more labels, the only folds with true pairs;
	// these two counts scale the linear and quadratic weights.
	uint64_t NSLabels = 0;
	uint64_t NSFolds = 0;
	// Ordered true pairs, the sum of s(s-1) over folds: fold sizes 3, 2 and 1 give 6 + 2 + 0 = 8.
	uint64_t TruePairs = 0;
	double TruePairsD = 0;
};

// Fold indices follow first appearance in the file, so a given label file always gives the same
// numbering.
void ReadFoldLabels(const BenchSettings &S, FoldTable &FT)
{
	FILE *f = OpenStdioFile(S.LabelFileName);
	std::string Label;
	std::string Name;
	std::string SCOPId;
	std::string Fold;
	while (ReadLineStdioFile(f, Label))
	{
		SplitLabel(Label, Name, SCOPId);
		SCOPIdToFold(SCOPId, Fold);
		++FT.LabelCount;
		auto p = FT.FoldToSize.find(Fold);
		if (p == FT.FoldToSize.end())
		{
			FT.FoldToIndex[Fold] = unsigned(FT.Folds.size());
			FT.Folds.push_back(Fold);
			FT.FoldToSize[Fold] = 1;
		}
		else
			++p->second;
	}
	CloseStdioFile(f);
	// The errors per query divide by the label count.
	if (FT.LabelCount == 0)
		Die("No labels in %s", S.LabelFileName.c_str());

	// A fold of one label adds zero to TruePairs; the size test only keeps it out of NSLabels and
	// NSFolds.
	for (const std::string &F : FT.Folds)
	{
		const uint64_t s = FT.FoldToSize[F];
		if (s >= 2)
		{
			FT.NSLabels += s;
			++FT.NSFolds;
		}
		FT.TruePairs += s*(s - 1);
	}
	FT.TruePairsD = double(FT.TruePairs);
}

// Logs each fold's weights and checks that each weighting sums to one. With fold sizes 3 and 2,
// NSLabels is 5 and NSFolds is 2. WeightL is then 1/10 and 1/5, and 6/10 + 2/5 = 1. WeightQ is
// 1/12 and 1/4, and 6/12 + 2/4 = 1.
void LogFoldTable(const BenchSettings &S, const FoldTable &FT)
{
	// With no fold of two labels, TruePairs, NSLabels and NSFolds are all zero, and every weight
	// below would divide by zero.
	if (FT.NSFolds == 0)
		Die("No fold has two labels in %s, the pair weights are undefined",
		  S.LabelFileName.c_str());
	const double Unweight = 1.0/FT.TruePairsD;
	Log("\n");
	Log("%" PRIu64 " labels, %" PRIu64 " nslabels, %u folds\n", FT.LabelCount, FT.NSLabels,
	  unsigned(FT.Folds.size()));
	Log("Unweight %.2g\n", Unweight);
	Log("            Fold     Size       Pairs     WeightL     WeightQ\n");
	Log("----------------  -------  ----------  ----------  ----------\n");
	double Sum = 0;
	double SumLinear = 0;
	double SumQuadratic = 0;
	double ColLinear = 0;
	double ColQuadratic = 0;
	double SumTmp = 0;
	for (const std::string &F : FT.Folds)
	{
		const uint64_t s = FT.FoldToSize.find(F)->second;
		if (s < 2)
			continue;
		const double Pairs = double(s*(s - 1));
		const double WeightL = 1.0/(double(FT.NSLabels)*double(s - 1));
		const double WeightQ = 1.0/(double(FT.NSFolds)*double(s)*double(s - 1));
		Log("%16.16s  %7u  %10" PRIu64 "  %10.2g  %10.2g\n", F.c_str(), unsigned(s), s*(s - 1),
		  WeightL, WeightQ);
		Sum += Pairs*Unweight;
		SumLinear += Pairs*WeightL;
		SumQuadratic += Pairs*WeightQ;
		ColLinear += WeightL;
		ColQuadratic += WeightQ;
		// Pairs/(s-1) is s, so SumTmp ends equal to NSLabels.
		SumTmp += Pairs/double(s - 1);
	}
	Log("----------------  -------  ----------  ----------  ----------\n");
	Log("                           %10.0f  %10.2f  %10.2f\n", FT.TruePairsD, ColLinear,
	  ColQuadratic);
	Log("SumTmp %.4g\n", SumTmp);
	ProgressLog("Sum %.3g, SumLinear %.3g, SumQuadratic %.3g\n", Sum, SumLinear, SumQuadratic);
	// The linear sum is s/NSLabels per fold and the quadratic sum is 1/NSFolds per fold, so each
	// total is one up to rounding; a larger gap ends the run.
	asserta(fabs(Sum - 1.0) < 0.01);
	asserta(fabs(SumLinear - 1.0) < 0.01);
	asserta(fabs(SumQuadratic - 1.0) < 0.01);
	Log("\n");
	Log("                   Query                    Target      EValue  T\n");
	Log("------------------------  ------------------------  ----------  -\n");
}

// The ROC walk over the sorted records; both forms feed it record by record.
class PDB40Walk
{
public:
	const BenchSettings &m_S;
	const FoldTable &m_FT;
	// Each distinct true pair adds 1/TruePairs to Sens. SensL weights each pair so that every
	// label in a multi-label fold weighs the same, and SensQ so that every such fold weighs the
	// same.
	double m_Sens = 0;
	double m_SensL = 0;
	double m_SensQ = 0;
	// Errors per query: false positives so far divided by the label count.
	double m_EPQ = 0;
	// E and EPQ of the last record that was not a repeat, both -1 before the first record, so that
	// each threshold is crossed between exactly one pair of records.
	double m_PrevE = -1;
	double m_PrevEPQ = -1;
	uint64_t m_FP = 0;
	// Set once the marked row has been written, either at 1% EPQ or at the last record.
	bool m_MarkDone = false;

	PDB40Walk(const BenchSettings &S, const FoldTable &FT) : m_S(S), m_FT(FT) {}

	void Header() const
	{
		if (m_S.Verbose)
		{
			Log("ROC:\n");
			Log("\n");
			Log("    EValue     Sens    SensL    SensQ      EPQ  T                     Query                     Target\n");
			Log("----------  -------  -------  -------  -------  -  ------------------------   ------------------------\n");
		}
		else
		{
			Log("\n");
			Log("    EValue     Sens    SensL    SensQ      EPQ\n");
			Log("----------  -------  -------  -------  -------\n");
		}
	}

	void Row(double E) const
	{
		Log("%10.2g  %6.1f%%  %6.1f%%  %6.1f%%  %7.3f", E, 100.0*m_Sens, 100.0*m_SensL,
		  100.0*m_SensQ, m_EPQ);
	}

	void Mark() const
	{
		Log(" <\"%s\"", m_S.HitFileName.c_str());
	}

	// False when the walk has ended.
	bool Step(double E, bool TP, bool Repeat, uint64_t QSize, const char *Q, const char *T,
	  bool Last)
	{
		// A false positive is never a repeat, because only true pairs are looked up in the
		// caller's seen set.
		if (!TP)
		{
			++m_FP;
			m_EPQ = double(m_FP)/double(m_FT.LabelCount);
		}
		else if (!Repeat)
		{
			asserta(QSize > 1);
			m_Sens += 1.0/m_FT.TruePairsD;
			m_SensL += 1.0/(double(m_FT.NSLabels)*double(QSize - 1));
			m_SensQ += 1.0/(double(m_FT.NSFolds)*double(QSize)*double(QSize - 1));
		}
		// The last record writes a marked row unless the mark was already written; in that case it
		// falls through like any other record.
		if (Last && !m_MarkDone)
		{
			Row(E);
			Mark();
			Log("\n");
			m_MarkDone = true;
			return false;
		}
		// A repeated true pair writes no row and leaves the previous E and EPQ as they were.
		if (Repeat)
			return true;
		if (m_S.Verbose)
		{
			Row(E);
			Log("  %c  %24.24s  %24.24s\n", TP ? 'T' : 'F', Q, T);
		}
		else
		{
			static const double EThresholds[] = { 1e-9, 1e-6, 0.01, 0.1, 1, 10 };
			static const double EPQThresholds[] = { 0.1, 1.0 };
			bool WithMark = false;
			bool Write = false;
			// The first record at which EPQ reaches 0.01 writes the marked row.
			if (!m_MarkDone && m_EPQ >= 0.01)
			{
				WithMark = true;
				Write = true;
				m_MarkDone = true;
			}
			// A row is written where E first reaches a threshold. With a previous E of 1e-7 and E
			// of 2e-6, only 1e-6 is crossed, giving one row.
			for (double t : EThresholds)
				if (m_PrevE < t && t <= E)
					Write = true;
			for (double t : EPQThresholds)
				if (m_PrevEPQ < t && t <= m_EPQ)
					Write = true;
			if (Write)
			{
				Row(E);
				if (WithMark)
					Mark();
				Log("\n");
			}
		}
		m_PrevE = E;
		m_PrevEPQ = m_EPQ;
		return true;
	}
};

// TotalPairs counts ordered pairs, n(n-1). LabelCount is at least one here, because ReadFoldLabels
// ends the run on an empty label file.
void LogSummary(const FoldTable &FT)
{
	const uint64_t n = FT.LabelCount;
	const unsigned FoldCount = unsigned(FT.Folds.size());
	const double TotalPairs = double(n)*double(n - 1);
	Log("\n");
	Log("%10" PRIu64 "  %12.12s  Sequences\n", n, IntToStr(n));
	Log("%10u  %12.12s  Folds\n", FoldCount, IntToStr(FoldCount));
	Log("%10.2g  %12.12s  Total pairs in db\n", TotalPairs, FloatToStr(TotalPairs));
	Log("%10" PRIu64 "  %12.12s  Total TPs (%.2f%%)\n", FT.TruePairs, IntToStr(FT.TruePairs),
	  GetPct(FT.TruePairsD, TotalPairs));
}

// Ends the run on a hit label whose fold is not in the label file; RunFast calls it only for that
// check.
unsigned GetFoldSize(const FoldTable &FT, const std::string &Fold, const std::string &Label,
  const HitLineWhere &W)
{
	auto p = FT.FoldToSize.find(Fold);
	if (p == FT.FoldToSize.end())
		Die("Fold %s of label %s is not in the labels file %s (%s, line %" PRIu64 ")",
		  EchoText(Fold).c_str(), EchoText(Label).c_str(), W.LabelFileName, W.FileName, W.LineNr);
	return p->second;
}

// A same-fold pair of distinct labels in a fold of size one means the hit labels disagree with the
// label file; the weights' (s-1) divisor would also be zero.
void CheckTP(uint64_t QSize, const std::string &Fold, const std::string &Q,
  const std::string &T, const HitLineWhere &W)
{
	if (QSize < 2)
		Die("True positive %s %s, but fold %s has only one label in %s (%s, line %" PRIu64 ")",
		  EchoText(Q).c_str(), EchoText(T).c_str(), EchoText(Fold).c_str(), W.LabelFileName,
		  W.FileName, W.LineNr);
}

struct PlainHit
{
	std::string Query;
	std::string Target;
	double E = 0;
	bool TP = false;
	unsigned QSize = 0;
	unsigned TSize = 0;
};

// Reference form: full records with string labels, ordered by std::stable_sort, with repeats found
// in an ordered set of label pairs.
void RunPlain(const BenchSettings &S, const FoldTable &FT)
{
	std::vector<PlainHit> Hits;
	ReadHitsPlain(S, [&](const std::string &Q, const std::string &T, float Column,
	  const std::string &QFold, const std::string &TFold, const HitLineWhere &W)
	  {
		PlainHit H;
		H.QSize = GetFoldSize(FT, QFold, Q, W);
		H.TSize = GetFoldSize(FT, TFold, T, W);
		H.TP = (QFold == TFold);
		// Only true positives are scaled by --ka_dbsize; false positives keep the column's E.
		H.E = EvalueFromColumn(Column, S.Rap);
		if (H.TP)
		{
			CheckTP(H.QSize, QFold, Q, T, W);
			H.E = FactorEvalue(H.E, S.Factor, W);
		}
		if (S.Verbose)
			Log("%24.24s  %24.24s  %10.2g  %c\n", Q.c_str(), T.c_str(), Column, H.TP ? 'T' : 'F');
		H.Query = Q;
		H.Target = T;
		Hits.push_back(H);
	  });

	// Ascending E, then false before true, then file order; the fast form's stable radix sort on
	// key and flag yields this same order, so both logs match.
	std::stable_sort(Hits.begin(), Hits.end(), [](const PlainHit &a, const PlainHit &b)
	  {
		if (a.E != b.E)
			return a.E < b.E;
		return !a.TP && b.TP;
	  });

	PDB40Walk Walk(S, FT);
	Walk.Header();
	// Keys are (query, target) in that order, so the reverse pair is a distinct pair.
	std::set<std::pair<std::string, std::string>> Seen;
	for (size_t i = 0; i < Hits.size(); ++i)
	{
		const PlainHit &H = Hits[i];
		bool Repeat = false;
		if (H.TP)
			Repeat = !Seen.insert(std::make_pair(H.Query, H.Target)).second;
		if (!Walk.Step(H.E, H.TP, Repeat, H.QSize, H.Query.c_str(), H.Target.c_str(),
		  i + 1 == Hits.size()))
			break;
	}
}

// Sixteen bytes a hit: the sort key of E and the two interned labels. The flag and the
// fold sizes follow from the labels' folds.
struct FastHit
{
	// EvalueSortKey of E; it must be the first 8 bytes, which the radix sort reads as its key.
	uint64_t Key;
	uint32_t Query;
	uint32_t Target;
};

// Fast form: labels are interned to ids and numbered by FoldToIndex, so a fold number indexes
// FoldSizes and FT.Folds directly.
void RunFast(const BenchSettings &S, const FoldTable &FT)
{
	// FoldSizes[i] is the size of FT.Folds[i], the numbering that FoldToIndex uses.
	std::vector<unsigned> FoldSizes;
	for (const std::string &F : FT.Folds)
		FoldSizes.push_back(FT.FoldToSize.find(F)->second);

	HitLabels Labels(FT.FoldToIndex);
	HitArray<FastHit> Hits;
	ReadHitsFast(S, Labels, [&](uint32_t Q, uint32_t T, float Column, const HitLineWhere &W)
	  {
		const int QFold = Labels.GetFold(Q);
		const int TFold = Labels.GetFold(T);
		// A fold of -1 means the fold is absent from the label file, and GetFoldSize ends the run,
		// so QFold and TFold are valid indices past this point.
		if (QFold < 0)
			GetFoldSize(FT, Labels.m_MissingFoldNames[Q], Labels.GetLabel(Q), W);
		if (TFold < 0)
			GetFoldSize(FT, Labels.m_MissingFoldNames[T], Labels.GetLabel(T), W);
		const bool TP = (QFold == TFold);
		double E = EvalueFromColumn(Column, S.Rap);
		if (TP)
		{
			CheckTP(FoldSizes[QFold], FT.Folds[QFold], Labels.GetLabel(Q), Labels.GetLabel(T), W);
			E = FactorEvalue(E, S.Factor, W);
		}
		if (S.Verbose)
			Log("%24.24s  %24.24s  %10.2g  %c\n", Labels.GetLabel(Q), Labels.GetLabel(T),
			  Column, TP ? 'T' : 'F');
		FastHit &H = Hits.Push();
		H.Key = EvalueSortKey(E);
		H.Query = Q;
		H.Target = T;
	  });

	// The callback called GetFold for every hit label, so Folds holds no unknown entry for any
	// record.
	const std::vector<int> &Folds = Labels.m_Folds;
	// The flag is the same-fold test, so at equal key false positives sort first, as in the plain
	// sort.
	Hits.Sort([&Folds](const FastHit &h) { return Folds[h.Query] == Folds[h.Target]; });

	PDB40Walk Walk(S, FT);
	Walk.Header();
	// Repeats are found by the pair of ids, query first, matching the plain form's key.
	KeySet Seen;
	const uint64_t N = Hits.m_Count;
	for (uint64_t i = 0; i < N; ++i)
	{
		const FastHit &H = Hits.m_Recs[i];
		const int QFold = Folds[H.Query];
		const bool TP = (QFold == Folds[H.Target]);
		bool Repeat = false;
		if (TP)
			Repeat = !Seen.Insert(PairKey(H.Query, H.Target));
		// KeyToEvalue inverts EvalueSortKey, so rows print the same E as the plain form.
		if (!Walk.Step(KeyToEvalue(H.Key), TP, Repeat, FoldSizes[QFold], Labels.GetLabel(H.Query),
		  Labels.GetLabel(H.Target), i + 1 == N))
			break;
	}
}

} // namespace

// The fold table comes first because both forms look up fold sizes in it; it is logged, and its
// weights checked, only when verbose.
void PDB40Run(const BenchSettings &S, bool Plain)
{
	FoldTable FT;
	ReadFoldLabels(S, FT);
	if (S.Verbose)
		LogFoldTable(S, FT);
	if (Plain)
		RunPlain(S, FT);
	else
		RunFast(S, FT);
	LogSummary(FT);
}

// Runs the fast form on the hit file named by --pdb40, without an ids file.
void PDB40()
{
	BenchSettings S;
	GetBenchSettings(opt_pdb40, false, S);
	PDB40Run(S, false);
}
