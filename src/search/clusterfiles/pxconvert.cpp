// The cluster-file conversions: a cluster-record file sorted, as a .clstr file, as
// FASTA (plain or laid out along each record's alignment), and a .clstr file as a
// cluster-record file. Each reads its input whole, and so sorted, before writing.

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "runtime/myutils.h"
#include "search/clusterfiles/clstr.h"
#include "search/out/px.h"
#include "seq/seqdb.h"

void SortPX()
{
	if (opt_sortpx.empty())
		Die("Missing --sortpx");
	if (opt_output.empty())
		Die("Missing --output");
	PXFile PF;
	PF.FromFile(opt_sortpx);
	PF.ToFile(opt_output);
}

void PX2Clstr()
{
	if (opt_px2clstr.empty())
		Die("Missing --px");
	if (opt_output.empty())
		Die("Missing --output");
	PXFile PF;
	PF.FromFile(opt_px2clstr);
	PF.ToClstrFile(opt_output);
}

void Clstr2PX()
{
	if (opt_clstr2px.empty())
		Die("Missing --clstr2px");
	if (opt_output.empty())
		Die("Missing --output");
	PXFile PF;
	ReadClstr(PF, opt_clstr2px);
	PF.ToFile(opt_output);
}

static void PX2FastaMain(const std::string &FileName, bool Extended)
{
	if (FileName.empty())
		Die("Missing .px filename");
	if (opt_input.empty())
		Die("Missing --input");
	if (opt_output.empty())
		Die("Missing --output");
	SeqDB DB;
	DB.FromFasta(opt_input, true);
	PXFile PF;
	PF.FromFile(FileName);
	PX2FastaFile(PF, opt_output, DB, Extended);
}

void PX2Fasta()
{
	PX2FastaMain(opt_px2fasta, false);
}

void PX2FastaX()
{
	PX2FastaMain(opt_px2fastax, true);
}

static void WriteText(FILE *f, const char *Format, ...) __attribute__((format(printf, 2, 3)));

static void WriteText(FILE *f, const char *Format, ...)
{
	va_list ArgList;
	va_start(ArgList, Format);
	const int n = vfprintf(f, Format, ArgList);
	va_end(ArgList);
	if (n < 0)
	{
		const int e = errno;
		Die("Error writing FASTA file %s, errno=%d %s", GetStdioFileName(f).c_str(), e, strerror(e));
	}
}

void PX2FastaFile(PXFile &PF, const std::string &OutputFileName, const SeqDB &DB,
  bool Extended)
{
	PF.Sort();

	// The labels point into DB, which outlives the index.
	const unsigned SeqCount = DB.GetSeqCount();
	std::unordered_map<std::string_view, unsigned> LabelToIndex;
	LabelToIndex.reserve(SeqCount);
	for (unsigned SeqIndex = 0; SeqIndex < SeqCount; ++SeqIndex)
	{
		ProgressStep(SeqIndex, SeqCount, "Indexing .px file");
		const char *Label = DB.GetLabel(SeqIndex);
		if (!LabelToIndex.emplace(std::string_view(Label), SeqIndex).second)
			Die("Duplicate FASTA label in input '%s'", EchoText(Label).c_str());
	}

	FILE *f = CreateStdioFile(OutputFileName);
	const unsigned N = unsigned(PF.m_Order.size());
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, "Writing %s", OutputFileName.c_str());
		const unsigned i = PF.m_Order[k];
		const char Type = PF.m_Types[i];
		const char *Label = PF.m_QueryLabels[i];
		// The laid-out form holds one seed row and its members per cluster: a summary
		// record (C, D) would be a second seed row, and rejects and misses are no
		// members.
		if (Extended && Type != 'S' && Type != 'L' && Type != 'H')
			continue;

		if (!Extended)
			WriteText(f, ">%s\n", Label);
		else if (Type == 'H')
			WriteText(f, ">%u|%.1f%%|%s\n", PF.m_ClusterNrs[i], double(PF.m_PctIds[i]), Label);
		else
			WriteText(f, ">%u|*|%s\n", PF.m_ClusterNrs[i], Label);

		const auto p = LabelToIndex.find(std::string_view(Label));
		if (p == LabelToIndex.end())
			Die("Label not found (inconsistent use of --trunclabels?) '%s'", EchoText(Label).c_str());
		const unsigned SeqIndex = p->second;
		const byte *Seq = DB.GetSeq(SeqIndex);
		const unsigned L = DB.GetSeqLength(SeqIndex);
		if (Extended)
		{
			const bool Minus = (Type == 'H' && PF.m_Strands[i] == '-');
			PathToSeqStr(f, Seq, L, PF.m_Paths[i], Minus);
		}
		else
		{
			WriteStdioFile(f, Seq, L);
			WriteStdioFile(f, "\n", 1);
		}
	}
	CloseStdioFile(f);
}
