// The taxonomy tree: loading and its refusals, depths, paths, leaf sets, and the
// taxnode= and count= label fields.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/taxonomy/taxtree.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

// Each test runs with opt_quiet set, its prior value saved in m_R first. Write puts Text into a
// scratch file and returns the path, which FromFile reads and which the refusal messages quote.
class TaxTreeTest : public testing::Test
{
protected:
	vxtest::Restorer m_R;
	void SetUp() override
	{
		m_R.Save(opt_quiet);
		opt_quiet = true;
	}

	std::string Write(const std::string &Name, const std::string &Text)
	{
		const std::string Path = ScratchPath(Name);
		WriteFileText(Path, Text);
		return Path;
	}
};

// A chain 0..Depth-1 (node i the parent of i + 1), names n0, n1, ...
std::string Chain(unsigned Depth)
{
	std::string s;
	// Line i is "i, tab, parent, tab, name", with parent -1 for node 0. For example, Chain(3)
	// gives "0\t-1\tn0\n1\t0\tn1\n2\t1\tn2\n", so node i sits at depth i + 1.
	for (unsigned i = 0; i < Depth; ++i)
		s += std::to_string(i) + "\t" + (i == 0 ? "-1" : std::to_string(i - 1)) + "\tn" +
		  std::to_string(i) + "\n";
	return s;
}

// Two domains; under domain 0 a chain to depth 7 with two genera, leaves 7, 8, 10.
const char *const SMALL =
  "0\t-1\tBacteria\n"
  "1\t0\tP1\n"
  "2\t1\tC1\n"
  "3\t2\tO1\n"
  "4\t3\tF1\n"
  "5\t4\tG1\n"
  "6\t4\tG2\n"
  "7\t5\tS1\n"
  "8\t5\tS2\r\n"
  "9\t-1\tArchaea\n"
  "10\t6\tS3\n"
  "11\t10\tdeep\n";

TEST_F(TaxTreeTest, LoadsDepthsPathsLeaves)
{
	TaxTree T;
	T.FromFile(Write("small.tax", SMALL));
	// Depth counts the root as 1. Node 8 lies on 0, 1, 2, 3, 4, 5, 8, which is depth 7. Node 11
	// lies on 0, 1, 2, 3, 4, 6, 10, 11, which is depth 8 and the maximum.
	EXPECT_EQ(T.m_NodeCount, 12u);
	EXPECT_EQ(T.m_MaxDepth, 8u);
	EXPECT_EQ(T.m_MaxDepthNode, 11u);
	EXPECT_EQ(T.GetDepth(0), 1u);
	EXPECT_EQ(T.GetDepth(9), 1u);
	EXPECT_EQ(T.GetDepth(8), 7u);
	EXPECT_EQ(T.GetName(8), "S2");	// CR LF ending removed
	std::string Path;
	T.GetPath(10, Path);
	EXPECT_EQ(Path, "Bacteria;P1;C1;O1;F1;G2;S3");
	// The earlier path is gone after this call, so GetPath replaces its output rather than
	// appending to it.
	T.GetPath(UINT_MAX, Path);
	EXPECT_EQ(Path, "");
	EXPECT_EQ(T.GetChildren(4), (std::vector<unsigned> { 5, 6 }));

	// The expected leaves are the depth-7 nodes 7, 8 and 10. Node 10 is listed even though it has
	// child 11, and 11 (depth 8) is not listed.
	std::vector<unsigned> Leaves;
	T.GetLeaves(0, Leaves);
	EXPECT_EQ(Leaves, (std::vector<unsigned> { 7, 8, 10 }));
	std::vector<std::vector<unsigned>> Vecs;
	// Node 4 has children 5 and 6, giving one vector of depth-7 nodes per child.
	T.GetLeafVecs(4, Vecs);
	EXPECT_EQ(Vecs, (std::vector<std::vector<unsigned>> { { 7, 8 }, { 10 } }));
	// A leaf-level node: one empty vector per child.
	T.GetLeafVecs(10, Vecs);
	EXPECT_EQ(Vecs, (std::vector<std::vector<unsigned>> { {} }));
	// Node 9 is a root with no children, so no vectors are produced.
	T.GetLeafVecs(9, Vecs);
	EXPECT_TRUE(Vecs.empty());
}

// Both roots are at depth 1, and the lower index, 0, is kept as the deepest node.
TEST_F(TaxTreeTest, MaxDepthNodeIsFirstDeepest)
{
	TaxTree T;
	T.FromFile(Write("roots.tax", "0\t-1\ta\n1\t-1\tb\n"));
	EXPECT_EQ(T.m_MaxDepth, 1u);
	EXPECT_EQ(T.m_MaxDepthNode, 0u);
}

// Trees far deeper than 64 levels load, and paths walk all the way.
TEST_F(TaxTreeTest, DeepChain)
{
	TaxTree T;
	// In a chain, the only depth-7 node is node 6, hence the single leaf below.
	T.FromFile(Write("deep.tax", Chain(5000)));
	EXPECT_EQ(T.m_MaxDepth, 5000u);
	EXPECT_EQ(T.m_MaxDepthNode, 4999u);
	std::string Path;
	T.GetPath(70, Path);
	EXPECT_EQ(Path.substr(0, 9), "n0;n1;n2;");
	EXPECT_EQ(Path.substr(Path.size() - 8), ";n69;n70");
	std::vector<unsigned> Leaves;
	T.GetLeaves(0, Leaves);
	EXPECT_EQ(Leaves, (std::vector<unsigned> { 6 }));
}

