// The streaming FASTA source: records read to the real end of the file, the same
// records as SFasta for the same file (label rule, dropped bytes), chunk boundaries
// forced with a small buffer, one source shared by eight threads, its fatal messages,
// the file-level alphabet guess, and the masking source and mask types.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "seq/fastaseqsource.h"
#include "seq/maskseqsource.h"
#include "seq/objmgr.h"
#include "seq/segmask.h"
#include "seq/seqinfo.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

// 2^24 bytes: the size both readers are put back to after tests shrink their buffers.
const unsigned DEFAULT_BUFFER = 16777216;

// Sets minlen 1 and maxlen 0 for the test's duration. On scope exit it restores these two options,
// opt_trunclabels and both readers' buffer sizes. opt_trunclabels is saved but not changed here,
// so tests that set it rely on this restore.
struct OptionGuard
{
	unsigned MinLen = opt_minlen;
	unsigned MaxLen = opt_maxlen;
	bool TruncLabels = opt_trunclabels;
	OptionGuard() { opt_minlen = 1; opt_maxlen = 0; }
	~OptionGuard()
	{
		opt_minlen = MinLen;
		opt_maxlen = MaxLen;
		opt_trunclabels = TruncLabels;
		SFasta::SetBufferSizeForTest(DEFAULT_BUFFER);
		FASTASeqSource::SetBufferSizeForTest(DEFAULT_BUFFER);
	}
};

// Equality compares label, letters and index. Ordering uses the index alone, so records gathered
// from several threads can be sorted back into file order.
struct Rec
{
	std::string Label;
	std::string Seq;
	unsigned Index;
	bool operator==(const Rec &r) const
	{
		return Label == r.Label && Seq == r.Seq && Index == r.Index;
	}
	bool operator<(const Rec &r) const { return Index < r.Index; }
};

// Lets gtest print records in failure messages.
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

// Copies the letters by length; the sequence is not read as a C string.
Rec ToRec(const SeqInfo *SI)
{
	return { SI->m_Label, std::string((const char *) SI->m_Seq, SI->m_L), unsigned(SI->m_Index) };
}

// Reads every record through one reused SeqInfo and drops its reference at the end.
std::vector<Rec> ReadSource(const std::string &Path)
{
	std::vector<Rec> v;
	FASTASeqSource Src;
	Src.Open(Path);
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	while (Src.GetNext(SI))
		v.push_back(ToRec(SI));
	SI->Down();
	return v;
}

// SFasta is the reader every comparison is made against.
std::vector<Rec> ReadSFasta(const std::string &Path)
{
	std::vector<Rec> v;
	SFasta SF;
	SF.Open(Path);
	SeqData SD;
	while (SF.GetNextSeqData(SD))
		v.push_back({ SD.Label, std::string((const char *) SD.Seq, SD.L), SD.Index });
	return v;
}

// Captures stderr around the body and throws the text away, so reader warnings stay out of the
// test output.
template<class F> auto Quietly(F Body) -> decltype(Body())
{
	testing::internal::CaptureStderr();
	auto Result = Body();
	testing::internal::GetCapturedStderr();
	return Result;
}

// A random FASTA text of Count records whose sequence lines hold letters, gaps and
// white space in LF or CR LF lines, with labels holding blanks, TABs and zero bytes;
// every record keeps at least one letter.
std::string RandomFasta(std::mt19937 &Rng, unsigned Count, unsigned MaxLetters)
{
	// The length 17 is given so that the trailing zero byte is kept; '>' and TAB are also possible
	// label chars.
	const std::string LabelChars("abcXYZ019 |;=\t>-\0", 17);
	const char *SeqChars = "ACGTacgtNMKLVWQ";
	std::string t;
	for (unsigned i = 0; i < Count; ++i)
	{
		// Each record picks CR LF with probability 1/3, so line ends can be mixed within one file.
		const char *Eol = (Rng() % 3 == 0) ? "\r\n" : "\n";
		t += ">";
		for (unsigned k = Rng() % 12; k > 0; --k)
			t += LabelChars[Rng() % LabelChars.size()];
		t += Eol;
		// At least one letter per record, so no record is empty.
		const unsigned L = 1 + Rng() % MaxLetters;
		for (unsigned j = 0; j < L; ++j)
		{
			t += SeqChars[Rng() % strlen(SeqChars)];
			// Of 40 outcomes, one each adds a gap, a dot, a blank or a TAB, two add a line end and
			// one adds a blank line.
			switch (Rng() % 40)
			{
			case 0: t += "-"; break;
			case 1: t += "."; break;
			case 2: t += " "; break;
			case 3: t += "\t"; break;
			case 4: case 5: t += Eol; break;
			case 6: t += Eol; t += Eol; break;
			default: break;
			}
		}
		// Only the last record may lack its final line end, half of the time.
		if (i + 1 < Count || Rng() % 2 == 0)
			t += Eol;
	}
	return t;
}

} // namespace

