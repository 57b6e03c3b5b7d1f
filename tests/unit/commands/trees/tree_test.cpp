// The rooted binary tree: building by joins, parents, walks against recursive
// references, removing a leaf and grafting a tree with the root moved correctly,
// the checks of Validate with their messages, and the text drawing.

#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "assert_matcher.h"
#include "commands/trees/tree.h"
#include "runtime/myutils.h"
#include "test_helpers.h"
#include "tree_test_helpers.h"

namespace
{

using vxtest::FatalMessage;
using vxtest::HasSubstr;

// ((A,B)3,C)4: leaves 0, 1, 2.
void MakeABC(Tree &T)
{
	// Join(0,0.5,1,1.5) makes node 3 over A and B. Join(3,2.0,2,0.25) makes root 4. The lengths
	// are A 0.5, B 1.5, C 0.25, node 3 2.0 and root 0.
	T.InitLeaves({ "A", "B", "C" });
	T.Join(0, 0.5, 1, 1.5, "");
	T.Join(3, 2.0, 2, 0.25, "");
}

std::string DrawText(const Tree &T)
{
	// Draw writes to the log, so the log is captured into draw.log and returned as text.
	vxtest::LogCapture Cap("draw.log");
	T.Draw(false);
	return Cap.Finish();
}

TEST(Tree, OneLeafIsValidButCannotBeWalkedStepwise)
{
	Tree T;
	// A single leaf is the root, index 0, with no internal nodes. The post order works, but the
	// stepwise walk is fatal.
	T.InitLeaves({ "Solo" });
	EXPECT_EQ(T.GetNodeCount(), 1u);
	EXPECT_EQ(T.GetRootNodeIndex(), 0u);
	EXPECT_EQ(T.GetLeafNodeCount(), 1u);
	EXPECT_EQ(T.GetInternalNodeCount(), 0u);
	T.Validate();
	std::vector<unsigned> Order;
	T.GetPostOrder(Order);
	EXPECT_EQ(Order, std::vector<unsigned>({ 0 }));
	EXPECT_EXIT(T.GetFirstWalkNode(), ::testing::ExitedWithCode(1),
	  FatalMessage("Cannot traverse tree with < 2 nodes"));
}

TEST(Tree, JoinOfLastIndexMakesRootAndNoMore)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	// Before any join there is no root, shown by UINT_MAX.
	EXPECT_EQ(T.m_RootNodeIndex, UINT_MAX);
	// The join that fills the last index becomes the root and sets m_Rooted. The children get the
	// lengths passed in, and the root gets 0.0.
	EXPECT_EQ(T.Join(0, 1.0, 1, 2.0, "top"), 2u);
	EXPECT_TRUE(T.m_Rooted);
	EXPECT_EQ(T.GetRootNodeIndex(), 2u);
	EXPECT_EQ(T.m_Lengths, std::vector<double>({ 1.0, 2.0, 0.0 }));
	T.Validate();
	// Two leaves allow only three nodes, so a second join fails its index assertion.
	EXPECT_EXIT(T.Join(0, 1.0, 1, 1.0, ""), ::testing::ExitedWithCode(1),
	  vxtest::AssertFailure("tree", "m_NextNodeIndex < N"));
}

TEST(Tree, TwoLeavesOrdersAndDrawing)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	T.Join(0, 1.0, 1, 1.0, "");
	std::vector<unsigned> Order;
	T.GetPostOrder(Order);
	// Post order is left, right, then parent. In order is left, parent, then right. The drawing
	// prints the internal index after "|".
	EXPECT_EQ(Order, std::vector<unsigned>({ 0, 1, 2 }));
	T.GetInOrder(Order);
	EXPECT_EQ(Order, std::vector<unsigned>({ 0, 2, 1 }));
	EXPECT_EQ(DrawText(T), "\n  +-- A\n--|2\n  +-- B\n");
}

TEST(Tree, DrawThreeLevels)
{
	Tree T;
	MakeABC(T);
	// C hangs from the root, so its dashes run on to the column where A and B, one level deeper,
	// start.
	EXPECT_EQ(DrawText(T),
	  "\n"
	  "     +-- A\n"
	  "  +--|3\n"
	  "  |  +-- B\n"
	  "--|4\n"
	  "  +----- C\n");
}

