#include "runtime/pagecache.h"

#include "runtime/sysinfo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

// From this size on the kernel is told that the file is read from start to end.
const uint64_t SEQUENTIAL_MIN_BYTES = 256u << 20;
// Pages are dropped in windows of about this size, not one read at a time.
const uint64_t DROP_WINDOW_BYTES = 8u << 20;
// The file is mapped (never touched) this much at a time to ask which pages are cached.
const uint64_t MAP_CHUNK_BYTES = 1u << 30;

} // namespace

bool PageCacheKeeper::DropsPages(uint64_t FileSize, uint64_t MemBytes)
{
	return MemBytes > 0 && FileSize > MemBytes;
}

bool PageCacheKeeper::AdvisesSequential(uint64_t FileSize)
{
	return FileSize >= SEQUENTIAL_MIN_BYTES;
}

void PageCacheKeeper::Start(int fd, uint64_t FileSize, uint64_t MemBytes)
{
	m_Active = false;
	m_fd = fd;
	m_FileSize = FileSize;
	m_DoneTo = 0;
	m_WasCached.clear();
	if (fd < 0)
		return;
#if defined(__linux__) && defined(POSIX_FADV_DONTNEED)
	if (AdvisesSequential(FileSize))
		(void) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
	if (MemBytes == 0)
		MemBytes = uint64_t(GetPhysMemBytes());
	if (!DropsPages(FileSize, MemBytes))
		return;
	const long Page = sysconf(_SC_PAGESIZE);
	if (Page <= 0)
		return;
	m_PageBytes = uint64_t(Page);
	const uint64_t PageCount = (FileSize + m_PageBytes - 1)/m_PageBytes;
	m_WasCached.assign((PageCount + 63)/64, 0);
	std::vector<unsigned char> Vec;
	for (uint64_t Pos = 0; Pos < FileSize; Pos += MAP_CHUNK_BYTES)
	{
		const uint64_t Bytes = (FileSize - Pos < MAP_CHUNK_BYTES) ? FileSize - Pos : MAP_CHUNK_BYTES;
		void *p = mmap(nullptr, size_t(Bytes), PROT_READ, MAP_SHARED, fd, off_t(Pos));
		if (p == MAP_FAILED)
			return;
		const uint64_t Pages = (Bytes + m_PageBytes - 1)/m_PageBytes;
		Vec.resize(size_t(Pages));
		const int rc = mincore(p, size_t(Bytes), Vec.data());
		munmap(p, size_t(Bytes));
		if (rc != 0)
			return;
		const uint64_t First = Pos/m_PageBytes;
		for (uint64_t i = 0; i < Pages; ++i)
			if (Vec[size_t(i)] & 1)
				m_WasCached[(First + i)/64] |= uint64_t(1) << ((First + i)%64);
	}
	m_Active = true;
#endif
}

void PageCacheKeeper::Consumed(uint64_t Pos)
{
	if (!m_Active)
		return;
	if (Pos > m_FileSize)
		Pos = m_FileSize;
	// Whole pages only: the page that holds Pos may still be read.
	const uint64_t EndPage = (Pos == m_FileSize) ? (m_FileSize + m_PageBytes - 1)/m_PageBytes :
	  Pos/m_PageBytes;
	const uint64_t FirstPage = m_DoneTo/m_PageBytes;
	if (EndPage <= FirstPage)
		return;
	if (Pos < m_FileSize && (EndPage - FirstPage)*m_PageBytes < DROP_WINDOW_BYTES)
		return;
	Drop(FirstPage, EndPage);
	m_DoneTo = EndPage*m_PageBytes;
}

// A page still on its way into the cache when its window was dropped stays; once more
// over the whole file, at the end, catches those.
void PageCacheKeeper::Finish()
{
	if (!m_Active)
		return;
	Consumed(m_FileSize);
	Drop(0, (m_FileSize + m_PageBytes - 1)/m_PageBytes);
}

std::vector<std::pair<uint64_t, uint64_t>> PageCacheKeeper::DropRanges(uint64_t FirstPage,
  uint64_t EndPage) const
{
	std::vector<std::pair<uint64_t, uint64_t>> Ranges;
	// A run to the last page goes to the end of the file (length 0), which takes the
	// last page also when it is only partly inside the file.
	const uint64_t LastPage = (m_FileSize + m_PageBytes - 1)/m_PageBytes;
	uint64_t p = FirstPage;
	while (p < EndPage)
	{
		while (p < EndPage && WasCached(p))
			++p;
		const uint64_t RunStart = p;
		while (p < EndPage && !WasCached(p))
			++p;
		if (p > RunStart)
			Ranges.emplace_back(RunStart*m_PageBytes, p == LastPage ? 0 : (p - RunStart)*m_PageBytes);
	}
	return Ranges;
}

// Each run of pages that were not cached is dropped with one call.
void PageCacheKeeper::Drop(uint64_t FirstPage, uint64_t EndPage)
{
#if defined(POSIX_FADV_DONTNEED)
	for (const auto &r : DropRanges(FirstPage, EndPage))
		(void) posix_fadvise(m_fd, off_t(r.first), off_t(r.second), POSIX_FADV_DONTNEED);
#else
	(void) FirstPage;
	(void) EndPage;
#endif
}
