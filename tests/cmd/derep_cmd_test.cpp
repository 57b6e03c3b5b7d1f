// --derep_fullseq as a command: seeds, sizes and cluster records of small files written
// by hand (tests/data/derep, see its README), the refusals, the table limit, and runs on
// random inputs checked against a plain map of upper-cased letters (exact mode) and
// against the bits the hash predicts (bit-hash mode).

#include "cmd_table.h"

#include <cstdint>
#include <map>
#include <random>

namespace
{

using namespace cmdtest;

class DerepCmdTest : public cmdtest::CmdTest {};

TEST_P(DerepCmdTest, Run)
{
	RunCase(GetParam());
}

#define DEREP "--quiet", "--derep_fullseq"
#define BASIC "--cluster", "{DATA}/derep/basic.fa"

#define SHORT_WARNING \
  "\nWARNING: 1 short sequences (--minlen 32, shortest 20) discarded from {DATA}/derep/basic.fa\n\n"
#define NO_OUTPUT_WARNING "\nWARNING: No output file specified, use --seedsout and/or --px\n\n"

const CmdCase g_DerepCases[] =
{
	// ACGT and acgt are one cluster whose seed keeps the first letters as read; 41
	// letters never join 40; the 20-letter record is dropped by the reader.
	{ "seeds", { DEREP, BASIC, "--seedsout", "nr.fa" }, 0, "", SHORT_WARNING,
	  { { "nr.fa", "@derep/basic_seeds.fa" } } },
	{ "sizeout", { DEREP, BASIC, "--seedsout", "nr.fa", "--sizeout" }, 0, "", SHORT_WARNING,
	  { { "nr.fa", "@derep/basic_sizes.fa" } } },
	// The singleton Cluster1 goes; the numbers of the others keep their gap.
	{ "minsize2", { DEREP, BASIC, "--seedsout", "nr.fa", "--sizeout", "--minsize", "2" }, 0, "",
	  SHORT_WARNING, { { "nr.fa", "@derep/basic_minsize2.fa" } } },
	{ "minlen20_keeps_short", { DEREP, BASIC, "--seedsout", "nr.fa", "--minlen", "20" }, 0, "", "",
	  { { "nr.fa", "@derep/basic_minlen20.fa" } } },
	// Three slots for three distinct sequences; r1 and r4 share their home slot.
	{ "px_slots3", { DEREP, BASIC, "--slots", "3", "--px", "out.px" }, 0, "", SHORT_WARNING,
	  { { "out.px", "@derep/basic.px" } } },
	// Two slots: the third distinct sequence (r4) ends the run; the records before it
	// are in the flushed cluster-record file, which is written in place, and the reader
	// never got to its end. The seeds file, written only by a run that ends well, is
	// not made.
	{ "slots2_dies_at_third", { DEREP, BASIC, "--slots", "2", "--px", "out.px", "--flushpx",
	  "--seedsout", "nr.fa" }, 1, "", "!die:Loop in linked list, probably --slots < nr unique sequences",
	  { { "out.px", "@derep/basic_slots2_dies.px" }, { "nr.fa", ABSENT } } },
	// Lengths 33 and 34 with the same home slot of two, each found again.
	{ "two_lengths_one_slot", { DEREP, "--cluster", "{DATA}/derep/slots2.fa", "--slots", "2",
	  "--seedsout", "nr.fa", "--sizeout" }, 0, "", "", { { "nr.fa", "@derep/slots2_sizes.fa" } } },
	{ "slots1_dies_at_second", { DEREP, "--cluster", "{DATA}/derep/slots2.fa", "--slots", "1",
	  "--seedsout", "nr.fa" }, 1, "", "!die:Loop in linked list, probably --slots < nr unique sequences" },
	{ "n_copies", { DEREP, "--cluster", "{DATA}/derep/copies.fa", "--px", "out.px", "--seedsout", "nr.fa",
	  "--sizeout" }, 0, "", "", { { "out.px", "@derep/copies.px" }, { "nr.fa", "@derep/copies_sizes.fa" } } },
	// --query with the strand search turned off reaches the same command.
	{ "query_norev", { DEREP, "--query", "{DATA}/derep/copies.fa", "--norev", "--seedsout", "nr.fa",
	  "--sizeout" }, 0, "", "", { { "nr.fa", "@derep/copies_sizes.fa" } } },
	{ "no_output_warning", { DEREP, BASIC }, 0, "", NO_OUTPUT_WARNING SHORT_WARNING },
	{ "empty_input", { DEREP, "--cluster", "empty.fa", "--seedsout", "nr.fa", "--px", "out.px" }, 0, "", "",
	  { { "nr.fa", "" } }, { { "empty.fa", "" } } },

	// Bit-hash mode: with one slot (8 bits) b2 has b1's bit and is merged unseen; with
	// two slots (16 bits) it is a cluster of its own.
	{ "bithash_slots1", { DEREP, "--cluster", "{DATA}/derep/bithash.fa", "--bithash", "--slots", "1",
	  "--seedsout", "nr.fa" }, 0, "", "", { { "nr.fa", "@derep/bithash_slots1.fa" } } },
	{ "bithash_slots2", { DEREP, "--cluster", "{DATA}/derep/bithash.fa", "--bithash", "--slots", "2",
	  "--seedsout", "nr.fa" }, 0, "", "", { { "nr.fa", "@derep/bithash_slots2.fa" } } },

	// Refusals before any output or table exists.
	{ "bithash_sizeout", { DEREP, BASIC, "--bithash", "--sizeout", "--seedsout", "nr.fa" }, 1, "",
	  "!die:--sizeout not supported with --bithash", { { "nr.fa", ABSENT } } },
	{ "bithash_px", { DEREP, BASIC, "--bithash", "--px", "out.px", "--seedsout", "nr.fa" }, 1, "",
	  "!die:--px not supported with --bithash", { { "nr.fa", ABSENT }, { "out.px", ABSENT } } },
	{ "slots0", { DEREP, BASIC, "--slots", "0", "--px", "out.px", "--seedsout", "nr.fa" }, 1, "",
	  "!die:--slots 0 is not valid, at least one slot is needed", { { "nr.fa", ABSENT }, { "out.px", ABSENT } } },
	{ "bithash_slots0", { DEREP, BASIC, "--bithash", "--slots", "0", "--seedsout", "nr.fa" }, 1, "",
	  "!die:--slots 0 is not valid, at least one slot is needed", { { "nr.fa", ABSENT } } },
	// Inputs that cannot be read.
	{ "missing_input", { DEREP, "--cluster", "nosuch.fa", "--seedsout", "nr.fa" }, 1, "",
	  "!die:Cannot open nosuch.fa, errno=2 No such file or directory" },
	{ "not_fasta", { DEREP, "--cluster", "text.fa", "--seedsout", "nr.fa" }, 1, "",
	  "!die:Input is not FASTA file", { }, { { "text.fa", "ACGT\n" } } },
};

INSTANTIATE_TEST_SUITE_P(Derep, DerepCmdTest, ::testing::ValuesIn(g_DerepCases), CaseName);

class DerepCmdRuns : public cmdtest::CmdTest
{
protected:
	RunResult Run(std::vector<std::string> Args)
	{
		Args.insert(Args.begin(), VEXOR_BIN);
		for (std::string &a : Args)
			a = Subst(a);
		return RunVexor(Args, m_Dir);
	}

