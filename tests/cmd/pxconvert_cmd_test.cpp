// Command-level tests of the cluster-file conversions: --sortpx, --px2clstr,
// --clstr2px, --px2fasta and --px2fastax on hand-written files, the refusals (each
// before its output exists), damaged .clstr lines, and the round trips between the
// cluster-record file and the .clstr file.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

// The fixed comment lines after the command line of a written cluster-record file.
const std::string PX_HEADER =
  "# version=5.2.32\n"
  "# Tab-separated fields:\n"
  "# 1=Type, 2=ClusterNr, 3=SeqLength or ClusterSize, 4=PctId, 5=Strand, 6=QueryStart, "
  "7=SeedStart, 8=Alignment, 9=QueryLabel, 10=TargetLabel\n"
  "# Record types (field 1): L=LibSeed, S=NewSeed, H=Hit, R=Reject, D=LibCluster, "
  "C=NewCluster, N=NoHit\n"
  "# For C and D types, PctId is average id with seed.\n"
  "# QueryStart and SeedStart are zero-based relative to start of sequence.\n"
  "# If minus strand, SeedStart is relative to reverse-complemented seed.\n";

const std::string EMPTY_PX_QUIET = "# {BIN} --quiet --clstr2px empty.clstr --output out.px\n" + PX_HEADER;
const std::string EMPTY_PX_LOUD = "# {BIN} --clstr2px empty.clstr --output out.px\n" + PX_HEADER;

const std::string RENUMBERED_PX = "# {BIN} --quiet --clstr2px in.clstr --output out.px\n" + PX_HEADER +
  "S\t0\t10\t*\t*\t*\t*\t*\ta\t*\n"
  "S\t1\t12\t*\t*\t*\t*\t*\tb\t*\n"
  "H\t1\t11\t97.0\t.\t0\t0\t?\tc\tb\n";

// The input without h1, whose record the conversion then cannot find: the run ends and
// leaves no output.
const char *const NO_H1_FA = ">s0\nACGTTGCAAC\n>r1\nACGTTGCAA\n>n1\nTTTTTTTTTTTT\n";

// A record whose label starts with a control byte and runs to 74 bytes, and the message
// that shows it cut and escaped: 60 bytes as shown, "\x01lab" and 53 letters.
const std::string CONTROL_LABEL_PX = "S\t0\t4\t*\t*\t*\t*\t*\t\x01lab" + std::string(70, 'w') + "\t*\n";
const std::string DIE_CONTROL_LABEL = "!die:Label not found (inconsistent use of --trunclabels?) '\\x01lab" +
  std::string(53, 'w') + "...'";

