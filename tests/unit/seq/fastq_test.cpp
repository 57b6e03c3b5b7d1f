// The tests' reference FASTQ reader: four-line records, recovery to the next record
// after damage with once-per-run warnings, the limit of 100 skips; and the record's
// writer and log dump, with quality characters read as unsigned bytes.

#include <gtest/gtest.h>

#include "runtime/myutils.h"
#include "fastq_ref_reader.h"
#include "seq/fastq.h"
#include "test_helpers.h"

#include <climits>
#include <string>
#include <vector>

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::HasSubstr;
using vxtest::ReadFileText;
using vxtest::RepeatText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

// Collects what one pass of the reference reader produced, so a test can compare records, counters
// and warning text in one place.
struct Result
{
	std::vector<std::string> Records;	// label|seq|qual
	unsigned LineNr = 0;
	unsigned SkipCount = 0;
	std::string Err;
};

// Each case passes its own file name because the end-of-file warning quotes the path, and the
// expected text is built with the same ScratchPath(Name).
Result ReadFastq(const std::string &Text, const std::string &Name = "reads.fq")
{
	const std::string Path = ScratchPath(Name);
	WriteFileText(Path, Text);
	Result r;
	FILE *f = OpenStdioFile(Path);
	// Capture starts before the reader is built and ends after the last GetNext, so every warning
	// of the pass lands in Err.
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

// Builds a warning exactly as it reaches standard error: a blank line, "WARNING: " and the
// message, then another blank line.
std::string Warn(const std::string &Msg)
{
	return "\nWARNING: " + Msg + "\n\n";
}

} // namespace

TEST(FastqRefReader, FourLineRecords)
{
	// Warnings are shown once per run, so each test that checks Err resets them first; otherwise a
	// warning from an earlier test would keep this one silent.
	ResetFastqWarningsForTest();
	// "@empty" has an empty letter line and an empty quality line, which make a valid record
	// rather than damage.
	const Result r = ReadFastq("@r1\nACGT\n+\nIIII\n@r2 desc\nGG\n+r2\n!~\n@empty\n\n+\n\n");
	const std::vector<std::string> Expected = { "@r1|ACGT|IIII", "@r2 desc|GG|!~", "@empty||" };
	EXPECT_EQ(r.Records, Expected);
	EXPECT_EQ(r.SkipCount, 0u);
	// Twelve lines, and the attempt at a thirteenth.
	EXPECT_EQ(r.LineNr, 13u);
	EXPECT_EQ(r.Err, "");

	// Carriage returns are dropped from line ends, and the last quality line "#" completes record
	// 2 without a line end.
	const Result Crlf = ReadFastq("@r1\r\nACGT\r\n+\r\nIIII\r\n@r2\r\nA\r\n+\r\n#", "crlf.fq");
	EXPECT_EQ(Crlf.Records, (std::vector<std::string>{ "@r1|ACGT|IIII", "@r2|A|#" }));
}

TEST(FastqRefReader, RecoveryToTheNextRecord)
{
	const struct
	{
		const char *Name;
		std::string Text;
		std::vector<std::string> Records;
		unsigned Skips;
		std::string Err;
	} Cases[] =
	{
		{ "blank_between", "@a\nAC\n+\nII\n\n@b\nG\n+\nI\n", { "@a|AC|II", "@b|G|I" }, 1,
		  Warn("Line 5, expected '@', skipping to next label") },
		{ "junk_lines", "junk\nmore junk\n@b\nG\n+\nI\n", { "@b|G|I" }, 2,
		  Warn("Line 1, expected '@', skipping to next label") },
		{ "missing_plus", "@a\nACGT\nIIII\n@b\nAC\n+\nII\n", { "@b|AC|II" }, 1,
		  Warn("Line 3, expected '+', skipping to next label") },
		{ "short_qual", "@a\nACGT\n+\nIII\n@b\nAC\n+\nI\n@c\nA\n+\nI\n", { "@c|A|I" }, 2,
		  Warn("Line 4, seq length (4) != qual length (3), skipping Label=@a") },
		{ "ends_after_letters", "@a\nAC\n+\nII\n@b\nACGT\n", { "@a|AC|II" }, 0,
		  Warn("Incomplete record at end-of-file, " + ScratchPath("ends_after_letters.fq") +
		  " record 2 (line 7)") },
		{ "ends_after_plus", "@a\nAC\n+\nII\n@b\nACGT\n+\n", { "@a|AC|II" }, 0,
		  Warn("Incomplete record at end-of-file, " + ScratchPath("ends_after_plus.fq") +
		  " record 2 (line 8)") },
	};
	for (const auto &c : Cases)
	{
		ResetFastqWarningsForTest();
		const Result r = ReadFastq(c.Text, std::string(c.Name) + ".fq");
		EXPECT_EQ(r.Records, c.Records) << c.Name;
		EXPECT_EQ(r.SkipCount, c.Skips) << c.Name;
		EXPECT_EQ(r.Err, c.Err) << c.Name;
	}
}

TEST(FastqRefReader, EachWarningOncePerRunAcrossFiles)
{
	ResetFastqWarningsForTest();
	const std::string Bad = "\n@a\nACGT\n+\nIII\n@b\nAC\nII\n@c\nA\n+\nI\n";
	const Result First = ReadFastq(Bad, "once1.fq");
	EXPECT_EQ(First.Records, std::vector<std::string>{ "@c|A|I" });
	EXPECT_EQ(First.SkipCount, 3u);
	EXPECT_EQ(First.Err,
	  Warn("Line 1, expected '@', skipping to next label") +
	  Warn("Line 5, seq length (4) != qual length (3), skipping Label=@a") +
	  Warn("Line 8, expected '+', skipping to next label"));
	// With no reset in between, the second file's three skips are still counted but none of the
	// warnings is shown again.
	const Result Second = ReadFastq(Bad, "once2.fq");
	EXPECT_EQ(Second.SkipCount, 3u);
	EXPECT_EQ(Second.Err, "");
}

