/*
 * UPGMA clustering over a caller-owned lower triangle of distances. Init allocates the per-cluster
 * and per-join arrays and makes every leaf its own cluster. Run checks the distances, finds each
 * leaf's nearest neighbour and then calls Join N - 1 times. Each join keeps the merged cluster in
 * the slot of the cluster it chose and overwrites that slot's distances in place. It also retires
 * the partner's slot from m_Live and records the children, branch lengths and height of the new
 * node. The output and log methods read the join arrays and the triangle, and most of them need a
 * finished run.
 */
#include "commands/trees/upgma.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "commands/trees/tree.h"
#include "runtime/myutils.h"
#include "seq/mx.h"

void UPGMA::Free()
{
	myfree(m_MinDist);
	myfree(m_NrNb);
	myfree(m_ClusterNode);
	myfree(m_Live);
	myfree(m_JoinLefts);
	myfree(m_JoinRights);
	myfree(m_Heights);
	myfree(m_LeftLengths);
	myfree(m_RightLengths);
	// Nulling the pointers leaves no stale address behind, so Init can call Free on an object
	// already set up and the destructor can still run after it.
	m_MinDist = nullptr;
	m_NrNb = nullptr;
	m_ClusterNode = nullptr;
	m_Live = nullptr;
	m_JoinLefts = nullptr;
	m_JoinRights = nullptr;
	m_Heights = nullptr;
	m_LeftLengths = nullptr;
	m_RightLengths = nullptr;
	m_LiveCount = 0;
}

void UPGMA::Init(float *Dist, const char *const *Labels, unsigned N)
{
	Free();
	// Node indexes up to 2N - 2 must fit below UINT_MAX.
	if (N >= 0x80000000u)
		Die("UPGMA::Init, too many leaves (%u)", N);
	m_Dist = Dist;
	m_Labels = Labels;
	m_LeafCount = N;
	m_JoinIndex = UINT_MAX;
	// For N of 0 each array still gets one element, so no allocation asks for zero.
	const size_t NC = (N == 0 ? 1 : N);
	m_MinDist = myalloc<float>(NC, ALLOC_upgma);
	m_NrNb = myalloc<unsigned>(NC, ALLOC_upgma);
	m_ClusterNode = myalloc<unsigned>(NC, ALLOC_upgma);
	m_Live = myalloc<unsigned>(NC, ALLOC_upgma);
	m_JoinLefts = myalloc<unsigned>(NC, ALLOC_upgma);
	m_JoinRights = myalloc<unsigned>(NC, ALLOC_upgma);
	m_Heights = myalloc<float>(NC, ALLOC_upgma);
	m_LeftLengths = myalloc<float>(NC, ALLOC_upgma);
	m_RightLengths = myalloc<float>(NC, ALLOC_upgma);
	for (unsigned i = 0; i < N; ++i)
	{
		m_MinDist[i] = FLT_MAX;
		m_NrNb[i] = UINT_MAX;
	}
	ResetClusters();
}

void UPGMA::ResetClusters()
{
	const unsigned N = m_LeafCount;
	for (unsigned i = 0; i < N; ++i)
	{
		// Slot i starts as leaf node i; a join later renames its surviving slot to the new node
		// and sets the partner's slot to UINT_MAX.
		m_ClusterNode[i] = i;
		m_Live[i] = i;
		m_JoinLefts[i] = UINT_MAX;
		m_JoinRights[i] = UINT_MAX;
		m_Heights[i] = FLT_MAX;
		m_LeftLengths[i] = FLT_MAX;
		m_RightLengths[i] = FLT_MAX;
	}
	m_LiveCount = N;
}

