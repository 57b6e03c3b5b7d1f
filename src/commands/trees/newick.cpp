// Newick text for Tree: a character-at-a-time reader that turns a top node with three
// children into a rooted tree under a pseudo-root, and writers to a file and to the
// log. Reader and writers walk with explicit stacks, so nesting depth is bounded by
// memory only.

#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "commands/trees/tree.h"
#include "runtime/myutils.h"

// Returns the held-back character if there is one (-2 means none), and otherwise reads the file.
// m_Pos counts characters consumed, so after a Get it is one past the character returned.
int NewickStream::Get()
{
	int c;
	if (m_Pushed != -2)
	{
		c = m_Pushed;
		m_Pushed = -2;
	}
	else
		c = getc_unlocked(m_f);
	if (c != EOF)
		++m_Pos;
	return c;
}

// Only one character can be held back, and only after a read; the assert enforces both.
void NewickStream::Unget(int c)
{
	// At the end of the file every later read sees the end again.
	if (c == EOF)
		return;
	asserta(m_Pushed == -2 && m_Pos > 0);
	m_Pushed = c;
	--m_Pos;
}

// FailAtChar reports the offset of the character just read (m_Pos - 1). FailAtEnd reports m_Pos,
// the offset where the file ended.
void NewickStream::FailAtChar(const std::string &Msg) const
{
	Die("%s (file %s, byte %.0f)", Msg.c_str(), m_FileName.c_str(), double(m_Pos - 1));
}

void NewickStream::FailAtEnd(const std::string &Msg) const
{
	Die("%s (file %s, byte %.0f)", Msg.c_str(), m_FileName.c_str(), double(m_Pos));
}

static bool IsSpace(int c)
{
	return c != EOF && isspace(c);
}

// Skips blanks. End of file here always stops the run, since every caller needs a character.
int GetNextNonSpaceChar(NewickStream &NS)
{
	for (;;)
	{
		const int c = NS.Get();
		if (c == EOF)
			NS.FailAtEnd("GetNextNonSpaceChar, end-of-file");
		if (!isspace(c))
			return c;
	}
}

// Reads a name up to a blank, comma, colon, semicolon or ')'. A delimiter is pushed back for the
// caller, but a blank that ends the name is consumed. End of file before the first character gives
// an empty name, while end of file after it stops the run. A delimiter met at once, as for an
// unnamed inner node, also gives an empty name.
void GetNewickName(NewickStream &NS, std::string &Name)
{
	Name.clear();
	int c = NS.Get();
	while (IsSpace(c))
		c = NS.Get();
	if (c == EOF)
		return;
	for (;;)
	{
		if (c == ',' || c == ':' || c == ';' || c == ')')
		{
			NS.Unget(c);
			return;
		}
		if (isspace(c))
			return;
		Name.push_back(char(c));
		c = NS.Get();
		if (c == EOF)
			NS.FailAtEnd("GetNewickName, end-of-file");
	}
}

// These are the characters gathered for a branch length; strtod then reads as much of the run as
// it can.
static bool IsLengthChar(int c)
{
	return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' ||
	  c == 'e' || c == 'G' || c == 'g';
}

// With no ':' next, the length is FLT_MAX, meaning absent, and the character is left for the
// caller.
void GetOptionalBranchLength(NewickStream &NS, double &Length)
{
	int c = GetNextNonSpaceChar(NS);
	if (c != ':')
	{
		NS.Unget(c);
		Length = FLT_MAX;
		return;
	}
	c = NS.Get();
	while (IsSpace(c))
		c = NS.Get();
	if (c == EOF)
		NS.FailAtEnd("GetOptionalBranchLength, end-of-file");
	std::string Digits;
	while (IsLengthChar(c))
	{
		Digits.push_back(char(c));
		c = NS.Get();
		if (c == EOF)
			NS.FailAtEnd("GetOptionalBranchLength, end-of-file");
	}
	NS.Unget(c);
	Length = strtod(Digits.c_str(), nullptr);
	// What the writer prints for a missing length reads back as missing.
	if (Length >= NEWICK_MISSING_LENGTH_MIN)
		Length = FLT_MAX;
}

// Adds a node with no children, an empty label and an absent (FLT_MAX) length, and returns its
// index. Indexes stay below UINT_MAX - 1, so UINT_MAX can mean none.
unsigned Tree::AppendNode()
{
	const size_t Node = m_Lefts.size();
	if (Node >= UINT_MAX - 1)
		Die("Newick tree has too many nodes");
	m_Lefts.push_back(UINT_MAX);
	m_Rights.push_back(UINT_MAX);
	m_Labels.push_back(std::string());
	m_Lengths.push_back(FLT_MAX);
	return unsigned(Node);
}

