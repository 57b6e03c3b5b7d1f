// Global search of a pair whose whole matrix is above the full engines' limit of
// 100,000,000 cells (two 10,100-letter sequences): the seeded path of the query is a
// near miss at --id 0.99, and aligning it again must not end the run. Where --iddef
// bounds the paths that reach the limit (0), the banded alignment in that bound's band
// decides, and accepts as full alignment does; where it does not (2), the seeded
// path's decision stays. --nofastalign keeps the full engine's limit and message.

#include "cmd_table.h"
#include "seqgen.h"

namespace
{

using namespace cmdtest;

const unsigned LONG_PAIR_LENGTH = 10100;

// The template, and a copy of it with Subs substitutions and Pairs compensating indel
// pairs (one letter deleted, one inserted 8 to 14 letters further on) spread along it.
// The seeded path takes some of the pairs' shifted letters as mismatches, where full
// alignment opens two gaps.
std::string MakePairFasta(unsigned Seed, unsigned Subs, unsigned Pairs, bool Query)
{
	SeqGen g(Seed, true);
	const std::string T = g.Random(LONG_PAIR_LENGTH);
	std::string Q = T;
	const unsigned Step = (LONG_PAIR_LENGTH - 200)/Pairs;
	for (unsigned k = 0; k < Pairs; ++k)
	{
		const unsigned Pos = 100 + k*Step + g.Rand(Step/2);
		const unsigned Gap = 8 + g.Rand(7);
		Q.erase(Pos, 1);
		Q.insert(Pos + Gap, 1, g.Letter());
	}
	for (unsigned k = 0; k < Subs; ++k)
	{
		const unsigned Pos = g.Rand(LONG_PAIR_LENGTH);
		char c = g.Letter();
		while (c == Q[Pos])
			c = g.Letter();
		Q[Pos] = c;
	}
	return Query ? ">q\n" + Q + "\n" : ">t\n" + T + "\n";
}

std::vector<std::pair<std::string, std::string>> PairInputs()
{
	return { { "q.fa", MakePairFasta(38, 30, 20, true) },
	  { "t.fa", MakePairFasta(38, 30, 20, false) } };
}

std::vector<std::string> SearchArgs(const char *IdDef, const char *Id)
{
	return { "--query", "{TMP}/q.fa", "--db", "{TMP}/t.fa", "--global", "--id", Id,
	  "--maxaccepts", "1", "--maxrejects", "0", "--norev", "--maxlen", "100000",
	  "--iddef", IdDef, "--userout", "{TMP}/hits.txt", "--userfields",
	  "query+target+id+gaps", "--quiet" };
}

std::vector<std::string> NoFastAlign(std::vector<std::string> Args)
{
	Args.push_back("--nofastalign");
	return Args;
}

const CmdCase LONG_PAIR_CASES[] = {
	{ "iddef0_accepts_as_full_alignment", SearchArgs("0", "0.99"), 0, "", "",
	  { { "hits.txt", "query\ttarget\tid\tgaps\nq\tt\t99.2\t26\n" } }, PairInputs() },
	{ "iddef2_keeps_seeded_decision", SearchArgs("2", "0.99"), 0, "", "",
	  { { "hits.txt", "query\ttarget\tid\tgaps\n" } }, PairInputs() },
	{ "iddef2_accepts_below_seeded_identity", SearchArgs("2", "0.98"), 0, "", "",
	  { { "hits.txt", "query\ttarget\tid\tgaps\nq\tt\t98.7\t14\n" } }, PairInputs() },
	{ "nofastalign_keeps_full_engine_limit", NoFastAlign(SearchArgs("0", "0.99")), 1, "",
	  "!die:ViterbiFast, too long LA=10100, LB=10100", {}, PairInputs() },
};

class LongPairTest : public CmdTest {};

TEST_P(LongPairTest, Run) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(LongPair, LongPairTest, ::testing::ValuesIn(LONG_PAIR_CASES),
  CaseName);

} // namespace
