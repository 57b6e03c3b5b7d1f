// Star alignment of one cluster: layouts worked out by hand (insertions padded to the
// longest at each place, the seed last with its unconserved columns lower-cased), the
// limit on inserted columns, the refusals, and the cluster number of a label.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "runtime/myutils.h"
#include "search/clusterfiles/staralign.h"
#include "seq/seqdb.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::LogCapture;
using vxtest::ReadFileText;
using vxtest::ScratchPath;

namespace
{

typedef std::vector<std::pair<std::string, std::string>> Rows;

class StarAlignTest : public testing::Test
{
protected:
	SeqDB DB;

	void Load(bool Nucleo, const Rows &In)
	{
		DB.Init(Nucleo);
		DB.m_Name = "in.fa";
		for (const auto &r : In)
			DB.AddSeq(r.first.c_str(), (const byte *) r.second.data(), unsigned(r.second.size()));
	}

	// The text StarAlignCluster writes for sequences First..Last.
	std::string Align(unsigned ClusterNr, unsigned First, unsigned Last, const std::string &Name)
	{
		const std::string Path = ScratchPath(Name);
		FILE *f = CreateStdioFile(Path);
		StarAlignCluster(f, DB, ClusterNr, First, Last);
		CloseStdioFile(f);
		return ReadFileText(Path);
	}
};

std::string Fasta(const Rows &Out)
{
	std::string s;
	for (const auto &r : Out)
		s += ">" + r.first + "\n" + r.second + "\n";
	return s;
}

struct LayoutCase
{
	const char *Why;
	bool Nucleo;
	Rows In;
	Rows Out;
};

const LayoutCase LayoutCases[] =
{
	{ "a gap keeps its column conserved", true,
	  { { "0|*|s", "ACGT" }, { "0|90.0%|m1", "AcCGT" }, { "0|80.0%|m2", "A-GT" } },
	  { { "0|90.0%|m1", "AcCGT" }, { "0|80.0%|m2", "A.-GT" }, { "0|*|s", "A.CGT" } } },
	{ "another letter lower-cases the seed's", true,
	  { { "0|*|s", "ACGT" }, { "0|90.0%|m1", "AcCGT" }, { "0|80.0%|m2", "AGGT" } },
	  { { "0|90.0%|m1", "AcCGT" }, { "0|80.0%|m2", "A.GGT" }, { "0|*|s", "A.cGT" } } },
	// IL = 2,0,3,0,1: the longest run at each place, whichever row has it; an insertion
	// before the first column and after the last; the seed not first, written last.
	{ "longest run at each place", true,
	  { { "5|90.0%|a", "gACtTG" }, { "5|90.0%|b", "aaACtttTGc" }, { "5|*|s", "ACTG" },
		{ "5|90.0%|c", "AC-G" } },
	  { { "5|90.0%|a", "g.ACt..TG." }, { "5|90.0%|b", "aaACtttTGc" }, { "5|90.0%|c", "..AC...-G." },
		{ "5|*|s", "..AC...TG." } } },
	// A '.' of the input is an inserted byte like a lower-case letter, kept as it is.
	{ "dots of the input are insertions", true,
	  { { "2|*|s", "ACG" }, { "2|90.0%|m", "A.cCG" } },
	  { { "2|90.0%|m", "A.cCG" }, { "2|*|s", "A..CG" } } },
	{ "amino acids", false,
	  { { "9|*|p", "MKV" }, { "9|90.0%|q", "MRwV" }, { "9|90.0%|r", "MK-" } },
	  { { "9|90.0%|q", "MRwV" }, { "9|90.0%|r", "MK.-" }, { "9|*|p", "Mk.V" } } },
	{ "a seed alone", true,
	  { { "4|*|s", "ACGT" } },
	  { { "4|*|s", "ACGT" } } },
};

TEST_F(StarAlignTest, HandLaidClusters)
{
	for (const LayoutCase &c : LayoutCases)
	{
		SCOPED_TRACE(c.Why);
		Load(c.Nucleo, c.In);
		EXPECT_EQ(Align(0, 0, unsigned(c.In.size()) - 1, "layout.fa"), Fasta(c.Out));
	}
}

TEST_F(StarAlignTest, OnlyTheGroupIsAligned)
{
	Load(true, { { "1|*|x", "TT" }, { "2|*|s", "ACGT" }, { "2|90.0%|m", "AcCGT" }, { "3|*|y", "GG" } });
	EXPECT_EQ(Align(2, 1, 2, "group.fa"), Fasta({ { "2|90.0%|m", "AcCGT" }, { "2|*|s", "A.CGT" } }));
}

// 1024 inserted columns are written; one more and the cluster is left out, with the
// log line and a warning.
TEST_F(StarAlignTest, InsertedColumnLimit)
{
	const std::string Before(1000, 'c');
	Load(true, { { "7|*|s", "ACGT" }, { "7|90.0%|m1", "A" + Before + "CGT" },
	  { "7|90.0%|m2", "ACGT" + std::string(24, 'g') } });
	EXPECT_EQ(Align(7, 0, 2, "limit.fa"),
	  Fasta({ { "7|90.0%|m1", "A" + Before + "CGT" + std::string(24, '.') },
		{ "7|90.0%|m2", "A" + std::string(1000, '.') + "CGT" + std::string(24, 'g') },
		{ "7|*|s", "A" + std::string(1000, '.') + "CGT" + std::string(24, '.') } }));

	Load(true, { { "8|*|s", "ACGT" }, { "8|90.0%|m1", "A" + Before + "CGT" },
	  { "8|90.0%|m2", "ACGT" + std::string(25, 'g') } });
	LogCapture Cap("limit.log");
	testing::internal::CaptureStderr();
	const std::string Text = Align(8, 0, 2, "skipped.fa");
	const std::string Err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(Text, "");
	EXPECT_EQ(Err, "\nWARNING: Cluster 8 skipped, 1025 inserted columns (max 1024)\n\n");
	EXPECT_EQ(Cap.Finish(), "Cluster 8 skipped, TotIL 1025\n"
	  "\nWARNING: Cluster 8 skipped, 1025 inserted columns (max 1024)\n");
}

struct BadCase
{
	const char *Why;
	Rows In;
	const char *Message;
};

// Each cluster is checked whole before it is written, so none of these leaves a row
// behind, even where good rows come before the bad one.
const BadCase BadCases[] =
{
	{ "no seed", { { "3|90.0%|a", "AC" }, { "3|90.0%|b|*", "AC" } }, "No seed found in cluster 3" },
	{ "two seeds", { { "3|*|a", "AC" }, { "3|90.0%|b", "AC" }, { "3|*|c", "AC" } },
	  "> 1 seed found in cluster 3 0, 2 (0-2)" },
	{ "too few columns", { { "3|*|s", "ACGT" }, { "3|90.0%|m", "AcCGT" }, { "3|90.0%|n", "AcCG" } },
	  "Star alignment in.fa, cluster 3: '3|90.0%|n' has 3 seed columns, its seed '3|*|s' has 4 letters" },
	{ "too many columns", { { "3|*|s", "AC" }, { "3|90.0%|m", "AC" }, { "3|90.0%|n", "aACGgg" } },
	  "Star alignment in.fa, cluster 3: '3|90.0%|n' has 3 seed columns, its seed '3|*|s' has 2 letters" },
	{ "lower case in the seed", { { "3|90.0%|m", "ACGT" }, { "3|*|s", "ACgT" } },
	  "Star alignment in.fa, cluster 3: '3|*|s' has 3 seed columns, its seed '3|*|s' has 4 letters" },
};

TEST_F(StarAlignTest, RefusedClusters)
{
	for (const BadCase &c : BadCases)
	{
		SCOPED_TRACE(c.Why);
		Load(true, c.In);
		const std::string Path = ScratchPath("bad.fa");
		remove(Path.c_str());
		EXPECT_EXIT(
		  {
			FILE *f = CreateStdioFile(Path);
			StarAlignCluster(f, DB, 3, 0, unsigned(c.In.size()) - 1);
			CloseStdioFile(f);
			exit(0);
		  }, ExitedWithCode(1), FatalMessage(c.Message));
		EXPECT_EQ(ReadFileText(Path), "");
	}
}

TEST(StarClusterNr, LeadingDigits)
{
	const struct
	{
		const char *Label;
		unsigned Nr;
	} Cases[] =
	{
		{ "0|*|s", 0 }, { "17|95.0%|m", 17 }, { "007|*|x", 7 }, { "abc|*|z", 0 }, { "", 0 },
		{ "12abc", 12 }, { "4294967295|*|s", UINT_MAX }, { "-3|*|s", 0 },
	};
	for (const auto &c : Cases)
		EXPECT_EQ(GetStarClusterNr(c.Label, "in.fa"), c.Nr) << c.Label;
}

TEST(StarClusterNr, Overflow)
{
	EXPECT_EXIT(GetStarClusterNr("4294967296|*|s", "in.fa"), ExitedWithCode(1),
	  FatalMessage("Cluster number too big in label '4294967296|*|s' in in.fa"));
	EXPECT_EXIT(GetStarClusterNr("99999999999999999999999|*|s", "in.fa"), ExitedWithCode(1),
	  FatalMessage("Cluster number too big in label '99999999999999999999999|*|s' in in.fa"));
}

} // namespace
