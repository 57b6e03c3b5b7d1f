// Command-level tests of --primer1, --primer2, --primernorm, --primercut and
// --taxtreed: hand-checked logs and files of small inputs, round trips, repeatability
// and every refusal.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

// Prefix of the shared input files. The expected texts carry the same {DATA} token, which the
// summary test passes through Subst before it compares them.
const std::string P = "{DATA}/primers/";

// The command's own part of a log: after the four header lines, before the
// allocation table.
std::string LogBody(const std::string &Text)
{
	// i walks past four newlines, ending at the first character of the fifth line. With the
	// headers "h1\nh2\nh3\nh4\n", i is 12.
	size_t i = 0;
	for (int k = 0; k < 4 && i != std::string::npos; ++k)
		i = Text.find('\n', i) + 1;
	// The fourteen leading spaces tie the match to the allocation table's header row. The newline
	// at j is left out of the body, so the body stops before the line break that comes ahead of
	// the header.
	const size_t j = Text.find("\n              Id      Allocs");
	// A log with no table, or a table found above the body's start, yields a marker string. The
	// comparison then fails with readable text instead of throwing from substr.
	if (i == std::string::npos || j == std::string::npos || j < i)
		return "<no body>";
	return Text.substr(i, j - i);
}

// One command run whose log body and output files are compared with files kept beside the test
// data.
struct LogCase
{
	// Used as the gtest name of the row, so it holds only letters, digits and underscores.
	const char *Name;
	// The command's own arguments. The test puts --quiet and --log in front of them.
	std::vector<std::string> Args;
	// Path of the expected log body under the data directory, given without the '@' that Expected
	// needs.
	const char *Log;
	// Output files in the working directory, each with an "@"-prefixed expected file. The second
	// run looks for each one under an again_ name.
	std::vector<FileCheck> Files;
};

// Each row runs one command on small hand-made inputs. The primer2 rows share inputs and differ
// only in --all or in the cands3/db3 pair, so their logs can be told apart by the option alone.
const LogCase g_LogCases[] =
{
	{ "primer1", { "--primer1", P + "cands1.fa", "--db", P + "db1.fa", "--readlength", "10",
	  "--mincov", "0" }, "primers/primer1.log", {} },
	{ "primer2", { "--primer2", P + "cands2.fa", "--db", P + "db2.fa", "--readlength", "16",
	  "--minov", "5", "--mincov", "20" }, "primers/primer2.log", {} },
	{ "primer2_all", { "--primer2", P + "cands2.fa", "--db", P + "db2.fa", "--readlength", "16",
	  "--minov", "5", "--mincov", "20", "--all" }, "primers/primer2_all.log", {} },
	{ "primer2_orientation_tie", { "--primer2", P + "cands3.fa", "--db", P + "db3.fa",
	  "--readlength", "10", "--minov", "3", "--mincov", "20" }, "primers/primer2_tie.log", {} },
	{ "primernorm", { "--primernorm", P + "pn.fa", "--db", P + "db1.fa", "--mincov", "30",
	  "--output", "out.fa" }, "primers/primernorm.log", { { "out.fa", "@primers/pn_out.fa" } } },
	{ "primercut2", { "--primercut", P + "cut2.fa", "--input", P + "reads.fa", "--output",
	  "out.fa" }, "primers/cut2.log", { { "out.fa", "@primers/cut2_out.fa" } } },
	{ "primercut1", { "--primercut", P + "cut1.fa", "--input", P + "reads.fa", "--output",
	  "out.fa", "--readlength", "19" }, "primers/cut1.log", { { "out.fa", "@primers/cut1_out.fa" } } },
	{ "taxtreed", { "--taxtreed", P + "tree.tax", "--input", P + "taxseqs.fa", "--output",
	  "pairs.txt", "--nodes", "nodes.txt" }, "primers/taxtreed.log",
	  { { "pairs.txt", "@primers/tt_pairs.txt" }, { "nodes.txt", "@primers/tt_nodes.txt" } } },
};

// CmdTest is parameterised on CmdCase; these rows carry a log, so they run through a
// fixture of their own built on the same runner.
class PrimersLog : public RowTest<LogCase> {};

