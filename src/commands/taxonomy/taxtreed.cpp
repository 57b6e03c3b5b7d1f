/*
 * Relates sequence identity to taxonomic rank. It loads the sequences and the taxonomy, and maps
 * each tree node to the sequence whose label names it. For each node at depths 1 to 6, it then
 * aligns sequences taken from two different child subtrees, so that node is the pair's lowest
 * shared ancestor. Each pair is written as a line with the level name, the percent identity, the
 * product of the two count= values and the two node indexes. Each pair is also tallied in a
 * per-level histogram of rounded identity, which LogTables reports as counts, level-normalized
 * shares and per-bin probabilities.
 */
#include "commands/taxonomy/taxtree.h"

#include <cstring>

#include "align/global/globalalign.h"
#include "align/identity/identity.h"
#include "align/path.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"

namespace
{

// Caps the aligned pairs per node. Pairs are taken in set order, then leaf order, so when the cap
// is reached the later sets' pairs are the ones left out.
const unsigned MAX_PAIRS_PER_NODE = 1000;
// One bin per whole percent, 0 to 100 inclusive.
const unsigned PCT_BINS = 101;
// Only nodes of depths 1 to 6 can hold two leaf-level subtrees.
const unsigned LEVELS = TAX_LEVEL_COUNT;

void WriteText(FILE *f, const std::string &s)
{
	if (!s.empty())
		WriteStdioFile(f, s.data(), unsigned(s.size()));
}

// The heading of a table with a column per level (and a Total column when asked).
void LogLevelHeader(bool WithTotal)
{
	Log("PctId");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("  %8.8s", g_TaxLevelNames[L]);
	if (WithTotal)
		Log("  %8.8s", "Total");
	Log("\n");
	Log("-----");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("  --------");
	if (WithTotal)
		Log("  --------");
	Log("\n");
}

// The heading of a tab-separated table, a column per level.
void LogTabHeader()
{
	Log("PctId");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("\t%s", g_TaxLevelNames[L]);
	Log("\n");
}

// A tab-separated table under Title: a row per identity bin that holds any pair, with
// Value(L, p) of each level written with the format Fmt (after a tab).
template<class ValueFn> void LogTabTable(const char *Title, const unsigned *RowSum,
  const char *Fmt, ValueFn Value)
{
	Log("%s\n", Title);
	LogTabHeader();
	for (unsigned p = 0; p < PCT_BINS; ++p)
	{
		if (RowSum[p] == 0)
			continue;
		Log("%u", p);
		for (unsigned L = 1; L < LEVELS; ++L)
			Log(Fmt, Value(L, p));
		Log("\n");
	}
}

// Hist[L][p] counts the pairs at level L whose rounded identity is p. Row 0 is never filled,
// because the pair loop starts at depth 1, so every sum runs over L from 1. Each table lists only
// the bins that hold at least one pair.
void LogTables(const std::vector<std::vector<unsigned>> &Hist)
{
	unsigned T[LEVELS] = {};
	unsigned RowSum[PCT_BINS] = {};
	unsigned Grand = 0;
	for (unsigned p = 0; p < PCT_BINS; ++p)
		for (unsigned L = 1; L < LEVELS; ++L)
		{
			T[L] += Hist[L][p];
			RowSum[p] += Hist[L][p];
			Grand += Hist[L][p];
		}

	Log("\n");
	Log("Frequencies\n");
	LogLevelHeader(true);
	for (unsigned p = 0; p < PCT_BINS; ++p)
	{
		if (RowSum[p] == 0)
			continue;
		Log("%5u", p);
		for (unsigned L = 1; L < LEVELS; ++L)
			Log("  %8u", Hist[L][p]);
		Log("  %8u\n", RowSum[p]);
	}
	Log("Total");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("  ========");
	Log("  ========\n");
	Log("     ");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("  %8u", T[L]);
	Log("  %8u\n", Grand);

	Log("\n");
	Log("Normalized frequencies\n");
	LogLevelHeader(false);
	double SumFract[LEVELS] = {};
	for (unsigned p = 0; p < PCT_BINS; ++p)
	{
		if (RowSum[p] == 0)
			continue;
		Log("%5u", p);
		for (unsigned L = 1; L < LEVELS; ++L)
		{
			// The level's share of its pairs in this bin; the 0.0001 turns an empty level into 0
			// rather than a division by zero. Example: 30 of 200 pairs logs 15.000.
			const double Fract = Hist[L][p]/(T[L] + 0.0001);
			SumFract[L] += Fract;
			Log("  %8.3f", 100*Fract);
		}
		Log("\n");
	}
	Log("Total");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("  ========");
	Log("\n");
	Log("     ");
	for (unsigned L = 1; L < LEVELS; ++L)
		Log("  %8.3f", 100*SumFract[L]);
	Log("\n");
	Log("\n");

	LogTabTable("Excel norm", RowSum, "\t%.3f", [&Hist, &T](unsigned L, unsigned p)
	  { return 100*(Hist[L][p]/(T[L] + 0.0001)); });
	Log("\n");

	Log("Probabilities\n");
	LogLevelHeader(true);
	for (unsigned p = 0; p < PCT_BINS; ++p)
	{
		if (RowSum[p] == 0)
			continue;
		Log("%5u", p);
		double Sum = 0;
		for (unsigned L = 1; L < LEVELS; ++L)
		{
			// Each level's share of this bin's pairs, so a row sums to 1. RowSum[p] is nonzero
			// here because empty rows were skipped.
			const double Fract = double(Hist[L][p])/RowSum[p];
			Sum += Fract;
			Log("  %8.6f", Fract);
		}
		Log("  %8.6f\n", Sum);
	}

	Log("\n");
	LogTabTable("Excel probs", RowSum, "\t%8.6f", [&Hist, &RowSum](unsigned L, unsigned p)
	  { return double(Hist[L][p])/RowSum[p]; });
}

} // namespace

