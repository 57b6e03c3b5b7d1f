#pragma once

// A taxonomy held as numbered nodes (index, parent, name), loaded from a TAB-separated
// file where every parent precedes its children. Depth counts the node itself, so a
// parentless node has depth 1; depth 7 is the leaf level below genus. Depths are set
// once at load, each from its parent's, so trees of any depth load and every walk here
// is iterative.

#include <climits>
#include <string>
#include <vector>

struct TaxNode
{
	unsigned NodeIndex = UINT_MAX;
	unsigned ParentIndex = UINT_MAX;
	std::string Name;
};

// Level names by depth 0 to 6; depth 7 and deeper have none.
const unsigned TAX_LEVEL_COUNT = 7;
extern const char *const g_TaxLevelNames[TAX_LEVEL_COUNT];
const unsigned TAX_LEAF_DEPTH = 7;

class TaxTree
{
public:
	unsigned m_NodeCount = 0;
	unsigned m_MaxDepth = 0;
	unsigned m_MaxDepthNode = UINT_MAX;
	std::vector<TaxNode> m_Nodes;
	std::vector<std::vector<unsigned>> m_Edges;
	std::vector<unsigned> m_Depths;

public:
	void FromFile(const std::string &FileName);
	void Clear();

	unsigned GetDepth(unsigned NodeIndex) const;
	void GetPath(unsigned NodeIndex, std::string &Path) const;
	unsigned GetNodeIndexFromLabel(const std::string &Label) const;
	void GetLeaves(unsigned NodeIndex, std::vector<unsigned> &NodeIndexes) const;
	void GetLeafVecs(unsigned NodeIndex, std::vector<std::vector<unsigned>> &LeafVecs) const;
	void LogLeafVecs(unsigned NodeIndex, const std::vector<std::vector<unsigned>> &LeafVecs) const;

	const TaxNode &GetNode(unsigned NodeIndex) const;
	unsigned GetParent(unsigned NodeIndex) const;
	const std::string &GetName(unsigned NodeIndex) const;
	const std::vector<unsigned> &GetChildren(unsigned NodeIndex) const;

	void Validate() const;
};

// The abundance from the first ";"-separated field that begins with "count=".
unsigned GetCountFromLabel(const std::string &Label);

// A decimal of digits only, at most 4294967295; false for anything else.
bool ParseDecimal32(const std::string &s, unsigned &Value);
