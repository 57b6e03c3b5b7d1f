// The pieces behind the misuse checks: option value parsing, the growth of label and
// letter buffers, and the word-index size limits.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/myutils.h"
#include "test_helpers.h"
#include "search/index/windex.h"
#include "seq/seqinfo.h"

namespace
{

TEST(MisuseOptionValues, Unsigned)
{
	const struct { const char *Text; bool Ok; unsigned Value; } Cases[] =
	{
		{ "0", true, 0 }, { "32", true, 32 }, { "+7", true, 7 }, { " 5", true, 5 },
		{ "4294967295", true, 4294967295u }, { "4x", true, 4 }, { "12.5", true, 12 },
		{ "4294967296", false, 0 }, { "99999999999999999999999", false, 0 },
		{ "-1", false, 0 }, { "-0", false, 0 }, { " -3", false, 0 },
		{ "", false, 0 }, { "abc", false, 0 }, { "x4", false, 0 }, { "+", false, 0 },
	};
	for (const auto &c : Cases)
	{
		unsigned u = 123;
		EXPECT_EQ(ParseUnsOptValue(c.Text, u), c.Ok) << "'" << c.Text << "'";
		if (c.Ok)
		{
			EXPECT_EQ(u, c.Value) << "'" << c.Text << "'";
		}
	}
}

TEST(MisuseOptionValues, Float)
{
	const struct { const char *Text; bool Ok; double Value; } Cases[] =
	{
		{ "0.97", true, 0.97 }, { "1", true, 1.0 }, { "-2", true, -2.0 }, { "1e-5", true, 1e-5 },
		{ " 0.5", true, 0.5 }, { ".5", true, 0.5 },
		{ "abc", false, 0 }, { "0.97abc", false, 0 }, { "", false, 0 }, { "0.5 ", false, 0 },
		{ "nan", false, 0 }, { "inf", false, 0 }, { "1e999", false, 0 },
	};
	for (const auto &c : Cases)
	{
		double d = 123;
		EXPECT_EQ(ParseFloatOptValue(c.Text, d), c.Ok) << "'" << c.Text << "'";
		if (c.Ok)
		{
			EXPECT_EQ(d, c.Value) << "'" << c.Text << "'";
		}
	}
}

TEST(MisuseBufferGrowth, Policy)
{
	// Small buffers keep their fixed steps; from the doubling size on, each growth at
	// least doubles, and never passes UINT_MAX by doubling.
	EXPECT_EQ(GetGrownCapacity(0, 0, 128, 8192), 128u);
	EXPECT_EQ(GetGrownCapacity(128, 128, 128, 8192), 256u);
	EXPECT_EQ(GetGrownCapacity(4096, 4096, 128, 8192), 4224u);
	EXPECT_EQ(GetGrownCapacity(8192, 8192, 128, 8192), 16384u);
	EXPECT_EQ(GetGrownCapacity(8192, 100000, 128, 8192), 100096u);
	EXPECT_EQ(GetGrownCapacity(65536, 65536, 1024, 65536), 131072u);
	EXPECT_EQ(GetGrownCapacity(3000000000u, 3000000000u, 1024, 65536), uint64_t(UINT_MAX));
	// A step past UINT_MAX is left for the caller to refuse.
	EXPECT_GT(GetGrownCapacity(0, UINT_MAX, 1024, 65536), uint64_t(UINT_MAX));
}

TEST(MisuseBufferGrowth, MegabyteLabelIsCopiedFewTimes)
{
	// One byte at a time, as the streaming reader appends a label: the number of
	// distinct capacities is the number of copies, logarithmic past the doubling size.
	SeqInfo SI;
	SI.Init(0);
	unsigned Grows = 0;
	unsigned Capacity = 0;
	const unsigned N = 1u << 20;
	for (unsigned i = 0; i < N; ++i)
	{
		SI.AppendLabel(i + 1 == N ? 0 : 'x');
		if (SI.m_MaxLabelBytes != Capacity)
		{
			++Grows;
			Capacity = SI.m_MaxLabelBytes;
		}
	}
	EXPECT_EQ(SI.m_LabelBytes, N);
	EXPECT_EQ(std::string(SI.m_Label).size(), size_t(N - 1));
	EXPECT_LE(Grows, 64u + 8u);

	unsigned SeqGrows = 0;
	Capacity = 0;
	for (unsigned i = 0; i < N; ++i)
	{
		SI.AppendSeq(byte('A'));
		if (SI.m_MaxL != Capacity)
		{
			++SeqGrows;
			Capacity = SI.m_MaxL;
		}
	}
	EXPECT_EQ(SI.m_L, N);
	EXPECT_LE(SeqGrows, 128u + 4u);
}

TEST(MisuseWordIndex, Limits)
{
	EXPECT_EQ(GetWindexMaxWordLength(4), 15u);
	EXPECT_EQ(GetWindexMaxWordLength(20), 7u);
	// Mark, capacity, size and list pointer per word; amino acids add a score.
	EXPECT_EQ(GetWindexTableBytes(4, 8), uint64_t(65536)*17);
	EXPECT_EQ(GetWindexTableBytes(4, 15), (uint64_t(1) << 30)*17);
	EXPECT_EQ(GetWindexTableBytes(20, 7), uint64_t(1280000000)*21);
}

TEST(MisuseWordIndexDeathTest, RefusedSizes)
{
	EXPECT_EXIT(CheckWindexSize(4, 16, 1e12), ::testing::ExitedWithCode(1),
	  vxtest::FatalMessage("--w 16 is too large for the word index, maximum 15 for nucleotides"));
	EXPECT_EXIT(CheckWindexSize(20, 8, 1e12), ::testing::ExitedWithCode(1),
	  vxtest::FatalMessage("--w 8 is too large for the word index, maximum 7 for amino acids"));
	EXPECT_EXIT(CheckWindexSize(4, 14, 4e9), ::testing::ExitedWithCode(1),
	  vxtest::FatalMessage("--w 14 needs a word index of 4563402752 bytes (4.6Gb) for nucleotides, "
	  "more than the 4000000000 bytes (4.0Gb) available"));
}

TEST(MisuseWordIndex, AcceptedSizes)
{
	CheckWindexSize(4, 14, 5e9);
	CheckWindexSize(4, 15, 0);
	CheckWindexSize(20, 5, 1e9);
}

} // namespace
