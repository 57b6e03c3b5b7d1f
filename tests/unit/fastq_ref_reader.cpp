/*
 * Reads FASTQ four lines at a time: GetNext takes a label, sequence, '+' line and quality line. A
 * bad label, a bad '+' line or a length mismatch counts a skip, and reading restarts with the next
 * line taken as a label. The line, skip and record counters feed every message, and too many skips
 * are fatal.
 */
#include "fastq_ref_reader.h"

#include <string>

#include "runtime/myutils.h"
#include "seq/fastaparse.h"

namespace vxtest
{

bool FastqRefReader::ReadLine(std::string &Line)
{
	// Counted before the read, so m_LineNr is the number of the line just read.
	++m_LineNr;
	return ReadLineStdioFile(m_File, Line);
}

bool FastqRefReader::StartsWith(const std::string &Line, char c, FastqWarnKind Kind)
{
	if (!Line.empty() && Line[0] == c)
		return true;
	if (FastqFirstWarning(Kind))
		Warning("Line %u, expected '%c', skipping to next label", m_LineNr, c);
	Skipped();
	return false;
}

void FastqRefReader::Skipped()
{
	++m_SkipCount;
	// One skip past FASTQ_MAX_SKIPS ends the run.
	if (m_SkipCount > FASTQ_MAX_SKIPS)
		Die("Line %u, too many skips in %s", m_LineNr, GetStdioFileName(m_File).c_str());
}

void FastqRefReader::IncompleteAtEnd() const
{
	// m_RecCount + 1 numbers the unfinished record from 1.
	Warning("Incomplete record at end-of-file, %s record %llu (line %u)",
	  GetStdioFileName(m_File).c_str(), (unsigned long long) (m_RecCount + 1), m_LineNr);
}

bool FastqRefReader::GetNext(FASTQRec &Rec)
{
	std::string Plus;
	for (;;)
	{
		if (!ReadLine(Rec.Label))
			return false;
		if (!StartsWith(Rec.Label, '@', FQW_Label))
			continue;
		if (!ReadLine(Rec.Seq) || !ReadLine(Plus))
		{
			IncompleteAtEnd();
			return false;
		}
		if (!StartsWith(Plus, '+', FQW_Plus))
			continue;
		if (!ReadLine(Rec.Qual))
		{
			IncompleteAtEnd();
			return false;
		}
		if (Rec.Seq.size() != Rec.Qual.size())
		{
			if (FastqFirstWarning(FQW_Length))
				Warning("Line %u, seq length (%u) != qual length (%u), skipping Label=%s",
				  m_LineNr, unsigned(Rec.Seq.size()), unsigned(Rec.Qual.size()),
				  EchoText(Rec.Label).c_str());
			Skipped();
			continue;
		}

		Rec.Label.resize(CutLabelAtZeroByte((const byte *) Rec.Label.data(), Rec.Label.size(),
		  "FASTQ", GetStdioFileName(m_File)));
		int FirstDropped = -1;
		// Non-letters are removed from sequence and quality together, so the two stay the same
		// length; only the first dropped byte is reported.
		const size_t L = DropFastqNonLetters(&Rec.Seq[0], &Rec.Qual[0], Rec.Seq.size(),
		  FirstDropped);
		if (FirstDropped >= 0)
		{
			Rec.Seq.resize(L);
			Rec.Qual.resize(L);
			WarnDroppedFastqByte(GetStdioFileName(m_File), Rec.Label, byte(FirstDropped));
		}
		++m_RecCount;
		return true;
	}
}

} // namespace vxtest