// One malformed tree file and the fatal message expected when it is read.
struct BadTree
{
	const char *Text;
	const char *Msg;	// {F} is the file name
};

TEST_F(TaxTreeTest, Refusals)
{
	// Node indices must run 0, 1, 2 in file order, with no gaps or repeats. Each parent must be
	// below its node, and -1 is the only negative value accepted. 4294967295 parses but fails the
	// parent check, while 4294967296 does not parse at all. An empty name counts as a missing
	// field, and signs or blanks around an index are refused.
	const BadTree Cases[] =
	{
		{ "1\t-1\ta\n", "NodeIndex == m_NodeCount (file {F}, line 1)" },
		{ "0\t-1\ta\n0\t-1\tb\n", "NodeIndex == m_NodeCount (file {F}, line 2)" },
		{ "0\t-1\t\n", "Expected 3 fields: 0\t-1\t (file {F}, line 1)" },
		{ "0\t-1\ta\tb\n", "Expected 3 fields: 0\t-1\ta\tb (file {F}, line 1)" },
		{ "0\t-1\ta\n1\t2\tb\n", "ParentIndex < NodeIndex (file {F}, line 2)" },
		{ "0\t-1\ta\n1\t1\tb\n", "ParentIndex < NodeIndex (file {F}, line 2)" },
		{ "0\t-1\ta\n1\t4294967295\tb\n", "ParentIndex < NodeIndex (file {F}, line 2)" },
		{ "0\t-1\ta\n1\t4294967296\tb\n", "Invalid ParentIndex '4294967296' (file {F}, line 2)" },
		{ "0\t-2\ta\n", "Invalid ParentIndex '-2' (file {F}, line 1)" },
		{ "0\t-1x\ta\n", "Invalid ParentIndex '-1x' (file {F}, line 1)" },
		{ "0\t\ta\n", "Invalid ParentIndex '' (file {F}, line 1)" },
		{ "x\t-1\ta\n", "Invalid NodeIndex 'x' (file {F}, line 1)" },
		{ "+0\t-1\ta\n", "Invalid NodeIndex '+0' (file {F}, line 1)" },
		{ "0 \t-1\ta\n", "Invalid NodeIndex '0 ' (file {F}, line 1)" },
	};
	unsigned k = 0;
	for (const BadTree &c : Cases)
	{
		// Each case gets its own file name, so every message names a distinct path.
		const std::string Path = Write("bad" + std::to_string(k++) + ".tax", c.Text);
		std::string Msg = c.Msg;
		// Every Msg holds exactly one {F}, so find always succeeds here.
		Msg.replace(Msg.find("{F}"), 3, Path);
		TaxTree T;
		// EXPECT_EXIT runs FromFile in a child process, which must exit with code 1 and print Msg.
		EXPECT_EXIT(T.FromFile(Path), ExitedWithCode(1), FatalMessage(Msg)) << c.Text;
	}
}

TEST_F(TaxTreeTest, LabelFields)
{
	TaxTree T;
	// Chain(13) gives nodes 0 to 12, so taxnode=12 is the last valid index and 13 is out of range.
	// For both taxnode= and count=, the first occurrence in the label wins.
	T.FromFile(Write("chain13.tax", Chain(13)));
	EXPECT_EQ(T.GetNodeIndexFromLabel("x;size=3;taxnode=12"), 12u);
	EXPECT_EQ(T.GetNodeIndexFromLabel("taxnode=0;taxnode=5"), 0u);
	EXPECT_EQ(GetCountFromLabel("a;count=7;count=9;"), 7u);
	EXPECT_EQ(GetCountFromLabel("count=4294967295"), 4294967295u);

	// The taxnode messages quote the label with a '>' in front, while the count messages put it in
	// single quotes.
	const struct { const char *Label; const char *Msg; } Bad[] =
	{
		{ "x;taxnode", "taxnode= not found in >x;taxnode" },
		{ "x;size=1", "taxnode= not found in >x;size=1" },
		{ "x;taxnode=abc", "Invalid taxnode=abc in >x;taxnode=abc" },
		{ "x;taxnode=", "Invalid taxnode= in >x;taxnode=" },
		{ "x;taxnode=4294967296", "Invalid taxnode=4294967296 in >x;taxnode=4294967296" },
		{ "x;taxnode=13", "taxnode=13 out of range, tree has 13 nodes, in >x;taxnode=13" },
	};
	for (const auto &b : Bad)
		EXPECT_EXIT(T.GetNodeIndexFromLabel(b.Label), ExitedWithCode(1), FatalMessage(b.Msg));
	EXPECT_EXIT(GetCountFromLabel("a;taxnode=1"), ExitedWithCode(1),
	  FatalMessage("Count not found in label 'a;taxnode=1'"));
	EXPECT_EXIT(GetCountFromLabel("a;count=1e3"), ExitedWithCode(1),
	  FatalMessage("Invalid count=1e3 in label 'a;count=1e3'"));
	EXPECT_EXIT(GetCountFromLabel("a;count=-1"), ExitedWithCode(1),
	  FatalMessage("Invalid count=-1 in label 'a;count=-1'"));
}

} // namespace
