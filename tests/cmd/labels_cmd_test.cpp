// A zero byte in a label: every reader, FASTA (the whole-record reader, the merge
// sort's buffer parse, the streaming reader of the threaded search) and FASTQ, ends the
// label there, so no output gets the rest or a raw zero byte, and the first such label
// of each file gives one warning naming the file.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;
using namespace std::string_literals;

class LabelsCmdTest : public cmdtest::CmdTest {};

const IndexBuild g_Builds[] =
{
	{ "db.zdb", { "--makezdb", "{DATA}/zdbsearch/db.fa", "--output", "db.zdb" } },
};

TEST_P(LabelsCmdTest, Run)
{
	BuildNamedFiles(g_Builds, GetParam().Args);
	RunCase(GetParam());
}

#define ZERO_LABEL(LABEL, FORMAT, FILE) "\nWARNING: Zero byte in label " LABEL " of " FORMAT \
	" file '" FILE "': the label ends before it (as does every such label of the file)\n\n"

// Three records, each with a zero byte in its label (c's after a TAB, which the label
// rule makes a blank); the file warns once.
const std::string FASTA = ">b\0x\nACGTAC\n>a\0y\nACGTACGT\n>c\tz\0w\nACG\n"s;
const char *const FASTA_SORTED = ">a\nACGTACGT\n>b\nACGTAC\n>c z\nACG\n";
const std::string SEQ40 = "ACGTTGCAAGCTTAGCCATGGATCCGAATTCGGTACCTAG";
// zdbsearch/q.fa's q1, whose hits are the first two lines of zdbsearch/q.b6.
const std::string PROTEIN_QUERY = ">q1\0junk\n"
  "ESAPQYARKIWEMAAAVAPHQATIRSVIKIIRLAQVEGDEMTMVFLLWSTGSPWCSIKQG\n"
  "NVNDRTEGTPNSASCLYWWPGGTIAHNVLPTNWNRKVYAPTF\n"s;

const CmdCase g_Cases[] =
{
	{ "sort", { "--quiet", "--sort", "in.fa", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  ZERO_LABEL("b\\x00x", "FASTA", "in.fa"), { { "out.fa", FASTA_SORTED } }, { { "in.fa", FASTA } } },
	{ "mergesort", { "--quiet", "--mergesort", "in.fa", "--output", "out.fa", "--minlen", "1" }, 0, "",
	  ZERO_LABEL("b\\x00x", "FASTA", "in.fa"), { { "out.fa", FASTA_SORTED } }, { { "in.fa", FASTA } } },
	// Each file warns once, the library (read first) and the query file; the hit names
	// both by their cut labels.
	{ "cluster_with_library", { "--quiet", "--cluster", "in.fa", "--db", "lib.fa", "--id", "0.9",
	  "--blast6out", "hits.b6" }, 0, "",
	  ZERO_LABEL("L\\x00lib", "FASTA", "lib.fa") ZERO_LABEL("q\\x00x", "FASTA", "in.fa"),
	  { { "hits.b6", "q\tL\t100.0\t40\t0\t0\t1\t40\t1\t40\t*\t*\n" } },
	  { { "in.fa", ">q\0x\n"s + SEQ40 + "\n" }, { "lib.fa", ">L\0lib\n"s + SEQ40 + "\n" } } },
	{ "threaded_search_queries", { "--quiet", "--zdb", "db.zdb", "--query", "q.fa", "--evalue", "10",
	  "--blast6out", "hits.b6" }, 0, "", ZERO_LABEL("q1\\x00junk", "FASTA", "q.fa"),
	  { { "hits.b6", "q1\tp1\t90.2\t102\t8\t1\t1\t102\t11\t110\t0\t193.4\n"
	    "q1\tp3\t70.7\t99\t27\t1\t2\t100\t12\t108\t0\t141.7\n" } },
	  { { "q.fa", PROTEIN_QUERY } } },
	// The FASTA label is the FASTQ label line, '@' and all, up to the zero byte.
	{ "fastq2fasta", { "--quiet", "--fastq2fasta", "in.fq", "--output", "out.fa", "--minlen", "1" }, 0,
	  "", ZERO_LABEL("@r1\\x00tail", "FASTQ", "in.fq"), { { "out.fa", ">@r1\nACGT\n>@r2\nGG\n>@r3\nA\n" } },
	  { { "in.fq", "@r1\0tail\nACGT\n+\nIIII\n@r2\0\nGG\n+\nII\n@r3\nA\n+\nI\n"s } } },
};

INSTANTIATE_TEST_SUITE_P(Labels, LabelsCmdTest, ::testing::ValuesIn(g_Cases), CaseName);

} // namespace
