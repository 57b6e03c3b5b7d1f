// The external merge sort by length: where a split is cut, the merged output at every
// split size against files written by hand, the same records in the same order as the
// in-memory sort on random inputs, the splits sorted in memory against the plain way
// (written raw, sorted by SortLenSplitFile) on random inputs, and the temporary files
// (made exclusively, none left behind after success or after a fatal error, other files
// left alone).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "runtime/outputnames.h"
#include "runtime/scratchfiles.h"
#include "search/sort/mergesort.h"
#include "seq/sfasta.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
using vxtest::DirEntries;
using vxtest::FreshDir;
using vxtest::ReadFileText;
using vxtest::ScratchPath;
using vxtest::WriteFileText;

namespace
{

const std::string DataDir = std::string(TEST_DATA_DIR) + "/mergesort/";

typedef std::vector<std::pair<std::string, std::string>> Records;

// Label and letters of each record of a FASTA text, line ends of either kind.
Records ParseFasta(const std::string &Text)
{
	Records v;
	size_t Pos = 0;
	while (Pos < Text.size())
	{
		size_t End = Text.find('\n', Pos);
		if (End == std::string::npos)
			End = Text.size();
		std::string Line = Text.substr(Pos, End - Pos);
		if (!Line.empty() && Line.back() == '\r')
			Line.pop_back();
		if (!Line.empty() && Line[0] == '>')
			v.push_back({ Line.substr(1), "" });
		else
		{
			EXPECT_FALSE(v.empty()) << "letters before the first label";
			if (!v.empty())
				v.back().second += Line;
		}
		Pos = End + 1;
	}
	return v;
}

bool Exists(const std::string &Path)
{
	return access(Path.c_str(), F_OK) == 0;
}

// Offsets of the record starts: a '>' at the start of the text or of a line.
std::vector<size_t> RecordStarts(const std::string &Text)
{
	std::vector<size_t> v;
	for (size_t i = 0; i < Text.size(); ++i)
		if (Text[i] == '>' && (i == 0 || Text[i-1] == '\n' || Text[i-1] == '\r'))
			v.push_back(i);
	return v;
}

// The smallest split buffer that holds every record with the start of the next.
uint64_t SmallestSplit(const std::string &Text)
{
	std::vector<size_t> Starts = RecordStarts(Text);
	Starts.push_back(Text.size());
	size_t Longest = 0;
	for (size_t i = 0; i + 1 < Starts.size(); ++i)
		Longest = std::max(Longest, Starts[i+1] - Starts[i]);
	return Longest + 1;
}

class MergeSortTest : public testing::Test
{
protected:
	vxtest::Restorer m_Restore;

	void SetUp() override
	{
		m_Restore.Save(opt_quiet);
		m_Restore.Save(opt_tmpdir);
		m_Restore.Save(opt_minlen);
		m_Restore.Save(opt_maxlen);
		m_Restore.Save(opt_mergesort);
		m_Restore.Save(opt_output);
		m_Restore.Save(opt_split);
		m_Restore.Save(opt_sort);
		m_Restore.Save(opt_trunclabels);
		opt_quiet = true;
	}

