// Command-level tests of --zdb with --query (the threaded index search): whole blast6
// files of protein and translated searches against indexes built by --makezdb in the
// run's directory, in one split and in several, the refusals and what they leave
// behind; and on a few hundred generated queries (protein, and nucleotide records of
// several reading frames), the same file, byte for byte, and the same statistics on 1,
// 2, 4 and 8 threads, run after run, and with the targets in several splits.

#include "cmd_table.h"

#include <cstring>
#include <map>
#include <random>

namespace
{

using namespace cmdtest;

const IndexBuild g_Builds[] =
{
	{ "db.zdb", { "--makezdb", "{DATA}/zdbsearch/db.fa", "--output", "db.zdb" } },
	// At most 250 letters a split: p1 p2 | p3 | p4 | p5 | p6, so the first target of
	// every split has the in-split index 0.
	{ "split5.zdb", { "--makezdb", "{DATA}/zdbsearch/db.fa", "--output", "split5.zdb",
	  "--maxletters", "250" } },
};

class ZDBSearchCmdTest : public cmdtest::CmdTest
{
protected:
	void BuildIndex(const IndexBuild &b) { BuildFile(b); }
	void BuildNamedIndexes(const std::vector<std::string> &Args) { BuildNamedFiles(g_Builds, Args); }
};

TEST_P(ZDBSearchCmdTest, Run)
{
	BuildNamedIndexes(GetParam().Args);
	RunCase(GetParam());
}

const char *const Q_BEST =
  "q1\tp1\t90.2\t102\t8\t1\t1\t102\t11\t110\t0\t193.4\n"
  "q2\tp4\t100.0\t100\t0\t0\t1\t100\t1\t100\t0\t220.3\n"
  "q5\tp5\t97.5\t80\t2\t0\t1\t80\t1\t80\t0\t175.6\n";

#define ONLY_SEARCHZDB(Opt) "!die:Cannot use --" Opt " with --zdb, which writes only --blast6out " \
	"(--searchzdb writes --" Opt ")"

const CmdCase g_Cases[] =
{
	// Hits.
	{ "protein_queries", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--blast6out", "hits.b6" }, 0, "", "", { { "hits.b6", "@zdbsearch/q.b6" } } },
	{ "targets_in_five_splits", { "--quiet", "--zdb", "split5.zdb", "--query",
	  "{DATA}/zdbsearch/q.fa", "--evalue", "10", "--blast6out", "hits.b6" }, 0, "", "",
	  { { "hits.b6", "@zdbsearch/q.b6" } } },
	{ "nucleotide_queries_as_orfs", { "--quiet", "--zdb", "db.zdb", "--query",
	  "{DATA}/zdbsearch/qnt.fa", "--evalue", "10", "--blast6out", "hits.b6" }, 0, "", "",
	  { { "hits.b6", "@zdbsearch/qnt.b6" } } },
	// n1/p6 has an E-value of 1e-18: refused at 1e-20.
	{ "evalue_threshold", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/qnt.fa",
	  "--evalue", "1e-20", "--blast6out", "hits.b6" }, 0, "", "",
	  { { "hits.b6", "n1\tp4\t100.0\t60\t0\t0\t12\t71\t1\t60\t0\t130.6\n" } } },
	{ "maxhits_one", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--maxhits", "1", "--blast6out", "hits.b6" }, 0, "", "",
	  { { "hits.b6", Q_BEST } } },
	// By identity alone (the searcher still cuts at the default --evalue of 10): the hits
	// of 90% or more.
	{ "identity_only", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--id", "0.9", "--blast6out", "hits.b6" }, 0, "", "", { { "hits.b6", Q_BEST } } },
	// The lines in query order on two threads too.
	{ "two_threads", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/qnt.fa",
	  "--evalue", "10", "--threads", "2", "--blast6out", "hits.b6" }, 0, "", "",
	  { { "hits.b6", "@zdbsearch/qnt.b6" } } },
	// No output named: the search runs, as --query with --db does, and says so.
	{ "no_output_warns", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10" }, 0, "", "\nWARNING: No output file specified\n\n" },
	// Refusals before the index is read or any output is made.
	// The hit files that only --searchzdb writes, none created, the log neither.
	{ "blastout_refused", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--blast6out", "hits.b6", "--blastout", "a.txt", "--log", "l.txt" }, 1, "",
	  ONLY_SEARCHZDB("blastout"), { { "a.txt", ABSENT }, { "hits.b6", ABSENT }, { "l.txt", ABSENT } } },
	{ "userout_refused", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--userout", "u.txt", "--userfields", "query+target" }, 1, "",
	  ONLY_SEARCHZDB("userout"), { { "u.txt", ABSENT } } },
	{ "fastapairs_refused", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--blast6out", "hits.b6", "--fastapairs", "p.fa" }, 1, "",
	  ONLY_SEARCHZDB("fastapairs"), { { "p.fa", ABSENT }, { "hits.b6", ABSENT } } },
	{ "px_refused", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--threads", "2", "--px", "x.px" }, 1, "",
	  ONLY_SEARCHZDB("px"), { { "x.px", ABSENT } } },
	// All four: the first in the order the search would open them.
	{ "all_four_refused", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--px", "x.px", "--fastapairs", "p.fa", "--userout", "u.txt",
	  "--blastout", "a.txt" }, 1, "", ONLY_SEARCHZDB("blastout"),
	  { { "x.px", ABSENT }, { "p.fa", ABSENT }, { "u.txt", ABSENT }, { "a.txt", ABSENT } } },
	{ "threads_zero", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--threads", "0", "--blast6out", "hits.b6" }, 1, "",
	  "!die:Invalid --threads 0, must be 1 to 128", { { "hits.b6", ABSENT } } },
	{ "threads_129", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--threads", "129", "--blast6out", "hits.b6" }, 1, "",
	  "!die:Invalid --threads 129, must be 1 to 128", { { "hits.b6", ABSENT } } },
	{ "accel_above_one", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--accel", "1.5", "--blast6out", "hits.b6" }, 1, "",
	  "!die:Invalid --accel 1.5, must be 0.0 to 1.0", { { "hits.b6", ABSENT } } },
	{ "no_query", { "--quiet", "--zdb", "db.zdb", "--evalue", "10", "--blast6out", "hits.b6" }, 1,
	  "", "!die:Missing --query (the queries to search against db.zdb)", { { "hits.b6", ABSENT } } },
	// Failures after the outputs are made: the hit file stays empty.
	{ "query_file_missing", { "--quiet", "--zdb", "db.zdb", "--query", "nope.fa", "--evalue", "10",
	  "--blast6out", "hits.b6" }, 1, "", "!die:Cannot open nope.fa, errno=2 No such file or directory",
	  { { "hits.b6", "" } } },
	{ "index_missing", { "--quiet", "--zdb", "nope.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--blast6out", "hits.b6" }, 1, "",
	  "!die:Cannot open nope.zdb, errno=2 No such file or directory", { { "hits.b6", ABSENT } } },
	{ "bad_qmask", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--qmask", "soft", "--blast6out", "hits.b6" }, 1, "",
	  "!die:Invalid mask type 'soft'", { { "hits.b6", ABSENT } } },
	{ "rankw_one", { "--quiet", "--zdb", "db.zdb", "--query", "{DATA}/zdbsearch/q.fa",
	  "--evalue", "10", "--rankw", "1", "--blast6out", "hits.b6" }, 1, "",
	  "!die:ZDB:GetSelfScores, not implemented", { { "hits.b6", ABSENT } } },
	// Threads with another command are refused by main's rules.
	{ "threads_without_zdb", { "--quiet", "--query", "{DATA}/zdbsearch/q.fa", "--db",
	  "{DATA}/zdbsearch/db.fa", "--evalue", "10", "--threads", "2" }, 1, "",
	  "!die:--threads not supported by this commend" },
};

INSTANTIATE_TEST_SUITE_P(ZDBSearch, ZDBSearchCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

///////////////////////////////////////////////////////////////////////////////
// Threads.

const char *const AMINOS = "ACDEFGHIKLMNPQRSTVWY";

std::string RandomProtein(std::mt19937 &Rng, unsigned L)
{
	std::uniform_int_distribution<int> Letter(0, 19);
	std::string s;
	for (unsigned i = 0; i < L; ++i)
		s += AMINOS[Letter(Rng)];
	return s;
}

std::string Mutate(std::mt19937 &Rng, const std::string &s, double Rate)
{
	std::uniform_real_distribution<double> U(0, 1);
	std::uniform_int_distribution<int> Letter(0, 19);
	std::string t;
	for (char c : s)
	{
		const double r = U(Rng);
		if (r < Rate/10)
			continue;
		t += (r < Rate) ? AMINOS[Letter(Rng)] : c;
	}
	return t;
}

// 300 targets in families of three (a few longer than 2048 letters) and 300 queries cut
// from them and mutated, some unrelated.
void WriteRandomSet(const std::string &Dir)
{
	std::mt19937 Rng(2024);
	std::uniform_real_distribution<double> U(0, 1);
	std::string DB;
	std::vector<std::string> Targets;
	for (unsigned f = 0; f < 100; ++f)
	{
		const unsigned L = (f%25 == 0) ? 2200 + unsigned(U(Rng)*1500) : 80 + unsigned(U(Rng)*400);
		const std::string Parent = RandomProtein(Rng, L);
		for (unsigned m = 0; m < 3; ++m)
		{
			Targets.push_back(m == 0 ? Parent : Mutate(Rng, Parent, 0.3));
			DB += ">t" + std::to_string(Targets.size()) + "\n" + Targets.back() + "\n";
		}
	}
	std::string Queries;
	for (unsigned q = 0; q < 300; ++q)
	{
		std::string Seq;
		if (q%10 == 0)
			Seq = RandomProtein(Rng, 50 + unsigned(U(Rng)*200));
		else
		{
			const std::string &T = Targets[unsigned(U(Rng)*Targets.size())%Targets.size()];
			const unsigned Lo = unsigned(U(Rng)*T.size()*0.7);
			Seq = Mutate(Rng, T.substr(Lo, 40 + unsigned(U(Rng)*400)), 0.4*U(Rng));
		}
		Queries += ">q" + std::to_string(q) + "\n" + Seq + "\n";
	}
	WriteFile(Dir + "/db.fa", DB);
	WriteFile(Dir + "/q.fa", Queries);

	// 150 nucleotide records: pieces of targets written as codons between random bases,
	// some on the minus strand, so that a record gives several reading frames; every
	// 15th record has 2 bases (no frame at all) and the one after it 40 random bases
	// (no frame of 20 codons).
	static const char *const CODONS[20] = { "GCT", "TGT", "GAT", "GAA", "TTT", "GGT", "CAT",
	  "ATT", "AAA", "CTG", "ATG", "AAT", "CCG", "CAG", "CGT", "TCT", "ACC", "GTG", "TGG", "TAT" };
	auto RandomBases = [&](unsigned n)
	  {
		std::string b;
		for (unsigned i = 0; i < n; ++i)
			b += "ACGT"[Rng()%4];
		return b;
	  };
	auto Coding = [&]()
	  {
		const std::string &T = Targets[Rng()%Targets.size()];
		const unsigned Lo = unsigned(U(Rng)*T.size()*0.5);
		const std::string Piece = Mutate(Rng, T.substr(Lo, 30 + Rng()%150), 0.2);
		std::string Bases;
		for (char c : Piece)
			Bases += CODONS[strchr(AMINOS, c) - AMINOS];
		return Bases + "TAA";
	  };
	auto RevComp = [](const std::string &b)
	  {
		std::string r;
		for (size_t i = b.size(); i > 0; --i)
			r += "TGCA"[strchr("ACGT", b[i - 1]) - "ACGT"];
		return r;
	  };
	std::string NtQueries;
	for (unsigned q = 0; q < 150; ++q)
	{
		std::string Seq;
		if (q%15 == 0)
			Seq = "AC";
		else if (q%15 == 1)
			Seq = RandomBases(40);
		else
		{
			Seq = RandomBases(Rng()%30) + Coding() + RandomBases(Rng()%30);
			if (q%3 == 0)
				Seq += RevComp(Coding()) + RandomBases(Rng()%30);
		}
		NtQueries += ">n" + std::to_string(q) + "\n" + Seq + "\n";
	}
	WriteFile(Dir + "/qn.fa", NtQueries);
}

// The lines of each query, by query label; a query's lines must be consecutive.
std::map<std::string, std::string> BlocksByQuery(const std::string &Text)
{
	std::map<std::string, std::string> Blocks;
	std::string Prev;
	size_t Pos = 0;
	while (Pos < Text.size())
	{
		size_t End = Text.find('\n', Pos);
		if (End == std::string::npos)
			End = Text.size();
		const std::string Line = Text.substr(Pos, End + 1 - Pos);
		const std::string Query = Line.substr(0, Line.find('\t'));
		if (Query != Prev)
		{
			EXPECT_EQ(Blocks.count(Query), 0u) << "lines of " << Query << " apart";
			Prev = Query;
		}
		Blocks[Query] += Line;
		Pos = End + 1;
	}
	return Blocks;
}

// From "Search stats" to the end of the E-value table.
std::string SearchStats(const std::string &Log)
{
	const size_t Start = Log.find("Search stats\n");
	const size_t End = Log.find("10^-15", Start);
	if (Start == std::string::npos || End == std::string::npos)
		return "";
	return Log.substr(Start, Log.find('\n', End) - Start);
}

class ZDBSearchThreadsTest : public ZDBSearchCmdTest {};

TEST_F(ZDBSearchThreadsTest, SameLinesAndStatisticsOnAnyThreadCount)
{
	WriteRandomSet(m_Dir);
	RunResult r = Run({ "--quiet", "--makezdb", "db.fa", "--output", "db.zdb" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	// The same targets in several splits: the same hits and counts.
	r = Run({ "--quiet", "--makezdb", "db.fa", "--output", "split.zdb", "--maxletters", "30000" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	r = Run({ "--zdbinfo", "split.zdb" });
	ASSERT_NE(r.Err.find("Split  4,"), std::string::npos) << r.Err;

	std::map<std::string, std::string> Blocks1;
	std::string Stats1;
	std::string File1;
	const struct
	{
		const char *Index;
		const char *Threads;
	} Runs[] = { { "db.zdb", "1" }, { "db.zdb", "1" }, { "db.zdb", "2" }, { "db.zdb", "2" },
	  { "db.zdb", "4" }, { "db.zdb", "4" }, { "db.zdb", "8" }, { "db.zdb", "8" }, { "db.zdb", "8" },
	  { "db.zdb", "8" }, { "split.zdb", "4" }, { "split.zdb", "8" } };
	for (const auto &Run1 : Runs)
	{
		const std::string Threads = Run1.Threads;
		SCOPED_TRACE(std::string(Run1.Index) + " " + Threads);
		r = Run({ "--quiet", "--zdb", Run1.Index, "--query", "q.fa", "--evalue", "1",
		  "--threads", Threads, "--blast6out", "hits.b6", "--log", "run.log", "--log_query",
		  "--log_hitcounts" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		const std::string File = ReadFile(m_Dir + "/hits.b6");
		const std::string Stats = SearchStats(ReadFile(m_Dir + "/run.log"));
		const std::map<std::string, std::string> Blocks = BlocksByQuery(File);
		if (File1.empty())
		{
			File1 = File;
			Blocks1 = Blocks;
			Stats1 = Stats;
			// Enough to compare: most related queries have hits, some many.
			EXPECT_GT(Blocks.size(), 200u);
			EXPECT_NE(Stats.find("     300.0  Query seqs\n"), std::string::npos) << Stats;
			continue;
		}
		// The blocks of the queries in the order of the query file, on any thread count.
		EXPECT_EQ(File, File1);
		EXPECT_EQ(Blocks, Blocks1);
		EXPECT_EQ(Stats, Stats1);
	}
}

// Nucleotide queries: the lines of every reading frame of a record form the record's
// block, and records that give no frame leave no gap; the file is the same on 1, 2 and
// 8 threads, twice on 8.
TEST_F(ZDBSearchThreadsTest, ReadingFramesInRecordOrderOnAnyThreadCount)
{
	WriteRandomSet(m_Dir);
	RunResult r = Run({ "--quiet", "--makezdb", "db.fa", "--output", "db.zdb" });
	ASSERT_EQ(r.Status, 0) << r.Err;
	std::string File1;
	for (const char *Threads : { "1", "2", "8", "8" })
	{
		SCOPED_TRACE(Threads);
		r = Run({ "--quiet", "--zdb", "db.zdb", "--query", "qn.fa", "--evalue", "1", "--threads",
		  Threads, "--blast6out", "hits.b6" });
		ASSERT_EQ(r.Status, 0) << r.Err;
		const std::string File = ReadFile(m_Dir + "/hits.b6");
		if (File1.empty())
		{
			File1 = File;
			const std::map<std::string, std::string> Blocks = BlocksByQuery(File);
			EXPECT_GT(Blocks.size(), 100u);
			// Records in file order: n2 before n3 ... before n149.
			unsigned Prev = 0;
			for (size_t Pos = 0; Pos < File.size(); Pos = File.find('\n', Pos) + 1)
			{
				const size_t Tab = File.find('\t', Pos);
				const unsigned Nr = unsigned(std::stoul(File.substr(Pos + 1, Tab - Pos - 1)));
				EXPECT_GE(Nr, Prev);
				Prev = Nr;
			}
			continue;
		}
		EXPECT_EQ(File, File1);
	}
}

} // namespace
