/*
 * Binary trees held as parallel per-node arrays indexed by node number: child indices (UINT_MAX
 * for a leaf), the length of the branch above each node, a user value, a label, and a parent index
 * rebuilt by SetParents. A tree is built either by InitLeaves, which puts the leaves in the first
 * slots, followed by Join calls that fill the remaining slots in order until the last one becomes
 * the root, or in one step from a UPGMA result. Walks use explicit stacks and assert when they
 * meet a cycle. DeleteLeaf and Attach renumber nodes and then rebuild the parents and the label
 * map, and the logging methods print tables and a text drawing through Log.
 */
#include "commands/trees/tree.h"

#include <algorithm>

#include "commands/trees/upgma.h"
#include "runtime/myutils.h"

#define SIZE(s) ((s).size())

// Resets to an empty rooted tree with no root yet; user values and parents are emptied too, so a
// following InitLeaves or FromUPGMA starts from nothing.
void Tree::Clear()
{
	m_Rooted = true;
	m_RootNodeIndex = UINT_MAX;
	m_NextNodeIndex = 0;
	m_Lefts.clear();
	m_Rights.clear();
	m_Lengths.clear();
	m_Users.clear();
	m_Labels.clear();
	m_Parents.clear();
	// A stale entry would let GetNodeIndex name a node of the previous tree.
	m_LabelToNodeIndex.clear();
}

// Sizes every array for a full binary tree of 2L-1 nodes, e.g. 4 leaves give 7 slots: leaves in
// slots 0..3 with their labels indexed, and slots 4..6 empty for the three Join calls that follow.
// Parents start as UINT_MAX, so Join finds a table of the right size and need not rebuild it.
void Tree::InitLeaves(const std::vector<std::string> &LeafNames)
{
	asserta(!LeafNames.empty());
	Clear();
	const uint64_t LeafCount = LeafNames.size();
	// The node count must fit in unsigned below UINT_MAX, which marks "no node"; it is computed in
	// 64 bits so the doubling cannot wrap.
	if (2*LeafCount - 1 >= UINT_MAX)
		Die("Tree::InitLeaves, too many leaves (%.0f)", double(LeafCount));
	const unsigned NodeCount = unsigned(2*LeafCount - 1);
	m_Lefts.assign(NodeCount, UINT_MAX);
	m_Rights.assign(NodeCount, UINT_MAX);
	m_Users.assign(NodeCount, UINT_MAX);
	m_Lengths.assign(NodeCount, 0.0);
	m_Labels.assign(NodeCount, std::string());
	m_Parents.assign(NodeCount, UINT_MAX);
	for (unsigned i = 0; i < unsigned(LeafCount); ++i)
	{
		m_Labels[i] = LeafNames[i];
		m_LabelToNodeIndex[LeafNames[i]] = i;
	}
	m_NextNodeIndex = unsigned(LeafCount);
	// A single leaf is already the whole tree.
	if (LeafCount == 1)
		m_RootNodeIndex = 0;
}

// Rebuilds every parent link from the child arrays; a node that no node points to keeps UINT_MAX,
// as the root and not-yet-joined nodes do.
void Tree::SetParents()
{
	const unsigned NodeCount = GetNodeCount();
	m_Parents.assign(NodeCount, UINT_MAX);
	// Downwards in index order so the first parent in index order is the one kept.
	for (unsigned i = NodeCount; i > 0; --i)
	{
		const unsigned Node = i - 1;
		const unsigned Left = m_Lefts[Node];
		// Reads m_Rights only within its size, so a shorter m_Rights counts as no right child.
		const unsigned Right = Node < m_Rights.size() ? m_Rights[Node] : UINT_MAX;
		if (Left < NodeCount)
			m_Parents[Left] = Node;
		if (Right < NodeCount)
			m_Parents[Right] = Node;
	}
}

