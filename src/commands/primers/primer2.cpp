#include "commands/primers/primerkit.h"

#include <algorithm>
#include <cstring>

#include "runtime/myutils.h"
#include "seq/seqdb.h"

namespace
{

const unsigned MAX_LEN = 1048576;

struct PrimerPair
{
	const PrimerData *Up;
	const PrimerData *Down;
	double CovPct;
	double SensPct;
	double Score;
};

// The read window of a hit at P of a primer of length L: the R letters that end at the
// primer's first letter, continued through the primer. Signed, since it may start
// before the target.
struct Window
{
	int64_t Lo;
	int64_t Hi;
	bool Exists;
};

Window GetWindow(unsigned P, unsigned L, unsigned R)
{
	Window w;
	w.Lo = int64_t(P) + 1 - int64_t(R);
	w.Hi = int64_t(P) + int64_t(L) - 1;
	w.Exists = (uint64_t(R) <= uint64_t(P) + 1);
	return w;
}

int64_t GetOverlap(const Window &a, const Window &b)
{
	if (!a.Exists || !b.Exists)
		return 0;
	const int64_t Ov = std::min(a.Hi, b.Hi) - std::max(a.Lo, b.Lo) + 1;
	return Ov > 0 ? Ov : 0;
}

bool MeanOffsetsOverlap(const PrimerData &a, const PrimerData &b)
{
	const uint64_t Loa = a.AvgPos;
	const uint64_t Hia = Loa + a.Seq.size();
	const uint64_t Lob = b.AvgPos;
	const uint64_t Hib = Lob + b.Seq.size();
	return std::max(Loa, Lob) < std::min(Hia, Hib);
}

// Joined reads of the pair, counted as distinct reads over all targets. A target where
// the upstream window does not start before the downstream one gives no read but still
// counts in the denominator.
double GetPairSens(const SeqDB &Targets, const PrimerData &Up, const PrimerData &Down,
  unsigned R, byte *Buffer)
{
	const unsigned N = Targets.GetSeqCount();
	const unsigned L1 = unsigned(Up.Seq.size());
	const unsigned L2 = unsigned(Down.Seq.size());
	UniqueCounter UC;
	UC.Begin();
	for (unsigned t = 0; t < N; ++t)
	{
		const unsigned P1 = Up.Pos[t];
		const unsigned P2 = Down.Pos[t];
		if (P1 == UINT_MAX || P2 == UINT_MAX)
			continue;
		const Window w1 = GetWindow(P1, L1, R);
		const Window w2 = GetWindow(P2, L2, R);
		if (!w1.Exists || !w2.Exists)
			continue;
		const unsigned TargetLength = Targets.GetSeqLength(t);
		asserta(TargetLength < MAX_LEN);
		if (w2.Hi >= int64_t(TargetLength) || w1.Lo >= w2.Lo)
			continue;
		const byte *T = Targets.GetSeq(t);
		uint64_t n = 0;
		if (w1.Hi < w2.Lo)
		{
			const uint64_t n1 = uint64_t(w1.Hi - w1.Lo + 1);
			const uint64_t n2 = uint64_t(w2.Hi - w2.Lo + 1);
			asserta(n1 + n2 <= MAX_LEN);
			memcpy(Buffer, T + w1.Lo, n1);
			memcpy(Buffer + n1, T + w2.Lo, n2);
			n = n1 + n2;
		}
		else
		{
			n = uint64_t(w2.Hi - w1.Lo + 1);
			asserta(n <= MAX_LEN);
			memcpy(Buffer, T + w1.Lo, n);
		}
		if (n > 0)
			UC.Add(Buffer, unsigned(n));
	}
	return GetPct(UC.End(), N);
}

} // namespace

