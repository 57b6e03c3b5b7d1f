// The mate-label rule and the exact-overlap search of the pair merger: the search
// against its letter-by-letter form on random pairs, and the edges of the rule.

#include <gtest/gtest.h>

#include "child_checks.h"
#include "runtime/commands.h"
#include "commands/reads/readpairs.h"
#include "runtime/myutils.h"
#include "seq/fastqreader.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

TEST(PairLabelsMatch, Cases)
{
	const struct { const char *L1; const char *L2; bool Match; const char *Logged; } Cases[] =
	{
		{ "read7/1", "read7/2", true, "" },
		{ "@M1:10:1 1:N:0", "@M1:10:1 2:N:0", true, "" },
		{ "read7/2", "read7/1", false, "Not 12\n" },
		{ "read7/1", "read7/1", false, "No diff\n" },
		{ "", "", false, "No diff\n" },
		{ "read7/1", "read7/22", false, "Length\n" },
		{ "r1/1", "r2/2", false, "2 diffs\n" },
		{ "read7/1", "read7/3", false, "Not 12\n" },
		{ "r1/1", "r1/2x", false, "Length\n" },
	};
	for (const auto &c : Cases)
	{
		vxtest::LogCapture Cap("pairlabels.log");
		EXPECT_EQ(PairLabelsMatch(c.L1, c.L2), c.Match) << c.L1 << " " << c.L2;
		EXPECT_EQ(Cap.Finish(), c.Logged) << c.L1 << " " << c.L2;
	}
}

namespace
{

unsigned Overlap(const std::string &R1, const std::string &R2)
{
	const unsigned Fast = FindPairOverlap((const byte *) R1.data(), unsigned(R1.size()),
	  (const byte *) R2.data(), unsigned(R2.size()));
	const unsigned Plain = FindPairOverlapPlain((const byte *) R1.data(), unsigned(R1.size()),
	  (const byte *) R2.data(), unsigned(R2.size()));
	EXPECT_EQ(Fast, Plain) << R1 << " / " << R2;
	return Fast;
}

std::string Rep(char c, unsigned n)
{
	return std::string(n, c);
}

} // namespace

TEST(PairOverlap, Edges)
{
	const std::string A32 = "ACGTTGCAACGTTGCAACGTTGCAACGTTGCA";
	ASSERT_EQ(A32.size(), 32u);
	const std::string A31 = A32.substr(1);
	// 32 letters of exact overlap at the end of R1 merge, 31 do not.
	EXPECT_EQ(Overlap("GGGGG" + A32, A32 + "TTT"), 5u);
	EXPECT_EQ(Overlap("GGGGG" + A31, A31 + "TTT"), UINT_MAX);
	// R2 inside R1, ending before R1's end: no merge at that offset.
	EXPECT_EQ(Overlap("GG" + A32 + "CC", A32), UINT_MAX);
	// R2 ending exactly at R1's end: R1 alone is the merged read.
	EXPECT_EQ(Overlap("GG" + A32, A32), 2u);
	// Whole R1 at offset 0.
	EXPECT_EQ(Overlap(A32, A32 + "AC"), 0u);
	// A mismatch inside the run stops it.
	std::string Bad = A32;
	Bad[20] = (Bad[20] == 'A') ? 'C' : 'A';
	EXPECT_EQ(Overlap("GG" + A32, Bad), UINT_MAX);
	// Repeats: the earliest offset, the longest overlap, wins.
	EXPECT_EQ(Overlap(Rep('A', 40), Rep('A', 50)), 0u);
	EXPECT_EQ(Overlap("C" + Rep('A', 40), Rep('A', 35)), 6u);
	// Empty and short reads.
	EXPECT_EQ(Overlap("", A32), UINT_MAX);
	EXPECT_EQ(Overlap(A32, ""), UINT_MAX);
	EXPECT_EQ(Overlap(A31, A32), UINT_MAX);
}

TEST(PairOverlap, FastSameAsPlainOnRandomPairs)
{
	std::mt19937 Rng(6103);
	unsigned Merged = 0;
	for (unsigned Iter = 0; Iter < 20000; ++Iter)
	{
		// Two-letter alphabets give many false starts and repeats.
		const char *Alpha = (Iter%2 == 0) ? "AC" : "ACGT";
		const unsigned AlphaSize = (Iter%2 == 0) ? 2 : 4;
		std::string Frag;
		const unsigned FragL = Rng()%200;
		for (unsigned i = 0; i < FragL; ++i)
			Frag.push_back(Alpha[Rng()%AlphaSize]);
		const unsigned L1 = FragL == 0 ? 0 : Rng()%(FragL + 1);
		const unsigned Start2 = FragL == 0 ? 0 : Rng()%(FragL + 1);
		std::string R1 = Frag.substr(0, L1);
		std::string R2 = Frag.substr(Start2);
		if (!R2.empty() && Rng()%3 == 0)
			R2[Rng()%R2.size()] = 'T';
		if (Overlap(R1, R2) != UINT_MAX)
			++Merged;
	}
	EXPECT_GT(Merged, 1000u);
}

// FASTA written by --fastq2fasta reads back through SFasta as the reads' letters, under
// their labels ('@' kept), for every read that passes the filters.
TEST(Fastq2FastaDeathTest, RoundTripThroughSFasta)
{
	std::mt19937 Rng(61010);
	std::string Text;
	std::vector<std::pair<std::string, std::string>> Reads;
	for (unsigned r = 0; r < 500; ++r)
	{
		const unsigned L = 1 + Rng()%400;
		std::string Seq;
		std::string Qual;
		for (unsigned i = 0; i < L; ++i)
		{
			Seq.push_back("ACGT"[Rng()%4]);
			Qual.push_back(char(33 + Rng()%94));
		}
		const std::string Label = "@read" + std::to_string(r) + " x=" + std::to_string(L);
		Text += Label + "\n" + Seq + "\n+\n" + Qual + "\n";
		Reads.push_back(std::make_pair(Label, Seq));
	}
	const std::string In = vxtest::ScratchPath("roundtrip.fq");
	const std::string Out = vxtest::ScratchPath("roundtrip.fa");
	vxtest::WriteFileText(In, Text);
	EXPECT_IN_CHILD([&](vxtest::ChildChecks &Checks)
	  {
		vxtest::ChildCmdLine({ "--fastq2fasta", In, "--output", Out, "--qual", "0", "--minlen", "1" });
		FASTQReader::SetBufferSizeForTest(997);
		Fastq2Fasta();
		SFasta SF;
		opt_minlen = 0;
		opt_maxlen = 0;
		SF.Open(Out);
		SeqData SD;
		unsigned n = 0;
		while (SF.GetNextSeqData(SD))
		{
			if (n < Reads.size())
			{
				Checks.Eq(std::string(SD.Label), Reads[n].first, "label " + std::to_string(n));
				Checks.Eq(std::string((const char *) SD.Seq, SD.L), Reads[n].second, "letters " + std::to_string(n));
			}
			++n;
		}
		Checks.Eq(n, unsigned(Reads.size()), "records");
	  });
}
