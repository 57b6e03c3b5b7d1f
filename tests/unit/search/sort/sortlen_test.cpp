// Sorting FASTA files: by length (--sort and the per-split sort of the merge sort) and
// by abundance (--sortsize): the orders, equal keys in input order, the length summary
// line, --minsize, letters rewrapped at 80, empty inputs, the missing-option messages,
// and the order of the in-memory split sort over lengths that need several radix passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/sort/sortlen.h"
#include "seq/fastaparse.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const std::string DataDir = std::string(TEST_DATA_DIR) + "/sort/";

// The options the sort commands read, restored after a test; length filters off.
struct SortOpts
{
	std::string Sort = opt_sort;
	std::string SortSizeOpt = opt_sortsize;
	std::string Output = opt_output;
	unsigned MinSize = opt_minsize;
	unsigned MinLen = opt_minlen;
	unsigned MaxLen = opt_maxlen;

	SortOpts() { opt_minlen = 1; opt_maxlen = 0; }
	~SortOpts()
	{
		opt_sort = Sort;
		opt_sortsize = SortSizeOpt;
		opt_output = Output;
		opt_minsize = MinSize;
		opt_minlen = MinLen;
		opt_maxlen = MaxLen;
	}
};

// FASTA of one record per length, labelled by position, letters on one line.
std::string FastaOfLengths(const std::vector<unsigned> &Lengths)
{
	std::string s;
	for (size_t i = 0; i < Lengths.size(); ++i)
		s += ">s" + std::to_string(i) + "\n" + std::string(Lengths[i], "ACGT"[i % 4]) + "\n";
	return s;
}

// The labels of a FASTA text, in order.
std::vector<std::string> Labels(const std::string &Fasta)
{
	std::vector<std::string> v;
	for (const std::string &Line : vxtest::SplitLines(Fasta))
		if (!Line.empty() && Line[0] == '>')
			v.push_back(Line.substr(1));
	return v;
}

// Runs --sort on Input and returns the output and the log.
std::pair<std::string, std::string> RunSortLen(const std::string &Input)
{
	const std::string In = ScratchPath("sortlen_in.fa");
	const std::string Out = ScratchPath("sortlen_out.fa");
	WriteFileText(In, Input);
	opt_sort = In;
	opt_output = Out;
	vxtest::LogCapture Log("sortlen.log");
	SortLen();
	return { ReadFileText(Out), Log.Finish() };
}

TEST(SortLen, LongestFirstTiesInInputOrder)
{
	SortOpts Opts;
	opt_sort = DataDir + "input.fa";
	opt_output = ScratchPath("by_length.fa");
	vxtest::LogCapture Log("by_length.log");
	SortLen();
	EXPECT_EQ(ReadFileText(opt_output), ReadFileText(DataDir + "by_length.fa"));
	const std::string LogText = Log.Finish();
	EXPECT_NE(LogText.find("Length min 10, median 30, max 90\n"), std::string::npos) << LogText;
}

TEST(SortLen, SummaryLine)
{
	struct Case
	{
		std::vector<unsigned> Lengths;
		std::vector<std::string> Order;
		const char *Summary;
	};
	const Case Cases[] =
	{
		{ { 100, 300, 200 }, { "s1", "s2", "s0" }, "Length min 100, median 200, max 300\n" },
		// The median is position N/2 of the longest-first order.
		{ { 40, 30, 20, 10 }, { "s0", "s1", "s2", "s3" }, "Length min 10, median 20, max 40\n" },
		{ { 7 }, { "s0" }, "Length min 7, median 7, max 7\n" },
		{ { 5, 9, 5, 9, 5 }, { "s1", "s3", "s0", "s2", "s4" }, "Length min 5, median 5, max 9\n" },
	};
	for (const Case &c : Cases)
	{
		SortOpts Opts;
		const auto r = RunSortLen(FastaOfLengths(c.Lengths));
		EXPECT_EQ(Labels(r.first), c.Order);
		EXPECT_EQ(vxtest::CountOccurrences(r.second, "Length min"), 1u);
		EXPECT_NE(r.second.find(c.Summary), std::string::npos) << r.second;
	}
}

