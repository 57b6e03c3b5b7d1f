// Command-level tests of --searchzdb: whole hit files of protein and translated
// searches against an index built by --makezdb in the run's directory, the refusals,
// the log lines and the reproducibility of a run.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

const IndexBuild g_Builds[] =
{
	{ "db.zdb", { "--makezdb", "{DATA}/searchzdb/db.fa", "--output", "db.zdb" } },
	// d0 and d1 (120 letters) fill the first split; d2 (2160, the longest) adds up to more
	// than 2160 with them, so it opens a second.
	{ "split2.zdb", { "--makezdb", "{DATA}/searchzdb/db.fa", "--output", "split2.zdb", "--maxletters", "2160" } },
	// A nucleotide index (the nucleotide query file as its database); the default
	// masking of a nucleotide set, dust, is not available, so the letters are taken as
	// they are.
	{ "nt.zdb", { "--makezdb", "{DATA}/searchzdb/qn.fa", "--output", "nt.zdb", "--alpha", "ACGTU",
	  "--dbmask", "user" } },
};

class SearchZDBCmdTest : public cmdtest::CmdTest
{
protected:
	void BuildIndex(const IndexBuild &b) { BuildFile(b); }
	void BuildNamedIndexes(const std::vector<std::string> &Args) { BuildNamedFiles(g_Builds, Args); }
};

TEST_P(SearchZDBCmdTest, Run)
{
	BuildNamedIndexes(GetParam().Args);
	RunCase(GetParam());
}

// d0 and the same letters under another label.
const char *const SELF_QUERIES =
  ">d0\nPVMWSSQTNGGCCIRDYNNNDMGAAKKRGACDGIYLWDCQGTNLHMSKYDPATCSLVWQE\n"
  ">qz\nPVMWSSQTNGGCCIRDYNNNDMGAAKKRGACDGIYLWDCQGTNLHMSKYDPATCSLVWQE\n";
const char *const D0_LINE = "\td0\t100.0\t60\t0\t0\t1\t60\t1\t60\t8.6e-38\t140.2\n";

const std::string USERFIELDS = "query+target+id+raw+evalue+qlo+qhi+tlo+thi+caln";
const std::string SELF_B6 = std::string("qz") + D0_LINE;
const std::string NO_SELF_B6 = std::string("d0") + D0_LINE + "qz" + D0_LINE;

const CmdCase g_Cases[] =
{
	{ "protein", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/q.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6", "--userout", "out.tsv", "--userfields", USERFIELDS }, 0, "", "",
	  { { "out.b6", "@searchzdb/q.b6" }, { "out.tsv", "@searchzdb/q.tsv" } } },
	{ "protein_px", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/q.fa",
	  "--evalue", "1e-5", "--px", "out.px" }, 0, "", "", { { "out.px", "@searchzdb/q.px" } } },
	{ "translated", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/qn.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6", "--userout", "out.tsv", "--userfields", USERFIELDS + "+frame" }, 0, "", "",
	  { { "out.b6", "@searchzdb/qn.b6" }, { "out.tsv", "@searchzdb/qn.tsv" } } },
	// --threads is refused elsewhere unless --zdb is given, and this road ignores it.
	{ "threads_ignored", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/q.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6", "--threads", "4" }, 0, "", "", { { "out.b6", "@searchzdb/q.b6" } } },
	{ "accel_0_no_hits", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/q.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6", "--accel", "0" }, 0, "", "", { { "out.b6", "" } } },
	{ "self", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "q.fa", "--evalue", "1e-5",
	  "--blast6out", "out.b6", "--self" }, 0, "", "", { { "out.b6", SELF_B6.c_str() } },
	  { { "q.fa", SELF_QUERIES } } },
	{ "no_self", { "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "q.fa", "--evalue", "1e-5",
	  "--blast6out", "out.b6" }, 0, "", "", { { "out.b6", NO_SELF_B6.c_str() } },
	  { { "q.fa", SELF_QUERIES } } },

	// Refusals, each before any output file exists.
	{ "accel_above_1", { "--quiet", "--searchzdb", "--zdb", "nosuch.zdb", "--query", "{DATA}/searchzdb/q.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6", "--accel", "1.5" }, 1, "",
	  "!die:Invalid --accel 1.5, must be 0.0 to 1.0", { { "out.b6", ABSENT } } },
	{ "missing_zdb", { "--quiet", "--searchzdb", "--query", "{DATA}/searchzdb/q.fa", "--evalue", "1e-5" }, 1, "",
	  "!die:Missing --zdb" },
	{ "missing_query", { "--quiet", "--searchzdb", "--zdb", "db.zdb" }, 1, "", "!die:Missing --query" },
	{ "multiple_splits", { "--quiet", "--searchzdb", "--zdb", "split2.zdb", "--query", "{DATA}/searchzdb/q.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6" }, 1, "", "!die:SearchZDB, multiple splits not supported",
	  { { "out.b6", ABSENT } } },
	{ "protein_query_nucleotide_index", { "--quiet", "--searchzdb", "--zdb", "nt.zdb", "--query",
	  "{DATA}/searchzdb/q.fa", "--evalue", "1e-5", "--blast6out", "out.b6" }, 1, "",
	  "!die:Protein query + nucleotide db search not supported", { { "out.b6", ABSENT } } },
	{ "empty_query_nucleotide_index", { "--quiet", "--searchzdb", "--zdb", "nt.zdb", "--query", "empty.fa",
	  "--evalue", "1e-5", "--blast6out", "out.b6" }, 1, "", "!die:Input file empty: empty.fa", { { "out.b6", ABSENT } },
	  { { "empty.fa", "" } } },
};

