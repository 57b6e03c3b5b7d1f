// UPGMA: the self-test's log and tree file against hand-made golden files, every
// linkage against a plain reference on random matrices with ties, an ultrametric
// matrix giving back its tree, path sums of the tree distances, and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "assert_matcher.h"
#include "commands/trees/tree.h"
#include "commands/trees/upgma.h"
#include "runtime/myutils.h"
#include "seq/mx.h"
#include "test_helpers.h"

namespace
{

using vxtest::FatalMessage;
using vxtest::ScratchPath;

// One join as the reference records it: the two node numbers joined, the new node's height, and
// each child's branch length.
struct RefJoin
{
	unsigned Left;
	unsigned Right;
	float Height;
	float LeftLength;
	float RightLength;
};

// The joins as the rules read, on a square matrix with every index scanned.
std::vector<RefJoin> RefUPGMA(std::vector<std::vector<float>> D, unsigned Linkage, float w)
{
	const unsigned N = unsigned(D.size());
	// Linkage 0 averages, 1 takes the minimum and 2 the maximum. Any other value mixes w times the
	// average with 1 - w times the minimum, so w = 0.5 on 2 and 6 gives 2 + 1 = 3.
	auto Link = [&](float d1, float d2) -> float
	{
		switch (Linkage)
		{
		case 0: return (d1 + d2)*0.5f;
		case 1: return d2 > d1 ? d1 : d2;
		case 2: return d1 > d2 ? d1 : d2;
		default: return (d1 + d2)*0.5f*w + (1.0f - w)*(d2 > d1 ? d1 : d2);
		}
	};
	// Slot c holds the live node Node[c] (a leaf at first, later join number N + m), its nearest
	// neighbour slot NrNb[c] and that distance MinDist[c]; a dead slot has Node UINT_MAX.
	std::vector<float> MinDist(N, FLT_MAX);
	std::vector<unsigned> NrNb(N, UINT_MAX), Node(N);
	std::vector<float> NodeHeight(2*N - 1, 0.0f);
	for (unsigned i = 0; i < N; ++i)
		Node[i] = i;
	// Each pair is seen once and updates both ends; the strict > keeps the first neighbour found
	// on ties.
	for (unsigned i = 1; i < N; ++i)
		for (unsigned j = 0; j < i; ++j)
		{
			const float d = D[i][j];
			if (MinDist[i] > d) { MinDist[i] = d; NrNb[i] = j; }
			if (MinDist[j] > d) { MinDist[j] = d; NrNb[j] = i; }
		}
	std::vector<RefJoin> Joins;
	for (unsigned m = 0; m + 1 < N; ++m)
	{
		// The live slot with the smallest MinDist, the lowest index winning ties because of the
		// strict <.
		unsigned i = UINT_MAX;
		for (unsigned c = 0; c < N; ++c)
			if (Node[c] != UINT_MAX && (i == UINT_MAX || MinDist[c] < MinDist[i]))
				i = c;
		const unsigned j = NrNb[i];
		float Min = FLT_MAX;
		unsigned Nb = UINT_MAX;
		// The merged cluster takes slot i, and every other live slot gets its linked distance to
		// it. A slot that pointed at j now points at i, with its MinDist left as it was.
		for (unsigned k = 0; k < N; ++k)
		{
			if (Node[k] == UINT_MAX || k == i || k == j)
				continue;
			const float New = Link(D[k][i], D[k][j]);
			if (NrNb[k] == j)
				NrNb[k] = i;
			D[k][i] = D[i][k] = New;
			if (New < Min) { Min = New; Nb = k; }
		}
		// Height is half the joining distance, and each branch is that height less the child's
		// height. For d(1,0)=1, d(2,0)=2, d(2,1)=3 with averaging, leaves 0 and 1 join at 0.5.
		// Leaf 2 then joins at (2 + 3)/2/2 = 1.25, with branches 1.25 and 0.75.
		const float h = D[i][j]*0.5f;
		RefJoin J { Node[i], Node[j], h, h - NodeHeight[Node[i]], h - NodeHeight[Node[j]] };
		Joins.push_back(J);
		NodeHeight[N + m] = h;
		Node[i] = N + m;
		NrNb[i] = Nb;
		MinDist[i] = Min;
		Node[j] = UINT_MAX;
	}
	return Joins;
}

// Packs the lower triangle row by row, d(1,0), d(2,0), d(2,1), ..., the order that
// UPGMA::TriIndex(a, b) indexes.
std::vector<float> ToTriangle(const std::vector<std::vector<float>> &D)
{
	std::vector<float> Tri;
	for (unsigned a = 1; a < D.size(); ++a)
		for (unsigned b = 0; b < a; ++b)
			Tri.push_back(D[a][b]);
	return Tri;
}

// Bitwise equality: any rounding difference fails, and so does -0.0 against 0.0.
bool SameBits(float a, float b)
{
	return memcmp(&a, &b, sizeof(float)) == 0;
}

TEST(UPGMA, EveryLinkageMatchesReferenceWithTies)
{
	std::mt19937 Rng(4242);
	// 400 random matrices of 3 to 42 leaves cycle through the four linkages; joins, heights and
	// branch lengths must match the reference bit for bit.
	for (unsigned Iter = 0; Iter < 400; ++Iter)
	{
		const unsigned N = 3 + Rng() % 40;
		const unsigned Linkage = Iter % 4;
		// Few distinct values, so ties are everywhere.
		const unsigned Levels = 1 + Rng() % 6;
		std::vector<std::vector<float>> D(N, std::vector<float>(N, 0.0f));
		for (unsigned a = 1; a < N; ++a)
			for (unsigned b = 0; b < a; ++b)
				D[a][b] = D[b][a] = float(Rng() % Levels)*0.75f + 0.1f;
		// w is one of 0, 0.25, 0.5, 0.75 or 1, and only the biased linkage is given it.
		const float w = (Linkage == 3 ? float(Rng() % 5)/4.0f : 0.0f);
		const std::vector<RefJoin> Want = RefUPGMA(D, Linkage, w);

		std::vector<float> Tri = ToTriangle(D);
		UPGMA U;
		U.Init(Tri.data(), nullptr, N);
		if (Linkage == 3)
			U.SetBiasWeight(w);
		U.Run(Linkage);
		for (unsigned m = 0; m + 1 < N; ++m)
		{
			ASSERT_EQ(U.m_JoinLefts[m], Want[m].Left) << Iter << " join " << m;
			ASSERT_EQ(U.m_JoinRights[m], Want[m].Right) << Iter << " join " << m;
			ASSERT_TRUE(SameBits(U.m_Heights[m], Want[m].Height)) << Iter << " join " << m;
			ASSERT_TRUE(SameBits(U.m_LeftLengths[m], Want[m].LeftLength)) << Iter;
			ASSERT_TRUE(SameBits(U.m_RightLengths[m], Want[m].RightLength)) << Iter;
		}
	}
}

// Minimum linkage keeps every nearest distance exact, so its heights are half the
// edges of a minimum spanning tree.
TEST(UPGMA, MinimumLinkageHeightsAreSpanningTreeEdges)
{
	std::mt19937 Rng(99);
	for (unsigned Iter = 0; Iter < 50; ++Iter)
	{
		const unsigned N = 3 + Rng() % 50;
		std::vector<std::vector<float>> D(N, std::vector<float>(N, 0.0f));
		std::vector<std::pair<float, std::pair<unsigned, unsigned>>> Edges;
		for (unsigned a = 1; a < N; ++a)
			for (unsigned b = 0; b < a; ++b)
			{
				D[a][b] = D[b][a] = float(Rng() % 1000)/16.0f;
				Edges.push_back({ D[a][b], { a, b } });
			}
		// Kruskal's method: edges in ascending order, and an edge between two components relabels
		// every member of one; each accepted edge gives a height of half its length.
		std::sort(Edges.begin(), Edges.end());
		std::vector<unsigned> Comp(N);
		for (unsigned i = 0; i < N; ++i)
			Comp[i] = i;
		std::vector<float> Want;
		for (auto &e : Edges)
		{
			const unsigned ca = Comp[e.second.first], cb = Comp[e.second.second];
			if (ca == cb)
				continue;
			for (unsigned &c : Comp)
				if (c == cb)
					c = ca;
			Want.push_back(e.first*0.5f);
		}
		std::vector<float> Tri = ToTriangle(D);
		UPGMA U;
		U.Init(Tri.data(), nullptr, N);
		U.Run(LINKAGE_Min);
		// Both lists are sorted, so the order in which the joins happen does not matter.
		std::vector<float> Got(U.m_Heights, U.m_Heights + N - 1);
		std::sort(Got.begin(), Got.end());
		ASSERT_EQ(Got, Want) << Iter;
	}
}

TEST(UPGMA, UltrametricMatrixGivesItsTree)
{
	std::mt19937 Rng(2024);
	for (unsigned Iter = 0; Iter < 40; ++Iter)
	{
		const unsigned N = 3 + Rng() % 60;
		std::vector<std::vector<float>> D(N, std::vector<float>(N, 0.0f));
		std::vector<std::vector<unsigned>> Clusters;
		std::vector<float> Heights;
		// Builds a random ultrametric matrix: two clusters merge at a height above both of theirs,
		// and every pair across them gets distance 2h. Want keeps each merged leaf set with its
		// height.
		for (unsigned i = 0; i < N; ++i)
		{
			Clusters.push_back({ i });
			Heights.push_back(0.0f);
		}
		std::set<std::pair<std::vector<unsigned>, float>> Want;
		while (Clusters.size() > 1)
		{
			const size_t a = Rng() % Clusters.size();
			size_t b = Rng() % (Clusters.size() - 1);
			if (b >= a)
				++b;
			// Adding 1/8 to 8 puts the new height above both children's, which keeps the matrix
			// ultrametric.
			const float h = std::max(Heights[a], Heights[b]) + float(1 + Rng() % 64)/8.0f;
			for (unsigned x : Clusters[a])
				for (unsigned y : Clusters[b])
					D[x][y] = D[y][x] = 2.0f*h;
			std::vector<unsigned> Both = Clusters[a];
			Both.insert(Both.end(), Clusters[b].begin(), Clusters[b].end());
			std::sort(Both.begin(), Both.end());
			Want.insert({ Both, h });
			// Erasing at the higher index leaves the lower index valid for the merged cluster.
			const size_t Hi = std::max(a, b), Lo = std::min(a, b);
			Clusters.erase(Clusters.begin() + long(Hi));
			Heights.erase(Heights.begin() + long(Hi));
			Clusters[Lo] = Both;
			Heights[Lo] = h;
		}
		// Every linkage must give the same clusters and heights: on this matrix all distances
		// between two clusters are equal, so any mix of them is that same value.
		for (unsigned Linkage = 0; Linkage < 4; ++Linkage)
		{
			std::vector<float> Tri = ToTriangle(D);
			UPGMA U;
			U.Init(Tri.data(), nullptr, N);
			U.SetBiasWeight(0.5f);
			U.Run(Linkage);
			// Leaves[N + m] gathers join m's leaf set from its two children, sorted so the sets
			// compare.
			std::vector<std::vector<unsigned>> Leaves(2*N - 1);
			for (unsigned i = 0; i < N; ++i)
				Leaves[i] = { i };
			std::set<std::pair<std::vector<unsigned>, float>> Got;
			for (unsigned m = 0; m + 1 < N; ++m)
			{
				std::vector<unsigned> &L = Leaves[N + m];
				L = Leaves[U.m_JoinLefts[m]];
				L.insert(L.end(), Leaves[U.m_JoinRights[m]].begin(), Leaves[U.m_JoinRights[m]].end());
				std::sort(L.begin(), L.end());
				Got.insert({ L, U.m_Heights[m] });
			}
			ASSERT_EQ(Got, Want) << Iter << " linkage " << Linkage;

			// The tree distances must give back the matrix within a relative 1e-4.
			Mx<float> TD;
			U.GetTreeDistMx(TD);
			for (unsigned x = 0; x < N; ++x)
				for (unsigned y = 0; y < N; ++y)
					ASSERT_NEAR(TD.m_Data[x][y], D[x][y], 1e-4f*D[x][y]) << x << " " << y;
		}
	}
}

// Each tree distance is the two leaves' branch lengths summed up to their common
// ancestor, in the order of the walk up.
TEST(UPGMA, TreeDistancesArePathSums)
{
	std::mt19937 Rng(5);
	for (unsigned Iter = 0; Iter < 30; ++Iter)
	{
		const unsigned N = 3 + Rng() % 40;
		std::vector<float> Tri(uint64_t(N)*(N - 1)/2);
		for (float &d : Tri)
			d = float(Rng() % 10000)/97.0f;
		UPGMA U;
		U.Init(Tri.data(), nullptr, N);
		U.Run(Iter % 4);
		Mx<float> TD;
		U.GetTreeDistMx(TD);
		Tree T;
		T.FromUPGMA(U);
		T.Validate();
		std::vector<unsigned> PA, PB;
		for (unsigned a = 0; a < N; ++a)
		{
			ASSERT_EQ(TD.m_Data[a][a], 0.0f);
			T.GetPathToRoot(a, PA);
			for (unsigned b = a + 1; b < N; ++b)
			{
				T.GetPathToRoot(b, PB);
				// The first node of PA that is also on PB is taken as the common ancestor C.
				unsigned C = UINT_MAX;
				for (unsigned n : PA)
					if (std::find(PB.begin(), PB.end(), n) != PB.end())
					{
						C = n;
						break;
					}
				// Adds branch lengths from the leaf upward, stopping below C, in walk order, so
				// the float sum must round exactly as the tree distance does.
				auto SumUp = [&](unsigned Leaf)
				{
					float s = float(T.m_Lengths[Leaf]);
					for (unsigned n = T.GetParent(Leaf, true); n != C; n = T.GetParent(n, true))
						s += float(T.m_Lengths[n]);
					return s;
				};
				const float Want = SumUp(a) + SumUp(b);
				ASSERT_TRUE(SameBits(TD.m_Data[a][b], Want)) << Iter << " " << a << " " << b;
				ASSERT_TRUE(SameBits(TD.m_Data[b][a], Want));
			}
		}
	}
}

// d(a, b) = a for a > b: each leaf joins the cluster of all lower ones, so the tree
// is a caterpillar as deep as it has leaves.
TEST(UPGMA, DeepCaterpillarWritesAndReadsBack)
{
	const unsigned N = 3000;
	std::vector<float> Tri(uint64_t(N)*(N - 1)/2);
	// Leaf a joins at height a/2. Its distance to every lower leaf is a, and averaging equal
	// values keeps a exactly. So the tree distance from leaf N - 1 to leaf 0 is N - 1, and from 1
	// to 0 it is 1.
	for (unsigned a = 1; a < N; ++a)
		for (unsigned b = 0; b < a; ++b)
			Tri[UPGMA::TriIndex(a, b)] = float(a);
	std::vector<std::string> Names(N);
	std::vector<const char *> Labels(N);
	for (unsigned i = 0; i < N; ++i)
	{
		Names[i] = "n" + std::to_string(i);
		Labels[i] = Names[i].c_str();
	}
	UPGMA U;
	U.Init(Tri.data(), Labels.data(), N);
	U.Run(LINKAGE_Avg);
	U.LogTree();
	Mx<float> TD;
	U.GetTreeDistMx(TD);
	EXPECT_EQ(TD.m_Data[N - 1][0], float(N - 1));
	EXPECT_EQ(TD.m_Data[1][0], 1.0f);
	const std::string Path = ScratchPath("caterpillar.phy");
	U.ToFile(Path);
	Tree T;
	T.FromFile(Path);
	ASSERT_EQ(T.GetNodeCount(), 2*N - 1);
	std::vector<unsigned> Depths;
	T.GetDepths(Depths);
	// n0 lies below all N - 1 joins, and its branch is the first height, 0.5.
	EXPECT_EQ(Depths[T.GetNodeIndex("n0")], N - 1);
	EXPECT_EQ(T.m_Lengths[T.GetNodeIndex("n0")], 0.5);
}

TEST(UPGMA, ThreeLeavesLastJoinHasNoNeighbour)
{
	// In triangle order these are d(B,A)=1, d(C,A)=2, d(C,B)=3.
	float Dist[3] = { 1, 2, 3 };
	static const char *const Labels[3] = { "A", "B", "C" };
	UPGMA U;
	U.Init(Dist, Labels, 3);
	U.Run(LINKAGE_Avg);
	// After the last join only the root's slot is live and it has no neighbour: UINT_MAX and
	// FLT_MAX, which the log prints as '*'.
	EXPECT_EQ(U.m_NrNb[2], UINT_MAX);
	EXPECT_EQ(U.m_MinDist[2], FLT_MAX);
	vxtest::LogCapture Cap("upgma3.log");
	U.LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "UPGMA 3 leaves\n"
	  "           4\n"
	  "    4         \n"
	  "\n"
	  "    i   Node   NrNb   MinDist\n"
	  "-----  -----  -----  --------\n"
	  "    2      4      *         *\n"
	  "\n"
	  " Node      L      R   Height  LLength  RLength\n"
	  "-----  -----  -----  -------  -------  -------\n"
	  "    3      0      1     0.50     0.50     0.50\n"
	  "    4      2      3     1.25     1.25     0.75\n");
}

