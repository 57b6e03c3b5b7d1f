#include "search/sort/sortlen.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/myutils.h"
#include "seq/fastaparse.h"
#include "seq/seqdb.h"
#include "seq/sfasta.h"

void GetDecreasingOrder(const std::vector<unsigned> &Keys, std::vector<unsigned> &Order)
{
	Range(Order, unsigned(Keys.size()));
	const unsigned *K = Keys.data();
	std::stable_sort(Order.begin(), Order.end(),
	  [K](unsigned i, unsigned j) { return K[i] > K[j]; });
}

void GetLengthOrder(const SeqDB &DB, std::vector<unsigned> &Order)
{
	const unsigned N = DB.GetSeqCount();
	std::vector<unsigned> Lengths(DB.m_SeqLengths, DB.m_SeqLengths + N);
	GetDecreasingOrder(Lengths, Order);
}

// InPlace: the file is a sorted split, a scratch file of this run that the merge
// reserved under its name, written there rather than staged as an output.
static void WriteInOrder(const SeqDB &DB, const std::vector<unsigned> &Order,
  const std::string &OutputFileName, const char *StepMsg, bool InPlace = false)
{
	FILE *f = CreateStdioFile(OutputFileName, InPlace);
	const unsigned N = unsigned(Order.size());
	for (unsigned k = 0; k < N; ++k)
	{
		ProgressStep(k, N, StepMsg, OutputFileName.c_str());
		DB.SeqToFasta(f, Order[k], true);
	}
	CloseStdioFile(f);
}

void SortLen()
{
	if (opt_sort.empty())
		Die("Missing --sort");
	if (opt_output.empty())
		Die("Missing --output");

	SeqDB DB;
	DB.FromFasta(opt_sort);
	Progress("Sorting by length\n");
	std::vector<unsigned> Order;
	GetLengthOrder(DB, Order);

	// An empty input has no length to report.
	const unsigned N = unsigned(Order.size());
	if (N > 0)
	{
		const unsigned Max = DB.GetSeqLength(Order[0]);
		const unsigned Median = DB.GetSeqLength(Order[N/2]);
		const unsigned Min = DB.GetSeqLength(Order[N-1]);
		ProgressLog("Length min %u, median %u, max %u\n", Min, Median, Max);
	}

	WriteInOrder(DB, Order, opt_output, "Writing output");
	Progress("Write done, closing file and exiting\n");
}

static void SortDBToFile(const SeqDB &DB, const std::string &InputFileName,
  const std::string &OutputFileName, bool InPlace = false)
{
	Progress("Sorting %s\n", InputFileName.c_str());
	std::vector<unsigned> Order;
	GetLengthOrder(DB, Order);
	WriteInOrder(DB, Order, OutputFileName, "Writing %s", InPlace);
}

void SortLenFile(const std::string &InputFileName, const std::string &OutputFileName)
{
	SeqDB DB;
	DB.FromFasta(InputFileName);
	SortDBToFile(DB, InputFileName, OutputFileName);
}

uint64_t SortLenSplitFile(const std::string &SplitFileName, const std::string &OutputFileName,
  const std::string &WholeFileName, uint64_t Offset, FastaLengthFilter &Filter)
{
	SFasta SF;
	SF.Open(SplitFileName);
	// What the reader says about a record is said of the file the user gave.
	SF.ShowAs(WholeFileName, Offset);
	SF.m_FilterLengths = false;
	const uint64_t Size = SF.m_FileSize;
	SeqDB DB;
	while (const byte *Seq = SF.GetNextSeq())
		if (Filter.Keep(SF.GetSeqLength()))
			DB.AddSeq(SF.GetLabel(), Seq, SF.GetSeqLength());
	SF.Clear();
	SortDBToFile(DB, SplitFileName, OutputFileName, true);
	return Size;
}

