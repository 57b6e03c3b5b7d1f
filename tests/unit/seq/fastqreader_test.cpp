// The block FASTQ reader against the reference reader: the same records, line
// numbers, skips and messages on random valid and damaged files, with blocks small
// enough that records and lines cross block edges; and what only the block reader
// does (quality bytes checked as read, pipes and gzip refused, skips reported).

#include <gtest/gtest.h>

#include "fastq_ref_reader.h"
#include "runtime/myutils.h"
#include "seq/fastq.h"
#include "seq/fastqreader.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <string>
#include <unistd.h>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::RepeatText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

struct ReadOut
{
	std::vector<std::string> Records;
	unsigned LineNr = 0;
	unsigned SkipCount = 0;
	std::string Err;
};

ReadOut ReadPlain(const std::string &Path)
{
	ReadOut r;
	ResetFastqWarningsForTest();
	ResetFastaWarningsForTest();
	FILE *f = OpenStdioFile(Path);
	testing::internal::CaptureStderr();
	vxtest::FastqRefReader FR(f);
	FASTQRec Rec;
	while (FR.GetNext(Rec))
		r.Records.push_back(Rec.Label + "|" + Rec.Seq + "|" + Rec.Qual);
	r.Err = testing::internal::GetCapturedStderr();
	r.LineNr = FR.m_LineNr;
	r.SkipCount = FR.m_SkipCount;
	CloseStdioFile(f);
	return r;
}

// The records in place (GetNextView) or copied (GetNext); in place, the range of the
// quality bytes is also checked against a plain pass over them.
ReadOut ReadBlock(const std::string &Path, unsigned BufferBytes, bool InPlace = false)
{
	ReadOut r;
	ResetFastqWarningsForTest();
	ResetFastaWarningsForTest();
	FASTQReader::SetBufferSizeForTest(BufferBytes);
	FASTQReader FR;
	FR.m_CheckQual = false;
	FR.Open(Path);
	testing::internal::CaptureStderr();
	FASTQRec Rec;
	FASTQView V;
	for (;;)
	{
		if (!InPlace)
		{
			if (!FR.GetNext(Rec))
				break;
			r.Records.push_back(Rec.Label + "|" + Rec.Seq + "|" + Rec.Qual);
			continue;
		}
		if (!FR.GetNextView(V))
			break;
		const std::string Qual(V.Qual, V.L);
		r.Records.push_back(std::string(V.Label, V.LabelL) + "|" + std::string(V.Seq, V.L) + "|" + Qual);
		unsigned Min = 255;
		unsigned Max = 0;
		for (char c : Qual)
		{
			Min = std::min(Min, unsigned((unsigned char) c));
			Max = std::max(Max, unsigned((unsigned char) c));
		}
		EXPECT_EQ(unsigned(V.MinQual), Min) << r.Records.back();
		EXPECT_EQ(unsigned(V.MaxQual), Max) << r.Records.back();
	}
	r.Err = testing::internal::GetCapturedStderr();
	r.LineNr = FR.m_LineNr;
	r.SkipCount = FR.m_SkipCount;
	EXPECT_EQ(FR.m_RecCount, r.Records.size());
	FR.Close();
	FASTQReader::SetBufferSizeForTest(0);
	return r;
}

// Every record of the file, read and dropped, standard error left alone: for death
// tests, which read it. A block of 0 bytes is the reader's usual one.
void ReadThroughPlain(const std::string &Path)
{
	vxtest::FastqRefReader FR(OpenStdioFile(Path));
	FASTQRec Rec;
	while (FR.GetNext(Rec))
		;
}

void ReadThroughBlock(const std::string &Path, unsigned BufferBytes)
{
	FASTQReader::SetBufferSizeForTest(BufferBytes);
	FASTQReader FR;
	FR.Open(Path);
	FASTQRec Rec;
	while (FR.GetNext(Rec))
		;
}

