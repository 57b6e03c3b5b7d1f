#include "commands/reads/getseqs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "commands/labelset.h"
#include "runtime/myutils.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

namespace
{

template<class AddFn> void ReadLabelList(const std::string &FileName, AddFn Add)
{
	FILE *f = OpenStdioFile(FileName);
	std::string Line;
	while (ReadLineStdioFile(f, Line))
		Add(Line);
	CloseStdioFile(f);
}

// Streams the records through the reader; Wanted says whether a label is listed.
template<class WantedFn> void CopyListed(SFasta &SF, const std::string &OutputFileName,
  WantedFn Wanted)
{
	FILE *fOut = CreateStdioFile(OutputFileName);
	ProgressStep(0, 1000, "Reading");
	SeqData SD;
	unsigned PrevPos = 0;
	while (SF.GetNextSeqData(SD))
	{
		const unsigned Pos = SF.GetPctDoneX10();
		if (Pos != PrevPos)
		{
			ProgressStep(Pos, 1000, "Reading");
			PrevPos = Pos;
		}
		if (Wanted(SD.Label))
			SeqDataToFasta(fOut, SD);
	}
	ProgressStep(999, 1000, "Reading");
	CloseStdioFile(fOut);
}

// Found holds one flag per distinct listed label, in list order; GetLabel gives the
// label of an index. Labels cut at ';' or at a blank (the usual ID form) match no
// record whole, and an empty output alone would not say why.
template<class GetLabelFn> void ReportFound(const std::vector<bool> &Found, GetLabelFn GetLabel,
  const std::string &LabelsFileName, const std::string &InputFileName)
{
	const size_t ListedCount = Found.size();
	const size_t FoundCount = size_t(std::count(Found.begin(), Found.end(), true));
	Progress("%zu of %zu labels found\n", FoundCount, ListedCount);
	if (FoundCount == ListedCount)
		return;
	const size_t First = size_t(std::find(Found.begin(), Found.end(), false) - Found.begin());
	Warning("%zu labels of %s not found in %s (the first: '%s'); a listed label must equal a"
	  " record's whole label, or its first word with --trunclabels", ListedCount - FoundCount,
	  LabelsFileName.c_str(), InputFileName.c_str(), EchoText(GetLabel(First)).c_str());
}

} // namespace

void GetSeqsRun(const std::string &InputFileName, const std::string &LabelsFileName,
  const std::string &OutputFileName, bool Plain)
{
	if (InputFileName.empty() || OutputFileName.empty() || LabelsFileName.empty())
		Die("Missing parameter");

	SFasta SF;
	SF.Open(InputFileName);
	// Whether some record had each distinct label, in list order.
	std::vector<bool> Found;
	if (Plain)
	{
		std::vector<std::string> Listed;
		std::map<std::string, size_t> Labels;
		ReadLabelList(LabelsFileName, [&](const std::string &L)
		  {
			if (Labels.emplace(L, Listed.size()).second)
				Listed.push_back(L);
		  });
		Found.assign(Listed.size(), false);
		CopyListed(SF, OutputFileName, [&](const char *Label)
		  {
			const auto p = Labels.find(Label);
			if (p == Labels.end())
				return false;
			Found[p->second] = true;
			return true;
		  });
		ReportFound(Found, [&Listed](size_t i) { return Listed[i]; }, LabelsFileName,
		  InputFileName);
	}
	else
	{
		LabelSet Labels;
		ReadLabelList(LabelsFileName, [&Labels](const std::string &L) { Labels.Add(L); });
		Found.assign(Labels.GetCount(), false);
		CopyListed(SF, OutputFileName, [&](const char *Label)
		  {
			const uint32_t Id = Labels.Find(Label, strlen(Label));
			if (Id == UINT32_MAX)
				return false;
			Found[Id] = true;
			return true;
		  });
		ReportFound(Found, [&Labels](size_t Id)
		  { return std::string(Labels.GetLabel(uint32_t(Id)), Labels.GetLength(uint32_t(Id))); },
		  LabelsFileName, InputFileName);
	}
}

void GetSeqs()
{
	GetSeqsRun(opt_getseqs, opt_labels, opt_output, false);
}