TEST(Tree, NodeNames)
{
	Tree T;
	// The joins make 4 = (0,1), 5 = (2,3) and root 6 = (4,5).
	T.InitLeaves({ "A", "", "C", "D" });
	T.Join(0, 1, 1, 1, "");
	T.Join(2, 1, 3, 1, "");
	T.Join(4, 1, 5, 1, "");
	std::string Name;
	// An unlabeled internal node is named "internal<n>", the root "root", and a leaf with an empty
	// label "leaf<n>"; a labeled leaf keeps its label.
	T.GetNodeName(5, Name);
	EXPECT_EQ(Name, "internal5");
	T.GetNodeName(6, Name);
	EXPECT_EQ(Name, "root");
	T.GetNodeName(1, Name);
	EXPECT_EQ(Name, "leaf1");
	T.GetNodeName(0, Name);
	EXPECT_EQ(Name, "A");
	EXPECT_EQ(T.GetNodeIndex("D"), 3u);
	EXPECT_EXIT(T.GetNodeIndex("nope"), ::testing::ExitedWithCode(1),
	  FatalMessage("GetNodeIndex(nope), not found"));
}

TEST(Tree, RootDistsAndDepths)
{
	Tree T;
	MakeABC(T);
	// A missing length below a known one stays missing, and so do the distances
	// under a node whose own distance is missing.
	T.m_Lengths[3] = 2.0;
	T.m_Lengths[1] = FLT_MAX;
	std::vector<double> Dists;
	T.GetRootDists(Dists);
	EXPECT_EQ(Dists, std::vector<double>({ 2.5, FLT_MAX, 0.25, 2.0, 0.0 }));
	T.m_Lengths[3] = FLT_MAX;
	T.GetRootDists(Dists);
	EXPECT_EQ(Dists, std::vector<double>({ FLT_MAX, FLT_MAX, 0.25, FLT_MAX, 0.0 }));
	// Depth counts edges from the root: A and B are two down, C and node 3 one down.
	std::vector<unsigned> Depths;
	T.GetDepths(Depths);
	EXPECT_EQ(Depths, std::vector<unsigned>({ 2, 2, 1, 1, 0 }));
	std::vector<unsigned> Path;
	// The path lists the ancestors from the parent up to the root, without the node itself. For
	// the root it is empty.
	T.GetPathToRoot(1, Path);
	EXPECT_EQ(Path, std::vector<unsigned>({ 3, 4 }));
	T.GetPathToRoot(4, Path);
	EXPECT_TRUE(Path.empty());
	// Subtree leaves come out left to right. A leaf's subtree is just itself.
	T.GetSubtreeLeaves(3, Path);
	EXPECT_EQ(Path, std::vector<unsigned>({ 0, 1 }));
	T.GetSubtreeLeaves(2, Path);
	EXPECT_EQ(Path, std::vector<unsigned>({ 2 }));
}

TEST(Tree, ParentOfRootAndOfNobodysChild)
{
	Tree T;
	MakeABC(T);
	// The root's parent is UINT_MAX when the second argument is false, and fatal when it is true.
	EXPECT_EQ(T.GetParent(4, false), UINT_MAX);
	EXPECT_EQ(T.GetParent(0, false), 3u);
	EXPECT_EXIT({ vxtest::LogToStderr(); T.GetParent(4, true); }, ::testing::ExitedWithCode(1),
	  FatalMessage("Tree::GetParent(4), root node"));
	// The root now has node 3 on both sides, so after SetParents no node names 2 as a child.
	T.m_Rights[4] = 3;
	T.SetParents();
	EXPECT_EXIT(T.GetParent(2, true), ::testing::ExitedWithCode(1),
	  FatalMessage("Tree::GetParent(2), not found"));
}