const CmdCase g_Cases[] =
{
	// Every record in sorted order; the R record in its own format.
	{ "sortpx", { "--quiet", "--sortpx", "{DATA}/pxconvert/clusters.px", "--output", "out.px" }, 0, "", "",
	  { { "out.px", "@pxconvert/clusters_sorted.px" } } },
	{ "sortpx_needs_output", { "--quiet", "--sortpx", "{DATA}/pxconvert/clusters.px" }, 1, "", "!die:Missing --output" },

	// Seed first, then the hits by rising identity; "aa, " and no strand for a '.' hit;
	// an L record opens its cluster as an S does; C, D, N and R records write nothing.
	{ "px2clstr", { "--quiet", "--px2clstr", "{DATA}/pxconvert/clusters.px", "--output", "out.clstr" }, 0, "", "",
	  { { "out.clstr", "@pxconvert/clusters.clstr" } } },
	{ "px2clstr_needs_output", { "--quiet", "--px2clstr", "{DATA}/pxconvert/clusters.px" }, 1, "", "!die:Missing --output" },
	// The hits of a search name clusters that have no seed record.
	{ "px2clstr_search_hits_refused", { "--quiet", "--px2clstr", "q.px", "--output", "out.clstr" }, 1, "",
	  "!die:Cluster 4 has hits but no S or L record, cannot write out.clstr", { { "out.clstr", ABSENT } },
	  { { "q.px", "S\t1\t10\t*\t*\t*\t*\t*\ts1\t*\nH\t1\t10\t99.0\t+\t0\t0\t10M\ta\ts1\n"
	    "H\t4\t10\t98.0\t+\t0\t0\t10M\tb\tt4\nN\t*\t10\t*\t*\t*\t*\t*\tc\t*\n" } } },
	{ "px2clstr_hit_before_any_seed", { "--quiet", "--px2clstr", "q.px", "--output", "out.clstr" }, 1, "",
	  "!die:Cluster 0 has hits but no S or L record, cannot write out.clstr", { { "out.clstr", ABSENT } },
	  { { "q.px", "H\t0\t10\t99.0\t+\t0\t0\t10M\ta\ts1\nS\t1\t10\t*\t*\t*\t*\t*\ts1\t*\n" } } },

	// Every record, C and D repeating their seed, the letters as read.
	{ "px2fasta", { "--quiet", "--px2fasta", "{DATA}/pxconvert/clusters.px", "--input", "{DATA}/pxconvert/seqs.fa",
	  "--output", "out.fa", "--minlen", "1" }, 0, "", "", { { "out.fa", "@pxconvert/clusters_plain.fa" } } },
	// S, L and H records only, laid out along the seed; the minus-strand row
	// reverse-complemented.
	{ "px2fastax", { "--quiet", "--px2fastax", "{DATA}/pxconvert/clusters.px", "--input", "{DATA}/pxconvert/seqs.fa",
	  "--output", "out.fa", "--minlen", "1" }, 0, "", "", { { "out.fa", "@pxconvert/clusters_x.fa" } } },
	{ "px2fasta_needs_input", { "--quiet", "--px2fasta", "{DATA}/pxconvert/clusters.px", "--output", "out.fa" }, 1, "",
	  "!die:Missing --input", { { "out.fa", ABSENT } } },
	{ "px2fastax_needs_output", { "--quiet", "--px2fastax", "{DATA}/pxconvert/clusters.px", "--input",
	  "{DATA}/pxconvert/seqs.fa" }, 1, "", "!die:Missing --output" },
	{ "px2fasta_duplicate_label", { "--quiet", "--px2fasta", "{DATA}/pxconvert/clusters.px", "--input", "dup.fa",
	  "--output", "out.fa", "--minlen", "1" }, 1, "", "!die:Duplicate FASTA label in input 's0'", { { "out.fa", ABSENT } },
	  { { "dup.fa", ">s0\nACGT\n>h1\nACGT\n>s0\nACGT\n" } } },
	{ "px2fasta_label_not_found", { "--quiet", "--px2fasta", "{DATA}/pxconvert/clusters.px", "--input", "in.fa",
	  "--output", "out.fa", "--minlen", "1" }, 1, "", "!die:Label not found (inconsistent use of --trunclabels?) 'h1'",
	  { { "out.fa", ABSENT } }, { { "in.fa", NO_H1_FA } } },
	{ "px2fasta_label_not_found_escaped", { "--quiet", "--px2fasta", "c.px", "--input", "in.fa",
	  "--output", "out.fa", "--minlen", "1" }, 1, "", DIE_CONTROL_LABEL.c_str(), {},
	  { { "c.px", CONTROL_LABEL_PX }, { "in.fa", ">s0\nACGT\n" } } },
	{ "px2fastax_label_not_found", { "--quiet", "--px2fastax", "{DATA}/pxconvert/clusters.px", "--input", "in.fa",
	  "--output", "out.fa", "--minlen", "1" }, 1, "", "!die:Label not found (inconsistent use of --trunclabels?) 'h1'",
	  { { "out.fa", ABSENT } }, { { "in.fa", NO_H1_FA } } },

	// cd-hit's layout: a tab after the member number, the representative anywhere in
	// its cluster, "+/", "-/", the coordinates of -p 1, and a protein cluster.
	{ "clstr2px_cdhit", { "--quiet", "--clstr2px", "{DATA}/pxconvert/cdhit.clstr", "--output", "out.px" }, 0, "", "",
	  { { "out.px", "@pxconvert/cdhit.px" } } },
	{ "clstr2px_needs_output", { "--quiet", "--clstr2px", "{DATA}/pxconvert/cdhit.clstr" }, 1, "", "!die:Missing --output" },
	{ "clstr2px_empty_quiet", { "--quiet", "--clstr2px", "empty.clstr", "--output", "out.px" }, 0, "", "",
	  { { "out.px", EMPTY_PX_QUIET.c_str() } }, { { "empty.clstr", "" } } },
	{ "clstr2px_empty", { "--clstr2px", "empty.clstr", "--output", "out.px" }, 0, "", nullptr,
	  { { "out.px", EMPTY_PX_LOUD.c_str() } }, { { "empty.clstr", "" } } },
	// Clusters are numbered as counted; the first header that says otherwise is
	// reported, and only that one. Blank lines are passed over.
	{ "clstr2px_renumbered", { "--quiet", "--clstr2px", "in.clstr", "--output", "out.px" }, 0, "",
	  "\nWARNING: Expected Cluster 0, got '>Cluster 5'\n\n", { { "out.px", RENUMBERED_PX.c_str() } },
	  { { "in.clstr", ">Cluster 5\n0\t10aa, >a... *\n\n>Cluster 9\n0\t11aa, >c... at 97.9%\n1\t12aa, >b... *\n" } } },
	{ "clstr2px_missing_file", { "--quiet", "--clstr2px", "nosuch.clstr", "--output", "out.px" }, 1, "",
	  "!die:Cannot open nosuch.clstr, errno=2 No such file or directory", { { "out.px", ABSENT } } },
};

