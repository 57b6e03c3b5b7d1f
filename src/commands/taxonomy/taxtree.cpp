/*
 * Loads a taxonomy from a TAB-separated file of index, parent and name into parallel arrays, and
 * answers queries over it. FromFile reads the nodes in index order, then builds the child lists
 * (m_Edges) and depths from the parent links, records the deepest node and checks the result with
 * Validate. Every getter relies on that load having run. GetPath, GetLeaves and GetLeafVecs walk
 * parent links or child lists with loops that stop the run when a walk outgrows the node count.
 * Labels are read as ';'-separated fields to find their taxnode= and count= values.
 */
#include "commands/taxonomy/taxtree.h"

#include <cstring>

#include "runtime/myutils.h"

const char *const g_TaxLevelNames[TAX_LEVEL_COUNT] =
  { "Root", "domain", "phylum", "class", "order", "family", "genus" };

// At most ten digits keeps v far below 2^64, so the sum cannot wrap before the UINT_MAX test:
// "4294967295" passes and "4294967296" fails there. A sign, a blank or any other non-digit fails
// the digit test.
bool ParseDecimal32(const std::string &s, unsigned &Value)
{
	if (s.empty() || s.size() > 10)
		return false;
	uint64_t v = 0;
	for (char c : s)
	{
		if (c < '0' || c > '9')
			return false;
		v = v*10 + unsigned(c - '0');
	}
	if (v > UINT_MAX)
		return false;
	Value = unsigned(v);
	return true;
}

// An m_MaxDepthNode of UINT_MAX means no node; GetPath gives an empty path for it.
void TaxTree::Clear()
{
	m_NodeCount = 0;
	m_MaxDepth = 0;
	m_MaxDepthNode = UINT_MAX;
	m_Nodes.clear();
	m_Edges.clear();
	m_Depths.clear();
}

// Lines must list the nodes as 0, 1, 2, ... in that order, each with an already listed parent or
// "-1" for none. That rule lets the edge and depth passes below each run as one forward sweep. Any
// malformed line stops the run and reports the file and line number.
void TaxTree::FromFile(const std::string &FileName)
{
	Clear();
	FILE *f = OpenStdioFile(FileName);
	Progress("Reading %s...", FileName.c_str());
	std::string Line;
	std::vector<std::string> Fields;
	unsigned LineNr = 0;
	while (ReadLineStdioFile(f, Line))
	{
		++LineNr;
		Split(Line, Fields, '\t');
		if (Fields.size() != 3)
			Die("Expected 3 fields: %s (file %s, line %u)", EchoText(Line).c_str(), FileName.c_str(),
			  LineNr);
		unsigned NodeIndex;
		if (!ParseDecimal32(Fields[0], NodeIndex))
			Die("Invalid NodeIndex '%s' (file %s, line %u)", EchoText(Fields[0]).c_str(),
			  FileName.c_str(), LineNr);
		// The index must equal the count so far, so a gap or a repeat stops the load, and
		// m_Nodes[k] always holds node k.
		if (NodeIndex != m_NodeCount)
			Die("NodeIndex == m_NodeCount (file %s, line %u)", FileName.c_str(), LineNr);
		unsigned ParentIndex = UINT_MAX;
		if (Fields[1] != "-1")
		{
			if (!ParseDecimal32(Fields[1], ParentIndex))
				Die("Invalid ParentIndex '%s' (file %s, line %u)", EchoText(Fields[1]).c_str(),
				  FileName.c_str(), LineNr);
			// Written as digits, 4294967295 is a parent index like any other, not "none".
			if (ParentIndex >= NodeIndex)
				Die("ParentIndex < NodeIndex (file %s, line %u)", FileName.c_str(), LineNr);
		}

		TaxNode Node;
		Node.NodeIndex = NodeIndex;
		Node.ParentIndex = ParentIndex;
		Node.Name = Fields[2];
		m_Nodes.push_back(Node);
		++m_NodeCount;
	}
	CloseStdioFile(f);
	Progress("done, %u nodes\n", m_NodeCount);

	// Children are appended in index order, so each child list is increasing.
	m_Edges.assign(m_NodeCount, std::vector<unsigned>());
	for (unsigned i = 0; i < m_NodeCount; ++i)
	{
		ProgressStep(i, m_NodeCount, "Edges");
		const unsigned Parent = m_Nodes[i].ParentIndex;
		if (Parent != UINT_MAX)
			m_Edges[Parent].push_back(i);
	}

	// Parents precede children, so each depth follows from one already known.
	m_Depths.clear();
	m_Depths.reserve(m_NodeCount);
	for (unsigned i = 0; i < m_NodeCount; ++i)
	{
		ProgressStep(i, m_NodeCount, "Depths");
		const unsigned Parent = m_Nodes[i].ParentIndex;
		const unsigned Depth = (Parent == UINT_MAX ? 1 : m_Depths[Parent] + 1);
		m_Depths.push_back(Depth);
		// Strict >, so on a tie the first node found at that depth stays m_MaxDepthNode.
		if (Depth > m_MaxDepth)
		{
			m_MaxDepth = Depth;
			m_MaxDepthNode = i;
		}
	}
	Validate();
}

