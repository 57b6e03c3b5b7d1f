// The external merge sort by length: where a split is cut, the merged output at every
// split size against files written by hand, the same records in the same order as the
// in-memory sort on random inputs, and the temporary files (made exclusively, none
// left behind after success or after a fatal error, other files left alone).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/commands.h"
#include "runtime/myutils.h"
#include "search/mergesort.h"
#include "test_helpers.h"

using testing::ExitedWithCode;
using vxtest::FatalMessage;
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

std::vector<std::string> DirEntries(const std::string &Dir)
{
	std::vector<std::string> Names;
	DIR *d = opendir(Dir.c_str());
	if (d == nullptr)
		return Names;
	while (dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			Names.push_back(e->d_name);
	closedir(d);
	std::sort(Names.begin(), Names.end());
	return Names;
}

// An empty directory of this name in the scratch directory.
std::string FreshDir(const std::string &Name)
{
	const std::string Dir = ScratchPath(Name);
	const std::string Cmd = "rm -rf '" + Dir + "'";
	EXPECT_EQ(system(Cmd.c_str()), 0);
	EXPECT_EQ(mkdir(Dir.c_str(), 0777), 0);
	return Dir;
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
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		m_Restore.Save(opt_quiet);
		m_Restore.Save(opt_tmpdir);
		m_Restore.Save(opt_minlen);
		m_Restore.Save(opt_maxlen);
		m_Restore.Save(opt_mergesort);
		m_Restore.Save(opt_output);
		m_Restore.Save(opt_split);
		m_Restore.Save(opt_sort);
		opt_quiet = true;
	}

	void TearDown() override
	{
		SetMergeReaderMinBytesForTest(65536);
	}
};

TEST(SplitFileName, TmpdirStemNumber)
{
	vxtest::Restorer r;
	r.Save(opt_tmpdir);
	struct Row { const char *TmpDir; unsigned k; const char *Stem; const char *Want; };
	const Row Rows[] =
	{
		{ ".", 0, "split", "./split.0.tmp" },
		{ ".", 12, "split_sorted", "./split_sorted.12.tmp" },
		{ "/var/tmp/x", 4294967295u, "split", "/var/tmp/x/split.4294967295.tmp" },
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
// without letters and lower case. At every split size from the smallest workable one
// up to one split, and with merge buffers of 4 bytes (so records outgrow them and
// refills fall inside records), the output is the file written by hand.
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
			for (uint64_t Bytes = SmallestSplit(Text); Bytes <= Text.size() + 1; ++Bytes)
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

// Each fatal error leaves the temporary directory as it was before the run (files
// already there untouched), and no output.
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
		{ "existing_split0", Four, 20, { { "split.0.tmp", "a user's file\n" } }, false,
		  "Temporary file {DIR}/split.0.tmp already exists (another run's?); remove it or use another --tmpdir" },
		{ "existing_sorted_split1", Four, 20, { { "split_sorted.1.tmp", "keep me" } }, false,
		  "Temporary file {DIR}/split_sorted.1.tmp already exists (another run's?); remove it or use another --tmpdir" },
		{ "first_record_too_long", ">long\n" + std::string(40, 'A') + "\n>b\nAC\n", 20, { }, false,
		  "Failed to find '>' in split 0" },
		{ "later_record_too_long", ">a\nACGT\n>b\nACGT\n>long\n" + std::string(40, 'A') + "\n>c\nAC\n", 30, { }, false,
		  "Failed to find '>' in split 1" },
		{ "gts_only_in_labels", ">a\nACGT\n>b\nACGT\n>c" + std::string(40, '>') + "\nAC\n>d\nAC\n", 30, { }, false,
		  "Failed to find '>' in split 1" },
		{ "not_fasta", "\n>a\nACGT\n>b\nACGT\n", 12, { }, false, "Input is not FASTA file" },
		{ "output_is_sorted_split", Four, 20, { }, true,
		  "--output {DIR}/./split_sorted.0.tmp is the temporary file {DIR}/split_sorted.0.tmp of this run; "
		  "choose another output name or --tmpdir" },
	};
	const std::string In = ScratchPath("ms_fatal_in.fa");
	for (const Row &r : Rows)
	{
		SCOPED_TRACE(r.Name);
		const std::string Dir = FreshDir("ms_fatal");
		const std::string Out = r.OutputIsSortedSplit0 ? Dir + "/./split_sorted.0.tmp" :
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

// The hook runs after the report is complete, and the status stays 1.
void TouchMarker()
{
	FILE *f = fopen(ScratchPath("die_hook_marker").c_str(), "w");
	if (f != nullptr)
		fclose(f);
}

TEST(DieHook, RunsOnceAfterTheReport)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const std::string Marker = ScratchPath("die_hook_marker");
	remove(Marker.c_str());
	EXPECT_EXIT({ g_Argv = { "vexor" }; SetDieHook(TouchMarker); Die("stop here"); },
	  ExitedWithCode(1), testing::Eq(std::string("\n\nvexor\n\n---Fatal error---\nstop here\n")));
	EXPECT_TRUE(Exists(Marker));

	remove(Marker.c_str());
	EXPECT_EXIT({ SetDieHook(TouchMarker); SetDieHook(nullptr); Die("stop"); },
	  ExitedWithCode(1), FatalMessage("stop"));
	EXPECT_FALSE(Exists(Marker));
}

} // namespace