// Damaged .clstr files: each ends the run with its message before the output exists.
struct BadClstr
{
	const char *Name;
	const char *Text;
	const char *Message;
};

const BadClstr g_BadClstrs[] =
{
	{ "member_before_header", "0\t10nt, >a... *\n", "Invalid .clstr file, didn't start with >Cluster. (bad.clstr, line 1)" },
	{ "short_header", ">Cluster 0\n0\t10nt, >a... *\n>Clust\n", "Invalid .clstr header '>Clust' (bad.clstr, line 3)" },
	{ "bad_line_end", ">Cluster 0\n0\t10nt, >a...\n", "Invalid line (doesn't end in '%' or '*') '0\t10nt, >a...' (bad.clstr, line 2)" },
	{ "carriage_return_is_dropped", ">Cluster 0\r\n0\t10nt, >a... *\r\n1\t9nt, >b...\r\n",
	  "Invalid line (doesn't end in '%' or '*') '1\t9nt, >b...' (bad.clstr, line 3)" },
	{ "too_few_fields", ">Cluster 0\n0 >a...*\n", "Invalid line has 2 fields: '0 >a...*' (bad.clstr, line 2)" },
	{ "hit_too_few_fields", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b... 97%\n",
	  "Invalid line has 4 fields: '1 10nt, >b... 97%' (bad.clstr, line 3)" },
	{ "hit_without_at", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b c... 97%\n",
	  "Invalid line (no 'at' before the identity) '1 10nt, >b c... 97%' (bad.clstr, line 3)" },
	{ "no_length", ">Cluster 0\n0 nt, >a... *\n", "Invalid length in line '0 nt, >a... *' (bad.clstr, line 2)" },
	{ "length_overflow", ">Cluster 0\n0 4294967296nt, >a... *\n", "Invalid length in line '0 4294967296nt, >a... *' (bad.clstr, line 2)" },
	{ "no_label_mark", ">Cluster 0\n0 10nt, a... *\n", "Invalid line (no '>' before the label) '0 10nt, a... *' (bad.clstr, line 2)" },
	{ "no_dots", ">Cluster 0\n0 10nt, >a *\n", "Missing ... in id 'a' (bad.clstr, line 2)" },
	{ "dots_only", ">Cluster 0\n0 10nt, >... *\n", "Missing ... in id '...' (bad.clstr, line 2)" },
	{ "star_against_label", ">Cluster 0\n0 10nt, >a b...*\n", "Missing ... in id 'a b...*' (bad.clstr, line 2)" },
	{ "hit_no_dots", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b at +/97%\n", "Missing ... in id 'b' (bad.clstr, line 3)" },
	{ "strand_without_pct", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b... at +%\n",
	  "Invalid identity '+%' in line '1 10nt, >b... at +%' (bad.clstr, line 3)" },
	{ "pct_sign_only", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b... at %\n",
	  "Invalid identity '%' in line '1 10nt, >b... at %' (bad.clstr, line 3)" },
	{ "empty_pct_after_strand", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b... at -/%\n",
	  "Invalid identity '-/%' in line '1 10nt, >b... at -/%' (bad.clstr, line 3)" },
	{ "pct_overflow", ">Cluster 0\n0 10nt, >a... *\n1 10nt, >b... at 99999999999%\n",
	  "Invalid identity '99999999999%' in line '1 10nt, >b... at 99999999999%' (bad.clstr, line 3)" },
	{ "no_representative", ">Cluster 0\n0 10nt, >a... at +/97%\n>Cluster 1\n0 10nt, >b... *\n",
	  "No representative (member line ending in '*') in '>Cluster 0' of bad.clstr" },
	{ "empty_last_cluster", ">Cluster 0\n0 10nt, >a... *\n>Cluster 1\n",
	  "No representative (member line ending in '*') in '>Cluster 1' of bad.clstr" },
	// A binary file: its bytes are echoed escaped, at most 60 bytes as shown.
	{ "binary_line_escaped", ">Cluster 0\n\x7f" "ELF\x02\x01\xff\t" "0123456789012345678901234567890123456789012345678901234567890123\n",
	  "Invalid line (doesn't end in '%' or '*') '\\x7fELF\\x02\\x01\\xff\t"
	  "0123456789012345678901234567890123456789...' (bad.clstr, line 2)" },
	{ "two_representatives", ">Cluster 0\n1 10nt, >b... at 90%\n0 10nt, >a... *\n2 10nt, >c... *\n",
	  "Second representative ('*') in '>Cluster 0': '2 10nt, >c... *' (bad.clstr, line 4)" },
};

std::vector<CmdCase> MakeBadClstrCases()
{
	// The expected texts outlive the cases.
	static std::vector<std::string> Expected;
	const size_t N = sizeof(g_BadClstrs)/sizeof(g_BadClstrs[0]);
	Expected.reserve(N);
	std::vector<CmdCase> Cases;
	for (const BadClstr &b : g_BadClstrs)
	{
		Expected.push_back(std::string("!die:") + b.Message);
		CmdCase c { b.Name, { "--quiet", "--clstr2px", "bad.clstr", "--output", "out.px" }, 1, "",
		  Expected.back().c_str() };
		c.Files = { { "out.px", ABSENT } };
		c.Inputs = { { "bad.clstr", b.Text } };
		Cases.push_back(c);
	}
	return Cases;
}

class PXConvertCmdTest : public cmdtest::CmdTest {};

TEST_P(PXConvertCmdTest, Run)
{
	RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(PXConvert, PXConvertCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

class BadClstrCmdTest : public cmdtest::CmdTest {};

TEST_P(BadClstrCmdTest, Run)
{
	RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(BadClstr, BadClstrCmdTest, ::testing::ValuesIn(MakeBadClstrCases()), CaseName);

// Runs of several commands in one directory.
class PXConvertChainTest : public cmdtest::CmdTest
{
protected:
	void RunOk(const std::vector<std::string> &Args)
	{
		std::vector<std::string> Quiet = { "--quiet" };
		Quiet.insert(Quiet.end(), Args.begin(), Args.end());
		RunResult r = Run(Quiet);
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(r.Err, "");
	}
	std::string Out(const std::string &Name) const { return ReadFile(m_Dir + "/" + Name); }
	std::string Golden(const std::string &Name) const
	{
		return Subst(ReadFile(std::string(TEST_DATA_DIR) + "/pxconvert/" + Name));
	}
	static std::string Records(const std::string &PX)
	{
		return PX.substr(PX.find("\n# If minus strand"));
	}
};

// .px to .clstr to .px: targets are the representatives, labels keep their blanks, an
// L record comes back as S, identities as whole numbers; the .clstr written from that
// is the first one again, byte for byte, as is a second run.
TEST_F(PXConvertChainTest, PxClstrPx)
{
	RunOk({ "--px2clstr", "{DATA}/pxconvert/clusters.px", "--output", "a.clstr" });
	EXPECT_EQ(Out("a.clstr"), Golden("clusters.clstr"));
	RunOk({ "--clstr2px", "a.clstr", "--output", "rt.px" });
	EXPECT_EQ(Out("rt.px"), Golden("clusters_rt.px"));
	RunOk({ "--px2clstr", "rt.px", "--output", "b.clstr" });
	EXPECT_EQ(Out("b.clstr"), Out("a.clstr"));
	RunOk({ "--px2clstr", "{DATA}/pxconvert/clusters.px", "--output", "c.clstr" });
	EXPECT_EQ(Out("c.clstr"), Out("a.clstr"));
}

// cd-hit's .clstr to .px to .clstr: renumbered members, the representative first,
// whole-number identities without the coordinates; read again, the same records.
TEST_F(PXConvertChainTest, ClstrPxClstr)
{
	RunOk({ "--clstr2px", "{DATA}/pxconvert/cdhit.clstr", "--output", "out.px" });
	RunOk({ "--px2clstr", "out.px", "--output", "back.clstr" });
	EXPECT_EQ(Out("back.clstr"), Golden("cdhit_rt.clstr"));
	RunOk({ "--clstr2px", "back.clstr", "--output", "again.px" });
	EXPECT_EQ(Records(Out("again.px")), Records(Golden("cdhit.px")));
}

// cd-hit's own clstr2txt.pl, where cd-hit is installed, reads every member of a
// written .clstr file: it finds the member number by the tab after it.
TEST_F(PXConvertChainTest, CdHitClstr2TxtReadsEveryMember)
{
	const std::string Script = "/usr/lib/cd-hit/clstr2txt.pl";
	if (access(Script.c_str(), R_OK) != 0 || access("/usr/bin/perl", X_OK) != 0)
		GTEST_SKIP() << "cd-hit's clstr2txt.pl or perl not installed";
	RunOk({ "--px2clstr", "{DATA}/pxconvert/clusters.px", "--output", "a.clstr" });
	const RunResult r = RunCommand({ "/usr/bin/perl", Script, "a.clstr" }, m_Dir);
	EXPECT_EQ(r.Status, 0);
	EXPECT_EQ(r.Err, "");
	// Per cluster the representative first, then by falling length; the coverage is the
	// length over the representative's.
	EXPECT_EQ(r.Out,
	  "id\tclstr\tclstr_size\tlength\tclstr_rep\tclstr_iden\tclstr_cov\n"
	  "s0\t0\t3\t10\t1\t100\t100%\n"
	  "h1\t0\t3\t11\t0\t96%\t110%\n"
	  "h2\t0\t3\t9\t0\t99%\t90%\n"
	  "p0\t1\t2\t10\t1\t100\t100%\n"
	  "p1\t1\t2\t10\t0\t95%\t100%\n"
	  "lib2\t2\t2\t10\t1\t100\t100%\n"
	  "h4 sample=B\t2\t2\t10\t0\t100%\t100%\n"
	  "s3\t3\t2\t10\t1\t100\t100%\n"
	  "q3\t3\t2\t9\t0\t98%\t90%\n");
}

// A .clstr output that fails to be written (a full device) is named in the message;
// 3,000 members are more than one buffer, so the failure is met while writing.
TEST_F(PXConvertChainTest, Px2ClstrWriteErrorNamesFile)
{
	std::string Clstr = ">Cluster 0\n0\t10nt, >seed... *\n";
	for (unsigned i = 1; i < 3000; ++i)
		Clstr += std::to_string(i) + "\t10nt, >member_" + std::to_string(i) + "... at +/97%\n";
	WriteFile(m_Dir + "/big.clstr", Clstr);
	RunOk({ "--clstr2px", "big.clstr", "--output", "big.px" });
	std::vector<std::string> Args = { "--quiet", "--px2clstr", "big.px", "--output", "/dev/full" };
	RunResult r = Run(Args);
	EXPECT_EQ(r.Status, 1);
	std::vector<std::string> Argv = { VEXOR_BIN };
	Argv.insert(Argv.end(), Args.begin(), Args.end());
	EXPECT_EQ(r.Err, Expected("!die:Error writing .clstr file /dev/full, errno=28 No space left on device",
	  Argv));
}

// A clustering run with a minus-strand member, laid out by --px2fastax: one seed row
// a cluster and every row along the seed as stored, so --staralign takes it.
TEST_F(PXConvertChainTest, ClusterFastaxStarAlign)
{
	RunOk({ "--cluster", "{DATA}/pxconvert/run.fa", "--id", "0.8", "--w", "6", "--rev", "--px", "run.px" });
	RunOk({ "--px2fastax", "run.px", "--input", "{DATA}/pxconvert/run.fa", "--output", "run_x.fa" });
	EXPECT_EQ(Out("run_x.fa"), Golden("run_x.fa"));
	RunOk({ "--staralign", "run_x.fa", "--output", "star.fa" });
	EXPECT_EQ(Out("star.fa"), Golden("run_star.fa"));
}

} // namespace
