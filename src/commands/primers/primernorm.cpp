/*
 * Normalises a primer file against a target set. Each primer is searched exactly in every target,
 * and is reverse-complemented only when that strand hits strictly more targets. Every primer is
 * logged, best score first. The output gets each oriented sequence once, leaving out those above
 * --maxdeg.
 */
#include "commands/primers/primerkit.h"

#include "runtime/myutils.h"
#include "seq/seqdb.h"

void PrimerNorm()
{
	if (opt_primernorm.empty())
		Die("Missing --primernorm");
	if (opt_db.empty())
		Die("Missing --db");
	if (opt_output.empty())
		Die("Missing --output");
	CheckPrimerWeights();

	SeqDB Targets;
	Targets.FromFasta(opt_db);
	SeqDB Primers;
	ReadPrimerFile(opt_primernorm, Primers);
	FILE *fOut = CreateStdioFile(opt_output);

	// Every primer is searched, whatever --maxdeg: one above it is listed, marked, and
	// not written.
	PrimerEnumParams Params = GetPrimerEnumParams();
	// MaxDeg 0 lets every primer through EnumPrimers, so the --maxdeg test is made here, row by
	// row, instead.
	Params.MaxDeg = 0;
	Params.RevComp = true;
	PrimerEnumResult Enum = EnumPrimers(Primers, Targets, Params);
	const std::vector<PrimerData> &PDs = Enum.PDs;

	Log("AvgPos  Deg  Tm  Ln  >  CovPct    Sens  Label  Seq\n");
	Log("------  ---  --  --  -  ------  ------ ------  ---\n");
	std::string Out;
	for (size_t i = 0; i < PDs.size(); ++i)
	{
		const PrimerData &PD = PDs[i];
		// Orientation is settled by now, so a primer given both ways meets its twin
		// here and not in the letters as written.
		size_t Dupe = SIZE_MAX;
		// PDs is highest score first, so the first earlier record with the same letters is the
		// twin that is kept, and this row names its label.
		for (size_t k = 0; k < i && Dupe == SIZE_MAX; ++k)
			if (PDs[k].Seq == PD.Seq)
				Dupe = k;
		const unsigned Deg = GetDeg(PD.Seq);
		const bool TooDeg = (opt_maxdeg != 0 && Deg > opt_maxdeg);

		Log("%6u", PD.AvgPos);
		Log("  %3u  %2.0f  %2u", Deg, GetTm(PD.Seq), unsigned(PD.Seq.size()));
		Log("  %c", '<');
		Log("  %5.1f%%", PD.CovPct);
		Log("  %5.0f", PD.SensPct);
		Log("  %s", PD.Label.c_str());
		Log("  %s", PD.Seq.c_str());
		if (Dupe != SIZE_MAX)
			Log(" =%s", PDs[Dupe].Label.c_str());
		if (TooDeg)
			Log(" [MaxDeg]");
		Log("\n");

		if (Dupe == SIZE_MAX && !TooDeg)
		{
			Out += ">" + PD.Label + "\n";
			Out += PD.Seq + "\n";
		}
	}
	// WriteStdioFile takes an unsigned length.
	asserta(Out.size() < UINT_MAX);
	WriteStdioFile(fOut, Out.data(), unsigned(Out.size()));
	CloseStdioFile(fOut);
	// Done after the loop, since PDs refers into Enum.PDs.
	FreePrimerDatas(Enum.PDs);
	ReportPrimerCount(Enum.TargetsHit, Targets.GetSeqCount(), "sequences matched by a primer",
	  "No sequence of " + opt_db + " matched by any primer of " + opt_primernorm +
	  " (each tried as written and reverse-complemented, no mismatch allowed)");
}
