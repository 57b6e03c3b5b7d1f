// Command-level tests of --lamell: the nested levels, per-level seeds and clumps of a
// small hand-checked input, --clump of the same level file giving the same clump
// files, the refusals before any output, and a failing write.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

const std::string NEST = "{DATA}/lamell/nest.fa";

// b is shorter than a, so the input is not sorted by length.
const char *const UNSORTED_FA =
  ">b\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n"
  ">a\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTAAAA\n";

std::vector<std::string> LamellArgs(const std::vector<std::string> &More)
{
	std::vector<std::string> Args = { "--quiet", "--lamell", NEST };
	Args.insert(Args.end(), More.begin(), More.end());
	return Args;
}

std::vector<std::string> UnsortedArgs(const std::vector<std::string> &More)
{
	std::vector<std::string> Args = { "--quiet", "--lamell", "u.fa", "--hireout", "h.txt" };
	Args.insert(Args.end(), More.begin(), More.end());
	return Args;
}

const std::vector<FileCheck> CLUMP_FILES =
{
	{ "c.txt", "@lamell/clumps3.txt" }, { "cf.master", "@lamell/cf.master" },
	{ "cf.clump.0", "@lamell/cf.clump.0" }, { "cf.clump.1", "@lamell/cf.clump.1" },
	{ "cf.clump.2", ABSENT },
};

std::vector<FileCheck> With(std::vector<FileCheck> Files, const std::vector<FileCheck> &More)
{
	Files.insert(Files.end(), More.begin(), More.end());
	return Files;
}

const CmdCase g_Cases[] =
{
	// Levels run as 99, 97, 90 whatever the order given.
	{ "three_levels_and_clumps", LamellArgs({ "--ids", "97,90,99", "--hireout", "h.txt",
	  "--seeds", "sd", "--maxclump", "3", "--clumpout", "c.txt", "--clumpfasta", "cf." }),
	  0, "", "", With(CLUMP_FILES, { { "h.txt", "@lamell/levels.txt" },
	  { "sd.99", "@lamell/seeds.99" }, { "sd.97", "@lamell/seeds.97" },
	  { "sd.90", "@lamell/seeds.90" } }) },
	// 97.5 % names its seeds ".98" (the percent rounded as printed); over nest.fa it
	// keeps the seeds that the 97 % level above keeps: s1 (98 %) and s3 join s0, s5
	// (98.9 %) joins s4, s2 (95 %) stays.
	{ "half_percent_seeds", LamellArgs({ "--ids", "97.5", "--seeds", "sd" }), 0, "", "",
	  { { "sd.98", "@lamell/seeds.97" }, { "sd.97", ABSENT } } },
	// The level file alone gives the same clumps.
	{ "clump_of_level_file_matches", { "--quiet", "--clump", "{DATA}/lamell/levels.txt",
	  "--input", NEST, "--clump2fasta", "x", "--maxclump", "3", "--clumpout", "c.txt",
	  "--clumpfasta", "cf." }, 0, "", "", CLUMP_FILES },
	{ "unsorted_with_usersort", UnsortedArgs({ "--ids", "90", "--usersort" }), 0, "", "",
	  { { "h.txt", "1\n2\n0\t40\tb\n1\t44\ta\nLEVEL\t0\t2\t90.0\n0\t0\t*\n0\t1\t0\n" } },
	  { { "u.fa", UNSORTED_FA } } },

	// Refusals, each before any output is made.
	{ "unsorted", UnsortedArgs({ "--ids", "90" }), 1, "",
	  "!die:Input not sorted by length, use --usersort if pre-sorted some other way",
	  { { "h.txt", ABSENT } }, { { "u.fa", UNSORTED_FA } } },
	{ "ids_trailing_text", UnsortedArgs({ "--ids", "97x" }), 1, "",
	  "!die:Invalid --ids, pctid='97x', must be in range 10..100", { { "h.txt", ABSENT } } },
	{ "ids_100", UnsortedArgs({ "--ids", "90,100" }), 1, "",
	  "!die:Invalid --ids, pctid='100', must be in range 10..100", { { "h.txt", ABSENT } } },
	{ "ids_below_10", UnsortedArgs({ "--ids", "9.5" }), 1, "",
	  "!die:Invalid --ids, pctid='9.5', must be in range 10..100", { { "h.txt", ABSENT } } },
	{ "ids_empty_value", UnsortedArgs({ "--ids", "90,,80" }), 1, "",
	  "!die:Invalid --ids, pctid='', must be in range 10..100", { { "h.txt", ABSENT } } },
	{ "ids_not_finite", UnsortedArgs({ "--ids", "nan" }), 1, "",
	  "!die:Invalid --ids, pctid='nan', must be in range 10..100", { { "h.txt", ABSENT } } },
	{ "ids_repeated", UnsortedArgs({ "--ids", "97,90,97.0" }), 1, "",
	  "!die:Invalid --ids, pctid='97.0' given twice", { { "h.txt", ABSENT } } },
	{ "ids_missing", UnsortedArgs({ "--ids", "" }), 1, "", "!die:Missing ids",
	  { { "h.txt", ABSENT } } },
	{ "rev_refused", UnsortedArgs({ "--rev" }), 1, "", "!die:--rev not supported for --lamell",
	  { { "h.txt", ABSENT } } },
	{ "maxclump_0", UnsortedArgs({ "--maxclump", "0" }), 1, "",
	  "!die:--maxclump must be at least 1", { { "h.txt", ABSENT } } },
	// The options are refused before the input is read: u.fa does not exist here.
	{ "ids_checked_before_input", UnsortedArgs({ "--ids", "97,97" }), 1, "",
	  "!die:Invalid --ids, pctid='97' given twice", { { "h.txt", ABSENT } } },
};

