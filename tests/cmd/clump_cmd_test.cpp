// Command-level tests of --clump: the clump file and FASTA files of a hand-made level
// file at several --maxclump values, the refusals in their order (each before any
// output), a level file or --input that does not fit, and a failing write.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

// levels.txt lists the six records of seqs.fa, and --input must give those records again, with the
// same labels and lengths, in the same order.
const std::string LEVELS = "{DATA}/clump/levels.txt";
const std::string SEQS = "{DATA}/clump/seqs.fa";

// The expected --clumpout at --maxclump 2. After 'Master N' come N lines of M<i>, length and
// label, then each clump as 'Clump i size' followed by its members; the sizes 2, 1, 2 and 1 add up
// to six records. Clump 2's master is s3 (11 letters), not s2 (10 letters), which is listed first.
const char *const CLUMPS2 =
  "Clumps\nMaster 4\n"
  "M0\t12\ts0 first\nM1\t10\ts5\nM2\t11\ts3\nM3\t11\ts4\n"
  "Clump 0 2\n0\t12\ts0 first\n0\t12\ttr|P1|NAME desc\n"
  "Clump 1 1\n1\t10\ts5\n"
  "Clump 2 2\n2\t10\ts2\n2\t11\ts3\n"
  "Clump 3 1\n3\t11\ts4\n";

// At --maxclump 1 each record is its own clump, giving six masters and six clumps of size 1.
const char *const CLUMPS1 =
  "Clumps\nMaster 6\n"
  "M0\t12\ts0 first\nM1\t12\ttr|P1|NAME desc\nM2\t10\ts5\nM3\t10\ts2\nM4\t11\ts3\nM5\t11\ts4\n"
  "Clump 0 1\n0\t12\ts0 first\nClump 1 1\n1\t12\ttr|P1|NAME desc\nClump 2 1\n2\t10\ts5\n"
  "Clump 3 1\n3\t10\ts2\nClump 4 1\n4\t11\ts3\nClump 5 1\n5\t11\ts4\n";

// With no --maxclump, all six records fall in one clump, whose master is s0.
const char *const CLUMPS_ALL =
  "Clumps\nMaster 1\nM0\t12\ts0 first\nClump 0 6\n"
  "0\t12\ts0 first\n0\t12\ttr|P1|NAME desc\n0\t10\ts5\n0\t10\ts2\n0\t11\ts3\n0\t11\ts4\n";

// Level 0 lists member 0 twice and never 1.
const char *const LEVELS_002 =
  "1\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t0\t2\n0\t2\t*\n";
// Three 4-letter records whose labels and lengths match the members a, b and c of LEVELS_002, so
// only the level itself is at fault.
const char *const ABC_FA = ">a\nACGT\n>b\nACGA\n>c\nACGG\n";

// --minlen 1 keeps the records of 10 to 12 letters that the default --minlen 32 drops, as
// input_filtered_away shows. --clump2fasta is always given 'x'.
std::vector<std::string> ClumpArgs(const std::vector<std::string> &More)
{
	std::vector<std::string> Args = { "--quiet", "--minlen", "1", "--clump", LEVELS, "--input", SEQS,
	  "--clump2fasta", "x" };
	Args.insert(Args.end(), More.begin(), More.end());
	return Args;
}

