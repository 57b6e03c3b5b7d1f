// The writer that puts the blocks of hit lines of the threaded index search in the
// order of the query file: blocks handed over out of order, the bounds on the waiting
// blocks, and many threads with small bounds and uneven work.

#include "search/zdb/queryblocks.h"
#include "runtime/myutils.h"
#include "test_helpers.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using vxtest::ReadFileText;
using vxtest::ScratchPath;

std::string BlockOf(uint64_t RecordNr, unsigned Lines)
{
	std::string s;
	for (unsigned i = 0; i < Lines; ++i)
		s += "q" + std::to_string(RecordNr) + "\tt" + std::to_string(i) + "\n";
	return s;
}

// Blocks handed over as 2, 0, 3, 1, 5, 4 come out as 0 to 5; the empty block of record
// 3 is waited for like any other. At most 2 and 3 wait at once, 12 bytes.
TEST(QueryBlockWriter, WritesInRecordOrder)
{
	const std::string Path = ScratchPath("queryblocks_order.b6");
	FILE *f = CreateStdioFile(Path);
	QueryBlockWriter W(f);
	const unsigned Lines[] = { 1, 2, 2, 0, 3, 1 };
	std::string Expected;
	for (uint64_t r = 0; r < 6; ++r)
		Expected += BlockOf(r, Lines[r]);
	for (uint64_t r : { 2, 0, 3, 1, 5, 4 })
	{
		std::string Block = BlockOf(r, Lines[r]);
		W.Put(r, Block);
		EXPECT_TRUE(Block.empty());
		if (r == 2)
		{
			EXPECT_EQ(W.m_NextRecordNr, 0u);
			EXPECT_EQ(W.m_Waiting.size(), 1u);
		}
		if (r == 0)
		{
			EXPECT_EQ(W.m_NextRecordNr, 1u);
		}
		if (r == 1)
		{
			// 1 frees 2 and 3.
			EXPECT_EQ(W.m_NextRecordNr, 4u);
			EXPECT_TRUE(W.m_Waiting.empty());
		}
	}
	W.Finish(6);
	CloseStdioFile(f);
	EXPECT_EQ(ReadFileText(Path), Expected);
	EXPECT_EQ(W.m_PeakBlocks, 2u);
	EXPECT_EQ(W.m_PeakBytes, BlockOf(2, 2).size());
	EXPECT_EQ(W.m_Waits, 0u);
}

// With at most two waiting blocks, a worker waits until the block that frees them is
// handed over, and goes on once it is.
TEST(QueryBlockWriter, WaitsWhileTheBoundIsReached)
{
	for (const bool ByBytes : { false, true })
	{
		SCOPED_TRACE(ByBytes ? "bytes" : "blocks");
		QueryBlockWriter W(nullptr, ByBytes ? 100 : 2, ByBytes ? 10 : 1000);
		std::string b1 = BlockOf(1, ByBytes ? 2 : 0);
		std::string b2 = BlockOf(2, 0);
		W.Put(1, b1);
		W.Put(2, b2);
		std::atomic<bool> Passed(false);
		std::thread Waiter([&] { W.WaitForRoom(); Passed = true; });
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		EXPECT_FALSE(Passed);
		std::string b0;
		W.Put(0, b0);
		Waiter.join();
		EXPECT_TRUE(Passed);
		EXPECT_EQ(W.m_Waits, 1u);
		EXPECT_EQ(W.m_NextRecordNr, 3u);
		W.Finish(3);
	}
}

// Workers take numbered records in turn, spend uneven time on them (record 7 and every
// 50th far longer), and hand over blocks of 0 to 5 lines; with bounds of a few blocks
// or bytes the file is still every block in record order, the bounds are passed by at
// most one block a worker, and the run ends.
TEST(QueryBlockWriter, ManyWorkersSmallBounds)
{
	const uint64_t RecordCount = 600;
	const struct
	{
		unsigned Workers;
		uint64_t MaxBlocks;
		uint64_t MaxBytes;
	} Cases[] = { { 8, 3, 1u << 20 }, { 8, 1000, 40 }, { 3, 1, 1 }, { 1, 1, 1 } };
	std::string Expected;
	std::vector<unsigned> Lines(RecordCount);
	std::mt19937 Rng(27);
	size_t LargestBlock = 0;
	for (uint64_t r = 0; r < RecordCount; ++r)
	{
		Lines[r] = Rng()%6;
		Expected += BlockOf(r, Lines[r]);
		LargestBlock = std::max(LargestBlock, BlockOf(r, Lines[r]).size());
	}
	for (const auto &c : Cases)
	{
		SCOPED_TRACE(std::to_string(c.Workers) + " workers, " + std::to_string(c.MaxBlocks) +
		  " blocks, " + std::to_string(c.MaxBytes) + " bytes");
		const std::string Path = ScratchPath("queryblocks_many.b6");
		FILE *f = CreateStdioFile(Path);
		QueryBlockWriter W(f, c.MaxBlocks, c.MaxBytes);
		std::mutex Reader;
		uint64_t NextRecord = 0;
		auto Work = [&](unsigned Seed)
		  {
			std::mt19937 R(Seed);
			for (;;)
			{
				W.WaitForRoom();
				uint64_t r = 0;
				{
					std::lock_guard<std::mutex> Lock(Reader);
					if (NextRecord == RecordCount)
						return;
					r = NextRecord++;
				}
				const unsigned Micros = (r == 7 || r%50 == 0) ? 3000 : R()%200;
				std::this_thread::sleep_for(std::chrono::microseconds(Micros));
				std::string Block = BlockOf(r, Lines[r]);
				W.Put(r, Block);
			}
		  };
		std::vector<std::thread> Threads;
		for (unsigned i = 0; i < c.Workers; ++i)
			Threads.emplace_back(Work, 100 + i);
		for (std::thread &t : Threads)
			t.join();
		W.Finish(RecordCount);
		CloseStdioFile(f);
		EXPECT_EQ(ReadFileText(Path), Expected);
		EXPECT_LE(W.m_PeakBlocks, c.MaxBlocks + c.Workers);
		EXPECT_LE(W.m_PeakBytes, c.MaxBytes + c.Workers*LargestBlock);
		if (c.Workers > 1 && c.MaxBlocks < 10)
		{
			EXPECT_GT(W.m_Waits, 0u);
		}
	}
}

} // namespace
