#include "runtime/blockout.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "runtime/myutils.h"

namespace
{

// Blocks small enough to stay in the processor's cache between the copy in and the
// copy out to the kernel.
const size_t DEFAULT_BLOCK_BYTES = 256u << 10;

} // namespace

BlockOut::BlockOut(FILE *f, size_t Bytes)
{
	asserta(f != nullptr);
	m_File = f;
	m_Capacity = (Bytes == 0) ? DEFAULT_BLOCK_BYTES : Bytes;
	m_Buffer = myalloc<char>(m_Capacity, ALLOC_myutils);
	struct stat st;
	const int fd = fileno(f);
	if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
	{
		const off_t Pos = ftello(f);
		if (Pos >= 0)
		{
			m_RegularFile = true;
			m_StartPos = uint64_t(Pos);
		}
	}
}

BlockOut::~BlockOut()
{
	myfree(m_Buffer);
}

void BlockOut::AppendLong(const void *p, size_t n)
{
	const char *q = (const char *) p;
	while (n > 0)
	{
		if (m_Size == m_Capacity)
			WriteBlock();
		const size_t k = (n < m_Capacity - m_Size) ? n : m_Capacity - m_Size;
		memcpy(m_Buffer + m_Size, q, k);
		m_Size += k;
		q += k;
		n -= k;
	}
}

void BlockOut::WriteBlock()
{
	if (m_Size == 0)
		return;
	// WriteStdioFile takes an unsigned count, and a block is far below 4 GB.
	WriteStdioFile(m_File, m_Buffer, unsigned(m_Size));
	m_Written += m_Size;
	m_Size = 0;
	if (m_RegularFile && m_Written - m_WrittenBehind >= m_WriteBehindBytes)
		WriteBehind();
}

void BlockOut::WriteBehind()
{
	// The stream's own buffer may hold the last bytes; they go to the kernel first.
	errno = 0;
	if (fflush(m_File) != 0)
	{
		const int e = errno;
		Die("Writing %s failed: %s", GetStdioFileName(m_File).c_str(), e != 0 ? strerror(e) : "write error");
	}
	StartWriteBack(m_File, m_StartPos + m_WrittenBehind, m_Written - m_WrittenBehind);
	m_WrittenBehind = m_Written;
}

void StartWriteBack(FILE *f, uint64_t Pos, uint64_t Bytes)
{
#ifdef SYNC_FILE_RANGE_WRITE
	// A file that cannot take it (a pipe, a terminal) only refuses; the bytes were
	// written all the same.
	(void) sync_file_range(fileno(f), off_t(Pos), off_t(Bytes), SYNC_FILE_RANGE_WRITE);
#else
	(void) f;
	(void) Pos;
	(void) Bytes;
#endif
}