// Runs a row twice. The first run is checked against the stored log and files. The second run must
// write byte-identical files, which catches output that depends on timing or memory layout.
TEST_P(PrimersLog, Run)
{
	const LogCase &c = GetParam();
	// --log must come before the command arguments. The same argument list without these three
	// leading entries is reused for the second run.
	std::vector<std::string> Args = { "--quiet", "--log", "run.log" };
	Args.insert(Args.end(), c.Args.begin(), c.Args.end());
	RunResult r = m_R.Run(Args);
	ASSERT_EQ(r.Status, 0) << r.Err;
	// The "@" is prepended so that Log is read as a file name, the same form the Files rows spell
	// out in full.
	const std::string Want = m_R.Expected((std::string("@") + c.Log).c_str(), {});
	// Only the body is compared: the four header lines and the allocation table vary from run to
	// run.
	EXPECT_EQ(LogBody(ReadFile(m_R.m_Dir + "/run.log")), Want);
	for (const FileCheck &fc : c.Files)
		EXPECT_EQ(ReadFile(m_R.m_Dir + "/" + fc.Path), m_R.Expected(fc.Expected, {})) << fc.Path;

	// A second run writes the same files.
	std::vector<std::string> Again = { "--quiet" };
	// The second run has no --log, so only its output files are checked.
	Again.insert(Again.end(), c.Args.begin(), c.Args.end());
	// Only arguments that equal an output path exactly are renamed; inputs carry the P prefix and
	// never match. For example, "pairs.txt" becomes "again_pairs.txt", and the comparison below
	// reads it under that name.
	for (std::string &a : Again)
		for (const FileCheck &fc : c.Files)
			if (a == fc.Path)
				a = std::string("again_") + fc.Path;
	RunResult r2 = m_R.Run(Again);
	ASSERT_EQ(r2.Status, 0) << r2.Err;
	for (const FileCheck &fc : c.Files)
		EXPECT_EQ(ReadFile(m_R.m_Dir + "/again_" + fc.Path), ReadFile(m_R.m_Dir + "/" + fc.Path));
}

// gtest takes the row's Name as the test-name suffix, so names must be unique across g_LogCases.
std::string LogCaseName(const ::testing::TestParamInfo<LogCase> &Info)
{
	return Info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Primers, PrimersLog, ::testing::ValuesIn(g_LogCases), LogCaseName);

// A tree of Depth nodes in one chain, then under node 5 (depth 6, a genus) two children
// each holding Leaves leaf-level nodes; one sequence per leaf.
void MakeCapInputs(unsigned Leaves, std::string &Tree, std::string &Fasta)
{
	// Both outputs are cleared, so a caller can reuse the same strings across calls.
	Tree.clear();
	Fasta.clear();
	// Nodes 0 to 5 form a chain, each the parent of the next. Node 0 takes -1 as its parent, which
	// marks the root. Each tree line is id, parent and name, separated by tabs.
	for (unsigned i = 0; i < 6; ++i)
		Tree += std::to_string(i) + "\t" + (i == 0 ? "-1" : std::to_string(i - 1)) + "\tn\n";
	// Leaf ids continue from 6, right after the chain.
	unsigned Next = 6;
	// Both passes attach their nodes straight to node 5, so 2*Leaves nodes end up as siblings.
	// With Leaves = 40 they are nodes 6 to 85.
	for (unsigned k = 0; k < 2; ++k)
	{
		for (unsigned j = 0; j < Leaves; ++j)
		{
			Tree += std::to_string(Next) + "\t5\tleaf\n";
			// Every leaf gets the same ten-letter sequence with count=1, so any two leaves compare
			// as identical.
			Fasta += ">x;taxnode=" + std::to_string(Next) + ";count=1\nACGTACGTAC\n";
			++Next;
		}
	}
}

// A single 36-letter sequence on node 0, the root, used where a tree only needs to load.
const char *const ONE_SEQ = ">a;taxnode=0;count=1\nACGTACGTACGTACGTACGTACGTACGTACGTACGT\n";

// A single chain of Depth nodes, each the child of the one before. DeepChain(100) gives nodes 0 to
// 99, with 99 the deepest.
std::string DeepChain(unsigned Depth)
{
	std::string s;
	for (unsigned i = 0; i < Depth; ++i)
		s += std::to_string(i) + "\t" + (i == 0 ? "-1" : std::to_string(i - 1)) + "\tn\n";
	return s;
}

