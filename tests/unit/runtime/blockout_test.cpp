// The block writer: the file holds exactly the bytes appended, in order, whatever the
// block size, the sizes of the pieces (empty, one byte, longer than a block) and the
// write-behind window; a stream that is not a regular file is written the same way.

#include <gtest/gtest.h>

#include "runtime/blockout.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <unistd.h>

using vxtest::ReadFileText;
using vxtest::ScratchPath;

TEST(BlockOut, FileHoldsEveryByteInOrder)
{
	std::mt19937 Rng(293);
	// A prefix written to the stream before the block writer takes it over.
	const struct { size_t Block; uint64_t WriteBehind; const char *Prefix; } Cases[] =
	{
		{ 1, 1, "" }, { 7, 3, "" }, { 64, 100, "header\n" }, { 4096, 5000, "" }, { 0, 0, "h\n" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = ScratchPath("blockout.txt");
		FILE *f = CreateStdioFile(Path);
		std::string Expected = c.Prefix;
		WriteStdioFile(f, Expected.data(), unsigned(Expected.size()));
		{
			BlockOut Out(f, c.Block);
			if (c.WriteBehind != 0)
				Out.m_WriteBehindBytes = c.WriteBehind;
			for (unsigned i = 0; i < 2000; ++i)
			{
				if (Rng()%3 == 0)
				{
					const char ch = char('a' + Rng()%26);
					Out.Put(ch);
					Expected.push_back(ch);
					continue;
				}
				const size_t n = (Rng()%20 == 0) ? 3*Out.m_Capacity + Rng()%9 : Rng()%80;
				std::string Piece;
				for (size_t k = 0; k < n; ++k)
					Piece.push_back(char('A' + Rng()%26));
				Out.Append(Piece.data(), Piece.size());
				Expected += Piece;
			}
			Out.Flush();
			EXPECT_EQ(Out.m_StartPos + Out.m_Written, Expected.size()) << "block " << c.Block;
			EXPECT_TRUE(Out.m_RegularFile);
		}
		CloseStdioFile(f);
		ASSERT_EQ(ReadFileText(Path), Expected) << "block " << c.Block;
	}
}

TEST(BlockOut, PipeWrittenWithoutWriteBehind)
{
	int Fds[2];
	ASSERT_EQ(pipe(Fds), 0);
	FILE *f = fdopen(Fds[1], "w");
	ASSERT_NE(f, nullptr);
	{
		BlockOut Out(f, 3);
		Out.m_WriteBehindBytes = 1;
		Out.Append("ACGT", 4);
		Out.Put('\n');
		Out.Flush();
		EXPECT_FALSE(Out.m_RegularFile);
		EXPECT_EQ(Out.m_WrittenBehind, 0u);
	}
	fclose(f);
	char Buffer[16] = {};
	ASSERT_EQ(read(Fds[0], Buffer, sizeof(Buffer)), 5);
	close(Fds[0]);
	EXPECT_EQ(std::string(Buffer, 5), "ACGT\n");
}