// Letters drawn from Letters (any bytes but line ends); one label in eight holds a zero
// byte.
std::string RandomFastq(std::mt19937 &Rng, const std::string &Letters = "ACGTN")
{
	std::string Text;
	const unsigned RecCount = Rng()%20;
	const bool Crlf = (Rng()%4 == 0);
	const std::string Eol = Crlf ? "\r\n" : "\n";
	for (unsigned r = 0; r < RecCount; ++r)
	{
		// Lengths up to a few hundred, so that one line can be longer than a block.
		const unsigned L = (Rng()%8 == 0) ? 0 : Rng()%300;
		std::string Seq;
		std::string Qual;
		for (unsigned i = 0; i < L; ++i)
		{
			Seq.push_back(Letters[Rng()%Letters.size()]);
			// Every valid byte, '@' and '+' included, can start a quality line.
			Qual.push_back(char(33 + Rng()%94));
		}
		// Both readers end a label at a zero byte.
		const std::string Zero = (Rng()%8 == 0) ? std::string("\0z", 2) : "";
		Text += "@r" + std::to_string(r) + Zero + (Rng()%2 ? " x" : "") + Eol + Seq + Eol + "+" + Eol + Qual;
		// The last line may end without a line end.
		if (r + 1 < RecCount || Rng()%2)
			Text += Eol;
	}
	return Text;
}

} // namespace

TEST(FASTQReader, SameAsPlainReaderOnRandomFiles)
{
	std::mt19937 Rng(20261213);
	const unsigned BufferSizes[] = { 1, 7, 64, 333, 4096 };
	unsigned Damaged = 0;
	unsigned Incomplete = 0;
	for (unsigned Iter = 0; Iter < 400; ++Iter)
	{
		std::string Text = RandomFastq(Rng);
		if (Iter%2 == 1)
		{
			Text = vxtest::MutateText(Rng, Text, "@+\n\r\nACGTI!~ ");
			++Damaged;
		}
		const std::string Path = ScratchPath("diff.fq");
		WriteFileText(Path, Text);
		const ReadOut Plain = ReadPlain(Path);
		if (Plain.Err.find("Incomplete") != std::string::npos)
			++Incomplete;
		for (unsigned Bytes : BufferSizes)
		for (bool InPlace : { false, true })
		{
			const ReadOut Block = ReadBlock(Path, Bytes, InPlace);
			ASSERT_EQ(Block.Records, Plain.Records) << "iteration " << Iter << ", block " << Bytes;
			ASSERT_EQ(Block.LineNr, Plain.LineNr) << "iteration " << Iter << ", block " << Bytes;
			ASSERT_EQ(Block.SkipCount, Plain.SkipCount) << "iteration " << Iter << ", block " << Bytes;
			ASSERT_EQ(Block.Err, Plain.Err) << "iteration " << Iter << ", block " << Bytes;
		}
	}
	// The damaged half did reach the recovery paths.
	EXPECT_GT(Incomplete, 10u);
	EXPECT_EQ(Damaged, 200u);
}

// Bytes of the letters that are not letters are dropped, their qualities with them,
// alike by both readers: the same records, and the one warning of the run for the first
// such byte of the file, wherever the block edges fall.
TEST(FASTQReader, NonLettersDroppedAsPlainReaderDrops)
{
	std::mt19937 Rng(38);
	const std::string Letters("ACGTNacgtn\0 19*-.~@+\t\x7f\x80\xff", 23);
	const unsigned BufferSizes[] = { 1, 7, 64, 4096 };
	unsigned Warned = 0;
	for (unsigned Iter = 0; Iter < 150; ++Iter)
	{
		const std::string Path = ScratchPath("nonletters.fq");
		WriteFileText(Path, RandomFastq(Rng, Letters));
		const ReadOut Plain = ReadPlain(Path);
		for (const std::string &Rec : Plain.Records)
		{
			// Labels hold no '|', and neither can the letters kept.
			const size_t Bar = Rec.find('|');
			const std::string Seq = Rec.substr(Bar + 1, Rec.find('|', Bar + 1) - Bar - 1);
			for (char c : Seq)
				ASSERT_TRUE(isalpha((unsigned char) c)) << Rec;
		}
		// At most one warning of a dropped byte; an end-of-file one may come too.
		unsigned Drops = 0;
		for (const std::string &Start : { "WARNING: Invalid FASTQ file '" + Path + "', ",
		  "WARNING: Ignoring gaps in FASTQ file '" + Path + "'" })
			for (size_t At = Plain.Err.find(Start); At != std::string::npos;
			  At = Plain.Err.find(Start, At + 1))
				++Drops;
		EXPECT_LE(Drops, 1u) << Plain.Err;
		Warned += Drops;
		for (unsigned Bytes : BufferSizes)
		for (bool InPlace : { false, true })
		{
			const ReadOut Block = ReadBlock(Path, Bytes, InPlace);
			ASSERT_EQ(Block.Records, Plain.Records) << "iteration " << Iter << ", block " << Bytes;
			ASSERT_EQ(Block.LineNr, Plain.LineNr) << "iteration " << Iter << ", block " << Bytes;
			ASSERT_EQ(Block.Err, Plain.Err) << "iteration " << Iter << ", block " << Bytes;
		}
	}
	EXPECT_GT(Warned, 100u);
}

