// Identity definitions: the worked examples under all six definitions with their
// explanations, the shape filters, the entry points that read --iddef, and identities
// computed on many threads at once with both alphabets.

#include <gtest/gtest.h>

#include "align/identity/identity.h"
#include "align/identity/idkernels.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;

namespace
{

// Sets the options the identity functions read and puts them back afterwards.
class IdOptions
{
public:
	IdOptions() : m_Left(opt_leftjust), m_Right(opt_rightjust), m_Q(opt_maxqgap),
	  m_T(opt_maxtgap), m_IdDef(opt_iddef)
	{
		opt_leftjust = false;
		opt_rightjust = false;
		opt_maxqgap = 0;
		opt_maxtgap = 0;
		opt_iddef = 0;
	}
	~IdOptions()
	{
		opt_leftjust = m_Left;
		opt_rightjust = m_Right;
		opt_maxqgap = m_Q;
		opt_maxtgap = m_T;
		opt_iddef = m_IdDef;
	}

private:
	bool m_Left, m_Right;
	unsigned m_Q, m_T, m_IdDef;
};

const unsigned char *U8(const char *s)
{
	return (const unsigned char *) s;
}

// Definition 4 divides in single precision.
double F(unsigned n, unsigned d)
{
	return double(float(n)/float(d));
}

struct IdWant
{
	double Id;
	const char *Explanation;
};

struct IdCase
{
	const char *Name;
	const char *A;
	const char *B;
	const char *Path;
	bool Nucleo;
	IdWant Want[6];
};

const IdCase g_Cases[] =
{
	{ "one mismatch inside", "ACGTACGTAC", "ACGTTCGTAC", "MMMMMMMMMM", true,
	  { { 0.9, "(ids=9/shorter_length=10)" }, { 0.9, "(ids=9/cols=10)" },
	    { 0.9, "(ids=9/cols=10)" }, { 0.9, "Gap opens 0, Id=1 - [(diffs=1)/(eff_cols=10)]" },
	    { F(9, 10), "(ids=9/cols=10)" }, { 8.0/9, "(ids=8/cols=9)" } } },
	// Definition 5 does not cover the last column.
	{ "one mismatch last", "ACGTACGTAC", "ACGTACGTAG", "MMMMMMMMMM", true,
	  { { 0.9, "(ids=9/shorter_length=10)" }, { 0.9, "(ids=9/cols=10)" },
	    { 0.9, "(ids=9/cols=10)" }, { 0.9, "Gap opens 0, Id=1 - [(diffs=1)/(eff_cols=10)]" },
	    { F(9, 10), "(ids=9/cols=10)" }, { 1.0, "(ids=9/cols=9)" } } },
	{ "gap of 5 in the target", "ACGTATTTTTCGTAC", "ACGTACGTAC", "MMMMMDDDDDMMMMM", true,
	  { { 1.0, "(ids=10/shorter_length=10)" }, { 10.0/15, "(ids=10/cols=15)" },
	    { 10.0/15, "(ids=10/cols=15)" }, { 1 - 1.0/11, "Gap opens 1, Id=1 - [(diffs=1)/(eff_cols=11)]" },
	    { F(10, 15), "(ids=10/cols=15)" }, { 9.0/14, "(ids=9/cols=14)" } } },
	{ "leading gap in the target", "TTACGTACGT", "ACGTACGT", "DDMMMMMMMM", true,
	  { { 1.0, "(ids=8/shorter_length=8)" }, { 0.8, "(ids=8/cols=10)" },
	    { 1.0, "(ids=8/cols=8)" }, { 1 - 1.0/9, "Gap opens 1, Id=1 - [(diffs=1)/(eff_cols=9)]" },
	    { F(8, 10), "(ids=8/cols=10)" }, { 0.0, "(term gap in Query)" } } },
	// N against A is a wildcard, left out everywhere except definition 3.
	{ "nucleotide wildcard", "ACGT", "NCGT", "MMMM", true,
	  { { 1.0, "(ids=3/shorter_length=3)" }, { 1.0, "(ids=3/cols=3)" },
	    { 1.0, "(ids=3/cols=3)" }, { 0.75, "Gap opens 0, Id=1 - [(diffs=1)/(eff_cols=4)]" },
	    { 1.0, "(ids=3/cols=3)" }, { 1.0, "(ids=2/cols=2)" } } },
	{ "case does not matter", "acgu", "ACGU", "MMMM", true,
	  { { 1.0, "(ids=4/shorter_length=4)" }, { 1.0, "(ids=4/cols=4)" },
	    { 1.0, "(ids=4/cols=4)" }, { 1.0, "Gap opens 0, Id=1 - [(diffs=0)/(eff_cols=4)]" },
	    { 1.0, "(ids=4/cols=4)" }, { 1.0, "(ids=3/cols=3)" } } },
	// U is a base for nucleotides; for amino acids it is a wildcard like X.
	{ "U against T", "UA", "TA", "MM", true,
	  { { 0.5, "(ids=1/shorter_length=2)" }, { 0.5, "(ids=1/cols=2)" },
	    { 0.5, "(ids=1/cols=2)" }, { 0.5, "Gap opens 0, Id=1 - [(diffs=1)/(eff_cols=2)]" },
	    { 0.5, "(ids=1/cols=2)" }, { 0.0, "(ids=0/cols=1)" } } },
	{ "amino wildcards", "MKXWU*", "MKAWTS", "MMMMMM", false,
	  { { 0.75, "(ids=3/shorter_length=4)" }, { 0.75, "(ids=3/cols=4)" },
	    { 0.75, "(ids=3/cols=4)" }, { 0.5, "Gap opens 0, Id=1 - [(diffs=3)/(eff_cols=6)]" },
	    { 0.75, "(ids=3/cols=4)" }, { 1.0, "(ids=3/cols=3)" } } },
	// An I right after a D continues the gap for definition 3.
	{ "gap across both sequences", "ACG", "ATG", "MIDM", true,
	  { { 2.0/3, "(ids=2/shorter_length=3)" }, { 0.5, "(ids=2/cols=4)" },
	    { 0.5, "(ids=2/cols=4)" }, { 1 - 1.0/3, "Gap opens 1, Id=1 - [(diffs=1)/(eff_cols=3)]" },
	    { 0.5, "(ids=2/cols=4)" }, { 1.0/3, "(ids=1/cols=3)" } } },
	{ "two gaps", "AACGGT", "ACGT", "MDMMDM", true,
	  { { 1.0, "(ids=4/shorter_length=4)" }, { 4.0/6, "(ids=4/cols=6)" },
	    { 4.0/6, "(ids=4/cols=6)" }, { 1 - 2.0/6, "Gap opens 2, Id=1 - [(diffs=2)/(eff_cols=6)]" },
	    { F(4, 6), "(ids=4/cols=6)" }, { 0.6, "(ids=3/cols=5)" } } },
	{ "no M column", "AC", "GT", "IIDD", true,
	  { { 0.0, "(ids=0/shorter_length=2)" }, { 0.0, "(ids=0/cols=4)" },
	    { 0.0, "(no matches)" }, { 0.0, "Gap opens 1, Id=1 - [(diffs=1)/(eff_cols=1)]" },
	    { 0.0, "(ids=0/cols=4)" }, { 0.0, "(ids=0/cols=0)" } } },
	{ "last M is the first column", "ACGT", "A", "MDDD", true,
	  { { 1.0, "(ids=1/shorter_length=1)" }, { 0.25, "(ids=1/cols=4)" },
	    { 1.0, "(ids=1/cols=1)" }, { 0.5, "Gap opens 1, Id=1 - [(diffs=1)/(eff_cols=2)]" },
	    { 0.25, "(ids=1/cols=4)" }, { 0.0, "(ids=0/cols=0)" } } },
};

} // namespace

