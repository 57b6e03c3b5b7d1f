/*
 * Builds the level tree from a set of levels and answers size and leaf queries on it. FromHire
 * first adds a node for each seed, level by level, then the root, then links each member to its
 * seed's node. The (level, id) map serves only these lookups and is cleared at the end, so
 * GetNodeIndex works only while building. Labels and lengths are read through pointers into the
 * HireLevels, which must outlive the tree.
 */
#include "search/levels/hiretree.h"

#include "runtime/myutils.h"
#include "search/levels/hire.h"

const HireNode &HireTree::GetNode(unsigned NodeIndex) const
{
	asserta(NodeIndex < unsigned(m_Nodes.size()));
	return m_Nodes[NodeIndex];
}

HireNode &HireTree::GetNode(unsigned NodeIndex)
{
	asserta(NodeIndex < unsigned(m_Nodes.size()));
	return m_Nodes[NodeIndex];
}

unsigned HireTree::GetSubtreeSize(unsigned NodeIndex) const
{
	asserta(NodeIndex < unsigned(m_SubtreeSizes.size()));
	return m_SubtreeSizes[NodeIndex];
}

const std::string &HireTree::GetLabel(unsigned Id) const
{
	asserta(m_Labels != nullptr && Id < unsigned(m_Labels->size()));
	return (*m_Labels)[Id];
}

unsigned HireTree::GetSeqLength(unsigned Id) const
{
	asserta(m_SeqLengths != nullptr && Id < unsigned(m_SeqLengths->size()));
	return (*m_SeqLengths)[Id];
}

unsigned HireTree::GetNodeIndex(unsigned Level, unsigned Id) const
{
	auto p = m_KeyToNodeIndex.find(std::make_pair(Level, Id));
	asserta(p != m_KeyToNodeIndex.end());
	return p->second;
}

unsigned HireTree::AddNode(unsigned Level, unsigned Id)
{
	const std::pair<unsigned, unsigned> Key(Level, Id);
	asserta(m_KeyToNodeIndex.find(Key) == m_KeyToNodeIndex.end());
	const unsigned NodeIndex = unsigned(m_Nodes.size());
	m_Nodes.emplace_back();
	HireNode &Node = m_Nodes.back();
	Node.Level = Level;
	Node.Id = Id;
	Node.NodeIndex = NodeIndex;
	m_KeyToNodeIndex[Key] = NodeIndex;
	return NodeIndex;
}

void HireTree::FromHire(const HireLevels &HL)
{
	m_Nodes.clear();
	m_KeyToNodeIndex.clear();
	m_SubtreeSizes.clear();
	m_LeafCount = unsigned(HL.m_Labels.size());
	m_Labels = &HL.m_Labels;
	m_SeqLengths = &HL.m_SeqLengths;

	const unsigned LevelCount = HL.GetLevelCount();
	asserta(LevelCount > 0);
	for (unsigned k = 0; k < LevelCount; ++k)
	{
		const HireLevel &Level = HL.GetLevel(k);
		asserta(Level.LevelIndex == k);
		HireLevels::CheckSeedIds(Level.MemberIds, Level.SeedIds);
		const unsigned N = unsigned(Level.MemberIds.size());
		for (unsigned i = 0; i < N; ++i)
		{
			ProgressStep(i, N, "Creating level %u nodes", k);
			if (Level.SeedIds[i] == Level.MemberIds[i])
				AddNode(k, Level.MemberIds[i]);
		}
	}

	const unsigned TopLevel = LevelCount - 1;
	// The root is added last, so it gets the highest index. Its children, the top-level seeds in
	// member order, all lie below it.
	m_RootNodeIndex = AddNode(LevelCount, HIRE_ROOT_ID);
	{
		const HireLevel &Top = HL.GetLevel(TopLevel);
		std::vector<unsigned> Seeds;
		HireLevels::GetLevelSeeds(Top.MemberIds, Top.SeedIds, Seeds);
		std::vector<unsigned> RootChildren;
		for (unsigned SeedId : Seeds)
			RootChildren.push_back(GetNodeIndex(TopLevel, SeedId));
		const unsigned NodeCount = unsigned(RootChildren.size());
		asserta(NodeCount > 0);
		m_Nodes[m_RootNodeIndex].Children = RootChildren;
	}

	// Example: five sequences, with level 0 seeds 0, 2 and 4 (nodes 0 to 2), level 1 seeds 0 and 4
	// (nodes 3 and 4), and root node 5. Level 0 gives node 0 the ids {0,1}. At level 1, member 2
	// joining seed 0 links node 1 under node 3.
	for (unsigned k = 0; k < LevelCount; ++k)
	{
		const HireLevel &Level = HL.GetLevel(k);
		const unsigned N = unsigned(Level.MemberIds.size());
		for (unsigned i = 0; i < N; ++i)
		{
			ProgressStep(i, N, "Creating level %u children", k);
			const unsigned Parent = GetNodeIndex(k, Level.SeedIds[i]);
			// At level 0 a child is the sequence id itself. Above level 0 it is the member's node
			// one level down; a seed's own entry links its lower node this way too.
			const unsigned Child = (k == 0) ? Level.MemberIds[i] : GetNodeIndex(k - 1, Level.MemberIds[i]);
			m_Nodes[Parent].Children.push_back(Child);
		}
	}
	m_KeyToNodeIndex.clear();
	SetSubtreeSizes();
	// This holds only if every sequence sits under exactly one path from the root, as Validate
	// ensures. In the example the sizes are 2, 2, 1, 4, 1 and 5.
	asserta(m_SubtreeSizes[m_RootNodeIndex] == m_LeafCount);
}