class LamellCmdTest : public CmdTest {};

TEST_P(LamellCmdTest, Run)
{
	RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lamell, LamellCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

class LamellRuns : public CmdTest {};

// An input the length filters empty ends with its own message, not a crash.
TEST_F(LamellRuns, FilteredInputIsRefused)
{
	WriteFile(m_Dir + "/u.fa", UNSORTED_FA);
	RunResult r = Run(UnsortedArgs({ "--minlen", "1000" }));
	EXPECT_EQ(r.Status, 1);
	EXPECT_NE(r.Err.find("---Fatal error---\nNo sequences in u.fa\n"), std::string::npos) << r.Err;
}

// Each output on a full disk ends the run with the close failure.
TEST_F(LamellRuns, FullDiskFails)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	for (const char *Opt : { "--hireout", "--clumpout" })
	{
		RunResult r = Run(LamellArgs({ "--ids", "97", Opt, "/dev/full" }));
		EXPECT_EQ(r.Status, 1) << Opt;
		EXPECT_NE(r.Err.find("---Fatal error---\nfclose("), std::string::npos) << r.Err;
	}
	ASSERT_EQ(system(("ln -s /dev/full " + m_Dir + "/s.97").c_str()), 0);
	RunResult r = Run(LamellArgs({ "--ids", "97", "--seeds", m_Dir + "/s" }));
	EXPECT_EQ(r.Status, 1);
	EXPECT_NE(r.Err.find("---Fatal error---\nfclose("), std::string::npos) << r.Err;
}

// The log holds one row per level, highest identity first, with its seed count (the
// levels of nest.fa worked in the fixtures' README).
TEST_F(LamellRuns, LogLevelTable)
{
	RunResult r = Run(LamellArgs({ "--ids", "97,90,99", "--log", "l.txt" }));
	ASSERT_EQ(r.Status, 0) << r.Err;
	const std::string Table =
	  "\nLevel    PctId    Seeds\n"
	  "-----  -------  -------\n"
	  "    1    99.0%        5\n"
	  "    2    97.0%        3\n"
	  "    3    90.0%        2\n";
	const std::string Log = ReadFile(m_Dir + "/l.txt");
	EXPECT_NE(Log.find(Table), std::string::npos) << Log;
}

// The same input gives byte-identical outputs.
TEST_F(LamellRuns, RepeatableOutputs)
{
	for (const char *p : { "a", "b" })
	{
		const std::string P = p;
		RunResult r = Run(LamellArgs({ "--ids", "99,95", "--hireout", P + ".txt",
		  "--maxclump", "2", "--clumpfasta", P + "." }));
		ASSERT_EQ(r.Status, 0) << r.Err;
	}
	for (const char *Name : { "txt", "master", "clump.0", "clump.1", "clump.2" })
		EXPECT_EQ(ReadFile(m_Dir + "/a." + Name), ReadFile(m_Dir + "/b." + Name)) << Name;
}

} // namespace