// Twelve primers above --maxdeg: ten are named, the other two counted.
std::string ManyAboveMaxDeg(bool Warnings)
{
	// Builds either the primer file (Warnings false) or the stderr text it must produce under the
	// default --maxdeg of 16 (Warnings true). Both come from the same loop, so they stay in step.
	std::string Text;
	for (unsigned i = 0; i < 12; ++i)
	{
		const std::string Label = "p" + std::to_string(i);
		// Primer i is i+3 N letters. Each N contributes a factor of 4, so the degeneracy is
		// 4^(i+3), which is 1 << (2*(i+3)). For i = 0, NNN gives 64, already above 16; for i = 11,
		// 14 Ns give 1 << 28, which still fits in unsigned.
		const std::string Seq = std::string(i + 3, 'N');
		// The warning branch names only the first ten primers (i < 10). The last two are reported
		// by the summary line below as "2 more".
		if (!Warnings)
			Text += ">" + Label + "\n" + Seq + "\n";
		else if (i < 10)
			Text += "\nWARNING: Primer " + Label + " (" + Seq + ") left out: degeneracy " +
			  std::to_string(1u << (2*(i + 3))) + " is above --maxdeg 16\n\n";
	}
	// The closing warning counts all 12 primers, since every one of them is above 16.
	if (Warnings)
		Text += "\nWARNING: 2 more primers left out: degeneracy above --maxdeg 16\n\n"
		  "\nWARNING: No sequence of {DATA}/primers/db2.fa matched by any primer of c.fa: 12 of 12"
		  " primers left out for degeneracy above --maxdeg 16 (raise --maxdeg, or give 0 for no"
		  " limit)\n\n";
	return Text;
}

// Both strings are defined before g_Cases in the same file, so they are built first. The rows keep
// c_str() pointers into them, which stay valid because the strings are never changed.
const std::string MANY_ABOVE_MAXDEG = ManyAboveMaxDeg(false);
const std::string MANY_ABOVE_MAXDEG_WARNINGS = ManyAboveMaxDeg(true);