TEST(Identity, WorkedExamples)
{
	IdOptions Opts;
	for (const IdCase &c : g_Cases)
	{
		for (unsigned d = 0; d < 6; ++d)
		{
			SCOPED_TRACE(std::string(c.Name) + ", definition " + std::to_string(d));
			char Expl[IDENTITY_EXPLANATION_BYTES];
			const double Id = GetFractIdPathEx(U8(c.A), U8(c.B), c.Path, c.Nucleo, Expl, d);
			EXPECT_DOUBLE_EQ(Id, c.Want[d].Id);
			EXPECT_STREQ(Expl, c.Want[d].Explanation);

			// Every entry point gives the same identity.
			opt_iddef = d;
			EXPECT_EQ(GetFractIdNoText(U8(c.A), U8(c.B), c.Path, c.Nucleo, d), Id);
			EXPECT_EQ(GetFractId(U8(c.A), U8(c.B), c.Path, c.Nucleo), Id);
			EXPECT_EQ(GetFractIdRowsDef(U8(c.A), U8(c.B), c.Path, c.Nucleo), Id);
			char Expl2[IDENTITY_EXPLANATION_BYTES];
			EXPECT_EQ(GetFractIdPath(U8(c.A), U8(c.B), c.Path, c.Nucleo, Expl2), Id);
			EXPECT_STREQ(Expl2, c.Want[d].Explanation);
			if (c.Nucleo)
			{
				EXPECT_EQ(GetFractIdNucleo(U8(c.A), U8(c.B), c.Path), Id);
				EXPECT_EQ(GetFractIdNucleoStr(U8(c.A), U8(c.B), std::string(c.Path)), Id);
				EXPECT_EQ(GetFractIdRowsDefFlag(U8(c.A), U8(c.B), c.Path), Id);
			}
		}
	}
}