	void TearDown() override
	{
		SetMergeReaderMinBytesForTest(65536);
		SFasta::SetBufferSizeForTest(16777216);
	}
};

TEST(SplitFileName, TmpdirStemNumber)
{
	vxtest::Restorer r;
	r.Save(opt_tmpdir);
	SetRunTagForTest("t7");
	struct Row { const char *TmpDir; unsigned k; const char *Stem; const char *Want; };
	const Row Rows[] =
	{
		{ ".", 0, "split", "./split.t7.0.tmp" },
		{ ".", 12, "split_sorted", "./split_sorted.t7.12.tmp" },
		{ "/var/tmp/x", 4294967295u, "split", "/var/tmp/x/split.t7.4294967295.tmp" },
	};
	for (const Row &Rw : Rows)
	{
		opt_tmpdir = Rw.TmpDir;
		std::string Name;
		GetSplitFileName(Rw.k, Rw.Stem, Name);
		EXPECT_EQ(Name, Rw.Want);
	}
}

// A split ends before the last record start in its buffer: a '>' that starts a line,
// never one inside a label; the buffer's own first byte does not count.
TEST(FindSplitCut, LastRecordStart)
{
	struct Row { const char *Name; std::string Text; unsigned Cut; };
	const Row Rows[] =
	{
		{ "two_records", ">a\nAC\n>b\nGG\n", 6 },
		{ "label_gt_after_last_start", ">a\nAC\n>b>c\nGG", 6 },
		{ "label_gt_last_byte", ">a\nAC\n>b>", 6 },
		{ "start_is_last_byte", ">a\nAC\n>", 6 },
		{ "crlf", ">a\r\nAC\r\n>b\r\nGG", 8 },
		{ "lone_cr", ">a\rAC\r>b\rGG", 6 },
		{ "only_label_gts", ">x>y>z\nACGT\nAC>", 0 },
		{ "one_record", ">abc\nACGT\n", 0 },
		{ "one_byte", ">", 0 },
		{ "empty", "", 0 },
	};
	for (const Row &r : Rows)
	{
		unsigned Back = 999;
		const unsigned Cut = FindSplitCut((const unsigned char *) r.Text.data(),
		  unsigned(r.Text.size()), Back);
		EXPECT_EQ(Cut, r.Cut) << r.Name;
		if (Cut > 0)
		{
			EXPECT_EQ(Back, unsigned(r.Text.size()) - Cut) << r.Name;
		}
	}
}

// The fixture has '>' in labels, equal lengths, a record of letters on two lines, one
// without letters and lower case. At every split size from one byte (splits that
// grow to hold a record longer than the size) up to one split, and with merge buffers
// of 4 bytes (so records outgrow them and refills fall inside records), the output is
// the file written by hand.
TEST_F(MergeSortTest, EverySplitSizeGivesTheSameOutput)
{
	struct Row { unsigned MinLen; unsigned MaxLen; const char *Golden; };
	const Row Rows[] =
	{
		{ 0, 10000, "cuts_minlen0.fa" },
		{ 3, 10000, "cuts_minlen3.fa" },
		{ 1, 9, "cuts_maxlen9.fa" },
	};
	SetMergeReaderMinBytesForTest(4);
	const std::string Dir = FreshDir("ms_every_size");
	const std::string Out = ScratchPath("ms_every_size.fa");
	opt_tmpdir = Dir;
	for (const char *Input : { "cuts.fa", "cuts_crlf.fa" })
	{
		const std::string InPath = DataDir + Input;
		const std::string Text = ReadFileText(InPath);
		ASSERT_FALSE(Text.empty());

		// Some buffers would be cut inside a label if any '>' counted.
		unsigned LabelCuts = 0;
		for (uint64_t Bytes = SmallestSplit(Text); Bytes < Text.size(); ++Bytes)
		{
			const size_t Last = Text.rfind('>', Bytes - 1);
			if (Last != std::string::npos && Last > 0 && Text[Last-1] != '\n' && Text[Last-1] != '\r')
				++LabelCuts;
		}
		EXPECT_GT(LabelCuts, 0u) << Input;

		for (const Row &r : Rows)
		{
			opt_minlen = r.MinLen;
			opt_maxlen = r.MaxLen;
			const std::string Want = ReadFileText(DataDir + r.Golden);
			for (uint64_t Bytes = 1; Bytes <= Text.size() + 1; ++Bytes)
			{
				MergeSortFile(InPath, Out, Bytes);
				EXPECT_EQ(ReadFileText(Out), Want) << Input << " " << r.Golden << " split " << Bytes;
				EXPECT_TRUE(DirEntries(Dir).empty()) << Input << " split " << Bytes;
			}
		}
	}
}

TEST_F(MergeSortTest, EmptyInputGivesEmptyOutput)
{
	const std::string Dir = FreshDir("ms_empty");
	const std::string In = ScratchPath("ms_empty_in.fa");
	const std::string Out = ScratchPath("ms_empty_out.fa");
	WriteFileText(In, "");
	WriteFileText(Out, "old contents");
	opt_tmpdir = Dir;
	MergeSortFile(In, Out, 1000);
	EXPECT_EQ(ReadFileText(Out), "");
	EXPECT_TRUE(DirEntries(Dir).empty());
}

// Random FASTA: labels full of '>' and blanks, letters of both cases in lines of
// random width, zero-length records, some CRLF files.
std::string RandomFasta(std::mt19937 &Rng, unsigned RecordCount, unsigned MaxLength)
{
	const char LabelChars[] = "ab>> x1>";
	const char Letters[] = "ACGTacgtN";
	const bool Crlf = (Rng() % 4 == 0);
	const std::string Eol = Crlf ? "\r\n" : "\n";
	std::string s;
	for (unsigned i = 0; i < RecordCount; ++i)
	{
		s += ">r" + std::to_string(i);
		const unsigned LabelLength = Rng() % 12;
		for (unsigned j = 0; j < LabelLength; ++j)
			s += LabelChars[Rng() % (sizeof(LabelChars) - 1)];
		s += Eol;
		// Few distinct lengths, so equal lengths meet across splits.
		const unsigned L = (Rng() % 3 == 0) ? 0 : unsigned(Rng() % (MaxLength + 1)) / 8 * 8;
		const unsigned Width = 1 + Rng() % 90;
		for (unsigned Pos = 0; Pos < L; Pos += Width)
		{
			for (unsigned j = Pos; j < L && j < Pos + Width; ++j)
				s += Letters[Rng() % (sizeof(Letters) - 1)];
			s += Eol;
		}
	}
	return s;
}

// The in-memory sort is the oracle: same records, same order (equal lengths in input
// order), at random split and merge-buffer sizes.
TEST_F(MergeSortTest, SameRecordsAndOrderAsInMemorySort)
{
	const std::string Dir = FreshDir("ms_random");
	const std::string In = ScratchPath("ms_random_in.fa");
	const std::string Out = ScratchPath("ms_random_out.fa");
	const std::string SortOut = ScratchPath("ms_random_sort.fa");
	opt_tmpdir = Dir;
	opt_minlen = 0;
	opt_maxlen = 0;
	std::mt19937 Rng(20240611);
	for (unsigned Iter = 0; Iter < 60; ++Iter)
	{
		const std::string Text = RandomFasta(Rng, 1 + Rng() % 80, 300);
		WriteFileText(In, Text);
		const uint64_t Smallest = SmallestSplit(Text);
		const uint64_t Bytes = Smallest + Rng() % (Text.size() + 2 - Smallest);
		SetMergeReaderMinBytesForTest(1 + Rng() % 200);

		MergeSortFile(In, Out, Bytes);
		opt_sort = In;
		opt_output = SortOut;
		SortLen();
		const Records Got = ParseFasta(ReadFileText(Out));
		const Records Want = ParseFasta(ReadFileText(SortOut));
		ASSERT_EQ(Got.size(), Want.size()) << "iteration " << Iter << " split " << Bytes;
		EXPECT_TRUE(Got == Want) << "iteration " << Iter << " split " << Bytes;
		EXPECT_TRUE(DirEntries(Dir).empty()) << "iteration " << Iter;
	}
}

// What one run of the merge sort left: its exit status, standard error, the output
// (when there is one) and what remained in --tmpdir.
struct WayResult
{
	int Status = -1;
	std::string Err;
	bool HasOutput = false;
	std::string Output;
	std::vector<std::string> TmpLeft;
};

// Runs the merge sort in a child process (a run may end in a fatal error), with its
// standard error in a file and a fresh --tmpdir, the same for every run (messages name
// its files).
WayResult RunWay(SplitSort How, const std::string &In, uint64_t SplitBytes, const std::string &Tag)
{
	// Made once; a run that leaves files there fails its test, and they are removed.
	const std::string Dir = ScratchPath("ms_way");
	mkdir(Dir.c_str(), 0777);
	const std::string Out = ScratchPath("ms_way_" + Tag + ".fa");
	const std::string ErrPath = ScratchPath("ms_way_" + Tag + ".err");
	remove(Out.c_str());
	opt_tmpdir = Dir;
	fflush(nullptr);
	const pid_t Pid = fork();
	if (Pid == 0)
	{
		const int fd = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (fd < 0 || dup2(fd, 2) < 0)
			_exit(99);
		ResetFastaWarningsForTest();
		MergeSortFile(In, Out, SplitBytes, How);
		fflush(nullptr);
		_exit(0);
	}
	WayResult r;
	int Status = 0;
	if (Pid > 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status))
		r.Status = WEXITSTATUS(Status);
	r.Err = ReadFileText(ErrPath);
	r.HasOutput = Exists(Out);
	if (r.HasOutput)
		r.Output = ReadFileText(Out);
	r.TmpLeft = DirEntries(Dir);
	for (const std::string &Name : r.TmpLeft)
		remove((Dir + "/" + Name).c_str());
	return r;
}

