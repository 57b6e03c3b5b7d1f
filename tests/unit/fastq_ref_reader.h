#pragma once

// The tests' reference FASTQ reader: a line at a time through ReadLineStdioFile, the
// plain form that the block reader (seq/fastqreader.h) is checked against. It gives the
// same records, line numbers, skips, warnings and fatal messages; what only the block
// reader does (quality bytes checked as read, pipes and gzip refused) it does not, so it
// compares with a block reader whose m_CheckQual is off.

#include <cstdint>
#include <cstdio>
#include <string>

#include "seq/fastq.h"

namespace vxtest
{

class FastqRefReader
{
public:
	FILE *m_File = nullptr;
	unsigned m_LineNr = 0;
	unsigned m_SkipCount = 0;
	uint64_t m_RecCount = 0;

public:
	explicit FastqRefReader(FILE *f) : m_File(f) {}
	// The next valid record; false at the end of the file.
	bool GetNext(FASTQRec &Rec);

private:
	// The next line, counted.
	bool ReadLine(std::string &Line);
	// False, with the kind's warning of the run and a skip, when Line does not start
	// with c.
	bool StartsWith(const std::string &Line, char c, FastqWarnKind Kind);
	void Skipped();
	void IncompleteAtEnd() const;
};

} // namespace vxtest
