// Newick files: the node table that each accepted text gives, the message and byte of
// each refused one (every end-of-file case), byte-identical rewriting of random
// trees, missing lengths that survive a round trip, labels that cannot be written,
// and trees a million nodes deep or wide.

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <unistd.h>

#include "commands/trees/tree.h"
#include "runtime/myutils.h"
#include "test_helpers.h"
#include "tree_test_helpers.h"

namespace
{

using vxtest::FatalMessage;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

// One node a line: index, children or '-', 'label', length or '*'; then the root.
std::string Describe(const Tree &T)
{
	// Lengths equal to FLT_MAX are shown as '*' because the reader stores missing lengths that
	// way. Other lengths use %g, which turns 1.5e-3 into 0.0015 and keeps 3.40281e+38.
	std::string s;
	char Buf[64];
	for (unsigned i = 0; i < T.GetNodeCount(); ++i)
	{
		s += std::to_string(i) + ":";
		if (T.m_Lefts[i] == UINT_MAX)
			s += "-";
		else
			s += "(" + std::to_string(T.m_Lefts[i]) + "," + std::to_string(T.m_Rights[i]) + ")";
		s += "'" + T.m_Labels[i] + "'";
		if (T.m_Lengths[i] == FLT_MAX)
			s += "*";
		else
		{
			snprintf(Buf, sizeof(Buf), "%g", T.m_Lengths[i]);
			s += Buf;
		}
		s += " ";
	}
	s += "root=" + std::to_string(T.GetRootNodeIndex());
	return s;
}

// Byte is -1 for an accepted text. Otherwise it is the 0-based offset of the offending character,
// or the file length when the end of file is hit. For example, "(my leaf,B);" fails at 4, which is
// 'l', and "(A,B)" fails at 5.
struct NewickCase
{
	const char *Name;
	const char *Text;
	// The node table, or the message (without its place) when Byte is set.
	const char *Want;
	int Byte;
};

// Nodes are numbered in preorder. A top level with three children gets an extra [PseudoRoot]
// joining the first two and the third, whereas an inner node refuses its second comma (byte 5 in
// "((A,B,C),D);"). 3.40282e+38 and 1e999 read as missing, -1e999 reads as -inf, and an empty
// length reads as 0. Blanks are skipped, text after ';' is ignored, and quotes and brackets stay
// part of the name.
const NewickCase g_Cases[] =
{
	{ "three_children", "(A:1,B:2,C:3);",
	  "0:(1,2)''* 1:-'A'1 2:-'B'2 3:-'C'3 4:(0,3)'[PseudoRoot]'* root=4", -1 },
	{ "one_leaf", "A:2;", "0:-'A'2 root=0", -1 },
	{ "exponent_and_g", "(A:1.5e-3,B:1g);", "0:(1,2)''* 1:-'A'0.0015 2:-'B'1 root=0", -1 },
	{ "unnamed_leaves", "(,);", "0:(1,2)''* 1:-''* 2:-''* root=0", -1 },
	{ "unnamed_nested", "((,),);", "0:(1,4)''* 1:(2,3)''* 2:-''* 3:-''* 4:-''* root=0", -1 },
	{ "internal_names", "(A,(B,C)x:2)y;",
	  "0:(1,2)'y'* 1:-'A'* 2:(3,4)'x'2 3:-'B'* 4:-'C'* root=0", -1 },
	{ "blanks_everywhere", " ( A : 1 ,\tB\n) \n; trailing junk",
	  "0:(1,2)''* 1:-'A'1 2:-'B'* root=0", -1 },
	{ "brackets_and_quotes_are_name", "('a[1]',(B,C));",
	  "0:(1,2)''* 1:-''a[1]''* 2:(3,4)''* 3:-'B'* 4:-'C'* root=0", -1 },
	{ "empty_length", "(A:,B);", "0:(1,2)''* 1:-'A'0 2:-'B'* root=0", -1 },
	{ "missing_lengths_read_as_missing", "(A:3.40282e+38,B:1e999);",
	  "0:(1,2)''* 1:-'A'* 2:-'B'* root=0", -1 },
	{ "just_below_missing", "(A:3.40281e+38,B:-1e999);",
	  "0:(1,2)''* 1:-'A'3.40281e+38 2:-'B'-inf root=0", -1 },
	{ "inner_three_children", "((A,B,C),D);", "Expected ')', got ','", 5 },
	{ "four_children", "(A,B,C,D);", "Expected ')', got ','", 6 },
	{ "no_semicolon", "(A,B)", "GetNextNonSpaceChar, end-of-file", 5 },
	{ "blank_in_name", "(my leaf,B);", "TreeNodeFromFile, expected ',' but got 'l'", 4 },
	{ "top_length", "(A,B)top:0.5;", "NodeFromNewickFile, root node, expected ',' or ';', got ':'", 8 },
	{ "colon_after_top", "(A,B),", "NodeFromNewickFile, root node, expected ',' or ';', got ','", 5 },
	{ "close_expected", "(A,B;", "Expected ')', got ';'", 4 },
	{ "empty_file", "", "GetNextNonSpaceChar, end-of-file", 0 },
	{ "blank_file", " \n", "GetNextNonSpaceChar, end-of-file", 2 },
	{ "leaf_at_end", "A", "GetNewickName, end-of-file", 1 },
	{ "name_at_end", "(A", "GetNewickName, end-of-file", 2 },
	{ "top_name_at_end", "(A,B)top", "GetNewickName, end-of-file", 8 },
	{ "top_name_blanks_at_end", "(A,B)  ", "GetNextNonSpaceChar, end-of-file", 7 },
	{ "after_name_blank", "(A ", "GetNextNonSpaceChar, end-of-file", 3 },
	{ "after_comma", "(A,", "GetNextNonSpaceChar, end-of-file", 3 },
	{ "length_colon_at_end", "(A:", "GetOptionalBranchLength, end-of-file", 3 },
	{ "length_blank_at_end", "(A: \n", "GetOptionalBranchLength, end-of-file", 5 },
	{ "length_digits_at_end", "(A:12", "GetOptionalBranchLength, end-of-file", 5 },
	{ "after_length", "(A:1 ", "GetNextNonSpaceChar, end-of-file", 5 },
	{ "inner_length_at_end", "((A,B):", "GetOptionalBranchLength, end-of-file", 7 },
};

class NewickRead : public ::testing::TestWithParam<NewickCase> {};

TEST_P(NewickRead, Text)
{
	const NewickCase &c = GetParam();
	const std::string Path = ScratchPath(std::string("case_") + c.Name + ".tre");
	WriteFileText(Path, c.Text);
	if (c.Byte < 0)
	{
		Tree T;
		T.FromFile(Path);
		EXPECT_EQ(Describe(T), c.Want);
		// Every node carries no user value after reading.
		EXPECT_EQ(T.m_Users, std::vector<unsigned>(T.GetNodeCount(), UINT_MAX));
		return;
	}
	const std::string Msg = std::string(c.Want) + " (file " + Path + ", byte " +
	  std::to_string(c.Byte) + ")";
	// exit(0) makes a wrongly accepted text end with code 0, which fails the ExitedWithCode(1)
	// check.
	EXPECT_EXIT({ Tree T; T.FromFile(Path); exit(0); }, ::testing::ExitedWithCode(1),
	  FatalMessage(Msg));
}

// Each instance is named after the case's Name field.
INSTANTIATE_TEST_SUITE_P(Newick, NewickRead, ::testing::ValuesIn(g_Cases),
  [](const ::testing::TestParamInfo<NewickCase> &Info) { return std::string(Info.param.Name); });

TEST(Newick, LabelMapTakesLastOfEqualLabels)
{
	const std::string Path = ScratchPath("dup.tre");
	// Preorder numbering gives 0 root, 1 (A,B), 2 A, 3 B, 4 (C,A), 5 C, 6 A. The later A is 6, and
	// of the unnamed nodes 0, 1 and 4 the last is 4.
	WriteFileText(Path, "((A,B),(C,A));");
	Tree T;
	T.FromFile(Path);
	EXPECT_EQ(T.GetNodeIndex("A"), 6u);
	EXPECT_EQ(T.GetNodeIndex(""), 4u);
}

TEST(Newick, WriterFormat)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	T.Join(0, 0.5, 1, 1.0, "ignored");
	const std::string Path = ScratchPath("ab.tre");
	T.ToFile(Path);
	// The label given to Join is not written, the root gets no length, and each comma is followed
	// by a newline.
	EXPECT_EQ(vxtest::ReadFileText(Path), "(A:0.5,\nB:1);\n");
}

