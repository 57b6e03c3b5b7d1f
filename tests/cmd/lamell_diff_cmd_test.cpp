// --lamell against chained --cluster runs on random inputs: each level must assign
// every member to the same seed as --cluster at that level's identity, level 0 run on
// the input and level k on the seeds file --lamell wrote for level k - 1. The level
// file's nesting is checked from the file alone, and the whole chain without an
// outside aligner: --clumpfasta of sequences of one length (already aligned, so the
// clump files are their own alignments) merged back by --mergeclumps.

#include "cmd_table.h"
#include "seqgen.h"

#include <map>
#include <random>
#include <set>
#include <sstream>

namespace
{

using namespace cmdtest;

struct Rec
{
	std::string Label;
	std::string Seq;
};

// Families of mutated templates at many distances, so that the thresholds 99, 97
// and 90 split them differently.
class Gen : public cmdtest::SeqGen
{
public:
	using SeqGen::SeqGen;

	// Substitutions only when Subst, else also deletions and insertions.
	std::string Mutate(const std::string &t, double Rate, bool Subst)
	{
		std::string s;
		for (char c : t)
		{
			const double x = Frac();
			if (x < (Subst ? Rate : 0.6*Rate))
				s += Letter();
			else if (x < 0.8*Rate && !Subst)
				continue;
			else if (x < Rate && !Subst)
				s += std::string(1, c) + Letter();
			else
				s += c;
		}
		return s;
	}
};

std::vector<Rec> MakeInput(unsigned Seed, bool Nucleo, unsigned Count, bool OneLength)
{
	Gen g(Seed, Nucleo);
	const unsigned L = Nucleo ? 240 : 120;
	std::vector<std::string> Templates;
	for (unsigned i = 0; i < 6; ++i)
	{
		if (i > 0 && g.Rand(2) == 0)
			Templates.push_back(g.Mutate(Templates[g.Rand(i)], 0.02 + 0.1*g.Frac(), OneLength));
		else
			Templates.push_back(g.Random(OneLength ? L : L - 40 + g.Rand(81)));
	}
	static const double Rates[] = { 0, 0.005, 0.01, 0.02, 0.03, 0.05, 0.08, 0.12 };
	std::vector<Rec> Recs;
	for (unsigned i = 0; i < Count; ++i)
	{
		Rec r;
		r.Label = "m" + std::to_string(i);
		if (i%7 == 3)
			r.Label += " x|" + std::to_string(i);
		r.Seq = g.Mutate(Templates[g.Rand(6)], Rates[g.Rand(8)], OneLength);
		Recs.push_back(r);
	}
	std::stable_sort(Recs.begin(), Recs.end(),
	  [](const Rec &a, const Rec &b) { return a.Seq.size() > b.Seq.size(); });
	return Recs;
}

std::string ToFasta(const std::vector<Rec> &Recs)
{
	std::string s;
	for (const Rec &r : Recs)
		s += ">" + r.Label + "\n" + r.Seq + "\n";
	return s;
}

std::vector<Rec> ParseFasta(const std::string &Text)
{
	std::vector<Rec> Recs;
	std::istringstream is(Text);
	std::string Line;
	while (std::getline(is, Line))
	{
		if (!Line.empty() && Line[0] == '>')
			Recs.push_back(Rec{ Line.substr(1), "" });
		else if (!Recs.empty())
			Recs.back().Seq += Line;
	}
	return Recs;
}

std::vector<std::string> SplitTabs(const std::string &Line)
{
	std::vector<std::string> f;
	size_t Pos = 0;
	for (;;)
	{
		const size_t Tab = Line.find('\t', Pos);
		f.push_back(Line.substr(Pos, Tab == std::string::npos ? std::string::npos : Tab - Pos));
		if (Tab == std::string::npos)
			return f;
		Pos = Tab + 1;
	}
}

// One level of a level file: member id -> seed id, in file order.
struct Level
{
	std::vector<std::pair<unsigned, unsigned>> Members;
};

struct LevelFile
{
	std::vector<std::string> Labels;
	std::vector<Level> Levels;
};

LevelFile ReadLevels(const std::string &Path)
{
	LevelFile lf;
	std::istringstream is(ReadFile(Path));
	std::string Line;
	std::getline(is, Line);
	const unsigned LevelCount = unsigned(std::stoul(Line));
	std::getline(is, Line);
	const unsigned N = unsigned(std::stoul(Line));
	for (unsigned i = 0; i < N; ++i)
	{
		std::getline(is, Line);
		const std::vector<std::string> f = SplitTabs(Line);
		EXPECT_EQ(f[0], std::to_string(i));
		// The label is the rest of the line after the second TAB.
		const size_t Second = Line.find('\t', Line.find('\t') + 1);
		lf.Labels.push_back(Line.substr(Second + 1));
	}
	while (std::getline(is, Line))
	{
		const std::vector<std::string> f = SplitTabs(Line);
		if (f[0] == "LEVEL")
		{
			EXPECT_EQ(f[1], std::to_string(lf.Levels.size()));
			lf.Levels.push_back(Level());
			continue;
		}
		EXPECT_EQ(f.size(), 3u) << Line;
		EXPECT_FALSE(lf.Levels.empty());
		const unsigned Id = unsigned(std::stoul(f[1]));
		const unsigned Seed = f[2] == "*" ? Id : unsigned(std::stoul(f[2]));
		lf.Levels.back().Members.push_back({ Id, Seed });
	}
	EXPECT_EQ(lf.Levels.size(), LevelCount);
	return lf;
}

// Member label -> seed label from a --cluster record file.
std::map<std::string, std::string> ReadAssignments(const std::string &Path)
{
	std::map<std::string, std::string> Seeds;
	std::istringstream is(ReadFile(Path));
	std::string Line;
	while (std::getline(is, Line))
	{
		if (Line.empty() || Line[0] == '#')
			continue;
		const std::vector<std::string> f = SplitTabs(Line);
		if (f.size() != 10)
			continue;
		if (f[0] == "S")
			Seeds[f[8]] = f[8];
		else if (f[0] == "H")
			Seeds[f[8]] = f[9];
	}
	return Seeds;
}

class LamellDiff : public CmdTest {};

// Every level of --lamell equals --cluster run on the level above's seeds.
TEST_F(LamellDiff, LevelsEqualChainedClusterRuns)
{
	const char *const Ids[] = { "99", "97", "90" };
	for (bool Nucleo : { true, false })
	for (const char *MaxAccepts : { "1", "3" })
	{
		const std::string What = std::string(Nucleo ? "nucleo" : "amino") + " maxaccepts " + MaxAccepts;
		const std::vector<Rec> Input = MakeInput(Nucleo ? 11 : 12, Nucleo, 160, false);
		WriteFile(m_Dir + "/in.fa", ToFasta(Input));
		RunResult r = Run({ "--quiet", "--lamell", "in.fa", "--ids", "90,97,99", "--hireout",
		  "h.txt", "--seeds", "sd", "--maxaccepts", MaxAccepts });
		ASSERT_EQ(r.Status, 0) << What << "\n" << r.Err;
		const LevelFile lf = ReadLevels(m_Dir + "/h.txt");
		ASSERT_EQ(lf.Levels.size(), 3u) << What;
		ASSERT_EQ(lf.Labels.size(), Input.size()) << What;

		std::string In = "in.fa";
		unsigned Splits = 0;
		for (unsigned k = 0; k < 3; ++k)
		{
			const std::string Fract = std::string("0.") + Ids[k];
			r = Run({ "--quiet", "--cluster", In, "--id", Fract, "--px", "c.px",
			  "--maxaccepts", MaxAccepts });
			ASSERT_EQ(r.Status, 0) << What << " level " << k << "\n" << r.Err;
			const std::map<std::string, std::string> Want = ReadAssignments(m_Dir + "/c.px");
			std::map<std::string, std::string> Got;
			std::set<unsigned> Seeds;
			for (const auto &m : lf.Levels[k].Members)
			{
				Got[lf.Labels[m.first]] = lf.Labels[m.second];
				if (m.first == m.second)
					Seeds.insert(m.first);
			}
			EXPECT_EQ(Got, Want) << What << " level " << k;

			// The seeds file of this level holds the level's seeds in member order,
			// letters unchanged; the next level clusters exactly them.
			const std::string SeedsFile = std::string("sd.") + Ids[k];
			const std::vector<Rec> SeedRecs = ParseFasta(ReadFile(m_Dir + "/" + SeedsFile));
			EXPECT_EQ(SeedRecs.size(), Seeds.size()) << What << " level " << k;
			std::vector<unsigned> SeedOrder;
			for (const auto &m : lf.Levels[k].Members)
				if (m.first == m.second)
					SeedOrder.push_back(m.first);
			for (size_t i = 0; i < SeedRecs.size() && i < SeedOrder.size(); ++i)
			{
				EXPECT_EQ(SeedRecs[i].Label, Input[SeedOrder[i]].Label) << What;
				EXPECT_EQ(SeedRecs[i].Seq, Input[SeedOrder[i]].Seq) << What;
			}
			if (k + 1 < 3)
			{
				std::set<unsigned> Next;
				for (const auto &m : lf.Levels[k + 1].Members)
					Next.insert(m.first);
				EXPECT_EQ(Next, Seeds) << What << " members of level " << k + 1;
			}
			if (Seeds.size() < lf.Levels[k].Members.size())
				++Splits;
			In = SeedsFile;
		}
		// The input is made so that every level joins something: a test where no level
		// clusters would compare only seeds.
		EXPECT_EQ(Splits, 3u) << What;
	}
}

// Sequences of one length are their own alignment: the clump files go straight to
// --mergeclumps, which must give back every input once, label and letters unchanged.
TEST_F(LamellDiff, ClumpsMergeBackWithoutAligner)
{
	const std::vector<Rec> Input = MakeInput(21, true, 120, true);
	for (const Rec &r : Input)
		ASSERT_EQ(r.Seq.size(), Input[0].Seq.size());
	WriteFile(m_Dir + "/in.fa", ToFasta(Input));
	RunResult r = Run({ "--quiet", "--lamell", "in.fa", "--ids", "99,95,90", "--maxclump", "25",
	  "--clumpout", "c.txt", "--clumpfasta", "cf." });
	ASSERT_EQ(r.Status, 0) << r.Err;

	unsigned ClumpCount = 0;
	while (access((m_Dir + "/cf.clump." + std::to_string(ClumpCount)).c_str(), F_OK) == 0)
		++ClumpCount;
	ASSERT_GE(ClumpCount, 5u) << "120 sequences in clumps of at most 25";

	r = Run({ "--quiet", "--mergeclumps", "cf.", "--output", "merged.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	const std::vector<Rec> Merged = ParseFasta(ReadFile(m_Dir + "/merged.fa"));
	ASSERT_EQ(Merged.size(), Input.size());

	std::multiset<std::pair<std::string, std::string>> Want, Got;
	for (const Rec &x : Input)
		Want.insert({ x.Label, x.Seq });
	for (const Rec &x : Merged)
	{
		EXPECT_EQ(x.Seq.size(), Merged[0].Seq.size()) << "rows of one length";
		std::string Letters;
		for (char c : x.Seq)
			if (c != '-' && c != '.')
				Letters += char(toupper(c));
		Got.insert({ x.Label, Letters });
	}
	EXPECT_EQ(Got, Want);
}

} // namespace
