#include "search/sort/mergesort.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/fileopts.h"
#include "runtime/myutils.h"
#include "runtime/outputnames.h"
#include "runtime/scratchfiles.h"
#include "search/sort/sortlen.h"
#include "seq/alpha.h"
#include "seq/fastaparse.h"
#include "seq/sfasta.h"

namespace
{

const double MIN_SPLIT_MB = 1.0;
const double WARN_SPLIT_MB = 2000.0;
const double MAX_SPLIT_MB = 4000.0;

const unsigned DEFAULT_READER_MIN_BYTES = 65536;
// Reads and writes of a few hundred kilobytes: what was read is still in the cache when
// it is parsed and copied out, and what is written when the kernel copies it. Blocks of
// megabytes make the run several times slower in system time. A merge reader grows past
// its size only for a longer record.
const size_t READER_MAX_BYTES = 262144;
const size_t OUT_BUFFER_BYTES = 131072;

unsigned g_ReaderMinBytes = DEFAULT_READER_MIN_BYTES;

void WriteRawSplit(const std::string &Name, const byte *Data, unsigned Bytes)
{
	FILE *f = CreateScratchStdioFile(Name);
	Progress("Writing %s, %s bytes\n", Name.c_str(), MemBytesToStr(double(Bytes)));
	WriteStdioFile(f, Data, Bytes);
	CloseStdioFile(f);
}

// Taking a name makes sure that what is written later under it is a file of this run
// (SortLenSplitFile truncates whatever has the name).
void ReserveTempName(const std::string &Name)
{
	const int fd = CreateScratchFd(Name);
	if (close(fd) != 0)
		DieCannotCreate(Name, errno);
}

// The output is created only when the merge starts, so that a refusal or a failure
// before then leaves a file of that name as it was. It must still be neither the
// input (a failed merge would leave neither the input nor its sorted records) nor one
// of this run's sorted splits, by whatever name.
void RefuseOutputIsInput(FILE *fIn, const std::string &OutputFileName)
{
	struct stat In;
	struct stat Out;
	if (fstat(fileno(fIn), &In) != 0)
		return;
	if (stat(OutputFileName.c_str(), &Out) != 0)
		return;
	if (In.st_dev == Out.st_dev && In.st_ino == Out.st_ino)
		Die("--output %s is the input file; choose another output name",
		  OutputFileName.c_str());
}

// The splits are read as FASTA files by name; a fault of the input's start is told
// here, naming the input, and not of the first split.
void RefuseNotFasta(FILE *fIn, const std::string &InputFileName)
{
	const uint64_t Size = uint64_t(GetFileSize(fIn));
	if (Size == 0)
		return;
	byte Start[2] = { 0, 0 };
	const unsigned Bytes = unsigned(std::min<uint64_t>(Size, sizeof(Start)));
	ReadStdioFile(fIn, 0, Start, Bytes);
	if (Start[0] != '>')
		DieNotFasta(Start, Bytes, InputFileName);
}

void RefuseOutputIsTempFile(const std::string &OutputFileName)
{
	struct stat Out;
	if (stat(OutputFileName.c_str(), &Out) != 0)
		return;
	const std::string Scratch = FindScratchFile(Out);
	if (!Scratch.empty())
		Die("--output %s is the temporary file %s of this run; choose another output "
		  "name or --tmpdir", OutputFileName.c_str(), Scratch.c_str());
}

// Reads one sorted split record by record for the merge. Sorted splits are written
// by this program (label line, then lines of letters), so a record starts at the
// first '>' after its label line; letters never hold '>'. The file is opened only
// while a refill reads it, so any number of splits can be merged at once.
class SplitReader
{
public:
	std::string m_FileName;
	uint64_t m_FileSize = 0;
	uint64_t m_FilePos = 0;
	byte *m_Buffer = nullptr;
	size_t m_BufferSize = 0;
	size_t m_Start = 0;
	size_t m_End = 0;
	const char *m_Label = nullptr;
	size_t m_LabelLength = 0;
	const byte *m_Seq = nullptr;
	size_t m_L = 0;
	// The record as the output writes it (">", label, LF, letters, LF) when it stands so
	// in the buffer, else null.
	const byte *m_Whole = nullptr;
	size_t m_WholeLength = 0;
	bool m_UsedUp = false;

