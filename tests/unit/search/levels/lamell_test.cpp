// The --ids list of the multi-level clustering and the seeds file name of a level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/levels/lamell.h"

namespace
{

TEST(LamellIds, ParsedAsFractionsHighestFirst)
{
	std::vector<double> Fracts;
	ParseLamellIds("97,90,99", Fracts);
	ASSERT_EQ(Fracts.size(), 3u);
	// Divided in double, so each equals what --cluster --id would be given.
	EXPECT_EQ(Fracts[0], 99.0/100.0);
	EXPECT_EQ(Fracts[1], 97.0/100.0);
	EXPECT_EQ(Fracts[2], 90.0/100.0);

	ParseLamellIds("10,99.9", Fracts);
	ASSERT_EQ(Fracts.size(), 2u);
	EXPECT_EQ(Fracts[0], 99.9/100.0);
	EXPECT_EQ(Fracts[1], 10.0/100.0);
}

TEST(LamellIds, SeedsSuffixIsRoundedPercentOfDoubleFraction)
{
	const struct { const char *Pct; const char *Name; } Cases[] =
	{
		{ "97", "s.97" }, { "98.5", "s.98" }, { "97.5", "s.98" }, { "95.5", "s.96" },
		{ "99.5", "s.100" }, { "90", "s.90" },
	};
	for (const auto &c : Cases)
	{
		std::vector<double> Fracts;
		ParseLamellIds(c.Pct, Fracts);
		ASSERT_EQ(Fracts.size(), 1u) << c.Pct;
		EXPECT_EQ(GetLevelSeedsFileName("s", Fracts[0]), c.Name) << c.Pct;
	}
}

} // namespace