float *UPGMA::AllocDistArray(unsigned N)
{
	if (N >= 0x80000000u)
		Die("UPGMA::AllocDistArray, too many leaves (%u)", N);
	// TriIndex(N, 0) is N(N - 1)/2, the number of pairs: 6 floats for N = 4. Fewer than two leaves
	// have no pair, and one float keeps the block non-empty.
	const uint64_t Count = (N < 2 ? 1 : TriIndex(N, 0));
	float *Dist = myalloc<float>(size_t(Count), ALLOC_upgma);
	// A join walks the triangle down columns, a row (and, past a thousand or so
	// leaves, a page) per cluster: on huge pages each step costs a cache miss
	// instead of a cache and a TLB miss. Advised before the caller touches the
	// block; only a hint, so a refusal changes nothing.
	const uint64_t Bytes = Count*sizeof(float);
	// 8 MiB is 2,097,152 floats, first reached at N = 2049 (2049 × 2048 / 2 = 2,098,176).
	if (Bytes >= (uint64_t(8) << 20))
		AdviseHugePages(Dist, size_t(Bytes));
	return Dist;
}

// Written as a negated test so that NaN, which fails both comparisons, is refused too.
void UPGMA::SetBiasWeight(float w)
{
	// Outside 0 to 1 the biased linkage is no mean of its inputs and can overflow.
	if (!(w >= 0.0f && w <= 1.0f))
		Die("UPGMA bias weight %g, must be in 0 to 1", w);
	m_BiasWeight = w;
}

float UPGMA::Link(float d1, float d2) const
{
	switch (m_Linkage)
	{
	case LINKAGE_Avg:
		return (d1 + d2)*0.5f;
	case LINKAGE_Min:
		return d2 > d1 ? d1 : d2;
	case LINKAGE_Max:
		return d1 > d2 ? d1 : d2;
	case LINKAGE_Biased:
	{
		const float w = m_BiasWeight;
		const float MinD = (d2 > d1 ? d1 : d2);
		// With weight w the result is w times the mean plus 1 - w times the minimum: w = 1 gives
		// average linkage, w = 0 minimum linkage, and for w = 0.5, d1 = 2, d2 = 6 it is 0.5 × 4 +
		// 0.5 × 2 = 3.
		return (d1 + d2)*0.5f*w + (1.0f - w)*MinD;
	}
	default:
		Die("UPGMA::Link(): Invalid LINKAGE_%u", m_Linkage);
	}
}

const char *UPGMA::GetLeafLabel(unsigned Leaf) const
{
	// Without a label array, or without a label for this leaf, the logs and messages show "?".
	if (m_Labels == nullptr || m_Labels[Leaf] == nullptr)
		return "?";
	return m_Labels[Leaf];
}

float UPGMA::GetNodeHeight(unsigned Node) const
{
	// Leaves sit at height 0; node N + m takes the height recorded by join m.
	return Node < m_LeafCount ? 0.0f : m_Heights[Node - m_LeafCount];
}

void UPGMA::Run(unsigned Linkage)
{
	m_Linkage = Linkage;
	asserta(m_LeafCount != UINT_MAX && m_Dist != nullptr);
	asserta(m_LeafCount > 2);
	const unsigned N = m_LeafCount;
	// Only the cluster arrays are reset here, not the triangle: a second Run reads the distances
	// the first one left in place.
	ResetClusters();

	// Every value a join can make is a mean, minimum or maximum of these, so a bound
	// of FLT_MAX / 2 keeps sums finite and every cluster a finite nearest neighbour.
	const float Bound = FLT_MAX/2;
	m_MinDist[0] = FLT_MAX;
	m_NrNb[0] = UINT_MAX;
	// Row 0 is empty, so leaf 0 gets its nearest neighbour only from the later rows in which it is
	// column j.
	for (unsigned i = 1; i < N; ++i)
	{
		m_MinDist[i] = FLT_MAX;
		m_NrNb[i] = UINT_MAX;
		const float *Row = m_Dist + TriIndex(i, 0);
		for (unsigned j = 0; j < i; ++j)
		{
			const float d = Row[j];
			// The negated test also rejects NaN, which fails every comparison.
			if (!(d <= Bound && d >= -Bound))
				Die("UPGMA: distance between %s (%u) and %s (%u) is %g, must be a finite "
				  "number of magnitude at most FLT_MAX/2", EchoText(GetLeafLabel(i)).c_str(), i,
				  EchoText(GetLeafLabel(j)).c_str(), j, d);
			// Each pair updates both ends, so one pass over the triangle gives every leaf its
			// nearest neighbour. The strict comparison keeps the first of equal distances, which
			// is the lowest index because rows and columns are walked in increasing order.
			if (m_MinDist[i] > d)
			{
				m_MinDist[i] = d;
				m_NrNb[i] = j;
			}
			if (m_MinDist[j] > d)
			{
				m_MinDist[j] = d;
				m_NrNb[j] = i;
			}
		}
	}

	// m_JoinIndex counts the joins made; join m creates node N + m.
	m_JoinIndex = 0;
	for (unsigned k = 0; k + 1 < N; ++k)
		Join();
}