// An input without sequences: an empty output and no length line.
TEST(SortLen, EmptyInput)
{
	SortOpts Opts;
	const auto r = RunSortLen("");
	EXPECT_EQ(r.first, "");
	EXPECT_EQ(r.second.find("Length"), std::string::npos);
}

// Letters come out 80 a line whatever the input's line length.
TEST(SortLen, Rewraps)
{
	SortOpts Opts;
	const std::string Letters = std::string(100, 'A') + std::string(70, 'C');
	std::string In = ">x\n";
	for (size_t i = 0; i < Letters.size(); i += 17)
		In += Letters.substr(i, 17) + "\n";
	const auto r = RunSortLen(In);
	EXPECT_EQ(r.first, ">x\n" + Letters.substr(0, 80) + "\n" + Letters.substr(80, 80) + "\n" +
	  Letters.substr(160) + "\n");
}

TEST(SortLen, LengthFiltersApply)
{
	SortOpts Opts;
	opt_minlen = 20;
	opt_maxlen = 35;
	const auto r = RunSortLen(FastaOfLengths({ 10, 30, 40, 20 }));
	EXPECT_EQ(Labels(r.first), std::vector<std::string>({ "s1", "s3" }));
}

TEST(SortLenFile, SortsOneFileIntoAnother)
{
	SortOpts Opts;
	const std::string Out = ScratchPath("sortlenfile.fa");
	SortLenFile(DataDir + "input.fa", Out);
	EXPECT_EQ(ReadFileText(Out), ReadFileText(DataDir + "by_length.fa"));

	const std::string Empty = ScratchPath("sortlenfile_empty.fa");
	WriteFileText(Empty, "");
	SortLenFile(Empty, Out);
	EXPECT_EQ(ReadFileText(Out), "");
}

// The order is the decreasing order with equal keys by index: the same as picking,
// for each key from the largest down, its indexes in increasing order.
TEST(SortLen, DecreasingOrderMatchesPlainOrder)
{
	std::mt19937 Rng(7);
	for (unsigned Trial = 0; Trial < 200; ++Trial)
	{
		const unsigned N = Rng() % 300;
		const unsigned Range = 1 + Rng() % (Trial % 2 == 0 ? 5 : 100000);
		std::vector<unsigned> Keys(N);
		for (unsigned &k : Keys)
			k = (Trial % 7 == 0) ? UINT_MAX - Rng() % Range : Rng() % Range;
		std::vector<unsigned> Order;
		GetDecreasingOrder(Keys, Order);

		std::vector<unsigned> Distinct(Keys);
		std::sort(Distinct.begin(), Distinct.end());
		Distinct.erase(std::unique(Distinct.begin(), Distinct.end()), Distinct.end());
		std::vector<unsigned> Plain;
		for (auto k = Distinct.rbegin(); k != Distinct.rend(); ++k)
			for (unsigned i = 0; i < N; ++i)
				if (Keys[i] == *k)
					Plain.push_back(i);
		ASSERT_EQ(Order, Plain) << "trial " << Trial;
	}
}

// Runs --sortsize on a data file; the output text.
std::string RunSortSize(const std::string &In, unsigned MinSize)
{
	opt_sortsize = In;
	opt_output = ScratchPath("sortsize_out.fa");
	opt_minsize = MinSize;
	SortSize();
	return ReadFileText(opt_output);
}

TEST(SortSize, LargestFirstTiesInInputOrder)
{
	SortOpts Opts;
	EXPECT_EQ(RunSortSize(DataDir + "input.fa", 0), ReadFileText(DataDir + "by_size.fa"));
	EXPECT_EQ(RunSortSize(DataDir + "input.fa", 10), ReadFileText(DataDir + "by_size_min10.fa"));
}

TEST(SortSize, ThreeSizes)
{
	SortOpts Opts;
	const std::string In = ScratchPath("sizes.fa");
	WriteFileText(In, ">x;size=5\nACGT\n>y;size=50\nACGT\n>z;size=12\nACGT\n");
	EXPECT_EQ(Labels(RunSortSize(In, 0)),
	  std::vector<std::string>({ "y;size=50", "z;size=12", "x;size=5" }));
	EXPECT_EQ(Labels(RunSortSize(In, 10)), std::vector<std::string>({ "y;size=50", "z;size=12" }));
}

