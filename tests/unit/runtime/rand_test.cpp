// The run's random generator: seeded once, from --randseed when given, and the same
// seed gives the same sequence in every run.

#include "runtime/myutils.h"
#include "test_helpers.h"

#include <string>
#include <unistd.h>

namespace
{

// In a child: seeds from Seed, draws a few values (asking for a new seed half way,
// which must change nothing), writes them to Path and exits.
[[noreturn]] void DrawSequence(const std::string &Path, unsigned Seed)
{
	vxtest::LogToStderr();
	optset_randseed = true;
	opt_randseed = Seed;
	std::string Values;
	for (int i = 0; i < 6; ++i)
	{
		if (i == 3)
		{
			opt_randseed = Seed + 1;
			ResetRand();
		}
		Values += std::to_string(randu32()) + " ";
	}
	vxtest::WriteFileText(Path, Values);
	fflush(nullptr);
	_exit(0);
}

TEST(RandDeathTest, SameSeedSameSequence)
{
	const std::string First = vxtest::ScratchPath("rand_first.txt");
	const std::string Again = vxtest::ScratchPath("rand_again.txt");
	const std::string Other = vxtest::ScratchPath("rand_other.txt");
	using Text = testing::Matcher<const std::string &>;
	EXPECT_EXIT(DrawSequence(First, 42), testing::ExitedWithCode(0), Text(testing::Eq("RandSeed=42\n")));
	EXPECT_EXIT(DrawSequence(Again, 42), testing::ExitedWithCode(0), Text(testing::Eq("RandSeed=42\n")));
	EXPECT_EXIT(DrawSequence(Other, 43), testing::ExitedWithCode(0), Text(testing::Eq("RandSeed=43\n")));

	const std::string a = vxtest::ReadFileText(First);
	EXPECT_EQ(vxtest::SplitLines(a).size(), 1u);
	EXPECT_FALSE(a.empty());
	EXPECT_EQ(a, vxtest::ReadFileText(Again));
	EXPECT_NE(a, vxtest::ReadFileText(Other));
}

} // namespace