INSTANTIATE_TEST_SUITE_P(SearchZDB, SearchZDBCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

std::vector<std::string> LogLines(const std::string &Text)
{
	std::vector<std::string> v;
	std::stringstream ss(Text);
	std::string Line;
	while (std::getline(ss, Line))
		v.push_back(Line);
	return v;
}

// The query lines of each reading frame and the closing figures, in order; the count
// is of ORFs (3), not records (2).
TEST_F(SearchZDBCmdTest, TranslatedLog)
{
	BuildIndex(g_Builds[0]);
	RunResult r = Run({ "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/qn.fa",
	  "--evalue", "1e-5", "--log", "run.log", "--log_query" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	const std::vector<std::string> L = LogLines(ReadFile(m_Dir + "/run.log"));
	const char *const Want[] =
	{
		"Q-1:186>n1", "Q+1:1>n1", "Q+1:1>n2", "Database load time  ", "Search time         ",
		"Query sequences     3", "Throughput          ",
	};
	size_t i = 0;
	for (const char *w : Want)
	{
		const std::string Prefix = w;
		while (i < L.size() && L[i].compare(0, Prefix.size(), Prefix) != 0)
			++i;
		ASSERT_LT(i, L.size()) << "missing, or out of order: " << w;
		const bool Exact = (Prefix.back() != ' ');
		if (Exact)
		{
			EXPECT_EQ(L[i], Prefix);
		}
		++i;
	}
}

TEST_F(SearchZDBCmdTest, TwoRunsByteIdentical)
{
	BuildIndex(g_Builds[0]);
	std::string Outputs[2];
	for (int k = 0; k < 2; ++k)
	{
		const std::string b6 = "out" + std::to_string(k) + ".b6";
		const std::string tsv = "out" + std::to_string(k) + ".tsv";
		RunResult r = Run({ "--quiet", "--searchzdb", "--zdb", "db.zdb", "--query", "{DATA}/searchzdb/q.fa",
		  "--evalue", "10", "--accel", "1", "--blast6out", b6, "--userout", tsv, "--userfields",
		  USERFIELDS });
		ASSERT_EQ(r.Status, 0) << r.Err;
		Outputs[k] = ReadFile(m_Dir + "/" + b6) + ReadFile(m_Dir + "/" + tsv);
	}
	EXPECT_FALSE(Outputs[0].empty());
	EXPECT_EQ(Outputs[0], Outputs[1]);
}

} // namespace