// Every operation that changes children leaves parents as a scan would find them.
TEST(Tree, RandomTreesWalksEqualRecursiveReferences)
{
	// The fixed seed repeats the same 200 trees. Leaf counts range from 1 to 60.
	std::mt19937 Rng(12345);
	for (unsigned Iter = 0; Iter < 200; ++Iter)
	{
		const unsigned LeafCount = 1 + Rng() % 60;
		Tree T;
		vxtest::MakeRandomTree(Rng, LeafCount, T);
		T.Validate();
		const unsigned Root = T.GetRootNodeIndex();
		const unsigned NodeCount = T.GetNodeCount();

		std::vector<unsigned> Got, Want;
		T.GetPostOrder(Got);
		vxtest::RefPostOrder(T, Root, Want);
		ASSERT_EQ(Got, Want) << Iter;
		// The stepwise walk needs two or more nodes. A binary tree then has at least three, so
		// Want.begin() + 3 below stays in range.
		if (NodeCount >= 2)
		{
			std::vector<unsigned> Steps;
			// GetNextWalkNode returns UINT_MAX after the last node, and the steps must equal the
			// reference post order.
			for (unsigned n = T.GetFirstWalkNode(); n != UINT_MAX; n = T.GetNextWalkNode())
				Steps.push_back(n);
			ASSERT_EQ(Steps, Want) << Iter;
			// Traverse stops when the callback says so.
			std::vector<unsigned> Seen;
			// The callback returns false once it has seen three nodes, so Seen must hold exactly
			// the first three of the post order.
			T.Traverse([](const Tree &, unsigned n, void *p)
			  {
				auto *v = (std::vector<unsigned> *) p;
				v->push_back(n);
				return v->size() < 3;
			  }, &Seen);
			ASSERT_EQ(Seen, std::vector<unsigned>(Want.begin(), Want.begin() + 3)) << Iter;
		}

		// Want is emptied before each reference call, while the tree's own getters take Got as it
		// stands.
		Want.clear();
		T.GetInOrder(Got);
		vxtest::RefInOrder(T, Root, Want);
		ASSERT_EQ(Got, Want) << Iter;

		std::vector<unsigned> RefDepths(NodeCount), Depths;
		std::vector<double> RefDists(NodeCount), Dists;
		// The reference fills depths and root distances recursively from the root, starting at
		// depth 0 and distance 0.0.
		vxtest::RefDepthsAndDists(T, Root, 0, 0.0, RefDepths, RefDists);
		T.GetDepths(Depths);
		T.GetRootDists(Dists);
		ASSERT_EQ(Depths, RefDepths) << Iter;
		ASSERT_EQ(Dists, RefDists) << Iter;

		for (unsigned n = 0; n < NodeCount; ++n)
		{
			const unsigned P = vxtest::RefParent(T, n);
			// The root expects UINT_MAX; every other node expects the parent a scan of the child
			// arrays finds.
			ASSERT_EQ(T.GetParent(n, false), n == Root ? UINT_MAX : P) << Iter << " " << n;
			T.GetSubtreeLeaves(n, Got);
			Want.clear();
			std::vector<unsigned> In;
			vxtest::RefInOrder(T, n, In);
			// The expected leaves of n are the leaves of its in-order walk, in that order.
			for (unsigned m : In)
				if (T.IsLeaf(m))
					Want.push_back(m);
			ASSERT_EQ(Got, Want) << Iter;
		}

		// Deletion is tried only with at least three leaves, so at least two remain.
		if (LeafCount >= 3)
		{
			// Removing a random leaf keeps a valid tree whose parents match a scan.
			unsigned Leaf = Rng() % LeafCount;
			T.DeleteLeaf(Leaf);
			T.Validate();
			for (unsigned n = 0; n < T.GetNodeCount(); ++n)
			{
				// The root is skipped, because GetParent(root, false) gives UINT_MAX while a scan
				// finds none.
				if (n != T.GetRootNodeIndex())
				{
					ASSERT_EQ(T.GetParent(n, false), vxtest::RefParent(T, n)) << Iter;
				}
			}
			T.GetPostOrder(Got);
			ASSERT_EQ(Got.size(), T.GetNodeCount());
		}
	}
}

TEST(Tree, DeleteLeafUnderRootMakesSiblingRoot)
{
	Tree T;
	MakeABC(T);
	// Removing C also removes its parent, the root 4. Node 3 becomes the root, and the indices
	// close up, so 3 becomes 2.
	T.DeleteLeaf(2);
	T.Validate();
	EXPECT_EQ(T.GetNodeCount(), 3u);
	EXPECT_EQ(T.GetRootNodeIndex(), 2u);
	EXPECT_EQ(T.m_Lefts, std::vector<unsigned>({ UINT_MAX, UINT_MAX, 0 }));
	EXPECT_EQ(T.m_Rights, std::vector<unsigned>({ UINT_MAX, UINT_MAX, 1 }));
	EXPECT_EQ(T.m_Labels, std::vector<std::string>({ "A", "B", "" }));
	EXPECT_EQ(T.GetNodeIndex("B"), 1u);
}