TEST(Identity, NullAndEmptyPaths)
{
	IdOptions Opts;
	for (unsigned d = 0; d < 6; ++d)
	{
		char Expl[IDENTITY_EXPLANATION_BYTES] = "stale";
		EXPECT_EQ(GetFractIdPathEx(U8("A"), U8("A"), nullptr, true, Expl, d), 0.0);
		EXPECT_STREQ(Expl, "(NULL path)");
		strcpy(Expl, "stale");
		EXPECT_EQ(GetFractIdPathEx(U8("A"), U8("A"), "", true, Expl, d), 0.0);
		EXPECT_STREQ(Expl, "");
		EXPECT_EQ(GetFractIdPathEx(U8("A"), U8("A"), nullptr, false, nullptr, d), 0.0);
	}
}

TEST(Identity, ShapeFilters)
{
	struct Case
	{
		const char *Name;
		bool Left, Right;
		unsigned MaxQ, MaxT;
		const char *Path;
		const char *Rejection;	// null: accepted
	};
	const Case Cases[] =
	{
		{ "leftjust, ends in D", true, false, 0, 0, "MMMD", "(leftjust)" },
		{ "leftjust, ends in I", true, false, 0, 0, "MMMI", nullptr },
		{ "leftjust, starts with D", true, false, 0, 0, "DMMM", "(leftjust)" },
		{ "leftjust, starts with I", true, false, 0, 0, "IMMM", "(leftjust)" },
		{ "rightjust, starts with D", false, true, 0, 0, "DMMM", "(rightjust)" },
		{ "rightjust, starts with I", false, true, 0, 0, "IMMM", nullptr },
		{ "rightjust, ends in D", false, true, 0, 0, "MMMD", "(rightjust)" },
		{ "rightjust, ends in I", false, true, 0, 0, "MMMI", "(rightjust)" },
		{ "both justifications", true, true, 0, 0, "MIDM", nullptr },
		{ "leftjust before the gap limits", true, false, 1, 1, "MIIIMMD", "(leftjust)" },
		{ "maxqgap 2, gap of 2", false, false, 2, 0, "MMIIMM", nullptr },
		{ "maxqgap 2, gap of 3", false, false, 2, 0, "MMIIIMM", "(maxqgap)" },
		{ "maxqgap 2, target gap", false, false, 2, 0, "MMDMMM", "(maxtgap)" },
		{ "maxtgap 1, gap of 2", false, false, 0, 1, "MDDMM", "(maxtgap)" },
		{ "maxtgap 1, leading query gap", false, false, 0, 1, "IIIMM", "(maxqgap)" },
		// Not judged: the run that the last M ends, and the gaps after it.
		{ "run ended by the last M", false, false, 0, 1, "MDDDM", nullptr },
		{ "trailing gaps", false, false, 1, 1, "MMDDDIII", nullptr },
		// A mixed run is judged by its last column.
		{ "mixed run ending in I", false, false, 2, 0, "MDIMM", nullptr },
		{ "mixed run ending in D", false, false, 2, 0, "MIDMM", "(maxtgap)" },
		{ "mixed run too long", false, false, 2, 5, "MDDIIIMM", "(maxqgap)" },
	};
	// Letters long enough for any of the paths.
	const char *A = "ACGTACGTACGT";
	const char *B = "ACGTACGTACGT";
	for (const Case &c : Cases)
	{
		IdOptions Opts;
		opt_leftjust = c.Left;
		opt_rightjust = c.Right;
		opt_maxqgap = c.MaxQ;
		opt_maxtgap = c.MaxT;
		for (unsigned d = 0; d < 6; ++d)
		{
			char Expl[IDENTITY_EXPLANATION_BYTES];
			const double Id = GetFractIdPathEx(U8(A), U8(B), c.Path, true, Expl, d);
			if (c.Rejection != nullptr)
			{
				EXPECT_EQ(Id, 0.0) << c.Name << ", definition " << d;
				EXPECT_STREQ(Expl, c.Rejection) << c.Name << ", definition " << d;
				continue;
			}
			// An accepted path gets the definition's own identity.
			char PlainExpl[IDENTITY_EXPLANATION_BYTES];
			double Plain;
			{
				IdOptions Off;
				Plain = GetFractIdPathEx(U8(A), U8(B), c.Path, true, PlainExpl, d);
			}
			EXPECT_EQ(Id, Plain) << c.Name << ", definition " << d;
			EXPECT_STREQ(Expl, PlainExpl) << c.Name << ", definition " << d;
		}
	}
}

