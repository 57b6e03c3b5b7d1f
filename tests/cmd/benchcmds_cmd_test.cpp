// Command-level tests of --pdb40, --pdb40id, --realign_pairs, --allpairs and
// --getseqs: exit status and messages, output files, and the reports in the log
// (the part between the log's opening lines and its closing memory table).

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

// Each entry of g_Cases below becomes one instance of this fixture, named by CaseName and run
// through RunCase from cmd_table.h, which does the run and all its checks.
class BenchCmdTest : public cmdtest::CmdTest {};

TEST_P(BenchCmdTest, Run)
{
	RunCase(GetParam());
}

// A path prefix for the data under reads2. It is a bare literal so that it joins neighbouring
// literals by concatenation. Its {DATA} is left in place and replaced at run time, as Subst does
// below for the log tests.
#define R2 "{DATA}/reads2/"
// This is the warning that every --getseqs case on list_s2.txt expects. That list names 'absent',
// which no record of gs.fa has, so exactly one label goes unfound. The message opens and closes
// with an empty line.
#define GETSEQS_ABSENT "\nWARNING: 1 labels of " R2 "list_s2.txt not found in " R2 "gs.fa (the first: 'absent');" \
	" a listed label must equal a record's whole label, or its first word with --trunclabels\n\n"

// One record of 10001 letters on one line, and as --getseqs writes it, in lines of 80.
const std::string LONG_RECORD = ">long\n" + std::string(10001, 'G') + "\n";
// Builds the expected --getseqs output of one record: the label line, then the letters in lines of
// 80, with the last line holding whatever is left. For 10001 letters that gives 125 full lines
// (10000 letters) and a final line of 1 letter. An empty Seq gives the label line alone.
std::string InLinesOf80(const std::string &Label, const std::string &Seq)
{
	std::string s = ">" + Label + "\n";
	// substr stops at the end of Seq, so the last pass takes fewer than 80 letters with no
	// separate check.
	for (size_t Pos = 0; Pos < Seq.size(); Pos += 80)
		s += Seq.substr(Pos, 80) + "\n";
	return s;
}
// The expected output of getseqs_longer_than_default_maxlen: the single line of 10001 letters in
// LONG_RECORD, rewrapped.
const std::string LONG_RECORD_80 = InLinesOf80("long", std::string(10001, 'G'));

// A label line of a control sequence and 100 letters, and the message that shows it cut
// and escaped: 60 bytes as shown, the escape's 7 and 53 letters.
const std::string CONTROL_LABEL = "\x1b[2J" + std::string(100, 'p') + "\n";
// The doubled backslash puts the four printed characters of the escape into the expected text, not
// the raw control byte that CONTROL_LABEL writes into the input.
const std::string DIE_CONTROL_LABEL = "!die:Invalid label '\\x1b[2J" + std::string(53, 'p') + "...'";

// This uses the same cut as DIE_CONTROL_LABEL: 7 printed bytes of escape and 53 of the 100
// letters. Here it applies to a label from ids.txt in the --getseqs not-found warning of
// getseqs_label_escaped.
const std::string W_CONTROL_ID = "\nWARNING: 1 labels of ids.txt not found in in.fa (the first: '\\x1b[2J" +
  std::string(53, 'x') + "...'); a listed label must equal a record's whole label, or its first word"
  " with --trunclabels\n\n";