// Each row gives a name, arguments, exit status, expected stdout and stderr, output checks (ABSENT
// means the file must not exist) and inputs to write first. A "!die:" stderr names the fatal
// message. In the dupe case, "gacttg" is refused as a copy of "GACTTG", so primer letters are
// compared case-blind. In the maxdeg rows, GACTTGNN has degeneracy 4*4 = 16, which passes at
// --maxdeg 16 and fails at 15.
const CmdCase g_Cases[] =
{
	{ "primer1_no_db", { "--quiet", "--primer1", P + "cands1.fa" }, 1, "", "!die:Missing --db" },
	{ "primer2_no_db", { "--quiet", "--primer2", P + "cands2.fa" }, 1, "", "!die:Missing --db" },
	{ "primernorm_no_db", { "--quiet", "--primernorm", P + "pn.fa", "--output", "o.fa" }, 1, "",
	  "!die:Missing --db", { { "o.fa", ABSENT } } },
	{ "primernorm_no_output", { "--quiet", "--primernorm", P + "pn.fa", "--db", P + "db1.fa" }, 1,
	  "", "!die:Missing --output" },
	{ "primer1_weights", { "--quiet", "--primer1", P + "cands1.fa", "--db", P + "db2.fa", "--fc",
	  "-1" }, 1, "", "!die:--fc must be a finite number, zero or more" },
	{ "primer2_weights_zero", { "--quiet", "--primer2", P + "cands2.fa", "--db", P + "db2.fa",
	  "--fc", "0", "--fs", "0" }, 1, "", "!die:--fc and --fs cannot both be zero" },
	{ "primernorm_weights", { "--quiet", "--primernorm", P + "pn.fa", "--db", P + "db2.fa",
	  "--output", "o.fa", "--fs", "-2" }, 1, "", "!die:--fs must be a finite number, zero or more",
	  { { "o.fa", ABSENT } } },
	{ "primer1_dupe", { "--quiet", "--primer1", "d.fa", "--db", P + "db2.fa" }, 1, "",
	  "!die:Dupe primer 'GACTTG'", {}, { { "d.fa", ">a\nGACTTG\n>b\ngacttg\n>c\nGACTTG\n" } } },
	{ "primernorm_dupe_no_output", { "--quiet", "--primernorm", "d.fa", "--db", P + "db2.fa",
	  "--output", "o.fa" }, 1, "", "!die:Dupe primer 'ACGT'", { { "o.fa", "" } },
	  { { "d.fa", ">a\nACGT\n>b\nACGT\n" } } },
	{ "primercut_no_input", { "--quiet", "--primercut", P + "cut2.fa", "--output", "o.fa" }, 1,
	  "", "!die:Missing input or output" },
	{ "primercut_no_output", { "--quiet", "--primercut", P + "cut2.fa", "--input",
	  P + "reads.fa" }, 1, "", "!die:Missing input or output" },
	{ "primercut_three", { "--quiet", "--primercut", "p3.fa", "--input", P + "reads.fa",
	  "--output", "o.fa" }, 1, "", "!die:Must be 1 or 2 seqs in primer file",
	  { { "o.fa", ABSENT } }, { { "p3.fa", ">a\nACG\n>b\nCCG\n>c\nGGA\n" } } },
	{ "primercut_no_readlength", { "--quiet", "--primercut", P + "cut1.fa", "--input",
	  P + "reads.fa", "--output", "o.fa" }, 1, "", "!die:Missing --readlength",
	  { { "o.fa", ABSENT } } },
	{ "primer2_target_too_long", { "--quiet", "--primer2", "c.fa", "--db", "big.fa", "--maxlen",
	  "2000000", "--mincov", "0", "--readlength", "4", "--minov", "1" }, 1, "", nullptr, {},
	  { { "c.fa", ">a\nACGTAC\n>b\nTTGGCC\n" } } },
	{ "taxtreed_missing_name", { "--quiet", "--taxtreed", P + "tree.tax", "--input",
	  P + "taxseqs.fa" }, 1, "", "!die:Missing file name" },
	{ "taxtreed_no_taxnode", { "--quiet", "--taxtreed", P + "tree.tax", "--input", "s.fa",
	  "--output", "o.txt", "--minlen", "1" }, 1, "", "!die:taxnode= not found in >a;count=1", {},
	  { { "s.fa", ">a;count=1\nACGT\n" } } },
	{ "taxtreed_node_out_of_range", { "--quiet", "--taxtreed", P + "tree.tax", "--input", "s.fa",
	  "--output", "o.txt", "--minlen", "1" }, 1, "", "!die:taxnode=12 out of range, tree has 12 nodes, in >a;taxnode=12",
	  {}, { { "s.fa", ">a;taxnode=12\nACGT\n" } } },
	{ "taxtreed_no_count", { "--quiet", "--taxtreed", P + "tree.tax", "--input", "s.fa",
	  "--output", "o.txt", "--minlen", "1" }, 1, "", "!die:Count not found in label 'b;taxnode=7'", {},
	  { { "s.fa", ">a;taxnode=6;count=1\nACGTACGT\n>b;taxnode=7\nACGTACGT\n" } } },
	{ "taxtreed_bad_tree", { "--quiet", "--taxtreed", "t.tax", "--input", "s.fa", "--output",
	  "o.txt" }, 1, "", "!die:NodeIndex == m_NodeCount (file t.tax, line 1)", {},
	  { { "t.tax", "1\t-1\ta\n" }, { "s.fa", ONE_SEQ } } },
	// Deeper than 7 and than 64 levels: loads, and no pair forms below genus.
	{ "taxtreed_deep", { "--quiet", "--taxtreed", "t.tax", "--input", "s.fa", "--output",
	  "o.txt" }, 0, "", "", { { "o.txt", "" } }, { { "t.tax", DeepChain(100) }, { "s.fa", ONE_SEQ } } },
	{ "ktax", { "--quiet", "--ktax", "x" }, 1, "", "!die:KTax not implemented" },

	// A primer above --maxdeg is named with its degeneracy; when that leaves nothing to
	// match (or to pair), the zero-match warning says so instead of blaming orientation.
	{ "primer2_second_primer_above_maxdeg", { "--quiet", "--primer2", "c.fa", "--db", P + "db2.fa",
	  "--readlength", "16", "--minov", "5", "--mincov", "20" }, 0, "",
	  "\nWARNING: Primer B (ATNNNA) left out: degeneracy 64 is above --maxdeg 16\n\n"
	  "\nWARNING: No sequence of {DATA}/primers/db2.fa matched by a pair of primers of c.fa: 1 of 2"
	  " primers left out for degeneracy above --maxdeg 16, too few left to make a pair (raise"
	  " --maxdeg, or give 0 for no limit)\n\n", {},
	  { { "c.fa", ">A\nGACTTG\n>B\nATNNNA\n" } } },
	{ "primer2_maxdeg_raised", { "--quiet", "--primer2", "c.fa", "--db", P + "db2.fa",
	  "--readlength", "16", "--minov", "5", "--mincov", "20", "--maxdeg", "64" }, 0, "", "", {},
	  { { "c.fa", ">A\nGACTTG\n>B\nATNNNA\n" } } },
	{ "primer2_none_and_one_above_maxdeg", { "--quiet", "--primer2", "c.fa", "--db", P + "db2.fa" },
	  0, "", "\nWARNING: Primer c (NNNNNNNNNN) left out: degeneracy 1048576 is above --maxdeg 16\n\n"
	  "\nWARNING: No sequence of {DATA}/primers/db2.fa matched by a pair of primers of c.fa (no"
	  " mismatch allowed, reads overlapping by --minov); primers are matched as written, so give"
	  " the second primer as it reads on the target, not reverse-complemented; 1 of 3 primers"
	  " left out for degeneracy above --maxdeg 16\n\n", {},
	  { { "c.fa", ">a\nACACACACAC\n>b\nTGTGTGTGTG\n>c\nNNNNNNNNNN\n" } } },
	{ "primer1_every_primer_above_maxdeg", { "--quiet", "--primer1", "c.fa", "--db", P + "db2.fa",
	  "--maxdeg", "15" },
	  0, "", "\nWARNING: Primer a (GACTTGNN) left out: degeneracy 16 is above --maxdeg 15\n\n"
	  "\nWARNING: Primer b (ATNNNA) left out: degeneracy 64 is above --maxdeg 15\n\n"
	  "\nWARNING: No sequence of {DATA}/primers/db2.fa matched by any primer of c.fa: 2 of 2 primers"
	  " left out for degeneracy above --maxdeg 15 (raise --maxdeg, or give 0 for no limit)\n\n", {},
	  { { "c.fa", ">a\nGACTTGNN\n>b\nATNNNA\n" } } },
	{ "primer1_many_above_maxdeg", { "--quiet", "--primer1", "c.fa", "--db", P + "db2.fa" }, 0, "",
	  MANY_ABOVE_MAXDEG_WARNINGS.c_str(), {}, { { "c.fa", MANY_ABOVE_MAXDEG.c_str() } } },
	// Equal to --maxdeg passes; 0 turns the limit off.
	{ "primer1_maxdeg_equal_passes", { "--quiet", "--primer1", "c.fa", "--db", P + "db2.fa",
	  "--maxdeg", "16" }, 0, "", "", {}, { { "c.fa", ">a\nGACTTGNN\n" } } },
	{ "primer1_maxdeg_off", { "--quiet", "--primer1", "c.fa", "--db", P + "db2.fa",
	  "--maxdeg", "0" }, 0, "", "", {}, { { "c.fa", ">b\nATNNNA\n" } } },
};