// Fills the next free internal slot with a node whose children are Left and Right, storing each
// length on the child, because a length belongs to the branch above a node. For example, with 3
// leaves (5 slots) the first Join uses slot 3 and the second uses slot 4, which becomes the root.
unsigned Tree::Join(unsigned Left, double LeftLength, unsigned Right, double RightLength,
  const std::string &Label)
{
	const unsigned N = GetNodeCount();
	asserta(m_NextNodeIndex < N);
	asserta(Left < N && Right < N);
	// Rebuilds parents when their table does not match the node count, so the parent lookups below
	// stay in range.
	if (m_Parents.size() != N)
		SetParents();
	const unsigned Node = m_NextNodeIndex++;
	const unsigned OldLeft = m_Lefts[Node];
	const unsigned OldRight = m_Rights[Node];
	m_Lefts[Node] = Left;
	m_Rights[Node] = Right;
	m_Lengths[Left] = LeftLength;
	m_Lengths[Right] = RightLength;
	m_Labels[Node] = Label;

	// Children this node had before (only after Attach) may now belong to a later
	// node; recompute theirs by the first-in-index-order rule.
	for (unsigned Old : { OldLeft, OldRight })
	{
		if (Old >= N || m_Parents[Old] != Node || Old == Left || Old == Right)
			continue;
		m_Parents[Old] = UINT_MAX;
		for (unsigned i = 0; i < N; ++i)
			if (m_Lefts[i] == Old || m_Rights[i] == Old)
			{
				m_Parents[Old] = i;
				break;
			}
	}
	// Same rule as SetParents: a child already claimed by a lower-numbered node keeps that parent.
	if (m_Parents[Left] == UINT_MAX || m_Parents[Left] > Node)
		m_Parents[Left] = Node;
	if (m_Parents[Right] == UINT_MAX || m_Parents[Right] > Node)
		m_Parents[Right] = Node;

	// Only the last slot becomes the root; earlier joins leave m_RootNodeIndex unchanged.
	if (Node == N - 1)
	{
		m_Rooted = true;
		m_RootNodeIndex = Node;
	}
	return Node;
}

// Copies a finished UPGMA result: join k becomes node LeafCount+k with the given children, and
// each side's length is stored on that child. Leaf labels come from U, and internal labels stay
// empty unless U has no labels at all, in which case every node is named "?". For example, with 4
// leaves joins 0..2 fill nodes 4..6, and node 6 is the root.
void Tree::FromUPGMA(const UPGMA &U)
{
	Clear();
	const unsigned LeafCount = U.m_LeafCount;
	asserta(LeafCount != UINT_MAX && LeafCount > 0 && U.m_JoinLefts != nullptr);
	const unsigned NodeCount = 2*LeafCount - 1;
	m_Lefts.assign(NodeCount, UINT_MAX);
	m_Rights.assign(NodeCount, UINT_MAX);
	m_Users.assign(NodeCount, UINT_MAX);
	m_Lengths.assign(NodeCount, 0.0);
	m_Labels.assign(NodeCount, std::string());
	for (unsigned i = 0; i < NodeCount; ++i)
	{
		if (U.m_Labels == nullptr)
			m_Labels[i] = "?";
		else if (i < LeafCount)
			m_Labels[i] = (U.m_Labels[i] == nullptr ? "?" : U.m_Labels[i]);
	}
	for (unsigned k = 0; k + 1 < LeafCount; ++k)
	{
		const unsigned Node = LeafCount + k;
		const unsigned Left = U.m_JoinLefts[k];
		const unsigned Right = U.m_JoinRights[k];
		asserta(Left < NodeCount && Right < NodeCount);
		m_Lefts[Node] = Left;
		m_Rights[Node] = Right;
		m_Lengths[Left] = double(U.m_LeftLengths[k]);
		m_Lengths[Right] = double(U.m_RightLengths[k]);
	}
	m_Rooted = true;
	m_RootNodeIndex = NodeCount - 1;
	m_NextNodeIndex = NodeCount;
	SetParents();
}

unsigned Tree::GetRootNodeIndex() const
{
	if (!m_Rooted)
		Die("GetRootNodeIndex: not rooted");
	return m_RootNodeIndex;
}

bool Tree::IsLeaf(unsigned NodeIndex) const
{
	asserta(NodeIndex < GetNodeCount());
	return m_Lefts[NodeIndex] == UINT_MAX;
}

unsigned Tree::GetLeft(unsigned NodeIndex) const
{
	asserta(NodeIndex < GetNodeCount());
	return m_Lefts[NodeIndex];
}

unsigned Tree::GetRight(unsigned NodeIndex) const
{
	asserta(NodeIndex < GetNodeCount());
	return m_Rights[NodeIndex];
}

double Tree::GetLength(unsigned NodeIndex) const
{
	asserta(NodeIndex < GetNodeCount());
	return m_Lengths[NodeIndex];
}

const std::string &Tree::GetLabel(unsigned NodeIndex) const
{
	asserta(NodeIndex < GetNodeCount());
	return m_Labels[NodeIndex];
}

