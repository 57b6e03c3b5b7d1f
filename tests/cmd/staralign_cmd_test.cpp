// --staralign as a command: clusters laid out along their seeds become star
// alignments and consensus sequences; refusals; and the whole road from a clustering
// run through --px2fastax (fixtures in tests/data/staralign, see its README).

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

class StarAlignCmdTest : public cmdtest::CmdTest {};

TEST_P(StarAlignCmdTest, Run)
{
	RunCase(GetParam());
}

const char *const SPEC_INPUT =
  ">0|*|s\nACGT\n>0|90.0%|m1\nAcCGT\n>0|80.0%|m2\nA-GT\n";

const CmdCase g_StarAlignCases[] =
{
	{ "groups_insertions_conserved_columns", { "--quiet", "--staralign", "{DATA}/staralign/spec.fa",
	  "--output", "aln.fa", "--consout", "cons.fa", "--minlen", "1" }, 0, "", "",
	  { { "aln.fa", "@staralign/spec_aln.fa" }, { "cons.fa", "@staralign/spec_cons.fa" } } },
	{ "without_consout", { "--quiet", "--staralign", "{DATA}/staralign/spec.fa", "--output", "aln.fa",
	  "--minlen", "1" }, 0, "", "", { { "aln.fa", "@staralign/spec_aln.fa" } } },
	// 1025 inserted columns: the cluster is left out with a warning, its consensus
	// kept, and the next cluster is written.
	{ "too_many_insertions_skipped", { "--quiet", "--staralign", "{DATA}/staralign/skip.fa",
	  "--output", "aln.fa", "--consout", "cons.fa", "--minlen", "1" }, 0, "",
	  "\nWARNING: Cluster 3 skipped, 1025 inserted columns (max 1024)\n\n",
	  { { "aln.fa", "@staralign/skip_aln.fa" }, { "cons.fa", "@staralign/skip_cons.fa" } } },
	{ "px2fastax_form", { "--quiet", "--staralign", "{DATA}/staralign/clusters.fa", "--output", "aln.fa",
	  "--consout", "cons.fa" }, 0, "", "",
	  { { "aln.fa", "@staralign/clusters_aln.fa" }, { "cons.fa", "@staralign/clusters_cons.fa" } } },
	{ "empty_input", { "--quiet", "--staralign", "empty.fa", "--output", "aln.fa", "--consout", "cons.fa" },
	  0, "", "", { { "aln.fa", "" }, { "cons.fa", "" } }, { { "empty.fa", "" } } },
	// An output naming the input is refused before anything is written; the input stays.
	{ "output_over_input", { "--quiet", "--staralign", "x.fa", "--output", "x.fa", "--minlen", "1" }, 1, "",
	  "!die:--output and --staralign name the same file x.fa: the output would overwrite the input",
	  { { "x.fa", SPEC_INPUT } }, { { "x.fa", SPEC_INPUT } } },

	// Refusals.
	{ "needs_output", { "--quiet", "--staralign", "{DATA}/staralign/spec.fa", "--consout", "cons.fa" }, 1, "",
	  "!die:Missing --output", { { "cons.fa", ABSENT } } },
	{ "missing_input", { "--quiet", "--staralign", "nosuch.fa", "--output", "aln.fa", "--consout", "cons.fa" }, 1, "",
	  "!die:Cannot open nosuch.fa, errno=2 No such file or directory",
	  { { "aln.fa", ABSENT }, { "cons.fa", ABSENT } } },
	{ "no_seed", { "--quiet", "--staralign", "{DATA}/staralign/noseed.fa", "--output", "aln.fa", "--minlen", "1" }, 1, "",
	  "!die:No seed found in cluster 2", { { "aln.fa", ABSENT } } },
	{ "two_seeds", { "--quiet", "--staralign", "{DATA}/staralign/twoseeds.fa", "--output", "aln.fa", "--minlen", "1" }, 1, "",
	  "!die:> 1 seed found in cluster 0 0, 2 (0-2)", { { "aln.fa", ABSENT } } },
	{ "row_off_its_seed", { "--quiet", "--staralign", "{DATA}/staralign/badrow.fa", "--output", "aln.fa",
	  "--consout", "cons.fa", "--minlen", "1" }, 1, "",
	  "!die:Star alignment {DATA}/staralign/badrow.fa, cluster 1: '1|90.0%|n2' has 3 seed columns, its seed '1|*|t' has 4 letters",
	  { { "aln.fa", ABSENT }, { "cons.fa", ABSENT } } },
	{ "cluster_number_overflow", { "--quiet", "--staralign", "{DATA}/staralign/bignr.fa", "--output", "aln.fa", "--minlen", "1" }, 1, "",
	  "!die:Cluster number too big in label '4294967296|*|t' in {DATA}/staralign/bignr.fa", { { "aln.fa", ABSENT } } },
};

INSTANTIATE_TEST_SUITE_P(StarAlign, StarAlignCmdTest, ::testing::ValuesIn(g_StarAlignCases), CaseName);

class StarAlignRoadTest : public StarAlignCmdTest {};

// A clustering run's records, laid out by --px2fastax, give the star alignment worked
// out by hand: the C record of every cluster is no second seed, and the minus-strand
// member runs along its seed. Two whole runs give the same bytes.
TEST_F(StarAlignRoadTest, ClusterThenLayoutThenAlign)
{
	std::string Aln1;
	std::string Cons1;
	for (int Pass = 0; Pass < 2; ++Pass)
	{
		SCOPED_TRACE(Pass);
		RunResult r = Run({ "--quiet", "--cluster", "{DATA}/staralign/roundtrip_in.fa", "--id", "0.9", "--rev",
		  "--nofastalign", "--px", "x.px" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		r = Run({ "--quiet", "--px2fastax", "x.px", "--input", "{DATA}/staralign/roundtrip_in.fa",
		  "--output", "x.fa" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(ReadFile(m_Dir + "/x.fa"), ReadFile(std::string(TEST_DATA_DIR) + "/staralign/clusters.fa"));
		r = Run({ "--quiet", "--staralign", "x.fa", "--output", "aln.fa", "--consout", "cons.fa" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(r.Err, "");
		const std::string Aln = ReadFile(m_Dir + "/aln.fa");
		const std::string Cons = ReadFile(m_Dir + "/cons.fa");
		EXPECT_EQ(Aln, ReadFile(std::string(TEST_DATA_DIR) + "/staralign/clusters_aln.fa"));
		EXPECT_EQ(Cons, ReadFile(std::string(TEST_DATA_DIR) + "/staralign/clusters_cons.fa"));
		if (Pass == 0)
		{
			Aln1 = Aln;
			Cons1 = Cons;
		}
		else
		{
			EXPECT_EQ(Aln, Aln1);
			EXPECT_EQ(Cons, Cons1);
		}
	}
}

} // namespace