TEST(Newick, RandomTreesRewriteByteIdentical)
{
	std::mt19937 Rng(777);
	for (unsigned Iter = 0; Iter < 100; ++Iter)
	{
		Tree T;
		vxtest::MakeRandomTree(Rng, 1 + Rng() % 80, T);
		const std::string P1 = ScratchPath("rt1.tre");
		const std::string P2 = ScratchPath("rt2.tre");
		T.ToFile(P1);
		Tree R;
		R.FromFile(P1);
		R.ToFile(P2);
		const std::string Text = vxtest::ReadFileText(P1);
		// Reading back and rewriting must give the same bytes. Leaf lengths, FLT_MAX included, are
		// then compared exactly.
		ASSERT_EQ(vxtest::ReadFileText(P2), Text) << Iter;
		// Each leaf keeps its length, a missing one included.
		for (unsigned n = 0; n < T.GetNodeCount(); ++n)
			if (T.IsLeaf(n))
			{
				const unsigned m = R.GetNodeIndex(T.m_Labels[n]);
				ASSERT_TRUE(R.IsLeaf(m));
				ASSERT_EQ(R.m_Lengths[m], T.m_Lengths[n]) << Iter << " " << T.m_Labels[n];
			}
	}
}

TEST(Newick, MissingLengthRoundTrip)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	T.Join(0, FLT_MAX, 1, 2.0, "");
	const std::string Path = ScratchPath("missing.tre");
	T.ToFile(Path);
	// FLT_MAX is written as its %g text, and the reader maps that text back to exactly FLT_MAX.
	EXPECT_EQ(vxtest::ReadFileText(Path), "(A:3.40282e+38,\nB:2);\n");
	Tree R;
	R.FromFile(Path);
	EXPECT_EQ(R.m_Lengths[R.GetNodeIndex("A")], double(FLT_MAX));
	EXPECT_EQ(R.m_Lengths[R.GetNodeIndex("B")], 2.0);
}

