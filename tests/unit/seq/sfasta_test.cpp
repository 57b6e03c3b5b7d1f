// The buffered FASTA reader: records parsed in place, chunks that end on record
// boundaries (forced with a small buffer), the label rules, dropped bytes and their
// one warning per run, the length filters and their end-of-file counts, and the
// letter-run kernel against its plain form.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/fastaparse.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

#include <random>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

struct OptionGuard
{
	unsigned MinLen = opt_minlen;
	unsigned MaxLen = opt_maxlen;
	bool TruncLabels = opt_trunclabels;
	OptionGuard(unsigned Min = 1, unsigned Max = 0) { opt_minlen = Min; opt_maxlen = Max; }
	~OptionGuard()
	{
		opt_minlen = MinLen;
		opt_maxlen = MaxLen;
		opt_trunclabels = TruncLabels;
		SFasta::SetBufferSizeForTest(16777216);
		SFasta::SetReadSizeForTest(1u << 20);
	}
};

struct Rec
{
	std::string Label;
	std::string Seq;
	unsigned Index;
	bool operator==(const Rec &r) const
	{
		return Label == r.Label && Seq == r.Seq && Index == r.Index;
	}
};

std::ostream &operator<<(std::ostream &os, const Rec &r)
{
	return os << "{" << r.Index << " >" << r.Label << " " << r.Seq << "}";
}

std::string MakeFile(const std::string &Name, const std::string &Text)
{
	const std::string Path = ScratchPath(Name);
	WriteFileText(Path, Text);
	return Path;
}

std::vector<Rec> ReadAll(const std::string &Path, bool AllowGaps = false)
{
	std::vector<Rec> v;
	SFasta SF;
	SF.Open(Path);
	SF.m_AllowGaps = AllowGaps;
	SeqData SD;
	while (SF.GetNextSeqData(SD))
		v.push_back({ SD.Label, std::string((const char *) SD.Seq, SD.L), SD.Index });
	return v;
}

// Records and everything written to standard error while reading them.
std::vector<Rec> ReadAllCapturing(const std::string &Path, std::string &Err, bool AllowGaps = false)
{
	testing::internal::CaptureStderr();
	std::vector<Rec> v = ReadAll(Path, AllowGaps);
	Err = testing::internal::GetCapturedStderr();
	return v;
}

} // namespace

TEST(SFasta, RecordsLabelsAndLineEnds)
{
	OptionGuard Opts;
	ResetFastaWarningsForTest();
	const struct { const char *Name; const char *Text; std::vector<Rec> Expected; } Cases[] =
	{
		{ "lf", ">a\nACGT\nAC\n>b c\nGG\n", { { "a", "ACGTAC", 0 }, { "b c", "GG", 1 } } },
		{ "crlf", ">a\r\nACGT\r\nAC\r\n>b c\r\nGG\r\n", { { "a", "ACGTAC", 0 }, { "b c", "GG", 1 } } },
		{ "cr_only", ">a\rACGT\rAC\r>b c\rGG\r", { { "a", "ACGTAC", 0 }, { "b c", "GG", 1 } } },
		{ "no_final_newline", ">a\nACGT\n>b\nGGA", { { "a", "ACGT", 0 }, { "b", "GGA", 1 } } },
		{ "case_kept", ">x\nacgtNNrY\n", { { "x", "acgtNNrY", 0 } } },
		{ "blank_lines", ">x\n\nAC\n\n\nGT\n\n", { { "x", "ACGT", 0 } } },
		{ "gt_inside_line", ">x\nAC>GT\n", { { "x", "ACGT", 0 } } },
		{ "gt_in_label", ">x>y\nA\n", { { "x>y", "A", 0 } } },
		// A last label line without a line end ends at the end of the file.
		{ "last_label_open", ">a\nAC\n>tail", { { "a", "AC", 0 } } },
		{ "empty_file", "", {} },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = MakeFile(std::string("rec_") + c.Name + ".fa", c.Text);
		std::string Err;
		EXPECT_EQ(ReadAllCapturing(Path, Err), c.Expected) << c.Name;
	}
}