// Returns UINT_MAX for the root, for an index past the end and for a node with no parent; with
// Fail set, each of these cases logs the tree and dies instead. The parent table must match the
// node count.
unsigned Tree::GetParent(unsigned NodeIndex, bool Fail) const
{
	if (NodeIndex == m_RootNodeIndex)
	{
		if (Fail)
		{
			LogMe();
			Die("Tree::GetParent(%u), root node", NodeIndex);
		}
		return UINT_MAX;
	}
	const unsigned NodeCount = GetNodeCount();
	asserta(m_Parents.size() == NodeCount);
	const unsigned Parent = (NodeIndex < NodeCount ? m_Parents[NodeIndex] : UINT_MAX);
	if (Parent == UINT_MAX && Fail)
	{
		LogMe();
		Die("Tree::GetParent(%u), not found", NodeIndex);
	}
	return Parent;
}

// Fills Path with the ancestors of NodeIndex, from its parent up to and including the root,
// without the node itself, so the root gives an empty path. E.g. leaf 0 under node 3 under root 4
// gives {3, 4}.
void Tree::GetPathToRoot(unsigned NodeIndex, std::vector<unsigned> &Path) const
{
	Path.clear();
	const unsigned Root = GetRootNodeIndex();
	const unsigned NodeCount = GetNodeCount();
	unsigned Node = NodeIndex;
	while (Node != Root)
	{
		Node = GetParent(Node, true);
		Path.push_back(Node);
		// A parent chain longer than the tree is a cycle.
		asserta(Path.size() <= NodeCount);
	}
}

// The walks below keep an explicit stack; each pushes a node only after checking
// that it names an entry, and a walk that visits more nodes than the tree holds has
// met a cycle.

void Tree::GetSubtreeLeaves(unsigned NodeIndex, std::vector<unsigned> &Leaves) const
{
	// Collects the leaves below NodeIndex in left-to-right order; a leaf gives just itself.
	Leaves.clear();
	const unsigned NodeCount = GetNodeCount();
	asserta(NodeIndex < NodeCount);
	std::vector<unsigned> Stack;
	Stack.push_back(NodeIndex);
	uint64_t Visits = 0;
	while (!Stack.empty())
	{
		const unsigned Node = Stack.back();
		Stack.pop_back();
		asserta(Node < NodeCount && ++Visits <= NodeCount);
		if (m_Lefts[Node] == UINT_MAX)
		{
			Leaves.push_back(Node);
			continue;
		}
		// Right below left, so the left subtree comes out first.
		Stack.push_back(m_Rights[Node]);
		Stack.push_back(m_Lefts[Node]);
	}
}

// Uses the label, or for an empty label a made-up name: "root" is checked first, then "leafN" or
// "internalN" from the index, so an unlabelled one-node root is called "root".
void Tree::GetNodeName(unsigned NodeIndex, std::string &Name) const
{
	asserta(NodeIndex < GetNodeCount());
	Name = m_Labels[NodeIndex];
	if (!Name.empty())
		return;
	if (IsRoot(NodeIndex))
		Name = "root";
	else if (IsLeaf(NodeIndex))
		StrPrintf(Name, "leaf%u", NodeIndex);
	else
		StrPrintf(Name, "internal%u", NodeIndex);
}

unsigned Tree::GetNodeIndex(const std::string &Label) const
{
	auto p = m_LabelToNodeIndex.find(Label);
	if (p == m_LabelToNodeIndex.end())
		Die("GetNodeIndex(%s), not found", EchoText(Label).c_str());
	return p->second;
}

// Counts edges from the root: root 0, its children 1, and so on. resize zeroes only the entries it
// adds, so the entry of a node that cannot be reached from the root keeps its earlier value.
void Tree::GetDepths(std::vector<unsigned> &Depths) const
{
	const unsigned NodeCount = GetNodeCount();
	Depths.resize(NodeCount, 0);
	const unsigned Root = GetRootNodeIndex();
	asserta(Root < NodeCount);
	Depths[Root] = 0;
	// Pre-order: a parent's depth is set before its children are reached.
	std::vector<unsigned> Stack(1, Root);
	uint64_t Visits = 0;
	while (!Stack.empty())
	{
		const unsigned Node = Stack.back();
		Stack.pop_back();
		asserta(++Visits <= NodeCount);
		if (m_Lefts[Node] == UINT_MAX)
			continue;
		const unsigned Left = m_Lefts[Node];
		const unsigned Right = m_Rights[Node];
		asserta(Left < NodeCount && Right < NodeCount);
		Depths[Left] = Depths[Node] + 1;
		Depths[Right] = Depths[Node] + 1;
		Stack.push_back(Right);
		Stack.push_back(Left);
	}
}