TEST(FASTASeqSource, Records)
{
	OptionGuard Opts;
	const struct { const char *Name; const char *Text; std::vector<Rec> Expected; } Cases[] =
	{
		{ "lf", ">a\nACGT\nAC\n>b c\nGG\n", { { "a", "ACGTAC", 0 }, { "b c", "GG", 1 } } },
		{ "crlf", ">a\r\nACGT\r\nAC\r\n>b c\r\nGG\r\n", { { "a", "ACGTAC", 0 }, { "b c", "GG", 1 } } },
		{ "cr_only", ">a\rACGT\rAC\r>b c\rGG\r", { { "a", "ACGTAC", 0 }, { "b c", "GG", 1 } } },
		// The last line without a line end keeps its last letter.
		{ "no_final_newline", ">a\nACGT\n>b\nGGA", { { "a", "ACGT", 0 }, { "b", "GGA", 1 } } },
		{ "one_letter_no_newline", ">a\nC", { { "a", "C", 0 } } },
		{ "case_kept", ">x\nacgtNNrY\n", { { "x", "acgtNNrY", 0 } } },
		{ "blank_lines", ">x\n\nAC\n\n\nGT\n\n", { { "x", "ACGT", 0 } } },
		{ "white_space_dropped", ">x\nAC GT\tA\n", { { "x", "ACGTA", 0 } } },
		{ "gt_inside_line", ">x\nAC>GT\n", { { "x", "ACGT", 0 } } },
		{ "other_bytes_dropped", ">x\nAC-GT.12*N\n", { { "x", "ACGTN", 0 } } },
		{ "label_tab", ">a\tb c\nA\n", { { "a b c", "A", 0 } } },
		{ "empty_label", ">\nA\n", { { "", "A", 0 } } },
		{ "empty_file", "", {} },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = MakeFile(std::string("src_") + c.Name + ".fa", c.Text);
		// Quietly hides the warnings that dropped bytes produce.
		EXPECT_EQ(Quietly([&] { return ReadSource(Path); }), c.Expected) << c.Name;
	}
}

TEST(FASTASeqSource, EmptyFileReadsNothing)
{
	OptionGuard Opts;
	const std::string Path = MakeFile("empty.fa", "");
	FASTASeqSource Src;
	Src.Open(Path);
	// An empty file buffers nothing, reports 0 progress, keeps returning false, and counts as not
	// nucleotide.
	EXPECT_EQ(Src.m_BufferBytes, 0u);
	EXPECT_EQ(Src.GetPctDone(), 0u);
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	EXPECT_FALSE(Src.GetNext(SI));
	EXPECT_FALSE(Src.GetNext(SI));
	EXPECT_FALSE(Src.GetIsNucleo());
	SI->Down();
}

TEST(FASTASeqSource, TruncLabelsCutsAtWhiteSpace)
{
	OptionGuard Opts;
	opt_trunclabels = true;
	// Labels are cut at the first blank, TAB or vertical tab (\x0b).
	const std::string Path = MakeFile("trunc.fa", ">a b\tc\nAC\n>d\te\nG\n>f\x0bg\nT\n");
	const std::vector<Rec> Expected = { { "a", "AC", 0 }, { "d", "G", 1 }, { "f", "T", 2 } };
	EXPECT_EQ(ReadSource(Path), Expected);
	EXPECT_EQ(ReadSFasta(Path), Expected);
	// Cut across a buffer boundary: the rest of the label line is skipped.
	FASTASeqSource::SetBufferSizeForTest(3);
	EXPECT_EQ(ReadSource(Path), Expected);
}