TEST(SFasta, LastLabelWithoutLineEndIsAnEmptyRecord)
{
	OptionGuard Opts;
	const std::string Path = MakeFile("open_label.fa", ">a\nAC\n>tail");
	SFasta SF;
	SF.Open(Path);
	opt_minlen = 0;
	ASSERT_NE(SF.GetNextSeq(), nullptr);
	ASSERT_NE(SF.GetNextSeq(), nullptr);
	EXPECT_STREQ(SF.GetLabel(), "tail");
	EXPECT_EQ(SF.GetSeqLength(), 0u);
	EXPECT_EQ(SF.GetSeqIndex(), 1u);
	EXPECT_EQ(SF.GetNextSeq(), nullptr);
}

TEST(SFasta, LabelRules)
{
	OptionGuard Opts;
	const struct { const char *Line; bool Trunc; const char *Label; } Cases[] =
	{
		{ ">a b\tc\n", false, "a b c" },
		{ ">a b\tc\n", true, "a" },
		{ ">a\tb c\n", true, "a" },
		{ ">\ta\n", false, " a" },
		{ ">\ta\n", true, "" },
		{ ">a b \r\n", false, "a b " },
		{ ">abc\n", true, "abc" },
		{ ">\n", false, "" },
	};
	unsigned n = 0;
	for (const auto &c : Cases)
	{
		opt_trunclabels = c.Trunc;
		const std::string Path = MakeFile("label" + std::to_string(n++) + ".fa",
		  std::string(c.Line) + "ACGT\n");
		const std::vector<Rec> v = ReadAll(Path);
		ASSERT_EQ(v.size(), 1u) << c.Line;
		EXPECT_EQ(v[0].Label, c.Label) << c.Line << " trunc=" << c.Trunc;
		EXPECT_EQ(v[0].Seq, "ACGT");
	}
}

