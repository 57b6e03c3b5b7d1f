#include "commands/primers/primerkit.h"

#include "runtime/myutils.h"
#include "seq/seqdb.h"

void Primer1()
{
	if (opt_db.empty())
		Die("Missing --db");
	CheckPrimerWeights();

	SeqDB Targets;
	Targets.FromFasta(opt_db);
	SeqDB Cands;
	ReadPrimerFile(opt_primer1, Cands);

	PrimerEnumParams Params = GetPrimerEnumParams();
	Params.RevComp = true;
	Params.WantSens = true;
	PrimerEnumResult Enum = EnumPrimers(Cands, Targets, Params);
	const double MaxCov = Enum.MaxCov;
	const double MaxSens = Enum.MaxSens;

	Log("\n");
	Log("Read length  %u\n", opt_readlength);
	Log("         fc  %.2f (Cov. weight)\n", opt_fc);
	Log("         fs  %.2f (Sens. weight)\n", opt_fs);
	Log("      delta  %.1f%%\n", opt_delta);
	Log("    Max deg. %u\n", opt_maxdeg);
	Log("    Max cov. %.1f%%\n", MaxCov);
	Log("   Max sens. %.1f%%\n", MaxSens);
	Log("\n");
	Log("AvgPos  Deg  Tm  Ln  >  CovPct   dCov    Sens  dSens  Score   Label  Seq\n");
	Log("------  ---  --  --  -  ------  -----  ------  -----  -----  ------  ---\n");
	for (const PrimerData &PD : Enum.PDs)
	{
		const double dCov = MaxCov - PD.CovPct;
		const double dSens = MaxSens - PD.SensPct;
		if (dCov > opt_delta && dSens > opt_delta)
			break;
		Log("%6u", PD.AvgPos);
		Log("  %3u  %2.0f  %2u", GetDeg(PD.Seq), GetTm(PD.Seq), unsigned(PD.Seq.size()));
		Log("  %c", PD.Fwd ? '>' : '<');
		if (dCov >= 1.0)
			Log("  %5.1f%%", PD.CovPct);
		else
			Log("  %6.6s", "+");
		Log("  %5.1f", -dCov);
		if (dSens >= 1.0)
			Log("  %5.1f%%", PD.SensPct);
		else
			Log("  %6.6s", "+");
		Log("  %5.1f", -dSens);
		Log("  %5.0f", PD.Score);
		Log("  %s", PD.Label.c_str());
		Log("  %s", PD.Seq.c_str());
		Log("\n");
	}
	FreePrimerDatas(Enum.PDs);
	ReportPrimerCount(Enum.TargetsHit, Targets.GetSeqCount(), "sequences matched by a primer",
	  ZeroMatchText(Enum, PrimersPerMatch::One, "No sequence of " + opt_db +
	  " matched by any primer of " + opt_primer1,
	  " (each tried as written and reverse-complemented, no mismatch allowed)"));
}