// The separator "+" and a quality line as long as the letters are taken without a
// search; every way of missing that shortcut (a carriage return, a byte below '\r' in
// the qualities, a line end early or late, the file's end) must read as the plain
// reader does, wherever the block edges fall.
TEST(FASTQReader, ShortcutLinesSameAsPlainReader)
{
	const struct { const char *Name; std::string Text; } Cases[] =
	{
		{ "plain", "@a\nACGT\n+\nIIII\n@b\nAC\n+\nII\n" },
		{ "crlf", "@a\r\nACGT\r\n+\r\nIIII\r\n@b\r\nAC\r\n+\r\nII\r\n" },
		{ "cr_inside_qual", "@a\nACGT\n+\nII\rII\n@b\nAC\n+\nII\n" },
		{ "cr_ends_qual_only", "@a\nACGT\n+\nIIII\r\n" },
		{ "plus_with_text", "@a\nACGT\n+a\nIIII\n" },
		{ "plus_cr", "@a\nACGT\n+\r\nIIII\n" },
		{ "plus_then_eof", "@a\nACGT\n+" },
		{ "plus_missing", "@a\nACGT\nIIII\n@b\nAC\n+\nII\n" },
		{ "qual_short", "@a\nACGT\n+\nIII\n@b\nAC\n+\nII\n" },
		{ "qual_long", "@a\nACGT\n+\nIIIII\n@b\nAC\n+\nII\n" },
		{ "qual_tab", "@a\nACGT\n+\nI\tII\n" },
		{ "qual_space", "@a\nACGT\n+\nI II\n" },
		{ "qual_no_newline", "@a\nACGT\n+\nIIII" },
		{ "qual_cut", "@a\nACGT\n+\nII" },
		{ "empty_record", "@a\n\n+\n\n@b\nA\n+\nI\n" },
		{ "empty_qual_line_for_letters", "@a\nAC\n+\n\n@b\nA\n+\nI\n" },
		{ "qual_starts_with_at", "@a\nACGT\n+\n@III\n@b\nA\n+\n+\n" },
		{ "only_cr_lines", "@a\nAC\n+\nII\n\r\n\r" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = ScratchPath(std::string("shortcut_") + c.Name + ".fq");
		WriteFileText(Path, c.Text);
		const ReadOut Plain = ReadPlain(Path);
		for (unsigned Bytes : { 1u, 2u, 3u, 5u, 8u, 13u, 4096u })
		for (bool InPlace : { false, true })
		{
			const ReadOut Block = ReadBlock(Path, Bytes, InPlace);
			EXPECT_EQ(Block.Records, Plain.Records) << c.Name << ", block " << Bytes;
			EXPECT_EQ(Block.LineNr, Plain.LineNr) << c.Name << ", block " << Bytes;
			EXPECT_EQ(Block.SkipCount, Plain.SkipCount) << c.Name << ", block " << Bytes;
			EXPECT_EQ(Block.Err, Plain.Err) << c.Name << ", block " << Bytes;
		}
	}
}

// A label line is searched for its line end and a zero byte in one pass that relies on
// the zero byte the reader keeps after the last byte of its block: zero bytes anywhere
// in a label or just outside it, and files that end without a line end, must read as
// the plain reader reads them for every block size, the file's own size included.
TEST(FASTQReader, LabelZeroBytesAtEveryBlockSize)
{
	using namespace std::string_literals;
	const struct { const char *Name; std::string Text; } Cases[] =
	{
		{ "zero_inside", "@ab\0cd\nACGT\n+\nIIII\n@e\nAC\n+\nII\n"s },
		{ "zero_first_and_last", "@\0\nA\n+\nI\n@xy\0\nAC\n+\nII\n@z\nA\n+\nI"s },
		{ "zero_in_letters_only", "@r1\nAC\0T\n+\nIIII\n@r2\nA\n+\nI\n"s },
		{ "zero_crlf", "@a\0b\r\nAC\r\n+\r\nII\r\n@c\r\nA\r\n+\r\nI\r\n"s },
		{ "last_line_open", "@r1 x\nACGT\n+\nIIII\n@r2\nGG\n+\nII"s },
		{ "zero_in_cut_label", "@r1\nA\n+\nI\n@r2\0tail"s },
		{ "label_cut", "@r1\nA\n+\nI\n@r2"s },
		{ "damaged_then_zero", "x\0y\n@r\0\nA\n+\nI\n"s },
		{ "empty", ""s },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = ScratchPath(std::string("labelzero_") + c.Name + ".fq");
		WriteFileText(Path, c.Text);
		const ReadOut Plain = ReadPlain(Path);
		for (unsigned Bytes = 1; Bytes <= c.Text.size() + 1; ++Bytes)
		for (bool InPlace : { false, true })
		{
			const ReadOut Block = ReadBlock(Path, Bytes, InPlace);
			ASSERT_EQ(Block.Records, Plain.Records) << c.Name << ", block " << Bytes;
			ASSERT_EQ(Block.LineNr, Plain.LineNr) << c.Name << ", block " << Bytes;
			ASSERT_EQ(Block.SkipCount, Plain.SkipCount) << c.Name << ", block " << Bytes;
			ASSERT_EQ(Block.Err, Plain.Err) << c.Name << ", block " << Bytes;
		}
	}
}

// A file larger than the memory it is held against, read to its end, leaves the cache
// as found: here cold, so none of its whole pages (the kernel may keep the last one,
// which the file only partly fills).
TEST(FASTQReader, ColdFileLargerThanMemoryStaysCold)
{
	std::string Text;
	for (unsigned r = 0; Text.size() < (2u << 20); ++r)
		Text += "@r" + std::to_string(r) + "\n" + std::string(200, 'A') + "\n+\n" + std::string(200, 'I') + "\n";
	const std::string Path = ScratchPath("cold.fq");
	WriteFileText(Path, Text);
	const int fd = open(Path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(fdatasync(fd), 0);
	ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
	void *p = mmap(nullptr, Text.size(), PROT_READ, MAP_SHARED, fd, 0);
	ASSERT_NE(p, MAP_FAILED);
	const size_t Page = size_t(sysconf(_SC_PAGESIZE));
	std::vector<unsigned char> Vec((Text.size() + Page - 1)/Page);
	auto CachedPages = [&]()
	{
		EXPECT_EQ(mincore(p, Text.size(), Vec.data()), 0);
		unsigned n = 0;
		for (size_t i = 0; i < Vec.size(); ++i)
			n += (Vec[i] & 1);
		return n;
	};
	if (CachedPages() != 0)
	{
		munmap(p, Text.size());
		close(fd);
		GTEST_SKIP() << "this file system keeps its pages (tmpfs?)";
	}

	FASTQReader::SetCacheMemBytesForTest(1u << 20);
	FASTQReader::SetBufferSizeForTest(65536);
	FASTQReader FR;
	FR.Open(Path);
	FASTQView V;
	uint64_t n = 0;
	while (FR.GetNextView(V))
		++n;
	FR.Close();
	FASTQReader::SetCacheMemBytesForTest(0);
	FASTQReader::SetBufferSizeForTest(0);
	EXPECT_GT(n, 4000u);
	ASSERT_NE(Text.size()%Page, 0u);
	EXPECT_LE(CachedPages(), 1u);
	for (size_t i = 0; i + 1 < Vec.size(); ++i)
		EXPECT_EQ(Vec[i] & 1, 0) << "page " << i << " of " << Vec.size();
	munmap(p, Text.size());
	close(fd);
}

// Whether the reader drops what it brought into the cache follows the file's size
// against memory, the machine's or a test's figure.
TEST(FASTQReader, DropsCacheOnlyAboveMemory)
{
	const std::string Text = "@a\nACGT\n+\nIIII\n";
	const std::string Path = ScratchPath("cache_rule.fq");
	WriteFileText(Path, Text);
	const struct { uint64_t MemBytes; bool Drops; } Cases[] =
	{
		{ 0, false },
		{ Text.size(), false },
		{ Text.size() - 1, true },
	};
	for (const auto &c : Cases)
	{
		FASTQReader::SetCacheMemBytesForTest(c.MemBytes);
		FASTQReader FR;
		FR.Open(Path);
		EXPECT_EQ(FR.m_Cache.m_Active, c.Drops) << c.MemBytes;
		FASTQRec Rec;
		EXPECT_TRUE(FR.GetNext(Rec));
		EXPECT_FALSE(FR.GetNext(Rec));
		FR.Close();
	}
	FASTQReader::SetCacheMemBytesForTest(0);
}

// Each fault that both readers see gives the same message from each, word for word: a
// cut record names the file, the record and the line; a label is echoed with its odd
// bytes escaped; the skip past the limit names the line and the file. "%s" stands for
// the file's name.
TEST(FASTQReaderDeathTest, SameMessagesAsPlainReader)
{
	const struct
	{
		const char *Name;
		std::string Text;
		bool Fatal;
		unsigned Records;
		std::string Msg;
	} Cases[] =
	{
		{ "cut_after_label", "@a\nAC\n+\nII\n@b\n", false, 1,
		  "\nWARNING: Incomplete record at end-of-file, %s record 2 (line 6)\n\n" },
		{ "cut_after_letters", "@a\nAC\n+\nII\n@b\nAC\n", false, 1,
		  "\nWARNING: Incomplete record at end-of-file, %s record 2 (line 7)\n\n" },
		{ "cut_after_plus", "@a\nAC\n+\nII\n@b\nAC\n+\n", false, 1,
		  "\nWARNING: Incomplete record at end-of-file, %s record 2 (line 8)\n\n" },
		{ "cut_first_record", "@a\nAC\n", false, 0,
		  "\nWARNING: Incomplete record at end-of-file, %s record 1 (line 3)\n\n" },
		{ "cut_after_skip", "x\n@a\nAC\n", false, 0,
		  "\nWARNING: Line 1, expected '@', skipping to next label\n\n"
		  "\nWARNING: Incomplete record at end-of-file, %s record 1 (line 4)\n\n" },
		{ "label_escaped", "@a\x01" "b\tc\nACGT\n+\nIII\n@d\nA\n+\nI\n", false, 1,
		  "\nWARNING: Line 4, seq length (4) != qual length (3), skipping Label=@a\\x01b\tc\n\n" },
		{ "skips_labels", RepeatText("bad\n", 101) + "@a\nAC\n+\nII\n", true, 0,
		  "Line 101, too many skips in %s" },
		{ "skips_plus", RepeatText("@a\nAC\nII\n", 101), true, 0, "Line 303, too many skips in %s" },
		{ "skips_lengths", RepeatText("@a\nAC\n+\nI\n", 101), true, 0,
		  "Line 404, too many skips in %s" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = ScratchPath(std::string("msg_") + c.Name + ".fq");
		WriteFileText(Path, c.Text);
		std::string Msg = c.Msg;
		const size_t At = Msg.find("%s");
		if (At != std::string::npos)
			Msg.replace(At, 2, Path);
		if (c.Fatal)
		{
			EXPECT_EXIT(ReadThroughPlain(Path), ExitedWithCode(1), FatalMessage(Msg)) << c.Name;
			EXPECT_EXIT(ReadThroughBlock(Path, 5), ExitedWithCode(1), FatalMessage(Msg)) << c.Name;
			continue;
		}
		const ReadOut Plain = ReadPlain(Path);
		const ReadOut Block = ReadBlock(Path, 5);
		EXPECT_EQ(Plain.Records.size(), c.Records) << c.Name;
		EXPECT_EQ(Block.Records, Plain.Records) << c.Name;
		EXPECT_EQ(Plain.Err, Msg) << c.Name;
		EXPECT_EQ(Block.Err, Msg) << c.Name;
	}
}

TEST(FASTQReaderDeathTest, QualityByteCheckedAsRead)
{
	const struct { const char *Name; std::string Qual; const char *Byte; } Cases[] =
	{
		{ "space", "I I", "0x20" },
		{ "tab", "I\tI", "0x09" },
		{ "byte128", "I\x80I", "0x80" },
		{ "byte255", "I\xffI", "0xff" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = ScratchPath(std::string("qual_") + c.Name + ".fq");
		WriteFileText(Path, "@ok\nACG\n+\nIII\n@bad one\nACG\n+\n" + c.Qual + "\n");
		EXPECT_EXIT(
		  {
			FASTQReader FR;
			FR.Open(Path);
			FASTQRec Rec;
			while (FR.GetNext(Rec))
				;
		  }, ExitedWithCode(1), FatalMessage(std::string("Quality byte ") + c.Byte +
		    " outside 33 to 126 at position 2 of record 2 (@bad one) in " + Path + ", line 8")) << c.Name;
	}
}

TEST(FASTQReaderDeathTest, TooManySkipsAndSkipReport)
{
	std::string Bad;
	for (unsigned i = 0; i < 101; ++i)
		Bad += "bad\n";
	const std::string Path = ScratchPath("skips101_block.fq");
	WriteFileText(Path, Bad + "@a\nAC\n+\nII\n");
	EXPECT_EXIT(ReadThroughBlock(Path, 16), ExitedWithCode(1),
	  FatalMessage("Line 101, too many skips in " + Path));

	const std::string Path2 = ScratchPath("skips3_block.fq");
	WriteFileText(Path2, "x\n@a\nAC\nII\n@b\nAC\n+\nI\n@c\nA\n+\nI\n");
	ResetFastqWarningsForTest();
	FASTQReader FR;
	FR.Open(Path2);
	testing::internal::CaptureStderr();
	FASTQRec Rec;
	unsigned n = 0;
	while (FR.GetNext(Rec))
		++n;
	FR.ReportSkips();
	const std::string Err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(n, 1u);
	EXPECT_EQ(FR.m_SkipCount, 3u);
	EXPECT_NE(Err.find("WARNING: 3 damaged FASTQ records skipped in " + Path2 + "\n"), std::string::npos) << Err;
}

// A gzip file is refused at Open; a file read to its end without one valid record is
// refused by RequireRecords, and one with a record passes.
TEST(FASTQReaderDeathTest, GzipAndNoRecordRefused)
{
	const std::string Gz = ScratchPath("refuse.fq.gz");
	WriteFileText(Gz, std::string("\x1f\x8b\x08\x00", 4) + "@a\nAC\n+\nII\n");
	EXPECT_EXIT({ FASTQReader FR; FR.Open(Gz); }, ExitedWithCode(1),
	  FatalMessage("Input is not FASTQ file\n" + Gz + " is compressed (gzip); decompress it first"));

	const struct { const char *Name; std::string Text; std::string Msg; } Cases[] =
	{
		{ "fasta", ">a\nACGT\n", ", 2 damaged records skipped" },
		{ "cut", "@a\nAC\n", "" },
	};
	for (const auto &c : Cases)
	{
		const std::string Path = ScratchPath(std::string("norec_") + c.Name + ".fq");
		WriteFileText(Path, c.Text);
		EXPECT_EXIT(
		  {
			FASTQReader FR;
			FR.Open(Path);
			FASTQRec Rec;
			while (FR.GetNext(Rec))
				;
			FR.RequireRecords();
			exit(0);
		  }, ExitedWithCode(1), FatalMessage("No valid FASTQ record in " + Path + c.Msg)) << c.Name;
	}

	const std::string Ok = ScratchPath("onerec.fq");
	WriteFileText(Ok, "x\n@a\nAC\n+\nII\n");
	FASTQReader FR;
	FR.Open(Ok);
	FASTQRec Rec;
	while (FR.GetNext(Rec))
		;
	FR.RequireRecords();
	EXPECT_EQ(FR.m_RecCount, 1u);
}

TEST(FASTQReaderDeathTest, PipeRefused)
{
	EXPECT_EXIT(
	  {
		int Fds[2];
		if (pipe(Fds) != 0)
			exit(2);
		if (write(Fds[1], "@a\nA\n+\nI\n", 9) != 9)
			exit(2);
		close(Fds[1]);
		const std::string Name = "/dev/fd/" + std::to_string(Fds[0]);
		FASTQReader FR;
		FR.Open(Name);
	  }, ExitedWithCode(1), vxtest::HasSubstr("it is a pipe or other stream that cannot be sized"));
}