// The three arrays must have one entry per node. Each node with a parent must have a smaller
// parent index and a depth one more than its parent's, and must appear in the parent's child list;
// a node without a parent must have depth 1.
void TaxTree::Validate() const
{
	asserta(m_Nodes.size() == m_NodeCount && m_Edges.size() == m_NodeCount &&
	  m_Depths.size() == m_NodeCount);
	for (unsigned i = 0; i < m_NodeCount; ++i)
	{
		const unsigned Parent = m_Nodes[i].ParentIndex;
		if (Parent == UINT_MAX)
		{
			asserta(m_Depths[i] == 1);
			continue;
		}
		asserta(Parent < i);
		asserta(m_Depths[i] == m_Depths[Parent] + 1);
		const std::vector<unsigned> &Kids = m_Edges[Parent];
		bool Found = false;
		for (unsigned k : Kids)
			if (k == i)
				Found = true;
		asserta(Found);
	}
}

// Range is asserted here, so every getter built on GetNode is checked; GetParent returns UINT_MAX
// for a node with no parent.
const TaxNode &TaxTree::GetNode(unsigned NodeIndex) const
{
	asserta(NodeIndex < m_NodeCount);
	return m_Nodes[NodeIndex];
}

unsigned TaxTree::GetParent(unsigned NodeIndex) const
{
	return GetNode(NodeIndex).ParentIndex;
}

const std::string &TaxTree::GetName(unsigned NodeIndex) const
{
	return GetNode(NodeIndex).Name;
}

const std::vector<unsigned> &TaxTree::GetChildren(unsigned NodeIndex) const
{
	asserta(NodeIndex < m_NodeCount);
	return m_Edges[NodeIndex];
}

unsigned TaxTree::GetDepth(unsigned NodeIndex) const
{
	asserta(NodeIndex < m_NodeCount);
	return m_Depths[NodeIndex];
}

// Names are joined root first with ';'. Example: node 5 with parent 2 and root 0 gives the chain
// 5, 2, 0, and the path reads name0;name2;name5.
void TaxTree::GetPath(unsigned NodeIndex, std::string &Path) const
{
	Path.clear();
	if (NodeIndex == UINT_MAX)
		return;
	std::vector<unsigned> Chain;
	// A walk longer than the node count can only be a loop.
	for (unsigned i = NodeIndex; i != UINT_MAX; i = GetParent(i))
	{
		if (Chain.size() > m_NodeCount)
			Die("Loop in tree");
		Chain.push_back(i);
	}
	for (size_t k = Chain.size(); k > 0; --k)
	{
		if (!Path.empty())
			Path += ";";
		Path += m_Nodes[Chain[k - 1]].Name;
	}
}