TEST(FASTASeqSource, DroppedBytesShareTheOneRunWarning)
{
	OptionGuard Opts;
	const std::string Path = MakeFile("srcwarn.fa", ">s t\nAC GT\n>u\nA-C\n");
	// Warnings are reset first so earlier tests cannot suppress this one. Only one warning is
	// expected for both readers: the first dropped ' ' in record "s t". The '-' and SFasta's later
	// read add nothing.
	ResetFastaWarningsForTest();
	testing::internal::CaptureStderr();
	ReadSource(Path);
	ReadSFasta(Path);
	const std::string Err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(Err, "\nWARNING: Invalid FASTA file '" + Path + "', non-letter ' ' in sequence >s t\n\n");
}

// A label ends at its first zero byte in both readers, also where the streaming
// reader's buffer cuts the label line; each file warns once, naming itself.
TEST(FASTASeqSource, ZeroByteEndsTheLabelInBothReaders)
{
	OptionGuard Opts;
	// The length 29 is given so the zero bytes stay in the text: 7 + 5 + 4 + 3 + 8 + 2 bytes.
	const std::string Text(">ab\0cd\nACGT\n>\0x\nAC\n>efgh\0\0\nA\n", 29);
	const std::string Path = MakeFile("zero.fa", Text);
	const std::string Other = MakeFile("zero2.fa", Text);
	const std::vector<Rec> Want = { { "ab", "ACGT", 0 }, { "", "AC", 1 }, { "efgh", "A", 2 } };
	// The zero byte is shown as \x00, and the rest of the label line follows it in the message.
	const std::string Warning = "\nWARNING: Zero byte in label ab\\x00cd of FASTA file '" + Path +
	  "': the label ends before it (as does every such label of the file)\n\n";
	// Buffers of 1, 2, 3 and 5 bytes cut the label lines at different points.
	for (unsigned Size : { DEFAULT_BUFFER, 1u, 2u, 3u, 5u })
	{
		SCOPED_TRACE(Size);
		FASTASeqSource::SetBufferSizeForTest(Size);
		ResetFastaWarningsForTest();
		testing::internal::CaptureStderr();
		EXPECT_EQ(ReadSource(Path), Want);
		EXPECT_EQ(ReadSFasta(Path), Want);
		const std::string Err = testing::internal::GetCapturedStderr();
		// A buffer that cuts the label before its zero byte shows the piece it holds.
		if (Size == DEFAULT_BUFFER)
			EXPECT_EQ(Err, Warning);
		else
		{
			EXPECT_NE(Err.find("WARNING: Zero byte in label "), std::string::npos) << Err;
			// find equal to rfind means exactly one warning was printed.
			EXPECT_EQ(Err.find("WARNING"), Err.rfind("WARNING")) << Err;
		}
	}
	ResetFastaWarningsForTest();
	testing::internal::CaptureStderr();
	// Warnings are kept once per file, so two files with the same text both get named.
	EXPECT_EQ(ReadSFasta(Path), Want);
	EXPECT_EQ(ReadSFasta(Other), Want);
	const std::string Err = testing::internal::GetCapturedStderr();
	EXPECT_NE(Err.find("'" + Path + "'"), std::string::npos) << Err;
	EXPECT_NE(Err.find("'" + Other + "'"), std::string::npos) << Err;
}