void UPGMA::Join()
{
	const unsigned N = m_LeafCount;
	const unsigned m = m_JoinIndex;
	asserta(m + 1 < N && m_LiveCount >= 2);

	// The i == UINT_MAX test takes the first live cluster even when every MinDist is FLT_MAX. The
	// strict < leaves ties with the lowest index, since m_Live is kept in increasing order.
	unsigned i = UINT_MAX;
	float Best = FLT_MAX;
	for (unsigned p = 0; p < m_LiveCount; ++p)
	{
		const unsigned c = m_Live[p];
		if (i == UINT_MAX || m_MinDist[c] < Best)
		{
			i = c;
			Best = m_MinDist[c];
		}
	}
	// The merged cluster stays in slot i and j is retired, whichever of the two indexes is larger.
	const unsigned j = m_NrNb[i];
	asserta(j < N && j != i && m_ClusterNode[j] != UINT_MAX);

	// New distances of every other live cluster to the merged one, held in i's
	// entries. For k < i the entries lie in row i; above i each is in its own row.
	float *RowI = m_Dist + TriIndex(i, 0);
	const float *RowJ = m_Dist + TriIndex(j, 0);
	float NewMin = FLT_MAX;
	unsigned NewNb = UINT_MAX;
	// Above i and j every entry lies in a row of its own, so the walk is a cache
	// and TLB miss per cluster; fetching a few clusters ahead overlaps them.
	const unsigned Ahead = 32;
	for (unsigned p = 0; p < m_LiveCount; ++p)
	{
		// The prefetch's second argument is 1 for i's entries, which the loop writes, and 0 for
		// j's, which it only reads.
		if (p + Ahead < m_LiveCount)
		{
			const unsigned kp = m_Live[p + Ahead];
			if (kp > i)
				__builtin_prefetch(m_Dist + TriIndex(kp, i), 1);
			if (kp > j)
				__builtin_prefetch(m_Dist + TriIndex(kp, j), 0);
		}
		const unsigned k = m_Live[p];
		if (k == i || k == j)
			continue;
		// d(k, i) lies in row i when k < i and in row k otherwise, and likewise for j. The pointer
		// is kept so that the new value replaces d(k, i) in place.
		float *pki = (k < i ? RowI + k : m_Dist + TriIndex(k, i));
		const float dkj = (k < j ? RowJ[k] : m_Dist[TriIndex(k, j)]);
		const float New = Link(*pki, dkj);
		// A cluster whose nearest neighbour was j now points at the merged cluster, since slot j
		// is about to be retired.
		if (m_NrNb[k] == j)
			m_NrNb[k] = i;
		*pki = New;
		if (New < NewMin)
		{
			NewMin = New;
			NewNb = k;
		}
	}

	// The loop skips k = i and k = j, so d(i, j) is still the input value. The node sits at half
	// that distance, and each branch is that height less its child's height. In UPGMATest the
	// first join takes i = 0, j = 1 at distance 1, giving node 4 at height 0.5 with branches 0.5
	// and 0.5. The new distances to leaves 2 and 3 are (2 + 3)/2 = 2.5 and (4 + 5)/2 = 4.5.
	const float h = GetDist(i, j)*0.5f;
	const unsigned Ni = m_ClusterNode[i];
	const unsigned Nj = m_ClusterNode[j];
	m_JoinLefts[m] = Ni;
	m_JoinRights[m] = Nj;
	m_LeftLengths[m] = h - GetNodeHeight(Ni);
	m_RightLengths[m] = h - GetNodeHeight(Nj);
	m_Heights[m] = h;

	m_ClusterNode[i] = N + m;
	m_NrNb[i] = NewNb;
	m_MinDist[i] = NewMin;
	m_ClusterNode[j] = UINT_MAX;
	unsigned Lo = 0;
	unsigned Hi = m_LiveCount;
	// Binary search for j in the sorted m_Live; the memmove then closes the gap and keeps the
	// order that the tie rule of the selection scan depends on.
	while (Lo < Hi)
	{
		const unsigned Mid = (Lo + Hi)/2;
		if (m_Live[Mid] < j)
			Lo = Mid + 1;
		else
			Hi = Mid;
	}
	asserta(Lo < m_LiveCount && m_Live[Lo] == j);
	memmove(m_Live + Lo, m_Live + Lo + 1, (m_LiveCount - Lo - 1)*sizeof(unsigned));
	--m_LiveCount;
	++m_JoinIndex;
}

