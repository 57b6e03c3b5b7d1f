// Property tests of the built vexor on clustered inputs it has never seen: random
// templates, members with substitutions and indels at many rates, written into a
// fresh directory. The outputs are checked against facts that hold for any input:
// every H record's identity, recomputed from its path and the letters, meets --id;
// every query lands in exactly one S or H record; cluster sizes add up; two runs give
// the same bytes; the progress line agrees with the cluster-record file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "align/identity/identity.h"
#include "align/path.h"
#include "run_command.h"
#include "seqgen.h"

namespace
{

using cmdtest::ReadFile;
using cmdtest::RunResult;
using cmdtest::WriteFile;

// Runs vexor with Args (the binary is prepended) in Dir.
RunResult RunVexor(const std::vector<std::string> &Args, const std::string &Dir)
{
	std::vector<std::string> Words = { VEXOR_BIN };
	Words.insert(Words.end(), Args.begin(), Args.end());
	return cmdtest::RunCommand(Words, Dir);
}

struct Rec
{
	std::string Label;
	std::string Seq;
	unsigned Size = 1;
};

std::string ToFasta(const std::vector<Rec> &Recs)
{
	std::string s;
	for (const Rec &r : Recs)
	{
		s += ">" + r.Label + "\n";
		// Wrapped lines, so the reader's joining of lines is part of what is tested.
		for (size_t i = 0; i < r.Seq.size(); i += 70)
			s += r.Seq.substr(i, 70) + "\n";
	}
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

std::string RevComp(const std::string &s)
{
	std::string r(s.rbegin(), s.rend());
	for (char &c : r)
		c = (c == 'A') ? 'T' : (c == 'T') ? 'A' : (c == 'C') ? 'G' : (c == 'G') ? 'C' : c;
	return r;
}

// The shared generator with this test's mutation of a template.
class Gen : public cmdtest::SeqGen
{
public:
	using SeqGen::SeqGen;

	// Each position is substituted, deleted or followed by an insertion with
	// probabilities 0.6, 0.2 and 0.2 of Rate.
	std::string Mutate(const std::string &t, double Rate)
	{
		std::string s;
		for (char c : t)
		{
			const double x = Frac();
			if (x < 0.6*Rate)
				s += Letter();
			else if (x < 0.8*Rate)
				continue;
			else if (x < Rate)
				s += std::string(1, c) + Letter();
			else
				s += c;
		}
		return s;
	}
};

struct InputSpec
{
	unsigned Seed = 1;
	bool Nucleo = true;
	unsigned Templates = 8;
	unsigned Members = 120;
	unsigned MinLen = 120;
	unsigned MaxLen = 320;
	bool RevComp = false;	// half the members reverse-complemented
	bool Sizes = false;		// ";size=N;" labels
	bool Shuffled = false;	// random order instead of decreasing length
};

// Templates are random or close relatives of earlier ones (so thresholds split
// families differently); members are mutated templates, trimmed at the ends, exact
// copies of earlier members (ties in candidate order) or unrelated sequences.
std::vector<Rec> MakeInput(const InputSpec &Spec)
{
	Gen g(Spec.Seed, Spec.Nucleo);
	std::vector<std::string> Templates;
	for (unsigned i = 0; i < Spec.Templates; ++i)
	{
		if (i > 0 && g.Rand(2) == 0)
			Templates.push_back(g.Mutate(Templates[g.Rand(i)], 0.03 + 0.12*g.Frac()));
		else
			Templates.push_back(g.Random(Spec.MinLen + g.Rand(Spec.MaxLen - Spec.MinLen + 1)));
	}

	static const double Rates[] = { 0, 0.003, 0.01, 0.02, 0.04, 0.07, 0.12, 0.2 };
	std::vector<Rec> Recs;
	for (unsigned i = 0; i < Spec.Members; ++i)
	{
		Rec r;
		const unsigned Kind = g.Rand(20);
		if (Kind == 0)
			r.Seq = g.Random(Spec.MinLen + g.Rand(Spec.MaxLen - Spec.MinLen + 1));
		else if (Kind <= 2 && !Recs.empty())
			r.Seq = Recs[g.Rand(unsigned(Recs.size()))].Seq;
		else
		{
			r.Seq = g.Mutate(Templates[g.Rand(Spec.Templates)], Rates[g.Rand(8)]);
			if (g.Rand(4) == 0)
			{
				const unsigned Left = g.Rand(6), Right = g.Rand(6);
				r.Seq = r.Seq.substr(Left, r.Seq.size() - Left - Right);
			}
			if (Spec.RevComp && g.Rand(2) == 0)
				r.Seq = RevComp(r.Seq);
		}
		r.Size = Spec.Sizes ? 1 + g.Rand(50) : 1;
		r.Label = "m" + std::to_string(i);
		if (Spec.Sizes)
			r.Label += ";size=" + std::to_string(r.Size) + ";";
		Recs.push_back(r);
	}
	if (Spec.Shuffled)
	{
		for (size_t i = Recs.size(); i > 1; --i)
			std::swap(Recs[i - 1], Recs[g.Rand(unsigned(i))]);
	}
	else
		std::stable_sort(Recs.begin(), Recs.end(),
		  [](const Rec &a, const Rec &b) { return a.Seq.size() > b.Seq.size(); });
	return Recs;
}

typedef std::vector<std::string> Fields;

std::vector<Fields> ReadPx(const std::string &Path)
{
	std::vector<Fields> Recs;
	std::istringstream is(ReadFile(Path));
	std::string Line;
	while (std::getline(is, Line))
	{
		if (Line.empty() || Line[0] == '#')
			continue;
		Fields f;
		size_t Pos = 0;
		for (;;)
		{
			const size_t Tab = Line.find('\t', Pos);
			f.push_back(Line.substr(Pos, Tab == std::string::npos ? std::string::npos : Tab - Pos));
			if (Tab == std::string::npos)
				break;
			Pos = Tab + 1;
		}
		Recs.push_back(f);
	}
	return Recs;
}

unsigned ToUnsigned(const std::string &s)
{
	EXPECT_TRUE(!s.empty() && s.find_first_not_of("0123456789") == std::string::npos)
	  << "not a number: '" << s << "'";
	return unsigned(strtoul(s.c_str(), nullptr, 10));
}

std::string Fmt1(double x)
{
	char Buf[64];
	snprintf(Buf, sizeof(Buf), "%.1f", x);
	return Buf;
}

// A printed one-decimal percentage against the exact figure: only the rounding of the
// print (and the single precision the program may hold identities in) may separate them.
void ExpectPrintedPct(const std::string &Printed, double ExactPct, const std::string &What)
{
	EXPECT_LE(std::fabs(atof(Printed.c_str()) - ExactPct), 0.05 + 1e-4)
	  << What << ": printed " << Printed << ", recomputed " << ExactPct;
}

// Runs of M, D and I, each letter after an optional count.
bool IsCompressedPath(const std::string &s)
{
	if (s.empty() || !strchr("MDI", s.back()))
		return false;
	return s.find_first_not_of("0123456789MDI") == std::string::npos;
}

// Identity of an H record from its own path and the letters of query and seed, the
// seed reverse-complemented on the minus strand; the record's identity field is not
// read here.
double RecomputeFractId(const Fields &f, const std::string &Query, const std::string &Seed,
  bool Nucleo, bool Rev)
{
	const std::string Line = f[0] + " " + f[8] + " -> " + f[9] + " " + f[7];
	if (!Nucleo)
	{
		EXPECT_EQ(f[4], ".") << Line;
	}
	else if (Rev)
	{
		EXPECT_TRUE(f[4] == "+" || f[4] == "-") << Line;
	}
	else
	{
		EXPECT_EQ(f[4], "+") << Line;
	}
	const std::string &SeedOnStrand = (f[4] == "-") ? RevComp(Seed) : Seed;
	if (!IsCompressedPath(f[7]))
	{
		ADD_FAILURE() << "H record without a path: " << Line;
		return -1;
	}
	std::string Path;
	DecompressPath(f[7].c_str(), Path);
	unsigned M = 0, D = 0, I = 0;
	GetPathCounts(Path.c_str(), M, D, I);
	const unsigned QStart = ToUnsigned(f[5]);
	const unsigned SStart = ToUnsigned(f[6]);
	// Clustering aligns globally, so the path spans both sequences whole and the
	// identity is that of the full-length pair.
	if (QStart != 0 || SStart != 0 || M + D != Query.size() || M + I != Seed.size())
	{
		ADD_FAILURE() << "H record's alignment does not span both sequences: " << Line
		  << " starts " << f[5] << "," << f[6] << " query length " << Query.size()
		  << " seed length " << Seed.size();
		return -1;
	}
	// The test process runs with the default --iddef, as the runs do.
	return GetFractIdRowsDef((const unsigned char *) Query.data() + QStart,
	  (const unsigned char *) SeedOnStrand.data() + SStart, Path.c_str(), Nucleo);
}

struct ClusterSummary
{
	unsigned Clusters = 0;
	unsigned Hits = 0;
	unsigned MinusHits = 0;
	double SumFractIds = 0;
};

// Checks one --cluster run with --maxaccepts 1 (no library) on Input: the identity,
// label, numbering and size properties of the cluster-record file and the seeds file.
ClusterSummary CheckClusterRun(const std::vector<Rec> &Input, bool Nucleo, double Id,
  bool Rev, bool Sizes, const std::string &Dir)
{
	ClusterSummary Sum;
	std::map<std::string, const Rec *> ByLabel;
	for (const Rec &r : Input)
		ByLabel[r.Label] = &r;
	std::map<std::string, unsigned> Seen;
	std::vector<std::string> SeedLabels;
	std::vector<uint64_t> ExpectedSizes;
	std::vector<double> ClusterFractIds;
	std::vector<unsigned> ClusterMembers;
	unsigned CCount = 0;
	uint64_t CSizeTotal = 0;

	for (const Fields &f : ReadPx(Dir + "/out.px"))
	{
		if (f.size() != 10)
		{
			ADD_FAILURE() << "record with " << f.size() << " fields";
			continue;
		}
		const std::string &Type = f[0];
		const unsigned Nr = ToUnsigned(f[1]);
		if (Type == "S" || Type == "H")
		{
			auto It = ByLabel.find(f[8]);
			if (It == ByLabel.end())
			{
				ADD_FAILURE() << "unknown query label " << f[8];
				continue;
			}
			const Rec &Q = *It->second;
			++Seen[Q.Label];
			EXPECT_EQ(ToUnsigned(f[2]), Q.Seq.size()) << "length of " << Q.Label;
			if (Type == "S")
			{
				// Without a library the first query is cluster 0 and each new seed
				// takes the next number.
				EXPECT_EQ(Nr, SeedLabels.size()) << "S record of " << Q.Label;
				SeedLabels.push_back(Q.Label);
				ExpectedSizes.push_back(Q.Size);
				ClusterFractIds.push_back(0);
				ClusterMembers.push_back(0);
				continue;
			}
			if (Nr >= SeedLabels.size())
			{
				ADD_FAILURE() << "H record of " << Q.Label << " names cluster " << Nr
				  << " before its S record";
				continue;
			}
			EXPECT_EQ(f[9], SeedLabels[Nr]) << "seed label of " << Q.Label;
			const double FractId = RecomputeFractId(f, Q.Seq, ByLabel[SeedLabels[Nr]]->Seq,
			  Nucleo, Rev);
			EXPECT_GE(FractId, Id) << "H " << Q.Label << " -> " << f[9] << " path " << f[7];
			ExpectPrintedPct(f[3], 100.0*FractId, "identity of H " + Q.Label);
			ExpectedSizes[Nr] += Q.Size;
			ClusterFractIds[Nr] += FractId;
			++ClusterMembers[Nr];
			++Sum.Hits;
			Sum.MinusHits += (f[4] == "-");
			Sum.SumFractIds += FractId;
		}
		else if (Type == "C")
		{
			EXPECT_EQ(Nr, CCount) << "C records in cluster order";
			if (Nr >= SeedLabels.size())
			{
				ADD_FAILURE() << "C record of cluster " << Nr << " without an S record";
				continue;
			}
			++CCount;
			EXPECT_EQ(f[8], SeedLabels[Nr]) << "C label of cluster " << Nr;
			const unsigned Size = ToUnsigned(f[2]);
			CSizeTotal += Size;
			EXPECT_EQ(Size, ExpectedSizes[Nr]) << "size of cluster " << Nr;
			if (Size < 2)
			{
				EXPECT_EQ(f[3], "*") << "identity of cluster " << Nr;
			}
			else if (ClusterMembers[Nr] == 0)
			{
				EXPECT_EQ(f[3], "0.0") << "identity of cluster " << Nr;
			}
			else
				ExpectPrintedPct(f[3], 100.0*ClusterFractIds[Nr]/ClusterMembers[Nr],
				  "average identity of cluster " + std::to_string(Nr));
		}
		else
			ADD_FAILURE() << "unexpected record type " << Type;
	}

	for (const Rec &r : Input)
		EXPECT_EQ(Seen[r.Label], 1u) << "S and H records of " << r.Label;
	EXPECT_EQ(CCount, SeedLabels.size()) << "C records";
	uint64_t InputTotal = 0;
	for (const Rec &r : Input)
		InputTotal += r.Size;
	EXPECT_EQ(CSizeTotal, InputTotal) << "sizes of the C records";

	// The seeds file lists the seeds in cluster order, with their letters as read and,
	// with --sizeout, ";size=" of the cluster.
	const std::vector<Rec> Seeds = ParseFasta(ReadFile(Dir + "/seeds.fa"));
	EXPECT_EQ(Seeds.size(), SeedLabels.size()) << "records in seeds.fa";
	for (size_t i = 0; i < Seeds.size() && i < SeedLabels.size(); ++i)
	{
		const Rec &Seed = *ByLabel[SeedLabels[i]];
		EXPECT_EQ(Seeds[i].Seq, Seed.Seq) << "letters of seed " << i;
		if (!Sizes)
		{
			EXPECT_EQ(Seeds[i].Label, Seed.Label);
			continue;
		}
		const std::string Base = Seed.Label.substr(0, Seed.Label.find(";size="));
		EXPECT_EQ(Seeds[i].Label, Base + ";size=" + std::to_string(ExpectedSizes[i]));
	}
	Sum.Clusters = unsigned(SeedLabels.size());
	return Sum;
}

class TempDirTest : public ::testing::Test
{
protected:
	std::string m_Dir;

	void SetUp() override
	{
		char Template[] = "/tmp/vexor_prop_XXXXXX";
		char *d = mkdtemp(Template);
		ASSERT_NE(d, nullptr);
		m_Dir = d;
	}

	// A failing run's inputs and outputs stay for reproduction.
	void TearDown() override
	{
		if (HasFailure())
		{
			fprintf(stderr, "inputs and outputs kept in %s\n", m_Dir.c_str());
			return;
		}
		const std::string Cmd = "rm -rf '" + m_Dir + "'";
		if (system(Cmd.c_str()) != 0)
			fprintf(stderr, "cannot remove %s\n", m_Dir.c_str());
	}

	std::string SubDir(const std::string &Name)
	{
		const std::string d = m_Dir + "/" + Name;
		EXPECT_EQ(mkdir(d.c_str(), 0700), 0) << d;
		return d;
	}
};

struct Round
{
	const char *Name;
	InputSpec Spec;
	std::vector<const char *> Ids;
};

InputSpec Nt(unsigned Seed)
{
	InputSpec s;
	s.Seed = Seed;
	return s;
}

InputSpec With(InputSpec s, bool InputSpec::*Flag)
{
	s.*Flag = true;
	return s;
}

InputSpec Aa(unsigned Seed)
{
	InputSpec s;
	s.Seed = Seed;
	s.Nucleo = false;
	s.Templates = 6;
	s.Members = 80;
	s.MinLen = 60;
	s.MaxLen = 200;
	return s;
}

const Round g_Rounds[] =
{
	{ "nt_a", Nt(11), { "0.97", "0.9", "0.8" } },
	{ "nt_b", Nt(12), { "0.97", "0.9", "0.8" } },
	{ "nt_rev", With(Nt(23), &InputSpec::RevComp), { "0.97", "0.85" } },
	{ "nt_sizes", With(Nt(37), &InputSpec::Sizes), { "0.9" } },
	{ "nt_usersort", With(Nt(41), &InputSpec::Shuffled), { "0.9", "0.8" } },
	{ "aa", Aa(53), { "0.9", "0.75" } },
};

class ClusterPropertyTest : public TempDirTest, public ::testing::WithParamInterface<Round> {};

void PrintTo(const Round &r, std::ostream *os)
{
	*os << r.Name;
}

TEST_P(ClusterPropertyTest, RecordsMeetThresholdAndCoverInput)
{
	const Round &R = GetParam();
	const std::vector<Rec> Input = MakeInput(R.Spec);
	for (const char *Id : R.Ids)
	{
		SCOPED_TRACE(std::string(R.Name) + " --id " + Id);
		const std::string Dir = SubDir(std::string("id") + Id);
		WriteFile(Dir + "/in.fa", ToFasta(Input));
		std::vector<std::string> Args = { "--cluster", "in.fa", "--id", Id, "--px", "out.px",
		  "--seedsout", "seeds.fa", "--maxaccepts", "1", "--quiet" };
		if (R.Spec.RevComp)
			Args.push_back("--rev");
		if (R.Spec.Sizes)
			Args.insert(Args.end(), { "--sizein", "--sizeout" });
		if (R.Spec.Shuffled)
			Args.push_back("--usersort");
		const RunResult r = RunVexor(Args, Dir);
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(r.Err.find("clusters, avg size"), std::string::npos) << "--quiet: " << r.Err;

		const ClusterSummary Sum = CheckClusterRun(Input, R.Spec.Nucleo, atof(Id),
		  R.Spec.RevComp, R.Spec.Sizes, Dir);
		// The properties are only tested where the run made both seeds and members.
		EXPECT_GT(Sum.Hits, 10u);
		EXPECT_GT(Sum.Clusters, 2u);
		if (R.Spec.RevComp)
		{
			EXPECT_GT(Sum.MinusHits, 5u);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Rounds, ClusterPropertyTest, ::testing::ValuesIn(g_Rounds),
  [](const ::testing::TestParamInfo<Round> &i) { return std::string(i.param.Name); });

class ClusterRunTest : public TempDirTest {};

// The last progress line (stderr is a file here) carries the final figures.
TEST_F(ClusterRunTest, ProgressLineMatchesRecords)
{
	const std::vector<Rec> Input = MakeInput(Nt(71));
	WriteFile(m_Dir + "/in.fa", ToFasta(Input));
	const RunResult r = RunVexor({ "--cluster", "in.fa", "--id", "0.9", "--px", "out.px",
	  "--seedsout", "seeds.fa", "--maxaccepts", "1" }, m_Dir);
	ASSERT_EQ(r.Status, 0) << r.Err;
	const ClusterSummary Sum = CheckClusterRun(Input, true, 0.9, false, false, m_Dir);
	ASSERT_GT(Sum.Hits, 0u);

	const std::string Tail = " clusters, avg size ";
	const size_t Pos = r.Err.rfind(Tail);
	ASSERT_NE(Pos, std::string::npos) << "no progress line in stderr:\n" << r.Err;
	size_t Start = Pos;
	while (Start > 0 && isdigit((unsigned char) r.Err[Start - 1]))
		--Start;
	char Size[32] = "", Pct[32] = "";
	ASSERT_EQ(sscanf(r.Err.c_str() + Pos + Tail.size(), "%31[0-9.], avg id. %31[0-9.]%%",
	  Size, Pct), 2) << r.Err.substr(Start);
	EXPECT_EQ(ToUnsigned(r.Err.substr(Start, Pos - Start)), Sum.Clusters);
	EXPECT_EQ(std::string(Size), Fmt1(double(Input.size())/Sum.Clusters));
	ExpectPrintedPct(Pct, 100.0*Sum.SumFractIds/Sum.Hits, "average identity");
}

// First line where two outputs differ, for a readable failure.
std::string FirstDifference(const std::string &a, const std::string &b)
{
	std::istringstream sa(a), sb(b);
	std::string la, lb;
	for (unsigned n = 1;; ++n)
	{
		const bool ga = bool(std::getline(sa, la));
		const bool gb = bool(std::getline(sb, lb));
		if (!ga && !gb)
			return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
		if (!ga || !gb || la != lb)
			return "line " + std::to_string(n) + ":\n  " + (ga ? la : "<end>") + "\n  " +
			  (gb ? lb : "<end>");
	}
}

// Every generated label starts with "m"; none of the header lines has one at the
// start of a field.
bool NamesAnInput(const std::string &Text)
{
	return Text.rfind("m", 0) == 0 || Text.find("\nm") != std::string::npos ||
	  Text.find("\tm") != std::string::npos || Text.find(">m") != std::string::npos;
}

struct TwinRun
{
	const char *Name;
	std::vector<std::string> Args;
	std::vector<std::string> Outputs;
};

// Two runs in two directories with the same relative arguments (so the command line
// in the .px header is the same) must write the same bytes. The input has exact
// duplicates and close relatives, so many candidates tie.
TEST_F(ClusterRunTest, TwoRunsGiveIdenticalOutputs)
{
	InputSpec Spec = Nt(89);
	Spec.RevComp = true;
	const std::vector<Rec> Input = MakeInput(Spec);
	std::vector<Rec> DB;
	for (size_t i = 0; i < Input.size(); i += 5)
		DB.push_back(Input[i]);

	const std::string Fields = "query+target+id+id0+pairs+gaps+qlo+qhi+tlo+thi+ql+tl+evalue+bits+strand+caln";
	const TwinRun Runs[] =
	{
		{ "cluster", { "--cluster", "in.fa", "--id", "0.85", "--rev", "--maxaccepts", "3",
		  "--maxrejects", "8", "--px", "out.px", "--seedsout", "seeds.fa", "--blast6out",
		  "hits.b6", "--userout", "hits.tsv", "--userfields", Fields, "--sizeout", "--quiet" },
		  { "out.px", "seeds.fa", "hits.b6", "hits.tsv" } },
		{ "query", { "--query", "in.fa", "--db", "db.fa", "--id", "0.8", "--rev",
		  "--maxaccepts", "4", "--maxrejects", "16", "--px", "out.px", "--blast6out", "hits.b6",
		  "--userout", "hits.tsv", "--userfields", Fields, "--quiet" },
		  { "out.px", "hits.b6", "hits.tsv" } },
	};
	for (const TwinRun &t : Runs)
	{
		SCOPED_TRACE(t.Name);
		std::string Dirs[2];
		for (int k = 0; k < 2; ++k)
		{
			Dirs[k] = SubDir(std::string(t.Name) + std::to_string(k));
			WriteFile(Dirs[k] + "/in.fa", ToFasta(Input));
			WriteFile(Dirs[k] + "/db.fa", ToFasta(DB));
			const RunResult r = RunVexor(t.Args, Dirs[k]);
			ASSERT_EQ(r.Status, 0) << r.Err;
		}
		for (const std::string &Name : t.Outputs)
		{
			const std::string a = ReadFile(Dirs[0] + "/" + Name);
			const std::string b = ReadFile(Dirs[1] + "/" + Name);
			EXPECT_TRUE(NamesAnInput(a)) << Name << " names no input sequence";
			EXPECT_TRUE(a == b) << Name << " differs at " << FirstDifference(a, b);
		}
	}
}

} // namespace