TEST(Tree, DeleteLeafRenumbersRootAboveRemovedNodes)
{
	Tree T;
	MakeABC(T);
	// Removing A also removes node 3. B moves from 1 to 0, C from 2 to 1, and root 4 to 2.
	T.DeleteLeaf(0);
	T.Validate();
	EXPECT_EQ(T.GetRootNodeIndex(), 2u);
	EXPECT_EQ(T.m_Lefts, std::vector<unsigned>({ UINT_MAX, UINT_MAX, 0 }));
	EXPECT_EQ(T.m_Rights, std::vector<unsigned>({ UINT_MAX, UINT_MAX, 1 }));
	EXPECT_EQ(T.m_Labels, std::vector<std::string>({ "B", "C", "" }));
	// B keeps its own branch length; C's is carried over.
	EXPECT_EQ(T.m_Lengths, std::vector<double>({ 1.5, 0.25, 0.0 }));
}

TEST(Tree, DeleteLeafKeepsRootBelowRemovedNodes)
{
	// The shape a Newick file gives: root 0 = (1, 4), 1 = (A2, B3), C4.
	Tree T;
	T.InitLeaves({ "x", "y", "z" });
	// Here the root is 0 and the internal node 1 comes before the leaves. Indices below the
	// removed nodes 1 and 2 keep their numbers.
	T.m_Lefts = { 1, 2, UINT_MAX, UINT_MAX, UINT_MAX };
	T.m_Rights = { 4, 3, UINT_MAX, UINT_MAX, UINT_MAX };
	T.m_Labels = { "", "", "A", "B", "C" };
	T.m_RootNodeIndex = 0;
	T.SetParents();
	T.Validate();
	// Removing A at 2 drops it and its parent 1. B, at 3, moves under the root as 1, and C, at 4,
	// becomes 2.
	T.DeleteLeaf(2);
	T.Validate();
	EXPECT_EQ(T.GetRootNodeIndex(), 0u);
	EXPECT_EQ(T.m_Lefts, std::vector<unsigned>({ 1, UINT_MAX, UINT_MAX }));
	EXPECT_EQ(T.m_Rights, std::vector<unsigned>({ 2, UINT_MAX, UINT_MAX }));
	EXPECT_EQ(T.m_Labels, std::vector<std::string>({ "", "B", "C" }));
}

TEST(Tree, DeleteLeafThatIsRootDies)
{
	Tree T;
	T.InitLeaves({ "A" });
	// The only leaf is the root, so looking up its parent is fatal.
	EXPECT_EXIT(T.DeleteLeaf(0), ::testing::ExitedWithCode(1),
	  FatalMessage("Tree::GetParent(0), root node"));
}

TEST(Tree, AttachSubtreeWithHighestRoot)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	T.Join(0, 1.0, 1, 2.0, "");
	Tree S;
	S.InitLeaves({ "X", "Y" });
	S.Join(0, 0.5, 1, 0.75, "");
	// Leaf A at 0 takes S's root, labeled "(Attach)", and keeps A's branch length 1.0. S's leaves
	// X and Y are appended at 3 and 4 with their own lengths. The root and m_NextNodeIndex stay as
	// they were.
	T.Attach(S, "A");
	T.Validate();
	ASSERT_EQ(T.GetNodeCount(), 5u);
	EXPECT_EQ(T.m_Lefts, std::vector<unsigned>({ 3, UINT_MAX, 0, UINT_MAX, UINT_MAX }));
	EXPECT_EQ(T.m_Rights, std::vector<unsigned>({ 4, UINT_MAX, 1, UINT_MAX, UINT_MAX }));
	EXPECT_EQ(T.m_Labels, std::vector<std::string>({ "(Attach)", "B", "", "X", "Y" }));
	EXPECT_EQ(T.m_Lengths, std::vector<double>({ 1.0, 2.0, 0.0, 0.5, 0.75 }));
	EXPECT_EQ(T.GetRootNodeIndex(), 2u);
	EXPECT_EQ(T.GetNodeIndex("Y"), 4u);
	EXPECT_EQ(T.GetParent(3, false), 0u);
	EXPECT_EQ(T.m_NextNodeIndex, 3u);
}

