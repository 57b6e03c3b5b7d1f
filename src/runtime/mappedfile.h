#pragma once

// A file mapped into memory for reading. The mapping is private: a write through it
// changes this process's copy only, never the file.
//
// If the file is cut short by another process while mapped, touching a page past its
// new end raises a bus error: while a mapping lives, such an error inside it ends the
// run with status 1 and a message naming the file, not a crash.

#include <cstdint>
#include <cstdio>
#include <string>

class MappedFile
{
public:
	// Maps the first Bytes bytes (at least 1) of the file open as f. Returns null when
	// the system cannot map it (then the caller reads the file instead).
	static MappedFile *Map(FILE *f, const std::string &FileName, uint64_t Bytes);
	~MappedFile();
	MappedFile(const MappedFile &) = delete;
	MappedFile &operator=(const MappedFile &) = delete;

	unsigned char *Data() const { return m_Data; }
	uint64_t Bytes() const { return m_Bytes; }
	// Whether p points inside the mapping.
	bool Holds(const void *p) const;

private:
	MappedFile() = default;
	unsigned char *m_Data = nullptr;
	uint64_t m_Bytes = 0;
	unsigned m_GuardSlot = 0;
};