// A separate suite name for these rows on the shared CmdCase fixture.
class PrimersCmdTest : public CmdTest {};

TEST_P(PrimersCmdTest, Run)
{
	const CmdCase &c = GetParam();
	// This row's target is too large to list inline, so it is built here. Its stderr field is
	// nullptr, and the assert text is checked below instead.
	if (std::string(c.Name) == "primer2_target_too_long")
	{
		// A 1 MiB target where both primers hit takes part in a distinctness measure.
		std::string Big(1048576, 'T');
		// Primer a (ACGTAC) goes at offset 100 and primer b (TTGGCC) at 110, so both hit one
		// target of 1048576 letters. --maxlen 2000000 lets the target past the length filter, so
		// it reaches the internal length assert.
		Big.replace(100, 6, "ACGTAC");
		Big.replace(110, 6, "TTGGCC");
		WriteFile(m_Dir + "/big.fa", ">big\n" + Big + "\n");
		// RunCase writes c.fa and checks exit status 1. The same arguments are then run once more
		// so the assert message can be read from stderr.
		RunCase(c);
		RunResult r = Run(c.Args);
		EXPECT_NE(r.Err.find("assert failed: TargetLength < MAX_LEN\n"), std::string::npos) << r.Err;
		return;
	}
	RunCase(c);
}

