/*
 * Splits the leaves of a HireTree into clumps of at most m_MaxClump sequences and writes them out.
 * Run walks the tree depth first. Whole subtrees that fit go into the current clump, and a new
 * clump is opened when one would overflow it. Level-0 nodes that are too large are cut into
 * near-equal groups of their children. SetMasters then picks each clump's longest member as
 * master, and the writers read m_Clumps, the masters and the tree given to Run.
 */
#include "search/levels/clumper.h"

#include <climits>

#include "runtime/myutils.h"
#include "search/levels/hiretree.h"
#include "seq/seqdb.h"

// The subtree is never split. With m_MaxClump 5 and 3 ids already held, a subtree of 3 leaves goes
// to a fresh clump; Run only calls this when Size is at most m_MaxClump.
void Clumper::PackSubtree(unsigned NodeIndex, unsigned Size)
{
	if (uint64_t(m_Clumps.back().size()) + Size > m_MaxClump)
		m_Clumps.emplace_back();
	std::vector<unsigned> Ids;
	m_T->GetLeaves(NodeIndex, Ids);
	asserta(unsigned(Ids.size()) == Size);
	std::vector<unsigned> &Clump = m_Clumps.back();
	Clump.insert(Clump.end(), Ids.begin(), Ids.end());
}

void Clumper::CutLevel0(unsigned NodeIndex)
{
	const HireNode &Node = m_T->GetNode(NodeIndex);
	const unsigned ChildCount = unsigned(Node.Children.size());
	asserta(ChildCount > 0);
	// Children of a level-0 node are placed into clumps directly as sequence ids.
	if (ChildCount <= m_MaxClump)
	{
		m_Clumps.push_back(Node.Children);
		return;
	}
	// This picks the fewest groups of at most m_MaxClump and then evens their sizes. For example,
	// 10 children with m_MaxClump 4 give 3 groups of size 4, covering 0..3, 4..7 and 8..9.
	const unsigned SubClumpCount = (ChildCount - 1)/m_MaxClump + 1;
	const unsigned SubClumpSize = (ChildCount - 1)/SubClumpCount + 1;
	asserta(SubClumpSize <= m_MaxClump);
	asserta(uint64_t(SubClumpCount)*SubClumpSize >= ChildCount);
	asserta(SubClumpCount > 1);
	for (unsigned i = 0; i < SubClumpCount; ++i)
	{
		const unsigned jlo = i*SubClumpSize;
		unsigned jhi = jlo + SubClumpSize - 1;
		if (jhi >= ChildCount)
		{
			asserta(i == SubClumpCount-1);
			jhi = ChildCount - 1;
		}
		asserta(jhi >= jlo);
		// Each group gets a clump of its own; the current clump is reused only while it is still
		// empty.
		if (!m_Clumps.back().empty())
			m_Clumps.emplace_back();
		std::vector<unsigned> &Clump = m_Clumps.back();
		Clump.insert(Clump.end(), Node.Children.begin() + jlo, Node.Children.begin() + jhi + 1);
	}
}

void Clumper::Run(const HireTree &T, unsigned MaxClump)
{
	asserta(MaxClump > 0);
	m_T = &T;
	m_MaxClump = MaxClump;
	m_Clumps.clear();
	// Starts with one empty clump, so that PackSubtree always has a current clump to fill.
	m_Clumps.emplace_back();

	// Depth-first walk on an explicit stack of (node, next child position), so a
	// deep tree cannot exhaust the call stack.
	std::vector<std::pair<unsigned, unsigned>> Stack;
	const unsigned Root = T.m_RootNodeIndex;
	if (T.GetNode(Root).Level == 0)
		CutLevel0(Root);
	else
		Stack.emplace_back(Root, 0);
	while (!Stack.empty())
	{
		const unsigned NodeIndex = Stack.back().first;
		const unsigned Pos = Stack.back().second;
		const HireNode &Node = T.GetNode(NodeIndex);
		const unsigned ChildCount = unsigned(Node.Children.size());
		asserta(ChildCount > 0);
		if (Pos == ChildCount)
		{
			Stack.pop_back();
			continue;
		}
		// The position advances before the child is handled. A pushed child is therefore walked
		// first, and its parent then resumes at the next child.
		++Stack.back().second;
		const unsigned Child = Node.Children[Pos];
		const unsigned Size = T.GetSubtreeSize(Child);
		if (Size <= m_MaxClump)
			PackSubtree(Child, Size);
		else if (T.GetNode(Child).Level == 0)
			CutLevel0(Child);
		else
			Stack.emplace_back(Child, 0);
	}

	uint64_t TotalSize = 0;
	for (const std::vector<unsigned> &Clump : m_Clumps)
		TotalSize += Clump.size();
	// The clump sizes must add up to the tree's leaf count.
	asserta(TotalSize == m_T->m_LeafCount);
	SetMasters();
}