void TaxTreeD()
{
	if (opt_input.empty() || opt_output.empty() || opt_taxtreed.empty())
		Die("Missing file name");

	SeqDB Input;
	Input.FromFasta(opt_input);
	FILE *fOut = CreateStdioFile(opt_output);
	TaxTree Tree;
	Tree.FromFile(opt_taxtreed);
	const unsigned NodeCount = Tree.m_NodeCount;

	std::string Path;
	Tree.GetPath(Tree.m_MaxDepthNode, Path);
	Log("%u nodes\n", NodeCount);
	Log("Max depth %u node %u\n", Tree.m_MaxDepth, Tree.m_MaxDepthNode);
	Log("%s\n", Path.c_str());

	// Each depth's nodes in index order, so the pair loop visits no other node.
	std::vector<std::vector<unsigned>> NodesByDepth(LEVELS);
	unsigned DepthCounts[LEVELS] = {};
	unsigned TooDeepCount = 0;
	for (unsigned i = 0; i < NodeCount; ++i)
	{
		const unsigned Depth = Tree.GetDepth(i);
		// Depths 7 and deeper are only counted. Depth 0 never occurs, because a node without a
		// parent has depth 1, so the Root row always shows 0.
		if (Depth < LEVELS)
		{
			++DepthCounts[Depth];
			NodesByDepth[Depth].push_back(i);
		}
		else
			++TooDeepCount;
	}
	Log("\n");
	Log("   Nodes  Level\n");
	Log("--------  -----\n");
	unsigned Sum = 0;
	for (unsigned D = 0; D < LEVELS; ++D)
	{
		Log("%8u  %s\n", DepthCounts[D], g_TaxLevelNames[D]);
		Sum += DepthCounts[D];
	}
	Log("%8u  > %s\n", TooDeepCount, "genus");
	Log("========\n");
	Log("%8u\n", Sum);
	asserta(Sum + TooDeepCount == NodeCount);

	// When asked for, writes one line per node: the index, the level name ('?' past genus) and the
	// full path.
	if (!opt_nodes.empty())
	{
		FILE *fNodes = CreateStdioFile(opt_nodes);
		std::string Text;
		for (unsigned i = 0; i < NodeCount; ++i)
		{
			const unsigned Depth = Tree.GetDepth(i);
			Tree.GetPath(i, Path);
			StrPrintf(Text, "%u\t%s\t%s\n", i, Depth < LEVELS ? g_TaxLevelNames[Depth] : "?",
			  Path.c_str());
			WriteText(fNodes, Text);
		}
		CloseStdioFile(fNodes);
	}

	// The last sequence naming a node wins.
	std::vector<unsigned> NodeToSeq(NodeCount, UINT_MAX);
	// Every sequence label must carry a valid taxnode=, or the run stops.
	for (unsigned SeqIndex = 0; SeqIndex < Input.GetSeqCount(); ++SeqIndex)
	{
		const unsigned NodeIndex = Tree.GetNodeIndexFromLabel(Input.GetLabel(SeqIndex));
		asserta(NodeIndex < NodeCount);
		NodeToSeq[NodeIndex] = SeqIndex;
	}

	std::vector<std::vector<unsigned>> Hist(LEVELS, std::vector<unsigned>(PCT_BINS, 0));
	std::vector<std::vector<unsigned>> LeafVecs;
	std::string Line;
	// A pair needs a node with children, so only depths below the deepest level present are
	// visited. Example: a tree whose deepest node is at depth 4 visits depths 1 to 3.
	const unsigned MaxPairDepth = std::min(Tree.m_MaxDepth, LEVELS);
	for (unsigned D = 1; D < MaxPairDepth; ++D)
	{
		Progress("Depth %u\n", D);
		const std::vector<unsigned> &Nodes = NodesByDepth[D];
		const unsigned NodesAtDepth = unsigned(Nodes.size());
		const char *LevelName = g_TaxLevelNames[D];
		for (unsigned k = 0; k < NodesAtDepth; ++k)
		{
			ProgressStep(k, NodesAtDepth, "Aligning");
			const unsigned N = Nodes[k];
			Tree.GetLeafVecs(N, LeafVecs);
			// A node without children gives no sets and no pairs.
			if (LeafVecs.empty())
				continue;
			PathData PD;
			unsigned PairCount = 0;
			const unsigned SetCount = unsigned(LeafVecs.size());
			// Each pair joins a leaf of set i with a leaf of a later set j, so each unordered pair
			// is aligned once, and two leaves under the same child are never paired.
			for (unsigned i = 0; i < SetCount && PairCount < MAX_PAIRS_PER_NODE; ++i)
			{
				for (unsigned NodeIndex1 : LeafVecs[i])
				{
					if (PairCount >= MAX_PAIRS_PER_NODE)
						break;
					// Leaves without a sequence are skipped and do not count toward the cap.
					const unsigned SeqA = NodeToSeq[NodeIndex1];
					if (SeqA == UINT_MAX)
						continue;
					// Read when the sequence meets its first partner, so a sequence in
					// no pair needs no count.
					bool HaveCountA = false;
					unsigned CountA = 0;
					for (unsigned j = i + 1; j < SetCount && PairCount < MAX_PAIRS_PER_NODE; ++j)
					{
						for (unsigned NodeIndex2 : LeafVecs[j])
						{
							if (PairCount >= MAX_PAIRS_PER_NODE)
								break;
							const unsigned SeqB = NodeToSeq[NodeIndex2];
							if (SeqB == UINT_MAX)
								continue;
							asserta(NodeIndex1 != NodeIndex2);
							if (!HaveCountA)
							{
								CountA = GetCountFromLabel(Input.GetLabel(SeqA));
								HaveCountA = true;
							}
							const unsigned CountB = GetCountFromLabel(Input.GetLabel(SeqB));
							const byte *A = Input.GetSeq(SeqA);
							const byte *B = Input.GetSeq(SeqB);
							GlobalAlignOrViterbi(A, Input.GetSeqLength(SeqA), B,
							  Input.GetSeqLength(SeqB), PD, true);
							const double F = GetFractIdRowsDefFlag(A, B, PD.Start);
							// The product is taken in 64 bits: 4000000000 × 3 = 12000000000 would
							// overflow unsigned.
							const unsigned long long Weight =
							  (unsigned long long) CountA*CountB;
							StrPrintf(Line, "%s\t%.1f\t%llu\t%u\t%u\n", LevelName, 100*F, Weight,
							  NodeIndex1, NodeIndex2);
							WriteText(fOut, Line);
							// Identity is rounded to the nearest whole percent: 87.5% falls in bin
							// 88 and 87.4% in bin 87.
							const int PctId = int(100*F + 0.5);
							asserta(PctId >= 0 && PctId <= 100);
							++Hist[D][PctId];
							++PairCount;
						}
					}
				}
			}
		}
	}
	CloseStdioFile(fOut);
	LogTables(Hist);
}