	SplitReader() = default;
	SplitReader(const SplitReader &) = delete;
	SplitReader &operator=(const SplitReader &) = delete;
	~SplitReader() { myfree(m_Buffer); }

	void Open(const std::string &FileName, size_t BufferSize)
	{
		m_FileName = FileName;
		FILE *f = OpenStdioFile(FileName);
		m_FileSize = uint64_t(GetFileSize(f));
		CloseStdioFile(f);
		m_FilePos = 0;
		// Never more than the file: a short split needs no large buffer.
		m_BufferSize = std::max<size_t>(1, std::min<uint64_t>(BufferSize, m_FileSize));
		m_Buffer = myalloc<byte>(m_BufferSize, ALLOC_mergesort);
		m_Start = 0;
		m_End = 0;
		m_UsedUp = false;
	}

	void Free()
	{
		myfree(m_Buffer);
		m_Buffer = nullptr;
		m_BufferSize = 0;
		m_Start = 0;
		m_End = 0;
	}

	// False once the file is used up.
	bool Next()
	{
		for (;;)
		{
			const bool AllRead = (m_FilePos == m_FileSize);
			if (m_Start == m_End && AllRead)
			{
				m_UsedUp = true;
				return false;
			}
			if (m_Start < m_End && ParseRecord(AllRead))
				return true;
			Refill();
		}
	}

private:
	// Parses the record at m_Start when all of it is in the buffer: its end (the next
	// record start, or the end of the file) has been read.
	bool ParseRecord(bool AllRead)
	{
		byte *const Rec = m_Buffer + m_Start;
		byte *const End = m_Buffer + m_End;
		if (*Rec != '>')
			Die("Damaged temporary file %s, expected '>' at offset %" PRIu64,
			  m_FileName.c_str(), m_FilePos - (m_End - m_Start));
		byte *LabelEnd = (byte *) memchr(Rec + 1, '\n', size_t(End - Rec - 1));
		if (LabelEnd == nullptr && !AllRead)
			return false;
		byte *const Seq = (LabelEnd == nullptr) ? End : LabelEnd + 1;

		// The letters on one line, as the in-memory sort writes them: the line is
		// followed by the next record or the end of the file. A line of letters never
		// starts with '>', so it is not the next label.
		m_Whole = nullptr;
		if (LabelEnd != nullptr && Seq < End && *Seq != '>')
		{
			byte *const nl = (byte *) memchr(Seq, '\n', size_t(End - Seq));
			if (nl != nullptr && (nl + 1 < End ? nl[1] == '>' : AllRead))
			{
				SetLabel(Rec, LabelEnd);
				m_Seq = Seq;
				m_L = size_t(nl - Seq);
				if (m_L > 0 && Seq[m_L-1] == '\r')
					--m_L;
				else if (m_LabelLength == size_t(LabelEnd - Rec - 1))
					m_Whole = Rec;
				m_Start = size_t(nl + 1 - m_Buffer);
				m_WholeLength = m_Start - size_t(Rec - m_Buffer);
				return true;
			}
		}

		byte *RecEnd = (byte *) memchr(Seq, '>', size_t(End - Seq));
		if (RecEnd == nullptr)
		{
			if (!AllRead)
				return false;
			RecEnd = End;
		}
		SetLabel(Rec, (LabelEnd == nullptr) ? End : LabelEnd);

		// Line ends out, letters moved down in place.
		byte *Out = Seq;
		const byte *p = Seq;
		while (p < RecEnd)
		{
			const byte *nl = (const byte *) memchr(p, '\n', size_t(RecEnd - p));
			const byte *LineEnd = (nl == nullptr) ? RecEnd : nl;
			size_t n = size_t(LineEnd - p);
			if (n > 0 && p[n-1] == '\r')
				--n;
			if (Out != p)
				memmove(Out, p, n);
			Out += n;
			p = (nl == nullptr) ? RecEnd : nl + 1;
		}
		m_Seq = Seq;
		m_L = size_t(Out - Seq);
		m_Start = size_t(RecEnd - m_Buffer);
		return true;
	}