TEST(UPGMA, LogMeBeforeRunShowsUnsetJoins)
{
	// d(1,0)=1, d(2,0)=2, d(2,1)=0.5; before Run, the neighbour columns and both join rows print
	// as '*'.
	float Dist[3] = { 1, 2, 0.5f };
	UPGMA U;
	U.Init(Dist, nullptr, 3);
	vxtest::LogCapture Cap("upgma0.log");
	U.LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "UPGMA 3 leaves\n"
	  "           0      1      2\n"
	  "    0             1      2  \n"
	  "    1      1           0.5  \n"
	  "    2      2    0.5         \n"
	  "\n"
	  "    i   Node   NrNb   MinDist\n"
	  "-----  -----  -----  --------\n"
	  "    0      0      *         *\n"
	  "    1      1      *         *\n"
	  "    2      2      *         *\n"
	  "\n"
	  " Node      L      R   Height  LLength  RLength\n"
	  "-----  -----  -----  -------  -------  -------\n"
	  "    3      *      *        *        *        *\n"
	  "    4      *      *        *        *        *\n");
}

TEST(UPGMA, NullLabelsPrintAsQuestionMarks)
{
	float Dist[3] = { 1, 2, 3 };
	UPGMA U;
	U.Init(Dist, nullptr, 3);
	U.Run(LINKAGE_Avg);
	const std::string Path = ScratchPath("nolabels.phy");
	U.ToFile(Path);
	// Without labels every node, leaf or inner, is named '?'; leaf 2 hangs 1.25 below the root and
	// join 3 hangs 0.75 below it.
	EXPECT_EQ(vxtest::ReadFileText(Path), "(?:1.2500,\n(?:0.5000,\n?:0.5000)\n:0.7500)\n;\n");
	Tree T;
	T.FromUPGMA(U);
	EXPECT_EQ(T.m_Labels, std::vector<std::string>(5, "?"));
}

