// Command-level tests of what the FASTQ commands do with input that is not FASTQ: a
// gzip file is refused before any output exists, a file without one valid record (FASTA,
// text, bytes) ends the run naming it, and damaged records inside a real FASTQ file are
// still skipped. Every input file holds the same bytes (same checksum) after the run.

#include "cmd_table.h"

#include <cstdint>

namespace
{

using namespace cmdtest;

// The 20 bytes of gzip's own output for an empty input.
const std::string GZIP_EMPTY("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00"
  "\x00\x00\x00\x00", 20);
const std::string FASTA = ">a\nACGT\n>b\nACGT\n";
const std::string FQ_A = "@a/1\nACGTACGTAC\n+\nIIIIIIIIII\n";
const std::string FQ_B = "@a/2\nGTACGTACGT\n+\nIIIIIIIIII\n";

std::string ManyFasta(unsigned n)
{
	std::string s;
	for (unsigned i = 0; i < n; ++i)
		s += ">r" + std::to_string(i) + "\nACGTACGT\n";
	return s;
}

std::string Warn(const std::string &Msg)
{
	return "\nWARNING: " + Msg + "\n\n";
}

const std::string W_LABEL = Warn("Line 1, expected '@', skipping to next label");

uint64_t Checksum(const std::string &s)
{
	uint64_t h = 14695981039346656037ull;
	for (unsigned char c : s)
		h = (h ^ c)*1099511628211ull;
	return h;
}

struct FqCase
{
	const char *Name;
	std::vector<std::string> Args;
	std::vector<std::pair<std::string, std::string>> Inputs;
	int Status;
	// Warnings before the fatal error (or the whole of standard error when Die is empty).
	std::string Warnings;
	std::string Die;
	// Output file and its expected contents, or ABSENT.
	const char *Output;
	std::string OutputText;
};

const FqCase g_Cases[] =
{
	{ "f2f_gzip", { "--fastq2fasta", "r.fq.gz", "--output", "out.fa" }, { { "r.fq.gz", GZIP_EMPTY } },
	  1, "", "Input is not FASTQ file\nr.fq.gz is compressed (gzip); decompress it first", "out.fa", ABSENT },
	{ "f2f_fasta", { "--fastq2fasta", "r.fa", "--output", "out.fa" }, { { "r.fa", FASTA } },
	  1, W_LABEL, "No valid FASTQ record in r.fa, 4 damaged records skipped", "out.fa", "" },
	// More lines than the skip limit: the limit ends the run, naming the file.
	{ "f2f_large_fasta", { "--fastq2fasta", "big.fa", "--output", "out.fa" }, { { "big.fa", ManyFasta(60) } },
	  1, W_LABEL, "Line 101, too many skips in big.fa", "out.fa", "" },
	{ "f2f_binary", { "--fastq2fasta", "r.bin", "--output", "out.fa" }, { { "r.bin", std::string("\x7f" "ELF\x01\x00\xff\n", 8) } },
	  1, W_LABEL, "No valid FASTQ record in r.bin, 1 damaged records skipped", "out.fa", "" },
	{ "f2f_only_cut_record", { "--fastq2fasta", "r.fq", "--output", "out.fa" }, { { "r.fq", "@a\nAC\n" } },
	  1, Warn("Incomplete record at end-of-file, r.fq record 1 (line 3)"), "No valid FASTQ record in r.fq",
	  "out.fa", "" },
	// Damage inside a real FASTQ file is skipped as before.
	{ "f2f_damaged_then_valid", { "--fastq2fasta", "r.fq", "--output", "out.fa", "--minlen", "1" },
	  { { "r.fq", "x\n@a\nAC\n+\nII\n" } }, 0, W_LABEL + Warn("1 damaged FASTQ records skipped in r.fq"), "",
	  "out.fa", ">@a\nAC\n" },
	{ "f2fp_gzip_file1", { "--fastq2fastap", "list.txt", "--output", "m.fa" },
	  { { "list.txt", "a.fq.gz\tb.fq\n" }, { "a.fq.gz", GZIP_EMPTY }, { "b.fq", FQ_B } },
	  1, "", "Input is not FASTQ file\na.fq.gz is compressed (gzip); decompress it first", "m.fa", "" },
	{ "f2fp_gzip_file2", { "--fastq2fastap", "list.txt", "--output", "m.fa" },
	  { { "list.txt", "a.fq\tb.fq.gz\n" }, { "a.fq", FQ_A }, { "b.fq.gz", GZIP_EMPTY } },
	  1, "", "Input is not FASTQ file\nb.fq.gz is compressed (gzip); decompress it first", "m.fa", "" },
	{ "f2fp_fasta_file1", { "--fastq2fastap", "list.txt", "--output", "m.fa" },
	  { { "list.txt", "a.fa\tb.fq\n" }, { "a.fa", FASTA }, { "b.fq", FQ_B } },
	  1, W_LABEL, "No valid FASTQ record in a.fa, 4 damaged records skipped", "m.fa", "" },
	{ "f2fp_fasta_file2", { "--fastq2fastap", "list.txt", "--output", "m.fa" },
	  { { "list.txt", "a.fq\tb.fa\n" }, { "a.fq", FQ_A }, { "b.fa", FASTA } },
	  1, W_LABEL, "No valid FASTQ record in b.fa, 4 damaged records skipped", "m.fa", "" },
};

class FastqInputCmdTest : public RowTest<FqCase> {};

TEST_P(FastqInputCmdTest, Run)
{
	const FqCase &c = GetParam();
	std::vector<uint64_t> Before;
	for (const auto &In : c.Inputs)
	{
		WriteFile(m_R.m_Dir + "/" + In.first, In.second);
		Before.push_back(Checksum(In.second));
	}
	std::vector<std::string> Args = { "--quiet" };
	Args.insert(Args.end(), c.Args.begin(), c.Args.end());
	RunResult r = m_R.Run(Args);
	EXPECT_EQ(r.Status, c.Status) << r.Err;

	std::vector<std::string> Argv = { VEXOR_BIN };
	Argv.insert(Argv.end(), Args.begin(), Args.end());
	std::string Want = c.Warnings;
	if (!c.Die.empty())
		Want += m_R.Expected(("!die:" + c.Die).c_str(), Argv);
	EXPECT_EQ(r.Err, Want);

	for (size_t i = 0; i < c.Inputs.size(); ++i)
		EXPECT_EQ(Checksum(ReadFile(m_R.m_Dir + "/" + c.Inputs[i].first)), Before[i])
		  << c.Inputs[i].first << " changed";

	const std::string Out = m_R.m_Dir + "/" + c.Output;
	if (c.OutputText == ABSENT)
		EXPECT_NE(access(Out.c_str(), F_OK), 0) << Out << " exists";
	else
		EXPECT_EQ(ReadFile(Out), c.OutputText);
}

std::string FqCaseName(const ::testing::TestParamInfo<FqCase> &Info)
{
	return Info.param.Name;
}

INSTANTIATE_TEST_SUITE_P(FastqInput, FastqInputCmdTest, ::testing::ValuesIn(g_Cases), FqCaseName);

} // namespace