// Node 0 is the top node, because it is appended first. Only node 0 may take a third child; that
// child is kept in TopThird and later joined with node 0 under a pseudo-root appended last.
unsigned Tree::NodeFromNewickFile(NewickStream &NS)
{
	// A frame is an internal node whose children are being read; Count is how many
	// are done. A node starts as a leaf unless its first character is "(".
	struct Frame
	{
		unsigned Node;
		unsigned Count;
		unsigned Kids[3];
	};
	std::vector<Frame> Stack;
	std::string Name;
	unsigned Result = UINT_MAX;
	unsigned TopThird = UINT_MAX;

	auto StartNode = [&]() -> bool
	{
		const unsigned Node = AppendNode();
		const int c = GetNextNonSpaceChar(NS);
		if (c != '(')
		{
			NS.Unget(c);
			GetNewickName(NS, m_Labels[Node]);
			GetOptionalBranchLength(NS, m_Lengths[Node]);
			Result = Node;
			return true;
		}
		Frame F;
		F.Node = Node;
		F.Count = 0;
		F.Kids[0] = F.Kids[1] = F.Kids[2] = UINT_MAX;
		Stack.push_back(F);
		return false;
	};

	// A leaf read at the top sets Result at once and leaves the stack empty, so a lone leaf is a
	// whole tree.
	bool HaveResult = StartNode();
	while (!Stack.empty())
	{
		if (!HaveResult)
		{
			HaveResult = StartNode();
			continue;
		}
		Frame &F = Stack.back();
		// The finished child goes into the next slot, and the next character decides what follows.
		// After the first child a comma must come. After the second, a comma is allowed only at
		// node 0; otherwise ')' closes the node.
		F.Kids[F.Count++] = Result;
		HaveResult = false;
		int c = GetNextNonSpaceChar(NS);
		if (F.Count == 1)
		{
			if (c != ',')
				NS.FailAtChar("TreeNodeFromFile, expected ',' but got '" +
				  EchoText(std::string(1, char(c))) + "'");
			continue;
		}
		if (F.Count == 2 && c == ',')
		{
			if (F.Node != 0)
				NS.FailAtChar("Expected ')', got '" + EchoText(std::string(1, char(c))) + "'");
			continue;
		}
		if (c != ')')
			NS.FailAtChar("Expected ')', got '" + EchoText(std::string(1, char(c))) + "'");
		const unsigned Node = F.Node;
		m_Lefts[Node] = F.Kids[0];
		m_Rights[Node] = F.Kids[1];
		// Only node 0 can reach a count of 3, so TopThird is set at most once.
		if (F.Count == 3)
			TopThird = F.Kids[2];
		Stack.pop_back();
		GetNewickName(NS, m_Labels[Node]);
		// Node 0 takes no branch length, so a ':' after it fails the ';' test below.
		if (Node != 0)
			GetOptionalBranchLength(NS, m_Lengths[Node]);
		Result = Node;
		HaveResult = true;
	}
	asserta(Result == 0);

	unsigned Root = 0;
	// Example: "(A,B,C);" becomes a root whose children are node 0, holding A and B, and C.
	if (TopThird != UINT_MAX)
	{
		Root = AppendNode();
		m_Lefts[Root] = 0;
		m_Rights[Root] = TopThird;
		m_Labels[Root] = "[PseudoRoot]";
	}
	const int c = GetNextNonSpaceChar(NS);
	if (c != ';')
		NS.FailAtChar("NodeFromNewickFile, root node, expected ',' or ';', got '" +
		  EchoText(std::string(1, char(c))) + "'");
	return Root;
}

// The tree is always marked rooted. For a repeated label the label map keeps the last node, and
// unnamed inner nodes all share the empty label.
void Tree::FromFile(const std::string &FileName)
{
	FILE *f = OpenStdioFile(FileName);
	Clear();
	NewickStream NS(f, FileName);
	m_RootNodeIndex = NodeFromNewickFile(NS);
	m_Rooted = true;
	CloseStdioFile(f);
	const unsigned NodeCount = GetNodeCount();
	m_NextNodeIndex = NodeCount;
	m_Users.assign(NodeCount, UINT_MAX);
	for (unsigned Node = 0; Node < NodeCount; ++Node)
		m_LabelToNodeIndex[m_Labels[Node]] = Node;
	SetParents();
	Validate();
}