TEST(UPGMA, Refusals)
{
	float Dist[6] = { 1, 2, 3, 4, 5, 6 };
	static const char *const Labels[4] = { "A", "B", "C", "D" };
	// Each refusal runs as a death test and must exit with code 1 and the given message.
	EXPECT_EXIT({ UPGMA U; U.Init(Dist, Labels, 4); U.Run(4); }, ::testing::ExitedWithCode(1),
	  FatalMessage("UPGMA::Link(): Invalid LINKAGE_4"));
	// Two leaves are refused by an assertion.
	EXPECT_EXIT({ UPGMA U; U.Init(Dist, Labels, 2); U.Run(0); }, ::testing::ExitedWithCode(1),
	  vxtest::AssertFailure("upgma", "m_LeafCount > 2"));
	EXPECT_EXIT({ UPGMA U; U.SetBiasWeight(1.5f); }, ::testing::ExitedWithCode(1),
	  FatalMessage("UPGMA bias weight 1.5, must be in 0 to 1"));
	EXPECT_EXIT({ UPGMA U; U.SetBiasWeight(NAN); }, ::testing::ExitedWithCode(1),
	  FatalMessage("UPGMA bias weight nan, must be in 0 to 1"));

	// A cluster with no finite neighbour would join index UINT_MAX.
	const float Bad[] = { INFINITY, -INFINITY, FLT_MAX, FLT_MAX/2*1.0001f, -FLT_MAX };
	// Slot 4 of the triangle is TriIndex(3, 1), so the message names D (3) and B (1), with the
	// value printed by %g.
	for (float b : Bad)
	{
		float D2[6] = { 1, 2, 3, 4, b, 6 };
		char Num[32];
		snprintf(Num, sizeof(Num), "%g", b);
		EXPECT_EXIT({ UPGMA U; U.Init(D2, Labels, 4); U.Run(0); }, ::testing::ExitedWithCode(1),
		  FatalMessage(std::string("UPGMA: distance between D (3) and B (1) is ") + Num +
		  ", must be a finite number of magnitude at most FLT_MAX/2")) << b;
	}
	// For NaN only the start of the message is matched.
	float D3[6] = { 1, 2, 3, 4, NAN, 6 };
	EXPECT_EXIT({ UPGMA U; U.Init(D3, Labels, 4); U.Run(0); }, ::testing::ExitedWithCode(1),
	  vxtest::HasSubstr("UPGMA: distance between D (3) and B (1) is "));

	// The largest accepted distances join without overflow.
	float D4[6] = { FLT_MAX/2, FLT_MAX/2, -FLT_MAX/2, FLT_MAX/2, FLT_MAX/2, FLT_MAX/2 };
	UPGMA U;
	U.Init(D4, Labels, 4);
	U.Run(LINKAGE_Avg);
	// (d1 + d2)*0.5 of two FLT_MAX/2 values is FLT_MAX, still finite.
	for (unsigned m = 0; m < 3; ++m)
		EXPECT_TRUE(std::isfinite(U.m_Heights[m]));

	float D5[3] = { 1, 2, 3 };
	static const char *const BadLabels[3] = { "A", "x;tax=d:B,p:C", "C" };
	const std::string Path = ScratchPath("badlabels.phy");
	// The file is removed first, so the later check really shows that a refused label leaves no
	// file behind.
	unlink(Path.c_str());
	EXPECT_EXIT({ UPGMA V; V.Init(D5, BadLabels, 3); V.Run(0); V.ToFile(Path); },
	  ::testing::ExitedWithCode(1), FatalMessage("Cannot write " + Path +
	  ": leaf label 'x;tax=d:B,p:C' holds a blank, ',', ':', ';' or ')', or starts with '(', "
	  "and would not read back"));
	EXPECT_NE(access(Path.c_str(), F_OK), 0);
}