// Sums branch lengths from the root down; e.g. a child of the root with length 0.5, and its own
// child with length 0.25, get 0.5 and 0.75.
void Tree::GetRootDists(std::vector<double> &Dists) const
{
	const unsigned NodeCount = GetNodeCount();
	Dists.resize(NodeCount, 0.0);
	const unsigned Root = GetRootNodeIndex();
	asserta(Root < NodeCount && m_Lengths.size() == NodeCount);
	Dists[Root] = 0.0;
	std::vector<unsigned> Stack(1, Root);
	uint64_t Visits = 0;
	while (!Stack.empty())
	{
		const unsigned Node = Stack.back();
		Stack.pop_back();
		asserta(++Visits <= NodeCount);
		if (m_Lefts[Node] == UINT_MAX)
			continue;
		const unsigned Kids[2] = { m_Lefts[Node], m_Rights[Node] };
		for (unsigned Kid : Kids)
		{
			asserta(Kid < NodeCount);
			const double Length = m_Lengths[Kid];
			// Missing stays missing below: FLT_MAX plus a length is no distance.
			if (Length == FLT_MAX || Dists[Node] == FLT_MAX)
				Dists[Kid] = FLT_MAX;
			else
				Dists[Kid] = Dists[Node] + Length;
		}
		Stack.push_back(Kids[1]);
		Stack.push_back(Kids[0]);
	}
}

// Lists nodes as left subtree, node, right subtree. With leaves 0, 1 and 2, node 3 = (0,1) and
// root 4 = (3,2), the order is 0,3,1,4,2; Draw relies on each internal node falling between its
// two children.
void Tree::GetInOrder(std::vector<unsigned> &Order) const
{
	Order.clear();
	const unsigned NodeCount = GetNodeCount();
	const unsigned Root = GetRootNodeIndex();
	std::vector<unsigned> Stack;
	unsigned Node = Root;
	uint64_t Visits = 0;
	for (;;)
	{
		// Down the left spine; each node waits on the stack until its left subtree
		// is done.
		while (Node != UINT_MAX)
		{
			asserta(Node < NodeCount && ++Visits <= NodeCount);
			Stack.push_back(Node);
			Node = m_Lefts[Node];
		}
		if (Stack.empty())
			break;
		const unsigned Top = Stack.back();
		Stack.pop_back();
		Order.push_back(Top);
		// A leaf has no right subtree to enter; an internal node's right child starts the next
		// left spine.
		Node = (m_Lefts[Top] == UINT_MAX ? UINT_MAX : m_Rights[Top]);
	}
}

// Lists children before parents, left subtree first, so the root comes last.
void Tree::GetPostOrder(std::vector<unsigned> &Order) const
{
	Order.clear();
	const unsigned NodeCount = GetNodeCount();
	const unsigned Root = GetRootNodeIndex();
	asserta(Root < NodeCount);
	// Each entry is a node and whether its children have been pushed.
	std::vector<std::pair<unsigned, bool>> Stack;
	Stack.push_back(std::make_pair(Root, false));
	// Counts nodes pushed, root included, with two added for each expansion; a total above the
	// node count means some node was reached twice.
	uint64_t Visits = 1;
	while (!Stack.empty())
	{
		// Top refers into the stack, so it is marked before the push_backs below can move the
		// stack's storage.
		std::pair<unsigned, bool> &Top = Stack.back();
		const unsigned Node = Top.first;
		if (Top.second || m_Lefts[Node] == UINT_MAX)
		{
			Order.push_back(Node);
			Stack.pop_back();
			continue;
		}
		Top.second = true;
		const unsigned Left = m_Lefts[Node];
		const unsigned Right = m_Rights[Node];
		asserta(Left < NodeCount && Right < NodeCount);
		Visits += 2;
		asserta(Visits <= NodeCount);
		Stack.push_back(std::make_pair(Right, false));
		Stack.push_back(std::make_pair(Left, false));
	}
}

// Starts a post-order walk: m_TraverseStack holds the path from the root to the current node, and
// the first node returned is the leftmost leaf. GetNextWalkNode continues from that same stack, so
// only one walk can run on a tree at a time.
unsigned Tree::GetFirstWalkNode()
{
	const unsigned NodeCount = GetNodeCount();
	if (NodeCount < 2)
		Die("Cannot traverse tree with < 2 nodes");
	m_TraverseStack.clear();
	unsigned Node = GetRootNodeIndex();
	for (;;)
	{
		asserta(Node < NodeCount && m_TraverseStack.size() < NodeCount);
		m_TraverseStack.push_back(Node);
		if (m_Lefts[Node] == UINT_MAX)
			return Node;
		Node = m_Lefts[Node];
	}
}