	std::string File(const std::string &Name) const { return ReadFile(m_Dir + "/" + Name); }
};

// The summary goes to the log: clusters written, and the small ones when any went.
TEST_F(DerepCmdRuns, SummaryLine)
{
	struct Row { std::vector<std::string> Extra; const char *Line; };
	const Row Rows[] =
	{
		{ { }, "\n3 clusters created\n" },
		{ { "--minsize", "2" }, "\n2 clusters created, 1 small clusters discarded\n" },
		{ { "--minsize", "4" }, "\n0 clusters created, 3 small clusters discarded\n" },
	};
	for (const Row &r : Rows)
	{
		std::vector<std::string> Args = { DEREP, BASIC, "--seedsout", "nr.fa", "--log", "run.log" };
		Args.insert(Args.end(), r.Extra.begin(), r.Extra.end());
		RunResult Res = Run(Args);
		ASSERT_EQ(Res.Status, 0) << Res.Err;
		EXPECT_NE(File("run.log").find(r.Line), std::string::npos) << r.Line << File("run.log");
	}

	// No record at all: the first form with 0. Bit-hash mode has no summary.
	WriteFile(m_Dir + "/empty.fa", "");
	RunResult Res = Run({ DEREP, "--cluster", "empty.fa", "--seedsout", "nr.fa", "--log", "run.log" });
	ASSERT_EQ(Res.Status, 0) << Res.Err;
	EXPECT_NE(File("run.log").find("\n0 clusters created\n"), std::string::npos) << File("run.log");
	Res = Run({ DEREP, BASIC, "--bithash", "--slots", "1", "--seedsout", "nr.fa", "--log", "run.log" });
	ASSERT_EQ(Res.Status, 0) << Res.Err;
	EXPECT_EQ(File("run.log").find("clusters created"), std::string::npos) << File("run.log");
}

// n copies of one sequence: the last progress line shows the average size n.
TEST_F(DerepCmdRuns, ProgressShowsAverageSize)
{
	RunResult r = Run({ "--derep_fullseq", "--cluster", "{DATA}/derep/copies.fa", "--seedsout", "nr.fa" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	EXPECT_NE(r.Err.find("1 clusters, avg cluster size 5.0"), std::string::npos) << r.Err;
	EXPECT_NE(r.Err.find("Making table with 1000003 (1.0M) slots...done"), std::string::npos) << r.Err;
}

// A write that fails (a full disk) ends the run with status 1, whichever file it is.
TEST_F(DerepCmdRuns, FullDiskFails)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	for (const char *Opt : { "--px", "--seedsout" })
	{
		RunResult r = Run({ DEREP, BASIC, Opt, "/dev/full" });
		EXPECT_EQ(r.Status, 1) << Opt << "\n" << r.Err;
		EXPECT_NE(r.Err.find("---Fatal error---"), std::string::npos) << Opt << "\n" << r.Err;
	}
}

// The hash of a sequence as defined: h = h*a + toupper(c) modulo 2^64, a 32-bit
// multiplier from 63689, times 378551 after each letter.
uint64_t ReferenceHash(const std::string &s)
{
	uint64_t h = 0;
	uint32_t a = 63689;
	for (unsigned char c : s)
	{
		h = h*a + uint64_t(toupper(c));
		a *= 378551u;
	}
	return h;
}

std::string Upper(std::string s)
{
	for (char &c : s)
		c = char(toupper((unsigned char) c));
	return s;
}

std::string FastaRecord(const std::string &Label, const std::string &Seq)
{
	std::string s = ">" + Label + "\n";
	for (size_t i = 0; i < Seq.size(); i += 80)
		s += Seq.substr(i, 80) + "\n";
	return s;
}

struct RandomInput
{
	std::vector<std::string> Labels;
	std::vector<std::string> Seqs;
	std::string Fasta;
	unsigned DistinctCount = 0;
};

// Distinct templates (lengths 1 to 200, one in five with letters beyond ACGT) drawn
// with a skewed choice, each copy in upper case, lower case or a random mix of cases;
// letters wrapped at random widths.
RandomInput MakeRandomInput(unsigned Seed, unsigned TemplateCount, unsigned RecordCount)
{
	std::mt19937 Rng(Seed);
	std::vector<std::string> Templates;
	std::map<std::string, bool> Seen;
	while (Templates.size() < TemplateCount)
	{
		const std::string Letters = (Rng()%5 == 0) ? "ACGTNRY" : "ACGT";
		std::string t;
		const unsigned L = 1 + Rng()%200;
		for (unsigned i = 0; i < L; ++i)
			t += Letters[Rng()%Letters.size()];
		if (Seen.emplace(t, true).second)
			Templates.push_back(t);
	}
	RandomInput In;
	std::map<std::string, bool> Distinct;
	for (unsigned r = 0; r < RecordCount; ++r)
	{
		// Squaring a uniform draw favours the first templates.
		const double u = double(Rng())/4294967296.0;
		std::string s = Templates[unsigned(u*u*TemplateCount)];
		const unsigned Case = Rng()%3;
		for (char &c : s)
			if (Case == 1 || (Case == 2 && Rng()%2 == 0))
				c = char(tolower((unsigned char) c));
		const std::string Label = "q" + std::to_string(r) + " rec";
		In.Labels.push_back(Label);
		In.Seqs.push_back(s);
		Distinct[Upper(s)] = true;
		In.Fasta += ">" + Label + "\n";
		const unsigned Width = 1 + Rng()%120;
		for (size_t i = 0; i < s.size(); i += Width)
			In.Fasta += s.substr(i, Width) + "\n";
	}
	In.DistinctCount = unsigned(Distinct.size());
	return In;
}

struct PlainOutputs
{
	std::string Seeds;
	// Records only, one a line; RecordLines[i] is the line of record i.
	std::vector<std::string> RecordLines;
	// Index of the first record of each cluster.
	std::vector<unsigned> FirstRecords;
};

PlainOutputs ExpectExact(const RandomInput &In)
{
	PlainOutputs E;
	std::map<std::string, unsigned> ClusterOf;
	std::vector<uint64_t> Sizes;
	for (unsigned r = 0; r < In.Seqs.size(); ++r)
	{
		const std::string &s = In.Seqs[r];
		auto It = ClusterOf.find(Upper(s));
		if (It == ClusterOf.end())
		{
			const unsigned c = unsigned(Sizes.size());
			ClusterOf[Upper(s)] = c;
			Sizes.push_back(1);
			E.FirstRecords.push_back(r);
			E.RecordLines.push_back("S\t" + std::to_string(c) + "\t" + std::to_string(s.size()) +
			  "\t*\t*\t*\t*\t*\t" + In.Labels[r] + "\t*\n");
			continue;
		}
		const unsigned c = It->second;
		++Sizes[c];
		E.RecordLines.push_back("H\t" + std::to_string(c) + "\t" + std::to_string(s.size()) +
		  "\t100.0\t.\t0\t0\t?\t" + In.Labels[r] + "\t" + In.Labels[E.FirstRecords[c]] + "\n");
	}
	for (unsigned c = 0; c < Sizes.size(); ++c)
		E.Seeds += FastaRecord("Cluster" + std::to_string(c) + ";size=" + std::to_string(Sizes[c]),
		  In.Seqs[E.FirstRecords[c]]);
	return E;
}

std::string RecordsOf(const std::string &Px)
{
	std::string Out;
	size_t Pos = 0;
	while (Pos < Px.size())
	{
		size_t End = Px.find('\n', Pos);
		End = (End == std::string::npos) ? Px.size() : End + 1;
		if (Px[Pos] != '#')
			Out += Px.substr(Pos, End - Pos);
		Pos = End;
	}
	return Out;
}

// Exact mode against a plain map of upper-cased letters: the table sized at the
// distinct count, the default, and a large prime all give the expected seeds, sizes
// and records; a second run gives the same bytes; one slot fewer than the distinct
// count ends the run at the first record of the last cluster.
TEST_F(DerepCmdRuns, ExactMatchesPlainMap)
{
	for (unsigned Seed : { 1u, 2u, 3u })
	{
		const RandomInput In = MakeRandomInput(Seed, 150 + 50*Seed, 2500);
		WriteFile(m_Dir + "/in.fa", In.Fasta);
		const PlainOutputs E = ExpectExact(In);
		ASSERT_EQ(E.FirstRecords.size(), In.DistinctCount);
		std::string AllRecords;
		for (const std::string &Line : E.RecordLines)
			AllRecords += Line;

		const std::string D = std::to_string(In.DistinctCount);
		for (const std::string &Slots : { D, std::string(), std::string("2147483647") })
		{
			std::vector<std::string> Args = { DEREP, "--cluster", "in.fa", "--minlen", "1",
			  "--seedsout", "nr.fa", "--sizeout", "--px", "out.px" };
			if (!Slots.empty())
			{
				Args.push_back("--slots");
				Args.push_back(Slots);
			}
			RunResult r = Run(Args);
			ASSERT_EQ(r.Status, 0) << r.Err;
			EXPECT_EQ(r.Err, "");
			EXPECT_EQ(File("nr.fa"), E.Seeds) << "seed " << Seed << " slots " << Slots;
			EXPECT_EQ(RecordsOf(File("out.px")), AllRecords) << "seed " << Seed << " slots " << Slots;

			const std::string Seeds1 = File("nr.fa");
			const std::string Px1 = File("out.px");
			r = Run(Args);
			ASSERT_EQ(r.Status, 0) << r.Err;
			EXPECT_EQ(File("nr.fa"), Seeds1);
			EXPECT_EQ(File("out.px"), Px1);
		}

		const std::string Fewer = std::to_string(In.DistinctCount - 1);
		RunResult r = Run({ DEREP, "--cluster", "in.fa", "--minlen", "1", "--px", "out.px", "--flushpx",
		  "--slots", Fewer });
		EXPECT_EQ(r.Status, 1);
		EXPECT_NE(r.Err.find("\n---Fatal error---\nLoop in linked list, probably --slots < nr unique sequences\n"),
		  std::string::npos) << r.Err;
		std::string Before;
		for (unsigned i = 0; i < E.FirstRecords.back(); ++i)
			Before += E.RecordLines[i];
		EXPECT_EQ(RecordsOf(File("out.px")), Before) << "seed " << Seed;
	}
}

// Bit-hash mode keeps a record exactly when its bit, hash mod 8 x slots, is still clear;
// one and three slots give different merges of the same input.
TEST_F(DerepCmdRuns, BitHashMergesPredictedRecords)
{
	const RandomInput In = MakeRandomInput(7, 40, 300);
	WriteFile(m_Dir + "/in.fa", In.Fasta);
	std::string Previous;
	for (uint64_t Slots : { 1u, 3u })
	{
		std::vector<bool> Bits(8*Slots, false);
		std::string Want;
		unsigned Clusters = 0;
		for (const std::string &s : In.Seqs)
		{
			const uint64_t b = ReferenceHash(s)%(8*Slots);
			if (Bits[b])
				continue;
			Bits[b] = true;
			Want += FastaRecord("Cluster" + std::to_string(Clusters++), s);
		}
		RunResult r = Run({ DEREP, "--cluster", "in.fa", "--minlen", "1", "--bithash", "--slots",
		  std::to_string(Slots), "--seedsout", "nr.fa" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		EXPECT_EQ(File("nr.fa"), Want) << "slots " << Slots;
		EXPECT_NE(Want, Previous);
		Previous = Want;
	}
}

} // namespace