// Children precede their parent in m_Nodes, so one pass in index order sees every
// child's size before it is added: no recursion, however deep the levels go.
void HireTree::SetSubtreeSizes()
{
	const unsigned NodeCount = GetNodeCount();
	m_SubtreeSizes.assign(NodeCount, 0);
	for (unsigned NodeIndex = 0; NodeIndex < NodeCount; ++NodeIndex)
	{
		const HireNode &Node = m_Nodes[NodeIndex];
		if (Node.Level == 0)
		{
			// A level-0 node's children are sequences, so its size is their count.
			m_SubtreeSizes[NodeIndex] = unsigned(Node.Children.size());
			continue;
		}
		// 64 bits: a sum over inconsistent children must not wrap into the leaf count.
		uint64_t Size = 0;
		for (unsigned Child : Node.Children)
		{
			// Enforces the index order that the single pass depends on.
			asserta(Child < NodeIndex);
			Size += m_SubtreeSizes[Child];
		}
		asserta(Size <= UINT_MAX);
		m_SubtreeSizes[NodeIndex] = unsigned(Size);
	}
}

// Iterative depth-first walk that returns the sequence ids under the node in child order, e.g.
// {0,1,2,3} for node 3 of the example.
void HireTree::GetLeaves(unsigned NodeIndex, std::vector<unsigned> &Ids) const
{
	Ids.clear();
	std::vector<unsigned> Stack;
	Stack.push_back(NodeIndex);
	while (!Stack.empty())
	{
		const HireNode &Node = GetNode(Stack.back());
		Stack.pop_back();
		if (Node.Level == 0)
		{
			Ids.insert(Ids.end(), Node.Children.begin(), Node.Children.end());
			continue;
		}
		// Pushed last to first so that the first child is taken first.
		for (auto p = Node.Children.rbegin(); p != Node.Children.rend(); ++p)
			Stack.push_back(*p);
	}
}

void HireTree::Clear()
{
	m_Nodes.clear();
	m_KeyToNodeIndex.clear();
	m_SubtreeSizes.clear();
	m_Labels = nullptr;
	m_SeqLengths = nullptr;
	m_LeafCount = 0;
	m_RootNodeIndex = UINT_MAX;
}

void HireTree::LogMe() const
{
	const unsigned NodeCount = GetNodeCount();
	Log("\n");
	Log("HireTree, %u nodes\n", NodeCount);
	Log("   Node    Level  Children  Subtree       Id  Label\n");
	Log("-------  -------  --------  -------  -------  -----\n");
	for (unsigned NodeIndex = 0; NodeIndex < NodeCount; ++NodeIndex)
	{
		const HireNode &Node = m_Nodes[NodeIndex];
		const bool IsRoot = (NodeIndex == m_RootNodeIndex);
		Log("%7u", NodeIndex);
		Log("  %7u", Node.Level);
		Log("  %8u", unsigned(Node.Children.size()));
		// Sizes show as 0 until SetSubtreeSizes has run.
		Log("  %7u", NodeIndex < unsigned(m_SubtreeSizes.size()) ? m_SubtreeSizes[NodeIndex] : 0u);
		if (IsRoot)
			Log("  %7.7s", "ROOT");
		else
			Log("  %7u", Node.Id);
		// The label column appears only while labels are attached.
		if (m_Labels != nullptr)
		{
			if (IsRoot)
				Log("  <ROOT>");
			else
				Log("  %s", GetLabel(Node.Id).c_str());
		}
		Log("\n");
	}
}
