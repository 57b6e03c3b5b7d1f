#pragma once

// The rooted binary tree: every node is a leaf or has a left and a right child. Nodes
// live in parallel arrays indexed by node index; UINT_MAX stands for no node and a
// length of FLT_MAX for a missing branch length. Every walk keeps its own explicit
// stack, so the depth of a tree is bounded by memory, not by the call stack.

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class UPGMA;
class NewickStream;

// Lengths at or above this read from a file stand for a missing length: the writer
// prints FLT_MAX as "3.40282e+38", which converts back to a value just below it.
static const double NEWICK_MISSING_LENGTH_MIN = 3.40282e38;

class Tree
{
public:
	bool m_Rooted = false;
	unsigned m_RootNodeIndex = UINT_MAX;
	unsigned m_NextNodeIndex = 0;
	std::vector<unsigned> m_Lefts;
	std::vector<unsigned> m_Rights;
	std::vector<double> m_Lengths;
	std::vector<unsigned> m_Users;
	std::vector<std::string> m_Labels;
	std::map<std::string, unsigned> m_LabelToNodeIndex;
	std::vector<unsigned> m_TraverseStack;

	// m_Parents[n] is the first node in index order that has n as a child, UINT_MAX
	// for none. Every operation that changes children keeps it in step; code that
	// edits the child arrays directly calls SetParents afterwards.
	std::vector<unsigned> m_Parents;

public:
	// Building
	void Clear();
	void InitLeaves(const std::vector<std::string> &LeafNames);
	unsigned Join(unsigned Left, double LeftLength, unsigned Right, double RightLength,
	  const std::string &Label);
	void FromUPGMA(const UPGMA &U);
	void SetParents();

	// Queries
	unsigned GetNodeCount() const { return unsigned(m_Lefts.size()); }
	unsigned GetLeafNodeCount() const { return (GetNodeCount() + 1)/2; }
	unsigned GetInternalNodeCount() const { return GetNodeCount() - (GetNodeCount() + 1)/2; }
	unsigned GetRootNodeIndex() const;
	bool IsLeaf(unsigned NodeIndex) const;
	bool IsRoot(unsigned NodeIndex) const { return m_Rooted && NodeIndex == m_RootNodeIndex; }
	unsigned GetLeft(unsigned NodeIndex) const;
	unsigned GetRight(unsigned NodeIndex) const;
	double GetLength(unsigned NodeIndex) const;
	const std::string &GetLabel(unsigned NodeIndex) const;
	unsigned GetParent(unsigned NodeIndex, bool Fail = true) const;
	void GetPathToRoot(unsigned NodeIndex, std::vector<unsigned> &Path) const;
	void GetSubtreeLeaves(unsigned NodeIndex, std::vector<unsigned> &Leaves) const;
	void GetNodeName(unsigned NodeIndex, std::string &Name) const;
	unsigned GetNodeIndex(const std::string &Label) const;
	void GetDepths(std::vector<unsigned> &Depths) const;
	void GetRootDists(std::vector<double> &Dists) const;
	void GetInOrder(std::vector<unsigned> &Order) const;
	void GetPostOrder(std::vector<unsigned> &Order) const;
	unsigned GetFirstWalkNode();
	unsigned GetNextWalkNode();
	void Traverse(bool (*OnNode)(const Tree &T, unsigned NodeIndex, void *UserData),
	  void *UserData);

	// Changing
	void DeleteLeaf(unsigned NodeIndex);
	void Attach(const Tree &Subtree, const std::string &LeafLabel);
	void Validate() const;

	// Log views
	void LogMe() const;
	void LogNodeTable() const;
	void Draw(bool WithNodeTable = false) const;

	// Newick
	void FromFile(const std::string &FileName);
	unsigned NodeFromNewickFile(NewickStream &NS);
	void ToFile(const std::string &FileName) const;
	void ToNewick(FILE *f, unsigned NodeIndex) const;
	void LogNewick(unsigned NodeIndex = UINT_MAX) const;

private:
	unsigned AppendNode();
	void CheckNewickLabels(const std::string &FileName) const;
};

// A read stream for the Newick reader: one character of push-back, and the count of
// bytes consumed so that every error can name where in the file it stopped.
class NewickStream
{
public:
	FILE *m_f = nullptr;
	std::string m_FileName;
	uint64_t m_Pos = 0;
	int m_Pushed = -2;

public:
	NewickStream(FILE *f, const std::string &FileName) : m_f(f), m_FileName(FileName) {}
	int Get();
	void Unget(int c);
	// Ends the run with Msg and where it stopped: the offset of the character just
	// read, or the end of the file.
	[[noreturn]] void FailAtChar(const std::string &Msg) const;
	[[noreturn]] void FailAtEnd(const std::string &Msg) const;
};

int GetNextNonSpaceChar(NewickStream &NS);
void GetNewickName(NewickStream &NS, std::string &Name);
void GetOptionalBranchLength(NewickStream &NS, double &Length);

// Whether a leaf label would read back as the same single name.
bool IsNewickSafeLabel(const std::string &Label);