class BadLabel : public ::testing::TestWithParam<const char *> {};

TEST_P(BadLabel, RefusedBeforeFileIsMade)
{
	const std::string Label = GetParam();
	const std::string Path = ScratchPath("badlabel.tre");
	// The file is removed first, so the access check below can show that ToFile refused before
	// creating anything.
	unlink(Path.c_str());
	Tree T;
	T.InitLeaves({ "ok", Label });
	T.Join(0, 1.0, 1, 1.0, "");
	EXPECT_EXIT(T.ToFile(Path), ::testing::ExitedWithCode(1),
	  FatalMessage("Cannot write " + Path + ": leaf label '" + Label +
	  "' holds a blank, ',', ':', ';' or ')', or starts with '(', and would not read back"));
	EXPECT_NE(access(Path.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Newick, BadLabel, ::testing::Values("a b", "a\tb", "a,b", "x:y",
  "gi_1;tax=d:Bacteria,p:X", "a)b", "(ab"));

TEST(Newick, OddButReadableLabelsRoundTrip)
{
	Tree T;
	// A '(' that is not the first character, brackets, quotes and an empty label are written
	// unchanged and come back in the same leaf order.
	T.InitLeaves({ "a(b", "[x]", "'q'", "" });
	T.Join(0, 1.0, 1, 2.0, "");
	T.Join(2, 3.0, 3, 4.0, "");
	T.Join(4, 5.0, 5, 6.0, "");
	const std::string Path = ScratchPath("odd.tre");
	T.ToFile(Path);
	Tree R;
	R.FromFile(Path);
	std::vector<unsigned> Leaves;
	R.GetSubtreeLeaves(R.GetRootNodeIndex(), Leaves);
	std::vector<std::string> Labels;
	for (unsigned n : Leaves)
		Labels.push_back(R.m_Labels[n]);
	EXPECT_EQ(Labels, std::vector<std::string>({ "a(b", "[x]", "'q'", "" }));
}

TEST(Newick, UnrootedTreeIsRefusedAfterCreate)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	T.m_Rooted = false;
	const std::string Path = ScratchPath("unrooted.tre");
	EXPECT_EXIT(T.ToFile(Path), ::testing::ExitedWithCode(1),
	  FatalMessage("GetRootNodeIndex: not rooted"));
}

TEST(Newick, LogNewickIndents)
{
	const std::string Path = ScratchPath("log.tre");
	WriteFileText(Path, "((A,B),C);");
	Tree T;
	T.FromFile(Path);
	vxtest::LogCapture Cap("newick.log");
	// Each node gets one line, indented one blank per level. LogNewick(1) logs only the subtree of
	// node 1, here (A,B), starting at no indent and without a ';'.
	T.LogNewick();
	T.LogNewick(1);
	EXPECT_EQ(Cap.Finish(),
	  "(\n"
	  " (\n"
	  "  A,\n"
	  "  B)\n"
	  ",\n"
	  " C)\n"
	  ";\n"
	  "(\n"
	  " A,\n"
	  " B)\n");
}

// Text in the writer's own format: a right caterpillar of Leaves leaves.
std::string CaterpillarText(unsigned Leaves)
{
	std::string s;
	s.reserve(size_t(Leaves)*16);
	for (unsigned i = 0; i + 1 < Leaves; ++i)
		s += "(L" + std::to_string(i) + ":1,\n";
	// For example, CaterpillarText(3) is "(L0:1,\n(L1:1,\nL2:0.5));\n". Internal nodes get no
	// length, so rewriting the tree must reproduce the text byte for byte.
	s += "L" + std::to_string(Leaves - 1) + ":0.5";
	s.append(Leaves - 1, ')');
	s += ";\n";
	return s;
}

TEST(Newick, MillionDeepCaterpillar)
{
	const unsigned Leaves = 1000001;
	const std::string Path = ScratchPath("deep.tre");
	const std::string Text = CaterpillarText(Leaves);
	WriteFileText(Path, Text);
	Tree T;
	T.FromFile(Path);
	ASSERT_EQ(T.GetNodeCount(), 2*Leaves - 1);
	std::vector<unsigned> Depths;
	T.GetDepths(Depths);
	EXPECT_EQ(Depths[T.GetNodeIndex("L1000000")], 1000000u);
	std::vector<double> Dists;
	T.GetRootDists(Dists);
	// Internal lengths are not in the file, so only the top leaf has a distance.
	EXPECT_EQ(Dists[T.GetNodeIndex("L0")], 1.0);
	EXPECT_EQ(Dists[T.GetNodeIndex("L1000000")], double(FLT_MAX));
	std::vector<unsigned> Order, Steps;
	T.GetPostOrder(Order);
	ASSERT_EQ(Order.size(), T.GetNodeCount());
	for (unsigned n = T.GetFirstWalkNode(); n != UINT_MAX; n = T.GetNextWalkNode())
		Steps.push_back(n);
	// Stepping with GetFirstWalkNode and GetNextWalkNode must visit nodes in the same order as
	// GetPostOrder.
	EXPECT_EQ(Steps, Order);
	T.GetInOrder(Order);
	EXPECT_EQ(Order.size(), T.GetNodeCount());
	T.GetSubtreeLeaves(0, Order);
	EXPECT_EQ(Order.size(), size_t(Leaves));
	std::vector<unsigned> Path2;
	T.GetPathToRoot(T.GetNodeIndex("L1000000"), Path2);
	EXPECT_EQ(Path2.size(), 1000000u);
	// Without a log nothing is written, but the whole walk runs.
	T.LogNewick();
	const std::string Out = ScratchPath("deep_out.tre");
	T.ToFile(Out);
	EXPECT_TRUE(vxtest::ReadFileText(Out) == Text);
	T.DeleteLeaf(T.GetNodeIndex("L0"));
	T.Validate();
	// Deleting a leaf also removes its parent, so the count drops by two.
	EXPECT_EQ(T.GetNodeCount(), 2*Leaves - 3);
}

TEST(Newick, MillionLeafBalanced)
{
	const unsigned Leaves = 1u << 20;
	std::vector<std::string> Names(Leaves);
	for (unsigned i = 0; i < Leaves; ++i)
		Names[i] = "s" + std::to_string(i);
	Tree T;
	T.InitLeaves(Names);
	std::vector<unsigned> Level(Leaves);
	for (unsigned i = 0; i < Leaves; ++i)
		Level[i] = i;
	// Pairing each level's nodes 20 times turns 2^20 leaves into a perfect tree of 2^21 - 1 nodes,
	// with every leaf at depth 20.
	while (Level.size() > 1)
	{
		std::vector<unsigned> Up;
		for (size_t i = 0; i + 1 < Level.size(); i += 2)
			Up.push_back(T.Join(Level[i], 0.25, Level[i + 1], 0.125, ""));
		Level.swap(Up);
	}
	T.Validate();
	const std::string P1 = ScratchPath("wide1.tre");
	const std::string P2 = ScratchPath("wide2.tre");
	T.ToFile(P1);
	Tree R;
	R.FromFile(P1);
	ASSERT_EQ(R.GetNodeCount(), 2*Leaves - 1);
	std::vector<unsigned> Depths;
	R.GetDepths(Depths);
	EXPECT_EQ(Depths[R.GetNodeIndex("s12345")], 20u);
	R.ToFile(P2);
	EXPECT_TRUE(vxtest::ReadFileText(P1) == vxtest::ReadFileText(P2));
}

} // namespace
