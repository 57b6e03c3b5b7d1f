// Labels holding terminal control sequences, and a label of two thousand letters, in
// the input files of commands that end with a fatal error or a warning naming them:
// standard error holds no byte below 0x20 but the newline, each of its lines stays
// short, and the label is shown cut and with its control bytes as \xNN.

#include "cmd_table.h"

namespace
{

using namespace cmdtest;

// A clear-screen sequence and a bell, as a label might carry them from a damaged file.
#define CLS "\x1b[2J"
#define BEL "\x07"
// The same as a message shows them.
#define CLS_SHOWN "\\x1b[2J"
#define BEL_SHOWN "\\x07"

const size_t MAX_LINE_BYTES = 300;

const std::string READ = "ACGTACGTACGTAGCTAGCTAGCATCGATCGATCGACTAGCTAGCATCGACTAGCATCAGCATCAGCTACGACTAGC";

// Ten digits, the two control bytes and "|*|t" are 19 bytes: 41 letters fill the
// shown 60.
const std::string LONG_LABEL = "4294967296" CLS BEL "|*|t" + std::string(2000, 'A');
const std::string LONG_LABEL_SHOWN =
  "4294967296" CLS_SHOWN BEL_SHOWN "|*|t" + std::string(41, 'A') + "...";

const std::string STARALIGN_DIE =
  "!die:Cluster number too big in label '" + LONG_LABEL_SHOWN + "' in big.fa";

const CmdCase g_FileTextCases[] =
{
	{ "tandrape_mates", { "--quiet", "--tandrape1", "r1.fa", "--tandrape2", "r2.fa", "--db", "g.fa",
	  "--tandraout", "o.tsv" }, 1, "",
	  "!die:Labels don't match 1='r1" CLS_SHOWN BEL_SHOWN "/1' 2='zz" CLS_SHOWN "/2'", {},
	  { { "r1.fa", ">r1" CLS BEL "/1\n" + READ + "\n" }, { "r2.fa", ">zz" CLS "/2\n" + READ + "\n" },
	    { "g.fa", ">g\n" + READ + "AAAAAAAAAAA\n" } } },
	{ "staralign_cluster_number", { "--quiet", "--staralign", "big.fa", "--output", "aln.fa",
	  "--minlen", "1" }, 1, "", STARALIGN_DIE.c_str(), { { "aln.fa", ABSENT } },
	  { { "big.fa", ">" + LONG_LABEL + "\nACGT\n" } } },
	{ "taxtreed_no_taxnode", { "--quiet", "--taxtreed", "{DATA}/primers/tree.tax", "--input", "s.fa",
	  "--output", "o.txt", "--minlen", "1" }, 1, "",
	  "!die:taxnode= not found in >a\\x1b]0;x" BEL_SHOWN ";count=1", {},
	  { { "s.fa", ">a\x1b]0;x" BEL ";count=1\nACGT\n" } } },
	{ "fastq2fastap_mates", { "--quiet", "--fastq2fastap", "list.txt" }, 1, "",
	  "!die:Label mismatch: record 1 of a.fq '@p" CLS_SHOWN "/1', record 1 of b.fq '@q" BEL_SHOWN "/2'", {},
	  { { "list.txt", "a.fq\tb.fq\n" }, { "a.fq", "@p" CLS "/1\nAC\n+\nII\n" },
	    { "b.fq", "@q" BEL "/2\nAC\n+\nII\n" } } },
	// A warning, and the run goes on.
	{ "pairov_odd_count", { "--quiet", "--pairov", "odd.fa", "--output", "out.fa", "--minlen", "20" }, 0, "",
	  "\nWARNING: Odd number of input sequences, record 1 (q" CLS_SHOWN BEL_SHOWN
	  "/1) of odd.fa has no mate\n\n", {}, { { "odd.fa", ">q" CLS BEL "/1\n" + READ + "\n" } } },
};

class FileTextCmdTest : public CmdTest {};

TEST_P(FileTextCmdTest, ShowsLabelsCutAndEscaped)
{
	const CmdCase &c = GetParam();
	RunCase(c);

	// The run's standard error, as RunCommand caught it.
	const std::string Err = ReadFile(m_Dir + "/.stderr");
	size_t LineBytes = 0;
	for (size_t i = 0; i < Err.size(); ++i)
	{
		const unsigned char Byte = (unsigned char) Err[i];
		if (Byte == '\n')
		{
			LineBytes = 0;
			continue;
		}
		++LineBytes;
		ASSERT_GE(Byte, 0x20u) << "byte " << i << " of standard error:\n" << Err;
		ASSERT_LE(LineBytes, MAX_LINE_BYTES) << "byte " << i << " of standard error:\n" << Err;
	}
}

INSTANTIATE_TEST_SUITE_P(FileText, FileTextCmdTest, ::testing::ValuesIn(g_FileTextCases), CaseName);

} // namespace