void Primer2()
{
	if (opt_db.empty())
		Die("Missing --db");
	CheckPrimerWeights();

	SeqDB Targets;
	Targets.FromFasta(opt_db);
	SeqDB Cands;
	ReadPrimerFile(opt_primer2, Cands);

	const unsigned R = opt_readlength;
	// Primers are searched as written, without reverse complement, and scored by pairs.
	PrimerEnumResult Enum = EnumPrimers(Cands, Targets, GetPrimerEnumParams());
	const std::vector<PrimerData> &PDs = Enum.PDs;
	double MaxCov = 0;
	double MaxSens = 0;

	const double fc = opt_fc;
	const double fs = opt_fs;
	const unsigned N = unsigned(PDs.size());
	const unsigned TargetCount = Targets.GetSeqCount();
	byte *Buffer = myalloc<byte>(MAX_LEN, ALLOC_primer2);
	std::vector<PrimerPair> Pairs;
	// Targets where some pair's reads overlap enough: the ones the pairs cover.
	std::vector<bool> Covered(TargetCount, false);

	// Pair progress counts in 64 bits and is shown per mille, since N(N - 1)/2 leaves 32
	// bits from N = 65,537.
	const uint64_t PairCount = uint64_t(N)*(N == 0 ? 0 : N - 1)/2;
	uint64_t PairIndex = 0;
	unsigned LastMille = UINT_MAX;
	for (unsigned i = 0; i < N; ++i)
	{
		const PrimerData &PDi = PDs[i];
		for (unsigned j = i + 1; j < N; ++j)
		{
			const unsigned Mille = unsigned(double(PairIndex)*999/double(PairCount));
			++PairIndex;
			if (Mille != LastMille)
			{
				ProgressStep(Mille, 1000, "Pairs");
				LastMille = Mille;
			}
			const PrimerData &PDj = PDs[j];
			PrimerPair PP;
			PP.Up = &PDi;
			PP.Down = &PDj;
			PP.CovPct = 0;
			PP.SensPct = 0;
			if (MeanOffsetsOverlap(PDi, PDj))
			{
				if (!(opt_mincov <= 0 || opt_all))
					continue;
			}
			else
			{
				const unsigned Li = unsigned(PDi.Seq.size());
				const unsigned Lj = unsigned(PDj.Seq.size());
				unsigned CountIUp = 0;
				unsigned CountJUp = 0;
				for (unsigned t = 0; t < TargetCount; ++t)
				{
					const unsigned Pi = PDi.Pos[t];
					const unsigned Pj = PDj.Pos[t];
					if (Pi == UINT_MAX || Pj == UINT_MAX)
						continue;
					const Window wi = GetWindow(Pi, Li, R);
					const Window wj = GetWindow(Pj, Lj, R);
					if (!wi.Exists || !wj.Exists)
						continue;
					if (GetOverlap(wi, wj) < int64_t(opt_minov))
						continue;
					if (Pj < Pi)
						++CountJUp;
					else
						++CountIUp;
					Covered[t] = true;
				}
				unsigned Count = CountIUp;
				if (CountJUp > CountIUp)
				{
					PP.Up = &PDj;
					PP.Down = &PDi;
					Count = CountJUp;
				}
				PP.CovPct = GetPct(Count, TargetCount);
				if (PP.CovPct < opt_mincov)
				{
					if (!opt_all)
						continue;
				}
				else
					PP.SensPct = GetPairSens(Targets, *PP.Up, *PP.Down, R, Buffer);
			}
			const double CovPct = PP.CovPct;
			asserta(CovPct <= PDi.CovPct && CovPct <= PDj.CovPct);
			MaxCov = std::max(MaxCov, PP.CovPct);
			MaxSens = std::max(MaxSens, PP.SensPct);
			PP.Score = (fc*PP.CovPct + fs*PP.SensPct)/(fc + fs);
			Pairs.push_back(PP);
		}
	}
	if (PairCount > 0)
		ProgressStep(999, 1000, "Pairs");
	myfree(Buffer);

	// Stable, so pairs of equal score stay in (i, j) order.
	std::stable_sort(Pairs.begin(), Pairs.end(),
	  [](const PrimerPair &a, const PrimerPair &b) { return a.Score > b.Score; });

	Log("\n");
	Log("Read length  %u\n", R);
	Log("Min overlap  %u\n", opt_minov);
	Log("   Min cov.  %.1f%%\n", opt_mincov);
	Log("         fc  %.2f (Cov. weight)\n", fc);
	Log("         fs  %.2f (Sens. weight)\n", fs);
	Log("      delta  %.1f%%\n", opt_delta);
	Log("    Max deg. %u\n", opt_maxdeg);
	Log("    Max cov. %.1f%%\n", MaxCov);
	Log("   Max sens. %.1f%%\n", MaxSens);
	Log("\n");
	Log(" Pos1   Pos2   dPos     Ov  Dg1  Dg2  Tm1  Tm2  dTm  CovPct   dCov    Sens  dSens  Score  Seqs\n");
	Log("-----  -----  -----  -----  ---  ---  ---  ---  ---  ------  -----  ------  -----  -----  ---- \n");
	for (const PrimerPair &PP : Pairs)
	{
		const double dCov = MaxCov - PP.CovPct;
		const double dSens = MaxSens - PP.SensPct;
		if (!opt_all && dCov > opt_delta && dSens > opt_delta)
			break;
		const PrimerData &Up = *PP.Up;
		const PrimerData &Down = *PP.Down;
		const int64_t dPos = int64_t(Up.AvgPos) - int64_t(Down.AvgPos);
		const Window w1 = GetWindow(Up.AvgPos, unsigned(Up.Seq.size()), R);
		const Window w2 = GetWindow(Down.AvgPos, unsigned(Down.Seq.size()), R);
		const double Tm1 = GetTm(Up.Seq);
		const double Tm2 = GetTm(Down.Seq);
		Log("%5u  %5u  %5d  %5u  %3u  %3u  %3.0f  %3.0f  %3.0f", Up.AvgPos, Down.AvgPos,
		  int(dPos < 0 ? -dPos : dPos), unsigned(GetOverlap(w1, w2)), GetDeg(Up.Seq),
		  GetDeg(Down.Seq), Tm1, Tm2, Tm1 > Tm2 ? Tm1 - Tm2 : Tm2 - Tm1);
		if (dCov < 1.0)
			Log("  %6.6s", "+");
		else
			Log("  %5.1f%%", PP.CovPct);
		Log("  %5.1f", -dCov);
		if (dSens < 1.0)
			Log("  %6.6s", "+");
		else
			Log("  %5.1f%%", PP.SensPct);
		Log("  %5.1f", -dSens);
		Log("  %5.0f  %s(%s), %s(%s)\n", PP.Score, Up.Label.c_str(), Up.Seq.c_str(),
		  Down.Label.c_str(), Down.Seq.c_str());
	}
	FreePrimerDatas(Enum.PDs);
	ReportPrimerCount(uint64_t(std::count(Covered.begin(), Covered.end(), true)), TargetCount,
	  "sequences matched by a primer pair",
	  ZeroMatchText(Enum, PrimersPerMatch::Pair, "No sequence of " + opt_db +
	  " matched by a pair of primers of " + opt_primer2, " (no mismatch allowed, reads"
	  " overlapping by --minov); primers are matched as written, so give the second primer"
	  " as it reads on the target, not reverse-complemented"));
}