// The fatal report: what a run that fails in another phase first has in common with
// one that fails in this one (warnings of earlier splits aside).
std::string FatalPart(const std::string &Err)
{
	const size_t n = Err.find("---Fatal error---");
	return (n == std::string::npos) ? std::string() : Err.substr(n);
}

// Random FASTA for the two ways: many records and few lengths (ties within and across
// splits), labels with blanks, TABs, '>', zero and high bytes, CR-only, CRLF and LF line
// ends, lower case, records without letters or with an empty label, bytes the reader
// drops (gaps, digits, blanks), blank lines and a missing last line end.
std::string RandomOddFasta(std::mt19937 &Rng, unsigned RecordCount)
{
	const std::string LabelChars = std::string("ab Z>\t;=|\xe9\x01", 11) + std::string(1, '\0');
	const char Letters[] = "ACGTNacgtnRYkm";
	const char Dropped[] = "-.*1 \t\xff";
	const char *const Eols[] = { "\n", "\r\n", "\r" };
	const std::string Eol = Eols[Rng() % 4 == 0 ? 1 + Rng() % 2 : 0];
	std::string s;
	for (unsigned i = 0; i < RecordCount; ++i)
	{
		s += '>';
		if (Rng() % 10 != 0)
			s += "r" + std::to_string(i);
		const unsigned LabelLength = Rng() % 10;
		for (unsigned j = 0; j < LabelLength; ++j)
			s += LabelChars[Rng() % LabelChars.size()];
		s += Eol;
		const unsigned L = (Rng() % 5 == 0) ? 0 : 7*unsigned(Rng() % 6) + ((Rng() % 20 == 0) ? Rng() % 300 : 0);
		const unsigned Width = 1 + Rng() % 70;
		unsigned InLine = 0;
		for (unsigned j = 0; j < L; ++j)
		{
			if (Rng() % 50 == 0)
				s += Dropped[Rng() % (sizeof(Dropped) - 1)];
			s += Letters[Rng() % (sizeof(Letters) - 1)];
			if (++InLine == Width || j + 1 == L)
			{
				s += Eol;
				InLine = 0;
				if (Rng() % 30 == 0)
					s += Eol;
			}
		}
	}
	if (!s.empty() && Rng() % 5 == 0)
		s.pop_back();
	return s;
}

