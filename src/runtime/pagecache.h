#pragma once

// Keeps a long sequential read from flushing the page cache when the input is larger
// than the machine's memory. Such a file cannot stay cached whole for the next reader:
// its first pages are evicted before its last are read, and on the way it pushes out
// everything else, and makes the kernel reclaim pages on every later allocation of the
// run. For such a file, which pages were cached is noted before the first read; as the
// reader moves on, the pages it brought in itself are dropped again, a window at a time,
// and those that were cached before stay. A file that memory can hold is left to the
// kernel, as any other reader leaves it, so that the next command in a pipeline finds
// it cached. Where the system cannot tell which pages are cached or how much memory
// there is, nothing is dropped.

#include <cstdint>
#include <utility>
#include <vector>

class PageCacheKeeper
{
public:
	int m_fd = -1;
	uint64_t m_FileSize = 0;
	uint64_t m_PageBytes = 4096;
	// Bytes before this offset were dealt with.
	uint64_t m_DoneTo = 0;
	// One bit a page: cached when noted.
	std::vector<uint64_t> m_WasCached;
	bool m_Active = false;

public:
	// Whether the pages a read brings in are dropped again: only for a file larger than
	// MemBytes, the memory that could cache it (0: not known, nothing is dropped).
	static bool DropsPages(uint64_t FileSize, uint64_t MemBytes);
	// Whether a sequential read of the file is worth announcing to the kernel (more
	// read-ahead), apart from what happens to its pages.
	static bool AdvisesSequential(uint64_t FileSize);

	// Notes the cached pages of the open file when DropsPages holds for it; MemBytes 0
	// takes the machine's physical memory.
	void Start(int fd, uint64_t FileSize, uint64_t MemBytes = 0);
	// The bytes before Pos were read and will not be read again.
	void Consumed(uint64_t Pos);
	// The whole file was read.
	void Finish();
	bool WasCached(uint64_t Page) const
	{
		return (m_WasCached[Page/64] >> (Page%64)) & 1;
	}
	// The byte ranges (offset, length; length 0 runs to the end of the file) that
	// dropping pages FirstPage to EndPage - 1 hands to the kernel: one a run of pages
	// that were not cached.
	std::vector<std::pair<uint64_t, uint64_t>> DropRanges(uint64_t FirstPage,
	  uint64_t EndPage) const;

private:
	void Drop(uint64_t FirstPage, uint64_t EndPage);
};