// A label is accepted only if GetNewickName would read it back whole. It may hold no blank,
// delimiter or NUL, and may not start with '(', which the reader takes as the start of a subtree.
bool IsNewickSafeLabel(const std::string &Label)
{
	if (!Label.empty() && Label[0] == '(')
		return false;
	for (char c : Label)
		if (isspace((unsigned char) c) || c == ',' || c == ':' || c == ';' || c == ')' ||
		  c == 0)
			return false;
	return true;
}

// Only leaf labels are checked, since ToNewick writes no label for an inner node.
void Tree::CheckNewickLabels(const std::string &FileName) const
{
	const unsigned NodeCount = GetNodeCount();
	for (unsigned Node = 0; Node < NodeCount; ++Node)
		if (IsLeaf(Node) && !IsNewickSafeLabel(m_Labels[Node]))
			Die("Cannot write %s: leaf label '%s' holds a blank, ',', ':', ';' or ')', "
			  "or starts with '(', and would not read back", FileName.c_str(),
			  EchoText(m_Labels[Node]).c_str());
}

void Tree::ToFile(const std::string &FileName) const
{
	CheckNewickLabels(FileName);
	FILE *f = CreateStdioFile(FileName);
	const unsigned Root = GetRootNodeIndex();
	ToNewick(f, Root);
	fputs(";\n", f);
	if (ferror(f))
		Die("Write error on %s", FileName.c_str());
	CloseStdioFile(f);
}

// A leaf is written as label:length, with %g printing FLT_MAX for an absent length. An inner node
// gets parentheses around its two children, with ",\n" between them, and no label or length.
void Tree::ToNewick(FILE *f, unsigned NodeIndex) const
{
	const unsigned NodeCount = GetNodeCount();
	asserta(NodeIndex < NodeCount);
	// State 0: not started; 1: left subtree written; 2: right subtree written.
	std::vector<std::pair<unsigned, unsigned>> Stack;
	Stack.push_back(std::make_pair(NodeIndex, 0u));
	while (!Stack.empty())
	{
		std::pair<unsigned, unsigned> &Top = Stack.back();
		const unsigned Node = Top.first;
		if (m_Lefts[Node] == UINT_MAX)
		{
			fprintf(f, "%s:%g", m_Labels[Node].c_str(), m_Lengths[Node]);
			Stack.pop_back();
			continue;
		}
		// A stack deeper than the node count can only come from a loop in the child links.
		asserta(Stack.size() <= NodeCount);
		switch (Top.second++)
		{
		case 0:
			putc_unlocked('(', f);
			asserta(m_Lefts[Node] < NodeCount);
			Stack.push_back(std::make_pair(m_Lefts[Node], 0u));
			break;
		case 1:
			fputs(",\n", f);
			asserta(m_Rights[Node] < NodeCount);
			Stack.push_back(std::make_pair(m_Rights[Node], 0u));
			break;
		default:
			putc_unlocked(')', f);
			Stack.pop_back();
			break;
		}
	}
}

// Indentation of the log view; one counter for the process.
static unsigned g_NewickLogDepth = 0;

// UINT_MAX means the root. A ';' ends the output only when the start node is the root.
void Tree::LogNewick(unsigned NodeIndex) const
{
	if (NodeIndex == UINT_MAX)
		NodeIndex = GetRootNodeIndex();
	const unsigned NodeCount = GetNodeCount();
	asserta(NodeIndex < NodeCount);
	std::vector<std::pair<unsigned, unsigned>> Stack;
	Stack.push_back(std::make_pair(NodeIndex, 0u));
	while (!Stack.empty())
	{
		std::pair<unsigned, unsigned> &Top = Stack.back();
		const unsigned Node = Top.first;
		// Indents only on a node's first visit, before its '(' or its label.
		if (Top.second == 0)
			Log("%*s", int(g_NewickLogDepth), "");
		if (m_Lefts[Node] == UINT_MAX)
		{
			Log("%s", m_Labels[Node].c_str());
			Stack.pop_back();
			continue;
		}
		asserta(Stack.size() <= NodeCount);
		switch (Top.second++)
		{
		case 0:
			Log("(\n");
			++g_NewickLogDepth;
			asserta(m_Lefts[Node] < NodeCount);
			Stack.push_back(std::make_pair(m_Lefts[Node], 0u));
			break;
		case 1:
			Log(",\n");
			asserta(m_Rights[Node] < NodeCount);
			Stack.push_back(std::make_pair(m_Rights[Node], 0u));
			break;
		default:
			--g_NewickLogDepth;
			Log(")\n");
			Stack.pop_back();
			break;
		}
	}
	if (IsRoot(NodeIndex))
		Log(";\n");
}