INSTANTIATE_TEST_SUITE_P(Primers, PrimersCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

class PrimersRuns : public CmdTest {};

// Cutting and orienting their own output write the same file again.
TEST_F(PrimersRuns, RoundTrips)
{
	// Cutting an already-cut file with the same primers must change nothing: a.fa and b.fa have to
	// match byte for byte.
	ASSERT_EQ(Run({ "--quiet", "--primercut", P + "cut2.fa", "--input", P + "reads.fa",
	  "--output", "a.fa" }).Status, 0);
	ASSERT_EQ(Run({ "--quiet", "--primercut", P + "cut2.fa", "--input", "a.fa", "--output",
	  "b.fa" }).Status, 0);
	EXPECT_EQ(ReadFile(m_Dir + "/a.fa"), ReadFile(m_Dir + "/b.fa"));
	// The same check with one primer, using --readlength 12 in both runs.
	ASSERT_EQ(Run({ "--quiet", "--primercut", P + "cut1.fa", "--input", P + "reads.fa",
	  "--output", "c.fa", "--readlength", "12" }).Status, 0);
	ASSERT_EQ(Run({ "--quiet", "--primercut", P + "cut1.fa", "--input", "c.fa", "--output",
	  "d.fa", "--readlength", "12" }).Status, 0);
	EXPECT_EQ(ReadFile(m_Dir + "/c.fa"), ReadFile(m_Dir + "/d.fa"));
	// --primernorm run on its own output must reproduce that output.
	ASSERT_EQ(Run({ "--quiet", "--primernorm", P + "pn.fa", "--db", P + "db1.fa", "--mincov",
	  "30", "--output", "e.fa" }).Status, 0);
	ASSERT_EQ(Run({ "--quiet", "--primernorm", "e.fa", "--db", P + "db1.fa", "--mincov",
	  "30", "--output", "f.fa" }).Status, 0);
	EXPECT_EQ(ReadFile(m_Dir + "/e.fa"), ReadFile(m_Dir + "/f.fa"));
}

// Every primer command ends with its count on standard error (not under --quiet); a
// count of 0 adds a warning. Primer letters, IUPAC codes included, match in either case.
struct SummaryCase
{
	// Used as the gtest name suffix of the row.
	const char *Name;
	std::vector<std::string> Args;
	// Files written into the working directory before the run, given as name and contents.
	std::vector<std::pair<std::string, std::string>> Inputs;
	// Text that must sit on the last progress line of stderr, followed only by space padding.
	// nullptr skips the check.
	const char *Line;
	// The whole warning text, or nullptr for none.
	const char *Warning;
	// Outputs compared with expected files, as in LogCase.
	std::vector<FileCheck> Files;
};

// Shared by every two-primer cut that finds nothing. It is written without the WARNING framing,
// which the test adds.
const char *const CUT2_NONE_WARNING = "No read of {DATA}/primers/reads.fa cut: both primers must"
  " match with at most 2 mismatches, the second after the first; primers are matched as"
  " written, so give the second primer as it reads on the target, not reverse-complemented";

// The percentages follow from the counts: 5 of 8 is 62.5%, and 2 of 5 is 40.0%. In
// primercut2_lower_case_codes the IUPAC codes are given in lower case, and the test expects the
// same file the upper-case cut2.fa produces.
const SummaryCase g_SummaryCases[] =
{
	// Three lower-case codes in each primer: cut as the upper-case primers cut.
	{ "primercut2_lower_case_codes", { "--primercut", "p.fa", "--input", P + "reads.fa", "--output",
	  "out.fa" }, { { "p.fa", ">P1\nrmcttrmc\n>P2\nwyccsatc\n" } }, "5 of 8 reads cut (62.5%)", nullptr,
	  { { "out.fa", "@primers/cut2_out.fa" } } },
	{ "primercut2_as_given", { "--primercut", P + "cut2.fa", "--input", P + "reads.fa", "--output",
	  "out.fa" }, {}, "5 of 8 reads cut (62.5%)", nullptr, { { "out.fa", "@primers/cut2_out.fa" } } },
	{ "primercut2_none", { "--primercut", "p.fa", "--input", P + "reads.fa", "--output", "out.fa" },
	  { { "p.fa", ">P1\nGGGGGGGGGG\n>P2\nTTTTTTTTTTTT\n" } }, "0 of 8 reads cut (0.0%)",
	  CUT2_NONE_WARNING, { { "out.fa", "" } } },
	{ "primercut1_lower_case", { "--primercut", "p.fa", "--input", P + "reads.fa", "--output",
	  "out.fa", "--readlength", "19" }, { { "p.fa", ">P1\ngacttgac\n" } }, nullptr, nullptr,
	  { { "out.fa", "@primers/cut1_out.fa" } } },
	{ "primercut1_none", { "--primercut", "p.fa", "--input", P + "reads.fa", "--output", "out.fa",
	  "--readlength", "5" }, { { "p.fa", ">P1\nGGGGGGGGGG\n" } }, "0 of 8 reads cut (0.0%)",
	  "No read of {DATA}/primers/reads.fa cut: the primer must match with at most 2 mismatches and"
	  " leave --readlength letters in the read; it is matched as written, on the read's own strand",
	  { { "out.fa", "" } } },
	{ "primer1", { "--primer1", P + "cands1.fa", "--db", P + "db1.fa", "--readlength", "10",
	  "--mincov", "0" }, {}, "5 of 5 sequences matched by a primer (100.0%)", nullptr, {} },
	// Matches below --mincov count: the sequences were matched, the primer not listed.
	// Its reverse complement (12 C) hits t4 and t5, more than the G run hits (t3).
	{ "primer1_below_mincov", { "--primer1", "c.fa", "--db", P + "db1.fa" },
	  { { "c.fa", ">a\nGGGGGGGGGGGG\n" } }, "2 of 5 sequences matched by a primer (40.0%)", nullptr, {} },
	{ "primer1_none", { "--primer1", "c.fa", "--db", P + "db1.fa" }, { { "c.fa", ">a\nACACACACAC\n" } },
	  "0 of 5 sequences matched by a primer (0.0%)", "No sequence of {DATA}/primers/db1.fa matched"
	  " by any primer of c.fa (each tried as written and reverse-complemented, no mismatch allowed)", {} },
	{ "primer2", { "--primer2", P + "cands2.fa", "--db", P + "db2.fa", "--readlength", "16",
	  "--minov", "5", "--mincov", "20" }, {}, "3 of 5 sequences matched by a primer pair (60.0%)",
	  nullptr, {} },
	{ "primer2_none", { "--primer2", "c.fa", "--db", P + "db2.fa" },
	  { { "c.fa", ">a\nACACACACAC\n>b\nTGTGTGTGTG\n" } },
	  "0 of 5 sequences matched by a primer pair (0.0%)", "No sequence of {DATA}/primers/db2.fa"
	  " matched by a pair of primers of c.fa (no mismatch allowed, reads overlapping by --minov);"
	  " primers are matched as written, so give the second primer as it reads on the target, not"
	  " reverse-complemented", {} },
	{ "primernorm", { "--primernorm", P + "pn.fa", "--db", P + "db1.fa", "--mincov", "30", "--output",
	  "out.fa" }, {}, "5 of 5 sequences matched by a primer (100.0%)", nullptr,
	  { { "out.fa", "@primers/pn_out.fa" } } },
	{ "primernorm_none", { "--primernorm", "c.fa", "--db", P + "db1.fa", "--output", "out.fa" },
	  { { "c.fa", ">a\nACACACACAC\n" } }, "0 of 5 sequences matched by a primer (0.0%)",
	  "No sequence of {DATA}/primers/db1.fa matched by any primer of c.fa (each tried as written"
	  " and reverse-complemented, no mismatch allowed)", { { "out.fa", "" } } },
};

// Fixture for the stderr summary rows, on the same runner as PrimersLog.
class PrimersSummary : public RowTest<SummaryCase> {};

// The first run has no --quiet, so the count line is printed. A second, quiet run must keep the
// warning and drop the count.
TEST_P(PrimersSummary, Run)
{
	const SummaryCase &c = GetParam();
	for (const auto &In : c.Inputs)
		WriteFile(m_R.m_Dir + "/" + In.first, In.second);
	RunResult r = m_R.Run(c.Args);
	ASSERT_EQ(r.Status, 0) << r.Err;
	for (const FileCheck &fc : c.Files)
		EXPECT_EQ(ReadFile(m_R.m_Dir + "/" + fc.Path), m_R.Expected(fc.Expected, {})) << fc.Path;

	// The count is the last progress line (after its time and memory prefix, padded),
	// followed only by the warning when there is one.
	const std::string Warning = (c.Warning == nullptr) ? "" :
	  "\nWARNING: " + m_R.Subst(c.Warning) + "\n\n";
	std::string Err = r.Err;
	// The two extra characters ensure that the size-2 index used below stays inside the text once
	// the warning is cut off.
	ASSERT_GE(Err.size(), Warning.size() + 2);
	EXPECT_EQ(Err.substr(Err.size() - Warning.size()), Warning) << Err;
	// With the warning removed, the count line is last, ending in its own newline.
	Err.resize(Err.size() - Warning.size());
	if (c.Line != nullptr)
	{
		// Starting the search at size-2 steps over the final newline, so Start lands on the first
		// character of the last line. If there is no earlier newline, npos+1 wraps to 0 and the
		// whole text counts as the last line.
		const size_t Start = Err.find_last_of('\n', Err.size() - 2) + 1;
		const std::string Last = Err.substr(Start);
		const size_t At = Last.find(c.Line);
		ASSERT_NE(At, std::string::npos) << Err;
		// Only spaces may follow the count. For example, in "... 5 of 8 reads cut (62.5%)   \n",
		// the first non-space after the count is the newline at size-1.
		EXPECT_EQ(Last.find_first_not_of(' ', At + strlen(c.Line)), Last.size() - 1) << Last;
		EXPECT_EQ(Last.back(), '\n');
	}

	// Quiet runs give the warning but not the count.
	std::vector<std::string> Quiet = { "--quiet" };
	Quiet.insert(Quiet.end(), c.Args.begin(), c.Args.end());
	RunResult q = m_R.Run(Quiet);
	ASSERT_EQ(q.Status, 0) << q.Err;
	ASSERT_GE(q.Err.size(), Warning.size());
	EXPECT_EQ(q.Err.substr(q.Err.size() - Warning.size()), Warning) << q.Err;
	if (c.Line != nullptr)
	{
		// The count must be missing anywhere in the quiet run's stderr, not only from its last
		// line.
		EXPECT_EQ(q.Err.find(c.Line), std::string::npos) << q.Err;
	}
}

std::string SummaryCaseName(const ::testing::TestParamInfo<SummaryCase> &Info)
{
	return Info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(Primers, PrimersSummary, ::testing::ValuesIn(g_SummaryCases),
  SummaryCaseName);

// 80 leaf-level children of one genus, each its own leaf set: 3,160 pairs, of which the
// first 1,000 are aligned, in (set, later set) order.
TEST_F(PrimersRuns, PairCapPerNode)
{
	// With Leaves = 40, MakeCapInputs puts 80 leaves directly under node 5, giving 80*79/2 = 3160
	// pairs. The output must stop at 1000 lines.
	std::string Tree, Fasta;
	MakeCapInputs(40, Tree, Fasta);
	WriteFile(m_Dir + "/t.tax", Tree);
	WriteFile(m_Dir + "/s.fa", Fasta);
	RunResult r = Run({ "--quiet", "--taxtreed", "t.tax", "--input", "s.fa", "--output", "o.txt",
	  "--minlen", "1" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	const std::string Out = ReadFile(m_Dir + "/o.txt");
	EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 1000);
	// The first line pairs nodes 6 and 7, the first two leaves written, whose sequences are
	// identical.
	EXPECT_EQ(Out.substr(0, Out.find('\n') + 1), "genus\t100.0\t1\t6\t7\n");
}

} // namespace
