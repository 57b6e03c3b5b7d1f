#pragma once

// Output gathered in a block and written a block at a time to a stream from
// CreateStdioFile, for commands that write millions of short records. Past a few
// megabytes the written bytes are also handed to the kernel for writing to the device
// as they come (write-behind): a long run then never holds gigabytes of unwritten
// pages, which would stall it when the kernel's limit on them is reached, and the
// pages stay cheap to reclaim.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

class BlockOut
{
public:
	FILE *m_File = nullptr;
	char *m_Buffer = nullptr;
	size_t m_Size = 0;
	size_t m_Capacity = 0;
	// Bytes handed to the stream so far, and how many of them were offered to the kernel
	// for writing to the device.
	uint64_t m_Written = 0;
	uint64_t m_WrittenBehind = 0;
	// The kernel is asked to start writing after about this many new bytes.
	uint64_t m_WriteBehindBytes = (8u << 20);
	// File offset of the first byte written here; write-behind only for a regular file.
	uint64_t m_StartPos = 0;
	bool m_RegularFile = false;

public:
	// Bytes 0 takes the default block size.
	explicit BlockOut(FILE *f, size_t Bytes = 0);
	~BlockOut();
	BlockOut(const BlockOut &) = delete;
	BlockOut &operator=(const BlockOut &) = delete;

	void Append(const void *p, size_t n)
	{
		if (n > m_Capacity - m_Size)
		{
			AppendLong(p, n);
			return;
		}
		memcpy(m_Buffer + m_Size, p, n);
		m_Size += n;
	}

	void Put(char c)
	{
		if (m_Size == m_Capacity)
			WriteBlock();
		m_Buffer[m_Size++] = c;
	}

	// Writes what is gathered; the caller still closes the stream (CloseStdioFile).
	void Flush() { WriteBlock(); }

private:
	void AppendLong(const void *p, size_t n);
	void WriteBlock();
	void WriteBehind();
};

// Starts the device write of bytes [Pos, Pos + Bytes) of the file behind f without
// waiting for it; nothing happens where the system offers no way to.
void StartWriteBack(FILE *f, uint64_t Pos, uint64_t Bytes);
