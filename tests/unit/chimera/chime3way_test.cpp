// Three-way rows from two query-anchored paths: layouts worked out by hand (query
// letters one column each, insert blocks as wide as the longer insert and filled from
// the left, upper case everywhere) and the paths that do not fit their sequences.

#include <gtest/gtest.h>

#include <string>

#include "assert_matcher.h"
#include "chimera/make3way.h"
#include "runtime/myutils.h"
#include "seq/seqdata.h"

using testing::ExitedWithCode;
using vxtest::AssertFailure;

namespace
{

// A view over a string the caller keeps alive.
struct View
{
	SeqData SD;
	View(const char *Label, const std::string &Letters)
	{
		SD.Label = Label;
		SD.Seq = (const byte *) Letters.data();
		SD.L = unsigned(Letters.size());
		SD.Nucleo = true;
	}
};

struct Case
{
	const char *Name;
	std::string Q, A, B, PathQA, PathQB;
	std::string Q3, A3, B3;
};

TEST(Make3Way, HandLaidRows)
{
	const Case Cases[] =
	{
		// Deletions only: one column per query letter; lower case comes out upper.
		{ "MAndDOnly", "acgTA", "ACGT", "acgta", "MMDMM", "MMMMM",
		  "ACGTA", "AC-GT", "ACGTA" },
		// A inserts 2 and B 3 before query letter 2: one block of 3, A padded right.
		{ "SharedBlock", "ACGT", "ACTTGT", "ACAAAGT", "MMIIMM", "MMIIIMM",
		  "AC---GT", "ACTT-GT", "ACAAAGT" },
		// Leading insert of A, trailing insert of B.
		{ "LeadingTrailing", "ACG", "TACG", "ACGTT", "IMMM", "MMMII",
		  "-ACG--", "TACG--", "-ACGTT" },
		// Inserts at different places, a deletion, lower-case inserted letters.
		{ "Mixed", "GATTACA", "GATcTACA", "GTTACAa", "MMMIMMMM", "MDMMMMMI",
		  "GAT-TACA-", "GATCTACA-", "G-T-TACAA" },
		// A one-letter query that one parent deletes.
		{ "OneLetter", "a", "", "G", "D", "M",
		  "A", "-", "G" },
	};
	for (const Case &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		View Q("q", c.Q), A("a", c.A), B("b", c.B);
		std::string Q3 = "junk", A3 = "junk", B3 = "junk";
		Make3Way(Q.SD, A.SD, B.SD, c.PathQA, c.PathQB, Q3, A3, B3);
		EXPECT_EQ(Q3, c.Q3);
		EXPECT_EQ(A3, c.A3);
		EXPECT_EQ(B3, c.B3);
	}
}

// No column is a gap in all three rows, and the column count is the query length
// plus the widest insert at each place.
TEST(Make3Way, NoAllGapColumn)
{
	const std::string Qs = "ACGTACGT", As = "TTACGTAACGTGG", Bs = "ACAGTCCCCGT";
	// A inserts 2 before query letter 0, 1 before 5 and 2 at the end; B deletes
	// letter 1 and inserts 1 before 3 and 3 before 6.
	const std::string PathQA = "IIMMMMMIMMMII";
	const std::string PathQB = "MDMIMMMIIIMM";
	View Q("q", Qs), A("a", As), B("b", Bs);
	std::string Q3, A3, B3;
	Make3Way(Q.SD, A.SD, B.SD, PathQA, PathQB, Q3, A3, B3);
	ASSERT_EQ(Q3.size(), 8u + 2 + 1 + 1 + 3 + 2);
	ASSERT_EQ(A3.size(), Q3.size());
	ASSERT_EQ(B3.size(), Q3.size());
	for (size_t i = 0; i < Q3.size(); ++i)
		EXPECT_FALSE(Q3[i] == '-' && A3[i] == '-' && B3[i] == '-') << "column " << i;
	EXPECT_EQ(Q3, "--ACG-TA-C---GT--");
	EXPECT_EQ(A3, "TTACG-TAAC---GTGG");
	EXPECT_EQ(B3, "--A-CAGT-CCCCGT--");
}

void RunMake3Way(const std::string &Qs, const std::string &As, const std::string &Bs,
  const std::string &PathQA, const std::string &PathQB)
{
	View Q("q", Qs);
	View A("a", As);
	View B("b", Bs);
	std::string Q3, A3, B3;
	Make3Way(Q.SD, A.SD, B.SD, PathQA, PathQB, Q3, A3, B3);
}

class Make3WayDeathTest : public testing::Test
{
};

TEST_F(Make3WayDeathTest, PathsThatDoNotFit)
{
	const struct { const char *Name; std::string PathQA, PathQB; const char *Expr; } Cases[] =
	{
		{ "BadLetter", "MMXM", "MMMM", "c == 'I'" },
		// One query column too many stops before any count or letter is read past the end.
		{ "QueryOverrun", "MMMMD", "MMMM", "QPos < LQ" },
		{ "QueryShortA", "MMM", "MMMM", "QPos == LQ" },
		{ "ParentOverrunA", "MMMMI", "MMMM", "APos < LA" },
		{ "ParentLeftA", "MMDM", "MMMM", "APos == LA" },
		{ "ParentOverrunB", "MMMM", "IMMMM", "BPos < LB" },
		{ "ParentLeftB", "MMMM", "DMMM", "BPos == LB" },
	};
	const std::string Qs = "ACGT", As = "ACGT", Bs = "ACGT";
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(c.Name);
		EXPECT_EXIT(RunMake3Way(Qs, As, Bs, c.PathQA, c.PathQB), ExitedWithCode(1),
		  AssertFailure("make3way", c.Expr));
	}
}

} // namespace