// Drops the current node from the stack. If it was a left child, the walk goes down to the
// leftmost leaf of its sibling's subtree; if it was a right child, the parent, still on the stack,
// comes next. Returns UINT_MAX and empties the stack once the root has been returned.
unsigned Tree::GetNextWalkNode()
{
	if (m_TraverseStack.empty())
		return UINT_MAX;
	const unsigned Node = m_TraverseStack.back();
	m_TraverseStack.pop_back();
	// Returning the root, or having no parent left on the stack, ends the walk.
	if (Node == GetRootNodeIndex() || m_TraverseStack.empty())
	{
		m_TraverseStack.clear();
		return UINT_MAX;
	}
	const unsigned Parent = m_TraverseStack.back();
	if (m_Rights[Parent] == Node)
		return Parent;
	const unsigned NodeCount = GetNodeCount();
	unsigned Down = m_Rights[Parent];
	for (;;)
	{
		asserta(Down < NodeCount && m_TraverseStack.size() < NodeCount);
		m_TraverseStack.push_back(Down);
		if (m_Lefts[Down] == UINT_MAX)
			return Down;
		Down = m_Lefts[Down];
	}
}

// Calls OnNode on each node in post order until OnNode returns false. OnNode uses the same walk
// stack, so it must not start another walk on this tree.
void Tree::Traverse(bool (*OnNode)(const Tree &T, unsigned NodeIndex, void *UserData),
  void *UserData)
{
	for (unsigned Node = GetFirstWalkNode(); Node != UINT_MAX; Node = GetNextWalkNode())
		if (!OnNode(*this, Node, UserData))
			break;
}

// Removes a leaf together with its parent, and the sibling takes the parent's place under the
// grandparent while keeping its own branch length. Nodes are renumbered to close the two gaps,
// then labels, root and parents are rebuilt. Dies if the leaf has no parent.
void Tree::DeleteLeaf(unsigned NodeIndex)
{
	asserta(IsLeaf(NodeIndex));
	m_LabelToNodeIndex.clear();
	const unsigned Parent = GetParent(NodeIndex, true);
	const unsigned NodeCount = GetNodeCount();
	unsigned Sibling = m_Lefts[Parent];
	if (Sibling == NodeIndex)
		Sibling = m_Rights[Parent];
	else
		asserta(m_Rights[Parent] == NodeIndex);

	// New position of a kept node: one lower for each removed node below it.
	auto NewIndex = [&](unsigned i) -> unsigned
	{
		if (i == UINT_MAX)
			return UINT_MAX;
		// E.g. 5 nodes, leaf 0 with parent 3: old nodes 1, 2 and 4 become 0, 1 and 2.
		return i - (NodeIndex < i ? 1 : 0) - (Parent < i ? 1 : 0);
	};

	std::vector<unsigned> Lefts, Rights, Users;
	std::vector<double> Lengths;
	std::vector<std::string> Labels;
	const size_t NewCount = NodeCount - 2;
	Lefts.reserve(NewCount);
	Rights.reserve(NewCount);
	Users.reserve(NewCount);
	Lengths.reserve(NewCount);
	Labels.reserve(NewCount);
	for (unsigned i = 0; i < NodeCount; ++i)
	{
		if (i == NodeIndex || i == Parent)
			continue;
		unsigned Left = m_Lefts[i];
		unsigned Right = m_Rights[i];
		// The grandparent's link to the removed parent now points at the sibling.
		if (Left == Parent)
			Left = Sibling;
		if (Right == Parent)
			Right = Sibling;
		Lefts.push_back(NewIndex(Left));
		Rights.push_back(NewIndex(Right));
		Users.push_back(m_Users[i]);
		Lengths.push_back(m_Lengths[i]);
		Labels.push_back(m_Labels[i]);
		// Indexes each kept label by its new position, which is its slot in the rebuilt arrays.
		m_LabelToNodeIndex[m_Labels[i]] = unsigned(Labels.size() - 1);
	}
	m_Lefts.swap(Lefts);
	m_Rights.swap(Rights);
	m_Users.swap(Users);
	m_Lengths.swap(Lengths);
	m_Labels.swap(Labels);

	// The root keeps naming the same node after renumbering; when the removed
	// leaf hung from the root, its sibling is the whole remaining tree.
	if (m_RootNodeIndex != UINT_MAX)
	{
		// E.g. root 4 with children 3 and leaf 2: deleting leaf 2 makes node 3 the root,
		// renumbered to 2.
		if (m_RootNodeIndex == Parent)
			m_RootNodeIndex = NewIndex(Sibling);
		else
			m_RootNodeIndex = NewIndex(m_RootNodeIndex);
	}
	SetParents();
}

