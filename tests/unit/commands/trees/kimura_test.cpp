// The Kimura correction: its table against the distance tool's copy, the formula
// below D = 0.75, the table's rounding to the nearest thousandth, and the cap.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "assert_matcher.h"
#include "commands/trees/kimura.h"
#include "test_helpers.h"

namespace
{

using testing::ExitedWithCode;
using vxtest::FatalMessage;

// The integers of the gapdist source's dayhoff_pams initialiser, comments dropped.
std::vector<int> ReadGapdistTable()
{
	std::ifstream f(std::string(TEST_DATA_DIR) + "/../../src/gapdist/needle.cpp");
	std::stringstream ss;
	ss << f.rdbuf();
	const std::string Text = ss.str();
	std::vector<int> Values;
	const size_t Start = Text.find("dayhoff_pams[181] = {");
	if (Start == std::string::npos)
		return Values;
	const size_t End = Text.find("};", Start);
	std::string Body = Text.substr(Start, End - Start);
	Body = Body.substr(Body.find('{') + 1);
	Body = std::regex_replace(Body, std::regex("//[^\n]*"), "");
	const std::regex Number("[0-9]+");
	for (auto i = std::sregex_iterator(Body.begin(), Body.end(), Number);
	  i != std::sregex_iterator(); ++i)
		Values.push_back(std::stoi(i->str()));
	return Values;
}

TEST(Kimura, TableEqualsDistanceTool)
{
	const std::vector<int> Gapdist = ReadGapdistTable();
	ASSERT_EQ(Gapdist.size(), size_t(KIMURA_TABLE_ENTRIES));
	for (unsigned k = 0; k < KIMURA_TABLE_ENTRIES; ++k)
		EXPECT_EQ(g_KimuraPAMs[k], Gapdist[k]) << "entry " << k;
	EXPECT_EQ(g_KimuraPAMs[0], 195);
	EXPECT_EQ(g_KimuraPAMs[180], 988);
	for (unsigned k = 1; k < KIMURA_TABLE_ENTRIES; ++k)
		EXPECT_LE(g_KimuraPAMs[k - 1], g_KimuraPAMs[k]) << "entry " << k;
}

TEST(Kimura, Values)
{
	const struct
	{
		double Identity;
		double Want;
	} Rows[] =
	{
		{ 1.0, 0.0 },
		{ 0.25, 1.95 },         // D = 0.75: the first entry, below the formula's 1.98
		{ 1 - 0.7504, 1.95 },   // nearest thousandth 0.750
		{ 1 - 0.7506, 1.96 },   // 0.751
		{ 1 - 0.7996, 2.46 },   // 0.800: entry 50
		{ 0.07, 9.88 },         // D = 0.93: the last entry
		{ 0.0699, 10.0 },
		{ 0.0, 10.0 },
	};
	for (const auto &r : Rows)
		EXPECT_NEAR(IdentityToCorrectedDist(r.Identity), r.Want, 1e-12) << r.Identity;

	EXPECT_NEAR(IdentityToCorrectedDist(0.5), -std::log(0.45), 1e-15);
	EXPECT_NEAR(IdentityToCorrectedDist(0.5), 0.7985, 1e-4);
	const double JustBelow = IdentityToCorrectedDist(0.2500001);
	EXPECT_NEAR(JustBelow, 1.98, 0.01);
	EXPECT_GT(JustBelow, IdentityToCorrectedDist(0.25));
}

// Each thousandth of D from 0.750 to 0.930 lands on its own entry.
TEST(Kimura, EveryEntry)
{
	for (unsigned k = 0; k < KIMURA_TABLE_ENTRIES; ++k)
	{
		const double Identity = 1.0 - (0.75 + k/1000.0);
		EXPECT_DOUBLE_EQ(IdentityToCorrectedDist(Identity), g_KimuraPAMs[k]/100.0) << k;
	}
}

// The formula rises with D and stays finite up to the table.
TEST(Kimura, FormulaMonotonic)
{
	double Last = -1;
	for (unsigned i = 0; i < 750; ++i)
	{
		const double d = IdentityToCorrectedDist(1.0 - i/1000.0);
		EXPECT_TRUE(std::isfinite(d));
		EXPECT_GT(d, Last) << i;
		Last = d;
	}
}

TEST(KimuraDeathTest, IdentityOutOfRange)
{
	EXPECT_EXIT(IdentityToCorrectedDist(-0.01), ExitedWithCode(1),
	  FatalMessage("IdentityToCorrectedDist(-0.01), identity must be in range 0.0 to 1.0"));
	EXPECT_EXIT(IdentityToCorrectedDist(1.5), ExitedWithCode(1),
	  FatalMessage("IdentityToCorrectedDist(1.5), identity must be in range 0.0 to 1.0"));
	EXPECT_EXIT(IdentityToCorrectedDist(std::nan("")), ExitedWithCode(1),
	  FatalMessage("IdentityToCorrectedDist(nan), identity must be in range 0.0 to 1.0"));
}

} // namespace
