// The level file: a written file reads back equal (labels with blanks, '|', edge blanks
// and empty ones), and every damaged or inconsistent file is refused with its message.

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include "runtime/myutils.h"
#include "search/levels/hire.h"
#include "test_helpers.h"

namespace
{

using vxtest::FatalMessage;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

// Appends a level numbered by the count before the push, so calls made in order give levels 0, 1,
// 2; it fills m_Levels directly and skips every check the reader makes.
void AddLevel(HireLevels &HL, double FractId, const std::vector<unsigned> &Members,
  const std::vector<unsigned> &Seeds)
{
	HireLevel Level;
	Level.LevelIndex = HL.GetLevelCount();
	Level.FractId = FractId;
	Level.MemberIds = Members;
	Level.SeedIds = Seeds;
	HL.m_Levels.push_back(Level);
}

// The levels nest as the reader requires: level 0 lists all six ids, level 1's members {0, 2, 4}
// are exactly level 0's distinct seeds, level 2's {0, 4} are level 1's, and each seed is its own
// seed.
TEST(LevelFile, WriteThenReadGivesEqualResult)
{
	HireLevels HL;
	HL.m_Labels = { "a b", "tr|P12345|NAME desc", " edge ", "", "x\ty", "plain" };
	// 4294967295 is the largest unsigned 32-bit value and 0 the smallest, so both ends of the
	// length field go through the text.
	HL.m_SeqLengths = { 5, 4294967295u, 0, 7, 3, 2 };
	AddLevel(HL, 0.975, { 0, 1, 2, 3, 4, 5 }, { 0, 0, 2, 2, 4, 0 });
	AddLevel(HL, 0.9, { 0, 2, 4 }, { 0, 0, 4 });
	AddLevel(HL, 0.355, { 0, 4 }, { 4, 4 });
	const std::string Path = ScratchPath("roundtrip.levels");
	HL.WriteLevelFile(Path);

	const std::string Text = vxtest::ReadFileText(Path);
	// The head is the level count, then the label count, then index, length and label per
	// sequence; the empty label leaves nothing after the second TAB.
	EXPECT_NE(Text.find("3\n6\n0\t5\ta b\n1\t4294967295\ttr|P12345|NAME desc\n2\t0\t edge \n3\t7\t\n"),
	  std::string::npos) << Text;
	// A level header holds index, member count and the identity as a percent (0.975 gives 97.5);
	// each member line gives level, id and seed, with '*' where the member is its own seed.
	EXPECT_NE(Text.find("LEVEL\t0\t6\t97.5\n0\t0\t*\n0\t1\t0\n"), std::string::npos) << Text;
	// In level 2, member 0 has seed 4 and is written as 4, while member 4 seeds itself and shows
	// '*'; 0.355 appears as 35.5.
	EXPECT_NE(Text.find("LEVEL\t2\t2\t35.5\n2\t0\t4\n2\t4\t*\n"), std::string::npos) << Text;

	HireLevels R;
	R.ReadLevelFile(Path);
	EXPECT_EQ(R.m_Labels, HL.m_Labels);
	EXPECT_EQ(R.m_SeqLengths, HL.m_SeqLengths);
	ASSERT_EQ(R.GetLevelCount(), HL.GetLevelCount());
	for (unsigned k = 0; k < HL.GetLevelCount(); ++k)
	{
		const HireLevel &A = HL.GetLevel(k);
		const HireLevel &B = R.GetLevel(k);
		// Levels must be numbered by their order in the file, 0 first.
		EXPECT_EQ(B.LevelIndex, k);
		// One decimal of a percent is kept.
		EXPECT_NEAR(B.FractId, A.FractId, 1e-12) << k;
		EXPECT_EQ(B.MemberIds, A.MemberIds) << k;
		EXPECT_EQ(B.SeedIds, A.SeedIds) << k;
	}
}

// Lines a hand might write: blanks instead of TABs still split into three fields.
TEST(LevelFile, BlankSeparatedLinesRead)
{
	const std::string Path = ScratchPath("blanks.levels");
	// Double blanks, as in '0 4  a' and '0  1 0', still give three fields, and the percent 90 has
	// no decimal.
	WriteFileText(Path, "1\n2\n0 4  a\n1 3 b\nLEVEL 0 2 90\n0 0 *\n0  1 0\n");
	HireLevels R;
	R.ReadLevelFile(Path);
	EXPECT_EQ(R.m_Labels, std::vector<std::string>({ "a", "b" }));
	EXPECT_EQ(R.m_SeqLengths, std::vector<unsigned>({ 4, 3 }));
	// Member 0's '*' reads back as its own id 0, and member 1 keeps the seed 0 written for it.
	EXPECT_EQ(R.GetLevel(0).SeedIds, std::vector<unsigned>({ 0, 0 }));
	EXPECT_DOUBLE_EQ(R.GetLevel(0).FractId, 0.9);
}

// One refused file: Name names both the scratch file and the generated test, and Text is written
// as it stands.
struct BadFile
{
	const char *Name;
	const char *Text;
	// {F} stands for the file name.
	const char *Msg;
};

const char *const L3 = "0\t4\ta\n1\t4\tb\n2\t4\tc\n";

// Counts that fit in 32 bits are refused only when the file ends first; 4294967296 and -1 fail as
// numbers; message line numbers count from 1. Each consistency case breaks one rule: unique
// members, ids below the sequence count, every id in level 0, self-seeded seeds, upper levels
// holding exactly the seeds below.
const BadFile g_BadFiles[] =
{
	{ "empty", "", "Unexpected end-of-file" },
	{ "no_label_count", "1\n", "Unexpected end-of-file" },
	{ "labels_cut_short", "1\n3\n0\t4\ta\n", "Unexpected end-of-file" },
	{ "members_cut_short", "1\n1\n0\t4\ta\nLEVEL\t0\t2\t97.0\n0\t0\t*\n", "Unexpected end-of-file" },
	{ "level_count_huge", "4000000000\n1\n0\t4\ta\nLEVEL\t0\t1\t97.0\n0\t0\t*\n", "Unexpected end-of-file" },
	{ "label_count_huge", "1\n4000000000\n0\t4\ta\n", "Unexpected end-of-file" },
	{ "label_two_fields", "1\n1\n0 4\n", "Expected 3 fields, got: '0 4'" },
	{ "label_blank_without_tabs", "1\n1\n0 4 a b\n", "Expected 3 fields, got: '0 4 a b'" },
	{ "label_out_of_order", "1\n2\n0\t4\ta\n2\t4\tb\n", "Expected label 1, got: '2\t4\tb'" },
	{ "header_three_fields", "1\n1\n0\t4\ta\nLEVEL\t0\t1\n", "Expected 4 fields, got: 'LEVEL\t0\t1'" },
	{ "header_keyword", "1\n1\n0\t4\ta\nLEVELS\t0\t1\t97.0\n", "Expected LEVEL, got: 'LEVELS\t0\t1\t97.0'" },
	{ "level_out_of_order", "2\n1\n0\t4\ta\nLEVEL\t1\t1\t97.0\n1\t0\t*\n",
	  "Expected 0'th LEVEL, got: 'LEVEL\t1\t1\t97.0'" },
	{ "member_two_fields", "1\n1\n0\t4\ta\nLEVEL\t0\t1\t97.0\n0\t0\n", "Expected 3 fields, got: '0\t0'" },
	{ "member_of_other_level", "1\n1\n0\t4\ta\nLEVEL\t0\t1\t97.0\n1\t0\t*\n", "Expected level 0, got: '1\t0\t*'" },
	{ "count_not_number", "x\n", "Level file {F} line 1: 'x' is not an unsigned 32-bit number: 'x'" },
	{ "count_overflow", "4294967296\n", "Level file {F} line 1: '4294967296' is not an unsigned 32-bit number: '4294967296'" },
	{ "count_negative", "1\n-1\n", "Level file {F} line 2: '-1' is not an unsigned 32-bit number: '-1'" },
	{ "length_not_number", "1\n1\n0\t4x\ta\n", "Level file {F} line 3: '4x' is not an unsigned 32-bit number: '0\t4x\ta'" },
	{ "seed_not_number", "1\n1\n0\t4\ta\nLEVEL\t0\t1\t97.0\n0\t0\ty\n",
	  "Level file {F} line 5: 'y' is not an unsigned 32-bit number: '0\t0\ty'" },
	{ "identity_not_number", "1\n1\n0\t4\ta\nLEVEL\t0\t1\t97x\n",
	  "Level file {F} line 4: '97x' is not a finite number: 'LEVEL\t0\t1\t97x'" },
	{ "identity_nan", "1\n1\n0\t4\ta\nLEVEL\t0\t1\tnan\n",
	  "Level file {F} line 4: 'nan' is not a finite number: 'LEVEL\t0\t1\tnan'" },
	{ "identity_inf", "1\n1\n0\t4\ta\nLEVEL\t0\t1\t1e999\n",
	  "Level file {F} line 4: '1e999' is not a finite number: 'LEVEL\t0\t1\t1e999'" },
	{ "no_levels", "0\n1\n0\t4\ta\n", "Level file {F} has no levels" },
	{ "no_labels", "1\n0\nLEVEL\t0\t0\t97.0\n", "Level file {F} has no labels" },
	{ "level_without_members", "1\n1\n0\t4\ta\nLEVEL\t0\t0\t97.0\n", "Level file {F}, level 0 has no members" },
	{ "member_twice", "1\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t0\t2\n0\t2\t*\n",
	  "Level file {F}, level 0: member 0 appears twice" },
	{ "member_id_too_big", "1\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t1\t*\n0\t3\t*\n",
	  "Level file {F}, level 0: id 3 is not below the sequence count 3" },
	{ "seed_id_too_big", "1\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t1\t7\n0\t2\t*\n",
	  "Level file {F}, level 0: id 7 is not below the sequence count 3" },
	{ "level0_missing_id", "1\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t2\t97.0\n0\t0\t*\n0\t2\t0\n",
	  "Level file {F}, level 0: sequence 1 is not a member" },
	{ "seed_not_self_seeded", "1\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t1\t2\n0\t2\t0\n",
	  "SeedId 2 missing self-match" },
	{ "upper_level_lacks_seed", "2\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t1\t0\n0\t2\t*\n"
	  "LEVEL\t1\t1\t90.0\n1\t0\t*\n", "Level file {F}, level 1: seed 2 of level 0 is not a member" },
	{ "upper_level_extra_member", "2\n3\n0\t4\ta\n1\t4\tb\n2\t4\tc\nLEVEL\t0\t3\t97.0\n0\t0\t*\n0\t1\t0\n0\t2\t*\n"
	  "LEVEL\t1\t3\t90.0\n1\t0\t*\n1\t2\t0\n1\t1\t0\n", "Level file {F}, level 1: member 1 is not a seed of level 0" },
};

class BadLevelFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadLevelFile, Refused)
{
	const BadFile &b = GetParam();
	const std::string Path = ScratchPath(std::string("bad_") + b.Name + ".levels");
	WriteFileText(Path, b.Text);
	std::string Msg = b.Msg;
	// Each message holds {F} at most once, so replacing the first occurrence with the scratch path
	// is enough.
	const size_t Pos = Msg.find("{F}");
	if (Pos != std::string::npos)
		Msg.replace(Pos, 3, Path);
	// The read runs in a child process; exit(0) after it makes a wrongly accepted file fail the
	// expected exit code 1.
	EXPECT_EXIT({ HireLevels HL; HL.ReadLevelFile(Path); exit(0); }, ::testing::ExitedWithCode(1),
	  FatalMessage(Msg));
}

// Test names come from Name, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(LevelFile, BadLevelFile, ::testing::ValuesIn(g_BadFiles),
  [](const ::testing::TestParamInfo<BadFile> &Info) { return std::string(Info.param.Name); });

TEST(LevelFile, WriteToFullDeviceFails)
{
	// /dev/full opens for writing but fails writes for lack of space; it is skipped where absent.
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	HireLevels HL;
	HL.m_Labels = { "a" };
	HL.m_SeqLengths = { 4 };
	AddLevel(HL, 0.97, { 0 }, { 0 });
	// The small output is buffered, so the failure shows at fclose, which ends in the fatal
	// message checked here.
	EXPECT_EXIT(HL.WriteLevelFile("/dev/full"), ::testing::ExitedWithCode(1),
	  vxtest::HasSubstr("---Fatal error---\nfclose("));
}

} // namespace