	// The label runs from after the '>' to the end of its line, a CR before the LF out.
	void SetLabel(const byte *Rec, const byte *LabelEnd)
	{
		if (LabelEnd > Rec + 1 && LabelEnd[-1] == '\r')
			--LabelEnd;
		m_Label = (const char *) Rec + 1;
		m_LabelLength = size_t(LabelEnd - (Rec + 1));
	}

	// Moves the unparsed bytes to the front, grows the buffer when they fill it (one
	// record longer than the buffer), and reads as much more as fits.
	void Refill()
	{
		asserta(m_FilePos < m_FileSize);
		if (m_Start > 0)
		{
			memmove(m_Buffer, m_Buffer + m_Start, m_End - m_Start);
			m_End -= m_Start;
			m_Start = 0;
		}
		if (m_End == m_BufferSize)
		{
			if (m_BufferSize > SIZE_MAX/2)
				Die("Record too long in %s", m_FileName.c_str());
			m_BufferSize *= 2;
			m_Buffer = (byte *) myrealloc(m_Buffer, m_BufferSize, ALLOC_mergesort);
		}
		const uint64_t Left = m_FileSize - m_FilePos;
		const uint64_t Room = m_BufferSize - m_End;
		// One read is at most 1 GiB, well inside the unsigned count of the stdio layer.
		const unsigned Bytes = unsigned(std::min<uint64_t>(std::min(Left, Room), 1u << 30));
		FILE *f = OpenStdioFile(m_FileName);
		ReadStdioFile(f, int64_t(m_FilePos), m_Buffer + m_End, Bytes);
		CloseStdioFile(f);
		m_End += Bytes;
		m_FilePos += Bytes;
	}
};

// Collects output in large blocks: a record is several small pieces.
class OutBuffer
{
public:
	FILE *m_File = nullptr;
	char *m_Data = nullptr;
	size_t m_Bytes = 0;

	explicit OutBuffer(FILE *f) : m_File(f)
	{
		m_Data = myalloc<char>(OUT_BUFFER_BYTES, ALLOC_mergesort);
	}
	~OutBuffer() { myfree(m_Data); }
	OutBuffer(const OutBuffer &) = delete;
	OutBuffer &operator=(const OutBuffer &) = delete;

	void Append(const void *p, size_t n)
	{
		if (n > OUT_BUFFER_BYTES - m_Bytes)
		{
			Flush();
			if (n >= OUT_BUFFER_BYTES)
			{
				Write(p, n);
				return;
			}
		}
		memcpy(m_Data + m_Bytes, p, n);
		m_Bytes += n;
	}