// Grafts S onto this tree in place of the leaf labelled LeafLabel: S's root takes over the leaf's
// slot, keeping the leaf's branch length and user value, and S's other nodes are appended, giving
// N+M-1 nodes. Parents are then rebuilt and the result validated, which dies if the structure is
// broken.
void Tree::Attach(const Tree &S, const std::string &LeafLabel)
{
	asserta(&S != this);
	const unsigned X = GetNodeIndex(LeafLabel);
	const unsigned N = GetNodeCount();
	const unsigned M = S.GetNodeCount();
	asserta(M > 0);
	asserta(S.m_Rights.size() == M && S.m_Users.size() == M && S.m_Labels.size() == M &&
	  S.m_Lengths.size() == M);
	// Counted in 64 bits so that N+M-1 cannot wrap before the UINT_MAX check.
	const uint64_t NewCount64 = uint64_t(N) + M - 1;
	if (NewCount64 >= UINT_MAX)
		Die("Tree::Attach, too many nodes (%.0f)", double(NewCount64));
	const unsigned NewCount = unsigned(NewCount64);
	m_Lefts.resize(NewCount, UINT_MAX);
	m_Rights.resize(NewCount, UINT_MAX);
	m_Users.resize(NewCount, UINT_MAX);
	m_Lengths.resize(NewCount, 0.0);
	m_Labels.resize(NewCount);
	// A later Join starts overwriting at the first appended node, the case that the old-children
	// check in Join handles.
	m_NextNodeIndex = N;
	const unsigned R = S.GetRootNodeIndex();
	asserta(R < M);

	// Maps an index in S to its slot here: S's root goes to X, nodes below R to N+j and nodes
	// above R to N-1+j, which closes the gap left by the root. E.g. N=5, M=3, R=2 maps 0 to 5, 1
	// to 6 and 2 to X.
	auto Map = [&](unsigned j) -> unsigned
	{
		if (j == UINT_MAX)
			return UINT_MAX;
		if (j == R)
			return X;
		return j < R ? N + j : N - 1 + j;
	};

	for (unsigned j = 0; j < M; ++j)
	{
		if (j == R)
			continue;
		const unsigned k = Map(j);
		m_Users[k] = S.m_Users[j];
		m_Lengths[k] = S.m_Lengths[j];
		m_Labels[k] = S.m_Labels[j];
		m_LabelToNodeIndex[m_Labels[k]] = k;
		m_Lefts[k] = Map(S.m_Lefts[j]);
		m_Rights[k] = Map(S.m_Rights[j]);
	}

	// The leaf's own label no longer names a leaf of this tree.
	auto Old = m_LabelToNodeIndex.find(LeafLabel);
	if (Old != m_LabelToNodeIndex.end() && Old->second == X)
		m_LabelToNodeIndex.erase(Old);
	// X becomes S's root by taking that root's children, mapped into this tree.
	m_Lefts[X] = Map(S.m_Lefts[R]);
	m_Rights[X] = Map(S.m_Rights[R]);
	// A one-node subtree has nothing to merge: the leaf stays a leaf under the
	// subtree's name.
	m_Labels[X] = (M == 1 ? S.m_Labels[R] : std::string("(Attach)"));
	m_LabelToNodeIndex[m_Labels[X]] = X;
	SetParents();
	Validate();
}

// Checks that the arrays agree in size, that the root and every child index are in range, that
// each node other than the root is a child exactly once, and that the leaf and internal counts
// match the expected counts. On the first failure it logs the tree and dies.
void Tree::Validate() const
{
	const unsigned NodeCount = GetNodeCount();
	asserta(SIZE(m_Rights) == NodeCount);
	asserta(SIZE(m_Users) == NodeCount);
	asserta(SIZE(m_Labels) == NodeCount);
	asserta(m_RootNodeIndex < NodeCount);

	std::vector<bool> Marked(NodeCount, false);
	// Marking the root in advance makes any child link to it fail as a repeat.
	Marked[m_RootNodeIndex] = true;
	unsigned InternalCount = 0;
	unsigned LeafCount = 0;
	for (unsigned Node = 0; Node < NodeCount; ++Node)
	{
		if (IsLeaf(Node))
		{
			++LeafCount;
			continue;
		}
		++InternalCount;
		const unsigned Left = m_Lefts[Node];
		const unsigned Right = m_Rights[Node];
		asserta(Left < NodeCount);
		asserta(Right < NodeCount);
		if (Marked[Left])
		{
			LogMe();
			Die("Node %u referenced twice", Left);
		}
		if (Marked[Right])
		{
			LogMe();
			Die("Node %u referenced twice", Right);
		}
		Marked[Left] = true;
		Marked[Right] = true;
	}
	if (InternalCount != GetInternalNodeCount())
	{
		LogMe();
		Die("InternalCount != GetInternalNodeCount()");
	}
	if (LeafCount != GetLeafNodeCount())
	{
		LogMe();
		Die("LeafCount != GetLeafNodeCount()");
	}
	for (unsigned Node = 0; Node < NodeCount; ++Node)
		if (!Marked[Node])
		{
			LogMe();
			Die("Node %u not referenced", Node);
		}
}