TEST(UPGMA, BiasWeightZeroIsMinimum)
{
	UPGMA U;
	// m_Linkage is set directly so that Link can be called without Run. The weight as constructed
	// gives the minimum, 1 gives the average and 0.5 their midpoint.
	U.m_Linkage = LINKAGE_Biased;
	EXPECT_EQ(U.Link(2.0f, 6.0f), 2.0f);
	U.SetBiasWeight(1.0f);
	EXPECT_EQ(U.Link(2.0f, 6.0f), 4.0f);
	U.SetBiasWeight(0.5f);
	EXPECT_EQ(U.Link(2.0f, 6.0f), 3.0f);
}

TEST(UPGMA, TriangleIndexIsSixtyFourBit)
{
	// TriIndex(a, b) = a(a - 1)/2 + b; for a = 65537 that is 2147516416, beyond 32 bits.
	EXPECT_EQ(UPGMA::TriIndex(65537, 0), 2147516416ull);
	EXPECT_EQ(UPGMA::TriIndex(100000, 99999), 100000ull*99999/2 + 99999);
}

TEST(UPGMA, ArraysFreedBySecondInitAndDestructor)
{
	float Dist[6] = { 1, 2, 3, 4, 5, 6 };
	// The ALLOC_upgma byte count shows that a second Init frees the first arrays and that the
	// destructor frees the rest.
	const AllocStats Before = GetAllocStats(ALLOC_upgma);
	{
		UPGMA U;
		U.Init(Dist, nullptr, 4);
		const AllocStats One = GetAllocStats(ALLOC_upgma);
		U.Init(Dist, nullptr, 4);
		U.Run(LINKAGE_Avg);
		EXPECT_EQ(GetAllocStats(ALLOC_upgma).Bytes, One.Bytes);
		EXPECT_GT(One.Bytes, Before.Bytes);
	}
	EXPECT_EQ(GetAllocStats(ALLOC_upgma).Bytes, Before.Bytes);

	// A large array (on huge pages where allowed) holds the whole triangle.
	const unsigned N = 2000;
	// N(N - 1)/2 floats of 4 bytes, counted under ALLOC_upgma until myfree.
	float *Big = UPGMA::AllocDistArray(N);
	EXPECT_EQ(GetAllocStats(ALLOC_upgma).Bytes - Before.Bytes, int64_t(N)*(N - 1)/2*4);
	for (unsigned a = 1; a < N; ++a)
		for (unsigned b = 0; b < a; ++b)
			Big[UPGMA::TriIndex(a, b)] = float(a + b);
	{
		UPGMA U;
		U.Init(Big, nullptr, N);
		U.Run(LINKAGE_Min);
		// d(a, b) = a + b is smallest for leaves 1 and 0, so the first join is at height 0.5.
		EXPECT_EQ(U.m_Heights[0], 0.5f);
	}
	myfree(Big);
	EXPECT_EQ(GetAllocStats(ALLOC_upgma).Bytes, Before.Bytes);
}