	void Flush()
	{
		Write(m_Data, m_Bytes);
		m_Bytes = 0;
	}

private:
	void Write(const void *p, size_t n)
	{
		const char *c = (const char *) p;
		while (n > 0)
		{
			const unsigned Chunk = unsigned(std::min<size_t>(n, 1u << 30));
			WriteStdioFile(m_File, c, Chunk);
			c += Chunk;
			n -= Chunk;
		}
	}
};

// Sorts split k in the split buffer and writes it sorted, one line of letters a record.
// The raw split's name is still taken (created empty) until then, so that a run refuses
// the same files, in the same order, as the plain way does.
void SortSplitInMemory(unsigned k, byte *Buffer, unsigned Bytes, const std::string &InputFileName,
  uint64_t Offset, FastaLengthFilter &Filter, std::vector<LenRecord> &Order)
{
	std::string RawName;
	std::string SortedName;
	GetSplitFileName(k, "split", RawName);
	GetSplitFileName(k, "split_sorted", SortedName);
	ReserveTempName(RawName);
	FILE *f = CreateScratchStdioFile(SortedName);

	SortLenBuffer(Buffer, Bytes, InputFileName, Offset, Filter, Order);
	Progress("Writing %s, %s sequences\n", SortedName.c_str(), IntToStr(Order.size()));
	{
		OutBuffer Out(f);
		// The label of a record that ends the split without a line end has its line
		// end in the byte past the split.
		const char *const BufferEnd = (const char *) Buffer + Bytes + 1;
		for (const LenRecord &r : Order)
		{
			// '>', label and line end, then the letters.
			const char *Rec = (const char *) Buffer + r.Offset;
			const char *Eol = (const char *) memchr(Rec, '\n', size_t(BufferEnd - Rec));
			asserta(Eol != nullptr);
			Out.Append(Rec, size_t(Eol - Rec) + 1 + r.L);
			Out.Append("\n", 1);
		}
		Out.Flush();
	}
	CloseStdioFile(f);
	DeleteScratchFile(RawName);
}

// The record at Pos is longer than the split buffer, whose first Read bytes hold its
// start (the input has Left bytes from Pos on): the split grows to take it whole, as
// --sort takes it. The buffer doubles until a record start comes into it or it holds
// the rest of the input, but not past the longest record that the FASTA reader takes.
// Returns the split's length.
unsigned GrowSplit(FILE *fIn, const std::string &InputFileName, uint64_t Pos, uint64_t Left,
  unsigned Read, byte *&Buffer, uint64_t &BufferBytes)
{
	const unsigned Longest = SFasta::GetBufferSize();
	const uint64_t Limit = std::max(Read, Longest);
	for (;;)
	{
		if (Read >= Limit)
			DieSeqTooLong(InputFileName, Pos, Longest);
		const uint64_t Grown = std::min(std::min(2*uint64_t(Read), Limit), Left);
		if (Grown > BufferBytes)
		{
			Buffer = (byte *) myrealloc(Buffer, Grown + 1, ALLOC_mergesort);
			BufferBytes = Grown;
		}
		ReadStdioFile(fIn, int64_t(Pos + Read), Buffer + Read, unsigned(Grown - Read));
		Read = unsigned(Grown);
		if (Grown == Left)
			return Read;
		unsigned SearchedBack = 0;
		const unsigned Cut = FindSplitCut(Buffer, Read, SearchedBack);
		if (Cut > 0)
		{
			Log("i=%u SeqStart=%u\n", SearchedBack, Cut);
			return Cut;
		}
	}
}

unsigned SplitPhase(FILE *fIn, const std::string &InputFileName, uint64_t SplitBytes,
  SplitSort How, FastaLengthFilter &Filter)
{
	const uint64_t Size = uint64_t(GetFileSize(fIn));
	Log("File size %.3g bytes\n", double(Size));

	// A buffer larger than the input would hold nothing more. The byte past the split
	// is for the in-memory sort (a label that ends the split gets its terminator there).
	uint64_t BufferBytes = std::min(SplitBytes, Size);
	byte *Buffer = (BufferBytes == 0) ? nullptr :
	  myalloc<byte>(BufferBytes + 1, ALLOC_mergesort);
	std::vector<LenRecord> Order;
	unsigned SplitCount = 0;
	uint64_t Pos = 0;
	while (Pos < Size)
	{
		const uint64_t Left = Size - Pos;
		unsigned SplitLength = 0;
		if (Left <= SplitBytes)
		{
			Log("Read split %u pos=%g bytes=%u\n", SplitCount, double(Pos), unsigned(Left));
			Progress("Reading split %u\n", SplitCount);
			ReadStdioFile(fIn, int64_t(Pos), Buffer, unsigned(Left));
			SplitLength = unsigned(Left);
		}
		else
		{
			const unsigned Bytes = unsigned(SplitBytes);
			Log("Read split %u pos=%g bytes=%u\n", SplitCount, double(Pos), Bytes);
			Progress("Reading split %u\n", SplitCount);
			ReadStdioFile(fIn, int64_t(Pos), Buffer, Bytes);
			unsigned SearchedBack = 0;
			SplitLength = FindSplitCut(Buffer, Bytes, SearchedBack);
			if (SplitLength == 0)
				SplitLength = GrowSplit(fIn, InputFileName, Pos, Left, Bytes, Buffer,
				  BufferBytes);
			else
				Log("i=%u SeqStart=%u\n", SearchedBack, SplitLength);
		}

		if (How == SplitSort::InMemory)
			SortSplitInMemory(SplitCount, Buffer, SplitLength, InputFileName, Pos, Filter, Order);
		else
		{
			std::string Name;
			GetSplitFileName(SplitCount, "split", Name);
			WriteRawSplit(Name, Buffer, SplitLength);
			GetSplitFileName(SplitCount, "split_sorted", Name);
			ReserveTempName(Name);
		}

		Pos += SplitLength;
		++SplitCount;
	}
	myfree(Buffer);
	return SplitCount;
}

void SortPhase(unsigned SplitCount, const std::string &InputFileName, FastaLengthFilter &Filter)
{
	uint64_t Offset = 0;
	for (unsigned k = 0; k < SplitCount; ++k)
	{
		std::string RawName;
		std::string SortedName;
		GetSplitFileName(k, "split", RawName);
		GetSplitFileName(k, "split_sorted", SortedName);
		Offset += SortLenSplitFile(RawName, SortedName, InputFileName, Offset, Filter);
		DeleteScratchFile(RawName);
	}
	Progress("Sorting done\n");
}

void MergePhase(unsigned SplitCount, uint64_t SplitBytes, const std::string &OutputFileName)
{
	RefuseOutputIsTempFile(OutputFileName);
	FILE *fOut = CreateStdioFile(OutputFileName);

	// The readers share about one split's worth of memory; each grows only when a
	// record does not fit, and the longest record of a sorted split is its first.
	const uint64_t Share = (SplitCount == 0) ? 0 : SplitBytes/SplitCount;
	const size_t ReaderBytes = size_t(std::max<uint64_t>(g_ReaderMinBytes,
	  std::min<uint64_t>(Share, READER_MAX_BYTES)));

	std::vector<SplitReader> Readers(SplitCount);
	// Heap of the splits that are not used up; the top is the longest current record,
	// the lowest split number among equal lengths, so equal lengths keep input order.
	std::vector<unsigned> Heap;
	auto After = [&Readers](unsigned a, unsigned b)
	  {
		const size_t La = Readers[a].m_L;
		const size_t Lb = Readers[b].m_L;
		return La < Lb || (La == Lb && a > b);
	  };
	for (unsigned k = 0; k < SplitCount; ++k)
	{
		std::string Name;
		GetSplitFileName(k, "split_sorted", Name);
		SplitReader &R = Readers[k];
		R.Open(Name, ReaderBytes);
		// A split that the length filters emptied is simply used up.
		if (R.Next())
			Heap.push_back(k);
		else
		{
			R.Free();
			Progress("Delete %s\n", Name.c_str());
			DeleteScratchFile(Name);
		}
	}
	std::make_heap(Heap.begin(), Heap.end(), After);
	Progress("Merging\n");

	OutBuffer Out(fOut);
	uint64_t Count = 0;
	while (!Heap.empty())
	{
		std::pop_heap(Heap.begin(), Heap.end(), After);
		const unsigned k = Heap.back();
		Heap.pop_back();
		SplitReader &R = Readers[k];
		if (R.m_Whole != nullptr)
			Out.Append(R.m_Whole, R.m_WholeLength);
		else
		{
			Out.Append(">", 1);
			Out.Append(R.m_Label, R.m_LabelLength);
			Out.Append("\n", 1);
			Out.Append(R.m_Seq, R.m_L);
			Out.Append("\n", 1);
		}

		if (R.Next())
		{
			Heap.push_back(k);
			std::push_heap(Heap.begin(), Heap.end(), After);
		}
		else
		{
			R.Free();
			Progress("\n");
			Progress("Delete %s\n", R.m_FileName.c_str());
			DeleteScratchFile(R.m_FileName);
		}

		++Count;
		if (Count%10000 == 0)
			Progress("%" PRIu64 " seqs written\r", Count);
	}
	Out.Flush();
	CloseStdioFile(fOut);
	Progress("\n");
	Progress("Merge done, %" PRIu64 " seqs written\n", Count);
}

} // namespace

