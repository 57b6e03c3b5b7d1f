// --mergesort run as a command: the output of a small file (tests/data/mergesort, see
// its README), the option and input refusals with their messages, temporary files of
// other runs left alone and none of its own left behind, and on a few megabytes cut
// into one-megabyte splits, the records and order of --sort.

#include "cmd_table.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <random>
#include <regex>

namespace
{

using namespace cmdtest;

class MergeSortCmdTest : public cmdtest::CmdTest {};

TEST_P(MergeSortCmdTest, Run)
{
	RunCase(GetParam());
}

#define CUTS "{DATA}/mergesort/cuts.fa"

// No split of the run is left: their names are split.TAG.N.tmp and
// split_sorted.TAG.N.tmp, TAG the run's own.
#define SPLITS_GONE { "split.*.tmp", ABSENT }, { "split_sorted.*.tmp", ABSENT }

const std::string g_CutsText = ReadFile(std::string(TEST_DATA_DIR) + "/mergesort/cuts.fa");

// One record of 1.1 MB, then a short one: the record alone is longer than --split 1.
const std::string g_LongFirst = ">long\n" + std::string(1100000, 'A') + "\n>b\nACGT\n";

// Short records around one of 1.1 MB, in one line each, and the same sorted.
std::string ShortRecords(unsigned From, unsigned To)
{
	std::string s;
	for (unsigned i = From; i < To; ++i)
		s += ">s" + std::to_string(i) + "\nACGT\n";
	return s;
}
const std::string g_LongMiddle = ShortRecords(0, 50000) + ">long\n" + std::string(1100000, 'C') + "\n" +
  ShortRecords(50000, 100000);
const std::string g_LongMiddleSorted = ">long\n" + std::string(1100000, 'C') + "\n" + ShortRecords(0, 100000);

// 150,000 records of two letters (a gap dropped from the first), 1.35 MB: two splits of
// --split 1.
std::string ManyShort()
{
	std::string s = ">s0\nA-C\n";
	for (unsigned i = 1; i < 150000; ++i)
		s += ">s" + std::to_string(i) + "\nAC\n";
	return s;
}
const std::string g_ManyShort = ManyShort();

const CmdCase g_MergeSortCases[] =
{
	// One split; letters of a record on one line; the temporary files are gone.
	{ "one_split", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--minlen", "0" }, 0, "", "",
	  { { "out.fa", "@mergesort/cuts_minlen0.fa" }, SPLITS_GONE } },
	{ "length_filters", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--minlen", "1", "--maxlen", "9" }, 0, "", nullptr,
	  { { "out.fa", "@mergesort/cuts_maxlen9.fa" }, SPLITS_GONE } },
	{ "empty_input", { "--quiet", "--mergesort", "empty.fa", "--output", "out.fa" }, 0, "", "",
	  { { "out.fa", "" } }, { { "empty.fa", "" } } },
	{ "split_large_warns", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--minlen", "0", "--split", "2500" }, 0, "",
	  "\nWARNING: --split 2500 (2.5Gb) is large, the buffer may not be available on some computers\n\n",
	  { { "out.fa", "@mergesort/cuts_minlen0.fa" } } },

	// Refused before anything is made.
	{ "needs_output", { "--quiet", "--mergesort", CUTS }, 1, "", "!die:Missing --output" },
	{ "split_below_one", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--split", "0.5" }, 1, "",
	  "!die:--split 0.5 is too small, the minimum is 1.0 (megabytes)", { { "out.fa", ABSENT } } },
	{ "split_zero", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--split", "0" }, 1, "",
	  "!die:--split 0 is too small, the minimum is 1.0 (megabytes)", { { "out.fa", ABSENT } } },
	{ "split_negative", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--split", "-2" }, 1, "",
	  "!die:--split -2 is too small, the minimum is 1.0 (megabytes)", { { "out.fa", ABSENT } } },
	{ "split_above_4000", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--split", "4000.5" }, 1, "",
	  "!die:--split 4000.5 (4.0Gb) is too big, the maximum is 4000 (megabytes)", { { "out.fa", ABSENT } } },
	{ "missing_input", { "--quiet", "--mergesort", "nosuch.fa", "--output", "out.fa" }, 1, "",
	  "!die:Cannot open nosuch.fa, errno=2 No such file or directory", { { "out.fa", ABSENT } } },
	{ "output_is_input", { "--quiet", "--mergesort", "in.fa", "--output", "./in.fa" }, 1, "",
	  "!die:--output and --mergesort name the same file ./in.fa: the output would overwrite the input",
	  { { "in.fa", "@mergesort/cuts.fa" } }, { { "in.fa", g_CutsText } } },

	// Temporary files carry the run's tag: files of the old fixed names (a killed run's,
	// a user's) are not this run's and are left as they were; after any fatal error
	// this run's own are gone.
	{ "killed_runs_split_untouched", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--minlen", "0" }, 0, "", "",
	  { { "split.0.tmp", "a user's file\n" }, { "split_sorted.0.tmp", "another run's\n" },
	  { "out.fa", "@mergesort/cuts_minlen0.fa" }, SPLITS_GONE },
	  { { "split.0.tmp", "a user's file\n" }, { "split_sorted.0.tmp", "another run's\n" } } },
	// The split's name holds the run's tag, so only the status and what is left are
	// fixed here; MergeSortTmpdir checks the message.
	{ "tmpdir_missing", { "--quiet", "--mergesort", CUTS, "--output", "out.fa", "--tmpdir", "nosuchdir" }, 1, "",
	  nullptr, { { "out.fa", ABSENT } } },
	// A record longer than --split is sorted as --sort sorts it: its split grows to
	// hold it.
	{ "first_record_longer_than_split", { "--quiet", "--mergesort", "long.fa", "--output", "out.fa", "--split", "1",
	  "--minlen", "1", "--maxlen", "0" }, 0, "", "",
	  { SPLITS_GONE, { "out.fa", g_LongFirst.c_str() } },
	  { { "long.fa", g_LongFirst } } },
	{ "middle_record_longer_than_split", { "--quiet", "--mergesort", "long.fa", "--output", "out.fa", "--split", "1",
	  "--minlen", "1", "--maxlen", "0" }, 0, "", "",
	  { SPLITS_GONE, { "out.fa", g_LongMiddleSorted.c_str() } },
	  { { "long.fa", g_LongMiddle } } },

	// Warnings about records name the input, not a temporary split, and the length
	// filters' counts are for the whole input, not one a split.
	{ "warnings_name_input", { "--quiet", "--mergesort", CUTS, "--output", "out.fa" }, 0, "",
	  "\nWARNING: 8 short sequences (--minlen 32, shortest 0) discarded from " CUTS "\n\n", { { "out.fa", "" } } },
	{ "warnings_count_all_splits", { "--quiet", "--mergesort", "many.fa", "--output", "out.fa", "--split", "1" }, 0, "",
	  "\nWARNING: Ignoring gaps in FASTA file 'many.fa'\n\n"
	  "\nWARNING: 150000 short sequences (--minlen 32, shortest 2) discarded from many.fa\n\n",
	  { { "out.fa", "" }, SPLITS_GONE }, { { "many.fa", g_ManyShort } } },
	{ "not_fasta", { "--quiet", "--mergesort", "bad.fa", "--output", "out.fa" }, 1, "", "!die:Input is not FASTA file",
	  { SPLITS_GONE, { "out.fa", ABSENT } },
	  { { "bad.fa", "\n>a\nACGT\n" } } },
};

INSTANTIATE_TEST_SUITE_P(MergeSort, MergeSortCmdTest, ::testing::ValuesIn(g_MergeSortCases), CaseName);

typedef std::vector<std::pair<std::string, std::string>> Records;

Records ParseFasta(const std::string &Text)
{
	Records v;
	size_t Pos = 0;
	while (Pos < Text.size())
	{
		size_t End = Text.find('\n', Pos);
		if (End == std::string::npos)
			End = Text.size();
		std::string Line = Text.substr(Pos, End - Pos);
		if (!Line.empty() && Line.back() == '\r')
			Line.pop_back();
		if (!Line.empty() && Line[0] == '>')
			v.push_back({ Line.substr(1), "" });
		else if (!v.empty())
			v.back().second += Line;
		Pos = End + 1;
	}
	return v;
}

std::vector<std::string> DirEntries(const std::string &Dir)
{
	std::vector<std::string> Names;
	DIR *d = opendir(Dir.c_str());
	if (d == nullptr)
		return Names;
	while (dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			Names.push_back(e->d_name);
	closedir(d);
	std::sort(Names.begin(), Names.end());
	return Names;
}

// About 3.5 MB: labels thick with '>' (so the last '>' of a split buffer is nearly
// always inside a label), lengths 0 to 2000 in steps of 50 so that equal lengths fall
// in different splits, letters in lines of random width.
std::string RandomFasta(unsigned Seed)
{
	std::mt19937 Rng(Seed);
	const char LabelChars[] = ">>>ab x";
	std::string s;
	for (unsigned i = 0; s.size() < 3500000; ++i)
	{
		s += ">r" + std::to_string(i) + " ";
		const unsigned LabelLength = 10 + Rng() % 40;
		for (unsigned j = 0; j < LabelLength; ++j)
			s += LabelChars[Rng() % (sizeof(LabelChars) - 1)];
		s += '\n';
		const unsigned L = 50*unsigned(Rng() % 41);
		const unsigned Width = 50 + Rng() % 100;
		for (unsigned Pos = 0; Pos < L; Pos += Width)
		{
			for (unsigned j = Pos; j < L && j < Pos + Width; ++j)
				s += "ACGT"[Rng() % 4];
			s += '\n';
		}
	}
	return s;
}

class MergeSortCmdRun : public cmdtest::CmdTest {};

TEST_F(MergeSortCmdRun, SplitOfOneMegabyteAgainstSort)
{
	const std::string Text = RandomFasta(7);
	WriteFile(m_Dir + "/in.fa", Text);

	// The first cut: a rule that took any '>' would cut inside a label here.
	const size_t LastGt = Text.rfind('>', 1000000 - 1);
	ASSERT_NE(LastGt, std::string::npos);
	ASSERT_NE(Text[LastGt - 1], '\n');

	const std::vector<std::string> Filters = { "--minlen", "0", "--maxlen", "0" };
	auto Run = [&](const std::vector<std::string> &Words)
	  {
		std::vector<std::string> Argv = { VEXOR_BIN, "--quiet" };
		Argv.insert(Argv.end(), Words.begin(), Words.end());
		Argv.insert(Argv.end(), Filters.begin(), Filters.end());
		RunResult r = RunVexor(Argv, m_Dir);
		EXPECT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(r.Err, "");
	  };
	Run({ "--mergesort", "in.fa", "--output", "merged.fa", "--split", "1" });
	Run({ "--sort", "in.fa", "--output", "sorted.fa" });
	Run({ "--mergesort", "in.fa", "--output", "merged2.fa", "--split", "1" });

	const Records Merged = ParseFasta(ReadFile(m_Dir + "/merged.fa"));
	const Records Sorted = ParseFasta(ReadFile(m_Dir + "/sorted.fa"));
	const Records Input = ParseFasta(Text);
	EXPECT_EQ(Merged.size(), Input.size());
	ASSERT_EQ(Merged.size(), Sorted.size());
	for (size_t i = 0; i < Merged.size(); ++i)
		ASSERT_TRUE(Merged[i] == Sorted[i]) << "record " << i << ": >" << Merged[i].first
		  << " against >" << Sorted[i].first;
	EXPECT_TRUE(ReadFile(m_Dir + "/merged.fa") == ReadFile(m_Dir + "/merged2.fa"));

	const std::vector<std::string> Want = { ".stderr", ".stdout", "in.fa", "merged.fa", "merged2.fa", "sorted.fa" };
	EXPECT_EQ(DirEntries(m_Dir), Want);
}

// A --tmpdir that is missing is refused before anything is read, naming the run's
// first split there (its name carries the run's tag).
TEST_F(MergeSortCmdRun, TmpdirMissing)
{
	for (const char *Input : { CUTS, "nosuch.fa" })
	{
		RunResult r = Run({ "--quiet", "--mergesort", Input, "--output", "out.fa", "--tmpdir", "nosuchdir" });
		EXPECT_EQ(r.Status, 1);
		const std::regex Want("\n---Fatal error---\nCannot create nosuchdir/split\\.[a-z0-9]{8}\\.0\\.tmp, "
		  "errno=2 No such file or directory\n$");
		EXPECT_TRUE(std::regex_search(r.Err, Want)) << r.Err;
		EXPECT_NE(access((m_Dir + "/out.fa").c_str(), F_OK), 0);
	}
}

} // namespace