std::string ReadGolden(const std::string &Name)
{
	return vxtest::ReadFileText(std::string(TEST_DATA_DIR) + "/trees/" + Name);
}

TEST(UPGMA, SelfTestGoldenLogAndTree)
{
	// UPGMATest writes test.phy into the working directory, so it runs in a scratch directory. The
	// old directory is restored before any check can return early.
	const std::string Dir = ScratchPath("upgmatest");
	mkdir(Dir.c_str(), 0777);
	char Cwd[4096];
	ASSERT_NE(getcwd(Cwd, sizeof(Cwd)), nullptr);
	ASSERT_EQ(chdir(Dir.c_str()), 0);
	vxtest::LogCapture Cap("upgmatest.log");
	UPGMATest();
	std::string Log = Cap.Finish();
	ASSERT_EQ(chdir(Cwd), 0);
	EXPECT_EQ(Log, ReadGolden("upgmatest.log"));
	const std::string Phy = Dir + "/test.phy";
	EXPECT_EQ(vxtest::ReadFileText(Phy), ReadGolden("test.phy"));

	// The file reads back as the same tree.
	Tree T;
	T.FromFile(Phy);
	std::vector<unsigned> Leaves;
	// The leaves in the root's subtree order, with their labels and branch lengths, and the inner
	// branches above LeafC and LeafA must match the self-test's tree.
	T.GetSubtreeLeaves(T.GetRootNodeIndex(), Leaves);
	std::vector<std::string> Labels;
	std::vector<double> Lengths;
	for (unsigned n : Leaves)
	{
		Labels.push_back(T.m_Labels[n]);
		Lengths.push_back(T.m_Lengths[n]);
	}
	EXPECT_EQ(Labels, std::vector<std::string>({ "LeafD", "LeafC", "LeafA", "LeafB" }));
	EXPECT_EQ(Lengths, std::vector<double>({ 2.625, 1.25, 0.5, 0.5 }));
	EXPECT_EQ(T.m_Lengths[T.GetParent(T.GetNodeIndex("LeafC"), true)], 1.375);
	EXPECT_EQ(T.m_Lengths[T.GetParent(T.GetNodeIndex("LeafA"), true)], 0.75);
}

} // namespace