// The fast way against the plain one on random inputs: the same output file byte for
// byte, the same warnings, the same status and fatal message, an empty --tmpdir. Split
// sizes go below the longest record now and then (a split grows to hold it), and the
// reader's chunk below the longest record ("Sequence too long").
TEST_F(MergeSortTest, InMemorySplitSortEqualsPlainWay)
{
	const std::string In = ScratchPath("ms_ways_in.fa");
	std::mt19937 Rng(29022);
	unsigned Failed = 0;
	unsigned Succeeded = 0;
	unsigned GrownSucceeded = 0;
	for (unsigned Iter = 0; Iter < 100; ++Iter)
	{
		SCOPED_TRACE("iteration " + std::to_string(Iter));
		const std::string Text = RandomOddFasta(Rng, 1 + Rng() % 400);
		WriteFileText(In, Text);
		const uint64_t Smallest = SmallestSplit(Text);
		uint64_t Bytes = Smallest + Rng() % (Text.size() + 2 - Smallest);
		if (Rng() % 5 == 0)
			Bytes = std::max<uint64_t>(1, Smallest/2);
		else if (Rng() % 4 == 0)
			Bytes = Smallest + Rng() % 3;
		// At Smallest - 1 the longest record (with the next '>') no longer fits a chunk.
		const uint64_t Chunk = (Rng() % 5 == 0) ? Smallest - 1 - std::min<uint64_t>(Rng() % 3, Smallest - 2) :
		  Smallest + Rng() % 1000;
		SFasta::SetBufferSizeForTest(unsigned(std::max<uint64_t>(2, Chunk)));
		SetMergeReaderMinBytesForTest(1 + Rng() % 300);
		opt_minlen = (Rng() % 2 == 0) ? 0 : 1 + Rng() % 15;
		opt_maxlen = (Rng() % 3 == 0) ? 7 + Rng() % 30 : 0;
		opt_trunclabels = (Rng() % 3 == 0);

		const WayResult Plain = RunWay(SplitSort::ViaFile, In, Bytes, "plain");
		const WayResult Fast = RunWay(SplitSort::InMemory, In, Bytes, "fast");
		ASSERT_TRUE(Plain.Status == 0 || Plain.Status == 1) << Plain.Err;
		EXPECT_EQ(Fast.Status, Plain.Status) << Fast.Err;
		EXPECT_TRUE(Fast.TmpLeft.empty());
		EXPECT_TRUE(Plain.TmpLeft.empty());
		EXPECT_EQ(Fast.HasOutput, Plain.HasOutput);
		if (Plain.Status == 0)
		{
			++Succeeded;
			if (Bytes < Smallest)
				++GrownSucceeded;
			EXPECT_EQ(Plain.Err.find("---Fatal"), std::string::npos);
			EXPECT_TRUE(Fast.Output == Plain.Output) << "split " << Bytes;
			EXPECT_EQ(Fast.Err, Plain.Err);
		}
		else
		{
			++Failed;
			EXPECT_NE(FatalPart(Plain.Err), "");
			EXPECT_EQ(FatalPart(Fast.Err), FatalPart(Plain.Err));
		}
	}
	// Both kinds are drawn often enough, and splits that grew.
	EXPECT_GT(Succeeded, 60u);
	EXPECT_GT(Failed, 8u);
	EXPECT_GT(GrownSucceeded, 8u);
}