void UPGMA::ToFile(const std::string &FileName) const
{
	// Only a finished run has a root. Every label is checked before the file is created, so a bad
	// label leaves no file behind.
	asserta(m_LeafCount > 2 && m_JoinIndex == m_LeafCount - 1);
	for (unsigned Leaf = 0; Leaf < m_LeafCount; ++Leaf)
		if (!IsNewickSafeLabel(GetLeafLabel(Leaf)))
			Die("Cannot write %s: leaf label '%s' holds a blank, ',', ':', ';' or ')', "
			  "or starts with '(', and would not read back", FileName.c_str(),
			  EchoText(GetLeafLabel(Leaf)).c_str());
	FILE *f = CreateStdioFile(FileName);
	// The root is passed length 0, but ToNewick prints no length after the root's closing
	// parenthesis.
	ToNewick(f, GetRootNodeIndex(), 0.0f);
	fputs(";\n", f);
	if (ferror(f))
		Die("Write error on %s", FileName.c_str());
	CloseStdioFile(f);
}

void UPGMA::ToNewick(FILE *f, unsigned NodeIndex, float Length) const
{
	const unsigned N = m_LeafCount;
	const unsigned Root = GetRootNodeIndex();
	struct Item
	{
		unsigned Node;
		float Length;
		unsigned State;
	};
	// Each stack entry has a state. State 0 writes '(' and pushes the left child, state 1 writes a
	// comma and pushes the right child, and state 2 writes ')' and the node's own length. Top is
	// not used after a push, which may move the vector's storage.
	std::vector<Item> Stack;
	Stack.push_back(Item { NodeIndex, Length, 0 });
	while (!Stack.empty())
	{
		Item &Top = Stack.back();
		const unsigned Node = Top.Node;
		asserta(Node < 2*N - 1);
		if (Node < N)
		{
			fprintf(f, "%s:%.4f", GetLeafLabel(Node), Top.Length);
			Stack.pop_back();
			continue;
		}
		const unsigned k = Node - N;
		switch (Top.State++)
		{
		case 0:
			putc_unlocked('(', f);
			Stack.push_back(Item { m_JoinLefts[k], m_LeftLengths[k], 0 });
			break;
		case 1:
			fputs(",\n", f);
			Stack.push_back(Item { m_JoinRights[k], m_RightLengths[k], 0 });
			break;
		default:
			fputs(")\n", f);
			if (Node != Root)
				fprintf(f, ":%.4f", Top.Length);
			Stack.pop_back();
			break;
		}
	}
}

void UPGMA::GetDistMx(Mx<float> &D) const
{
	const unsigned N = m_LeafCount;
	asserta(N != UINT_MAX && m_Dist != nullptr);
	D.Alloc("UPGMADistMx", N, N);
	// The triangle is read as it stands, so after Run this holds the merged distances written by
	// the joins, not the input.
	for (unsigned i = 0; i < N; ++i)
		for (unsigned j = 0; j < N; ++j)
			D.m_Data[i][j] = (i == j ? 0.0f : GetDist(i, j));
}

