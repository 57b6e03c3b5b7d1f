#pragma once

// The level tree: a node for every seed of every level, its children the members that
// joined it one level down, a root above the top level and the sequences as leaves
// below level 0. Nodes of level k > 0 only point to nodes of level k - 1, which are
// created first, so every child's index is below its parent's.

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

class HireLevels;

struct HireNode
{
	unsigned Level = 0;
	unsigned Id = 0;
	unsigned NodeIndex = 0;
	// Sequence ids at level 0, node indexes above.
	std::vector<unsigned> Children;
};

static const unsigned HIRE_ROOT_ID = UINT_MAX - 1;

class HireTree
{
public:
	unsigned m_LeafCount = 0;
	std::vector<HireNode> m_Nodes;
	std::map<std::pair<unsigned, unsigned>, unsigned> m_KeyToNodeIndex;
	unsigned m_RootNodeIndex = UINT_MAX;
	std::vector<unsigned> m_SubtreeSizes;
	const std::vector<std::string> *m_Labels = nullptr;
	const std::vector<unsigned> *m_SeqLengths = nullptr;

public:
	void FromHire(const HireLevels &HL);
	unsigned GetNodeCount() const { return unsigned(m_Nodes.size()); }
	const HireNode &GetNode(unsigned NodeIndex) const;
	HireNode &GetNode(unsigned NodeIndex);
	unsigned GetSubtreeSize(unsigned NodeIndex) const;
	const std::string &GetLabel(unsigned Id) const;
	unsigned GetSeqLength(unsigned Id) const;
	unsigned GetNodeIndex(unsigned Level, unsigned Id) const;
	void GetLeaves(unsigned NodeIndex, std::vector<unsigned> &Ids) const;
	void Clear();
	void LogMe() const;

private:
	unsigned AddNode(unsigned Level, unsigned Id);
	void SetSubtreeSizes();
};
