// The chimera commands run whole: de novo and reference verdicts on planted chimeras,
// the FASTA split, read pairs with their joined sequences, and every refusal with the
// files it leaves behind. The fixtures and why each verdict follows are described in
// tests/data/chimera/README.md.

#include "cmd_table.h"

namespace
{

using cmdtest::ABSENT;
using cmdtest::CmdCase;
using cmdtest::CmdTest;

#define CH "{DATA}/chimera/"

const CmdCase TandraCases[] =
{
	{ "DeNovo", { "--quiet", "--tandra", CH "denovo.fa", "--tandraout", "out.tsv",
	  "--chimeras", "ch.fa", "--nonchimeras", "nc.fa" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_denovo.tsv" },
	    { "ch.fa", "@chimera/expected_denovo_ch.fa" },
	    { "nc.fa", "@chimera/expected_denovo_nc.fa" } } },
	{ "DeNovoEqualAbundanceInputOrder", { "--quiet", "--tandra", CH "equal.fa",
	  "--tandraout", "out.tsv" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_equal.tsv" } } },
	{ "DeNovoSkewParent19", { "--quiet", "--tandra", CH "skew19.fa", "--tandraout", "out.tsv" },
	  0, "", "", { { "out.tsv", "@chimera/expected_skew19.tsv" } } },
	{ "DeNovoSkewParent20", { "--quiet", "--tandra", CH "skew20.fa", "--tandraout", "out.tsv" },
	  0, "", "", { { "out.tsv", "@chimera/expected_skew20.tsv" } } },
	{ "Reference", { "--quiet", "--tandra", CH "query.fa", "--db", CH "db.fa",
	  "--tandraout", "out.tsv", "--chimeras", "ch.fa", "--nonchimeras", "nc.fa" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_ref.tsv" },
	    { "ch.fa", "@chimera/expected_ref_ch.fa" },
	    { "nc.fa", "@chimera/expected_ref_nc.fa" } } },
	{ "ReferenceRev", { "--quiet", "--tandra", CH "query.fa", "--db", CH "db.fa", "--rev",
	  "--tandraout", "out.tsv" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_refrev.tsv" } } },
	// A clean chimera: no segment beats the whole alignment.
	{ "ReferencePxl", { "--quiet", "--tandra", CH "query.fa", "--db", CH "db.fa", "--pxl",
	  "--tandraout", "out.tsv" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_ref.tsv" } } },
	// Only the log and the search: no output file is made.
	{ "NoOutputs", { "--quiet", "--tandra", CH "denovo.fa" }, 0, "", "",
	  { { "out.tsv", ABSENT }, { "ch.fa", ABSENT } } },
	// Nothing left after the length filter: no alphabet to judge, empty outputs.
	{ "EmptyAfterFilters", { "--quiet", "--tandra", CH "denovo.fa", "--minlen", "1000",
	  "--tandraout", "out.tsv", "--chimeras", "ch.fa", "--nonchimeras", "nc.fa" }, 0, "",
	  nullptr, { { "out.tsv", "" }, { "ch.fa", "" }, { "nc.fa", "" } } },
	// The lowest accepted --xa: the planted chimera has no A votes, so nothing changes.
	{ "Xa0", { "--quiet", "--tandra", CH "denovo.fa", "--xa", "0", "--tandraout", "out.tsv" },
	  0, "", "", { { "out.tsv", "@chimera/expected_denovo.tsv" } } },
	{ "AbskewJustAbove1", { "--quiet", "--tandra", CH "skew20.fa", "--abskew", "1.01",
	  "--tandraout", "out.tsv" }, 0, "", "", { { "out.tsv", "@chimera/expected_skew20.tsv" } } },

	// Refusals before any file is made.
	{ "Abskew1", { "--quiet", "--tandra", CH "denovo.fa", "--abskew", "1.0", "--tandraout",
	  "out.tsv" }, 1, "", "!die:--abskew must be > 1", { { "out.tsv", ABSENT } } },
	{ "Chunks1", { "--quiet", "--tandra", CH "denovo.fa", "--chunks", "1", "--tandraout",
	  "out.tsv" }, 1, "", "!die:--chunks 1 is too small, must be at least 2",
	  { { "out.tsv", ABSENT } } },
	{ "Chunks0", { "--quiet", "--tandra", CH "denovo.fa", "--chunks", "0" }, 1, "",
	  "!die:--chunks 0 is too small, must be at least 2" },
	{ "MinChunk1", { "--quiet", "--tandra", CH "denovo.fa", "--minchunk", "1", "--tandraout",
	  "out.tsv" }, 1, "", "!die:--minchunk 1 is too small, must be at least 2",
	  { { "out.tsv", ABSENT } } },
	{ "IdSmoothWindow0", { "--quiet", "--tandra", CH "denovo.fa", "--idsmoothwindow", "0" }, 1,
	  "", "!die:--idsmoothwindow 0 is too small, must be at least 1" },
	{ "Xn0", { "--quiet", "--tandra", CH "denovo.fa", "--xn", "0" }, 1, "",
	  "!die:--xn 0 is invalid, must be > 0" },
	{ "Dn0", { "--quiet", "--tandra", CH "denovo.fa", "--dn", "0" }, 1, "",
	  "!die:--dn 0 is invalid, must be > 0" },
	{ "XaNegative", { "--quiet", "--tandra", CH "denovo.fa", "--xa", "-1", "--log", "run.log",
	  "--tandraout", "out.tsv", "--tandraalns", "out.alns", "--chimeras", "ch.fa",
	  "--nonchimeras", "nc.fa" }, 1, "", "!die:--xa -1 is invalid, must be >= 0",
	  { { "out.tsv", ABSENT }, { "out.alns", ABSENT }, { "ch.fa", ABSENT },
	    { "nc.fa", ABSENT } } },
	{ "Slots", { "--quiet", "--tandra", CH "denovo.fa", "--slots", "1000", "--tandraout",
	  "out.tsv" }, 1, "",
	  "!die:--slots cannot be used with --tandra, the chimera search needs the direct word index",
	  { { "out.tsv", ABSENT } } },

	// Refusals after the reports are made.
	{ "AminoInput", { "--quiet", "--tandra", "prot.fa", "--tandraout", "out.tsv", "--chimeras",
	  "ch.fa" }, 1, "", "!die:Input contains amino acid sequences",
	  { { "out.tsv", "" }, { "ch.fa", ABSENT } },
	  { { "prot.fa", ">p;size=3\nMKVLWEEFFHHIKLPQRSTWYMKVLWEEFFHHIKLPQRST\n" } } },
	{ "AminoDb", { "--quiet", "--tandra", CH "query.fa", "--db", "prot.fa", "--tandraout",
	  "out.tsv", "--chimeras", "ch.fa" }, 1, "", "!die:Database contains amino acid sequences",
	  { { "out.tsv", "" }, { "ch.fa", "" } },
	  { { "prot.fa", ">p\nMKVLWEEFFHHIKLPQRSTWYMKVLWEEFFHHIKLPQRST\n" } } },
	{ "EmptyDb", { "--quiet", "--tandra", CH "query.fa", "--db", "empty.fa", "--tandraout",
	  "out.tsv" }, 1, "", "!die:Database empty.fa contains no sequences",
	  { { "out.tsv", "" } }, { { "empty.fa", "" } } },
	// Every label is read before the first search: no report line.
	{ "BadSize", { "--quiet", "--tandra", "in.fa", "--tandraout", "out.tsv" }, 1, "",
	  "!die:Cluster size not integer, bad label >b;size=7x", { { "out.tsv", "" } },
	  { { "in.fa", ">a;size=9\nACGTACGTACGTACGTACGTACGTACGTACGTACGT\n"
	      ">b;size=7x\nACGTACGTACGTACGTACGTACGTACGTACGTACGT\n" } } },
	{ "NoSize", { "--quiet", "--tandra", "in.fa", "--tandraout", "out.tsv" }, 1, "",
	  "!die:Cluster size not found in label >a", { { "out.tsv", "" } },
	  { { "in.fa", ">a\nACGTACGTACGTACGTACGTACGTACGTACGTACGT\n" } } },
	// A failed report write ends the run.
	{ "ReportWriteFails", { "--quiet", "--tandra", CH "denovo.fa", "--tandraout", "/dev/full" },
	  1, "", "!die:Write failed on /dev/full" },
};

const CmdCase PairCases[] =
{
	// Gap 3 on one reference and 4 on the other: pad 3, in both read orders.
	{ "PairsGap", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2", CH "pegap2.fa",
	  "--db", CH "perefgap.fa", "--tandraout", "out.tsv", "--pepairs", "pairs.fa" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_pegap.tsv" },
	    { "pairs.fa", "@chimera/expected_pegap.fa" } } },
	// Overlaps of 3 and 4: pad -3, in both read orders.
	{ "PairsOverlap", { "--quiet", "--tandrape1", CH "peov1.fa", "--tandrape2", CH "peov2.fa",
	  "--db", CH "perefov.fa", "--tandraout", "out.tsv", "--pepairs", "pairs.fa" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_peov.tsv" },
	    { "pairs.fa", "@chimera/expected_peov.fa" } } },
	// Without --pepairs the joined pairs are still searched and reported.
	{ "PairsNoPairFile", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2",
	  CH "pegap2.fa", "--db", CH "perefgap.fa", "--tandraout", "out.tsv" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_pegap.tsv" } } },
	{ "PairsSameParent", { "--quiet", "--tandrape1", CH "pesame1.fa", "--tandrape2",
	  CH "pesame2.fa", "--db", CH "perefgap.fa", "--tandraout", "out.tsv", "--pepairs",
	  "pairs.fa" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_pesame.tsv" }, { "pairs.fa", "" } } },
	{ "PairsSameSpecies", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2",
	  CH "pegap2.fa", "--db", CH "perefspecies.fa", "--tandraout", "out.tsv", "--pepairs",
	  "pairs.fa" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_pespecies.tsv" }, { "pairs.fa", "" } } },
	// A short mate skips its pair only; the next pair is read in step.
	{ "PairsShortMateSkipped", { "--quiet", "--tandrape1", CH "peshort1.fa", "--tandrape2",
	  CH "peshort2.fa", "--db", CH "perefgap.fa", "--tandraout", "out.tsv" }, 0, "", "",
	  { { "out.tsv", "@chimera/expected_pesame.tsv" } } },

	{ "PairsMissingRead2", { "--quiet", "--tandrape1", CH "pegap1.fa", "--db",
	  CH "perefgap.fa", "--tandraout", "out.tsv" }, 1, "",
	  "!die:Missing --tandrape1 or --tandrape2", { { "out.tsv", ABSENT } } },
	{ "PairsMissingDb", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2",
	  CH "pegap2.fa", "--tandraout", "out.tsv" }, 1, "", "!die:Missing --db",
	  { { "out.tsv", ABSENT } } },
	// Option refusals come before any file is made, the log included.
	{ "PairsNoRev", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2", CH "pegap2.fa",
	  "--db", CH "perefgap.fa", "--norev", "--tandraout", "out.tsv", "--log", "run.log" }, 1, "",
	  "!die:--norev cannot be used with --tandrape1, the pair search needs both strands of --db",
	  { { "out.tsv", ABSENT }, { "run.log", ABSENT } } },
	{ "PairsChunks1", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2",
	  CH "pegap2.fa", "--db", CH "perefgap.fa", "--chunks", "1", "--log", "run.log" }, 1, "",
	  "!die:--chunks 1 is too small, must be at least 2", { { "run.log", ABSENT } } },
	{ "PairsXaNegative", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2",
	  CH "pegap2.fa", "--db", CH "perefgap.fa", "--xa", "-1", "--tandraout", "out.tsv",
	  "--tandraalns", "out.alns", "--pepairs", "pairs.fa" }, 1, "",
	  "!die:--xa -1 is invalid, must be >= 0",
	  { { "out.tsv", ABSENT }, { "out.alns", ABSENT }, { "pairs.fa", ABSENT } } },
	{ "PairsLabels", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2", CH "peov2.fa",
	  "--db", CH "perefgap.fa", "--tandraout", "out.tsv" }, 1, "",
	  "!die:Labels don't match 1='g1/1' 2='o1/2'", { { "out.tsv", "" } } },
	{ "PairsAminoDb", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2", CH "pegap2.fa",
	  "--db", "prot.fa", "--tandraout", "out.tsv" }, 1, "",
	  "!die:Database contains amino acid sequences", { { "out.tsv", "" } },
	  { { "prot.fa", ">p\nMKVLWEEFFHHIKLPQRSTWYMKVLWEEFFHHIKLPQRST\n" } } },
	{ "PairsEmptyDb", { "--quiet", "--tandrape1", CH "pegap1.fa", "--tandrape2", CH "pegap2.fa",
	  "--db", "empty.fa", "--tandraout", "out.tsv" }, 1, "",
	  "!die:Database empty.fa contains no sequences", { { "out.tsv", "" } },
	  { { "empty.fa", "" } } },
};

class TandraCmd : public CmdTest
{
};

class TandraPairCmd : public CmdTest
{
};

} // namespace

TEST_P(TandraCmd, Run) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Tandra, TandraCmd, ::testing::ValuesIn(TandraCases), cmdtest::CaseName);

TEST_P(TandraPairCmd, Run) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(TandraPE, TandraPairCmd, ::testing::ValuesIn(PairCases),
  cmdtest::CaseName);

// Two runs of one command give the same bytes.
class TandraRepeat : public CmdTest
{
};

TEST_F(TandraRepeat, TwoRunsIdentical)
{
	for (const char *Out : { "a", "b" })
	{
		const std::string Name = Out;
		cmdtest::RunResult r = Run({ "--quiet", "--tandra", CH "denovo.fa", "--tandraout",
		  Name + ".tsv", "--tandraalns", Name + ".alns", "--pxl", "--chimeras", Name + ".fa" });
		ASSERT_EQ(r.Status, 0) << r.Err;
	}
	for (const char *Ext : { ".tsv", ".alns", ".fa" })
	{
		const std::string a = cmdtest::ReadFile(m_Dir + "/a" + Ext);
		EXPECT_FALSE(a.empty()) << Ext;
		EXPECT_EQ(a, cmdtest::ReadFile(m_Dir + "/b" + Ext)) << Ext;
	}
}

// The log of a run from its parameter lines through the summary: the lines before
// (command line, start time, memory) and after (allocations, finish time) depend on
// the machine and the clock. Empty when the summary is missing.
static std::string LogBody(const std::string &Log)
{
	const size_t Begin = Log.find("\nMinus strand search ");
	const size_t Summary = Log.find(" chimeras found (");
	if (Begin == std::string::npos || Summary == std::string::npos || Summary < Begin)
		return "";
	const size_t End = Log.find('\n', Summary);
	return Log.substr(Begin + 1, End == std::string::npos ? std::string::npos : End - Begin);
}

struct LogCase
{
	const char *Name;
	std::vector<std::string> Args;
	const char *Expected;
};

const LogCase LogCases[] =
{
	// De novo: the abundance table, then one trace per query in that order.
	{ "DeNovoVerbose", { "--tandra", CH "denovo.fa", "--verbose" },
	  "chimera/expected_denovo_verbose.log" },
	// Reference: the near-identical query's top hit line, tied best parents, and a query
	// whose chance candidates all fail to align.
	{ "ReferenceVerbose", { "--tandra", CH "query.fa", "--db", CH "db.fa", "--verbose" },
	  "chimera/expected_ref_verbose.log" },
	// Nothing passes the length filter: an empty abundance table and 0/0.
	{ "EmptyAfterFilters", { "--tandra", CH "denovo.fa", "--minlen", "1000", "--verbose" },
	  "chimera/expected_empty.log" },
};

// The progress of a pair run ends at 100.0%, never above.
class TandraPairProgress : public CmdTest {};

TEST_F(TandraPairProgress, EndsAtHundredPercent)
{
	cmdtest::RunResult r = Run({ "--tandrape1", CH "pegap1.fa", "--tandrape2", CH "pegap2.fa", "--db",
	  CH "perefgap.fa", "--tandraout", "out.tsv" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	const size_t Last = r.Err.rfind("Chimera search, ");
	ASSERT_NE(Last, std::string::npos) << r.Err;
	const size_t LineStart = r.Err.find_last_of("\r\n", Last);
	const std::string Line = r.Err.substr(LineStart + 1, Last - LineStart - 1);
	EXPECT_NE(Line.find(" 100.0% "), std::string::npos) << Line;
	EXPECT_EQ(r.Err.find("1000.0%"), std::string::npos) << r.Err;
}

class TandraLog : public CmdTest
{
};

TEST_F(TandraLog, TraceAndSummary)
{
	for (const LogCase &c : LogCases)
	{
		std::vector<std::string> Args = { "--quiet", "--log", "run.log" };
		Args.insert(Args.end(), c.Args.begin(), c.Args.end());
		cmdtest::RunResult r = Run(Args);
		ASSERT_EQ(r.Status, 0) << c.Name << "\n" << r.Err;
		// The summary goes to the log only (a length-filter warning may reach stderr).
		EXPECT_EQ(r.Err.find("chimeras found"), std::string::npos) << c.Name << "\n" << r.Err;
		const std::string Log = cmdtest::ReadFile(m_Dir + "/run.log");
		const std::string Want =
		  Subst(cmdtest::ReadFile(std::string(TEST_DATA_DIR) + "/" + c.Expected));
		EXPECT_EQ(LogBody(Log), Want) << c.Name << "\nwhole log:\n" << Log;
	}
}
