#include "fastq_ref_reader.h"

#include <string>

#include "runtime/myutils.h"
#include "seq/fastaparse.h"

namespace vxtest
{

void FastqRefReader::Skipped()
{
	++m_SkipCount;
	if (m_SkipCount > FASTQ_MAX_SKIPS)
		Die("Line %u, too many skips in %s", m_LineNr, GetStdioFileName(m_File).c_str());
}

void FastqRefReader::IncompleteAtEnd() const
{
	Warning("Incomplete record at end-of-file, %s record %llu (line %u)",
	  GetStdioFileName(m_File).c_str(), (unsigned long long) (m_RecCount + 1), m_LineNr);
}

bool FastqRefReader::GetNext(FASTQRec &Rec)
{
	std::string Plus;
	for (;;)
	{
		++m_LineNr;
		if (!ReadLineStdioFile(m_File, Rec.Label))
			return false;
		if (Rec.Label.empty() || Rec.Label[0] != '@')
		{
			if (FastqFirstWarning(FQW_Label))
				Warning("Line %u, expected '@', skipping to next label", m_LineNr);
			Skipped();
			continue;
		}

		++m_LineNr;
		if (!ReadLineStdioFile(m_File, Rec.Seq))
		{
			IncompleteAtEnd();
			return false;
		}
		++m_LineNr;
		if (!ReadLineStdioFile(m_File, Plus))
		{
			IncompleteAtEnd();
			return false;
		}
		if (Plus.empty() || Plus[0] != '+')
		{
			if (FastqFirstWarning(FQW_Plus))
				Warning("Line %u, expected '+', skipping to next label", m_LineNr);
			Skipped();
			continue;
		}

		++m_LineNr;
		if (!ReadLineStdioFile(m_File, Rec.Qual))
		{
			IncompleteAtEnd();
			return false;
		}
		if (Rec.Seq.size() == Rec.Qual.size())
		{
			int FirstDropped = -1;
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
		if (FastqFirstWarning(FQW_Length))
			Warning("Line %u, seq length (%u) != qual length (%u), skipping Label=%s", m_LineNr,
			  unsigned(Rec.Seq.size()), unsigned(Rec.Qual.size()), EchoText(Rec.Label).c_str());
		Skipped();
	}
}

} // namespace vxtest