TEST(SortSize, EmptyOutputs)
{
	SortOpts Opts;
	const std::string Empty = ScratchPath("sortsize_empty.fa");
	WriteFileText(Empty, "");
	EXPECT_EQ(RunSortSize(Empty, 0), "");
	// --minsize drops every sequence.
	EXPECT_EQ(RunSortSize(DataDir + "input.fa", 51), "");
}

class SortDeathTest : public testing::Test
{
};

TEST_F(SortDeathTest, MissingOptions)
{
	SortOpts Opts;
	opt_sort = "";
	opt_output = "out.fa";
	EXPECT_EXIT(SortLen(), ExitedWithCode(1), FatalMessage("Missing --sort"));
	opt_sort = DataDir + "input.fa";
	opt_output = "";
	EXPECT_EXIT(SortLen(), ExitedWithCode(1), FatalMessage("Missing --output"));
	opt_sortsize = DataDir + "input.fa";
	EXPECT_EXIT(SortSize(), ExitedWithCode(1), FatalMessage("Missing filename"));
	opt_sortsize = "";
	opt_output = "out.fa";
	EXPECT_EXIT(SortSize(), ExitedWithCode(1), FatalMessage("Missing filename"));
}

TEST_F(SortDeathTest, SizeMissingFromLabel)
{
	SortOpts Opts;
	EXPECT_EXIT(RunSortSize(DataDir + "no_size.fa", 0), ExitedWithCode(1),
	  FatalMessage("Cluster size not found in label >b"));
}

// The progress line counts the sequences kept.
TEST_F(SortDeathTest, SortingLineCountsKeptSequences)
{
	SortOpts Opts;
	const bool Quiet = opt_quiet;
	opt_quiet = false;
	EXPECT_EXIT({ RunSortSize(DataDir + "input.fa", 10); exit(0); }, ExitedWithCode(0),
	  HasSubstr("Sorting 3 sequences\n"));
	opt_quiet = Quiet;
}

// SortLenBuffer on lengths whose range needs one or two passes of its radix
// sort (ranges below and above 2^16, the smallest length not 0), with many ties: the
// order is that of a stable sort by decreasing length, and each record's label line
// and letters stand at its offset.
TEST(SortLenBuffer, StableLongestFirstOverWideRanges)
{
	SortOpts Opts;
	opt_minlen = 0;
	std::mt19937 Rng(29);
	const std::vector<std::vector<unsigned>> Pools =
	{
		{ 5, 9, 9, 300 },
		{ 0, 1, 65535, 65536, 65537, 70000 },
		{ 3, 131075, 65538, 2 },
	};
	for (const std::vector<unsigned> &Pool : Pools)
	{
		std::vector<unsigned> Lengths;
		for (unsigned i = 0; i < 40; ++i)
			Lengths.push_back(Pool[Rng() % Pool.size()]);
		std::string Text = FastaOfLengths(Lengths);
		std::vector<unsigned char> Buf(Text.begin(), Text.end());
		Buf.push_back(0);
		std::vector<LenRecord> Order;
		FastaLengthFilter Filter;
		SortLenBuffer(Buf.data(), unsigned(Text.size()), "buffer", 0, Filter, Order);

		std::vector<unsigned> Want(Lengths.size());
		for (unsigned i = 0; i < Want.size(); ++i)
			Want[i] = i;
		std::stable_sort(Want.begin(), Want.end(),
		  [&Lengths](unsigned a, unsigned b) { return Lengths[a] > Lengths[b]; });
		ASSERT_EQ(Order.size(), Want.size());
		for (size_t k = 0; k < Order.size(); ++k)
		{
			const unsigned i = Want[k];
			EXPECT_EQ(Order[k].L, Lengths[i]) << k;
			const std::string Head = ">s" + std::to_string(i) + "\n";
			const std::string At((const char *) Buf.data() + Order[k].Offset,
			  Head.size() + Lengths[i]);
			EXPECT_EQ(At, Head + std::string(Lengths[i], "ACGT"[i % 4])) << k;
		}
	}
}

} // namespace