// Equal lengths keep input order within a split and across splits, and a record read
// whole as the last of a file without a line end, as the plain way keeps them; a table
// of small cases with their outputs written by hand.
TEST_F(MergeSortTest, InMemorySplitSortCases)
{
	struct Row { const char *Name; std::string Input; uint64_t Split; bool Trunc; std::string Want; };
	const Row Rows[] =
	{
		{ "ties_in_order", ">a\nAC\n>b\nGGG\n>c\nTT\n>d\nCCC\n", 100, false,
		  ">b\nGGG\n>d\nCCC\n>a\nAC\n>c\nTT\n" },
		{ "ties_across_splits", ">a\nAC\n>b\nGGG\n>c\nTT\n>d\nCCC\n", 13, false,
		  ">b\nGGG\n>d\nCCC\n>a\nAC\n>c\nTT\n" },
		{ "lines_joined_case_kept", ">x y\nac\nGT\r\n>z\r\nA\n", 100, false, ">x y\nacGT\n>z\nA\n" },
		{ "tab_becomes_blank", ">x\ty\nAC\n", 100, false, ">x y\nAC\n" },
		{ "trunclabels", ">x\ty z\nAC\n>w v\nA", 100, true, ">x\nAC\n>w\nA\n" },
		{ "zero_byte_ends_label", std::string(">ab\0cd\nACG\n", 11), 100, false, ">ab\nACG\n" },
		{ "no_letters_no_eol", ">e\n>f", 100, false, ">e\n\n>f\n\n" },
		{ "dropped_bytes", ">g\nA-C.G 1T\n", 100, false, ">g\nACGT\n" },
		// A record longer than the split: its split grows to hold it, at the start, in
		// the middle, at the end of the input, and with only '>' inside labels after
		// its start.
		{ "first_record_longer_than_split", ">long\n" + std::string(40, 'A') + "\n>b\nAC\n", 20, false,
		  ">long\n" + std::string(40, 'A') + "\n>b\nAC\n" },
		{ "middle_record_longer_than_split", ">a\nACGT\n>b\nACGT\n>long\n" + std::string(40, 'A') + "\n>c\nAC\n", 30,
		  false, ">long\n" + std::string(40, 'A') + "\n>a\nACGT\n>b\nACGT\n>c\nAC\n" },
		{ "last_record_longer_than_split", ">a\nAC\n>b\n" + std::string(50, 'G') + "\n", 20, false,
		  ">b\n" + std::string(50, 'G') + "\n>a\nAC\n" },
		{ "gts_only_in_labels", ">a\nACGT\n>b\nACGT\n>c" + std::string(40, '>') + "\nAC\n>d\nAC\n", 30, false,
		  ">a\nACGT\n>b\nACGT\n>c" + std::string(40, '>') + "\nAC\n>d\nAC\n" },
		{ "one_byte_splits", ">a\nAC\n>b\nGGG\n>c\nT\n", 1, false, ">b\nGGG\n>a\nAC\n>c\nT\n" },
	};
	opt_minlen = 0;
	opt_maxlen = 0;
	const std::string In = ScratchPath("ms_cases_in.fa");
	for (const Row &r : Rows)
	{
		SCOPED_TRACE(r.Name);
		opt_trunclabels = r.Trunc;
		WriteFileText(In, r.Input);
		const WayResult Fast = RunWay(SplitSort::InMemory, In, r.Split, "case_fast");
		const WayResult Plain = RunWay(SplitSort::ViaFile, In, r.Split, "case_plain");
		EXPECT_EQ(Fast.Status, 0) << Fast.Err;
		EXPECT_EQ(Fast.Output, r.Want);
		EXPECT_EQ(Plain.Output, r.Want);
		EXPECT_TRUE(Fast.TmpLeft.empty());
	}
}