// Prints one row per node in index order, with its children, its branch length ("*" for FLT_MAX),
// its user value and up to 32 characters of label. The leaf count shown is (NodeCount+1)/2, as for
// a full binary tree: 7 nodes print as 4 leaves.
void Tree::LogMe() const
{
	const unsigned NodeCount = GetNodeCount();
	Log("\n");
	Log("%s, %u nodes, %u leaves", m_Rooted ? "Rooted" : "Unrooted", NodeCount,
	  (NodeCount + 1)/2);
	if (m_Rooted)
		Log(" root=%u", m_RootNodeIndex);
	Log("\n");
	Log("Index   Left  Right    Branch        User  Name\n");
	Log("=====  =====  =====  ========  ==========  ====\n");
	// A hand-broken tree may have short arrays; those entries print as missing.
	auto At = [](const std::vector<unsigned> &v, unsigned i)
	  { return i < v.size() ? v[i] : UINT_MAX; };
	for (unsigned Node = 0; Node < NodeCount; ++Node)
	{
		Log("%5u", Node);
		const unsigned Left = At(m_Lefts, Node);
		const unsigned Right = At(m_Rights, Node);
		if (Left == UINT_MAX)
			Log("       ");
		else
			Log("  %5u", Left);
		if (Right == UINT_MAX)
			Log("       ");
		else
			Log("  %5u", Right);
		const double Length = (Node < m_Lengths.size() ? m_Lengths[Node] : FLT_MAX);
		if (Length == FLT_MAX)
			Log("         *");
		else
			Log("  %8.4f", Length);
		const unsigned User = At(m_Users, Node);
		if (User == UINT_MAX)
			Log("            ");
		else
			Log("  %10u", User);
		Log("  %.32s", Node < m_Labels.size() ? m_Labels[Node].c_str() : "");
		Log("\n");
	}
}

// Logs three blocks. The first is a post-order table of each node's children, parent, branch
// length and summed root distance, which is shown in the Depth column. The second has a ./ta1 line
// for each non-root leaf and each of its ancestors below the root, naming that ancestor, its
// parent and the leaf. The third has a ./ta2 line for each pair of leaves, naming their lowest
// common ancestor.
void Tree::LogNodeTable() const
{
	const unsigned NodeCount = GetNodeCount();
	const unsigned Root = GetRootNodeIndex();
	std::vector<double> RootDists;
	GetRootDists(RootDists);
	Log("\n");
	Log("   Node     Left    Right   Parent   Branch    Depth  Label\n");
	Log("-------  -------  -------  -------  -------  -------  -----\n");

	std::vector<unsigned> Order;
	GetPostOrder(Order);
	asserta(SIZE(Order) == NodeCount);
	std::string Name;
	for (unsigned Node : Order)
	{
		Log("%7u", Node);
		if (IsLeaf(Node))
			Log("  %7.7s  %7.7s", "*", "*");
		else
			Log("  %7u  %7u", m_Lefts[Node], m_Rights[Node]);
		if (Node == Root)
			Log("  %7.7s", "*");
		else
			Log("  %7u", GetParent(Node, true));
		// The root's branch prints as 0 whatever length is stored for it.
		const double Length = (Node == Root ? 0.0 : m_Lengths[Node]);
		if (Length == FLT_MAX)
			Log("  %7.7s", "");
		else
			Log("  %7.4f", Length);
		if (RootDists[Node] == FLT_MAX)
			Log("  %7.7s", "");
		else
			Log("  %7.4f", RootDists[Node]);
		GetNodeName(Node, Name);
		Log("  %s\n", Name.c_str());
	}

	Log("\n");
	std::string PName, GName;
	for (unsigned Leaf = 0; Leaf < NodeCount; ++Leaf)
	{
		if (!IsLeaf(Leaf) || Leaf == Root)
			continue;
		const std::string &LeafLabel = m_Labels[Leaf];
		for (unsigned P = GetParent(Leaf, true); P != Root; P = GetParent(P, true))
		{
			const unsigned G = GetParent(P, true);
			GetNodeName(P, PName);
			GetNodeName(G, GName);
			Log("./ta1 %s.%s %s.%s %s.%s\n", PName.c_str(), LeafLabel.c_str(),
			  GName.c_str(), PName.c_str(), GName.c_str(), LeafLabel.c_str());
		}
	}

	Log("\n");
	std::vector<unsigned> Leaves;
	for (unsigned Node = 0; Node < NodeCount; ++Node)
		if (IsLeaf(Node))
			Leaves.push_back(Node);
	std::vector<unsigned> PathA, PathB;
	std::vector<bool> OnPathB(NodeCount, false);
	std::string CName;
	for (size_t ia = 0; ia < Leaves.size(); ++ia)
	{
		const unsigned a = Leaves[ia];
		GetPathToRoot(a, PathA);
		for (size_t ib = ia + 1; ib < Leaves.size(); ++ib)
		{
			const unsigned b = Leaves[ib];
			GetPathToRoot(b, PathB);
			for (unsigned n : PathB)
				OnPathB[n] = true;
			unsigned C = UINT_MAX;
			// Paths exclude the leaves themselves, and a leaf is never an ancestor, so the first
			// node on a's path that is also on b's path is their lowest common ancestor. E.g.
			// leaves 0 and 1 under node 3 both have path {3, 4}, giving C = 3.
			for (unsigned n : PathA)
				if (OnPathB[n])
				{
					C = n;
					break;
				}
			// Clears only the marks just set, which keeps OnPathB all false for the next pair
			// without a full reset.
			for (unsigned n : PathB)
				OnPathB[n] = false;
			if (C == UINT_MAX)
				asserta(false);
			GetNodeName(C, CName);
			Log("./ta2 %s.%s %s.%s %s.%s\n", CName.c_str(), m_Labels[a].c_str(),
			  CName.c_str(), m_Labels[b].c_str(), m_Labels[a].c_str(), m_Labels[b].c_str());
		}
	}
}