namespace
{

inline bool IsLineEnd(byte c) { return c == '\n' || c == '\r'; }

// What the reader refuses at the start of a file.
void CheckFastaStart(const byte *Buf, unsigned Bytes, const std::string &FileName)
{
	if (Buf[0] == '>')
		return;
	// The reader sees the first chunk only.
	const unsigned Seen = std::min(Bytes, SFasta::GetBufferSize());
	if (Seen >= 2 && Buf[0] == 0x1f && Buf[1] == 0x8b)
		Die("Input is not FASTA file\n%s is compressed (gzip); decompress it first",
		  FileName.c_str());
	Die("Input is not FASTA file");
}

// Stable radix sort by decreasing length: by MaxL - L, sixteen bits a pass, as many
// passes and as many counters as that range needs (one pass of a few hundred counters
// for reads of similar lengths). Equal lengths keep their order.
void SortLongestFirst(std::vector<LenRecord> &Order)
{
	const size_t N = Order.size();
	if (N < 2)
		return;
	uint32_t MinL = UINT32_MAX;
	uint32_t MaxL = 0;
	for (const LenRecord &r : Order)
	{
		MinL = std::min(MinL, r.L);
		MaxL = std::max(MaxL, r.L);
	}
	const uint32_t MaxKey = MaxL - MinL;
	std::unique_ptr<LenRecord[]> Tmp(new LenRecord[N]);
	std::vector<size_t> Starts;
	for (unsigned Shift = 0; Shift < 32 && (MaxKey >> Shift) != 0; Shift += 16)
	{
		const uint32_t DigitCount = std::min<uint32_t>(MaxKey >> Shift, 0xFFFF) + 1;
		Starts.assign(DigitCount, 0);
		for (const LenRecord &r : Order)
			++Starts[((MaxL - r.L) >> Shift) & 0xFFFF];
		size_t Sum = 0;
		for (size_t &c : Starts)
		{
			const size_t n = c;
			c = Sum;
			Sum += n;
		}
		for (const LenRecord &r : Order)
			Tmp[Starts[((MaxL - r.L) >> Shift) & 0xFFFF]++] = r;
		std::copy(Tmp.get(), Tmp.get() + N, Order.begin());
	}
}

} // namespace

void SortLenBuffer(byte *Buf, unsigned Bytes, const std::string &FileName, uint64_t Offset,
  FastaLengthFilter &Filter, std::vector<LenRecord> &Order)
{
	Order.clear();
	if (Bytes == 0)
		return;
	CheckFastaStart(Buf, Bytes, FileName);
	const unsigned Chunk = SFasta::GetBufferSize();

	byte *const End = Buf + Bytes;
	unsigned Pos = 0;
	while (Pos < Bytes)
	{
		byte *const Start = Buf + Pos;
		byte *const Label = Start + 1;
		byte *LabelEnd = Label;
		while (LabelEnd < End && !IsLineEnd(*LabelEnd))
			++LabelEnd;
		const size_t LabelLength = KeepFastaLabel(Label, size_t(LabelEnd - Label), FileName);
		byte *const Seq = (LabelEnd < End) ? LabelEnd + 1 : End;
		Label[LabelLength] = 0;
		// The letters move down to just after the label the reader keeps.
		byte *const Letters = Label + LabelLength + 1;

		// The reader would not parse a record that it finds too long, so a dropped byte
		// is reported only after that check.
		const byte *p = Seq;
		int FirstDropped = -1;
		byte *const Out = PackFastaLetters(p, End, Letters, false, FirstDropped);
		const unsigned Next = unsigned(p - Buf);

		// The reader's chunks: a record that is not the file's last must end before
		// one chunk from its start.
		if (Bytes - Pos > Chunk && Next - Pos >= Chunk)
			DieSeqTooLong(FileName, Offset + Pos, Chunk);
		if (FirstDropped >= 0)
			WarnDroppedFastaByte(FileName, (const char *) Label, byte(FirstDropped));

		const unsigned L = unsigned(Out - Letters);
		if (Filter.Keep(L))
		{
			Label[LabelLength] = '\n';
			Order.push_back(LenRecord{ Pos, L });
		}
		Pos = Next;
	}
	SortLongestFirst(Order);
}