// Inputs that the plain way refuses are refused by the fast one with the same message.
TEST_F(MergeSortTest, InMemorySplitSortFailsAsPlainWay)
{
	struct Row { const char *Name; std::string Input; uint64_t Split; unsigned Chunk; const char *Says; };
	const Row Rows[] =
	{
		{ "gzip", std::string("\x1f\x8b\x08\0\0\0\0\0\n>a\nAC\n", 15), 100, 16777216, "decompress it first" },
		{ "not_fasta", "AC\n>a\nAC\n", 100, 16777216, "Input is not FASTA file" },
		{ "record_longer_than_split_and_chunk", ">a\nAC\n>b\n" + std::string(50, 'A') + "\n>c\nAC\n", 20, 30,
		  "the record at byte 6 does not fit in the 30-byte buffer of the FASTA reader" },
		{ "record_as_long_as_chunk", ">a\nACGT\n>b\nAC\n", 100, 8,
		  "the record at byte 0 does not fit in the 8-byte buffer of the FASTA reader" },
		{ "last_record_over_chunk", ">a\nAC\n>b\nACGT\n", 100, 7,
		  "the record at byte 6 does not fit in the 7-byte buffer of the FASTA reader" },
		// In the second split: the place is the input's, not the split's.
		{ "over_chunk_in_second_split", ">a\n" + std::string(10, 'A') + "\n>b\n" + std::string(10, 'C') + "\n>c\n" +
		  std::string(20, 'G') + "\n>d\nAC\n", 30, 16,
		  "the record at byte 28 does not fit in the 16-byte buffer of the FASTA reader" },
	};
	opt_minlen = 1;
	opt_maxlen = 0;
	const std::string In = ScratchPath("ms_fail_in.fa");
	for (const Row &r : Rows)
	{
		SCOPED_TRACE(r.Name);
		SFasta::SetBufferSizeForTest(r.Chunk);
		WriteFileText(In, r.Input);
		const WayResult Fast = RunWay(SplitSort::InMemory, In, r.Split, "fail_fast");
		const WayResult Plain = RunWay(SplitSort::ViaFile, In, r.Split, "fail_plain");
		EXPECT_EQ(Plain.Status, 1);
		EXPECT_EQ(Fast.Status, 1);
		EXPECT_NE(FatalPart(Plain.Err).find(r.Says), std::string::npos) << Plain.Err;
		EXPECT_EQ(FatalPart(Fast.Err), FatalPart(Plain.Err));
		EXPECT_TRUE(Fast.TmpLeft.empty());
		EXPECT_FALSE(Fast.HasOutput);
	}
}