// Each entry gives a case name, the arguments, the expected exit status, two expected texts, the
// files to check after the run (ABSENT where none may exist) and, last, the files written before
// it. Data paths keep the {DATA} placeholder.
const CmdCase g_Cases[] =
{
	// --pdb40 and --pdb40id settings and inputs.
	{ "pdb40_missing_labels", { "--quiet", "--pdb40", R2 "basic.b6" }, 1, "", "!die:Missing --labels" },
	{ "pdb40id_missing_ids", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt" }, 1, "", "!die:Missing --ids" },
	{ "pdb40id_missing_labels", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--ids", R2 "ids.txt" }, 1, "", "!die:Missing --labels" },
	{ "pdb40_label_without_colon", { "--quiet", "--pdb40", R2 "basic.b6", "--labels", R2 "badlabel.txt" }, 1, "", "!die:Invalid label 'p2'" },
	{ "pdb40_label_escaped", { "--quiet", "--pdb40", R2 "basic.b6", "--labels", "l.txt" }, 1, "",
	  DIE_CONTROL_LABEL.c_str(), {}, { { "l.txt", CONTROL_LABEL } } },
	{ "pdb40_scopid_three_fields", { "--quiet", "--pdb40", R2 "basic.b6", "--labels", R2 "badscop.txt" }, 1, "", "!die:Invalid SCOPId 'a.1.1'" },
	{ "pdb40_no_labels", { "--quiet", "--pdb40", R2 "basic.b6", "--labels", R2 "empty.txt" }, 1, "", "!die:No labels in " R2 "empty.txt" },
	{ "pdb40_fold_not_in_labels", { "--quiet", "--pdb40", R2 "foldmissing.b6", "--labels", R2 "labels3.txt" }, 1, "",
	  "!die:Fold c.5 of label p9:c.5.1.1 is not in the labels file " R2 "labels3.txt (" R2 "foldmissing.b6, line 1)" },
	{ "pdb40_tp_of_singleton_fold", { "--quiet", "--pdb40", R2 "singleton_tp.b6", "--labels", R2 "labels3.txt" }, 1, "",
	  "!die:True positive p3:b.2.1.1 p9:b.2.2.1, but fold b.2 has only one label in " R2 "labels3.txt (" R2 "singleton_tp.b6, line 1)" },
	{ "pdb40_verbose_no_pair_fold", { "--quiet", "--pdb40", R2 "basic.b6", "--labels", R2 "labels_nopair.txt", "--verbose" }, 1, "",
	  "!die:No fold has two labels in " R2 "labels_nopair.txt, the pair weights are undefined" },
	{ "pdb40_evalue_not_a_number", { "--quiet", "--pdb40", R2 "badevalue.b6", "--labels", R2 "labels3.txt" }, 1, "",
	  "!die:Invalid E-value 'abc' (" R2 "badevalue.b6, line 2)" },
	{ "pdb40_evalue_nan", { "--quiet", "--pdb40", R2 "nanevalue.b6", "--labels", R2 "labels3.txt" }, 1, "",
	  "!die:Invalid E-value 'nan' (" R2 "nanevalue.b6, line 1)" },
	{ "pdb40id_evalue_nan", { "--quiet", "--pdb40id", R2 "nanevalue.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids.txt" }, 1, "",
	  "!die:Invalid E-value 'nan' (" R2 "nanevalue.b6, line 1)" },
	{ "pdb40_short_hit_line", { "--quiet", "--pdb40", R2 "shortline.b6", "--labels", R2 "labels3.txt" }, 1, "",
	  "!die:Invalid blast6 record, 3 fields: 'p1:a.1.1.1\tp2:a.1.2.1\t50' (" R2 "shortline.b6, line 1)" },
	{ "pdb40id_empty_labels", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "empty.txt", "--ids", R2 "ids.txt" }, 1, "", "!die:Empty ids file" },
	{ "pdb40id_empty_ids", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "empty.txt" }, 1, "", "!die:Empty ids file" },
	{ "pdb40id_two_fields", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids_two.txt" }, 1, "",
	  "!die:Expected 3 fields: 'q1:a.1.1.1\tq2:a.1.1.2'" },
	{ "pdb40id_equal_labels", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids_equal.txt" }, 1, "",
	  "!die:Pair of equal labels 'q3:a.1.2.1' (" R2 "ids_equal.txt, line 2)" },
	{ "pdb40id_repeated_pair", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids_repeat.txt" }, 1, "",
	  "!die:Pair q1:a.1.1.1 q2:a.1.1.2 occurs twice (" R2 "ids_repeat.txt, line 2)" },
	{ "pdb40id_identity_above_100", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids_range.txt" }, 1, "",
	  "!die:Identity '100.5' is not a number in 0 to 100 (" R2 "ids_range.txt, line 1)" },
	{ "pdb40id_identity_not_number", { "--quiet", "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids_nan.txt" }, 1, "",
	  "!die:Identity '30%' is not a number in 0 to 100 (" R2 "ids_nan.txt, line 1)" },

	// Pair commands.
	{ "realign_pairs_odd_count", { "--quiet", "--realign_pairs", R2 "pairs3.fa", "--id", "0.9", "--blast6out", "hits.b6" }, 1, "",
	  "!die:" R2 "pairs3.fa has 3 records, an odd number: the last has no partner", { { "hits.b6", ABSENT } } },
	{ "allpairs_blast6_reached", { "--quiet", "--allpairs", R2 "pairs3.fa", "--id", "0.9", "--nofastalign", "--blast6out", "hits.b6" }, 0, "", "",
	  { { "hits.b6", "a\tb\t97.5\t40\t1\t0\t1\t40\t1\t40\t*\t*\n" } } },

	// --getseqs.
	{ "getseqs_missing_output", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s2.txt" }, 1, "", "!die:Missing parameter" },
	{ "getseqs_missing_labels", { "--quiet", "--getseqs", R2 "gs.fa", "--output", "out.fa" }, 1, "", "!die:Missing parameter" },
	// list_s2.txt lists "absent" too, which no record has.
	{ "getseqs_whole_label", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s2.txt", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  GETSEQS_ABSENT, { { "out.fa", "@reads2/gs_s2.fa" } } },
	{ "getseqs_trunclabels", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s2.txt", "--output", "out.fa", "--minlen", "1", "--trunclabels" }, 0, "",
	  GETSEQS_ABSENT, { { "out.fa", "@reads2/gs_s2_trunc.fa" } } },
	// Without --minlen or --maxlen no record is dropped for its length, so the reader
	// warns of none.
	{ "getseqs_lines_of_80", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s3.txt", "--output", "out.fa" }, 0, "",
	  "", { { "out.fa", "@reads2/gs_s3.fa" } } },
	// Listed records of any length by default: s2 of 10 and 5 letters, and one longer
	// than the default --maxlen.
	{ "getseqs_any_length_by_default", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s2.txt", "--output", "out.fa" }, 0, "",
	  GETSEQS_ABSENT, { { "out.fa", "@reads2/gs_s2.fa" } } },
	{ "getseqs_longer_than_default_maxlen", { "--quiet", "--getseqs", "in.fa", "--labels", "ids.txt", "--output", "out.fa" }, 0, "", "",
	  { { "out.fa", LONG_RECORD_80.c_str() } }, { { "in.fa", LONG_RECORD }, { "ids.txt", "long\n" } } },
	// A limit that was given drops listed records, and the warning says so apart from
	// the labels that no record has.
	{ "getseqs_minlen_drops_listed", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s2.txt", "--output", "out.fa",
	  "--minlen", "11" }, 0, "",
	  "\nWARNING: 2 short sequences (--minlen 11, shortest 5) discarded from " R2 "gs.fa\n\n"
	  "\nWARNING: 1 labels of " R2 "list_s2.txt name only records of " R2 "gs.fa outside the length limits"
	  " (--minlen 11, --maxlen 10000), not copied (the first: 's2', length 10)\n\n" GETSEQS_ABSENT,
	  { { "out.fa", "" } } },
	// One of two records of a label is in range: the label is found.
	{ "getseqs_maxlen_one_of_two", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "list_s2.txt", "--output", "out.fa",
	  "--maxlen", "7", "--minlen", "1" }, 0, "",
	  "\nWARNING: 4 long sequences (--maxlen 7, longest 200) discarded from " R2 "gs.fa\n\n" GETSEQS_ABSENT,
	  { { "out.fa", ">s2\nTTTTT\n" } } },
	{ "getseqs_empty_list", { "--quiet", "--getseqs", R2 "gs.fa", "--labels", R2 "empty.txt", "--output", "out.fa", "--minlen", "1" }, 0, "", "",
	  { { "out.fa", "" } } },
	// Labels cut at ';' (the usual ID form) match no record whole: said, not silent.
	{ "getseqs_ids_cut_at_semicolon", { "--quiet", "--getseqs", "in.fa", "--labels", "ids.txt", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  "\nWARNING: 2 labels of ids.txt not found in in.fa (the first: 'u1'); a listed label must equal"
	  " a record's whole label, or its first word with --trunclabels\n\n",
	  { { "out.fa", "" } }, { { "in.fa", ">u1;size=5\nACGT\n>u2;size=2\nACGT\n" }, { "ids.txt", "u1\nu2\nu1\n" } } },
	// A label of control bytes, or a long one, is shown cut and escaped.
	{ "getseqs_label_escaped", { "--quiet", "--getseqs", "in.fa", "--labels", "ids.txt", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  W_CONTROL_ID.c_str(),
	  { { "out.fa", "" } }, { { "in.fa", ">u1\nACGT\n" }, { "ids.txt", "\x1b[2J" + std::string(100, 'x') + "\n" } } },
};

INSTANTIATE_TEST_SUITE_P(BenchCmds, BenchCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

// This sits outside the table because the run is not quiet and the count line is found by position
// in standard error rather than matched as a whole text.
class GetSeqsCountTest : public cmdtest::CmdTest {};

// --getseqs ends with the count of distinct listed labels that some record had (not
// under --quiet), then the warning for the others.
TEST_F(GetSeqsCountTest, LastLineCountsDistinctLabels)
{
	// Two records share the label u2, and u1's label is whole only as 'u1;size=5'. The list names
	// u2 twice and u3, so the distinct labels are u2 and u3, and only u2 is found: '1 of 2'.
	WriteFile(m_Dir + "/in.fa", ">u1;size=5\nACGT\n>u2\nAC\n>u2\nGT\n");
	WriteFile(m_Dir + "/ids.txt", "u2\nu2\nu3\n");
	const RunResult r = Run({ "--getseqs", "in.fa", "--labels", "ids.txt", "--output", "out.fa",
	  "--minlen", "1" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	// Both records labelled u2 are copied, each once, even though the list names u2 twice.
	EXPECT_EQ(ReadFile(m_Dir + "/out.fa"), ">u2\nAC\n>u2\nGT\n");
	const std::string Warning = "\nWARNING: 1 labels of ids.txt not found in in.fa (the first:"
	  " 'u3'); a listed label must equal a record's whole label, or its first word with"
	  " --trunclabels\n\n";
	// This guards the substr calls below, which need standard error to be longer than the warning.
	ASSERT_GT(r.Err.size(), Warning.size());
	EXPECT_EQ(r.Err.substr(r.Err.size() - Warning.size()), Warning) << r.Err;
	const std::string Rest = r.Err.substr(0, r.Err.size() - Warning.size());
	// Takes the last occurrence before the warning; the 20 characters of ' 1 of 2 labels found'
	// are skipped in the next check.
	const size_t At = Rest.rfind(" 1 of 2 labels found");
	ASSERT_NE(At, std::string::npos) << r.Err;
	// After the count, only spaces may follow up to the final character, and the next check
	// requires that character to be a newline. So the count line is the last thing written before
	// the warning.
	EXPECT_EQ(Rest.find_first_not_of(' ', At + 20), Rest.size() - 1) << r.Err;
	EXPECT_EQ(Rest.back(), '\n');
}

// The reports in the log.
struct LogCase
{
	const char *Name;
	// These come after the arguments that Run adds (the binary, --log run.log and, unless
	// StderrHas is set, --quiet). Any {DATA} and {TMP} in them go through Subst.
	std::vector<std::string> Args;
	// "@name" for a file of tests/data, else the text; the body of the log.
	const char *Body;
	// Instead of the body: only the log lines that hold a tab or start with "PCT=".
	bool PairLinesOnly = false;
	// When set, the run is not quiet and its standard error holds each of these.
	std::vector<std::string> StderrHas = {};
};

// Lets googletest show a failing case by its name instead of its raw bytes.
inline void PrintTo(const LogCase &c, std::ostream *os)
{
	*os << c.Name;
}

// Runs each case in its own fresh directory under /tmp, where run.log and any relative output
// names are written.
class BenchLogTest : public ::testing::TestWithParam<LogCase>
{
protected:
	std::string m_Dir;

	void SetUp() override
	{
		// mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
		// pointer to a literal.
		char Template[] = "/tmp/vexor_bench_XXXXXX";
		char *d = mkdtemp(Template);
		ASSERT_NE(d, nullptr);
		m_Dir = d;
	}

	void TearDown() override
	{
		// A failed case keeps its directory so it can be inspected; only a passing case has its
		// directory removed.
		if (!HasFailure())
		{
			// The path is single-quoted for the shell.
			std::string Cmd = "rm -rf '" + m_Dir + "'";
			if (system(Cmd.c_str()) != 0)
				fprintf(stderr, "cannot remove %s\n", m_Dir.c_str());
		}
	}

	std::string Subst(const std::string &s) const
	{
		// {DATA} becomes the tests' data directory and {TMP} this case's directory.
		return Replace(Replace(s, "{DATA}", TEST_DATA_DIR), "{TMP}", m_Dir);
	}
};

// After the opening lines (ended by the first empty line) and before the memory table.
std::string LogBody(const std::string &Log)
{
	// The opening lines end at the first empty line, and the memory table begins at the newline
	// before its 'Id Allocs' header; the body lies between. For 'a\n\nX\n' followed by the header
	// line, Start is 1, End is 5 and the body is 'X\n'.
	const size_t Start = Log.find("\n\n");
	const size_t End = Log.find("\n              Id      Allocs");
	// If either marker is missing, or the table comes before the first empty line, the whole log
	// is returned after '(no body)' so that the failing comparison shows it.
	if (Start == std::string::npos || End == std::string::npos || End < Start + 2)
		return "(no body)\n" + Log;
	return Log.substr(Start + 2, End - (Start + 2));
}

// Keeps, in order, only the lines that hold a tab or start with 'PCT=', each ended by a newline.
// An empty log gives an empty string.
std::string PairLines(const std::string &Log)
{
	std::string Lines;
	std::istringstream s(Log);
	std::string Line;
	// compare from position 0 is valid on a line shorter than 4 characters; such a line simply
	// differs.
	while (std::getline(s, Line))
		if (Line.find('\t') != std::string::npos || Line.compare(0, 4, "PCT=") == 0)
			Lines += Line + "\n";
	return Lines;
}

TEST_P(BenchLogTest, Run)
{
	const LogCase &c = GetParam();
	std::vector<std::string> Argv = { VEXOR_BIN, "--log", "run.log" };
	// A case that checks standard error runs without --quiet, because the messages it looks for
	// are written there.
	if (c.StderrHas.empty())
		Argv.push_back("--quiet");
	for (const std::string &a : c.Args)
		Argv.push_back(Subst(a));
	// Runs in m_Dir, so the relative run.log and outputs land there.
	const RunResult r = RunCommand(Argv, m_Dir);
	ASSERT_EQ(r.Status, 0) << r.Err;
	const std::string Log = ReadFile(m_Dir + "/run.log");
	std::string Want = c.Body;
	// A body of '@name' is read from tests/data, and its own {DATA} and {TMP} are replaced as
	// well, so a stored log can name the paths of this run.
	if (!Want.empty() && Want[0] == '@')
		Want = Subst(ReadFile(std::string(TEST_DATA_DIR) + "/" + Want.substr(1)));
	if (c.PairLinesOnly)
		EXPECT_EQ(PairLines(Log), Want) << Log;
	else
		EXPECT_EQ(LogBody(Log), Want) << Log;
	for (const std::string &Text : c.StderrHas)
		EXPECT_NE(r.Err.find(Text), std::string::npos) << Text << "\n" << r.Err;
}

// Cases that set PairLinesOnly compare only the tab and PCT= lines. Inputs that give no pair (one
// record, an empty file, records of no letters) must give no such line.
const LogCase g_LogCases[] =
{
	{ "pdb40_basic", { "--pdb40", R2 "basic.b6", "--labels", R2 "labels3.txt" }, "@reads2/pdb40_basic.log" },
	{ "pdb40_verbose", { "--pdb40", R2 "basic.b6", "--labels", R2 "labels3.txt", "--verbose" }, "@reads2/pdb40_verbose.log" },
	{ "pdb40_rap_by_name", { "--pdb40", R2 "basic.rap.b6", "--labels", R2 "labels3.txt" }, "@reads2/pdb40_rap.log" },
	{ "pdb40_mark_on_last", { "--pdb40", R2 "tponly.b6", "--labels", R2 "labels3.txt" }, "@reads2/pdb40_tponly.log" },
	{ "pdb40_factor", { "--pdb40", R2 "tponly.b6", "--labels", R2 "labels3.txt", "--ka_dbsize", "100" }, "@reads2/pdb40_factor.log" },
	{ "pdb40_no_hits", { "--pdb40", R2 "empty.txt", "--labels", R2 "labels3.txt" }, "@reads2/pdb40_nohits.log" },
	{ "pdb40id_bins", { "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids.txt" }, "@reads2/pdb40id.log", false,
	  { " 8 labels", " 4 / 7 TPs found (57.1%)\n" } },

	{ "realign_pairs_four", { "--realign_pairs", R2 "pairs4.fa", "--id", "0.9", "--nofastalign" }, "PCT=97.5\nPCT=?\n", true },
	{ "allpairs_three", { "--allpairs", R2 "pairs3.fa", "--id", "0.9", "--nofastalign" },
	  "97.5%\t0\t1\ta\tb\n*\t0\t2\ta\tc\n*\t1\t2\tb\tc\n", true },
	{ "allpairs_three_fastalign", { "--allpairs", R2 "pairs3.fa", "--id", "0.9" },
	  "97.5%\t0\t1\ta\tb\n*\t0\t2\ta\tc\n*\t1\t2\tb\tc\n", true },
	{ "allpairs_one_record", { "--allpairs", R2 "one.fa", "--id", "0.9" }, "", true },
	{ "allpairs_empty_file", { "--allpairs", R2 "empty.txt", "--id", "0.9" }, "", true },
	{ "realign_pairs_empty_file", { "--realign_pairs", R2 "empty.txt", "--id", "0.9" }, "", true },
	{ "realign_pairs_no_letters", { "--realign_pairs", R2 "noletters.fa", "--id", "0.9", "--minlen", "0" }, "", true },
	{ "allpairs_no_letters", { "--allpairs", R2 "noletters.fa", "--id", "0.9", "--minlen", "0" }, "", true },
	{ "realign_pairs_global_forced", { "--realign_pairs", R2 "local2.fa", "--id", "0.9", "--nofastalign" }, "PCT=?\n", true },
	{ "realign_pairs_local_given", { "--realign_pairs", R2 "local2.fa", "--id", "0.9", "--nofastalign", "--local" }, "PCT=100.0\n", true },
	{ "realign_pairs_evalue_alone", { "--realign_pairs", R2 "local2.fa", "--evalue", "1e-5", "--nofastalign" }, "PCT=100.0\n", true },
};

// Each instance is named by its Name field, so those names must be unique and made only of
// letters, digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(BenchLogs, BenchLogTest, ::testing::ValuesIn(g_LogCases),
  [](const ::testing::TestParamInfo<LogCase> &Info) { return std::string(Info.param.Name); });

// Reuses the fresh directory and the Subst of BenchLogTest.
class BenchRepeatTest : public BenchLogTest {};

// Each command run twice on the same input writes the same report and files.
TEST_F(BenchRepeatTest, TwoRunsIdentical)
{
	// One command for each kind of report: pdb40, pdb40id, allpairs writing a blast6 file, and
	// getseqs writing a FASTA file.
	const std::vector<std::vector<std::string>> Runs =
	{
		{ "--pdb40", R2 "basic.b6", "--labels", R2 "labels3.txt", "--verbose" },
		{ "--pdb40id", R2 "id_hits.b6", "--labels", R2 "labels_id.txt", "--ids", R2 "ids.txt" },
		{ "--allpairs", R2 "pairs3.fa", "--id", "0.9", "--blast6out", "out.b6" },
		{ "--getseqs", R2 "gs.fa", "--labels", R2 "list_s3.txt", "--output", "out.fa" },
	};
	for (const std::vector<std::string> &Args : Runs)
	{
		std::string Logs[2], Outs[2];
		for (int k = 0; k < 2; ++k)
		{
			// Always quiet here, since only the log body and the output files are compared.
			std::vector<std::string> Argv = { VEXOR_BIN, "--quiet", "--log", "run.log" };
			for (const std::string &a : Args)
				Argv.push_back(Subst(a));
			const RunResult r = RunCommand(Argv, m_Dir);
			ASSERT_EQ(r.Status, 0) << Args[0] << "\n" << r.Err;
			// Only LogBody is kept, so the opening lines and the memory table are left out of the
			// comparison.
			Logs[k] = LogBody(ReadFile(m_Dir + "/run.log"));
			// Every command in the list shares m_Dir, so out.b6 and out.fa may still hold an
			// earlier command's output. Both runs of a command see the same leftovers, so the
			// comparison still holds.
			Outs[k] = ReadFile(m_Dir + "/out.b6") + ReadFile(m_Dir + "/out.fa");
		}
		EXPECT_EQ(Logs[0], Logs[1]) << Args[0];
		EXPECT_EQ(Outs[0], Outs[1]) << Args[0];
	}
}

} // namespace