TEST(Identity, InvalidDefinitionAndPathLetters)
{
	EXPECT_EXIT(GetFractIdPathEx(U8("A"), U8("A"), "M", true, nullptr, 6), ExitedWithCode(1),
	  FatalMessage("--iddef 6 invalid"));
	EXPECT_EXIT({ opt_iddef = 7; GetFractId(U8("A"), U8("A"), "M", false); }, ExitedWithCode(1),
	  FatalMessage("--iddef 7 invalid"));
	EXPECT_EXIT(GetFractIdPathEx(U8("AA"), U8("AA"), "MXM", true, nullptr, 1), ExitedWithCode(1),
	  FatalMessage("Invalid letter 'X' (0x58) in alignment path"));
	EXPECT_EXIT({ opt_maxqgap = 1; GetFractIdPathEx(U8("AAA"), U8("AAA"), "MSMM", true, nullptr, 0); },
	  ExitedWithCode(1), HasSubstr("assert failed: c == 'D' || c == 'I'"));
}

namespace
{

struct RandomPair
{
	std::string A, B, Path;
	bool Nucleo;
};

std::vector<RandomPair> MakeRandomPairs(unsigned Count)
{
	std::mt19937 Rng(12345);
	std::vector<RandomPair> Pairs;
	const std::string NucLetters = "ACGTNacgtRU";
	const std::string AminoLetters = "ACDEFGHIKLMNPQRSTVWYXBZ*acd";
	for (unsigned n = 0; n < Count; ++n)
	{
		RandomPair P;
		P.Nucleo = (n % 2 == 0);
		const std::string &L = (P.Nucleo ? NucLetters : AminoLetters);
		const unsigned Cols = 1 + Rng() % 60;
		for (unsigned c = 0; c < Cols; ++c)
		{
			const unsigned r = Rng() % 10;
			const char Col = (r < 6 ? 'M' : (r < 8 ? 'D' : 'I'));
			P.Path.push_back(Col);
			const char a = L[Rng() % L.size()];
			// Mostly identical letters, so every definition sees identities.
			const char b = (Rng() % 3 == 0 ? L[Rng() % L.size()] : a);
			if (Col != 'I')
				P.A.push_back(a);
			if (Col != 'D')
				P.B.push_back(b);
		}
		Pairs.push_back(P);
	}
	return Pairs;
}

} // namespace