void SetMergeReaderMinBytesForTest(unsigned Bytes)
{
	asserta(Bytes > 0);
	g_ReaderMinBytes = Bytes;
}

void GetSplitFileName(unsigned SplitIndex, const char *Stem, std::string &FileName)
{
	// The run's tag keeps the names of two runs that share a directory apart, and a
	// killed run's files out of the way of the next.
	FileName = opt_tmpdir + "/" + Stem + "." + GetRunTag() + "." + std::to_string(SplitIndex) + ".tmp";
}

unsigned FindSplitCut(const unsigned char *Buf, unsigned Bytes, unsigned &SearchedBack)
{
	SearchedBack = (Bytes == 0) ? 0 : Bytes - 1;
	// Only a '>' that starts a line starts a record; one inside a label does not.
	unsigned i = Bytes;
	while (i > 1)
	{
		const void *p = memrchr(Buf + 1, '>', i - 1);
		if (p == nullptr)
			return 0;
		i = unsigned((const unsigned char *) p - Buf);
		if (Buf[i-1] == '\n' || Buf[i-1] == '\r')
		{
			SearchedBack = Bytes - i;
			return i;
		}
	}
	return 0;
}

void MergeSortFile(const std::string &InputFileName, const std::string &OutputFileName,
  uint64_t SplitBytes, SplitSort How)
{
	asserta(SplitBytes >= 1 && SplitBytes <= UINT_MAX);
	FILE *fIn = OpenStdioFile(InputFileName);
	RefuseOutputIsInput(fIn, OutputFileName);
	RefuseNotFasta(fIn, InputFileName);

	// The records that the length filters drop, over all the splits: one warning for
	// the input.
	FastaLengthFilter Filter;
	const unsigned SplitCount = SplitPhase(fIn, InputFileName, SplitBytes, How, Filter);
	CloseStdioFile(fIn);
	Progress("%u splits done\n", SplitCount);

	if (How == SplitSort::ViaFile)
		SortPhase(SplitCount, InputFileName, Filter);
	Filter.WarnDiscarded(InputFileName);
	MergePhase(SplitCount, SplitBytes, OutputFileName);
}

void MergeSort()
{
	if (opt_mergesort.empty())
		Die("Missing --mergesort");
	if (opt_output.empty())
		Die("Missing --output");

	// Written so that a NaN is refused too. Below one megabyte a buffer holds few
	// records, and a fraction of a byte none at all.
	if (!(opt_split >= MIN_SPLIT_MB))
		Die("--split %g is too small, the minimum is 1.0 (megabytes)", opt_split);
	const double Bytes = opt_split*1e6;
	if (opt_split > MAX_SPLIT_MB)
		Die("--split %g (%s) is too big, the maximum is 4000 (megabytes)", opt_split,
		  MemBytesToStr(Bytes));
	if (opt_split > WARN_SPLIT_MB)
		Warning("--split %g (%s) is large, the buffer may not be available on some "
		  "computers", opt_split, MemBytesToStr(Bytes));

	MergeSortFile(opt_mergesort, opt_output, uint64_t(Bytes));
}

// The first temporary file stands for --tmpdir: a directory in which it cannot be
// made is refused before the input is read.
void GetMergeSortFiles(RunFiles &Files)
{
	std::string Name;
	GetSplitFileName(0, "split", Name);
	Files.Outputs.push_back(NamedFile{"--tmpdir", Name});
}