void UPGMA::GetTreeDistMx(Mx<float> &D) const
{
	const unsigned N = m_LeafCount;
	asserta(N > 2 && m_JoinIndex == N - 1);
	D.Alloc("UPGMADistMx", N, N);
	for (unsigned i = 0; i < N; ++i)
		for (unsigned j = 0; j < N; ++j)
			D.m_Data[i][j] = 0.0f;

	// Joins come in post-order (a join's children are earlier nodes), so one pass
	// in join order replaces the walk from the root. Lists[n] holds the leaves
	// below node n with their distances to n.
	typedef std::vector<std::pair<unsigned, float>> LeafList;
	// Leaves get no stored list; TakeList builds their one-entry list on the spot.
	std::vector<LeafList> Lists(2*size_t(N) - 1);
	// Swapping the child's list out consumes it once, and the branch length above the child is
	// then added to every leaf distance in it.
	auto TakeList = [&](unsigned Node, float Length, LeafList &Out)
	{
		Out.clear();
		if (Node < N)
		{
			Out.push_back(std::make_pair(Node, Length));
			return;
		}
		Out.swap(Lists[Node]);
		for (std::pair<unsigned, float> &p : Out)
			p.second += Length;
	};
	LeafList Left, Right;
	for (unsigned k = 0; k + 1 < N; ++k)
	{
		TakeList(m_JoinLefts[k], m_LeftLengths[k], Left);
		TakeList(m_JoinRights[k], m_RightLengths[k], Right);
		// Each pair of leaves is split by exactly one join, the one whose two children hold them,
		// so every off-diagonal entry is written once. In UPGMATest the first join gives D[0][1] =
		// 0.5 + 0.5 = 1.
		for (const std::pair<unsigned, float> &a : Left)
			for (const std::pair<unsigned, float> &b : Right)
			{
				const float d = a.second + b.second;
				D.m_Data[a.first][b.first] = d;
				D.m_Data[b.first][a.first] = d;
			}
		LeafList &Both = Lists[N + k];
		// The last join makes the root, which no later join takes, so its list is not built.
		if (k + 2 < N)
		{
			Both.swap(Left);
			Both.insert(Both.end(), Right.begin(), Right.end());
		}
	}
}

void UPGMA::LogMe() const
{
	const unsigned N = m_LeafCount;
	asserta(N != UINT_MAX && m_Dist != nullptr);
	Log("\n");
	Log("UPGMA %u leaves\n", N);
	Log("     ");
	for (unsigned i = 0; i < N; ++i)
		if (m_ClusterNode[i] != UINT_MAX)
			Log("  %5u", m_ClusterNode[i]);
	Log("\n");
	for (unsigned i = 0; i < N; ++i)
	{
		if (m_ClusterNode[i] == UINT_MAX)
			continue;
		Log("%5u  ", m_ClusterNode[i]);
		for (unsigned j = 0; j < N; ++j)
		{
			if (m_ClusterNode[j] == UINT_MAX)
				continue;
			if (i == j)
				Log("       ");
			else
				Log("%5.2g  ", GetDist(i, j));
		}
		Log("\n");
	}

	Log("\n");
	Log("    i   Node   NrNb   MinDist\n");
	Log("-----  -----  -----  --------\n");
	for (unsigned i = 0; i < N; ++i)
	{
		if (m_ClusterNode[i] == UINT_MAX)
			continue;
		Log("%5u", i);
		Log("  %5u", m_ClusterNode[i]);
		LogUintField(m_NrNb[i], 5, 2);
		LogFloatField(m_MinDist[i], 8, 2);
		Log("\n");
	}

	Log("\n");
	Log(" Node      L      R   Height  LLength  RLength\n");
	Log("-----  -----  -----  -------  -------  -------\n");
	// For N < 2, N - 2 below would wrap. Init sets m_JoinIndex to UINT_MAX, and the clamp keeps
	// the loop within the N - 1 join slots.
	if (N < 2)
		return;
	const unsigned LastJoin = (m_JoinIndex < N - 2 ? m_JoinIndex : N - 2);
	for (unsigned k = 0; k <= LastJoin; ++k)
	{
		Log("%5u", N + k);
		LogUintField(m_JoinLefts[k], 5, 2);
		LogUintField(m_JoinRights[k], 5, 2);
		LogFloatField(m_Heights[k], 7, 2);
		LogFloatField(m_LeftLengths[k], 7, 2);
		LogFloatField(m_RightLengths[k], 7, 2);
		Log("\n");
	}
}