// Identities keep no state between calls, so threads with different alphabets may
// compute them at the same time.
TEST(Identity, ConcurrentCallsWithBothAlphabets)
{
	IdOptions Opts;
	const std::vector<RandomPair> Pairs = MakeRandomPairs(400);
	std::vector<double> Want(Pairs.size()*6);
	std::vector<std::string> WantExpl(Pairs.size()*6);
	for (size_t i = 0; i < Pairs.size(); ++i)
		for (unsigned d = 0; d < 6; ++d)
		{
			char Expl[IDENTITY_EXPLANATION_BYTES];
			Want[i*6 + d] = GetFractIdPathEx(U8(Pairs[i].A.c_str()), U8(Pairs[i].B.c_str()),
			  Pairs[i].Path.c_str(), Pairs[i].Nucleo, Expl, d);
			WantExpl[i*6 + d] = Expl;
		}

	const unsigned ThreadCount = 8;
	std::vector<unsigned> Mismatches(ThreadCount, 0);
	std::vector<std::thread> Threads;
	for (unsigned t = 0; t < ThreadCount; ++t)
		Threads.emplace_back([&, t]
		{
			for (unsigned Rep = 0; Rep < 20; ++Rep)
				for (size_t k = 0; k < Pairs.size(); ++k)
				{
					// Each thread walks the pairs from its own start, so alphabets interleave.
					const size_t i = (k + t*37) % Pairs.size();
					for (unsigned d = 0; d < 6; ++d)
					{
						char Expl[IDENTITY_EXPLANATION_BYTES];
						const double Id = GetFractIdPathEx(U8(Pairs[i].A.c_str()),
						  U8(Pairs[i].B.c_str()), Pairs[i].Path.c_str(), Pairs[i].Nucleo, Expl, d);
						if (Id != Want[i*6 + d] || WantExpl[i*6 + d] != Expl)
							++Mismatches[t];
					}
				}
		});
	for (std::thread &t : Threads)
		t.join();
	for (unsigned t = 0; t < ThreadCount; ++t)
		EXPECT_EQ(Mismatches[t], 0u) << "thread " << t;
}

namespace
{

bool SameCounts(const PathColCounts &x, const PathColCounts &y)
{
	return x.Ids == y.Ids && x.Mismatches == y.Mismatches && x.Wilds == y.Wilds &&
	  x.MCols == y.MCols && x.DCols == y.DCols && x.ICols == y.ICols;
}

std::string CountsStr(const PathColCounts &c)
{
	return std::to_string(c.Ids) + " ids " + std::to_string(c.Mismatches) + " mism " +
	  std::to_string(c.Wilds) + " wild " + std::to_string(c.MCols) + "M " +
	  std::to_string(c.DCols) + "D " + std::to_string(c.ICols) + "I";
}

} // namespace

// The run-at-a-time count against the column-at-a-time one: long M runs of mostly equal
// letters (so whole blocks of sixteen settle at once, and blocks with one odd pair do
// not), differences of every kind at random places, both alphabets, any column range.
TEST(Identity, FastColumnCountMatchesPlain)
{
	std::mt19937 Rng(777);
	const std::string Odd[2] = { "NacgtRUu-.", "XBZ*acdU-." };
	const std::string Base[2] = { "ACGT", "ACDEFGHIKLMNPQRSTVWY" };
	for (unsigned Trial = 0; Trial < 4000; ++Trial)
	{
		const bool Nucleo = (Trial % 4 != 3);
		const std::string &L = Base[Nucleo ? 0 : 1];
		const std::string &O = Odd[Nucleo ? 0 : 1];
		// Rare differences in some trials, frequent in others.
		const unsigned DiffPer1000 = (Trial % 3 == 0) ? 2 : (Trial % 3 == 1) ? 30 : 300;
		const unsigned Cols = unsigned(Rng() % 400);
		std::string A, B, Path;
		for (unsigned c = 0; c < Cols; ++c)
		{
			const bool Diff = Rng() % 1000 < DiffPer1000;
			char Col = 'M';
			if (Diff && Rng() % 4 == 0)
				Col = (Rng() % 2 == 0) ? 'D' : 'I';
			Path.push_back(Col);
			char a = L[Rng() % L.size()];
			char b = a;
			if (Diff && Col == 'M')
			{
				switch (Rng() % 5)
				{
				case 0: b = L[Rng() % L.size()]; break;
				case 1: b = O[Rng() % O.size()]; break;
				case 2: a = O[Rng() % O.size()]; break;
				case 3: a = b = O[Rng() % O.size()]; break;
				default: a = char(tolower(a)); break;
				}
			}
			if (Col != 'I')
				A.push_back(a);
			if (Col != 'D')
				B.push_back(b);
		}
		const size_t Hi = (Rng() % 3 == 0) ? Rng() % (Cols + 1) : Cols;
		const size_t Lo = (Rng() % 3 == 0) ? Rng() % (Hi + 1) : 0;
		const PathColCounts Fast = CountPathCols(U8(A.c_str()), U8(B.c_str()), Path.c_str(),
		  Nucleo, Lo, Hi);
		const PathColCounts Plain = CountPathColsPlain(U8(A.c_str()), U8(B.c_str()),
		  Path.c_str(), Nucleo, Lo, Hi);
		ASSERT_TRUE(SameCounts(Fast, Plain)) << "trial " << Trial << " cols " << Lo << "-" << Hi
		  << "\nfast  " << CountsStr(Fast) << "\nplain " << CountsStr(Plain) << "\n" << A << "\n"
		  << B << "\n" << Path;
	}
}

