// The level tree and the clumper: worked examples as one table, then random valid
// level files against plain recounts and the clumping rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

#include "runtime/myutils.h"
#include "search/levels/clumper.h"
#include "search/levels/hire.h"
#include "search/levels/hiretree.h"
#include "test_helpers.h"

namespace
{

// A level per list of seed ids, the members being the seeds of the level below (all
// sequences at level 0), each member's seed given in member order.
void MakeLevels(HireLevels &HL, const std::vector<unsigned> &Lengths,
  const std::vector<std::vector<unsigned>> &SeedsPerLevel)
{
	const unsigned N = unsigned(Lengths.size());
	HL.m_SeqLengths = Lengths;
	for (unsigned i = 0; i < N; ++i)
		HL.m_Labels.push_back("s" + std::to_string(i));
	std::vector<unsigned> Members;
	for (unsigned i = 0; i < N; ++i)
		Members.push_back(i);
	for (const std::vector<unsigned> &Seeds : SeedsPerLevel)
	{
		HireLevel Level;
		Level.LevelIndex = HL.GetLevelCount();
		Level.FractId = 0.99 - 0.1*Level.LevelIndex;
		Level.MemberIds = Members;
		Level.SeedIds = Seeds;
		HL.m_Levels.push_back(Level);
		HireLevels::GetLevelSeeds(Level.MemberIds, Level.SeedIds, Members);
	}
}

// Level-0 clusters of the given sizes, one after another in id order, each seeded by
// its first id.
std::vector<unsigned> Blocks(const std::vector<unsigned> &Sizes)
{
	std::vector<unsigned> Seeds;
	for (unsigned Size : Sizes)
	{
		const unsigned First = unsigned(Seeds.size());
		Seeds.insert(Seeds.end(), Size, First);
	}
	return Seeds;
}

std::vector<unsigned> Sizes(const Clumper &C)
{
	std::vector<unsigned> v;
	for (const std::vector<unsigned> &Clump : C.m_Clumps)
		v.push_back(unsigned(Clump.size()));
	return v;
}

TEST(HireTree, ThreeSequencesOneLevel)
{
	HireLevels HL;
	MakeLevels(HL, { 5, 5, 5 }, { { 0, 0, 2 } });
	HireTree T;
	T.FromHire(HL);
	ASSERT_EQ(T.GetNodeCount(), 3u);
	// Nodes (0, 0), (0, 2), then the root (1, UINT_MAX - 1).
	EXPECT_EQ(T.GetNode(0).Level, 0u);
	EXPECT_EQ(T.GetNode(0).Id, 0u);
	EXPECT_EQ(T.GetNode(0).Children, std::vector<unsigned>({ 0, 1 }));
	EXPECT_EQ(T.GetNode(1).Id, 2u);
	EXPECT_EQ(T.GetNode(1).Children, std::vector<unsigned>({ 2 }));
	EXPECT_EQ(T.m_RootNodeIndex, 2u);
	EXPECT_EQ(T.GetNode(2).Level, 1u);
	EXPECT_EQ(T.GetNode(2).Id, UINT_MAX - 1);
	EXPECT_EQ(T.GetNode(2).Children, std::vector<unsigned>({ 0, 1 }));
	EXPECT_EQ(T.GetSubtreeSize(0), 2u);
	EXPECT_EQ(T.GetSubtreeSize(1), 1u);
	EXPECT_EQ(T.GetSubtreeSize(2), 3u);
	EXPECT_TRUE(T.m_KeyToNodeIndex.empty());
}

TEST(HireTree, TwoLevelsNestSeedNodes)
{
	// Level 0: seeds 0, 2, 3 (1 joined 0, 4 joined 3); level 1: 2 joined 3.
	HireLevels HL;
	MakeLevels(HL, { 5, 5, 5, 5, 5 }, { { 0, 0, 2, 3, 3 }, { 0, 3, 3 } });
	HireTree T;
	T.FromHire(HL);
	// Level-0 nodes 0:(0,0) 1:(0,2) 2:(0,3); level-1 nodes 3:(1,0) 4:(1,3); root 5.
	ASSERT_EQ(T.GetNodeCount(), 6u);
	EXPECT_EQ(T.GetNode(3).Children, std::vector<unsigned>({ 0 }));
	// The seed's own level-0 node is among its children, in member order.
	EXPECT_EQ(T.GetNode(4).Children, std::vector<unsigned>({ 1, 2 }));
	EXPECT_EQ(T.GetNode(5).Children, std::vector<unsigned>({ 3, 4 }));
	EXPECT_EQ(T.GetSubtreeSize(4), 3u);
	std::vector<unsigned> Leaves;
	T.GetLeaves(T.m_RootNodeIndex, Leaves);
	EXPECT_EQ(Leaves, std::vector<unsigned>({ 0, 1, 2, 3, 4 }));
	T.GetLeaves(4, Leaves);
	EXPECT_EQ(Leaves, std::vector<unsigned>({ 2, 3, 4 }));
}

struct ClumpCase
{
	const char *Name;
	std::vector<unsigned> Lengths;
	std::vector<std::vector<unsigned>> Seeds;
	unsigned MaxClump;
	std::vector<unsigned> ClumpSizes;
	// Empty: not checked.
	std::vector<unsigned> MasterIds;
};

std::vector<ClumpCase> MakeClumpCases()
{
	std::vector<ClumpCase> Cases;
	Cases.push_back({ "600_300_pack", std::vector<unsigned>(900, 10), { Blocks({ 600, 300 }) }, 1000,
	  { 900 }, { 0 } });
	Cases.push_back({ "600_500_split", std::vector<unsigned>(1100, 10), { Blocks({ 600, 500 }) }, 1000,
	  { 600, 500 }, { 0, 600 } });
	Cases.push_back({ "2500_cut", std::vector<unsigned>(2500, 10), { Blocks({ 2500 }) }, 1000,
	  { 834, 834, 832 }, { 0, 834, 1668 } });
	// Every sequence alone, in tree order: 0, 1 under seed 0, then 2.
	Cases.push_back({ "maxclump_1", { 3, 4, 5 }, { { 0, 0, 2 } }, 1, { 1, 1, 1 }, { 0, 1, 2 } });
	// 1 and 3 tie at the greatest length: the first in the clump wins; a strictly longer
	// later one replaces an earlier master.
	Cases.push_back({ "master_tie", { 4, 9, 2, 9 }, { { 0, 0, 0, 0 } }, 10, { 4 }, { 1 } });
	// Three small siblings: two fit, the third opens a clump; a cut piece always
	// starts a clump of its own, and the next sibling joins a part-filled one.
	Cases.push_back({ "greedy_siblings", std::vector<unsigned>(12, 1), { Blocks({ 2, 2, 2, 5, 1 }) }, 4,
	  { 4, 2, 3, 3 }, {} });
	Cases.push_back({ "upper_level_split", std::vector<unsigned>(6, 1), { { 0, 0, 2, 2, 4, 0 }, { 0, 0, 4 } }, 3,
	  { 3, 3 }, {} });
	return Cases;
}

class ClumperExamples : public ::testing::TestWithParam<ClumpCase> {};

TEST_P(ClumperExamples, Clumps)
{
	const ClumpCase &c = GetParam();
	HireLevels HL;
	MakeLevels(HL, c.Lengths, c.Seeds);
	HireTree T;
	T.FromHire(HL);
	Clumper C;
	C.Run(T, c.MaxClump);
	EXPECT_EQ(Sizes(C), c.ClumpSizes);
	if (!c.MasterIds.empty())
	{
		EXPECT_EQ(C.m_MasterIds, c.MasterIds);
	}
}

INSTANTIATE_TEST_SUITE_P(Clumper, ClumperExamples, ::testing::ValuesIn(MakeClumpCases()),
  [](const ::testing::TestParamInfo<ClumpCase> &Info) { return std::string(Info.param.Name); });

TEST(Clumper, CutPiecesKeepMemberOrder)
{
	HireLevels HL;
	MakeLevels(HL, std::vector<unsigned>(2500, 10), { Blocks({ 2500 }) });
	HireTree T;
	T.FromHire(HL);
	Clumper C;
	C.Run(T, 1000);
	ASSERT_EQ(C.GetClumpCount(), 3u);
	EXPECT_EQ(C.m_Clumps[1].front(), 834u);
	EXPECT_EQ(C.m_Clumps[2].front(), 1668u);
	EXPECT_EQ(C.m_Clumps[2].back(), 2499u);
}

// Random nested levels: each member becomes a seed or joins an earlier seed of its
// level, seeds first-come in a shuffled member order.
void RandomLevels(std::mt19937 &Rng, HireLevels &HL)
{
	const unsigned N = 1 + Rng() % 60;
	const unsigned LevelCount = 1 + Rng() % 4;
	for (unsigned i = 0; i < N; ++i)
	{
		HL.m_Labels.push_back("s " + std::to_string(i) + (i % 3 == 0 ? " |x" : ""));
		HL.m_SeqLengths.push_back(Rng() % 8);
	}
	std::vector<unsigned> Members(N);
	for (unsigned i = 0; i < N; ++i)
		Members[i] = i;
	for (unsigned k = 0; k < LevelCount; ++k)
	{
		if (k > 0)
			std::shuffle(Members.begin(), Members.end(), Rng);
		HireLevel Level;
		Level.LevelIndex = k;
		Level.FractId = 0.99 - 0.1*k;
		Level.MemberIds = Members;
		std::vector<unsigned> Seeds;
		for (unsigned Id : Members)
		{
			if (Seeds.empty() || Rng() % 3 == 0)
			{
				Seeds.push_back(Id);
				Level.SeedIds.push_back(Id);
			}
			else
				Level.SeedIds.push_back(Seeds[Rng() % Seeds.size()]);
		}
		HL.m_Levels.push_back(Level);
		Members = Seeds;
	}
}

TEST(Clumper, RandomLevelFilesAgainstRecount)
{
	std::mt19937 Rng(12345);
	for (unsigned Iter = 0; Iter < 300; ++Iter)
	{
		SCOPED_TRACE(Iter);
		HireLevels Made;
		RandomLevels(Rng, Made);
		// Through the file, so the reader's checks pass every valid file.
		const std::string Path = vxtest::ScratchPath("random.levels");
		Made.WriteLevelFile(Path);
		HireLevels HL;
		HL.ReadLevelFile(Path);
		const unsigned N = unsigned(HL.m_Labels.size());
		const unsigned LevelCount = HL.GetLevelCount();
		HireTree T;
		T.FromHire(HL);

		// Plain recount: Anc[k][i] is sequence i's seed chain at level k.
		std::vector<std::vector<unsigned>> Anc(LevelCount, std::vector<unsigned>(N));
		for (unsigned k = 0; k < LevelCount; ++k)
		{
			std::map<unsigned, unsigned> SeedOf;
			const HireLevel &L = HL.GetLevel(k);
			for (size_t j = 0; j < L.MemberIds.size(); ++j)
				SeedOf[L.MemberIds[j]] = L.SeedIds[j];
			for (unsigned i = 0; i < N; ++i)
				Anc[k][i] = SeedOf.at(k == 0 ? i : Anc[k-1][i]);
		}
		for (unsigned n = 0; n < T.GetNodeCount(); ++n)
		{
			const HireNode &Node = T.GetNode(n);
			std::vector<unsigned> Want;
			for (unsigned i = 0; i < N; ++i)
				if (n == T.m_RootNodeIndex || Anc[Node.Level][i] == Node.Id)
					Want.push_back(i);
			std::vector<unsigned> Leaves;
			T.GetLeaves(n, Leaves);
			EXPECT_EQ(T.GetSubtreeSize(n), unsigned(Want.size())) << n;
			std::sort(Leaves.begin(), Leaves.end());
			EXPECT_EQ(Leaves, Want) << n;
		}

		const unsigned M = 1 + Rng() % 12;
		Clumper C;
		C.Run(T, M);
		std::vector<unsigned> ClumpOf(N, UINT_MAX);
		for (unsigned c = 0; c < C.GetClumpCount(); ++c)
		{
			const std::vector<unsigned> &Clump = C.m_Clumps[c];
			EXPECT_FALSE(Clump.empty());
			EXPECT_LE(Clump.size(), M);
			unsigned Master = Clump[0];
			for (unsigned Id : Clump)
			{
				EXPECT_EQ(ClumpOf[Id], UINT_MAX) << "id " << Id << " twice";
				ClumpOf[Id] = c;
				if (HL.m_SeqLengths[Id] > HL.m_SeqLengths[Master])
					Master = Id;
			}
			EXPECT_EQ(C.m_MasterIds[c], Master);
			EXPECT_EQ(C.m_MasterLengths[c], HL.m_SeqLengths[Master]);
		}
		for (unsigned i = 0; i < N; ++i)
			EXPECT_NE(ClumpOf[i], UINT_MAX) << "id " << i << " in no clump";
		// A subtree that fits is never split.
		for (unsigned n = 0; n < T.GetNodeCount(); ++n)
		{
			if (T.GetSubtreeSize(n) > M)
				continue;
			std::vector<unsigned> Leaves;
			T.GetLeaves(n, Leaves);
			for (unsigned Id : Leaves)
				EXPECT_EQ(ClumpOf[Id], ClumpOf[Leaves[0]]) << "node " << n;
		}
	}
}

TEST(Clumper, WritersOnFullDeviceFail)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	HireLevels HL;
	MakeLevels(HL, { 3, 4, 5 }, { { 0, 0, 2 } });
	HireTree T;
	T.FromHire(HL);
	Clumper C;
	C.Run(T, 2);
	EXPECT_EXIT(C.WriteClumpOut("/dev/full"), ::testing::ExitedWithCode(1),
	  vxtest::HasSubstr("---Fatal error---\nfclose("));
}

TEST(Clumper, LogTables)
{
	HireLevels HL;
	MakeLevels(HL, { 3, 4, 5 }, { { 0, 0, 2 } });
	HireTree T;
	T.FromHire(HL);
	Clumper C;
	C.Run(T, 2);
	vxtest::LogCapture Cap("clumper.log");
	C.LogClumps();
	T.LogMe();
	const std::string Text = Cap.Finish();
	EXPECT_NE(Text.find("\n2 clumps:\n  Clump     Size\n-------  -------\n"
	  "      0        2\n      1        1\n=======  =======\n               3\n"), std::string::npos) << Text;
	EXPECT_NE(Text.find("      2        1         2        3     ROOT  <ROOT>\n"), std::string::npos) << Text;
	EXPECT_NE(Text.find("      1        0         1        1        2  s2\n"), std::string::npos) << Text;
}

} // namespace
