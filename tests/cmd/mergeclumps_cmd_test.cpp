// --mergeclumps as a command: hand-made clump alignments merged through their masters,
// and every refusal (fixtures in tests/data/mergeclumps, see its README). Small damaged
// alignments are written into the run's directory under the prefix "p.".

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

class MergeClumpsCmdTest : public cmdtest::CmdTest {};

TEST_P(MergeClumpsCmdTest, Run)
{
	RunCase(GetParam());
}

// Two clumps of one master alignment that is fine; rows differ per case.
const char *const GOOD_MASTER = ">M0|a\nAC-GT\n>M1|b\nACTGT\n";
const char *const GOOD_CLUMP0 = ">a\nACGT\n>a2\nAGGT\n";
const char *const GOOD_CLUMP1 = ">b\nACTGT\n";

// A master label of a control sequence and 100 letters, and the message that shows it
// cut and escaped: 60 bytes as shown, the escape's 7 and 53 letters.
const std::string LONG_MASTER = ">\x1b[2J" + std::string(100, 'q') + "\nACGT\n";
const std::string DIE_LONG_MASTER = "!die:Expected master label, got '\\x1b[2J" + std::string(53, 'q') + "...'";

const CmdCase g_MergeClumpsCases[] =
{
	{ "one_clump_unchanged", { "--quiet", "--mergeclumps", "{DATA}/mergeclumps/one.", "--output", "out.fa",
	  "--minlen", "1" }, 0, "", "", { { "out.fa", "@mergeclumps/one.clump.0" } } },
	{ "inserts_share_a_slot", { "--quiet", "--mergeclumps", "{DATA}/mergeclumps/ins.", "--output", "out.fa",
	  "--minlen", "1" }, 0, "", "", { { "out.fa", "@mergeclumps/ins_merged.fa" } } },
	{ "duplicate_label_picks_master_letters", { "--quiet", "--mergeclumps", "{DATA}/mergeclumps/dup.",
	  "--output", "out.fa", "--minlen", "1" }, 0, "", "", { { "out.fa", "@mergeclumps/dup_merged.fa" } } },
	{ "good_inline", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 0, "", "",
	  { { "out.fa", ">a\nAC-GT\n>a2\nAG-GT\n>b\nACTGT\n" } },
	  { { "p.master", GOOD_MASTER }, { "p.clump.0", GOOD_CLUMP0 }, { "p.clump.1", GOOD_CLUMP1 } } },

	// Refusals, in the order the command checks them.
	{ "needs_output", { "--quiet", "--mergeclumps", "{DATA}/mergeclumps/one.", "--minlen", "1" }, 1, "",
	  "!die:Missing --output" },
	{ "no_master_file", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Cannot open p.master, errno=2 No such file or directory", { { "out.fa", "" } } },
	{ "master_rows_differ", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:master not aligned", {}, { { "p.master", ">M0|a\nACGT\n>M1|b\nACG\n" } } },
	{ "master_empty", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:master not aligned", {}, { { "p.master", "" } } },
	{ "label_without_bar", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Expected master label, got 'M3'", {}, { { "p.master", ">M3\nACGT\n" } } },
	{ "label_not_a_number", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Expected master label, got 'Mx|a'", {}, { { "p.master", ">M0|a\nACGT\n>Mx|a\nACGT\n" } } },
	{ "label_number_then_text", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Expected master label, got 'M1x|a'", {}, { { "p.master", ">M1x|a\nACGT\n" } } },
	{ "label_no_digits", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Expected master label, got 'M|a'", {}, { { "p.master", ">M|a\nACGT\n" } } },
	{ "label_not_m", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Expected master label, got 'm0|a'", {}, { { "p.master", ">m0|a\nACGT\n" } } },
	{ "label_escaped", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  DIE_LONG_MASTER.c_str(), {}, { { "p.master", LONG_MASTER } } },
	{ "clump_number_too_big", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Clump number too big in master label 'M4294967296|a'", {},
	  { { "p.master", ">M4294967296|a\nACGT\n" } } },
	{ "clump_number_past_count", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Clump 7, 2 clumps in master label 'M7|a'", {}, { { "p.master", ">M0|a\nACGT\n>M7|a\nACGT\n" } } },
	{ "clump_number_max", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Clump 4294967295, 1 clumps in master label 'M4294967295|a'", {},
	  { { "p.master", ">M4294967295|a\nACGT\n" } } },
	{ "duplicate_master", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Duplicate master clump label M1", {}, { { "p.master", ">M1|a\nACGT\n>M1|b\nACGT\n" } } },
	{ "no_clump_file", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Cannot open p.clump.1, errno=2 No such file or directory", {},
	  { { "p.master", GOOD_MASTER }, { "p.clump.0", GOOD_CLUMP0 } } },
	{ "clump_not_aligned", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Not aligned: p.clump.1", {},
	  { { "p.master", GOOD_MASTER }, { "p.clump.0", GOOD_CLUMP0 }, { "p.clump.1", ">b\nACTGT\n>c\nACT\n" } } },
	{ "clump_empty", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Not aligned: p.clump.0", {},
	  { { "p.master", GOOD_MASTER }, { "p.clump.0", "" }, { "p.clump.1", GOOD_CLUMP1 } } },
	// Found before the next clump file is read: clump 1's file is missing here.
	{ "master_row_missing", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:SeqDB::GetIndex(a), not found", {},
	  { { "p.master", GOOD_MASTER }, { "p.clump.0", ">a2\nAGGT\n" } } },
	{ "master_row_other_letters", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" }, 1, "",
	  "!die:Clump 1: row 'b' of p.clump.1 does not hold its master's letters", {},
	  { { "p.master", GOOD_MASTER }, { "p.clump.0", GOOD_CLUMP0 }, { "p.clump.1", ">b\nACTG-\n>b\nACTGA\n" } } },
	// The label after the first '|' is kept whole, '|' and blanks included.
	{ "label_with_bars_and_blanks", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" },
	  0, "", "", { { "out.fa", ">tr|P12345|NAME desc\nAC\n>|\nA-\n" } },
	  { { "p.master", ">M0|tr|P12345|NAME desc\nAC\n" }, { "p.clump.0", ">tr|P12345|NAME desc\nAC\n>|\nA-\n" } } },
	// An empty master label is a label like any other.
	{ "empty_master_label", { "--quiet", "--mergeclumps", "p.", "--output", "out.fa", "--minlen", "1" },
	  0, "", "", { { "out.fa", ">\nAC\n>x\nA-\n" } },
	  { { "p.master", ">M0|\nAC\n" }, { "p.clump.0", ">\nAC\n>x\nA-\n" } } },
};

INSTANTIATE_TEST_SUITE_P(MergeClumps, MergeClumpsCmdTest, ::testing::ValuesIn(g_MergeClumpsCases), CaseName);

class MergeClumpsRuns : public MergeClumpsCmdTest {};

// A write that fails (a full disk) ends the run with status 1 when the output closes.
TEST_F(MergeClumpsRuns, FullDiskFails)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	RunResult r = Run({ "--quiet", "--mergeclumps", "{DATA}/mergeclumps/ins.", "--output", "/dev/full",
	  "--minlen", "1" });
	EXPECT_EQ(r.Status, 1) << r.Err;
	EXPECT_NE(r.Err.find("---Fatal error---\nfclose(0x"), std::string::npos) << r.Err;
}

// Narrow alignments lose their rows to the default --minlen of 32, gaps counted, and
// a master file left without rows is refused.
TEST_F(MergeClumpsRuns, DefaultMinLenEmptiesNarrowMaster)
{
	RunResult r = Run({ "--quiet", "--mergeclumps", "{DATA}/mergeclumps/ins.", "--output", "out.fa" });
	EXPECT_EQ(r.Status, 1) << r.Err;
	EXPECT_NE(r.Err.find("WARNING: 2 short sequences (--minlen 32, shortest 6)"), std::string::npos) << r.Err;
	EXPECT_NE(r.Err.find("---Fatal error---\nmaster not aligned\n"), std::string::npos) << r.Err;
}

// Two runs write the same bytes.
TEST_F(MergeClumpsRuns, Repeatable)
{
	std::string First;
	for (int Pass = 0; Pass < 2; ++Pass)
	{
		RunResult r = Run({ "--quiet", "--mergeclumps", "{DATA}/mergeclumps/ins.", "--output", "out.fa",
		  "--minlen", "1" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		const std::string Out = ReadFile(m_Dir + "/out.fa");
		if (Pass == 0)
			First = Out;
		else
			EXPECT_EQ(Out, First);
	}
}

} // namespace
