#pragma once

// Leaves the page cache as a long sequential read found it. Which pages of the file
// were cached is noted before the first read; as the reader moves on, the pages it
// brought in itself are dropped again, a window at a time, and those that were cached
// before stay. A cold input of gigabytes then does not push out everything else, nor
// make the kernel reclaim pages on every later allocation of the run; a warm input stays
// warm for the next command. Where the system cannot tell which pages are cached,
// nothing is dropped.

#include <cstdint>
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
	// Notes the cached pages of the open file; files smaller than MinBytes are left
	// alone (0 takes the default).
	void Start(int fd, uint64_t FileSize, uint64_t MinBytes = 0);
	// The bytes before Pos were read and will not be read again.
	void Consumed(uint64_t Pos);
	// The whole file was read.
	void Finish();
	bool WasCached(uint64_t Page) const
	{
		return (m_WasCached[Page/64] >> (Page%64)) & 1;
	}

private:
	void Drop(uint64_t FirstPage, uint64_t EndPage);
};