TEST(Tree, AttachSubtreeWithRootZero)
{
	Tree T;
	MakeABC(T);
	Tree S;
	S.InitLeaves({ "p", "q" });
	S.m_Lefts = { 1, UINT_MAX, UINT_MAX };
	S.m_Rights = { 2, UINT_MAX, UINT_MAX };
	S.m_Labels = { "top", "X", "Y" };
	S.m_Lengths = { 9.0, 0.5, 0.75 };
	S.m_RootNodeIndex = 0;
	T.Attach(S, "C");
	T.Validate();
	// Nodes above the root go to N - 1 + j.
	ASSERT_EQ(T.GetNodeCount(), 7u);
	// With N = 5, X at j = 1 goes to 5 and Y at j = 2 goes to 6. Node 2 keeps C's length 0.25, not
	// S's 9.0, and the label C is gone.
	EXPECT_EQ(T.m_Lefts[2], 5u);
	EXPECT_EQ(T.m_Rights[2], 6u);
	EXPECT_EQ(T.m_Labels[5], "X");
	EXPECT_EQ(T.m_Labels[6], "Y");
	EXPECT_EQ(T.m_Labels[2], "(Attach)");
	EXPECT_EQ(T.m_Lengths[2], 0.25);
	EXPECT_EQ(T.m_Lefts[5], UINT_MAX);
	std::vector<unsigned> Leaves;
	T.GetSubtreeLeaves(T.GetRootNodeIndex(), Leaves);
	EXPECT_EQ(Leaves, std::vector<unsigned>({ 0, 1, 5, 6 }));
	EXPECT_EXIT(T.GetNodeIndex("C"), ::testing::ExitedWithCode(1),
	  FatalMessage("GetNodeIndex(C), not found"));
}

TEST(Tree, AttachOneNodeTreeRenamesLeaf)
{
	Tree T;
	MakeABC(T);
	Tree S;
	S.InitLeaves({ "Z" });
	// A one-node subtree only relabels leaf B as Z. No nodes are added.
	T.Attach(S, "B");
	T.Validate();
	EXPECT_EQ(T.GetNodeCount(), 5u);
	EXPECT_TRUE(T.IsLeaf(1));
	EXPECT_EQ(T.m_Labels[1], "Z");
	EXPECT_EQ(T.GetNodeIndex("Z"), 1u);
}

TEST(Tree, AttachUnknownLeafAndUnrootedSubtree)
{
	Tree T;
	MakeABC(T);
	Tree S;
	// The leaf is looked up before S is used, so an empty S still gives the not-found message.
	EXPECT_EXIT(T.Attach(S, "Q"), ::testing::ExitedWithCode(1),
	  FatalMessage("GetNodeIndex(Q), not found"));
	S.InitLeaves({ "X", "Y" });
	S.m_Rooted = false;
	EXPECT_EXIT(T.Attach(S, "A"), ::testing::ExitedWithCode(1),
	  FatalMessage("GetRootNodeIndex: not rooted"));
}

TEST(Tree, ClearForgetsLabels)
{
	Tree T;
	T.InitLeaves({ "A", "B" });
	// A second InitLeaves drops the earlier labels, so A can no longer be found.
	T.InitLeaves({ "C" });
	EXPECT_EQ(T.GetNodeIndex("C"), 0u);
	EXPECT_EXIT(T.GetNodeIndex("A"), ::testing::ExitedWithCode(1),
	  FatalMessage("GetNodeIndex(A), not found"));
}

// IsAssert tells whether Validate stops on an assertion or on a fatal error that first logs the
// tree table.
struct BrokenCase
{
	const char *Name;
	std::vector<unsigned> Lefts;
	std::vector<unsigned> Rights;
	unsigned Root;
	const char *Msg;
	bool IsAssert;
};

class BrokenTree : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTree, ValidateStops)
{
	const BrokenCase &b = GetParam();
	// The arrays are set directly, so Validate sees exactly the shape in the case: no users, every
	// length 1.0, every label empty.
	Tree T;
	T.m_Rooted = true;
	T.m_Lefts = b.Lefts;
	T.m_Rights = b.Rights;
	T.m_RootNodeIndex = b.Root;
	const size_t n = b.Lefts.size();
	T.m_Users.assign(n, UINT_MAX);
	T.m_Lengths.assign(n, 1.0);
	T.m_Labels.assign(n, "");
	if (b.IsAssert)
	{
		EXPECT_EXIT(T.Validate(), ::testing::ExitedWithCode(1),
		  vxtest::AssertFailure("tree", b.Msg));
	}
	else
	{
		// The table of the tree goes to the log just before the message.
		const std::string Head = "Rooted, " + std::to_string(n) + " nodes";
		EXPECT_EXIT({ vxtest::LogToStderr(); T.Validate(); }, ::testing::ExitedWithCode(1),
		  vxtest::Satisfies([=](const std::string &s)
		  {
			const size_t h = s.find(Head);
			const size_t m = s.rfind("---Fatal error---\n" + std::string(b.Msg) + "\n");
			return h != std::string::npos && m != std::string::npos && h < m;
		  }, "table then message"));
	}
}