// Both readers, over random files and every combination of small buffers, give the
// same records.
TEST(FASTASeqSource, SameRecordsAsSFasta)
{
	OptionGuard Opts;
	// A fixed seed keeps the 40 random files the same from run to run.
	std::mt19937 Rng(31337);
	for (unsigned FileNr = 0; FileNr < 40; ++FileNr)
	{
		const std::string Text = RandomFasta(Rng, 1 + Rng() % 40, 1 + Rng() % 300);
		const std::string Path = MakeFile("agree.fa", Text);
		// Odd-numbered files are read with truncated labels.
		opt_trunclabels = (FileNr % 2 == 1);
		SFasta::SetBufferSizeForTest(DEFAULT_BUFFER);
		FASTASeqSource::SetBufferSizeForTest(DEFAULT_BUFFER);
		const std::vector<Rec> Expected = Quietly([&] { return ReadSFasta(Path); });
		ASSERT_FALSE(Expected.empty());
		ASSERT_EQ(Quietly([&] { return ReadSource(Path); }), Expected) << "file " << FileNr;
		const unsigned SourceSizes[] = { 1, 2, 3, 5, 64, 1000 };
		for (unsigned Size : SourceSizes)
		{
			FASTASeqSource::SetBufferSizeForTest(Size);
			ASSERT_EQ(Quietly([&] { return ReadSource(Path); }), Expected)
			  << "file " << FileNr << " buffer " << Size;
		}
		// SFasta is also checked with a smaller buffer against its own full-buffer result.
		SFasta::SetBufferSizeForTest(3000);
		ASSERT_EQ(Quietly([&] { return ReadSFasta(Path); }), Expected) << "file " << FileNr;
	}
}

// Eight threads, each with its own pool and records, take records from one shared
// source; every record is read exactly once and whole.
TEST(FASTASeqSource, EightThreadsShareOneSource)
{
	OptionGuard Opts;
	std::mt19937 Rng(8);
	const std::string Path = MakeFile("threads.fa", RandomFasta(Rng, 20000, 400));
	const std::vector<Rec> Expected = Quietly([&] { return ReadSFasta(Path); });
	ASSERT_EQ(Expected.size(), 20000u);

	// A 4 KiB buffer over 20000 records forces many refills while threads compete for records.
	FASTASeqSource::SetBufferSizeForTest(4096);
	FASTASeqSource Src;
	Src.Open(Path);
	const unsigned ThreadCount = 8;
	std::vector<std::vector<Rec>> Got(ThreadCount);
	std::vector<unsigned> Pcts(ThreadCount);
	testing::internal::CaptureStderr();
	std::vector<std::thread> Threads;
	for (unsigned t = 0; t < ThreadCount; ++t)
		Threads.emplace_back([&, t]
		  {
			ObjMgr OM;
			for (;;)
			{
				// A fresh record each pass, dropped after copying, so each thread's pool gets its
				// records back.
				SeqInfo *SI = GetSeqInfo(&OM);
				const bool Ok = Src.GetNext(SI);
				if (Ok)
					Got[t].push_back(ToRec(SI));
				SI->Down();
				// Each thread keeps the highest progress it saw, which must never pass 998.
				Pcts[t] = std::max(Pcts[t], Src.GetPctDone());
				if (!Ok)
					break;
			}
		  });
	for (std::thread &t : Threads)
		t.join();
	testing::internal::GetCapturedStderr();

	std::vector<Rec> All;
	unsigned Busy = 0;
	for (unsigned t = 0; t < ThreadCount; ++t)
	{
		All.insert(All.end(), Got[t].begin(), Got[t].end());
		Busy += Got[t].empty() ? 0 : 1;
		EXPECT_LE(Pcts[t], 998u);
	}
	// Sorting by index and comparing element by element with SFasta's list proves that no record
	// was lost or read twice.
	std::sort(All.begin(), All.end());
	ASSERT_EQ(All.size(), Expected.size());
	for (size_t i = 0; i < All.size(); ++i)
		ASSERT_EQ(All[i], Expected[i]);
	// Once all threads are done, progress stays at 998.
	EXPECT_EQ(Src.GetPctDone(), 998u);
	// Not asserted: how the records were spread over the threads.
	RecordProperty("threads_with_records", int(Busy));
}