// Appends to NodeIndexes without clearing it. It adds the depth-7 nodes under NodeIndex, or
// NodeIndex itself when that is at depth 7; a start node deeper than 7 adds nothing.
void TaxTree::GetLeaves(unsigned NodeIndex, std::vector<unsigned> &NodeIndexes) const
{
	asserta(NodeIndex < m_NodeCount);
	// Pre-order in child order; a leaf-level node's descendants are deeper and never
	// collected, so the walk stops there.
	std::vector<unsigned> Stack;
	Stack.push_back(NodeIndex);
	size_t Steps = 0;
	while (!Stack.empty())
	{
		// In a tree each node is popped at most once, so more pops than nodes can only come from a
		// cycle.
		if (++Steps > m_NodeCount)
			Die("Loop in tree");
		const unsigned i = Stack.back();
		Stack.pop_back();
		if (m_Depths[i] == TAX_LEAF_DEPTH)
		{
			NodeIndexes.push_back(i);
			continue;
		}
		if (m_Depths[i] > TAX_LEAF_DEPTH)
			continue;
		const std::vector<unsigned> &Kids = m_Edges[i];
		// Children are pushed last to first, so the first child is popped first.
		for (size_t k = Kids.size(); k > 0; --k)
			Stack.push_back(Kids[k - 1]);
	}
}

// Makes one set per child of NodeIndex, in child order, each with that child's leaf-level nodes. A
// child with none still gets an empty set, and a node without children gives no sets.
void TaxTree::GetLeafVecs(unsigned NodeIndex, std::vector<std::vector<unsigned>> &LeafVecs) const
{
	LeafVecs.clear();
	for (unsigned Child : GetChildren(NodeIndex))
	{
		LeafVecs.push_back(std::vector<unsigned>());
		GetLeaves(Child, LeafVecs.back());
	}
}

// Logs the node's path, then each set under a numbered heading with one leaf path per line.
void TaxTree::LogLeafVecs(unsigned NodeIndex, const std::vector<std::vector<unsigned>> &LeafVecs) const
{
	std::string Path;
	GetPath(NodeIndex, Path);
	Log("\n");
	Log("LogLeafVecs(%u)\n%s\n", NodeIndex, Path.c_str());
	for (size_t k = 0; k < LeafVecs.size(); ++k)
	{
		Log("\n");
		Log("Set %u:\n", unsigned(k));
		for (unsigned Leaf : LeafVecs[k])
		{
			GetPath(Leaf, Path);
			Log("%s\n", Path.c_str());
		}
	}
}

// Returns the rest of the first field that starts with Name. Example: "X;count=12;taxnode=4" with
// "count=" gives "12".
static bool GetLabelField(const std::string &Label, const char *Name, std::string &Value)
{
	std::vector<std::string> Fields;
	Split(Label, Fields, ';');
	const size_t n = strlen(Name);
	for (const std::string &f : Fields)
		if (f.compare(0, n, Name) == 0)
		{
			Value = f.substr(n);
			return true;
		}
	return false;
}

// Stops the run when the label lacks taxnode=, or its value is not a plain decimal, or the value
// is not below the node count, so a returned value always indexes a node.
unsigned TaxTree::GetNodeIndexFromLabel(const std::string &Label) const
{
	std::string Value;
	if (!GetLabelField(Label, "taxnode=", Value))
		Die("taxnode= not found in >%s", EchoText(Label).c_str());
	unsigned NodeIndex;
	if (!ParseDecimal32(Value, NodeIndex))
		Die("Invalid taxnode=%s in >%s", EchoText(Value).c_str(), EchoText(Label).c_str());
	if (NodeIndex >= m_NodeCount)
		Die("taxnode=%u out of range, tree has %u nodes, in >%s", NodeIndex, m_NodeCount,
		  EchoText(Label).c_str());
	return NodeIndex;
}

// Stops the run, rather than returning a default, when count= is missing or malformed.
unsigned GetCountFromLabel(const std::string &Label)
{
	std::string Value;
	if (!GetLabelField(Label, "count=", Value))
		Die("Count not found in label '%s'", EchoText(Label).c_str());
	unsigned Count;
	if (!ParseDecimal32(Value, Count))
		Die("Invalid count=%s in label '%s'", EchoText(Value).c_str(), EchoText(Label).c_str());
	return Count;
}