void UPGMA::LogTree() const
{
	const unsigned N = m_LeafCount;
	asserta(N > 2 && m_JoinIndex == N - 1);
	const unsigned Root = GetRootNodeIndex();
	Log("\n");
	Log("Tree:\n");
	Log("   Node     Left    Right  LBranch  RBranch   Height  Label\n");
	Log("-------  -------  -------  -------  -------  -------  -----\n");
	// Pre-order with an explicit stack: pushing the right child before the left makes the left
	// subtree print first.
	std::vector<unsigned> Stack(1, Root);
	while (!Stack.empty())
	{
		const unsigned NodeIndex = Stack.back();
		Stack.pop_back();
		asserta(NodeIndex < 2*m_LeafCount - 1);
		if (NodeIndex < N)
		{
			Log("%7u  %7.7s  %7.7s  %7.7s  %7.7s  %7.7s  %s\n", NodeIndex, "", "", "", "", "",
			  GetLeafLabel(NodeIndex));
			continue;
		}
		const unsigned k = NodeIndex - N;
		Log("%7u  %7u  %7u  %7.4f  %7.4f  %7.4f", NodeIndex, m_JoinLefts[k], m_JoinRights[k],
		  m_LeftLengths[k], m_RightLengths[k], m_Heights[k]);
		if (NodeIndex == Root)
			Log("  [Root]");
		Log("\n");
		Stack.push_back(m_JoinRights[k]);
		Stack.push_back(m_JoinLefts[k]);
	}

	Tree T;
	// The same tree is then built as a Tree and drawn, without the node table.
	T.FromUPGMA(*this);
	T.Draw(false);
}

void UPGMA::LogDistMx(const Mx<float> &D) const
{
	const unsigned N = m_LeafCount;
	asserta(N != UINT_MAX && D.m_RowCount >= N && D.m_ColCount >= N);
	Log("\n");
	// Giving %*.*s a width and precision of 8 pads or truncates each label to exactly eight
	// characters, so the columns stay aligned.
	Log("%*.*s", 8, 8, "");
	for (unsigned i = 0; i < N; ++i)
		Log("  %*.*s", 8, 8, GetLeafLabel(i));
	Log("\n");
	Log("%*.*s", 8, 8, "");
	for (unsigned i = 0; i < N; ++i)
		Log("  --------");
	Log("\n");
	for (unsigned i = 0; i < N; ++i)
	{
		Log("%*.*s", 8, 8, GetLeafLabel(i));
		for (unsigned j = 0; j < N; ++j)
		{
			if (i == j)
				Log("  %*.*s", 8, 8, ".");
			else
				Log("  %*.3f", 8, D.m_Data[i][j]);
		}
		Log("\n");
	}
}

void UPGMATest()
{
	static const char *const Labels[4] = { "LeafA", "LeafB", "LeafC", "LeafD" };
	// The lower triangle for four leaves: d(1,0) = 1, d(2,0) = 2, d(2,1) = 3, d(3,0) = 4, d(3,1) =
	// 5, d(3,2) = 6.
	float Dist[6] = { 1, 2, 3, 4, 5, 6 };
	UPGMA U;
	U.Init(Dist, Labels, 4);

	Mx<float> D;
	U.GetDistMx(D);
	U.LogDistMx(D);

	U.Run(LINKAGE_Avg);
	U.LogTree();

	U.GetTreeDistMx(D);
	D.LogMe(true);
	U.LogDistMx(D);

	U.ToFile("test.phy");
}