// Runs of equal upper-case letters around the sixteen-pair block, with one odd pair at
// each place of the block.
TEST(Identity, FastColumnCountAtBlockEdges)
{
	for (unsigned n : { 1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u })
		for (unsigned k = 0; k <= n; ++k)
			for (const char *Pair : { "AA", "AC", "aA", "AN", "NN", "UT", "UU", "Aa", "--" })
			{
				std::string A(n, 'G'), B(n, 'G');
				if (k < n)
				{
					A[k] = Pair[0];
					B[k] = Pair[1];
				}
				const std::string Path = "D" + std::string(n, 'M') + "I";
				A = "C" + A;
				B += "T";
				const PathColCounts Fast = CountPathCols(U8(A.c_str()), U8(B.c_str()),
				  Path.c_str(), true, 0, Path.size());
				const PathColCounts Plain = CountPathColsPlain(U8(A.c_str()), U8(B.c_str()),
				  Path.c_str(), true, 0, Path.size());
				ASSERT_TRUE(SameCounts(Fast, Plain)) << n << " " << k << " " << Pair << "\n"
				  << CountsStr(Fast) << "\n" << CountsStr(Plain);
				ASSERT_EQ(Fast.MCols, n);
			}
}

// The SSE2 forms of the run count and of the run's end against their plain twins on
// random runs: letters drawn from each pool (upper-case bases only, then with lower case,
// wildcards and other bytes among them), B mostly equal to A, paths mostly M, any
// alignment.
TEST(Identity, SSE2RunKernelsEqualPlain)
{
	if (!VEXOR_X86_KERNELS)
		GTEST_SKIP() << "no x86 kernels in this build";
	const std::string Pools[] = { "ACGT", "ACGTACGTACGTacgtNnUuRX-.*", "ACGT\x01\xff~ " };
	std::mt19937 Rng(4817);
	for (unsigned Trial = 0; Trial < 3000; ++Trial)
	{
		const std::string &Pool = Pools[Trial%3];
		const size_t n = Rng()%200;
		const size_t Offset = Rng()%16;
		const unsigned DiffPer100 = (Trial%4 == 0 ? 0 : Trial%4 == 1 ? 2 : 30);
		std::string A(Offset, 'A'), B(Offset, 'A');
		std::string Path;
		for (size_t i = 0; i < n; ++i)
		{
			const char a = Pool[Rng()%Pool.size()];
			const bool Diff = (Rng()%100 < DiffPer100);
			const char b = (Diff ? Pool[Rng()%Pool.size()] : a);
			A.push_back(a);
			B.push_back(b);
			const bool Gap = (Rng()%100 < DiffPer100);
			Path.push_back(Gap ? "DIX"[Trial%3] : 'M');
		}
		PathColCounts Fast, Plain;
		CountMRunNucleo_sse2(U8(A.c_str()) + Offset, U8(B.c_str()) + Offset, n, Fast);
		CountMRunPlain(U8(A.c_str()) + Offset, U8(B.c_str()) + Offset, n, true, Plain);
		ASSERT_TRUE(SameCounts(Fast, Plain)) << "trial " << Trial << "\nfast  "
		  << CountsStr(Fast) << "\nplain " << CountsStr(Plain);

		const size_t Hi = Rng()%(n + 1);
		const size_t Col = Rng()%(Hi + 1);
		ASSERT_EQ(MRunEnd_sse2(Path.c_str(), Col, Hi), MRunEndPlain(Path.c_str(), Col, Hi))
		  << "trial " << Trial << " cols " << Col << "-" << Hi << "\n" << Path;
	}
}