TEST(SFasta, DroppedBytesWarnOncePerRun)
{
	OptionGuard Opts;
	const struct { const char *Name; const char *Text; bool AllowGaps; const char *Seq; const char *Warning; } Cases[] =
	{
		{ "gap", ">s\nAC-GT\n", false, "ACGT", "Ignoring gaps in FASTA file '%s'" },
		{ "dot", ">s\nAC.GT\n", false, "ACGT", "Ignoring gaps in FASTA file '%s'" },
		{ "gaps_allowed", ">s\nAC-G.T\n", true, "AC-G.T", nullptr },
		{ "blank", ">s\nAC GT\n", false, "ACGT", "Invalid FASTA file '%s', non-letter ' ' in sequence >s" },
		{ "digit", ">s t\nAC1GT\n", false, "ACGT", "Invalid FASTA file '%s', non-letter '1' in sequence >s t" },
		{ "star", ">s\nMK*\n", false, "MK", "Invalid FASTA file '%s', non-letter '*' in sequence >s" },
		{ "tab", ">s\nAC\tGT\n", false, "ACGT", "Invalid FASTA file '%s', non-printing byte (hex 09) in sequence >s" },
		{ "high", ">s\nAC\xC3\xA9GT\n", false, "ACGT", "Invalid FASTA file '%s', non-printing byte (hex c3) in sequence >s" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = MakeFile(std::string("drop_") + c.Name + ".fa", c.Text);
		ResetFastaWarningsForTest();
		std::string Err;
		std::vector<Rec> v = ReadAllCapturing(Path, Err, c.AllowGaps);
		ASSERT_EQ(v.size(), 1u) << c.Name;
		EXPECT_EQ(v[0].Seq, c.Seq) << c.Name;
		if (c.Warning == nullptr)
			EXPECT_EQ(Err, "") << c.Name;
		else
		{
			char Expected[512];
			snprintf(Expected, sizeof(Expected), c.Warning, Path.c_str());
			EXPECT_EQ(Err, std::string("\nWARNING: ") + Expected + "\n\n") << c.Name;
		}
		// The flag stays set for the rest of the run, over every file.
		if (c.Warning != nullptr)
		{
			ReadAllCapturing(Path, Err, c.AllowGaps);
			EXPECT_EQ(Err, "") << c.Name;
		}
	}
}

TEST(SFasta, LengthFiltersAndTheirEndOfFileCounts)
{
	OptionGuard Opts(32, 10000);
	std::string Text;
	const unsigned Lengths[] = { 31, 32, 5, 10000, 10001, 20000, 33 };
	for (unsigned L : Lengths)
		Text += ">len" + std::to_string(L) + "\n" + std::string(L, 'A') + "\n";
	const std::string Path = MakeFile("filters.fa", Text);
	std::string Err;
	std::vector<Rec> v = ReadAllCapturing(Path, Err);
	ASSERT_EQ(v.size(), 3u);
	EXPECT_EQ(v[0].Label, "len32");
	EXPECT_EQ(v[0].Index, 1u);
	EXPECT_EQ(v[1].Label, "len10000");
	EXPECT_EQ(v[1].Index, 3u);
	EXPECT_EQ(v[2].Label, "len33");
	EXPECT_EQ(v[2].Index, 6u);
	EXPECT_EQ(Err,
	  "\nWARNING: 2 short sequences (--minlen 32, shortest 5) discarded from " + Path + "\n\n"
	  "\nWARNING: 2 long sequences (--maxlen 10000, longest 20000) discarded from " + Path + "\n\n");

	// --maxlen 0 turns the upper filter off.
	opt_maxlen = 0;
	v = ReadAllCapturing(Path, Err);
	EXPECT_EQ(v.size(), 5u);
	EXPECT_EQ(Err, "\nWARNING: 2 short sequences (--minlen 32, shortest 5) discarded from " + Path + "\n\n");
}

// A small buffer makes every chunk end on a record boundary somewhere inside the
// file; the records are the same as with one chunk for the whole file.
TEST(SFasta, SmallBufferCutsChunksOnRecordBoundaries)
{
	OptionGuard Opts;
	std::mt19937 Rng(99);
	std::string Text;
	unsigned MaxRecord = 0;
	for (unsigned i = 0; i < 300; ++i)
	{
		std::string r = ">r" + std::to_string(i) + (i % 3 ? " d" : "") + (i % 2 ? "\r\n" : "\n");
		const unsigned L = 1 + Rng() % 150;
		for (unsigned j = 0; j < L; ++j)
		{
			r += "ACGT"[Rng() % 4];
			if (Rng() % 20 == 0)
				r += "\n";
		}
		r += "\n";
		MaxRecord = std::max(MaxRecord, unsigned(r.size()));
		Text += r;
	}
	const std::string Path = MakeFile("chunks.fa", Text);
	const std::vector<Rec> Whole = ReadAll(Path);
	ASSERT_EQ(Whole.size(), 300u);
	const unsigned Sizes[] = { MaxRecord + 1, MaxRecord + 7, 400, 1000, 4096 };
	for (unsigned Size : Sizes)
	{
		SFasta::SetBufferSizeForTest(Size);
		EXPECT_EQ(ReadAll(Path), Whole) << "buffer " << Size;
	}

	// Reads smaller than a record: the chunk grows (doubling, up to the buffer) until
	// it holds a whole record, then is cut as before.
	const struct { unsigned Buffer, Read; } Cases[] = { { MaxRecord + 1, 1 },
	  { MaxRecord + 1, 7 }, { 4096, 1 }, { 4096, 50 }, { 4096, MaxRecord - 1 },
	  { 100000, 3 }, { 100000, 4096 } };
	for (const auto &c : Cases)
	{
		SFasta::SetBufferSizeForTest(c.Buffer);
		SFasta::SetReadSizeForTest(c.Read);
		EXPECT_EQ(ReadAll(Path), Whole) << "buffer " << c.Buffer << ", read " << c.Read;
	}
}

TEST(SFasta, CopiedRecordsSurviveLaterReads)
{
	OptionGuard Opts;
	SFasta::SetBufferSizeForTest(64);
	const std::string Path = MakeFile("copy.fa",
	  ">first\nACGTACGT\n>second label\nGG\n>third\n" + std::string(40, 'T') + "\n");
	SFasta SF;
	SF.Open(Path);
	SeqData A, B, C;
	ASSERT_TRUE(SF.GetNextSeqDataCopy(A));
	ASSERT_TRUE(SF.GetNextSeqDataCopy(B));
	ASSERT_TRUE(SF.GetNextSeqDataCopy(C));
	EXPECT_FALSE(SF.GetNextSeqDataCopy(C));
	EXPECT_STREQ(A.Label, "first");
	EXPECT_EQ(std::string((const char *) A.Seq, A.L), "ACGTACGT");
	EXPECT_EQ(A.Seq, A.SeqBuffer);
	EXPECT_EQ(A.SeqBufferBytes, 8u + 64u);
	EXPECT_EQ(A.LabelBufferBytes, 6u + 32u);
	EXPECT_STREQ(B.Label, "second label");
	EXPECT_EQ(std::string((const char *) B.Seq, B.L), "GG");
	EXPECT_EQ(C.Index, 2u);
	EXPECT_EQ(std::string((const char *) C.Seq, C.L), std::string(40, 'T'));

	// A buffer that is large enough is reused as it is.
	SFasta SF2;
	SF2.Open(Path);
	ASSERT_TRUE(SF2.GetNextSeqDataCopy(A));
	ASSERT_TRUE(SF2.GetNextSeqDataCopy(A));
	EXPECT_EQ(A.SeqBufferBytes, 8u + 64u);
	EXPECT_STREQ(A.Label, "second label");
}

// Records handed out in place by GetNextSeqDataInChunk all stay as they were until
// the chunk ends; taking the next record then with GetNextSeqData gives the records,
// the filters and the end-of-file warnings of GetNextSeqData alone.
TEST(SFasta, InChunkRecordsStayInPlaceUntilTheChunkEnds)
{
	OptionGuard Opts(20, 120);
	std::mt19937 Rng(7);
	std::string Text;
	for (unsigned i = 0; i < 200; ++i)
	{
		Text += ">r" + std::to_string(i) + (i % 4 ? " x" : "") + (i % 2 ? "\r\n" : "\n");
		const unsigned L = Rng() % 140;
		for (unsigned j = 0; j < L; ++j)
		{
			Text += "ACGTacgtN-"[Rng() % 10];
			if (Rng() % 30 == 0)
				Text += (Rng() % 2) ? "\r\n" : "\n";
		}
		Text += "\n";
	}
	const std::string Path = MakeFile("inchunk.fa", Text);
	std::string WholeErr;
	ResetFastaWarningsForTest();
	const std::vector<Rec> Whole = ReadAllCapturing(Path, WholeErr);
	ASSERT_GT(Whole.size(), 50u);
	ASSERT_NE(WholeErr.find("short sequences"), std::string::npos);
	ASSERT_NE(WholeErr.find("long sequences"), std::string::npos);

	const struct { unsigned Buffer, Read; } Cases[] = { { 100000, 1u << 20 }, { 4096, 4096 },
	  { 1000, 1000 }, { 1000, 3 }, { 400, 400 }, { 100000, 700 } };
	for (const auto &c : Cases)
	{
		SFasta::SetBufferSizeForTest(c.Buffer);
		SFasta::SetReadSizeForTest(c.Read);
		ResetFastaWarningsForTest();
		testing::internal::CaptureStderr();
		SFasta SF;
		SF.Open(Path);
		std::vector<Rec> Got;
		// The records of the current chunk, as handed out, to be checked at its end.
		std::vector<SeqData> Held(Whole.size() + 1);
		std::vector<size_t> HeldAt;
		unsigned ChunkEnds = 0;
		for (;;)
		{
			SeqData &SD = Held[Got.size()];
			bool ChunkEnd = true;
			bool Ok = SF.GetNextSeqDataInChunk(SD, ChunkEnd);
			if (!Ok && ChunkEnd)
			{
				++ChunkEnds;
				for (size_t i : HeldAt)
					ASSERT_EQ(Rec({ Held[i].Label, std::string((const char *) Held[i].Seq,
					  Held[i].L), Held[i].Index }), Whole[i]) << "buffer " << c.Buffer;
				HeldAt.clear();
				Ok = SF.GetNextSeqData(SD);
			}
			else
			{
				ASSERT_FALSE(ChunkEnd);
			}
			if (!Ok)
				break;
			HeldAt.push_back(Got.size());
			Got.push_back({ SD.Label, std::string((const char *) SD.Seq, SD.L), SD.Index });
		}
		for (size_t i : HeldAt)
			EXPECT_EQ(std::string((const char *) Held[i].Seq, Held[i].L), Whole[i].Seq);
		const std::string Err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(Got, Whole) << "buffer " << c.Buffer << ", read " << c.Read;
		EXPECT_EQ(Err, WholeErr);
		// The first call finds no chunk loaded; small chunks end many times.
		EXPECT_GE(ChunkEnds, 1u);
		if (c.Buffer <= 1000)
		{
			EXPECT_GT(ChunkEnds, 10u);
		}
	}
}

TEST(SFasta, RewindReadsTheFileAgain)
{
	OptionGuard Opts(3);
	SFasta::SetBufferSizeForTest(32);
	const std::string Path = MakeFile("rewind.fa", ">a\nACGT\n>b\nAC\n>c\n" + std::string(20, 'G') + "\n");
	SFasta SF;
	SF.Open(Path);
	std::vector<std::string> First;
	for (const byte *Seq; (Seq = SF.GetNextSeq()) != nullptr; )
		First.push_back(std::string(SF.GetLabel()) + ":" + std::string((const char *) Seq, SF.GetSeqLength()));
	EXPECT_EQ(First, (std::vector<std::string>{ "a:ACGT", "c:" + std::string(20, 'G') }));
	EXPECT_EQ(SF.m_LengthFilter.TooShortCount, 1u);
	SF.Rewind();
	EXPECT_EQ(SF.m_LengthFilter.TooShortCount, 0u);
	EXPECT_EQ(SF.GetSeqIndex(), UINT_MAX);
	std::vector<std::string> Second;
	for (const byte *Seq; (Seq = SF.GetNextSeq()) != nullptr; )
		Second.push_back(std::string(SF.GetLabel()) + ":" + std::string((const char *) Seq, SF.GetSeqLength()));
	EXPECT_EQ(Second, First);
}

TEST(SFasta, ProgressPerMille)
{
	OptionGuard Opts;
	SFasta::SetBufferSizeForTest(100);
	std::string Text;
	for (unsigned i = 0; i < 100; ++i)
		Text += ">s\n" + std::string(40, 'A') + "\n";
	const std::string Path = MakeFile("progress.fa", Text);
	SFasta SF;
	SF.Open(Path);
	EXPECT_EQ(SF.GetPctDoneX10(), 0u);
	unsigned Last = 0;
	while (SF.GetNextSeq() != nullptr)
	{
		const unsigned p = SF.GetPctDoneX10();
		EXPECT_GE(p, 1u);
		EXPECT_LE(p, 998u);
		EXPECT_GE(p, Last);
		Last = p;
	}
	EXPECT_EQ(Last, 998u);
	EXPECT_DOUBLE_EQ(SF.GetPctDone(), 99.8);
}

TEST(SFasta, IsNucleoComesFromTheFile)
{
	OptionGuard Opts;
	const std::string Nuc = MakeFile("isnuc.fa", ">MKLVWQERTY\nACGTACGTNN\n");
	const std::string Prot = MakeFile("isprot.fa", ">ACGT\nMKLVWQERTYPPLK\n");
	SFasta SF;
	SF.Open(Nuc);
	SeqData SD;
	ASSERT_TRUE(SF.GetNextSeqData(SD));
	EXPECT_TRUE(SD.Nucleo);
	SF.Open(Prot);
	EXPECT_FALSE(SF.GetIsNucleo());
	ASSERT_TRUE(SF.GetNextSeqData(SD));
	EXPECT_FALSE(SD.Nucleo);
	EXPECT_EQ(std::string((const char *) SD.Seq, SD.L), "MKLVWQERTYPPLK");
}

TEST(SFastaDeathTest, ChunkErrors)
{
	OptionGuard Opts;
	const std::string Blank = MakeFile("blank_first.fa", "\n>a\nACGT\n");
	EXPECT_EXIT(ReadAll(Blank), ExitedWithCode(1), FatalMessage("Input is not FASTA file"));

	// The message names the file and the record's place in it.
	const std::string Long = MakeFile("too_long.fa", ">a\n" + std::string(200, 'A') + "\n>b\nAC\n");
	const std::string TooLong = "Sequence too long in " + Long + ": the record at byte 0 does not fit in the"
	  " 64-byte buffer of the FASTA reader";
	EXPECT_EXIT(
	  {
		SFasta::SetBufferSizeForTest(64);
		ReadAll(Long);
	  }, ExitedWithCode(1), FatalMessage(TooLong));
	// A chunk that grows to the whole buffer without a whole record ends the same way.
	EXPECT_EXIT(
	  {
		SFasta::SetBufferSizeForTest(64);
		SFasta::SetReadSizeForTest(5);
		ReadAll(Long);
	  }, ExitedWithCode(1), FatalMessage(TooLong));
	const std::string Second = MakeFile("too_long_second.fa", ">x\nAC\n>a\n" + std::string(200, 'A') + "\n>b\nAC\n");
	EXPECT_EXIT(
	  {
		SFasta::SetBufferSizeForTest(64);
		ReadAll(Second);
	  }, ExitedWithCode(1), FatalMessage("Sequence too long in " + Second + ": the record at byte 6 does"
	  " not fit in the 64-byte buffer of the FASTA reader"));

	SFasta Closed;
	EXPECT_EXIT(Closed.GetIsNucleo(), ExitedWithCode(1),
	  FatalMessage("FASTASeqSource::GetBuffer, not open"));
}

TEST(SFasta, LogMe)
{
	OptionGuard Opts;
	const std::string Path = MakeFile("logme.fa", ">a b\nACGT\n");
	SFasta SF;
	SF.Open(Path);
	vxtest::LogCapture Cap("sfasta_logme.log");
	SF.LogMe();
	SF.GetNextSeq();
	SF.LogMe();
	EXPECT_EQ(Cap.Finish(),
	  "SFasta::LogMe()\nFileName=" + Path + "\nFileSize=10\nFilePos=0\nBufferSize=16777216\n"
	  "BufferPos=0\nBufferBytes=0\nLabel=NULL\nSeqLength=0\n"
	  "SFasta::LogMe()\nFileName=" + Path + "\nFileSize=10\nFilePos=10\nBufferSize=16777216\n"
	  "BufferPos=10\nBufferBytes=10\nLabel=a b\nSeqLength=4\n");
}

// Every letter-run form this build has, with the one FastaLetterRun uses first.
std::vector<std::pair<const char *, size_t (*)(const byte *, size_t)>> LetterRunForms()
{
	std::vector<std::pair<const char *, size_t (*)(const byte *, size_t)>> Forms;
	Forms.push_back({ "dispatched", FastaLetterRun });
	if (VEXOR_X86_KERNELS)
		Forms.push_back({ "sse2", FastaLetterRunSse2 });
	if (FastaHaveAvx2())
		Forms.push_back({ "avx2", FastaLetterRunAvx2 });
	return Forms;
}

// The fast letter-run kernels against the plain one on random bytes biased towards
// letters, at every alignment and length.
TEST(FastaLetterRun, AgreesWithPlainForm)
{
	const auto Forms = LetterRunForms();
	std::mt19937 Rng(2024);
	std::vector<byte> Buffer(300);
	for (unsigned Iter = 0; Iter < 20000; ++Iter)
	{
		const unsigned Mode = Iter % 4;
		for (byte &c : Buffer)
		{
			const unsigned r = Rng() % 100;
			if (Mode == 0 || r >= 3)
				c = byte(Rng() % 256);
			else
				c = byte((Rng() % 2 ? 'a' : 'A') + Rng() % 26);
			if (Mode != 0 && r < 97)
				c = byte((Rng() % 2 ? 'a' : 'A') + Rng() % 26);
		}
		// Lanes on either side of each letter range.
		if (Mode == 3)
		{
			const byte Edges[] = { '@', '[', '`', '{', 'A' | 0x80, 'a' | 0x80, 'Z' + 0x20 + 1, 0, 0xFF };
			Buffer[Rng() % Buffer.size()] = Edges[Rng() % 9];
		}
		const size_t Start = Rng() % 32;
		const size_t n = Rng() % (Buffer.size() - Start);
		for (const auto &Form : Forms)
			ASSERT_EQ(Form.second(Buffer.data() + Start, n), FastaLetterRunPlain(Buffer.data() + Start, n))
			  << Form.first << ", iteration " << Iter;
	}
	for (unsigned c = 0; c < 256; ++c)
	{
		const byte b[9] = { 'A', 'A', 'A', 'A', 'A', 'A', 'A', byte(c), 'A' };
		for (const auto &Form : Forms)
			ASSERT_EQ(Form.second(b, 9), FastaLetterRunPlain(b, 9)) << Form.first << " " << c;
		ASSERT_EQ(IsFastaLetter(byte(c)), FastaLetterRunPlain(b + 7, 1) == 1) << c;
	}
}

// Sequence lines as a reader meets them: a run of every length from 0 to 100, ended by
// LF, CR LF, '>' or the end of the bytes given, at every offset of a 32-byte step.
TEST(FastaLetterRun, LineEndsRecordStartsAndBufferEnds)
{
	const auto Forms = LetterRunForms();
	const char *const Ends[] = { "\n>", "\r\n>", ">", "\n" };
	for (unsigned Offset = 0; Offset < 32; ++Offset)
		for (unsigned L = 0; L <= 100; ++L)
			for (const char *End : Ends)
			{
				std::string Text(Offset, '\n');
				for (unsigned k = 0; k < L; ++k)
					Text += "ACGTacgtNn"[k % 10];
				Text += End;
				Text += "ACGT";
				const byte *p = (const byte *) Text.data() + Offset;
				for (const auto &Form : Forms)
				{
					// The whole line, and the bytes cut anywhere near its end.
					ASSERT_EQ(Form.second(p, Text.size() - Offset), L) << Form.first;
					for (size_t n = (L > 40 ? L - 40 : 0); n <= L + 2; ++n)
						ASSERT_EQ(Form.second(p, n), std::min<size_t>(n, L))
						  << Form.first << " L " << L << " n " << n << " offset " << Offset;
				}
			}
}

TEST(FastaLabelRule, TabsBecomeBlanksUnlessTruncated)
{
	OptionGuard Opts;
	byte Label[] = "a\tb c";
	EXPECT_EQ(ApplyFastaLabelRule(Label, 5), 5u);
	EXPECT_EQ(std::string((const char *) Label), "a b c");
	opt_trunclabels = true;
	byte Label2[] = "ab\x0b" "c";
	EXPECT_EQ(ApplyFastaLabelRule(Label2, 4), 2u);
}

// KeepFastaLabel does the label rule and the zero-byte cut in one pass, a word at a
// time, against the two one after the other (the rule, then CutLabelAtZeroByte) on
// random labels of every length up to 40, each in a buffer of its own size, with the
// bytes either step looks at and their neighbours, with and without --trunclabels: the
// same length kept, the same bytes rewritten, the same warnings.
TEST(FastaLabelRule, OnePassSameAsRuleThenZeroCut)
{
	OptionGuard Opts;
	const std::string Special("ab \t\x0b\r\n\f\0\x01\x08\x0a\x1f!\x80\xff", 16);
	std::mt19937 Rng(53);
	for (bool Trunc : { false, true })
	{
		opt_trunclabels = Trunc;
		std::vector<std::string> Labels;
		for (unsigned Iter = 0; Iter < 3000; ++Iter)
		{
			const unsigned Every = (Iter % 3 == 0) ? 32 : (Iter % 3 == 1) ? 8 : 2;
			std::string Label;
			for (unsigned k = Iter % 41; k > 0; --k)
				Label += (Rng() % Every == 0) ? Special[Rng() % Special.size()] : char('A' + Rng() % 26);
			Labels.push_back(Label);
		}
		std::vector<std::pair<size_t, std::string>> Want;
		ResetFastaWarningsForTest();
		testing::internal::CaptureStderr();
		for (size_t i = 0; i < Labels.size(); ++i)
		{
			std::string Label = Labels[i];
			byte *p = (byte *) &Label[0];
			const size_t Kept = CutLabelAtZeroByte(p, ApplyFastaLabelRule(p, Label.size()), "FASTA",
			  "f" + std::to_string(i));
			Want.push_back({ Kept, Label });
		}
		const std::string WantErr = testing::internal::GetCapturedStderr();
		ResetFastaWarningsForTest();
		testing::internal::CaptureStderr();
		for (size_t i = 0; i < Labels.size(); ++i)
		{
			std::vector<byte> Label(Labels[i].begin(), Labels[i].end());
			const size_t Kept = KeepFastaLabel(Label.data(), Label.size(), "f" + std::to_string(i));
			ASSERT_EQ(Kept, Want[i].first) << "trunc " << Trunc << ", " << EchoText(Labels[i]);
			ASSERT_EQ(std::string(Label.begin(), Label.end()), Want[i].second)
			  << "trunc " << Trunc << ", " << EchoText(Labels[i]);
		}
		EXPECT_EQ(testing::internal::GetCapturedStderr(), WantErr) << "trunc " << Trunc;
		EXPECT_NE(WantErr.find("WARNING: Zero byte in label "), std::string::npos);
	}
}