void Clumper::SetMasters()
{
	const unsigned ClumpCount = GetClumpCount();
	m_MasterIds.assign(ClumpCount, UINT_MAX);
	m_MasterLengths.assign(ClumpCount, 0);
	for (unsigned c = 0; c < ClumpCount; ++c)
	{
		const std::vector<unsigned> &Clump = m_Clumps[c];
		asserta(!Clump.empty());
		// Taken from the first member, so a clump of empty sequences still has one.
		m_MasterIds[c] = Clump[0];
		m_MasterLengths[c] = m_T->GetSeqLength(Clump[0]);
		for (unsigned Id : Clump)
		{
			const unsigned L = m_T->GetSeqLength(Id);
			// The strict comparison keeps the first of equally long members. With lengths 7, 9, 9,
			// the second member becomes master.
			if (L > m_MasterLengths[c])
			{
				m_MasterIds[c] = Id;
				m_MasterLengths[c] = L;
			}
		}
	}
}

void Clumper::WriteClumpOut(const std::string &FileName) const
{
	const unsigned ClumpCount = GetClumpCount();
	FILE *f = CreateStdioFile(FileName);
	// The file holds the master count, then one line per master with its index, length and label,
	// then for each clump a header with index and size followed by its members.
	fprintf(f, "Clumps\n");
	fprintf(f, "Master %u\n", ClumpCount);
	for (unsigned c = 0; c < ClumpCount; ++c)
		fprintf(f, "M%u\t%u\t%s\n", c, m_MasterLengths[c], m_T->GetLabel(m_MasterIds[c]).c_str());
	for (unsigned c = 0; c < ClumpCount; ++c)
	{
		const std::vector<unsigned> &Clump = m_Clumps[c];
		fprintf(f, "Clump %u %u\n", c, unsigned(Clump.size()));
		for (unsigned Id : Clump)
			fprintf(f, "%u\t%u\t%s\n", c, m_T->GetSeqLength(Id), m_T->GetLabel(Id).c_str());
	}
	CloseStdioFile(f);
}

std::string GetClumpMasterFileName(const std::string &Prefix)
{
	return Prefix + "master";
}

std::string GetClumpFileName(const std::string &Prefix, unsigned ClumpIndex)
{
	// The prefix is joined without a separator: prefix out/ gives out/clump.0.
	return Prefix + "clump." + std::to_string(ClumpIndex);
}

void Clumper::GetClumpFastaNames(const std::string &Prefix, std::vector<std::string> &Names) const
{
	Names.clear();
	// The master name comes first, then the clump names in clump order, matching the files
	// WriteClumpFasta creates.
	Names.push_back(GetClumpMasterFileName(Prefix));
	const unsigned ClumpCount = GetClumpCount();
	for (unsigned c = 0; c < ClumpCount; ++c)
		Names.push_back(GetClumpFileName(Prefix, c));
}

void Clumper::WriteClumpFasta(const SeqDB &Input, const std::string &Prefix) const
{
	const unsigned ClumpCount = GetClumpCount();
	Log("\n");
	Log("  Clump     Seqs  FileName\n");
	Log("-------  -------  --------\n");

	const std::string MasterName = GetClumpMasterFileName(Prefix);
	FILE *f = CreateStdioFile(MasterName);
	Progress("Writing %s\n", MasterName.c_str());
	Log(" Master  %7u  %s\n", ClumpCount, MasterName.c_str());
	for (unsigned c = 0; c < ClumpCount; ++c)
	{
		const unsigned Id = m_MasterIds[c];
		fprintf(f, ">M%u|%s\n", c, Input.GetLabel(Id));
		Input.SeqToFasta(f, Id, false);
	}
	CloseStdioFile(f);

	for (unsigned c = 0; c < ClumpCount; ++c)
	{
		const std::string Name = GetClumpFileName(Prefix, c);
		ProgressStep(c, ClumpCount, "Writing %s", Name.c_str());
		FILE *g = CreateStdioFile(Name);
		const std::vector<unsigned> &Clump = m_Clumps[c];
		Log("%7u  %7u  %s\n", c, unsigned(Clump.size()), Name.c_str());
		for (unsigned Id : Clump)
			Input.SeqToFasta(g, Id, true);
		CloseStdioFile(g);
	}
}

void Clumper::LogClumps() const
{
	const unsigned ClumpCount = GetClumpCount();
	Log("\n");
	Log("%u clumps:\n", ClumpCount);
	Log("  Clump     Size\n");
	Log("-------  -------\n");
	unsigned Total = 0;
	for (unsigned c = 0; c < ClumpCount; ++c)
	{
		const unsigned Size = unsigned(m_Clumps[c].size());
		Log("%7u", c);
		Log("  %7u", Size);
		Log("\n");
		Total += Size;
	}
	Log("=======  =======\n");
	Log("%7.7s  %7u\n", "", Total);
}