// Each fatal error leaves the temporary directory as it was before the run (files
// already there untouched), and no output. A file that already has one of the run's
// names (tagged so that no other run meets it, but the tag is fixed here) is refused;
// one of another run's tag is not this run's business.
TEST_F(MergeSortTest, FatalErrorsLeaveNoTemporaryFiles)
{
	struct Row
	{
		const char *Name;
		std::string Input;
		uint64_t SplitBytes;
		std::vector<std::pair<std::string, std::string>> Present;
		bool OutputIsSortedSplit0;
		std::string Message;
	};
	const std::string Four = ">a\nACGT\n>b\nACGT\n>c\nACGT\n>d\nACGT\n";
	const Row Rows[] =
	{
		{ "existing_split0", Four, 20, { { "split.t.0.tmp", "a user's file\n" } }, false,
		  "Temporary file {DIR}/split.t.0.tmp already exists (another run's?); remove it or use another --tmpdir" },
		{ "existing_sorted_split1", Four, 20, { { "split_sorted.t.1.tmp", "keep me" } }, false,
		  "Temporary file {DIR}/split_sorted.t.1.tmp already exists (another run's?); remove it or use another --tmpdir" },
		// The reader's chunk is 64 bytes here.
		{ "record_too_long_to_sort", ">a\nACGT\n>long\n" + std::string(100, 'A') + "\n>c\nAC\n", 20, { }, false,
		  "Sequence too long in {IN}: the record at byte 8 does not fit in the 64-byte buffer of the FASTA reader" },
		{ "not_fasta", "\n>a\nACGT\n>b\nACGT\n", 12, { }, false, "Input is not FASTA file" },
		{ "output_is_sorted_split", Four, 20, { }, true,
		  "--output {DIR}/./split_sorted.t.0.tmp is the temporary file {DIR}/split_sorted.t.0.tmp of this run; "
		  "choose another output name or --tmpdir" },
	};
	SetRunTagForTest("t");
	const std::string In = ScratchPath("ms_fatal_in.fa");
	SFasta::SetBufferSizeForTest(64);
	for (const Row &r : Rows)
	{
		SCOPED_TRACE(r.Name);
		const std::string Dir = FreshDir("ms_fatal");
		const std::string Out = r.OutputIsSortedSplit0 ? Dir + "/./split_sorted.t.0.tmp" :
		  ScratchPath("ms_fatal_out.fa");
		remove(Out.c_str());
		WriteFileText(In, r.Input);
		for (const auto &p : r.Present)
			WriteFileText(Dir + "/" + p.first, p.second);
		opt_tmpdir = Dir;
		opt_minlen = 1;
		std::string Msg = r.Message;
		const size_t d = Msg.find("{DIR}");
		if (d != std::string::npos)
			Msg.replace(d, 5, Dir);
		const size_t d2 = Msg.find("{DIR}");
		if (d2 != std::string::npos)
			Msg.replace(d2, 5, Dir);
		const size_t i = Msg.find("{IN}");
		if (i != std::string::npos)
			Msg.replace(i, 4, In);

		EXPECT_EXIT(MergeSortFile(In, Out, r.SplitBytes), ExitedWithCode(1), FatalMessage(Msg));

		std::vector<std::string> Want;
		for (const auto &p : r.Present)
		{
			Want.push_back(p.first);
			EXPECT_EQ(ReadFileText(Dir + "/" + p.first), p.second);
		}
		std::sort(Want.begin(), Want.end());
		EXPECT_EQ(DirEntries(Dir), Want);
		EXPECT_FALSE(Exists(Out));
	}
}