TEST(FastqRefReader, HundredSkipsAreAllowed)
{
	ResetFastqWarningsForTest();
	// One hundred bad lines give 100 skips, which does not end the run, and the reader still
	// reaches @a.
	const Result r = ReadFastq(RepeatText("bad\n", 100) + "@a\nAC\n+\nII\n", "skips100.fq");
	EXPECT_EQ(r.Records, std::vector<std::string>{ "@a|AC|II" });
	EXPECT_EQ(r.SkipCount, 100u);
}

TEST(FASTQRec, ToFileWritesFourLines)
{
	FASTQRec Rec;
	Rec.Label = "@read 1";
	Rec.Seq = "ACGN";
	Rec.Qual = "II#!";
	const std::string Path = ScratchPath("out.fq");
	FILE *f = CreateStdioFile(Path);
	// Two calls show that each call writes a whole record, with a bare "+" as its third line.
	Rec.ToFile(f);
	Rec.ToFile(f);
	CloseStdioFile(f);
	EXPECT_EQ(ReadFileText(Path), "@read 1\nACGN\n+\nII#!\n@read 1\nACGN\n+\nII#!\n");
}

TEST(FASTQRec, LogMe)
{
	FASTQRec Rec;
	Rec.Label = "@r";
	Rec.Seq = "ACGTACGTACGTACGTAC";
	Rec.Qual = "IIIIIIIIIIIIIIII#!";
	vxtest::LogCapture Cap("fastq_logme.log");
	// Each quality is its byte minus 33: 'I' (73) gives 40, '#' (35) gives 2, '!' (33) gives 0,
	// which is the minimum at position 17. The table is printed 16 columns per row, so 18 letters
	// fill one full row plus a row of 2.
	Rec.LogMe(true);
	FASTQRec Empty;
	Empty.Label = "@e";
	// A record with no qualities keeps the starting minimum of 256, and its position UINT_MAX is
	// printed as an unsigned number.
	Empty.LogMe(false);
	EXPECT_EQ(Cap.Finish(),
	  "\n"
	  "+>@r\n"
	  "        18  Length\n"
	  "         0  Min qual (pos 17)\n"
	  "+ ACGTACGTACGTACGTAC\n"
	  "- GTACGTACGTACGTACGT\n"
	  "q IIIIIIIIIIIIIIII#!\n"
	  "\n"
	  "  A  C  G  T  A  C  G  T  A  C  G  T  A  C  G  T\n"
	  "  I  I  I  I  I  I  I  I  I  I  I  I  I  I  I  I\n"
	  " 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40 40\n"
	  "\n"
	  "  A  C\n"
	  "  #  !\n"
	  "  2  0\n"
	  "\n"
	  "->@e\n"
	  "         0  Length\n"
	  "       256  Min qual (pos 4294967295)\n");
}

// Quality characters are unsigned bytes: below '!' and from 127 up they have no Phred
// value, and the dump ends the run naming the record and the byte.
TEST(FASTQRecDeathTest, QualityOutOfRange)
{
	// Pos is the zero-based index that FindBadQualByte returns, while the fatal message counts
	// positions from 1.
	const struct { const char *Name; std::string Qual; unsigned Pos; const char *Msg; } Cases[] =
	{
		{ "blank", "I I", 1, "FASTQ record @q: quality byte 0x20 at position 2 is outside 33 to 126" },
		{ "control", std::string("I\x01I"), 1, "FASTQ record @q: quality byte 0x01 at position 2 is outside 33 to 126" },
		{ "del", std::string("II\x7f"), 2, "FASTQ record @q: quality byte 0x7f at position 3 is outside 33 to 126" },
		{ "byte128", std::string("\x80II"), 0, "FASTQ record @q: quality byte 0x80 at position 1 is outside 33 to 126" },
		{ "byte255", std::string("I\xFFI"), 1, "FASTQ record @q: quality byte 0xff at position 2 is outside 33 to 126" },
	};
	for (const auto &c : Cases)
	{
		FASTQRec Rec;
		Rec.Label = "@q";
		Rec.Seq = "ACG";
		Rec.Qual = c.Qual;
		EXPECT_EXIT(Rec.LogMe(true), ExitedWithCode(1), FatalMessage(c.Msg)) << c.Name;
		EXPECT_EQ(FindBadQualByte(c.Qual), c.Pos) << c.Name;
	}
	// '!' (33) and '~' (126) are the ends of the accepted range. UINT_MAX means no bad byte was
	// found, and the empty string gives the same result.
	EXPECT_EQ(FindBadQualByte("!~IIII"), UINT_MAX);
	EXPECT_EQ(FindBadQualByte(""), UINT_MAX);
	FASTQRec Top;
	Top.Label = "@q";
	Top.Seq = "A";
	Top.Qual = "~";
	vxtest::LogCapture Cap("fastq_top.log");
	Top.LogMe(true);
	// '~' is 126, so its quality is 93, the highest one accepted.
	EXPECT_NE(Cap.Finish().find("        93  Min qual (pos 0)\n"), std::string::npos);
}
