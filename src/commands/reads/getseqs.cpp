#include "commands/reads/getseqs.h"

#include <cstring>
#include <set>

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

} // namespace

void GetSeqsRun(const std::string &InputFileName, const std::string &LabelsFileName,
  const std::string &OutputFileName, bool Plain)
{
	if (InputFileName.empty() || OutputFileName.empty() || LabelsFileName.empty())
		Die("Missing parameter");

	SFasta SF;
	SF.Open(InputFileName);
	if (Plain)
	{
		std::set<std::string> Labels;
		ReadLabelList(LabelsFileName, [&Labels](const std::string &L) { Labels.insert(L); });
		CopyListed(SF, OutputFileName, [&Labels](const char *Label)
		  { return Labels.find(Label) != Labels.end(); });
	}
	else
	{
		LabelSet Labels;
		ReadLabelList(LabelsFileName, [&Labels](const std::string &L) { Labels.Add(L); });
		CopyListed(SF, OutputFileName, [&Labels](const char *Label)
		  { return Labels.Find(Label, strlen(Label)) != UINT32_MAX; });
	}
}

void GetSeqs()
{
	GetSeqsRun(opt_getseqs, opt_labels, opt_output, false);
}