// A write that fails (here the file-size limit, as a full disk would) ends the run
// with status 1 and removes the splits written so far.
TEST_F(MergeSortTest, FailedWriteRemovesTemporaryFiles)
{
	const std::string Dir = FreshDir("ms_full");
	const std::string In = ScratchPath("ms_full_in.fa");
	const std::string Out = ScratchPath("ms_full_out.fa");
	remove(Out.c_str());
	// Split 0 is the four short records (160 bytes), split 1 the long one (607 bytes,
	// over the limit of 300).
	std::string Text;
	for (unsigned i = 0; i < 4; ++i)
		Text += ">s" + std::to_string(i) + "\n" + std::string(35, "ACGT"[i]) + "\n";
	Text += ">long\n" + std::string(600, 'A') + "\n";
	ASSERT_EQ(RecordStarts(Text)[4], 160u);
	ASSERT_EQ(Text.size(), 767u);
	WriteFileText(In, Text);
	opt_tmpdir = Dir;
	opt_minlen = 1;

	EXPECT_EXIT(
	  {
		signal(SIGXFSZ, SIG_IGN);
		rlimit Limit;
		Limit.rlim_cur = Limit.rlim_max = 300;
		setrlimit(RLIMIT_FSIZE, &Limit);
		MergeSortFile(In, Out, 700);
	  },
	  ExitedWithCode(1), vxtest::HasSubstr("\n---Fatal error---\n"));
	EXPECT_TRUE(DirEntries(Dir).empty());
	EXPECT_FALSE(Exists(Out));
}

TEST_F(MergeSortTest, OutputThatIsTheInputIsRefused)
{
	const std::string Dir = FreshDir("ms_same");
	const std::string In = Dir + "/in.fa";
	const std::string Text = ReadFileText(DataDir + "cuts.fa");
	WriteFileText(In, Text);
	opt_tmpdir = Dir;
	EXPECT_EXIT(MergeSortFile(In, Dir + "/./in.fa", 1000), ExitedWithCode(1),
	  FatalMessage("--output " + Dir + "/./in.fa is the input file; choose another output name"));
	EXPECT_EQ(ReadFileText(In), Text);
	EXPECT_EQ(DirEntries(Dir), std::vector<std::string>{ "in.fa" });
}

TEST_F(MergeSortTest, MissingInputName)
{
	opt_mergesort = "";
	opt_output = "out.fa";
	EXPECT_EXIT(MergeSort(), ExitedWithCode(1), FatalMessage("Missing --mergesort"));
}

} // namespace