TEST(FASTASeqSource, ProgressAndReopen)
{
	OptionGuard Opts;
	std::string Text;
	// 50 records of 104 bytes each (5200 bytes) against a 300-byte buffer force many refills.
	for (unsigned i = 0; i < 50; ++i)
		Text += ">s\n" + std::string(100, 'A') + "\n";
	const std::string Path = MakeFile("srcprogress.fa", Text);
	FASTASeqSource::SetBufferSizeForTest(300);
	FASTASeqSource Src;
	Src.Open(Path);
	EXPECT_EQ(Src.GetPctDone(), 0u);
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	unsigned Last = 0;
	unsigned n = 0;
	while (Src.GetNext(SI))
	{
		++n;
		// Progress must never go down between records.
		EXPECT_GE(Src.GetPctDone(), Last);
		Last = Src.GetPctDone();
	}
	EXPECT_EQ(n, 50u);
	EXPECT_EQ(Last, 998u);
	EXPECT_EQ(n, Src.m_RecordCount);
	Src.Close();
	Src.Open(Path);
	ASSERT_TRUE(Src.GetNext(SI));
	// After Close and a new Open, indexes start again from 0.
	EXPECT_EQ(SI->m_Index, 0);
	SI->Down();
}

TEST(FASTASeqSourceDeathTest, FatalMessages)
{
	OptionGuard Opts;
	const struct { const char *Name; const char *Text; const char *Msg; } Cases[] =
	{
		{ "no_gt", "ACGT\n", "Expected '>' in FASTA file '%s' line 1, got 'A'" },
		{ "blank_first", "\n>a\nAC\n", "Expected '>' in FASTA file '%s' line 1, got 0x0a" },
		{ "empty_seq", ">a\n>b\nAC\n", "Empty seq in FASTA file '%s' line 2" },
		{ "empty_seq_crlf", ">x\r\nA\r\n>a\r\n\r\n>b\r\nAC\r\n", "Empty seq in FASTA file '%s' line 5" },
		{ "only_dropped_bytes", ">a\n-- 12\n>b\nAC\n", "Empty seq in FASTA file '%s' line 3" },
		{ "empty_last", ">a\nAC\n>b\n", "Empty seq in FASTA file '%s' line 4" },
		{ "non_printing", ">a\nAC\nA\x01GT\n", "Non-printing character 0x01 in sequence FASTA file '%s' line 3" },
		{ "high_byte", ">a\nA\xE9\n", "Non-printing character 0xe9 in sequence FASTA file '%s' line 2" },
		{ "eof_in_label", ">a\nAC\n>abc", "End-of-file in label FASTA file '%s'" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = MakeFile(std::string("srcbad_") + c.Name + ".fa", c.Text);
		char Msg[512];
		// %s is replaced with the scratch file's path.
		snprintf(Msg, sizeof(Msg), c.Msg, Path.c_str());
		EXPECT_EXIT(ReadSource(Path), ExitedWithCode(1), FatalMessage(Msg)) << c.Name;
	}

	// GetNext and GetIsNucleo before Open are fatal, and so is a second Open.
	EXPECT_EXIT(
	  {
		FASTASeqSource Src;
		ObjMgr OM;
		Src.GetNext(GetSeqInfo(&OM));
	  }, ExitedWithCode(1), FatalMessage("FASTASeqSource::FillBuffer(), not open"));
	EXPECT_EXIT(
	  {
		FASTASeqSource Src;
		Src.GetIsNucleo();
	  }, ExitedWithCode(1), FatalMessage("FASTASeqSource::GetBuffer, not open"));
	const std::string Good = MakeFile("srcgood.fa", ">a\nAC\n");
	EXPECT_EXIT(
	  {
		FASTASeqSource Src;
		Src.Open(Good);
		Src.Open(Good);
	  }, ExitedWithCode(1), HasSubstr("assert failed: m_f == 0"));
}

TEST(FastaFileIsNucleo, MoreThanNinetyPercentOfTheFirstLetters)
{
	// Blocks of 20 letters with one non-nucleotide letter: 95%.
	std::string Block95 = std::string("ACGTacgtNnUuACGTACG") + "M";
	std::string Text95 = ">MMMMMMMMMMMMMMMMMMMM label letters do not count\n";
	for (unsigned i = 0; i < 100; ++i)
		Text95 += Block95 + "\n";
	// 1000 letters, exactly 90% nucleotide: not more than 90%.
	std::string Text90 = ">x\n";
	for (unsigned i = 0; i < 100; ++i)
		Text90 += "ACGTACGTA" "E\n";
	// Only the first 1024 letters are looked at.
	std::string TextLate = ">x\n" + std::string(1024, 'A') + "\n" + std::string(5000, 'M') + "\n";
	const struct { const char *Name; std::string Text; bool Nucleo; } Cases[] =
	{
		{ "95", Text95, true },
		{ "90", Text90, false },
		{ "late", TextLate, true },
		{ "labels_only", ">ACGT\n>ACGT\n", false },
		{ "empty", "", false },
		{ "digits_not_letters", ">x\nACGT1234567890\n", true },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = MakeFile(std::string("isnuc_") + c.Name + ".fa", c.Text);
		FILE *f = OpenStdioFile(Path);
		// The check must restore the file position it started from, here 3.
		SetStdioFilePos(f, 3);
		EXPECT_EQ(FastaFileIsNucleo(f), c.Nucleo) << c.Name;
		EXPECT_EQ(GetStdioFilePos(f), 3) << c.Name;
		CloseStdioFile(f);
	}
}

namespace
{

// A source that hands out records pointing at memory it owns, as a loaded set does.
class FixedSource : public SeqSource
{
public:
	std::vector<std::string> m_Seqs;
	bool m_Nucleo = false;
	unsigned m_Next = 0;

	bool GetNext(SeqInfo *SI) override
	{
		if (m_Next >= m_Seqs.size())
			return false;
		const std::string &s = m_Seqs[m_Next];
		SI->Init(int(m_Next), "fixed", (const byte *) s.data(), unsigned(s.size()));
		++m_Next;
		return true;
	}
	bool GetIsNucleo() override { return m_Nucleo; }
	unsigned GetPctDone() const override { return 123; }
};

// Masks into a separate buffer of the same size.
std::string Masked(MaskType Type, const std::string &In)
{
	std::string Out(In.size(), 0);
	MaskSeq((const byte *) In.data(), unsigned(In.size()), Type, (byte *) &Out[0]);
	return Out;
}

} // namespace

TEST(MaskSeqSource, DefaultIsSegForProteinAndUpperCaseForNucleotide)
{
	const std::string LowComplexity = "mkvlaqqqqqqqqqqqqqqqqqqqqqqwrtypsdfghiklcvnmeraqwt";
	FixedSource Prot;
	Prot.m_Seqs = { LowComplexity, "acgt" };
	// With the default type, a protein source gets Seg masking.
	MaskSeqSource ProtMask(&Prot, MT_Default);
	EXPECT_EQ(ProtMask.m_MaskType, MT_Seg);
	EXPECT_FALSE(ProtMask.GetIsNucleo());
	EXPECT_EQ(ProtMask.GetPctDone(), 123u);
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	ASSERT_TRUE(ProtMask.GetNext(SI));
	std::string Seg(LowComplexity.size(), 0);
	// The expected output comes from calling SegMaskSeq directly on the same letters.
	SegMaskSeq((const byte *) LowComplexity.data(), unsigned(LowComplexity.size()), (byte *) &Seg[0]);
	EXPECT_EQ(std::string((const char *) SI->m_Seq, SI->m_L), Seg);
	EXPECT_NE(Seg, LowComplexity);
	// The masked letters are the record's own; the source's memory is untouched.
	EXPECT_EQ(SI->m_Seq, SI->m_SeqBuffer);
	EXPECT_EQ(Prot.m_Seqs[0], LowComplexity);

	FixedSource Nuc;
	Nuc.m_Nucleo = true;
	Nuc.m_Seqs = { "acgtNnXx" };
	// A nucleotide source gets type Dust, and its record comes back upper-cased.
	MaskSeqSource NucMask(&Nuc, MT_Default);
	EXPECT_EQ(NucMask.m_MaskType, MT_Dust);
	ASSERT_TRUE(NucMask.GetNext(SI));
	EXPECT_EQ(std::string((const char *) SI->m_Seq, SI->m_L), "ACGTNNXX");
	EXPECT_FALSE(NucMask.GetNext(SI));

	FixedSource User;
	User.m_Seqs = { "acGT" };
	// MT_User leaves the letters as they are but still copies them into the record's own buffer.
	MaskSeqSource UserMask(&User, MT_User);
	ASSERT_TRUE(UserMask.GetNext(SI));
	EXPECT_EQ(std::string((const char *) SI->m_Seq, SI->m_L), "acGT");
	EXPECT_EQ(SI->m_Seq, SI->m_SeqBuffer);
	SI->Down();
}

TEST(MaskSeqSource, OverTheFileSource)
{
	OptionGuard Opts;
	const std::string Path = MakeFile("masksrc.fa", ">a\nacgt\nnn\n>b\nAcG\n");
	FASTASeqSource Src;
	Src.Open(Path);
	// The label passes through masking unchanged.
	MaskSeqSource Mask(&Src, MT_Upper);
	ObjMgr OM;
	SeqInfo *SI = GetSeqInfo(&OM);
	ASSERT_TRUE(Mask.GetNext(SI));
	EXPECT_EQ(std::string((const char *) SI->m_Seq, SI->m_L), "ACGTNN");
	EXPECT_STREQ(SI->m_Label, "a");
	ASSERT_TRUE(Mask.GetNext(SI));
	EXPECT_EQ(std::string((const char *) SI->m_Seq, SI->m_L), "ACG");
	EXPECT_FALSE(Mask.GetNext(SI));
	SI->Down();
}

TEST(MaskType, NamesAndParsing)
{
	const struct { MaskType Type; const char *Name; } Names[] =
	{
		{ MT_None, "None" }, { MT_Default, "Default" }, { MT_Upper, "Upper" },
		{ MT_Seg, "Seg" }, { MT_Dust, "Dust" }, { MT_User, "User" },
	};
	for (const auto &n : Names)
		EXPECT_STREQ(MaskTypeToStr(n.Type), n.Name);
	// Parsing accepts only lower-case names, and an empty string gives Default.
	const struct { const char *Str; MaskType Type; } Parsed[] =
	{
		{ "", MT_Default }, { "default", MT_Default }, { "upper", MT_Upper },
		{ "seg", MT_Seg }, { "dust", MT_Dust }, { "user", MT_User },
	};
	for (const auto &p : Parsed)
		EXPECT_EQ(StrToMaskType(p.Str), p.Type) << p.Str;

	EXPECT_EQ(Masked(MT_Upper, "acXyz*"), "ACXYZ*");
	EXPECT_EQ(Masked(MT_User, "acXy"), "acXy");
	std::string InPlace = "mkv";
	// Input and output may be the same buffer.
	MaskSeq((const byte *) InPlace.data(), 3, MT_Upper, (byte *) &InPlace[0]);
	EXPECT_EQ(InPlace, "MKV");
}

TEST(MaskTypeDeathTest, InvalidTypes)
{
	EXPECT_EXIT(StrToMaskType("none"), ExitedWithCode(1), FatalMessage("Invalid mask type 'none'"));
	EXPECT_EXIT(StrToMaskType("Upper"), ExitedWithCode(1), FatalMessage("Invalid mask type 'Upper'"));
	// A value outside the enum is fatal when named.
	EXPECT_EXIT(MaskTypeToStr(MaskType(9)), ExitedWithCode(1), FatalMessage("Invalid mast type 9"));
	EXPECT_EXIT(Masked(MT_Dust, "ac"), ExitedWithCode(1), FatalMessage("Dust masking not supported."));
	// MT_None is fatal both in MaskSeq and in the masking source's GetNext.
	EXPECT_EXIT(Masked(MT_None, "ac"), ExitedWithCode(1), FatalMessage("MaskSeq(0)"));
	EXPECT_EXIT(
	  {
		FixedSource Src;
		Src.m_Seqs = { "ac" };
		MaskSeqSource Mask(&Src, MT_None);
		ObjMgr OM;
		Mask.GetNext(GetSeqInfo(&OM));
	  }, ExitedWithCode(1), FatalMessage("Invalid mask type 0"));
}