// Draws the tree sideways with one text row per node in in-order, three columns per depth level.
// Leaves are pushed to the deepest level so their labels line up, and unlabelled nodes print their
// index.
void Tree::Draw(bool WithNodeTable) const
{
	if (WithNodeTable)
		LogNodeTable();
	const unsigned NodeCount = GetNodeCount();
	const unsigned Root = GetRootNodeIndex();
	std::vector<unsigned> Depths;
	GetDepths(Depths);
	unsigned MaxDepth = 0;
	for (unsigned d : Depths)
		MaxDepth = std::max(MaxDepth, d);

	std::vector<unsigned> Order;
	GetInOrder(Order);
	std::vector<unsigned> RowOf(NodeCount, UINT_MAX);
	std::vector<std::string> Rows(Order.size());
	for (size_t r = 0; r < Order.size(); ++r)
	{
		const unsigned Node = Order[r];
		RowOf[Node] = unsigned(r);
		const unsigned Depth = (IsLeaf(Node) ? MaxDepth : Depths[Node]);
		std::string &Row = Rows[r];
		// The row reaches column 3*Depth+2, where the bar joining this node's own children goes.
		Row.assign(3*size_t(Depth) + 3, ' ');
		if (Node == Root)
		{
			Row[0] = Row[1] = Row[2] = '-';
			continue;
		}
		const unsigned ParentDepth = Depths[GetParent(Node, true)];
		asserta(ParentDepth < Depth);
		// E.g. a leaf at depth 2 under a parent at depth 1 gets '+' at column 5 and '-' at columns
		// 6 and 7, and its label starts at column 9.
		Row[3*size_t(ParentDepth) + 2] = '+';
		for (size_t c = 3*size_t(ParentDepth) + 3; c <= 3*size_t(Depth) + 1; ++c)
			Row[c] = '-';
	}
	for (unsigned Node : Order)
	{
		if (IsLeaf(Node))
			continue;
		// In in-order a node's row lies between its children's rows, so the bar runs through the
		// node's own row and joins the two '+' marks.
		const unsigned r1 = RowOf[m_Lefts[Node]];
		const unsigned r2 = RowOf[m_Rights[Node]];
		const size_t Col = 3*size_t(Depths[Node]) + 2;
		for (unsigned r = std::min(r1, r2) + 1; r < std::max(r1, r2); ++r)
			Rows[r][Col] = '|';
	}
	Log("\n");
	for (size_t r = 0; r < Order.size(); ++r)
	{
		const unsigned Node = Order[r];
		if (m_Labels[Node].empty())
			Log("%s%u\n", Rows[r].c_str(), Node);
		else
			Log("%s%s\n", Rows[r].c_str(), m_Labels[Node].c_str());
	}
}