// An output marked ABSENT in a refused case shows that the refusal comes before any file is
// written.
const CmdCase g_Cases[] =
{
	{ "maxclump3_both_outputs", ClumpArgs({ "--maxclump", "3", "--clumpout", "c.txt", "--clumpfasta", "cf." }),
	  0, "", "", { { "c.txt", "@clump/clumps3.txt" }, { "cf.master", "@clump/cf3.master" },
	  { "cf.clump.0", "@clump/cf3.clump.0" }, { "cf.clump.1", "@clump/cf3.clump.1" },
	  { "cf.clump.2", ABSENT } } },
	{ "maxclump2_cuts_level0", ClumpArgs({ "--maxclump", "2", "--clumpout", "c.txt" }), 0, "", "",
	  { { "c.txt", CLUMPS2 }, { "master", ABSENT } } },
	{ "maxclump1_singletons", ClumpArgs({ "--maxclump", "1", "--clumpout", "c.txt" }), 0, "", "",
	  { { "c.txt", CLUMPS1 } } },
	{ "default_one_clump", ClumpArgs({ "--clumpout", "c.txt" }), 0, "", "", { { "c.txt", CLUMPS_ALL } } },

	// The option checks, in their order, before anything is read.
	{ "needs_clump2fasta", { "--quiet", "--clump", "nofile", "--clumpout", "c.txt" }, 1, "",
	  "!die:Missing --clump2fasta", { { "c.txt", ABSENT } } },
	{ "needs_an_output", { "--quiet", "--clump", "nofile", "--clump2fasta", "x", "--input", "nofile" }, 1, "",
	  "!die:Must specify --clumpout and/or --clumpfasta" },
	{ "needs_input", { "--quiet", "--clump", "nofile", "--clump2fasta", "x", "--clumpout", "c.txt" }, 1, "",
	  "!die:Missing --input", { { "c.txt", ABSENT } } },
	{ "maxclump_zero", { "--quiet", "--clump", "nofile", "--clump2fasta", "x", "--clumpout", "c.txt",
	  "--input", "nofile", "--maxclump", "0" }, 1, "", "!die:--maxclump must be at least 1",
	  { { "c.txt", ABSENT } } },

	// --input must be the set that was clustered, in order.
	{ "input_filtered_away", { "--quiet", "--clump", LEVELS, "--input", SEQS, "--clump2fasta", "x",
	  "--clumpout", "c.txt" }, 1, "",
	  "\nWARNING: 6 short sequences (--minlen 32, shortest 10) discarded from {DATA}/clump/seqs.fa\n\n\n\n"
	  "{BIN} --quiet --clump {DATA}/clump/levels.txt --input {DATA}/clump/seqs.fa --clump2fasta x "
	  "--clumpout c.txt\n\n---Fatal error---\n"
	  "--input {DATA}/clump/seqs.fa does not match level file {DATA}/clump/levels.txt at sequence 0\n",
	  { { "c.txt", ABSENT } } },
	{ "input_other_label", ClumpArgs({ "--input", "in.fa", "--clumpout", "c.txt" }), 1, "",
	  "!die:--input in.fa does not match level file {DATA}/clump/levels.txt at sequence 4",
	  { { "c.txt", ABSENT } },
	  { { "in.fa", ">s0 first\nACGTACGTACGT\n>tr|P1|NAME desc\nACGTACGTACGA\n>s2\nGGGGCCCCAA\n"
	    ">s3\nGGGGCCCCAAT\n>s4x\nTTTTGGGGCCC\n>s5\nACGTACGTAC\n" } } },
	{ "input_other_length", ClumpArgs({ "--input", "in.fa", "--clumpout", "c.txt" }), 1, "",
	  "!die:--input in.fa does not match level file {DATA}/clump/levels.txt at sequence 1",
	  { { "c.txt", ABSENT } },
	  { { "in.fa", ">s0 first\nACGTACGTACGT\n>tr|P1|NAME desc\nACGTACGTACG\n>s2\nGGGGCCCCAA\n"
	    ">s3\nGGGGCCCCAAT\n>s4\nTTTTGGGGCCC\n>s5\nACGTACGTAC\n" } } },
	{ "input_one_short", ClumpArgs({ "--input", "in.fa", "--clumpout", "c.txt" }), 1, "",
	  "!die:--input in.fa does not match level file {DATA}/clump/levels.txt at sequence 5",
	  { { "c.txt", ABSENT } },
	  { { "in.fa", ">s0 first\nACGTACGTACGT\n>tr|P1|NAME desc\nACGTACGTACGA\n>s2\nGGGGCCCCAA\n"
	    ">s3\nGGGGCCCCAAT\n>s4\nTTTTGGGGCCC\n" } } },

	// A level that would put sequence 0 in two clumps and lose 1 is refused.
	{ "level0_member_twice", { "--quiet", "--minlen", "1", "--clump", "bad.txt", "--input", "abc.fa",
	  "--clump2fasta", "x", "--clumpout", "c.txt" }, 1, "",
	  "!die:Level file bad.txt, level 0: member 0 appears twice", { { "c.txt", ABSENT } },
	  { { "bad.txt", LEVELS_002 }, { "abc.fa", ABC_FA } } },
	{ "level_file_missing", { "--quiet", "--clump", "none.txt", "--input", "abc.fa",
	  "--clump2fasta", "x", "--clumpout", "c.txt" }, 1, nullptr, nullptr, { { "c.txt", ABSENT } } },
};