// X marks a missing child.
const unsigned X = UINT_MAX;
// In root_referenced the root 2 is its own left child. In right_referenced_twice node 0 is the
// left child of 3 and the right child of 4. In internal_count three nodes are all leaves. In
// not_referenced node 3 has 4 on both sides and no node names 3 as a child.
const BrokenCase g_BrokenCases[] =
{
	{ "root_out_of_range", { X, X, 0 }, { X, X, 1 }, 3, "m_RootNodeIndex < NodeCount", true },
	{ "right_out_of_range", { X, X, 0 }, { X, X, 7 }, 2, "Right < NodeCount", true },
	{ "root_referenced", { X, X, 2 }, { X, X, 1 }, 2, "Node 2 referenced twice", false },
	{ "right_referenced_twice", { X, X, X, 0, 3 }, { X, X, X, 1, 0 }, 4,
	  "Node 0 referenced twice", false },
	{ "internal_count", { X, X, X }, { X, X, X }, 2, "InternalCount != GetInternalNodeCount()",
	  false },
	{ "not_referenced", { 1, X, X, 4, X }, { 2, X, X, 4, X }, 0, "Node 3 not referenced", false },
};

INSTANTIATE_TEST_SUITE_P(Tree, BrokenTree, ::testing::ValuesIn(g_BrokenCases),
  [](const ::testing::TestParamInfo<BrokenCase> &Info) { return std::string(Info.param.Name); });

TEST(Tree, ValidateChecksArraySizesFirst)
{
	Tree T;
	MakeABC(T);
	// MakeABC is run again to restore full arrays before the second damage, so each check fails on
	// one size alone.
	T.m_Rights.pop_back();
	EXPECT_EXIT(T.Validate(), ::testing::ExitedWithCode(1),
	  vxtest::AssertFailure("tree", "SIZE(m_Rights) == NodeCount"));
	MakeABC(T);
	T.m_Labels.pop_back();
	EXPECT_EXIT(T.Validate(), ::testing::ExitedWithCode(1),
	  vxtest::AssertFailure("tree", "SIZE(m_Labels) == NodeCount"));
}

TEST(Tree, LogMeAndNodeTable)
{
	Tree T;
	MakeABC(T);
	// A FLT_MAX branch prints as "*" in the first table and blank in the second, where B's depth
	// is also blank. User 7 is shown; unset users are blank.
	T.m_Lengths[1] = FLT_MAX;
	T.m_Users[2] = 7;
	vxtest::LogCapture Cap("nodetable.log");
	T.LogMe();
	T.LogNodeTable();
	const std::string Text = Cap.Finish();
	// The second table lists nodes in order, 0, 1, 3, 2, 4, and its Depth column is the distance
	// from the root, for example 2.5 for A.
	EXPECT_EQ(Text,
	  "\n"
	  "Rooted, 5 nodes, 3 leaves root=4\n"
	  "Index   Left  Right    Branch        User  Name\n"
	  "=====  =====  =====  ========  ==========  ====\n"
	  "    0                  0.5000              A\n"
	  "    1                       *              B\n"
	  "    2                  0.2500           7  C\n"
	  "    3      0      1    2.0000              \n"
	  "    4      3      2    0.0000              \n"
	  "\n"
	  "   Node     Left    Right   Parent   Branch    Depth  Label\n"
	  "-------  -------  -------  -------  -------  -------  -----\n"
	  "      0        *        *        3   0.5000   2.5000  A\n"
	  "      1        *        *        3                    B\n"
	  "      3        0        1        4   2.0000   2.0000  internal3\n"
	  "      2        *        *        4   0.2500   0.2500  C\n"
	  "      4        3        2        *   0.0000   0.0000  root\n"
	  "\n"
	  "./ta1 internal3.A root.internal3 root.A\n"
	  "./ta1 internal3.B root.internal3 root.B\n"
	  "\n"
	  "./ta2 internal3.A internal3.B A.B\n"
	  "./ta2 root.A root.C A.C\n"
	  "./ta2 root.B root.C B.C\n");
}

} // namespace