// The bound from part of a path: never below the identity of the whole path, whichever
// side the rest joins on and whatever it holds (gaps, wildcards, lower case, at most
// Rest identical columns); and reached when the rest is Rest identical columns.
TEST(Identity, BoundOfPartHoldsForWholePath)
{
	IdOptions Opts;
	std::mt19937 Rng(4242);
	const std::string Letters[2] = { "ACGTACGTNacgtRU", "ACDEFGHIKLMNPQRSTVWYXacd" };
	unsigned Reached = 0;
	for (unsigned Trial = 0; Trial < 20000; ++Trial)
	{
		const bool Nucleo = (Trial % 4 != 3);
		const std::string &L = Letters[Nucleo ? 0 : 1];
		const unsigned Cols = 1 + unsigned(Rng() % 120);
		const unsigned SimPer100 = unsigned(Rng() % 101);
		std::string A, B, Path;
		for (unsigned c = 0; c < Cols; ++c)
		{
			const unsigned r = unsigned(Rng() % 100);
			const char Col = (r < 8) ? 'D' : (r < 16) ? 'I' : 'M';
			Path.push_back(Col);
			const char a = L[Rng() % L.size()];
			const char b = (unsigned(Rng() % 100) < SimPer100) ? a : L[Rng() % L.size()];
			if (Col != 'I')
				A.push_back(a);
			if (Col != 'D')
				B.push_back(b);
		}
		// The part: a prefix or a suffix of the path.
		const size_t Cut = Rng() % (Cols + 1);
		const bool PartFirst = (Rng() % 2 == 0);
		const size_t PLo = (PartFirst ? 0 : Cut);
		const size_t PHi = (PartFirst ? Cut : Cols);
		if (PLo == PHi)
			continue;
		// The letters before the part's first column.
		size_t ai = 0, bi = 0;
		for (size_t c = 0; c < PLo; ++c)
		{
			ai += (Path[c] != 'I');
			bi += (Path[c] != 'D');
		}
		const std::string Part = Path.substr(PLo, PHi - PLo);
		const PathColCounts Rest = PartFirst ?
		  CountPathColsPlain(U8(A.c_str()), U8(B.c_str()), Path.c_str(), Nucleo, Cut, Cols) :
		  CountPathColsPlain(U8(A.c_str()), U8(B.c_str()), Path.c_str(), Nucleo, 0, Cut);
		const unsigned Slack = (Rng() % 2 == 0) ? 0 : unsigned(Rng() % 20);
		const double Bound = GetFractIdBoundOfPart(U8(A.c_str()) + ai, U8(B.c_str()) + bi,
		  Part.c_str(), Nucleo, Rest.Ids + Slack);
		const double Id = GetFractIdPathEx(U8(A.c_str()), U8(B.c_str()), Path.c_str(), Nucleo,
		  nullptr, 0);
		ASSERT_GE(Bound, Id) << "trial " << Trial << " part " << PLo << "-" << PHi << " rest "
		  << Rest.Ids << "+" << Slack << "\n" << A << "\n" << B << "\n" << Path;
		Reached += (Bound == Id && Bound < 1);
	}
	EXPECT_GT(Reached, 100u);

	// Worked: 7 identical columns of 10 and 5 more identical ones: 12/15.
	const char *PA = "AAAAAAACCC";
	const char *PB = "AAAAAAAGGG";
	EXPECT_EQ(GetFractIdBoundOfPart(U8(PA), U8(PB), "MMMMMMMMMM", true, 5), 12.0/15);
	EXPECT_EQ(GetFractIdPathEx(U8("AAAAAAACCCAAAAA"), U8("AAAAAAAGGGAAAAA"),
	  "MMMMMMMMMMMMMMM", true, nullptr, 0), 12.0/15);
	// A part of identical columns only, or none left to count, gives no bound.
	EXPECT_EQ(GetFractIdBoundOfPart(U8("ACGT"), U8("ACGT"), "MMMM", true, 3), 1.0);
	EXPECT_EQ(GetFractIdBoundOfPart(U8("N"), U8("A"), "M", true, 0), 1.0);
}