class ClumpCmdTest : public CmdTest {};

TEST_P(ClumpCmdTest, Run)
{
	RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Clump, ClumpCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

class ClumpRuns : public CmdTest {};

// Each output on a full disk ends the run with the close failure.
TEST_F(ClumpRuns, FullDiskFails)
{
	// /dev/full opens but fails every write for lack of space; without it the test is skipped.
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	// The failure shows up only when the file is closed, as the 'fclose(' in the fatal message
	// confirms.
	RunResult r = Run(ClumpArgs({ "--clumpout", "/dev/full" }));
	EXPECT_EQ(r.Status, 1) << r.Err;
	EXPECT_NE(r.Err.find("---Fatal error---\nfclose("), std::string::npos) << r.Err;

	// The FASTA prefix names a directory whose files are links to the full device.
	const std::string Dir = m_Dir + "/full/";
	// Only master is linked to the full device, so writing the master FASTA file fails.
	ASSERT_EQ(system(("mkdir " + Dir + " && ln -s /dev/full " + Dir + "master").c_str()), 0);
	r = Run(ClumpArgs({ "--clumpfasta", Dir }));
	EXPECT_EQ(r.Status, 1) << r.Err;
	EXPECT_NE(r.Err.find("---Fatal error---\nfclose("), std::string::npos) << r.Err;
	// master becomes an ordinary file again and clump.1 is linked instead. --maxclump 3 is needed
	// because the default makes one clump, so clump.1 would never be written.
	ASSERT_EQ(system(("rm " + Dir + "master && ln -s /dev/full " + Dir + "clump.1").c_str()), 0);
	r = Run(ClumpArgs({ "--clumpfasta", Dir, "--maxclump", "3" }));
	EXPECT_EQ(r.Status, 1) << r.Err;
	EXPECT_NE(r.Err.find("---Fatal error---\nfclose("), std::string::npos) << r.Err;
}

// The same inputs give byte-identical outputs.
TEST_F(ClumpRuns, RepeatableOutputs)
{
	// Two runs with different prefixes in the same directory, so both sets of files sit side by
	// side.
	RunResult r = Run(ClumpArgs({ "--maxclump", "2", "--clumpout", "a.txt", "--clumpfasta", "a." }));
	ASSERT_EQ(r.Status, 0) << r.Err;
	r = Run(ClumpArgs({ "--maxclump", "2", "--clumpout", "b.txt", "--clumpfasta", "b." }));
	ASSERT_EQ(r.Status, 0) << r.Err;
	// At --maxclump 2 there are four clumps, clump.0 to clump.3, as CLUMPS2 shows; 'txt' selects
	// the --clumpout files.
	for (const char *Name : { "txt", "master", "clump.0", "clump.1", "clump.2", "clump.3" })
		EXPECT_EQ(ReadFile(m_Dir + "/a." + Name), ReadFile(m_Dir + "/b." + Name)) << Name;
}

} // namespace
