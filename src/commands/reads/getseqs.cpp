#include "commands/reads/getseqs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "commands/labelset.h"
#include "runtime/myutils.h"
#include "seq/fastaparse.h"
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

// What the records gave a listed label: none had it, only records outside the length
// limits had it (Length is the first such record's), or one was copied.
struct LabelHit
{
	enum HitState { NotFound, OutOfRange, Copied };
	HitState State = NotFound;
	unsigned Length = 0;
};

// Streams the records through the reader; Hit gives the state of a record's label, or
// null when the label is not listed. The length limits apply only when one was given:
// by default a listed record is copied whatever its length.
template<class HitFn> void CopyListed(SFasta &SF, const std::string &OutputFileName, HitFn Hit)
{
	const bool Limits = optset_minlen || optset_maxlen;
	SF.m_FilterLengths = false;
	FastaLengthFilter Filter;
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
		const bool InRange = !Limits || Filter.Keep(SD.L);
		LabelHit *h = Hit(SD.Label);
		if (h == nullptr)
			continue;
		if (InRange)
		{
			h->State = LabelHit::Copied;
			SeqDataToFasta(fOut, SD);
		}
		else if (h->State == LabelHit::NotFound)
		{
			h->State = LabelHit::OutOfRange;
			h->Length = SD.L;
		}
	}
	Filter.WarnDiscarded(SF.m_FileName);
	ProgressStep(999, 1000, "Reading");
	CloseStdioFile(fOut);
}

// Hits holds one entry per distinct listed label, in list order; GetLabel gives the
// label of an index. Labels cut at ';' or at a blank (the usual ID form) match no
// record whole, and an empty output alone would not say why; nor would it say that
// --minlen or --maxlen dropped the records of a label.
template<class GetLabelFn> void ReportFound(const std::vector<LabelHit> &Hits,
  GetLabelFn GetLabel, const std::string &LabelsFileName, const std::string &InputFileName)
{
	const size_t ListedCount = Hits.size();
	auto CountOf = [&Hits](LabelHit::HitState State)
	  {
		return size_t(std::count_if(Hits.begin(), Hits.end(),
		  [State](const LabelHit &h) { return h.State == State; }));
	  };
	auto FirstOf = [&Hits](LabelHit::HitState State)
	  {
		return size_t(std::find_if(Hits.begin(), Hits.end(),
		  [State](const LabelHit &h) { return h.State == State; }) - Hits.begin());
	  };
	const size_t FoundCount = CountOf(LabelHit::Copied);
	Progress("%zu of %zu labels found\n", FoundCount, ListedCount);

	const size_t OutOfRangeCount = CountOf(LabelHit::OutOfRange);
	if (OutOfRangeCount > 0)
	{
		const size_t First = FirstOf(LabelHit::OutOfRange);
		Warning("%zu labels of %s name only records of %s outside the length limits"
		  " (--minlen %u, --maxlen %u), not copied (the first: '%s', length %u)",
		  OutOfRangeCount, LabelsFileName.c_str(), InputFileName.c_str(), opt_minlen,
		  opt_maxlen, EchoText(GetLabel(First)).c_str(), Hits[First].Length);
	}

	const size_t NotFoundCount = CountOf(LabelHit::NotFound);
	if (NotFoundCount == 0)
		return;
	const size_t First = FirstOf(LabelHit::NotFound);
	Warning("%zu labels of %s not found in %s (the first: '%s'); a listed label must equal a"
	  " record's whole label, or its first word with --trunclabels", NotFoundCount,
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
	// What the records gave each distinct label, in list order.
	std::vector<LabelHit> Hits;
	if (Plain)
	{
		std::vector<std::string> Listed;
		std::map<std::string, size_t> Labels;
		ReadLabelList(LabelsFileName, [&](const std::string &L)
		  {
			if (Labels.emplace(L, Listed.size()).second)
				Listed.push_back(L);
		  });
		Hits.resize(Listed.size());
		CopyListed(SF, OutputFileName, [&](const char *Label) -> LabelHit *
		  {
			const auto p = Labels.find(Label);
			return (p == Labels.end()) ? nullptr : &Hits[p->second];
		  });
		ReportFound(Hits, [&Listed](size_t i) { return Listed[i]; }, LabelsFileName,
		  InputFileName);
	}
	else
	{
		LabelSet Labels;
		ReadLabelList(LabelsFileName, [&Labels](const std::string &L) { Labels.Add(L); });
		Hits.resize(Labels.GetCount());
		CopyListed(SF, OutputFileName, [&](const char *Label) -> LabelHit *
		  {
			const uint32_t Id = Labels.Find(Label, strlen(Label));
			return (Id == UINT32_MAX) ? nullptr : &Hits[Id];
		  });
		ReportFound(Hits, [&Labels](size_t Id)
		  { return std::string(Labels.GetLabel(uint32_t(Id)), Labels.GetLength(uint32_t(Id))); },
		  LabelsFileName, InputFileName);
	}
}

void GetSeqs()
{
	GetSeqsRun(opt_getseqs, opt_labels, opt_output, false);
}
